/*
 * Binds RemixModel's follow-up callbacks to the keep-others and face steps that run on a
 * GenerateCenter. Each callback holds a pointer to that center, starts a step and hands its task
 * back to the model. Progress travels the other way: the center's two observable statuses notify
 * the model through `watch`, and the model then reads them afresh through the `statuses` callback,
 * which converts them with `statusesOf`. `withSteps` joins these callbacks to services the caller
 * may have partly filled in.
 */
#include "generatewindows/remixpage/RemixSteps.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QPointer>

#include "generate/remix/KeepOthersStep.h"
#include "platform/async/OffMainThread.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto::RemixSteps {

namespace fs = std::filesystem;

Environment standard(Settings* settings) {
  Environment e;
  e.faces.settings = settings;
  e.faces.faces = HaarFaceDetector::shared();
  e.masks = KeepOthersVideo::personMasks(DnnPersonSegmenter::shared());
  return e;
}

// Progress is reported only in the working stage, so a finished or idle keep-others step leaves
// `keepingOthers` empty. The face status is carried over in every stage, including done, skipped
// and failed.
RemixModel::StepStatuses statusesOf(const std::optional<KeepOthersStatus>& keep,
                                    const std::optional<FaceRefineStatus>& face) {
  RemixModel::StepStatuses out;
  if (keep && keep->stage.kind == KeepOthersStatus::Stage::Kind::working) {
    const double p = keep->progress;
    // The finite test comes first because clamping NaN would return NaN. A progress of 1.2 becomes
    // 1.0, while NaN or infinity becomes 0.0.
    out.keepingOthers = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
  }
  if (face) {
    using K = FaceRefineStatus::Stage::Kind;
    using F = RemixModel::FaceStage;
    switch (face->stage.kind) {
      case K::tracking:
        out.face = F::tracking;
        break;
      case K::refining:
        out.face = F::refining;
        break;
      case K::pasting:
        out.face = F::pasting;
        break;
      case K::done:
        out.face = F::done;
        break;
      case K::skipped:
        out.face = F::skipped;
        break;
      case K::failed:
        out.face = F::failed;
        break;
    }
  }
  return out;
}

RemixModel::FollowUps followUps(GenerateCenter& center, Environment environment) {
  GenerateCenter* where = &center;
  RemixModel::FollowUps steps;
  const KeepOthersVideo::PersonMasks masks = environment.masks;
  // The captures live in the closure and not in the coroutine's frame, so the stored function must
  // stay alive until the task it returned has finished.
  steps.keepOthers = [where, masks](fs::path swapped, fs::path reference, std::vector<RemixModel::Point> points,
                                    RemixModel::Size output, bool keepBackground,
                                    std::stop_token stop) -> QCoro::Task<fs::path> {
    // The dot is kept in output pixels; the pass takes shares of the frame.
    std::vector<KeepOthersMath::Point> pixels;
    for (const RemixModel::Point& p : points) pixels.push_back({p.x, p.y});
    // For example, a dot at (240, 416) in a 480 by 832 output becomes (0.5, 0.5).
    const std::vector<KeepOthersMath::Point> shares = KeepOthersVideo::normalizedPoints(
        pixels, static_cast<double>(output.width), static_cast<double>(output.height));
    QCoro::Task<fs::path> keeping =
        KeepOthersStep::run(*where, std::move(swapped), std::move(reference), shares, keepBackground, masks, stop);
    co_return co_await std::move(keeping);
  };
  const FaceRefineStep::Environment faces = environment.faces;
  steps.faceRefine = [where, faces](fs::path video, std::optional<fs::path> face, ComfyServer server,
                                    std::stop_token stop) -> QCoro::Task<fs::path> {
    QCoro::Task<fs::path> sharpening =
        FaceRefineStep::run(*where, std::move(video), std::move(face), std::move(server), faces, stop);
    co_return co_await std::move(sharpening);
  };
  steps.refinerFlow = [where, settings = environment.faces.settings] {
    return FaceRefineStep::refinerFlow(*where, settings);
  };
  steps.statuses = [where] { return statusesOf(where->keepOthers().get(), where->faceRefine().get()); };
  steps.clearStatuses = [where] {
    where->keepOthers().set(std::nullopt);
    where->faceRefine().set(std::nullopt);
  };
  return steps;
}

std::function<QCoro::Task<int>(fs::path, double)> peopleCount(KeepOthersVideo::PersonMasks masks) {
  return [masks](fs::path video, double limit) -> QCoro::Task<int> {
    // Video, limit and masks are captured by value, so the worker thread uses its own copies and
    // no reference into the coroutine.
    auto counting = [video, limit, masks] { return KeepOthersVideo::peopleCount(video, limit, masks); };
    QCoro::Task<int> counted = offMainThread(std::move(counting));
    co_return co_await std::move(counted);
  };
}

void watch(RemixModel& model, GenerateCenter& center) {
  const QPointer<RemixModel> target(&model);
  // Generic because the two observables pass different status types. The value is ignored, since
  // the model rereads both statuses when it needs them.
  const auto tell = [target](const auto&) {
    if (target) target->stepsChanged();
  };
  const int keep = center.keepOthers().observe(tell);
  const int face = center.faceRefine().observe(tell);
  const std::weak_ptr<bool> alive = center.aliveFlag();
  GenerateCenter* where = &center;
  // By the time `destroyed` is emitted the RemixModel part is already gone, so this handler
  // touches only the center and the two observer ids. The weak flag covers a center that went
  // first, whose observables can no longer be reached.
  QObject::connect(&model, &QObject::destroyed, [alive, where, keep, face] {
    if (alive.expired()) return;
    where->keepOthers().stop(keep);
    where->faceRefine().stop(face);
  });
}

// Each slot is filled on its own, so a caller can replace one step and still get the real ones for
// the rest. `environment` is passed on as a copy, which keeps its masks usable for the people
// count below.
RemixModel::Services withSteps(RemixModel::Services services, GenerateCenter& center, Environment environment) {
  RemixModel::FollowUps real = followUps(center, environment);
  RemixModel::FollowUps& given = services.followUps;
  if (!given.keepOthers) given.keepOthers = real.keepOthers;
  if (!given.faceRefine) given.faceRefine = real.faceRefine;
  if (!given.refinerFlow) given.refinerFlow = real.refinerFlow;
  if (!given.statuses) given.statuses = real.statuses;
  if (!given.clearStatuses) given.clearStatuses = real.clearStatuses;
  if (!services.peopleCount) services.peopleCount = peopleCount(environment.masks);
  return services;
}

}  // namespace brevanto::RemixSteps
