#pragma once
// Thread: one thread at a time per object. Videos read and written one packed BGRA
// frame at a time, for passes that change pictures and keep everything else: a
// reader of the first video track (refusing a turned recording, or turning it
// upright), a writer of H.264 High in MPEG-4 with BT.709 colour that paces its
// caller (nothing is dropped), and the sound of one file put under the pictures of
// another.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaInput.h"
#include "platform/video/MediaTime.h"

namespace brevanto {

// A decoded picture: blue, green, red, alpha, four bytes a pixel, rows packed from
// the top without gaps.
struct BgraFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const BgraFrame&) const = default;
};

// What a frame pass can fail with, in the sentences the person reads.
class VideoFileError : public MediaError {
 public:
  enum class Case { noVideo, writer, rotated };
  // The name followed by " has no video track."
  static VideoFileError noVideo(const std::string& fileName);
  // "Couldn't write the face video: " followed by the detail.
  static VideoFileError writer(const std::string& detail);
  // "The video is rotated; face refine needs an upright video."
  static VideoFileError rotated();
  Case which() const { return case_; }

 private:
  VideoFileError(Case c, const std::string& sentence) : MediaError(sentence), case_(c) {}
  Case case_;
};

// A pass stopped by its cancel token between two frames.
class FramePassCancelled : public MediaError {
 public:
  FramePassCancelled() : MediaError("Cancelled.") {}
};

// Frame rates outside this range are taken as 30 frames a second.
double usableFrameRate(double rate);

class BgraVideoReader {
 public:
  enum class Turned { refuse, upright };
  struct Options {
    Turned turned = Turned::refuse;
    // Videos whose stored pictures are wider or taller than this are refused before
    // anything is decoded.
    int largestSide = kLargestVideoSide;
    // The decoder's threads; 0 lets it take one a core. A pass that reads several
    // videos at once while it encodes asks for fewer, so that they do not crowd each
    // other off the cores.
    int decoderThreads = 0;
  };
  struct Timed {
    BgraFrame frame;
    MediaTime time;  // presentation time, in the stream's own timescale
  };

  // Opens the file's first video track. Throws VideoFileError noVideo without one,
  // rotated for a turned recording under Turned::refuse, MediaError for a file that
  // cannot be read or pictures beyond the largest side.
  BgraVideoReader(const std::filesystem::path& file, Options options);
  explicit BgraVideoReader(const std::filesystem::path& file) : BgraVideoReader(file, Options{}) {}
  ~BgraVideoReader();
  BgraVideoReader(const BgraVideoReader&) = delete;
  BgraVideoReader& operator=(const BgraVideoReader&) = delete;

  // The size of the frames next() gives (upright when turned).
  int width() const;
  int height() const;
  // The track's frame rate; 30 when it states none or one outside 1 … 240.
  double frameRate() const;
  // The stream's timescale, which the frames' times count in.
  std::int32_t timescale() const;

  // The next frame in presentation order; nothing at the end of the file. A file
  // that cannot be decoded part way throws MediaError.
  std::optional<Timed> next();
  // The next frame into `into` with only the given rows (counted from the top)
  // converted, for a pass that reads a few rows of every frame through one buffer:
  // those rows are as next() gives them, the others keep what `into` held when it
  // was of the frame's size and are black otherwise. False at the end of the file.
  // Throws as next() does.
  bool next(const std::vector<int>& rows, Timed& into);
  // Steps past the next frame without converting it, for a pass that needs only
  // some of the frames; false at the end of the file. Throws as next() does.
  bool skip();

 private:
  bool decodeNext();
  bool read(const std::vector<int>* rows, Timed& out);
  struct State;
  std::unique_ptr<State> state_;
};

class BgraVideoWriter {
 public:
  // The average bit rate for a size and rate: width × height × rate × 0.4 bits a
  // second, never below 6,000,000.
  static std::int64_t bitRate(int width, int height, double frameRate);

  // Starts an MPEG-4 file of H.264 (libx264, High profile, 4:2:0, BT.709) pictures of
  // this size, replacing any file there. Times given to append count in `timescale`.
  // `cancelled` is looked at before every frame. Throws VideoFileError writer.
  BgraVideoWriter(const std::filesystem::path& file, int width, int height, double frameRate,
                  std::int32_t timescale = 90000, const std::atomic<bool>* cancelled = nullptr);
  // An unfinished file is deleted.
  ~BgraVideoWriter();
  BgraVideoWriter(const BgraVideoWriter&) = delete;
  BgraVideoWriter& operator=(const BgraVideoWriter&) = delete;

  // Encodes one frame at a presentation time later than the one before. A larger
  // frame gives its top-left part, a smaller one is padded black; an odd side of the
  // writer repeats its last row or column. Throws FramePassCancelled when the token
  // is set, VideoFileError writer when encoding fails.
  void append(const BgraFrame& frame, MediaTime time);
  // Flushes the encoder and closes the file. Throws VideoFileError writer.
  void finish();
  long framesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Puts the first audio track of `audioFrom` under the pictures of `video` into `out`:
// the pictures copied as they are, the sound copied (re-encoded as AAC when MPEG-4
// cannot hold it, PCM for one) and cut at the pictures' end. Without sound in
// `audioFrom` the result is a copy of `video`. The file is written hidden beside
// `out` and renamed over it only when whole, so a failure keeps what was there.
// Returns true when the sound had to be re-encoded. Throws MediaError or
// VideoFileError noVideo when `video` has no pictures.
bool addSourceAudio(const std::filesystem::path& video, const std::filesystem::path& audioFrom,
                    const std::filesystem::path& out);

}  // namespace brevanto
