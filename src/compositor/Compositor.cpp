#include "compositor/Compositor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "compositor/CompositorStages.h"
#include "compositor/ScreenZoom.h"
#include "foundation/Json.h"
#include "log/EditorLog.h"
#include "model/composition/BubbleGeometry.h"
#include "model/composition/LookRules.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

constexpr double kFaceBucketMs = 500;

// The dark screen shown before any screen picture has arrived.
picture::Color darkScreen() { return picture::Color::srgb(0.08, 0.08, 0.09); }

// The picture turned upright as its orientation says, its extent from the origin.
picture::Picture oriented(const picture::Picture& p, ImageOrientation o) {
  picture::Affine linear;
  switch (o) {
    case ImageOrientation::up:
      return p;
    case ImageOrientation::upMirrored:
      linear = {-1, 0, 0, 1, 0, 0};
      break;
    case ImageOrientation::down:
      linear = {-1, 0, 0, -1, 0, 0};
      break;
    case ImageOrientation::downMirrored:
      linear = {1, 0, 0, -1, 0, 0};
      break;
    case ImageOrientation::leftMirrored:
      linear = {0, -1, -1, 0, 0, 0};
      break;
    case ImageOrientation::right:
      linear = {0, -1, 1, 0, 0, 0};
      break;
    case ImageOrientation::rightMirrored:
      linear = {0, 1, 1, 0, 0, 0};
      break;
    case ImageOrientation::left:
      linear = {0, 1, -1, 0, 0, 0};
      break;
  }
  const picture::Rect e = linear.apply(p.extent());
  return p.transformed(linear.followedBy(picture::Affine::translation(-e.x, -e.y)));
}

}  // namespace

Compositor::Compositor(std::shared_ptr<FrameStages> stages, int renderThreads)
    : stages_(stages ? std::move(stages) : std::make_shared<FrameStages>()),
      tools_{*stages_, caches_,
             [this](const FrameInputs& in) { return faceRect(in.cameraFrame(), in.shown, in.plan, in.sourceMs); }},
      pipeline_(standardStages(tools_)),
      ownPool_(renderThreads > 0 ? std::make_unique<picture::ThreadPool>(renderThreads) : nullptr) {}

Compositor::~Compositor() = default;

void Compositor::renderContextChanged(std::optional<RenderContext> context) {
  queue_.sync([&] { renderContext_ = context; });
}

namespace {

// A frame that could not be drawn, with the sentence for what went wrong.
RenderResult failedFrame(MediaTime time, std::exception_ptr failure) noexcept {
  std::string sentence;
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      sentence = fmt::format("The frame at {:.3f} s needed more memory than there is.", time.seconds());
    } catch (const Error& e) {
      sentence = fmt::format("The frame at {:.3f} s could not be drawn: {}", time.seconds(), e.what());
    } catch (...) {
      sentence = fmt::format("The frame at {:.3f} s could not be drawn ({} error {}).", time.seconds(),
                             CompositorError::kDomain, CompositorError::kCode);
    }
    logEditorError(fmt::format("Compositor: {}", sentence));
  } catch (...) {
    // Out of memory for the sentence too: the shortest one there is.
  }
  return {time, nullptr, CompositorError(sentence.empty() ? "A frame could not be drawn." : sentence)};
}

}  // namespace

void Compositor::startRequest(RenderRequest request, Finish finish) {
  auto pending = std::make_shared<Pending>(Pending{std::move(request), std::move(finish)});
  queue_.async([this, pending] {
    try {
      renderFrame(pending);
    } catch (...) {
      // Any failure while composing is this frame's error, never the end of the
      // process; the frame is finished once all the same.
      if (pending->finish)
        finishOnce(*pending, failedFrame(pending->request.compositionTime, std::current_exception()));
    }
  });
}

void Compositor::finishOnce(Pending& pending, RenderResult result) {
  Finish finish = std::exchange(pending.finish, nullptr);
  if (finish) finish(std::move(result));
}

namespace {

// The buffer a frame of `context` is drawn into; null when the context has no size or
// the memory is not there. An odd size is drawn as RGBA: 4:2:0 needs even sides.
std::shared_ptr<ComposedFrame> outputFrame(const RenderContext& context) {
  if (context.width <= 0 || context.height <= 0) return nullptr;
  try {
    auto output = std::make_shared<ComposedFrame>();
    output->width = context.width;
    output->height = context.height;
    const bool even = output->width % 2 == 0 && output->height % 2 == 0;
    output->layout = even ? context.layout : FrameLayout::rgba8;
    output->bytesPerRow = (output->layout == FrameLayout::yuv420 ? 1 : 4) * static_cast<std::ptrdiff_t>(output->width);
    output->data = picture::pooledBytes(output->byteCount());
    return output;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void Compositor::renderFrame(const std::shared_ptr<Pending>& pending) {
  RenderRequest& request = pending->request;
  const MediaTime time = request.compositionTime;
  // The instruction and the output buffer.
  std::shared_ptr<ComposedFrame> output;
  if (request.instruction && renderContext_) output = outputFrame(*renderContext_);
  if (!output) {
    logEditorError(fmt::format("Compositor: missing instruction or output buffer at {:f}", time.seconds()));
    finishOnce(*pending,
               {time, nullptr,
                CompositorError(fmt::format("The frame at {:.3f} s could not be drawn ({} error {}).", time.seconds(),
                                            CompositorError::kDomain, CompositorError::kCode))});
    return;
  }
  if (const auto& drawn = request.instruction->plan().drawnCanvas) caches_.canvas.take(*drawn);
  const FrameInputs inputs = inputsFor(request, *output);

  // The stages, in order.
  FrameNotes notes;
  picture::Picture F;
  for (const auto& stage : pipeline_) F = stage->apply(inputs, notes, std::move(F));
  queueRender(std::move(F), std::move(output), time, pending);
}

FrameInputs Compositor::inputsFor(const RenderRequest& request, const ComposedFrame& output) {
  const MediaTime time = request.compositionTime;
  const CompositionPlan& P = request.instruction->plan();
  const EditDocument& D = P.document;
  const auto& segments = D.timeline.segments;
  auto frameOf = [&request](std::optional<std::int32_t> id) -> std::shared_ptr<const VideoFrame> {
    if (!id) return nullptr;
    const auto it = request.frames.find(*id);
    return it == request.frames.end() ? nullptr : it->second;
  };
  auto screenPicture = [&P](const VideoFrame& buffer) {
    const picture::Picture p = storedSizePicture(buffer);
    return P.screenOrientation ? oriented(p, *P.screenOrientation) : p;
  };

  // What the frame is made of.
  // The screen: this frame's, else the last one seen, else the dark screen.
  picture::Picture R;
  if (auto screen = frameOf(P.screenTrackID)) lastScreen_ = screen;
  if (lastScreen_)
    R = screenPicture(*lastScreen_);
  else
    R = picture::Picture::color(darkScreen()).cropped({0, 0, P.screenSize.width, P.screenSize.height});

  // The edit time and the recording's time whose picture shows.
  const double t = time.ms();
  const auto position = D.timeline.pictureSource(t);
  double s = position ? position->sourceMs : t;
  // A frozen segment holds its first moment: the pointer and everything else timed
  // by the recording stand still with its picture.
  if (position && position->segmentIndex < segments.size() && segments[position->segmentIndex].isFreeze())
    s = segments[position->segmentIndex].sourceStartMs;

  // The camera, tagged with its angle when angles are told apart.
  std::optional<CameraFrame> C;
  if (auto camera = frameOf(P.cameraTrackID)) C = CameraFrame{camera, {}};
  const bool tagAngles = D.multicam && (!D.multicam->color.empty() || D.cameraEnhance);
  // The file the build put there, not the switch in effect: an angle that could
  // not be opened, or that started late or ended early, leaves camera.mov's
  // picture in its place, which must not get the angle's colour fix.
  if (C && tagAngles) C->angle = P.angleAt(time);

  // The segment and what it shows.
  std::size_t i = 0;
  if (position)
    i = position->segmentIndex;
  else if (auto p = D.timeline.sourcePosition(t))
    i = p->segmentIndex;
  const bool valid = i < segments.size();

  return FrameInputs{
      .plan = P,
      .editMs = t,
      .sourceMs = s,
      .segment = i,
      .segmentValid = valid,
      .shown = valid ? D.shown(segments[i]) : SegmentShown::classic(SegmentLayout::pip),
      .screen = R,
      .zoomedScreen = zoomScreen(R, P, s),
      .camera = std::move(C),
      .tagsAngles = tagAngles,
      .cameraPresence = P.speech.empty() ? 1 : cameraPresence(P.speech, t, D.timeline.durationMs()),
      .outputWidth = output.width,
      .outputHeight = output.height,
      .trackFrame = frameOf,
      .screenPicture = screenPicture,
  };
}

void Compositor::queueRender(picture::Picture F, std::shared_ptr<ComposedFrame> output, MediaTime time,
                             std::shared_ptr<Pending> pending) {
  // Render, off the serial queue, at most three frames at once. The request
  // keeps the callback until the render finishes it, so a failure to queue the
  // render still finishes the frame (by the caller).
  inFlight_.acquire();
  try {
    renderQueue_.async([this, F, output, time, pending] {
      const int now = ++rendering_;
      for (int seen = largest_.load(); now > seen && !largest_.compare_exchange_weak(seen, now);) {
      }
      RenderResult result{time, output, std::nullopt};
      try {
        const picture::IRect whole{0, 0, output->width, output->height};
        picture::ThreadPool& pool = ownPool_ ? *ownPool_ : picture::ThreadPool::shared();
        if (output->layout == FrameLayout::yuv420) {
          std::uint8_t* y = output->data.get();
          std::uint8_t* u = y + output->bytesPerRow * output->height;
          picture::renderYuv420(F, whole,
                                {y, output->bytesPerRow, u, u + output->chromaBytesPerRow() * (output->height / 2),
                                 output->chromaBytesPerRow()},
                                pool);
        } else {
          picture::renderRgba8(F, whole, output->data.get(), output->bytesPerRow, pool);
        }
      } catch (...) {
        result = failedFrame(time, std::current_exception());
      }
      --rendering_;
      // Released whatever the callback does.
      struct Release {
        std::counting_semaphore<kFramesInFlight>& slots;
        ~Release() { slots.release(); }
      } release{inFlight_};
      finishOnce(*pending, std::move(result));
    });
  } catch (...) {
    inFlight_.release();
    throw;
  }
}

std::optional<picture::Rect> Compositor::faceRect(const CameraFrame* camera, const SegmentShown& shown,
                                                  const CompositionPlan& plan, double s) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  if (camera == nullptr || !camera->buffer || !cameraFillsCanvas(shown, W, H)) return std::nullopt;
  const auto& doc = plan.document;
  const std::string file = doc.multicam ? doc.multicam->camera(s) : std::string(Multicam::mainFile);
  const double bucket = std::floor(s / kFaceBucketMs);
  if (!faceCache_ || faceCache_->bucket != bucket || faceCache_->file != file)
    faceCache_ = FaceCache{bucket, file, stages_->detectFace(*camera->buffer)};
  if (!faceCache_->rect) return std::nullopt;
  picture::Rect box = *faceCache_->rect;
  const double cw = camera->buffer->width, ch = camera->buffer->height;
  const BubbleGeometry look = doc.bubble ? BubbleGeometry::of(*doc.bubble) : BubbleGeometry{};
  if (look.mirrored) box.x = 1 - (box.x + box.width);
  if (const auto track = plan.faceTracks.find(file); track != plan.faceTracks.end()) {
    const double offset = doc.multicam ? doc.multicam->offset(file) : 0;
    if (const auto p = track->second.position(offset + s)) {
      const double fx = look.mirrored ? 1 - p->x : p->x;
      const auto c = FaceTrack::crop(cw, ch, W / H, fx, p->y);
      const picture::Rect n{c.x / cw, 1 - (c.y + c.height) / ch, c.width / cw, c.height / ch};
      const picture::Rect rel{(box.x - n.x) / n.width, (box.y - n.y) / n.height, box.width / n.width,
                              box.height / n.height};
      const double k = std::max(W / c.width, H / c.height);
      return picture::Rect{rel.x * c.width * k + (W - c.width * k) / 2, rel.y * c.height * k + (H - c.height * k) / 2,
                           rel.width * c.width * k, rel.height * c.height * k};
    }
  }
  const double k = std::max(W / cw, H / ch);
  return picture::Rect{box.x * cw * k + (W - cw * k) / 2, box.y * ch * k + (H - ch * k) / 2, box.width * cw * k,
                       box.height * ch * k};
}

}  // namespace brevanto
