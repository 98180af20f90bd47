// brevanto make-space PROJECT.brevn [--run]: what giving disk space back from a
// finished project would do, or doing it, one line per file.

#include <chrono>
#include <cstdio>
#include <iterator>
#include <stop_token>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "StopOnSignals.h"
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

// Without --run, prints the plan for a project and changes nothing; with it, runs the compactor
// and reports each file as it is finished with. Both paths share one RunEnvironment, which carries
// the staging folder, the camera quality and the test for a take in progress. The run path adds a
// stop token and a per-file callback to it before starting.
constexpr const char* kUsage = "Usage: brevanto make-space PROJECT.brevn [--run]";
constexpr int kCancelledStatus = 130;  // as a shell reports a program ended by Ctrl+C
constexpr std::string_view kCameraFilesKey = "recording.cameraFiles";

// Stored text that names no CameraFiles value gives bestQuality, so an unreadable setting never
// lowers the quality.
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
      // Asked before planning, so a project that can't be compacted now gives its reason instead
      // of a plan that could not be carried out.
      if (auto reason = ProjectCompactor::blockReason(bundle, env)) return fail(*reason);
      plan = ProjectCompactor::plan(bundle);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    std::string out = plan.summary() + "\n\n";
    for (const auto& name : plan.cameraFiles) {
      // An unused angle is also listed in cameraFiles; finding it here only changes the wording of
      // its line.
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
  // The job's token and the signal handler below share this one source, which is also what tells a
  // cancelled run from a finished one at the end.
  env.job.stop = stop.get_token();
  env.onFile = [](const std::string& name, const std::optional<std::string>& failure) {
    if (failure)
      std::printf("%s  left as it was: %s\n", printable(name).c_str(), printable(*failure, kLongestSentence).c_str());
    else
      std::printf("%s  rewritten\n", printable(name).c_str());
    // Output sent to a pipe or file is held back in a buffer; flushing shows each file's line when
    // it is done, not at the end of a long run.
    std::fflush(stdout);
  };
  ProjectCompactor::Outcome outcome;
  {
    // The inner block limits the stopper to the run itself. The stop source and the outcome are
    // declared outside because the summary and the exit status still need them.
    StopOnSignals stopper(stop);
    try {
      outcome = ProjectCompactor::run(bundle, env);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  // Files can come out larger: 500 bytes before and 520 after would give -20, which is shown as 0
  // back.
  const std::int64_t back = std::max<std::int64_t>(0, outcome.bytesBefore - outcome.bytesAfter);
  std::printf("%s back: %s before, %s now. %zu rewritten, %zu left as they were.\n", formatByteCount(back).c_str(),
              formatByteCount(outcome.bytesBefore).c_str(), formatByteCount(outcome.bytesAfter).c_str(),
              outcome.rewritten.size(), outcome.leftAsTheyWere.size());
  // Tested before the leftovers, so a stopped run reports 130 even if files were left as they
  // were. Otherwise one file left is enough for status 1.
  if (stop.stop_requested()) return kCancelledStatus;
  return outcome.leftAsTheyWere.empty() ? 0 : 1;
}

}  // namespace brevanto::cli
