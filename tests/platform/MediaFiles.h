#pragma once
// Test helpers for media: a temporary folder, FFmpeg's command-line tool to make
// test recordings, and the recorded speech that Debian's pocketsphinx-testdata
// installs. Header-only, shared by the platform, speech and command-line suites.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace brevanto::testing {

namespace fs = std::filesystem;

// Real recorded speech, 16 kHz mono: "he was not an ill disposed young man" (3 s)
// and "he might even have been made amiable himself" (3.3 s).
inline const fs::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";
inline const fs::path kSpeechShort = kLibrivox / "sense_and_sensibility_01_austen_64kb-0880.wav";
inline const fs::path kSpeechOther = kLibrivox / "sense_and_sensibility_01_austen_64kb-0930.wav";

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "bv-media-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the files in the folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  fs::path path_;
};

// Runs a program with an argument vector (no shell), its output discarded.
inline void runTool(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// ffmpeg with the given arguments, overwriting its output quietly.
inline void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  runTool(args);
}

// A sine tone: `seconds` long at `rate` Hz with `channels`, amplitude 0.5, in a
// file whose extension picks the container; `codec` picks the audio codec.
inline fs::path makeTone(const fs::path& file, double seconds, int rate, int channels,
                         const std::string& codec = "pcm_s16le") {
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t", std::to_string(seconds),
          // The source's amplitude is 1/8; every channel gets the whole tone.
          "-af", std::string("volume=4,pan=") + (channels == 1 ? "mono|c0=c0" : "stereo|c0=c0|c1=c0"), "-c:a", codec,
          file.string()});
  return file;
}

// A video without any audio track.
inline fs::path makeSilentVideo(const fs::path& file) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-an", "-c:v", "mpeg4", file.string()});
  return file;
}

}  // namespace brevanto::testing
