/*
 * Follows one face through a video, has a flow on the pod refine square crops of it, and pastes
 * the result back into a new file beside the source. Control runs from run, which checks that
 * nothing is in progress and that a flow and its models exist, through runRefiner, which publishes
 * each stage and sorts the outcomes, to refine and refineFace, which do the work. Frame passes go
 * off the main thread and share one atomic flag with the stop token. A run without a flow, models
 * or a face returns the input path, not an error.
 */
#include "generate/remix/FaceRefineStep.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <system_error>

#include <QCoro/QCoroTimer>

#include "foundation/Uuid.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowIDs.h"
#include "generate/FlowRunner.h"
#include "generate/remix/FaceRefineMath.h"
#include "generate/remix/FaceRefineVideo.h"
#include "log/Log.h"
#include "platform/async/OffMainThread.h"

namespace brevanto::FaceRefineStep {

namespace {

namespace fs = std::filesystem;
using FaceRefineMath::Plan;
using FaceRefineMath::Rect;
using Kind = FaceRefineStatus::Stage::Kind;

// A stop asked of the step's token reaches the frame work through this flag.
struct Cancelling {
  // Declared before the callback because members initialise in this order and the callback copies
  // this pointer. Workers hold copies too, so the flag outlives this object.
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  std::stop_callback<std::function<void()>> callback;
  // If the stop was already requested, the callback runs inside this constructor and the flag is
  // true before any frame is read.
  explicit Cancelling(std::stop_token stop) : callback(std::move(stop), [f = flag] { f->store(true); }) {}
};

// An empty plan makes refine hand back the input video untouched.
struct Tracked {
  std::optional<Plan> plan;
};

// Follows the face through every frame and makes the plan.
Tracked track(const fs::path& video, const FaceRefineMath::Tuning& tuning, FaceDetector* faces,
              const std::atomic<bool>& cancelled) {
  const auto reader = FaceRefineVideo::openVideo(video);
  // Half a second of frames, cut to a whole number: 30 frames a second give 15, 29.97 give 14.
  const auto forgetAfter = static_cast<long>(std::trunc(reader->frameRate() * 0.5));
  std::optional<Rect> previous;
  long misses = 0;
  std::vector<std::optional<Rect>> boxes;
  // The plan gets the size of the last frame read; both stay zero for a video without frames.
  int width = 0, height = 0;
  while (auto timed = reader->next()) {
    if (cancelled) throw FramePassCancelled();
    width = timed->frame.width;
    height = timed->frame.height;
    const auto found = FaceRefineVideo::faceBoxes(faces, timed->frame);
    // Tested before picking, so at a limit of 15 the sixteenth missed frame still looks near the
    // old face and the seventeenth picks without it. Short gaps thus keep following the same face.
    if (misses > forgetAfter) previous.reset();
    const auto box = FaceRefineMath::pickFace(found, previous);
    // Misses are stored as empty entries, keeping index i of the track equal to frame i of the
    // video.
    boxes.push_back(box);
    if (box) {
      previous = box;
      misses = 0;
    } else {
      ++misses;
    }
  }
  return {FaceRefineMath::plan(boxes, {double(width), double(height)}, tuning)};
}

// The crops of every planned frame, the last one repeated up to `frames`.
void writeCrops(const fs::path& video, const Plan& plan, std::int64_t frames, const fs::path& to,
                const std::atomic<bool>& cancelled) {
  const auto reader = FaceRefineVideo::openVideo(video);
  const double rate = reader->frameRate();
  // Frame i is stamped i * 1000 over this timescale, which keeps fractional rates in integers:
  // 29.97 gives 29970, so frame 30 falls at 30000/29970, about 1.001 seconds. The lower bound
  // keeps the divisor from being zero.
  const auto timescale = static_cast<std::int32_t>(std::max(1.0, std::round(rate * 1000)));
  BgraVideoWriter writer(to, static_cast<int>(plan.canvas), static_cast<int>(plan.canvas), rate, timescale, &cancelled);
  std::optional<FaceRefineMath::Frame> last;
  std::int64_t i = 0;
  while (i < static_cast<std::int64_t>(plan.boxes.size())) {
    auto timed = reader->next();
    // The second decoding may end before the planned count; the repeats below then start from the
    // frame reached.
    if (!timed) break;
    if (cancelled) throw FramePassCancelled();
    last = FaceRefineMath::crop(timed->frame, plan.boxes[static_cast<std::size_t>(i)], plan.canvas);
    writer.append(*last, {i * 1000, timescale});
    ++i;
  }
  // Continues with the same i, so time stamps run on without a gap. With 50 crops and 64 frames
  // wanted, crops 50 to 63 are copies of crop 49. Without a single crop there is nothing to
  // repeat.
  if (last)
    for (; i < frames; ++i) writer.append(*last, {i * 1000, timescale});
  writer.finish();
}

// Ignores case, so ".MP4" counts. The lambda takes unsigned char because tolower is undefined for
// negative values.
bool hasVideoExtension(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".mp4" || ext == ".mov" || ext == ".webm";
}

// The cap handed to Plan::strength. A missing, non-numeric or non-finite parameter means 1.0.
double maxDenoise(const ComfyFlow& flow) {
  if (!flow.params) return 1.0;
  const auto it = flow.params->find("max_denoise");
  if (it == flow.params->end() || !it->second.is_number()) return 1.0;
  const double v = it->second.get<double>();
  return std::isfinite(v) ? v : 1.0;
}

// Sleeps in slices of at most 50 ms so that a long poll interval doesn't delay a stop. It returns
// early without throwing; the caller must check the token itself.
QCoro::Task<> pause(std::chrono::milliseconds ms, std::stop_token stop) {
  const auto until = std::chrono::steady_clock::now() + ms;
  while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
    co_await QCoro::sleepFor(std::min(ms, std::chrono::milliseconds(50)));
}

// Deletes the folder on every way out of the owning coroutine, exceptions included. Errors are
// swallowed because a destructor must not throw.
struct RemoveFolder {
  fs::path folder;
  ~RemoveFolder() {
    if (folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// A new work folder "face-" and eight characters of a UUID, made by this run alone.
fs::path makeWorkFolder(GenerateCenter& center) {
  // create_directory returns false when the folder already exists, so a name clash leads to a new
  // name rather than a shared folder. Other file system errors throw at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path folder = center.runner().jobFolder("face-" + randomUUID().substr(0, 8));
    fs::create_directories(folder.parent_path());
    if (fs::create_directory(folder)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
      return folder;
    }
  }
  throw Error("Couldn't make a work folder for the face refine.");
}

// The refiner's part once a face was followed: crops, identity sheet, the job on the
// pod and the paste back; the "-sharp.mp4".
QCoro::Task<fs::path> refineFace(GenerateCenter& center, fs::path video, std::optional<fs::path> identity,
                                 ComfyFlow flow, ComfyServer server, Environment environment, std::stop_token stop,
                                 std::function<void(Kind)> progress, Plan plan, FaceRefineMath::Tuning tuning,
                                 std::shared_ptr<std::atomic<bool>> cancelled) {
  FaceDetector* faces = environment.faces.get();
  // Holds the crops and the identity sheet until this coroutine ends. The output lies beside the
  // video and survives.
  RemoveFolder work{makeWorkFolder(center)};
  const std::int64_t frames = FaceRefineMath::cropFrameCount(static_cast<std::int64_t>(plan.boxes.size()),
                                                             tuning.frameMultiple, tuning.padFrames);
  const fs::path crops = work.folder / "crops.mp4";
  auto cropping = offMainThread([video, plan, frames, crops, cancelled] {
    writeCrops(video, plan, frames, crops, *cancelled);
    return true;
  });
  co_await std::move(cropping);
  GenerateCenter::Files files{{"clip", crops}};
  const bool wantsIdentity = std::any_of(flow.inputs.begin(), flow.inputs.end(),
                                         [](const ComfyFlow::Input& i) { return i.key == "identity"; });
  // The flow's declared inputs decide: one that asks for an identity fails without a picture, and
  // one that doesn't ignores a picture it was given.
  if (wantsIdentity) {
    if (!identity) throw FlowError::missingInput("identity");
    const fs::path sheet = work.folder / "identity.png";
    const Rect face = plan.medianFaceRect();
    const int side = static_cast<int>(plan.canvas);
    auto drawing = offMainThread([picture = *identity, side, face, sheet, faces] {
      return FaceRefineVideo::makeIdentitySheet(picture, side, face, sheet, faces);
    });
    co_await std::move(drawing);
    files["identity"] = sheet;
  }
  // One value for both the job and the paste, so the two agree on the strength used.
  const double strength = plan.strength(maxDenoise(flow));
  progress(Kind::refining);
  // Last exit before a job exists; from here on a stop must also cancel that job.
  if (stop.stop_requested()) throw RunCancelled();

  FlowRunner& runner = center.runner();
  const FlowRunner::Job started = runner.start(flow, {{"denoise", Json(strength)}}, files, server);
  // Looks the job up anew and returns a copy, since the runner may change it during any wait.
  // Empty means the runner has dropped the job or holds another one.
  const auto current = [&]() -> std::optional<FlowRunner::Job> {
    const auto& job = runner.job();
    if (!job || job->id != started.id) return std::nullopt;
    return *job;
  };
  while (const auto job = current()) {
    if (!job->underWay()) break;
    auto waiting = pause(environment.poll, stop);
    co_await std::move(waiting);
    if (stop.stop_requested()) {
      // Awaited before throwing, so the cancel request is dealt with before the work folder goes.
      auto cancelling = runner.cancelJob(started.id, GenerateCenter::kCancelLimit);
      co_await std::move(cancelling);
      throw RunCancelled();
    }
  }
  std::optional<fs::path> refined;
  const auto job = current();
  if (job && job->phase == FlowRunner::Job::Phase::failed) {
    // The runner's message may already say that the render failed.
    constexpr std::string_view kSaid = "The render failed: ";
    const std::string& message = job->message;
    // "The render failed: out of memory" is passed on as "out of memory", so the phrase isn't said
    // twice.
    throw FlowRunner::RunnerError::failed(message.starts_with(kSaid) ? message.substr(kSaid.size()) : message);
  }
  // Covers a job that vanished from the runner as well as one that ended in neither failure nor
  // success.
  if (!job || job->phase != FlowRunner::Job::Phase::done) throw RunCancelled();
  // The first video in the job's order wins; further files are ignored.
  for (const fs::path& f : job->files)
    if (hasVideoExtension(f)) {
      refined = f;
      break;
    }
  // A refiner that gives a picture and no video has failed, not been cancelled.
  if (!refined) throw Error(kNoVideo);

  progress(Kind::pasting);
  const fs::path output = outputFor(video);
  auto pasting = offMainThread([refined = *refined, video, plan, strength, tuning, output, cancelled] {
    return FaceRefineVideo::pasteBack(refined, video, plan, strength, tuning, output, cancelled.get());
  });
  co_await std::move(pasting);
  co_return output;
}

// The body after the checks: the refined video, or the video itself without a face.
QCoro::Task<fs::path> refine(GenerateCenter& center, fs::path video, std::optional<fs::path> identity, ComfyFlow flow,
                             ComfyServer server, Environment environment, std::stop_token stop,
                             std::function<void(Kind)> progress) {
  const FaceRefineMath::Tuning tuning = FaceRefineMath::tuning(flow);
  // Must live until the end of this coroutine: its destructor unhooks the callback, and the crop
  // and paste passes still need the flag.
  const Cancelling cancelling(stop);
  const auto cancelled = cancelling.flag;
  FaceDetector* faces = environment.faces.get();
  auto tracking = offMainThread([video, tuning, faces, cancelled] { return track(video, tuning, faces, *cancelled); });
  const Tracked tracked = co_await std::move(tracking);
  if (!tracked.plan) co_return video;
  auto refining = refineFace(center, video, std::move(identity), std::move(flow), std::move(server),
                             std::move(environment), stop, std::move(progress), *tracked.plan, tuning, cancelled);
  co_return co_await std::move(refining);
}

}  // namespace

// A flow with an opt-in licence is used only once accepted; null settings count as not accepted.
// In that case, or when the first flow is absent, the second is looked up, and the result can
// still be empty.
std::optional<ComfyFlow> refinerFlow(const GenerateCenter& center, Settings* settings) {
  const auto flow = center.catalog().stepFlow(std::string(flow_ids::faceRefine));
  if (flow && flow->licence.optIn) {
    const bool accepted = settings != nullptr && !FlowLicences{*settings}.needsAcceptance(flow->licence);
    if (accepted) return flow;
    return center.catalog().stepFlow(std::string(flow_ids::faceRefineWan));
  }
  if (flow) return flow;
  return center.catalog().stepFlow(std::string(flow_ids::faceRefineWan));
}

// True when the pod has every set the flow names, in any order; extra pod sets don't matter. A
// flow that names none passes.
bool hasModelSets(const std::vector<std::string>& flowSets, const std::vector<std::string>& podSets) {
  return std::all_of(flowSets.begin(), flowSets.end(), [&](const std::string& s) {
    return std::find(podSets.begin(), podSets.end(), s) != podSets.end();
  });
}

// "clip.mov" becomes "clip-sharp.mp4" in the same folder. The longer stem means the result never
// equals the input path, which runRefiner relies on.
fs::path outputFor(const fs::path& video) { return video.parent_path() / (video.stem().string() + "-sharp.mp4"); }

namespace {

// The run once a refiner and a pod with its models are there.
QCoro::Task<fs::path> runRefiner(GenerateCenter& center, fs::path video, std::optional<fs::path> identity,
                                 ComfyFlow flow, ComfyServer server, Environment environment, std::stop_token stop) {
  // The centre may be destroyed while this coroutine is suspended, leaving the reference dangling.
  // Check this flag after a wait before touching the centre.
  const std::weak_ptr<bool> alive = center.aliveFlag();
  const std::string flowID = flow.id;
  // Set before the first suspension, so a second call to run sees the tracking stage and is
  // refused.
  center.faceRefine().set(FaceRefineStatus{FaceRefineStatus::Stage::of(Kind::tracking), flowID, video});
  const auto publish = [&center, alive, flowID, video](FaceRefineStatus::Stage stage) {
    if (alive.expired()) return;
    center.faceRefine().set(FaceRefineStatus{std::move(stage), flowID, video});
  };
  std::optional<std::string> failure;
  std::exception_ptr failed;
  bool cancelledRun = false;
  fs::path result;
  try {
    std::function<void(Kind)> progress = [publish](Kind k) { publish(FaceRefineStatus::Stage::of(k)); };
    auto refining = refine(center, video, identity, flow, server, environment, stop, std::move(progress));
    result = co_await std::move(refining);
  } catch (const RunCancelled&) {
    // The cancel types are caught ahead of std::exception, so a stop isn't reported as a failure.
    cancelledRun = true;
  } catch (const FramePassCancelled&) {
    cancelledRun = true;
  } catch (const std::exception& e) {
    failure = e.what();
    failed = std::current_exception();
  }
  // Comes before any use of the centre below.
  if (alive.expired()) throw RunCancelled();
  // A stop that arrives after the work succeeded still counts as cancelled, but a real failure
  // takes precedence and is shown.
  if (cancelledRun || (stop.stop_requested() && !failure)) {
    center.faceRefine().set(std::nullopt);
    throw RunCancelled();
  }
  if (failure) {
    publish(FaceRefineStatus::Stage::failed(*failure));
    qCCritical(Log::ai(), "face refine failed: %s", failure->c_str());
    // Rethrows the stored exception so that callers get its original type, not just the text.
    std::rethrow_exception(failed);
  }
  // An unchanged path is how refine reports that no face was followed.
  if (result == video)
    publish(FaceRefineStatus::Stage::skipped(kNoFace));
  else
    publish(FaceRefineStatus::Stage::done(result));
  co_return result;
}

}  // namespace

QCoro::Task<fs::path> run(GenerateCenter& center, fs::path video, std::optional<fs::path> identity, ComfyServer server,
                          Environment environment, std::stop_token stop) {
  PublishedStatus<FaceRefineStatus>& status = center.faceRefine();
  const auto live = status.get();
  // Only the three working stages block; a finished, failed or skipped status is simply replaced.
  if (live &&
      (live->stage.kind == Kind::tracking || live->stage.kind == Kind::refining || live->stage.kind == Kind::pasting))
    throw Error(kAlreadyRunning);
  const auto flow = refinerFlow(center, environment.settings);
  // Read by reference, and only before the first wait.
  const auto& record = center.pods().record();
  if (!flow)
    status.set(FaceRefineStatus{FaceRefineStatus::Stage::skipped(kNoRefiner), "", video});
  else if (!record || !hasModelSets(flow->modelSets, record->sets))
    status.set(FaceRefineStatus{FaceRefineStatus::Stage::skipped(kNoFaceModels), flow->id, video});
  if (!flow || !record || !hasModelSets(flow->modelSets, record->sets)) co_return video;
  auto running = runRefiner(center, video, std::move(identity), *flow, std::move(server), std::move(environment), stop);
  co_return co_await std::move(running);
}

}  // namespace brevanto::FaceRefineStep
