#include "compositor/CompositionReader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "compositor/LayoutGeometry.h"
#include "compositor/WorkQueue.h"
#include "model/composition/BubbleGeometry.h"
#include "model/composition/ZoomEasing.h"
#include "platform/video/MediaAsset.h"

namespace brevanto {

// One source track: its decoders, used only on its own worker.
struct CompositionReader::Track {
  std::int32_t id;
  TrackFrameSource source;
  WorkQueue worker;
  Track(std::int32_t trackID, const CompositionTrack& track, VideoDecoder::Options options)
      : id(trackID), source(track, options), worker("Brevanto.decode." + std::to_string(trackID), 1) {}
};

namespace {

std::exception_ptr decodingFailure(const CompositionTrack& track, MediaTime t, std::exception_ptr failure) noexcept {
  try {
    std::string file = "a recording";
    if (const auto sample = track.sampleAt(t)) file = sample->media.file.string();
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      return std::make_exception_ptr(MediaError(fmt::format("Decoding {} needed more memory than there is.", file)));
    } catch (...) {
      return std::make_exception_ptr(MediaError(fmt::format("The pictures of {} could not be decoded.", file)));
    }
  } catch (...) {
    return failure;  // no memory even for the sentence: the caller's handlers tell it
  }
}

}  // namespace

VideoDecoder::Options CompositionReader::defaultDecoding() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return {std::clamp(cores / 4, 1, 8), std::clamp(cores / 8, 1, 4)};
}

CompositionReader::CompositionReader(const BuiltComposition& built) : CompositionReader(built, Options{}) {}

CompositionReader::CompositionReader(const BuiltComposition& built, Options options,
                                     std::shared_ptr<FrameStages> stages)
    : built_(built),
      options_(std::move(options)),
      compositor_(std::make_unique<Compositor>(std::move(stages), options_.renderThreads)) {
  for (std::int32_t id : built.instruction()->requiredSourceTrackIDs()) {
    const CompositionTrack* track = built.asset.track(id);
    if (track == nullptr || track->type != MediaType::video) continue;
    tracks_.push_back(std::make_unique<Track>(id, *track, options_.decoding));
  }
  if (options_.cameraAtShownSize) findCameraSize();
  const auto& size = built.videoComposition.renderSize;
  setSize(options_.size.value_or(RenderContext{static_cast<int>(size.width), static_cast<int>(size.height)}));
}

void CompositionReader::setSize(RenderContext size) {
  size_ = size;
  compositor_->renderContextChanged(size);
}

int CompositionReader::screenSideAt(const CompositionPlan& plan, RenderContext size, MediaTime time) {
  const double sw = plan.screenSize.width, sh = plan.screenSize.height;
  const double cw = plan.canvasSize.width, ch = plan.canvasSize.height;
  if (!(sw > 0 && sh > 0 && cw > 0 && ch > 0) || size.width <= 0 || size.height <= 0) return 0;
  // The screen time shown, as the compositor finds it.
  const auto& timeline = plan.document.timeline;
  const double t = time.ms();
  const auto position = timeline.pictureSource(t);
  double s = position ? position->sourceMs : t;
  if (position && position->segmentIndex < timeline.segments.size() &&
      timeline.segments[position->segmentIndex].isFreeze())
    s = timeline.segments[position->segmentIndex].sourceStartMs;
  const double magnified = std::max({1.0, zoomScale(timeline.zooms, s), zoomWindow(plan, s, plan.screenSize).scale});
  // In quarter steps, so that a zoom easing in converts at a few sizes, not one a frame.
  const double steps = std::ceil(magnified * 4) / 4;
  const double cover = std::max(cw / sw, ch / sh);
  const double output = std::max(size.width / cw, size.height / ch);
  // (Rounding's last bit does not make a pixel more.)
  const double side = std::ceil(std::max(sw, sh) * cover * output * steps - 1e-6);
  // Never past what an int holds; a side past the stored one keeps the stored size.
  return side < 1 || side > 1 << 16 ? 0 : static_cast<int>(side);
}

void CompositionReader::findCameraSize() {
  const auto id = built_.plan().cameraTrackID;
  const CompositionTrack* track = id ? built_.asset.track(*id) : nullptr;
  if (track == nullptr) return;
  const auto segment = std::find_if(track->segments.begin(), track->segments.end(),
                                    [](const CompositionSegment& s) { return s.source.has_value(); });
  if (segment == track->segments.end()) return;
  // Without several angles (the only case cameraSide draws smaller) the track shows
  // one file.
  const MediaSource& media = segment->source->media;
  try {
    for (const MediaTrack& t : MediaAsset::openReused(media.file)->tracks(MediaType::video))
      if (t.stream == media.stream) cameraWidth_ = t.width, cameraHeight_ = t.height;
  } catch (const MediaError&) {
    // Decoding tells what is wrong with the file; the camera keeps its stored size.
  }
}

int CompositionReader::cameraSide(const CompositionPlan& plan, RenderContext size, int cameraWidth, int cameraHeight) {
  const EditDocument& doc = plan.document;
  const double cw = plan.canvasSize.width, ch = plan.canvasSize.height;
  if (!plan.cameraTrackID || !doc.bubble || cameraWidth <= 0 || cameraHeight <= 0 || !(cw > 0 && ch > 0) ||
      size.width <= 0 || size.height <= 0)
    return 0;
  // What reads the camera's pictures beside the bubble: a background put behind the
  // person, the camera's enhancement and the angles of several cameras.
  if (!doc.bubble->background.isNone() || doc.cameraEnhance || doc.multicam) return 0;
  // Any other layout (or a dissolve into one, a transition from one) shows it larger.
  for (const auto& segment : doc.timeline.segments) {
    const SegmentShown shown = doc.shown(segment);
    if (shown.layout() == nullptr || *shown.layout() != SegmentLayout::pip) return 0;
  }
  const LayoutRect bubble = BubbleGeometry::of(*doc.bubble).frame(screenArea(plan), plan.capturedPoints.height);
  const double output = std::max(size.width / cw, size.height / ch);
  // The bubble shows the camera's middle square: its side at the bubble's pixels.
  const double longest = std::max(cameraWidth, cameraHeight), shortest = std::min(cameraWidth, cameraHeight);
  const double side = std::ceil(bubble.width * output * longest / shortest - 1e-6);
  return side < 1 || side >= longest ? 0 : static_cast<int>(side);
}

CompositionReader::~CompositionReader() {
  // The compositor finishes its frames before the decoders go.
  compositor_.reset();
  tracks_.clear();
}

void CompositionReader::keepFramesBehind(std::size_t frames) {
  for (auto& track : tracks_) track->worker.sync([&] { track->source.keepFramesBehind(frames); });
}

std::vector<MediaTime> CompositionReader::frameTimes(const BuiltComposition& built, MediaTime from, std::size_t count) {
  const MediaTime step = built.videoComposition.frameDuration;
  const MediaTime end = built.instruction()->timeRange().end();
  std::vector<MediaTime> out;
  MediaTime t = from;
  for (std::size_t i = 0; i < count && t < end; ++i, t += step) out.push_back(t);
  return out;
}

void CompositionReader::read(const std::vector<MediaTime>& times, const Sink& sink) {
  using Decoded = std::shared_future<std::shared_ptr<const VideoFrame>>;
  const CompositionPlan& plan = built_.plan();
  // A frame of two camera angles alone draws no screen, once both angles have a
  // picture there (without one, the frame falls back to what shows the screen).
  auto screenUnused = [&](MediaTime t) {
    if (!plan.showsCamerasOnlyAt(t)) return false;
    for (const auto id : {plan.cameraTrackID, plan.partnerTrackID}) {
      const CompositionTrack* track = built_.asset.track(*id);
      if (track == nullptr || !track->sampleAt(t)) return false;
    }
    return true;
  };
  std::vector<std::map<std::int32_t, Decoded>> decoding(times.size());
  std::size_t decodeQueued = 0;
  auto queueDecoding = [&](std::size_t upTo) {
    for (; decodeQueued < std::min(upTo, times.size()); ++decodeQueued) {
      const MediaTime t = times[decodeQueued];
      const bool camerasOnly = screenUnused(t);
      for (auto& track : tracks_) {
        // Nothing of it is read: the frame after the pair shot finds its picture as
        // after any jump ahead.
        if (camerasOnly && (track->id == plan.screenTrackID || track->id == plan.altScreenTrackID)) continue;
        auto promise = std::make_shared<std::promise<std::shared_ptr<const VideoFrame>>>();
        decoding[decodeQueued][track->id] = promise->get_future().share();
        int side = options_.decoding.largestSide;
        // The camera shrunk to its bubble is averaged, at a fraction of the sharp
        // filter's cost: a few hundred pixels of a face, not a screen's text.
        bool sharp = true;
        if (options_.screenAtShownSize && track->id == plan.screenTrackID) {
          side = screenSideAt(plan, size_, t);
        } else if (options_.cameraAtShownSize && track->id == plan.cameraTrackID) {
          side = cameraSide(plan, size_, cameraWidth_, cameraHeight_);
          sharp = false;
        }
        track->worker.async([promise, t, side, sharp, source = &track->source] {
          try {
            promise->set_value(source->frameAt(t, side, sharp));
          } catch (const Error&) {
            promise->set_exception(std::current_exception());
          } catch (...) {
            // Running out of memory (or any other failure) while decoding is told as
            // the source's failure, in a sentence of ours.
            promise->set_exception(decodingFailure(source->track(), t, std::current_exception()));
          }
        });
      }
    }
  };

  std::mutex mutex;
  std::condition_variable done;
  std::map<std::size_t, RenderResult> finished;
  std::size_t started = 0, delivered = 0;
  auto deliver = [&](bool waitForNext) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (waitForNext) done.wait(lock, [&] { return finished.count(delivered) > 0; });
      auto it = finished.find(delivered);
      if (it == finished.end()) return;
      RenderResult result = std::move(it->second);
      finished.erase(it);
      // Counted before the sink sees it: a sink that throws must not leave the
      // frame counted neither as finished nor as delivered.
      const std::size_t index = delivered++;
      lock.unlock();
      sink(index, result);
      lock.lock();
      waitForNext = false;
    }
  };
  // Frames started are always finished: wait for them before leaving, even on an error.
  auto drain = [&] {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished.size() + delivered >= started; });
  };

  const std::size_t lookahead = static_cast<std::size_t>(std::max(1, options_.lookahead));
  const auto outstanding = static_cast<std::size_t>(std::max(options_.framesStarted, 1));
  try {
    for (std::size_t i = 0; i < times.size(); ++i) {
      queueDecoding(i + 1 + lookahead);
      RenderRequest request{times[i], built_.instruction(), {}};
      for (auto& [id, future] : decoding[i])
        if (auto frame = future.get()) request.frames[id] = std::move(frame);
      decoding[i].clear();
      {
        std::lock_guard lock(mutex);
        ++started;
      }
      compositor_->startRequest(std::move(request), [&, i](RenderResult result) {
        std::lock_guard lock(mutex);
        finished.emplace(i, std::move(result));
        done.notify_all();
      });
      while (started - delivered >= outstanding) deliver(true);
      deliver(false);
    }
    // A sink that throws here too must find every frame finished before the
    // compositor's callbacks lose what they write to.
    while (delivered < started) deliver(true);
  } catch (...) {
    drain();
    // Decoding queued ahead must end before its futures go.
    for (auto& track : tracks_) track->worker.sync([] {});
    throw;
  }
  for (auto& track : tracks_) track->worker.sync([] {});
}

}  // namespace brevanto
