#pragma once
// Thread: run() on the caller's thread, which it occupies until the file is done;
// its pictures are read on a thread of the job's own, a few frames ahead. cancel()
// from any thread. One export: the pictures and the mixed sound encoded into a
// movie file with the preset's codec. The sound can be raised or lowered by a
// loudness gain with the limiter behind it; sound that starts late, stops early or
// has holes is filled with silence so that it stays in step with the picture.
//
// The movie is written beside the destination under a hidden temporary name and
// takes the destination's name only when it is complete: a failed or cancelled
// export leaves no partial file, and an existing file is replaced only when the
// caller says so. A killed export leaves its partial file; the next export into the
// folder, or the application's start, removes it once it is a day old.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "audio/Loudness.h"
#include "export/ExportSources.h"
#include "foundation/PartialFiles.h"
#include "model/exportpresets/ExportPreset.h"

namespace brevanto {

struct ExportDestination {
  std::filesystem::path file;
  bool replaceExisting = false;
  // The name the caller holds for the file (its path is `file`): the movie takes it
  // through it, and replaces nothing else. The caller keeps it.
  OutputName* name = nullptr;
};

class ExportJob {
 public:
  static constexpr int kSampleRate = 48'000;
  // Holes in the sound longer than this are filled with silence.
  static constexpr std::int64_t kLargestUnfilledGap = kSampleRate / 1000;
  // Silence goes in pieces of at most this many frames.
  static constexpr std::int64_t kSilencePiece = kSampleRate / 10;
  // The pictures drawn ahead of the encoder: at most this many, and only as many as
  // fit in kPictureBytesAhead (one at least, however large).
  static constexpr std::size_t kPicturesAhead = 4;
  static constexpr std::size_t kPictureBytesAhead = std::size_t{16} << 20;

  // `sound` may be null: the movie then has no sound track. A gain makes a limiter.
  ExportJob(std::unique_ptr<PictureSource> pictures, std::unique_ptr<SoundSource> sound, ExportPreset preset,
            ExportPlan plan, ExportDestination destination, std::optional<double> gainDB);
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Renders the whole movie of `duration`. `progress` gets fractions on this
  // thread: rising by at least 0.01 each time, and exactly 1.0 once the file has its
  // name. Returns the destination. Throws ExportError: cannotWrite when a file is
  // at the destination and may not be replaced, when writing fails or when the
  // file cannot take its name; cannotRead when the pictures or the sound cannot be
  // read; cancelled after cancel(). Runs once.
  std::filesystem::path run(MediaTime duration, const std::function<void(double)>& progress);

  // Stops a run within one turn of its loop; any thread.
  void cancel() { cancelled_.store(true); }

  // Throws ExportError (cannotWrite) unless the destination may be written, by the
  // rule every writer of a named file follows (model/project/OutputFile.h).
  static void checkDestination(const ExportDestination& destination);
  // Gives the finished partial file the destination's name: through the held name,
  // else replacing only when the destination says so. Throws std::system_error
  // (EEXIST when a file is in the way).
  static void finish(PartialFile& partial, const ExportDestination& destination);

  // Applies the job's limiter, when it has one, to interleaved stereo samples in
  // place; without one they stay as they are.
  void limit(float* samples, std::size_t count);

 private:
  struct Run;
  std::unique_ptr<PictureSource> pictures_;
  std::unique_ptr<SoundSource> sound_;
  ExportPreset preset_;
  ExportPlan plan_;
  ExportDestination destination_;
  std::optional<LoudnessLimiter> limiter_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace brevanto
