#pragma once
// Thread: one object per thread. WAVE files of linear PCM (16-bit integer or
// 32-bit float samples, interleaved): the temporary files that hold a recording's
// converted audio while it is recognised.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/Error.h"
#include "platform/audio/AudioFormat.h"

namespace brevanto {

// A failure to read, decode, convert or write audio; what() is one sentence.
class AudioError : public Error {
 public:
  using Error::Error;
};

class PcmFileWriter {
 public:
  // Creates a new file; an existing file is never replaced. Throws AudioError.
  PcmFileWriter(const std::filesystem::path& path, const AudioFormat& format);
  ~PcmFileWriter();
  PcmFileWriter(const PcmFileWriter&) = delete;
  PcmFileWriter& operator=(const PcmFileWriter&) = delete;

  // Appends interleaved frames in the file's format. Throws AudioError.
  void append(const void* frames, std::size_t count);

  // Writes the header's sizes and closes the file. Throws AudioError. A writer
  // destroyed before this leaves an incomplete file for its owner to remove.
  void finish();

  std::uint64_t framesWritten() const { return frames_; }

 private:
  void fail(const char* doing);
  std::filesystem::path path_;
  AudioFormat format_;
  std::FILE* file_ = nullptr;
  std::uint64_t frames_ = 0;
};

class PcmFileReader {
 public:
  // Opens a WAVE file of 16-bit integer or 32-bit float PCM. Throws AudioError.
  explicit PcmFileReader(const std::filesystem::path& path);
  ~PcmFileReader();
  PcmFileReader(const PcmFileReader&) = delete;
  PcmFileReader& operator=(const PcmFileReader&) = delete;

  const AudioFormat& format() const { return format_; }
  std::uint64_t frameCount() const { return frameCount_; }

  // Reads up to `maxFrames` frames from the current position as 32-bit floats
  // (full scale 1.0), one list per channel. Returns the number of frames read, 0 at
  // the end. Throws AudioError.
  std::size_t readFloat(std::size_t maxFrames, std::vector<std::vector<float>>& channels);

  // Moves the read position to a frame (at most the end). Throws AudioError.
  void seek(std::uint64_t frame);

  // Reads up to `maxFrames` interleaved frames of a 16-bit file. Returns the number
  // of frames read, 0 at the end. Throws AudioError.
  std::size_t readInt16(std::int16_t* out, std::size_t maxFrames);

 private:
  std::size_t readRaw(std::size_t maxFrames);
  std::filesystem::path path_;
  AudioFormat format_;
  std::FILE* file_ = nullptr;
  std::uint64_t frameCount_ = 0;
  std::uint64_t framesRead_ = 0;
  std::uint64_t dataStart_ = 0;  // byte offset of the first frame
  std::vector<unsigned char> buffer_;
};

}  // namespace brevanto
