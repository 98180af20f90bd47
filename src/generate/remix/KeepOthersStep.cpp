/*
 * Runs one pass over a swapped video and its reference as a coroutine on the main thread, with the
 * rendering itself on a worker. run() refuses a second pass while the center's status says
 * working; runPass() then publishes that status, looks for the person if no points came, awaits
 * the render and ends as done, skipped, failed or cleared. The center's status is the shared
 * state: progress, the result and the check for a running pass all go through it.
 */
#include "generate/remix/KeepOthersStep.h"

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>

#include "generate/PersonLooks.h"
#include "log/Log.h"
#include "platform/async/OffMainThread.h"
#include "platform/video/BgraVideo.h"

namespace brevanto::KeepOthersStep {

namespace {

namespace fs = std::filesystem;
using Stage = KeepOthersStatus::Stage;

// The largest person of the reference's first frame, as shares of the swapped video's
// frame; none when either video can't be read or nobody is found there, which leaves
// the choice to the pass.
QCoro::Task<std::vector<KeepOthersMath::Point>> swappedPerson(std::shared_ptr<PersonLooks> looks, fs::path video,
                                                              fs::path reference) {
  if (!looks) co_return std::vector<KeepOthersMath::Point>{};
  try {
    const std::optional<PersonLooks::Frame> frame = co_await looks->firstFrame(video);
    if (!frame) co_return std::vector<KeepOthersMath::Point>{};
    const auto found = co_await looks->findPerson(reference, frame->width, frame->height);
    std::vector<KeepOthersMath::Point> pixels;
    for (const auto& [x, y] : found) pixels.push_back({x, y});
    co_return KeepOthersVideo::normalizedPoints(pixels, frame->width, frame->height);
  } catch (const std::exception&) {
    co_return std::vector<KeepOthersMath::Point>{};
  }
}

QCoro::Task<fs::path> runPass(GenerateCenter& center, fs::path video, fs::path reference,
                              std::vector<KeepOthersMath::Point> points, bool keepBackground,
                              KeepOthersVideo::PersonMasks masks, std::stop_token stop) {
  KeepOthersStatus status{Stage::working(), 0, video, std::nullopt};
  // Set before the first co_await, so a second run() already sees a working status while this one
  // is suspended.
  center.keepOthers().set(status);
  // The center can be destroyed during a co_await, so after each one this flag is checked before
  // the center is touched again.
  const std::weak_ptr<bool> alive = center.aliveFlag();
  if (points.empty()) {
    auto finding = swappedPerson(center.personLooks(), video, reference);
    points = co_await std::move(finding);
    if (alive.expired()) throw RunCancelled();
  }
  GenerateCenter* where = &center;
  // From the worker: the change is made on the main thread while the center exists.
  KeepOthersVideo::Progress progress = [alive, where](double p) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [alive, where, p] {
      if (alive.expired()) return;
      auto current = where->keepOthers().get();
      // A queued report can arrive after the pass has ended; dropping it keeps a final status from
      // being overwritten.
      if (!current || current->stage.kind != Stage::Kind::working) return;
      current->progress = p;
      where->keepOthers().set(std::move(current));
    });
  };
  // The stop callback and the worker share this flag. The worker's lambda holds its own copy,
  // which keeps the flag alive while render() reads it through a raw pointer.
  const auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const std::stop_callback<std::function<void()>> stopping(stop, [cancelled] { cancelled->store(true); });
  const fs::path output = outputFor(video);
  const KeepOthersMath::Tuning tuned = tuning(keepBackground);
  std::optional<KeepOthersReport> report;
  std::optional<std::string> failure;
  std::exception_ptr failed;
  bool cancelledRun = false;
  try {
    auto pass = offMainThread([video, reference, points, tuned, masks, progress, output, cancelled] {
      return KeepOthersVideo::render(video, reference, points, tuned, masks, progress, output, cancelled.get());
    });
    report = co_await std::move(pass);
  } catch (const FramePassCancelled&) {
    // The handlers just note the outcome: the center may be gone by now, so nothing is published
    // before the alive check below.
    cancelledRun = true;
  } catch (const std::exception& e) {
    failure = e.what();
    failed = std::current_exception();
  }
  if (alive.expired()) throw RunCancelled();
  // A stop that comes after the render finished still counts as cancelled, while a real failure is
  // reported even if a stop was requested.
  if (cancelledRun || (stop.stop_requested() && !failure)) {
    center.keepOthers().set(std::nullopt);
    throw RunCancelled();
  }
  if (failure) {
    status.stage = Stage::failed(*failure);
    center.keepOthers().set(status);
    qCCritical(Log::ai(), "keep others failed: %s", failure->c_str());
    std::rethrow_exception(failed);
  }
  status.report = report;
  // With no frame pasted onto, the output adds nothing to the swapped video, so it is removed and
  // the input path is handed on.
  if (report->kept <= 0) {
    std::error_code ignored;
    fs::remove(output, ignored);
    status.stage = Stage::skipped(kNobodyElse);
    center.keepOthers().set(status);
    co_return video;
  }
  status.stage = Stage::done(output);
  status.progress = 1.0;
  center.keepOthers().set(status);
  co_return output;
}

}  // namespace

KeepOthersMath::Tuning tuning(bool keepBackground) {
  KeepOthersMath::Tuning t;
  t.keepBackground = keepBackground;
  return t;
}

fs::path outputFor(const fs::path& swapped) {
  // stem() drops just the last extension: clip.v2.mp4 becomes clip.v2-others.mp4.
  return swapped.parent_path() / (swapped.stem().string() + "-others.mp4");
}

QCoro::Task<fs::path> run(GenerateCenter& center, fs::path video, fs::path reference,
                          std::vector<KeepOthersMath::Point> points, bool keepBackground,
                          KeepOthersVideo::PersonMasks masks, std::stop_token stop) {
  const auto live = center.keepOthers().get();
  if (live && live->stage.kind == Stage::Kind::working) throw Error(kAlreadyRunning);
  auto pass = runPass(center, std::move(video), std::move(reference), std::move(points), keepBackground,
                      std::move(masks), std::move(stop));
  co_return co_await std::move(pass);
}

}  // namespace brevanto::KeepOthersStep
