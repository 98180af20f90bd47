#pragma once
// Thread: one object per thread. 32-bit float samples, mono or of several planar
// channels, encoded as AAC (FFmpeg's own encoder) into an MPEG-4 file: "ipod" for
// an .m4a, "mov" for a QuickTime movie. The file is written as a hidden file beside
// its name ("." + a new UUID + its extension) and renamed onto it by finish(); one
// given up on (destroyed before finish()) leaves nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brevanto {

class AacFileWriter {
 public:
  // Throws AudioError whose sentence starts with `label` ("the microphone track: …").
  AacFileWriter(const std::filesystem::path& file, int sampleRate, int bitRate, const char* container,
                std::string label, int channels = 1);
  ~AacFileWriter();
  AacFileWriter(const AacFileWriter&) = delete;
  AacFileWriter& operator=(const AacFileWriter&) = delete;

  // Mono samples (a writer of one channel).
  void write(std::span<const float> samples);
  // `frames` frames of every channel, one plane each, in channel order.
  void writePlanar(std::span<const float* const> planes, std::size_t frames);
  // Flushes the encoder, closes the file and renames it into place.
  void finish();
  std::int64_t written() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
