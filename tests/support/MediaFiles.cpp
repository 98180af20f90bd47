#include "support/MediaFiles.h"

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

std::filesystem::path renderSpeech(const std::filesystem::path& file, const std::string& text) {
  runTool({"espeak-ng", "-v", "en-us", "-s", "160", "-w", file.string(), text});
  return file;
}

std::filesystem::path makeSilentVideo(const std::filesystem::path& file) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-an", "-c:v", "mpeg4", file.string()});
  return file;
}

}  // namespace brevanto::testing
