#pragma once
// Thread: one object per thread. Core Audio Format files of 32-bit float linear PCM
// (little-endian, interleaved), written with FFmpeg's caf muxer frame by frame: the
// sound assets and the cleaned voice that a project keeps.

#include <cstddef>
#include <cstdint>
#include <filesystem>

struct AVFormatContext;
struct AVStream;
struct AVPacket;

namespace brevanto {

class CafFileWriter {
 public:
  // Writes into `path`, which the caller made (a hidden file beside the asset): its
  // contents are replaced. Throws AudioError.
  CafFileWriter(const std::filesystem::path& path, int sampleRate, int channels);
  ~CafFileWriter();
  CafFileWriter(const CafFileWriter&) = delete;
  CafFileWriter& operator=(const CafFileWriter&) = delete;

  // Appends `frames` interleaved frames of `channels` floats. Throws AudioError.
  void append(const float* interleaved, std::size_t frames);
  // Appends frames of silence. Throws AudioError.
  void appendSilence(std::size_t frames);
  // Writes the trailer and forces the file to disk. Throws AudioError. A writer
  // destroyed before this leaves an incomplete file for its owner to remove.
  void finish();

  std::uint64_t framesWritten() const { return frames_; }

 private:
  void fail(const char* doing, int error);
  std::filesystem::path path_;
  int channels_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::uint64_t frames_ = 0;
};

}  // namespace brevanto
