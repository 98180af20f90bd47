#pragma once
// Thread: one object per thread. Mono 32-bit float samples encoded as AAC (FFmpeg's
// own encoder) into an MPEG-4 file: "ipod" for an .m4a, "mov" for a QuickTime movie.
// The file is written beside its name and renamed onto it by finish(); one given up
// on (destroyed before finish()) leaves nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace brevanto {

class AacFileWriter {
 public:
  // Throws AudioError whose sentence starts with `label` ("the microphone track: …").
  AacFileWriter(const std::filesystem::path& file, int sampleRate, int bitRate, const char* container,
                std::string label);
  ~AacFileWriter();
  AacFileWriter(const AacFileWriter&) = delete;
  AacFileWriter& operator=(const AacFileWriter&) = delete;

  void write(std::span<const float> samples);
  // Flushes the encoder, closes the file and renames it into place.
  void finish();
  std::int64_t written() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
