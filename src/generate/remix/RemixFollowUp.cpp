/*
 * Waits for one job of the center to end, then runs up to two steps on its MP4, one after the
 * other: keeping the other people, then sharpening the face. The second step takes whatever video
 * the first one left, and a failure of the first does not hold it back. A stop request is looked
 * at between the stages as well as handed to them.
 */
#include "generate/remix/RemixFollowUp.h"

#include <algorithm>
#include <cctype>

#include <QCoro/QCoroTimer>

#include "generate/FlowRunner.h"
#include "generate/remix/KeepOthersStep.h"
#include "platform/async/OffMainThread.h"

namespace brevanto::RemixFollowUp {

namespace {

namespace fs = std::filesystem;
using Phase = FlowRunner::Job::Phase;

std::optional<FlowRunner::Job> findJob(const FlowRunner& runner, const std::string& id) {
  if (runner.job() && runner.job()->id == id) return runner.job();
  for (const auto& j : runner.history())
    if (j.id == id) return j;
  return std::nullopt;
}

QCoro::Task<> pause(std::chrono::milliseconds ms, std::stop_token stop) {
  // Sleeps in slices of at most 50 ms, so a stop ends a 1000 ms wait after about one slice.
  const auto until = std::chrono::steady_clock::now() + ms;
  while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
    co_await QCoro::sleepFor(std::min(ms, std::chrono::milliseconds(50)));
}

QCoro::Task<> keepThenSharpen(GenerateCenter& center, Asked asked, Environment environment, fs::path video,
                              std::stop_token stop) {
  if (asked.reference) {
    bool keep = asked.keepOthers.value_or(false);
    // An explicit answer wins; the reference is counted only when there is none, off the main
    // thread and within its first 5 seconds. A failed count means no keeping.
    if (!asked.keepOthers) {
      const fs::path reference = *asked.reference;
      const KeepOthersVideo::PersonMasks masks = environment.masks;
      auto counting = offMainThread([reference, masks] { return KeepOthersVideo::peopleCount(reference, 5, masks); });
      try {
        keep = co_await std::move(counting) > 1;
      } catch (const std::exception&) {
        keep = false;
      }
    }
    if (keep && !stop.stop_requested()) {
      auto step = KeepOthersStep::run(center, video, *asked.reference, asked.points, false, environment.masks, stop);
      try {
        // Assigned only when the step succeeds; if it throws, `video` is still the swap.
        video = co_await std::move(step);
      } catch (const std::exception&) {
        // The step published how it ended; the face goes on with the swap.
      }
    }
  }
  if (stop.stop_requested() || !asked.faceRefine) co_return;
  auto sharpening = FaceRefineStep::run(center, video, asked.picture, asked.server, environment.faces, stop);
  try {
    co_await std::move(sharpening);
  } catch (const std::exception&) {
    // Face refine publishes its own status.
  }
}

}  // namespace

std::optional<fs::path> videoOf(const std::vector<fs::path>& outputs) {
  for (const fs::path& f : outputs) {
    std::string ext = f.extension().string();
    // The `unsigned char` parameter matters: `tolower` is undefined for negative values, which
    // non-ASCII bytes can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp4") return f;
  }
  return std::nullopt;
}

void follow(GenerateCenter& center, Asked asked, Environment environment) {
  center.keepOthers().set(std::nullopt);
  center.faceRefine().set(std::nullopt);
  const std::weak_ptr<bool> alive = center.aliveFlag();
  GenerateCenter* where = &center;
  center.startStep([where, alive, asked, environment](std::stop_token stop) -> QCoro::Task<> {
    const Asked a = asked;
    const Environment e = environment;
    for (;;) {
      if (alive.expired() || stop.stop_requested()) co_return;
      const auto& job = where->runner().job();
      if (!job || job->id != a.jobID || !job->underWay()) break;
      auto waiting = pause(e.every, stop);
      co_await std::move(waiting);
    }
    if (alive.expired() || stop.stop_requested()) co_return;
    // Looked up again by id, because the loop also ends when another job has become the current
    // one; this one may then be in the history.
    const auto job = findJob(where->runner(), a.jobID);
    if (!job || job->phase != Phase::done) co_return;
    const auto video = videoOf(job->files);
    if (!video) co_return;
    auto rest = keepThenSharpen(*where, a, e, *video, stop);
    co_await std::move(rest);
  });
}

}  // namespace brevanto::RemixFollowUp
