#pragma once
// The desktop tests' speech microphone: a PulseAudio sink of its own whose monitor
// is offered as a microphone, so that a take records what the test plays.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Processes.h"

namespace brevanto {

// A microphone that hears what is played into a sink of its own, for as long as it
// lives: the take records speech where the session's microphone only hums.
class SpeechMicrophone {
 public:
  static constexpr const char* kSink = "road_speech";
  static constexpr const char* kSource = "road_microphone";

  // A sink and a microphone of the names given (tests that may run side by side
  // name their own).
  explicit SpeechMicrophone(std::string sink = kSink, std::string source = kSource) : sinkName_(std::move(sink)) {
    sink_ = load({"module-null-sink", "sink_name=" + sinkName_});
    source_ = load({"module-remap-source", "master=" + sinkName_ + ".monitor", "source_name=" + source});
  }
  ~SpeechMicrophone() {
    for (const std::string& module : {source_, sink_})
      if (!module.empty()) testing::runCommand({"pactl", "unload-module", module});
  }
  void play(const std::filesystem::path& sound) const {
    const auto run = testing::runCommand({"paplay", "--device=" + sinkName_, sound.string()}, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0) << run.err;
  }

 private:
  static std::string load(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"pactl", "load-module"});
    const auto run = testing::runCommand(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string module = run.out;
    module.erase(std::remove_if(module.begin(), module.end(), ::isspace), module.end());
    return module;
  }
  std::string sinkName_;
  std::string sink_, source_;
};

}  // namespace brevanto
