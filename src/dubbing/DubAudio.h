#pragma once
// Thread: one reader, writer or stretch per caller (no shared state). The audio
// steps of dubbing in one working form, 48 kHz mono 32-bit float: reading any
// audio file in chunks, writing the dub's files, changing speed without changing
// pitch, and finding where the voice is in a take.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Error.h"

namespace brevanto {

class AudioTrackReader;
class CafFileWriter;

namespace DubAudio {

inline constexpr int kSampleRate = 48000;
// A chunk as the callers mostly ask for it: one second.
inline constexpr std::int64_t kChunk = kSampleRate;

class AudioError : public Error {
 public:
  enum class Case { unreadable, renderFailed };
  // "Couldn't read the audio in <file name>."
  static AudioError unreadable(const std::filesystem::path& file);
  static AudioError renderFailed();
  Case which() const { return case_; }

 private:
  AudioError(Case c, const std::string& sentence) : Error(sentence), case_(c) {}
  Case case_;
};

// Reads the first audio track of a file as 48 kHz mono float, chunk by chunk,
// never the whole file at once.
class Reader {
 public:
  // Throws unreadable (naming only the file) when the file holds no readable audio.
  explicit Reader(const std::filesystem::path& file, double startMs = 0);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The whole file's length in 48 kHz frames (not only what follows the start).
  std::int64_t frames() const { return frames_; }
  // Up to `most` samples; empty at the end, and after it. Throws unreadable when
  // the track stops decoding part way.
  std::vector<float> read(std::int64_t most);

 private:
  bool refill();
  std::filesystem::path file_;
  std::unique_ptr<AudioTrackReader> reader_;
  std::vector<float> pending_;
  std::size_t pendingAt_ = 0;
  std::int64_t toSkip_ = 0;
  std::int64_t frames_ = 0;
  bool ended_ = false;
};

// Reads a whole (short) file: a take. Throws as Reader does.
std::vector<float> readAll(const std::filesystem::path& file);

// Plays the samples `rate` times as fast, keeping the pitch; exactly
// round(n / rate) samples come back. A rate within 0.005 of 1 changes nothing.
// Throws renderFailed for a rate that is not a positive number.
std::vector<float> stretch(std::span<const float> samples, double rate);

// The voiced part of a take, (first, end) sample indices: windows of 10 ms above
// a level 30 dB under the loudest one. The whole range for 480 samples or fewer
// and for silence.
std::pair<std::size_t, std::size_t> voicedSpan(std::span<const float> samples);

// A new dub audio file (CAF, 48 kHz mono float). The samples go into a hidden
// ".<uuid>.caf" beside the target, which finish() renames over it: until then, and
// when the render fails, the old file stays as it was.
class Writer {
 public:
  // Throws renderFailed when the hidden file cannot be made.
  explicit Writer(const std::filesystem::path& target);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Throws renderFailed.
  void write(std::span<const float> samples);
  void writeSilence(std::int64_t frames);
  // Completes the file and puts it in place of the target. Throws renderFailed.
  void finish();
  std::int64_t framesWritten() const;

 private:
  std::filesystem::path target_, temporary_;
  std::unique_ptr<CafFileWriter> writer_;
  bool finished_ = false;
};

}  // namespace DubAudio

}  // namespace brevanto
