/*
 * Samples frames of a project's screen and camera recordings and reads labels and text from them
 * into one index. buildFootageIndex returns a usable stored index if there is one; otherwise it
 * runs sampleFootageFrames for each track, where worker threads fill separate slots of a shared
 * vector, and writes the index if no track failed to open or was stopped. FootageIndexBuilds sits
 * above this and lets calls for the same project share one running build through a future. Its
 * mutex guards the running builds, the builder, the board and the counter, and is not held while a
 * build runs.
 */
#include "recorded/FootageIndexBuild.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "capture/TakeInProgress.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/Log.h"
#include "model/project/Manifest.h"
#include "platform/classify/ImageClassifier.h"
#include "platform/ocr/ScreenTextReader.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr int kMostFrames = 2000;
constexpr double kFirstSampleMs = 1000;
constexpr int kScreenSide = 4096;
constexpr int kCameraSide = 960;
constexpr double kToleranceSeconds = 0.25;
constexpr double kLeastConfidence = 0.25;
constexpr std::size_t kMostLabels = 10;
constexpr std::size_t kMostHeadings = 3;
// Lines reaching into the top of the picture (a menu bar) are no headings.
constexpr double kHeadingTop = 0.035;
constexpr double kScreenMinStepMs = 4000;
constexpr double kCameraMinStepMs = 2000;

// Runs of neighbouring samples handed out per worker.
constexpr std::size_t kRunsPerWorker = 4;
// Two decodings of a still screen differ by a little coding noise; a changed word
// changes hundreds of pixels by far more.
constexpr int kPixelNoise = 40;
constexpr long kChangedPixelsPerMillion = 5;

// Whether two pictures show the same thing, up to coding noise.
bool samePicture(const VideoFrame& a, const VideoFrame& b) {
  if (a.width != b.width || a.height != b.height) return false;
  // For 1920 × 1080 this is 2,073,600 * 5 / 1,000,000 = 10 pixels, so the eleventh changed one
  // decides. Pictures under 200,000 pixels allow none.
  const long allowed = static_cast<long>(a.width) * a.height * kChangedPixelsPerMillion / 1'000'000;
  long changed = 0;
  for (int y = 0; y < a.height; ++y) {
    const std::uint8_t* p = a.pixels + y * a.bytesPerRow;
    const std::uint8_t* q = b.pixels + y * b.bytesPerRow;
    for (int x = 0; x < a.width * 4; x += 4) {
      // The largest difference among red, green and blue counts; the alpha byte is skipped.
      const int d = std::max({std::abs(p[x] - q[x]), std::abs(p[x + 1] - q[x + 1]), std::abs(p[x + 2] - q[x + 2])});
      if (d > kPixelNoise && ++changed > allowed) return false;
    }
  }
  return true;
}

// Linux keeps the nice value per thread, so passing the thread's own id slows the worker and
// leaves the rest of the program as it was.
void lowerThisThreadsPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10); }

// Looks once a second, so a stop asked for during the wait can take that long to be noticed.
void waitWhileTakeRecords(const std::stop_token& stop) {
  while (takeInProgress() && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// False as well when there is no manifest; a caller that wants a default for that case has to test
// for it first.
bool hasTrack(const std::optional<Manifest>& manifest, ProjectBundle::Track track) {
  return manifest && std::ranges::find(manifest->tracks, track) != manifest->tracks.end();
}

}  // namespace

// The classifier is one object for all workers, while text readers come from a factory so that
// each worker has its own. If the factory gives null, frames still get labels but no text.
FootageReaders FootageReaders::standard() {
  FootageReaders readers;
  readers.classifier = ImageClassifier::installed();
  readers.makeTextReader = []() -> std::unique_ptr<ScreenTextReader> {
    try {
      return std::make_unique<TesseractTextReader>();
    } catch (const std::exception& e) {
      qCWarning(Log::editor, "%s", e.what());
      return nullptr;
    }
  };
  return readers;
}

std::vector<double> footageSampleTimes(double durationMs, double minStepMs) {
  std::vector<double> times;
  if (!std::isfinite(durationMs) || durationMs <= 0) return times;
  // With a minimum of 4000 ms, one hour keeps that step (3,600,000 / 2000 is 1800) and gives 900
  // samples; four hours widen it to 7200 ms and give 2000. The floor of 1 keeps the loop moving
  // even for a minimum of zero.
  const double step = std::max({minStepMs, durationMs / kMostFrames, 1.0});
  // A clip shorter than two seconds starts at its middle: 1200 ms gives a single sample at 600.
  for (double t = std::min(durationMs / 2, kFirstSampleMs); t < durationMs && times.size() < kMostFrames; t += step)
    times.push_back(t);
  return times;
}

std::vector<std::string> footageHeadings(const std::vector<ReadLine>& lines) {
  std::vector<const ReadLine*> candidates;
  for (const ReadLine& line : lines)
    if (line.box.top() > kHeadingTop) candidates.push_back(&line);
  // Tallest first; being stable, the sort leaves lines of equal height in the order they were
  // read.
  std::ranges::stable_sort(candidates, std::greater<>{}, [](const ReadLine* l) { return l->box.height(); });
  std::vector<std::string> headings;
  for (const ReadLine* line : candidates) {
    if (headings.size() == kMostHeadings) break;
    // Unreadable lines are passed over here, after the sort, so a tall one does not use up one of
    // the three places.
    if (FootageIndex::isReadable(line->text)) headings.push_back(line->text);
  }
  return headings;
}

FootageIndex::Frame analyseFootageFrame(double ms, const std::string& track, bool screen, const QImage& picture,
                                        ImageClassifier* classifier, ScreenTextReader* reader) {
  FootageIndex::Frame frame{ms, track, {}, {}, std::nullopt};
  if (classifier)
    for (ImageLabel& label : classifier->labels(picture)) {
      // Counts labels kept, not labels seen, so those under the confidence limit take no place.
      if (frame.labels.size() == kMostLabels) break;
      if (label.confidence >= kLeastConfidence) frame.labels.push_back(std::move(label.identifier));
    }
  if (screen) {
    std::vector<ReadLine> lines;
    // Without a reader the lines stay empty, and so do the text and the headings.
    if (reader) lines = reader->lines(picture);
    for (const ReadLine& line : lines) frame.text.push_back(line.text);
    frame.headings = footageHeadings(lines);
  }
  return frame;
}

// GCC 12 takes the optional last picture of a run for one that may be destroyed
// unset once this function tells its progress; it never is (the optional knows).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
SampledFrames sampleFootageFrames(const std::filesystem::path& movie, const std::string& track, bool screen,
                                  double minStepMs, const FootageReaders& readers, std::stop_token stop,
                                  const std::function<void(double)>& progress) {
  SampledFrames out;
  std::error_code error;
  if (!std::filesystem::is_regular_file(movie, error)) return out;
  const FrameGrabber::Options options{
      .toleranceSeconds = kToleranceSeconds, .largestSide = screen ? kScreenSide : kCameraSide, .farApart = true};
  double durationMs = 0;
  try {
    // This grabber is opened for the length alone and closed at once; the workers open their own.
    durationMs = FrameGrabber(movie, options).durationSeconds() * 1000;
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The footage index can't open %s: %s", movie.filename().c_str(), e.what());
    return out;
  }
  out.opened = true;
  const std::vector<double> times = footageSampleTimes(durationMs, minStepMs);
  // One slot per sample, never resized while workers run. Each slot is written by the one worker
  // that holds its run, so no lock is needed, and pointers into the vector stay valid.
  std::vector<std::optional<FootageIndex::Frame>> made(times.size());
  std::atomic<std::size_t> nextRun{0};
  std::atomic<bool> stopped{false};
  // The workers count the samples they are done with; this thread tells `progress`.
  std::atomic<std::size_t> sampled{0};
  bool finished = false;
  std::mutex changing;
  std::condition_variable changed;

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // No more workers than samples, and at least one even for an empty list.
  const int workers = std::clamp(readers.threads > 0 ? readers.threads : cores, 1, std::max<int>(1, times.size()));
  // Samples go out in runs of neighbours: a worker decodes on from one sample to
  // the next rather than seeking back for each, and a picture that did not change
  // since the last one read in the run is not read again. Several runs a worker
  // keep the workers busy alike when some stretches hold more text than others.
  const std::size_t runs = std::min(times.size(), static_cast<std::size_t>(workers) * kRunsPerWorker);
  // Integer division spreads the remainder: 10 samples in 4 runs start at 0, 2, 5 and 7 and end at
  // 10. The max guards against dividing by zero when there are no samples.
  const auto runStart = [&](std::size_t r) { return r * times.size() / std::max<std::size_t>(1, runs); };
  // With nothing to read a frame with, comparing pictures would cost more than it saves, so the
  // comparison is skipped.
  const bool reads = readers.classifier || (screen && readers.makeTextReader);
  const auto work = [&] {
    lowerThisThreadsPriority();
    std::optional<FrameGrabber> grabber;
    try {
      FrameGrabber::Options own = options;
      own.decodeThreads = 1;  // a grabber on every core already
      grabber.emplace(movie, own);
    } catch (const std::exception&) {
      // A worker that cannot open the movie leaves before taking a run, so the others draw the
      // runs it would have had.
      return;
    }
    std::unique_ptr<ScreenTextReader> reader =
        screen && readers.makeTextReader ? readers.makeTextReader() : std::unique_ptr<ScreenTextReader>{};
    // The atomic increment gives each run to exactly one worker; a worker that finishes early
    // simply takes the next.
    for (std::size_t r = nextRun++; r < runs; r = nextRun++) {
      // Cleared for each run, since the worker's previous run may lie in a far part of the movie.
      std::optional<VideoFrame> lastPicture;
      const FootageIndex::Frame* lastFrame = nullptr;
      for (std::size_t i = runStart(r); i < runStart(r + 1); ++i) {
        waitWhileTakeRecords(stop);
        if (stop.stop_requested()) {
          // Set just where a worker leaves samples undone; a stop that comes after the last sample
          // still counts as complete.
          stopped = true;
          return;
        }
        // Counted once the sample is read, or once it was found to have no picture.
        if (auto picture = grabber->frame(times[i] / 1000)) {
          if (reads && lastFrame && lastPicture && samePicture(*picture, *lastPicture)) {
            // The labels and text are copied and just the time is changed. lastPicture stays the
            // last picture really read, so slow changes add up against it instead of slipping by
            // one small step at a time.
            made[i] = *lastFrame;
            made[i]->ms = times[i];
          } else {
            const QImage image(picture->pixels, picture->width, picture->height,
                               static_cast<qsizetype>(picture->bytesPerRow), QImage::Format_RGBA8888);
            made[i] = analyseFootageFrame(times[i], track, screen, image, readers.classifier.get(), reader.get());
            lastFrame = &*made[i];
            // Moved only after the analysis, because image points into this picture's memory.
            lastPicture = std::move(picture);
          }
        }
        ++sampled;
      }
    }
  };
  {
    // The pool is joined on a thread of its own while this one tells the share done.
    std::jthread joiner([&] {
      {
        // Leaving this inner scope joins the workers, so finished is set after the last slot has
        // been written.
        std::vector<std::jthread> pool;
        for (int w = 0; w < workers; ++w) pool.emplace_back(work);
      }
      std::lock_guard lock(changing);
      finished = true;
      changed.notify_all();
    });
    std::size_t told = 0;
    std::unique_lock lock(changing);
    while (!changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) {
      const std::size_t done = sampled;
      if (progress && done != told && !times.empty()) {
        told = done;
        // Released during the callback, so a slow listener does not keep the joiner from setting
        // finished.
        lock.unlock();
        progress(static_cast<double>(done) / static_cast<double>(times.size()));
        lock.lock();
      }
    }
  }
  // Tells the final count, which may have grown since the last 100 ms look.
  if (progress && !times.empty()) progress(static_cast<double>(sampled) / static_cast<double>(times.size()));
  // Slots follow the sample times, so the frames come out in time order whichever worker made
  // them; samples without a picture drop out.
  for (auto& frame : made)
    if (frame) out.frames.push_back(std::move(*frame));
  out.complete = !stopped;
  return out;
}

#pragma GCC diagnostic pop

// A missing, malformed or outdated file gives nothing, which makes the caller build anew.
std::optional<FootageIndex> storedFootageIndex(const ProjectBundle& project) {
  try {
    FootageIndex index = FootageIndex::fromJson(
        parseJsonFile(project.url / std::string(FootageIndex::kFileName), {kLargestFileBytes, project.url}));
    if (index.isCurrent()) return index;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

FootageIndex buildFootageIndex(const ProjectBundle& project, const FootageReaders& readers, std::stop_token stop,
                               const FootageProgress& progress) {
  if (auto stored = storedFootageIndex(project)) return std::move(*stored);
  const std::optional<Manifest> manifest = Manifest::loadIfReadable(project.url);
  FootageIndex index;
  bool storable = true;
  // Without a readable manifest the screen track is tried and the camera track is not.
  const bool screenTrack = !manifest || hasTrack(manifest, ProjectBundle::Track::screen);
  const bool cameraTrack = hasTrack(manifest, ProjectBundle::Track::camera);
  const int tracks = std::max(1, int(screenTrack) + int(cameraTrack));
  int tracksDone = 0;
  const auto sample = [&](const char* file, const std::string& track, bool screen, double minStepMs) {
    if (progress) progress(track, static_cast<double>(tracksDone) / tracks);
    const auto share = [&](double fraction) {
      // With two tracks, halfway through the second is (1 + 0.5) / 2 = 0.75 of the whole.
      if (progress) progress(track, (tracksDone + fraction) / tracks);
    };
    SampledFrames sampled = sampleFootageFrames(project.url / file, track, screen, minStepMs, readers, stop, share);
    ++tracksDone;
    // A sample no worker could take still counts as passed once the track is done.
    if (progress && !stop.stop_requested()) progress(track, static_cast<double>(tracksDone) / tracks);
    // One failed or stopped track keeps the whole index from being stored, so a later call samples
    // again instead of finding a partial index. The frames already read are still returned.
    storable = storable && sampled.opened && sampled.complete;
    index.frames.insert(index.frames.end(), std::make_move_iterator(sampled.frames.begin()),
                        std::make_move_iterator(sampled.frames.end()));
  };
  if (screenTrack) sample("screen.mov", "screen", true, kScreenMinStepMs);
  if (cameraTrack) sample("camera.mov", "camera", false, kCameraMinStepMs);
  if (!storable) {
    qCInfo(Log::editor, "The footage index of %s is not stored: %s", project.url.filename().c_str(),
           stop.stop_requested() ? "its build was stopped" : "a track could not be read to its end");
    return index;
  }
  try {
    // A failed write costs only the stored copy; the caller gets the full index either way.
    writeFileAtomically(project.url / std::string(FootageIndex::kFileName), dumpCompact(index.toJson()));
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The footage index of %s was not written: %s", project.url.filename().c_str(), e.what());
  }
  return index;
}

FootageIndexBuilds& FootageIndexBuilds::shared() {
  static FootageIndexBuilds builds;
  return builds;
}

FootageIndex FootageIndexBuilds::build(const ProjectBundle& project, std::stop_token stop) {
  const std::string key = project.url.string();
  std::shared_future<FootageIndex> running;
  std::optional<std::promise<FootageIndex>> mine;
  Builder builder;
  {
    std::lock_guard lock(mutex_);
    // Lookup and insertion happen under one lock, so two callers at once cannot both become the
    // builder.
    if (const auto it = running_.find(key); it != running_.end()) {
      running = it->second;
    } else {
      mine.emplace();
      running = mine->get_future().share();
      running_.emplace(key, running);
      // Copied under the lock, so a later setBuilder affects builds that start after it, not this
      // one.
      builder = builder_;
      ++builds_;
    }
  }
  // A caller that joins waits for the running build to end; its own stop token plays no part in
  // that.
  if (!mine) return running.get();
  JobBoard* board = nullptr;
  {
    std::lock_guard lock(mutex_);
    board = board_;
  }
  JobHandle job = (board ? *board : JobBoard::shared())
                      .start(std::string(kJobKind), project.name(), key, std::string(kSamplingPhase));
  // The build stops on the caller's stop or on a cancel of its job.
  std::stop_source stopping;
  // Runs at once if the stop was asked for before this point. Both callbacks refer to stopping,
  // which has to be declared before them so that it outlives them.
  const std::stop_callback callerStop(stop, [&] { stopping.request_stop(); });
  const auto cancelled = job.onCancel([&] { stopping.request_stop(); });
  FootageIndex index;
  try {
    index = builder ? builder(project, stopping.get_token())
                    : buildFootageIndex(project, FootageReaders::standard(), stopping.get_token(),
                                        [&job](const std::string& track, double fraction) {
                                          job.report(std::string(kSamplingPhase) + " " + track, fraction);
                                        });
    if (stopping.stop_requested()) {
      // A stopped build still hands its partial index to this caller and to those waiting.
      job.cancelled(std::string(kStoppedSentence));
    } else {
      const std::filesystem::path file = project.url / std::string(FootageIndex::kFileName);
      std::error_code error;
      // The file is null in the result when the index was built but not stored.
      job.succeed({{"file", std::filesystem::exists(file, error) ? nlohmann::json(file.string()) : nlohmann::json()},
                   {"frames", index.frames.size()}});
    }
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The footage index of %s was not built: %s", project.url.filename().c_str(), e.what());
    // The exception ends here and index stays empty, so the lines below still run and the waiting
    // callers are released.
    job.fail(e.what());
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before the value is set; waiting callers hold their own shared future, and a call
    // from now on starts a new build.
    running_.erase(key);
  }
  mine->set_value(index);
  return index;
}

void FootageIndexBuilds::setBuilder(Builder builder) {
  std::lock_guard lock(mutex_);
  builder_ = std::move(builder);
}

void FootageIndexBuilds::setBoard(JobBoard* board) {
  std::lock_guard lock(mutex_);
  board_ = board;
}

// Counts builds started; calls that joined a running one are not included.
int FootageIndexBuilds::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

}  // namespace brevanto
