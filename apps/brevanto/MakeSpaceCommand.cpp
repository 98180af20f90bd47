// brevanto make-space PROJECT.brevn [--run]: what giving disk space back from a
// finished project would do, or doing it, one line per file.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "Commands.h"
#include "app/Folders.h"
#include "capture/TakeInProgress.h"
#include "compactor/ProjectCompactor.h"
#include "config/Settings.h"
#include "foundation/EnumTable.h"
#include "foundation/Formatting.h"
#include "model/project/RecordingPreset.h"
#include "storage/StorageNames.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto make-space PROJECT.brevn [--run]";
constexpr int kCancelledStatus = 130;  // as a shell reports a program ended by Ctrl+C
constexpr std::string_view kCameraFilesKey = "recording.cameraFiles";

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void onSignal(int) { gInterrupted.store(true); }

// Ctrl+C, a closing terminal or a termination request stop the file in work, which
// is then left as it was; the previous handlers come back afterwards.
class StopOnSignals {
 public:
  explicit StopOnSignals(std::stop_source& stop) {
    gInterrupted.store(false);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
    watcher_ = std::jthread([&stop](std::stop_token done) {
      while (!done.stop_requested()) {
        if (gInterrupted.load()) stop.request_stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~StopOnSignals() {
    watcher_.request_stop();
    watcher_.join();
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[std::size(kSignals)]{};
  std::jthread watcher_;
};

CameraFiles cameraQuality() {
  const auto settings = Settings::standard();
  return fromText<CameraFiles>(settings->text(kCameraFilesKey, "")).value_or(CameraFiles::bestQuality);
}

}  // namespace

int makeSpace(const std::vector<std::string>& args) {
  std::string path;
  bool run = false;
  for (const auto& a : args) {
    if (a == "--run")
      run = true;
    else if (path.empty() && !a.starts_with("--"))
      path = a;
    else
      return fail(kUsage);
  }
  if (path.empty()) return fail(kUsage);
  ProjectBundle bundle;
  try {
    bundle = projectFolder(path);
  } catch (const Error& e) {
    return fail(e.what());
  }

  ProjectCompactor::RunEnvironment env;
  env.takeInProgress = [] { return takeInProgress(); };
  env.stagingFolder = applicationSupportFolder() / kStagingFolderName;
  env.job.quality = cameraQuality();

  if (!run) {
    ProjectCompactor::Plan plan;
    try {
      if (auto reason = ProjectCompactor::blockReason(bundle, env)) return fail(*reason);
      plan = ProjectCompactor::plan(bundle);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    std::string out = plan.summary() + "\n\n";
    for (const auto& name : plan.cameraFiles) {
      const bool still = std::find(plan.unusedAngles.begin(), plan.unusedAngles.end(), name) != plan.unusedAngles.end();
      out += fmt::format("  {}  {}\n", printable(name),
                         still ? "held on its first frame" : "re-encoded around the footage the edits use");
    }
    for (const auto& name : plan.pcmAudio) out += fmt::format("  {}  to Apple Lossless\n", printable(name));
    if (plan.cameraFiles.empty() && plan.pcmAudio.empty()) out += "  Nothing to rewrite.\n";
    out += "\nRun it with: brevanto make-space PROJECT.brevn --run\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }

  std::stop_source stop;
  env.job.stop = stop.get_token();
  env.onFile = [](const std::string& name, const std::optional<std::string>& failure) {
    if (failure)
      std::printf("%s  left as it was: %s\n", printable(name).c_str(), printable(*failure, kLongestSentence).c_str());
    else
      std::printf("%s  rewritten\n", printable(name).c_str());
    std::fflush(stdout);
  };
  ProjectCompactor::Outcome outcome;
  {
    StopOnSignals stopper(stop);
    try {
      outcome = ProjectCompactor::run(bundle, env);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  const std::int64_t back = std::max<std::int64_t>(0, outcome.bytesBefore - outcome.bytesAfter);
  std::printf("%s back: %s before, %s now. %zu rewritten, %zu left as they were.\n", formatByteCount(back).c_str(),
              formatByteCount(outcome.bytesBefore).c_str(), formatByteCount(outcome.bytesAfter).c_str(),
              outcome.rewritten.size(), outcome.leftAsTheyWere.size());
  if (stop.stop_requested()) return kCancelledStatus;
  return outcome.leftAsTheyWere.empty() ? 0 : 1;
}

}  // namespace brevanto::cli
