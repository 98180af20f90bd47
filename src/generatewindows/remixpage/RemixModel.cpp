/*
 * Holds the state of a page that swaps characters into a reference video, and renders queued swaps
 * one at a time. Static functions work out sizes, passes, cost and what to display from plain
 * inputs; the members of similar name gather those inputs from the fields, the runner and the
 * pods. make() copies the page's settings into pending_, runQueue() takes swaps from its front,
 * and render() runs the flow and then the follow-ups. The coroutines may resume after the model is
 * gone or has moved on, so they hold a QPointer and compare a generation number before touching
 * it.
 */
#include "generatewindows/remixpage/RemixModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generate/FlowIDs.h"
#include "generate/RunPod.h"
#include "generate/inputs/FirstFrame.h"
#include "generate/inputs/PrivateFolder.h"
#include "generatewindows/remixpage/RemixCharacters.h"
#include "picture/qt/PictureFiles.h"
#include "platform/async/OffMainThread.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The pass lengths here and the 77 and 72 in videoSeconds() are the same figures and have to
// change together.
constexpr double kOnePass = 77.0 / 16;  // 4.8125 seconds
// A pass after the first adds less than the first gives: 4.5 seconds.
constexpr double kFurtherPass = 72.0 / 16;
constexpr int kTileSide = 512;

// Rounded to the nearest whole number, halves away from zero, for finite values.
long long rounded(double v) { return std::isfinite(v) ? std::llround(v) : 0; }

// A picture that can't be read gives a null image, which addCharacters() checks for and doesn't
// store.
QImage tileOf(const fs::path& file) {
  try {
    picture::PictureReadOptions options;
    options.largestSide = kTileSide;
    return picture::readPictureImage(file, options);
  } catch (const std::exception&) {
    return {};  // the tile shows no picture
  }
}

// Removes the composite made for one swap whatever way the swap ends.
struct Removing {
  // Empty while there is nothing to remove, so one character or a composite that couldn't be made
  // needs no special case.
  std::optional<fs::path> file;
  // Can be called before the end of scope; resetting the path makes the destructor's later call do
  // nothing. The error_code overload keeps a failed removal from throwing, which in the destructor
  // would end the program.
  void now() {
    if (!file) return;
    std::error_code ignored;
    fs::remove(*file, ignored);
    file.reset();
  }
  ~Removing() { now(); }
};

// Goes by the extension alone, in either case, so "CLIP.MP4" counts. render() uses it to pick the
// video out of a run's outputs.
bool isVideoFile(const fs::path& file) {
  std::string ext = file.extension().string();
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".mp4" || ext == ".mov" || ext == ".webm";
}

}  // namespace

RemixModel::RemixModel(GenerateCenter& center, std::optional<fs::path> project, Services services, QObject* parent)
    : QObject(parent), center_(center), project_(std::move(project)), services_(std::move(services)) {
  // Assigned directly instead of through setHistory(), as nothing can be connected to the signal
  // yet. settings() reads services_, which the initializer list has already filled.
  history_ = RemixHistory::load(settings(), project_);
  connect(&center_.runner(), &FlowRunner::jobChanged, this, &RemixModel::progressChanged);
  // The board reports records of other kinds too, so the kind is tested before the page is told to
  // refresh.
  flowWatch_ = std::make_unique<JobWatch>(center_.runner().board(), [this](const Job& record) {
    if (record.kind == FlowRunner::kJobKind) emit progressChanged();
  });
  connect(&center_.pods(), &PodManager::phaseChanged, this, &RemixModel::progressChanged);
  connect(&center_.pods(), &PodManager::recordChanged, this, &RemixModel::progressChanged);
}

// A running queue task can outlive the model. It has its own copy of the stop token and a
// QPointer, so it sees the stop and leaves without using the dead object.
RemixModel::~RemixModel() {
  // The page's swap goes with the page.
  stop_.request_stop();
}

// Settings given by the services win; otherwise the standard ones are opened at the first call and
// kept in ownSettings_. The const_cast allows that late creation from a const method, so a
// RemixModel must not itself be declared const.
Settings& RemixModel::settings() const {
  if (services_.settings != nullptr) return *services_.settings;
  if (!ownSettings_) const_cast<RemixModel*>(this)->ownSettings_ = Settings::standard();
  return *ownSettings_;
}

// ---- setters ------------------------------------------------------------------------------

#define BV_REMIX_SETTER(Name, field, signal)     \
  void RemixModel::Name(decltype(field) value) { \
    if (field == value) return;                  \
    field = std::move(value);                    \
    emit signal();                               \
  }

// The generated setters return without a signal when the value is equal, and otherwise assign
// before they emit, so a slot reads the new value. Code below relies on this and sets values
// freely without comparing first.
BV_REMIX_SETTER(setPrompt, prompt_, promptChanged)
BV_REMIX_SETTER(setEngine, engine_, engineChanged)
BV_REMIX_SETTER(setSize, size_, sizeChanged)
BV_REMIX_SETTER(setSmooth, smooth_, smoothChanged)
BV_REMIX_SETTER(setFaceRefine, faceRefine_, faceRefineChanged)
BV_REMIX_SETTER(setKeepOthers, keepOthers_, keepOthersChanged)
BV_REMIX_SETTER(setSeed, seed_, seedChanged)
BV_REMIX_SETTER(setPasses, passes_, passesChanged)
BV_REMIX_SETTER(setError, error_, errorChanged)
BV_REMIX_SETTER(setShown, shown_, shownChanged)
BV_REMIX_SETTER(setReferenceValue, reference_, referenceChanged)
BV_REMIX_SETTER(setPoints, points_, pointsChanged)
BV_REMIX_SETTER(setFindingPerson, findingPerson_, findingPersonChanged)
BV_REMIX_SETTER(setManyPeople, manyPeople_, manyPeopleChanged)
BV_REMIX_SETTER(setQueued, queued_, queuedChanged)
BV_REMIX_SETTER(setHistory, history_, historyChanged)
BV_REMIX_SETTER(setStartedAt, startedAt_, startedAtChanged)
BV_REMIX_SETTER(setWorking, working_, workingChanged)
BV_REMIX_SETTER(setCharacters, characters_, charactersChanged)

#undef BV_REMIX_SETTER

void RemixModel::setCharacterImages(std::map<fs::path, QImage> images) {
  // Compares image identity, not pixels: copies of a QImage share a cacheKey, while the same file
  // read twice gives two different ones. Maps are sorted by path, so walking both in step pairs
  // equal keys, and the size test keeps j from running past its end.
  const auto same = [](const std::map<fs::path, QImage>& a, const std::map<fs::path, QImage>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i->first != j->first || i->second.cacheKey() != j->second.cacheKey()) return false;
    return true;
  };
  if (same(characterImages_, images)) return;
  characterImages_ = std::move(images);
  emit characterImagesChanged();
}

// ---- the rules ------------------------------------------------------------------------------

std::string RemixModel::flowID(Engine engine) {
  return std::string(engine == Engine::scail ? flow_ids::remixScail : flow_ids::remixWan);
}

// A size other than "720p" gets the smaller format. The result is landscape unless the reference
// is taller than wide, so a square or a 0 x 0 reference stays landscape. For example, scail at
// "720p" with a 1080 x 1920 video gives 704 x 1280.
RemixModel::Size RemixModel::outputSizeFor(Engine engine, const std::string& size, double width, double height) {
  const bool hd = size == "720p";
  Size out =
      engine == Engine::scail ? (hd ? Size{1280, 704} : Size{896, 512}) : (hd ? Size{1280, 720} : Size{832, 480});
  if (height > width) std::swap(out.width, out.height);
  return out;
}

// Without a reference, 0 x 0 is passed on, which gives the landscape size.
RemixModel::Size RemixModel::outputSize() const {
  return outputSizeFor(engine_, size_, reference_ ? reference_->width : 0, reference_ ? reference_->height : 0);
}

// Counts the passes that fit inside the video, looking at no more than 15 seconds. For 10 s, (10 -
// 4.8125) / 4.5 is 1.15, cut to 1 further pass, so 2 passes and 9.3125 s of video. For 15 s it is
// 2.26, so 3 passes. NaN counts as 0 seconds.
int RemixModel::passesForSeconds(double seconds) {
  const double length = std::isnan(seconds) ? 0 : std::min(seconds, 15.0);
  const double more = std::floor((length - kOnePass) / kFurtherPass);
  // The inner limit of -1 keeps the cast to int defined even for a length of minus infinity; the
  // outer one gives short videos their single pass.
  return std::max(1, 1 + static_cast<int>(std::max(-1.0, more)));
}

double RemixModel::videoSeconds(Engine engine, int passes) {
  if (engine == Engine::scail) return kOnePass;
  return (77.0 + 72.0 * std::max(0, passes - 1)) / 16;
}

// Takes x and y as fractions of the frame and returns whole output pixels. The frame is scaled to
// cover the output and cropped equally on both sides, so a point in the cropped part lands on the
// nearest edge. Unusable input gives the output's centre.
RemixModel::Point RemixModel::mappedPoint(double x, double y, double frameWidth, double frameHeight, Size output) {
  const double w = static_cast<double>(output.width), h = static_cast<double>(output.height);
  // Written as !(a > 0) so that NaN is caught as well as zero and negative sizes.
  if (!(frameWidth > 0) || !(frameHeight > 0) || !std::isfinite(frameWidth) || !std::isfinite(frameHeight) ||
      !std::isfinite(x) || !std::isfinite(y))
    return {w / 2, h / 2};
  // The larger ratio makes the scaled frame fill the output in both directions; the smaller one
  // would leave bars and shift the point.
  const double s = std::max(w / frameWidth, h / frameHeight);
  const auto place = [](double v, double most) {
    const double r = static_cast<double>(std::llround(v));
    return std::min(std::max(r, 0.0), std::max(most - 1, 0.0));
  };
  // A 1000 x 1000 frame on an 832 x 480 output has s = 0.832, so it becomes 832 x 832 with 176
  // pixels cut off above and below. A y of 0.5 gives 416 - 176 = 240, while 0.1 gives about -93
  // and is raised to 0.
  return {place(x * frameWidth * s - (frameWidth * s - w) / 2, w),
          place(y * frameHeight * s - (frameHeight * s - h) / 2, h)};
}

// Joins with exactly one separator: "hat" and "hat, " both become "hat, coat" when "coat" is
// added. Just spaces and tabs are trimmed, so line breaks stay, and a blank prompt is replaced by
// the text.
std::string RemixModel::appendedPrompt(const std::string& prompt, const std::string& text) {
  const auto first = prompt.find_first_not_of(" \t");
  if (first == std::string::npos) return text;
  const auto last = prompt.find_last_not_of(" \t");
  const std::string trimmed = prompt.substr(first, last - first + 1);
  return trimmed + (trimmed.back() == ',' ? " " : ", ") + text;
}

// Adds up seconds and turns them into dollars at an hourly rate. With no pod, wan at the smaller
// size, smoothing and 2 passes: (111 + 12) * 2 + 240 + 390 = 876 seconds, so about 0.243 times the
// hourly rate.
RemixModel::Estimate RemixModel::estimateFor(const EstimateInputs& in) {
  const double standardRate = in.secureCloud ? PodManager::kSecureRate : PodManager::kCommunityRate;
  // A rate RunPod gave that isn't a sane number never reaches the cost.
  const bool saneRate = std::isfinite(in.podRate) && in.podRate >= 0 && in.podRate < 1e4;
  const double rate = in.hasPod && saneRate ? in.podRate : standardRate;
  double seconds = 0;
  // A refiner estimate that isn't finite counts as 0 but still adds the 20 seconds, and a very
  // negative one can't lower the total.
  if (in.refinerSeconds) seconds += std::max(0.0, (std::isfinite(*in.refinerSeconds) ? *in.refinerSeconds : 0) + 20);
  // The passes setting keeps its value while scail is chosen, so it has to be ignored here for
  // that engine.
  const int p = in.engine == Engine::wan ? std::max(1, in.passes) : 1;
  seconds += ((in.size == "720p" ? 333.0 : 111.0) + (in.smooth ? 12.0 : 0.0)) * p;
  // Without a pod both additions apply, whatever loaded says; a pod that lacks the flow costs just
  // the first.
  if (!in.hasPod || !in.loaded) seconds += 240;
  if (!in.hasPod) seconds += 390;
  return {seconds, seconds / 3600 * rate};
}

// While a swap is working, the title leaves out the minutes. Otherwise they are rounded and at
// least 1: 876 seconds gives 14.6, shown as "about 15 min". A length of 9.3125 shows as 9 s.
std::string RemixModel::makeTitleFor(bool working, double videoSeconds, const Estimate& estimate) {
  char money[48];
  std::snprintf(money, sizeof money, "$%.2f", std::isfinite(estimate.dollars) ? estimate.dollars : 0.0);
  const std::string length = std::to_string(rounded(videoSeconds));
  if (working) return "Queue another " + length + " s \u00B7 ~" + money;
  const long long minutes = std::max(1LL, rounded(estimate.seconds / 60));
  return "Make " + length + " s \u00B7 about " + std::to_string(minutes) + " min \u00B7 ~" + money;
}

// The order of the tests is the order of importance: an error hides running work, and running work
// hides an earlier result. Within running work, the follow-up steps come before the runner's job,
// and the job before the pod's phase.
RemixModel::Display RemixModel::displayFor(const DisplayInputs& in) {
  Display d;
  // How far the job is, as its board record holds it.
  const auto fraction = [&in]() -> std::optional<double> {
    // The record has to be the one for this very job; otherwise another job's progress would be
    // shown as this one's.
    if (!in.job || !in.record || in.record->kind != FlowRunner::kJobKind || in.record->key != in.job->id)
      return std::nullopt;
    return in.record->fraction;
  };
  if (in.error) {
    d.kind = Display::Kind::failed;
    d.message = in.error->message;
    d.fix = in.error->fix;
    return d;
  }
  if (in.working) {
    d.kind = Display::Kind::working;
    if (in.steps.keepingOthers) {
      d.stage = 4;
      d.detail = "Keeping everyone else as filmed\u2026";
      d.percent = *in.steps.keepingOthers;
      return d;
    }
    using F = FaceStage;
    // Other face stages fall through to the job and the pod below.
    if (in.steps.face &&
        (*in.steps.face == F::tracking || *in.steps.face == F::refining || *in.steps.face == F::pasting)) {
      d.stage = 3;
      d.detail = "Sharpening the face\u2026";
      // Tracking and pasting show no percentage, because the runner's progress is read just for
      // the refining step.
      if (*in.steps.face == F::refining && in.job && in.job->phase == FlowRunner::Job::Phase::rendering)
        d.percent = fraction();
      return d;
    }
    using P = FlowRunner::Job::Phase;
    // The prefix test keeps the progress of an unrelated flow off this page.
    if (in.job && in.job->flowID.starts_with("remix-")) {
      switch (in.job->phase) {
        case P::uploading:
          d.stage = 2;
          return d;
        case P::checking:
          d.stage = 2;
          d.detail = "checking the graph";
          return d;
        case P::queued:
          d.stage = 3;
          d.detail = "waiting for the GPU";
          return d;
        case P::rendering:
          d.stage = 3;
          d.detail = in.job->stage;
          d.percent = fraction();
          return d;
        case P::downloading:
          d.stage = 4;
          return d;
        // An ended job says nothing about the current swap, so control leaves the switch and the
        // pod's phase decides what is shown.
        case P::done:
        case P::failed:
        case P::cancelled:
          break;
      }
    }
    using K = PodManager::Phase::Kind;
    switch (in.podPhase.kind) {
      case K::settingUp:
        d.stage = 1;
        d.detail = in.podPhase.text;
        d.percent = in.setupProgress;
        return d;
      case K::creating:
        d.stage = 0;
        return d;
      default:
        d.stage = 0;
        d.detail = "preparing";
        return d;
    }
  }
  if (in.shown) {
    d.kind = Display::Kind::result;
    d.result = in.shown;
    return d;
  }
  return d;
}

// Turns an exception into the sentence and the button the page shows. The text and the fix are
// chosen separately: a 401 whose text contains an address shows the general sentence but still
// offers to add a key.
RemixModel::Failure RemixModel::failureOf(const std::exception& e) {
  const std::string text = e.what();
  // A sentence that names an address came from below the clients (a network
  // error's text, which may carry a key in its query): it is not shown.
  const bool carriesAddress = text.find("://") != std::string::npos || text.find("api_key") != std::string::npos;
  if (const auto* runPod = dynamic_cast<const RunPod::RunPodError*>(&e)) {
    const bool keyWanted =
        runPod->which() == RunPod::RunPodError::Case::noKey ||
        (runPod->which() == RunPod::RunPodError::Case::http && (runPod->status() == 401 || runPod->status() == 403));
    return {carriesAddress ? std::string(kUnreachable) : text, keyWanted ? Fix::addKey : Fix::retry};
  }
  // Text of exceptions outside the program's own Error type isn't shown; they get the general
  // sentence, as does an Error with an empty text.
  if (dynamic_cast<const Error*>(&e) != nullptr && !carriesAddress && !text.empty()) return {text, Fix::retry};
  return {std::string(kUnreachable), Fix::retry};
}

// Newest first, so cutting the list to kHistoryLength drops the oldest results.
std::vector<RemixModel::Result> RemixModel::withResult(std::vector<Result> history, const Result& result) {
  history.insert(history.begin(), result);
  if (history.size() > kHistoryLength) history.resize(kHistoryLength);
  return history;
}

// ---- derived values ---------------------------------------------------------------------

RemixModel::Estimate RemixModel::estimate() const {
  EstimateInputs in;
  in.engine = engine_;
  in.size = size_;
  in.smooth = smooth_;
  in.passes = passes_;
  // Both the function and the flow it returns may be absent; the refiner then adds no time to the
  // estimate.
  if (faceRefine_ && services_.followUps.refinerFlow)
    if (const auto refiner = services_.followUps.refinerFlow()) in.refinerSeconds = refiner->estimatedSeconds;
  const auto& record = center_.pods().record();
  in.hasPod = record.has_value();
  if (record) {
    in.podRate = record->ratePerHour;
    // What counts is whether the pod has this engine's flow, so changing the engine can change the
    // estimate on the same pod.
    in.loaded = std::ranges::find(record->loaded, flowID(engine_)) != record->loaded.end();
  }
  in.secureCloud = center_.pods().secureCloud();
  return estimateFor(in);
}

std::string RemixModel::makeTitle() const { return makeTitleFor(working(), videoSeconds(), estimate()); }

RemixModel::Display RemixModel::display() const {
  DisplayInputs in;
  in.error = error_;
  in.working = working();
  in.shown = shown_;
  if (services_.followUps.statuses) in.steps = services_.followUps.statuses();
  in.job = center_.runner().job();
  in.record = center_.runner().record();
  in.podPhase = center_.pods().phase();
  in.setupProgress = center_.pods().setupProgress();
  return displayFor(in);
}

// ---- the reference, the dot and the pictures ---------------------------------------------

namespace {

QCoro::Task<double> defaultDuration(fs::path url) {
  // The lambda has its own copy of the path, so the worker thread doesn't depend on this
  // coroutine's variables.
  auto measuring = [url] { return FrameGrabber(url).durationSeconds(); };
  QCoro::Task<double> measured = offMainThread(std::move(measuring));
  co_return co_await std::move(measured);
}

// The composite of the pictures in `folder` (the private work folder when empty).
QCoro::Task<std::optional<fs::path>> writeComposite(std::vector<fs::path> pictures, fs::path folder) {
  if (folder.empty()) folder = privateWorkFolder();
  auto writing = [pictures, folder] { return RemixCharacters::write(pictures, folder); };
  QCoro::Task<std::optional<fs::path>> written = offMainThread(std::move(writing));
  co_return co_await std::move(written);
}

// A null QImage measures 0 x 0, which referenceTask() treats as having no frame.
QCoro::Task<RemixModel::Frame> defaultFirstFrame(fs::path url) {
  auto grabbing = [url] { return grabFirstFrame(url); };
  QCoro::Task<QImage> grabbed = offMainThread(std::move(grabbing));
  QImage image = co_await std::move(grabbed);
  RemixModel::Frame frame;
  frame.width = image.width();
  frame.height = image.height();
  frame.image = std::move(image);
  co_return frame;
}

}  // namespace

// Raising the generation first makes a task for an earlier video stop at its next check. The
// placeholder shows the new path at once, while length and frame are still being read, and the old
// points go because they belong to the old picture.
QCoro::Task<> RemixModel::setReference(fs::path url) {
  ++referenceGeneration_;
  Reference placeholder;
  placeholder.url = url;
  setReferenceValue(placeholder);
  setPoints({});
  return referenceTask(QPointer<RemixModel>(this), std::move(url), referenceGeneration_);
}

// The raised generation also keeps a running referenceTask() from bringing the removed video back.
void RemixModel::removeReference() {
  ++referenceGeneration_;
  setReferenceValue(std::nullopt);
  setPoints({});
  setManyPeople(false);
}

QCoro::Task<> RemixModel::referenceTask(QPointer<RemixModel> self, fs::path url, std::uint64_t generation) {
  // Copied before the first co_await, because self may be null after it.
  const Services services = self->services_;
  double seconds = 0;
  try {
    // Each awaited task is named first: GCC 12 mishandles temporaries inside co_await.
    QCoro::Task<double> measuring = services.duration ? services.duration(url) : defaultDuration(url);
    seconds = co_await std::move(measuring);
  } catch (const std::exception&) {
    seconds = 0;
  }
  std::optional<Frame> frame;
  try {
    QCoro::Task<Frame> grabbing = services.firstFrame ? services.firstFrame(url) : defaultFirstFrame(url);
    frame = co_await std::move(grabbing);
  } catch (const std::exception&) {
    frame.reset();
  }
  // Has to be asked again after the awaits below: the model may have been deleted or given another
  // video in the meantime.
  const auto current = [&] { return self && self->referenceGeneration_ == generation; };
  if (!current()) co_return;
  // A length that is no finite number has people looked for in its first 5 s.
  const double limit = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 15.0) : 5.0;
  // Comes after limit is worked out, which still needs the raw value. An infinite length gives a
  // limit of 5 and seconds of 0; a 40 second video gives a limit of 15 and keeps its 40.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  Reference complete;
  complete.url = url;
  // A frame without a positive, finite size is left out, but the reference is still set with its
  // path and length.
  if (frame && std::isfinite(frame->width) && std::isfinite(frame->height) && frame->width > 0 && frame->height > 0) {
    complete.frame = frame->image;
    complete.width = frame->width;
    complete.height = frame->height;
  }
  complete.seconds = seconds;
  self->setReferenceValue(complete);
  // A new video replaces the passes chosen before with the number that fits its length.
  self->setPasses(passesForSeconds(seconds));
  self->setManyPeople(false);
  // Awaited to its end before people are counted, so the two searches of one reference run one
  // after the other.
  QCoro::Task<> locating = self->locatePerson();
  co_await std::move(locating);
  if (!current()) co_return;
  // Stays 0 when there is no counter or it fails, which leaves manyPeople_ false and so keepOthers
  // out of the swap.
  int count = 0;
  try {
    if (services.peopleCount) {
      QCoro::Task<int> counting = services.peopleCount(url, limit);
      count = co_await std::move(counting);
    }
  } catch (const std::exception&) {
    count = 0;
  }
  if (!current()) co_return;
  self->setManyPeople(count > 1);
}

QCoro::Task<> RemixModel::locatePerson() { return locateTask(QPointer<RemixModel>(this)); }

// Runs for wan alone, the one engine whose flow values carry points. Path, output size and
// generation are copied before the await, as the fields may change during it.
QCoro::Task<> RemixModel::locateTask(QPointer<RemixModel> self) {
  if (!self->reference_ || self->engine_ != Engine::wan) co_return;
  const std::uint64_t generation = self->referenceGeneration_;
  const fs::path url = self->reference_->url;
  const Size output = self->outputSize();
  auto find = self->services_.findPerson;
  // A finder from the services goes first. The fallback lambda holds the shared_ptr, so the finder
  // lives until the search is over.
  if (!find)
    if (const std::shared_ptr<PersonLooks> looks = self->center_.personLooks())
      find = [looks](fs::path video, double w, double h) { return looks->findPerson(std::move(video), w, h); };
  self->setFindingPerson(true);
  std::vector<Point> found;
  try {
    // Thrown to reach the handler below, so a missing finder ends like a failed search: the points
    // are cleared and the finding state is taken back.
    if (!find) throw Error("no person finder");
    QCoro::Task<std::vector<std::pair<double, double>>> finding =
        find(url, static_cast<double>(output.width), static_cast<double>(output.height));
    const std::vector<std::pair<double, double>> points = co_await std::move(finding);
    for (const auto& [x, y] : points)
      if (std::isfinite(x) && std::isfinite(y)) found.push_back({x, y});
  } catch (const std::exception&) {
    found.clear();
  }
  if (!self) co_return;
  // The dot of an older video never lands on a newer one.
  if (self->referenceGeneration_ == generation) self->setPoints(std::move(found));
  self->setFindingPerson(false);
}

// Replaces the earlier points with this one. x and y are fractions of the frame, and the stored
// point is in pixels of the current output size.
void RemixModel::placePoint(double x, double y) {
  if (!reference_) return;
  setPoints({mappedPoint(x, y, reference_->width, reference_->height, outputSize())});
}

// Works on copies and sets them at the end, so adding several pictures gives at most one signal
// for the list and one for the tiles. Duplicates are skipped and don't use up a place; a picture
// without a readable tile is still added.
void RemixModel::addCharacters(const std::vector<fs::path>& urls) {
  std::vector<fs::path> characters = characters_;
  std::map<fs::path, QImage> images = characterImages_;
  for (const fs::path& url : urls) {
    if (characters.size() >= static_cast<std::size_t>(kMostCharacters)) break;
    if (std::ranges::find(characters, url) != characters.end()) continue;
    characters.push_back(url);
    QImage tile = tileOf(url);
    if (!tile.isNull()) images[url] = std::move(tile);
  }
  setCharacters(std::move(characters));
  setCharacterImages(std::move(images));
  // wan is given just the first picture, so several characters need scail. removeCharacter()
  // doesn't switch back.
  if (characters_.size() > 1) setEngine(Engine::scail);
}

void RemixModel::removeCharacter(const fs::path& url) {
  std::vector<fs::path> characters = characters_;
  std::erase(characters, url);
  std::map<fs::path, QImage> images = characterImages_;
  images.erase(url);
  setCharacters(std::move(characters));
  setCharacterImages(std::move(images));
}

void RemixModel::appendToPrompt(const std::string& text) { setPrompt(appendedPrompt(prompt_, text)); }

// ---- swaps ------------------------------------------------------------------------------------

RunValues RemixModel::flowValues() const {
  // Values whose names start with "__" are messages to render(), which takes them out before the
  // flow sees the rest.
  RunValues v;
  v["prompt"] = prompt_.empty() ? std::string(kDefaultPrompt) : prompt_;
  v["size"] = size_;
  v["interpolate"] = smooth_;
  v["seed"] = seed_;
  v["aspect"] = reference_ && reference_->height > reference_->width ? "9:16" : "16:9";
  // Passes and points are left out for scail, though the page keeps them for a change back to wan.
  if (engine_ == Engine::wan) {
    v["passes"] = passes_;
    if (!points_.empty()) {
      Json list = Json::array();
      for (const Point& p : points_) list.push_back(Json::array({p.x, p.y}));
      v["points"] = std::move(list);
    }
  }
  v["__engine"] = engine_ == Engine::scail ? "scail" : "wan";
  v["__faceRefine"] = faceRefine_;
  // Applies just when the video was found to show more than one person and there are fewer than
  // two characters.
  v["__keepOthers"] = keepOthers_ && manyPeople_ && characters_.size() < 2;
  return v;
}

// Checks for a key, then queues a copy of the page's settings and starts the queue if it is idle.
// An early return queues nothing.
void RemixModel::make() {
  if (!canMake()) return;
  if (services_.secrets == nullptr) {
    setError(Failure{std::string(kNoKey), Fix::addKey});
    return;
  }
  services_.secrets->adopt(secret_keys::runpodApiKey);
  const SecretStore::Lookup key = services_.secrets->lookup(secret_keys::runpodApiKey);
  if (key.state == SecretStore::Lookup::State::unavailable) {
    // A locked keyring is not a missing key: asking for one would replace it.
    setError(Failure{std::string(kLockedKeyring), std::nullopt});
    return;
  }
  if (key.state != SecretStore::Lookup::State::found || !key.value || key.value->empty()) {
    setError(Failure{std::string(kNoKey), Fix::addKey});
    return;
  }
  setError(std::nullopt);
  // A snapshot: changes made on the page afterwards don't reach swaps already waiting.
  Swap swap;
  swap.values = flowValues();
  swap.reference = *reference_;
  if (engine_ == Engine::wan) swap.points = points_;
  swap.characters = characters_;
  swap.output = outputSize();
  pending_.push_back(std::move(swap));
  const int waiting = static_cast<int>(pending_.size());
  // Counts the swaps waiting behind the running one. When idle, the new swap starts at once, so 1
  // pending means 0 queued; while working, it is counted.
  setQueued(working_ ? waiting : waiting - 1);
  if (working_) return;
  setStartedAt(Clock::now());
  // A stop source can't be reset once stop was requested, so a run after cancel() needs a new one.
  stop_ = std::stop_source();
  const std::uint64_t generation = ++generation_;
  // Has to come before runQueue(), which runs at once up to its first suspension and leaves if
  // working_ isn't its generation.
  setWorking(generation);
  runQueue(QPointer<RemixModel>(this), generation, stop_.get_token());
}

void RemixModel::endRun(std::uint64_t generation) {
  // An old queue task never clears a newer one's handle.
  if (working_ != generation) return;
  setQueued(0);
  setWorking(std::nullopt);
  setStartedAt(std::nullopt);
}

// Doesn't wait for the render to end. Clearing working_ lets make() start a new run immediately;
// the old task finds another generation when it resumes and drops its result.
void RemixModel::cancel() {
  pending_.clear();
  setQueued(0);
  stop_.request_stop();
  setWorking(std::nullopt);
  setStartedAt(std::nullopt);
}

// The new seed reaches the swap through flowValues() in make(), so it has to be set first. It is
// drawn from 1 to 999999, both included.
void RemixModel::tryAgain() {
  static thread_local std::mt19937_64 draw{std::random_device{}()};
  setSeed(std::uniform_int_distribution<std::int64_t>(1, 999999)(draw));
  setShown(std::nullopt);
  make();
}

// Switches to wan because scail's length is fixed. At kMostPasses the length stays the same.
void RemixModel::makeLonger() {
  setEngine(Engine::wan);
  setPasses(std::min(passes_ + 1, kMostPasses));
  setShown(std::nullopt);
  make();
}

// Takes one swap per turn until the queue is empty, stopped or replaced. Swaps added by make()
// during a render are picked up on a later turn.
QCoro::Task<> RemixModel::runQueue(QPointer<RemixModel> self, std::uint64_t generation, std::stop_token stop) {
  while (true) {
    if (!self || self->working_ != generation) co_return;
    if (self->pending_.empty() || stop.stop_requested()) {
      self->endRun(generation);
      co_return;
    }
    Swap swap = std::move(self->pending_.front());
    self->pending_.erase(self->pending_.begin());
    self->setQueued(static_cast<int>(self->pending_.size()));
    // render() gets the center and a copy of the services instead of the model, so it can go on if
    // the model is deleted. The center has to outlive it.
    GenerateCenter* center = &self->center_;
    Services services = self->services_;
    std::optional<Result> result;
    std::optional<Failure> failure;
    try {
      QCoro::Task<Result> rendering = render(center, std::move(services), std::move(swap), stop);
      result = co_await std::move(rendering);
    } catch (const RunCancelled&) {
      if (self) self->endRun(generation);
      co_return;
    } catch (const std::exception& e) {
      // Just noted here and handled below, after the check that the model still exists and this
      // run is still its own.
      failure = failureOf(e);
    }
    if (!self || self->working_ != generation) co_return;
    if (failure) {
      self->setError(std::move(failure));
      // One failure also drops the swaps still waiting, so they don't run behind the error.
      self->pending_.clear();
      self->endRun(generation);
      co_return;
    }
    self->setShown(*result);
    self->setHistory(withResult(self->history_, *result));
    // Saved after each finished swap, so a later failure doesn't lose the earlier results.
    RemixHistory::save(self->settings(), self->history_, self->project_);
  }
}

// Runs one swap from flow to finished video without touching the model. Trouble up to the main
// run's end is thrown to runQueue(), while a follow-up that fails leaves the video as it was.
// Cancelling is passed on as RunCancelled throughout.
QCoro::Task<RemixModel::Result> RemixModel::render(GenerateCenter* center, Services services, Swap swap,
                                                   std::stop_token stop) {
  if (swap.reference.url.empty()) throw FlowError::missingInput("video");
  RunValues values = std::move(swap.values);
  // Removes the value as well as returning it, so it isn't handed to the flow.
  const auto take = [&values](const char* key) {
    std::optional<Json> out;
    if (const auto found = values.find(key); found != values.end()) {
      out = found->second;
      values.erase(found);
    }
    return out;
  };
  const auto engineValue = take("__engine");
  const Engine engine = engineValue && engineValue->is_string() && engineValue->get<std::string>() == "scail"
                            ? Engine::scail
                            : Engine::wan;
  const auto faceValue = take("__faceRefine");
  // A missing or wrongly typed value means sharpening is on, whereas keeping others below needs an
  // explicit true.
  const bool sharpen = faceValue && faceValue->is_boolean() ? faceValue->get<bool>() : true;
  const auto keepValue = take("__keepOthers");
  const bool keep = keepValue && keepValue->is_boolean() && keepValue->get<bool>();
  std::vector<Point> points;
  if (engine == Engine::wan) points = swap.points;

  const std::string id = flowID(engine);
  std::optional<ComfyFlow> flow;
  if (services.flow)
    flow = services.flow(id);
  else
    flow = center->catalog().flow(id);
  if (!flow) throw FlowError::unknownFlow(id);
  if (swap.characters.empty()) throw FlowError::missingInput("image");
  fs::path picture = swap.characters.front();
  // Declared before the awaits so that its destructor removes the file when one of them throws.
  Removing composite;
  if (engine == Engine::scail && swap.characters.size() >= 2) {
    QCoro::Task<std::optional<fs::path>> writing = writeComposite(swap.characters, services.scratch);
    composite.file = co_await std::move(writing);
    // If no composite could be made, the first character's picture goes in alone.
    if (composite.file) picture = *composite.file;
  }
  std::optional<ComfyFlow> refiner;
  // Looked up before the run because its id goes along in further; the same value later decides
  // whether the face is sharpened.
  if (sharpen && services.followUps.refinerFlow) refiner = services.followUps.refinerFlow();
  // Cleared before the run, since displayFor() puts follow-up steps first and would show those of
  // the previous swap.
  if (services.followUps.clearStatuses) services.followUps.clearStatuses();
  Files files{{"video", swap.reference.url}, {"image", picture}};
  std::vector<std::string> further;
  if (refiner) further.push_back(refiner->id);
  std::vector<fs::path> outputs;
  QCoro::Task<std::vector<fs::path>> running = services.run ? services.run(*flow, values, files, further, stop)
                                                            : center->run(*flow, values, files, further, stop);
  outputs = co_await std::move(running);
  // The flow was the composite's one user, so it is removed before the follow-ups, which can take
  // long.
  composite.now();
  // A run may return normally although stop was requested; without this test, cancelled work would
  // go on to the follow-ups.
  if (stop.stop_requested()) throw RunCancelled();
  if (outputs.empty()) throw FlowRunner::RunnerError::failed(std::string(kNoVideo));
  // Used when no output has a known video extension; otherwise the first one that does replaces
  // it.
  fs::path video = outputs.front();
  for (const fs::path& file : outputs)
    if (isVideoFile(file)) {
      video = file;
      break;
    }
  if (keep && services.followUps.keepOthers) {
    try {
      QCoro::Task<fs::path> keeping =
          services.followUps.keepOthers(video, swap.reference.url, points, swap.output, false, stop);
      video = co_await std::move(keeping);
    } catch (const RunCancelled&) {
      throw;
    } catch (const std::exception&) {
      // The swapped video stays.
    }
    if (stop.stop_requested()) throw RunCancelled();
  }
  // Comes after keeping the others, so it works on that step's video. Without a running server the
  // step is skipped and the video stays as it is.
  if (refiner && services.followUps.faceRefine) {
    if (const std::optional<ComfyServer> server = center->pods().server()) {
      std::optional<fs::path> face;
      // The first character's own picture, not the composite, which is already removed.
      if (!swap.characters.empty()) face = swap.characters.front();
      try {
        QCoro::Task<fs::path> sharpening = services.followUps.faceRefine(video, face, *server, stop);
        video = co_await std::move(sharpening);
      } catch (const RunCancelled&) {
        throw;
      } catch (const std::exception&) {
        // The video before sharpening stays.
      }
      if (stop.stop_requested()) throw RunCancelled();
    }
  }
  co_return Result{video, swap.reference.url, Clock::now()};
}

}  // namespace brevanto
