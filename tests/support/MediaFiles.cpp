#include "support/MediaFiles.h"

#include <fstream>
#include <stdexcept>

#include "support/Processes.h"

namespace brevanto::testing {

void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  runTool(args);
}

nlohmann::json ffprobe(const std::filesystem::path& file, std::vector<std::string> args) {
  args.insert(args.begin(), {"ffprobe", "-v", "error", "-of", "json"});
  args.push_back(file.string());
  const ProgramRun run = runCommand(args);
  if (run.status != 0) throw std::runtime_error("ffprobe failed: " + run.err);
  return nlohmann::json::parse(run.out);
}

std::filesystem::path makeTone(const std::filesystem::path& file, double seconds, int rate, int channels,
                               const std::string& codec) {
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t", std::to_string(seconds),
          // The source's amplitude is 1/8; every channel gets the whole tone.
          "-af", std::string("volume=4,pan=") + (channels == 1 ? "mono|c0=c0" : "stereo|c0=c0|c1=c0"), "-c:a", codec,
          file.string()});
  return file;
}

std::filesystem::path makeWave(const std::filesystem::path& file, std::uint32_t rate, std::uint32_t samples) {
  std::string bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  const std::uint32_t data = samples * 2;
  bytes += "RIFF";
  put(36 + data, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // linear PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes += "data";
  put(data, 4);
  for (std::uint32_t i = 0; i < samples; ++i) put((i % 64) * 64, 2);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::filesystem::path renderSpeech(const std::filesystem::path& file, const std::string& text) {
  runTool({"espeak-ng", "-v", "en-us", "-s", "160", "-w", file.string(), text});
  return file;
}

std::filesystem::path makeSilentVideo(const std::filesystem::path& file) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-an", "-c:v", "mpeg4", file.string()});
  return file;
}

}  // namespace brevanto::testing
