#include "compositor/Compositor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "compositor/EditorLog.h"
#include "compositor/ScreenZoom.h"
#include "foundation/Json.h"
#include "model/composition/BubbleGeometry.h"
#include "model/composition/LookRules.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

constexpr double kLayoutDissolveMs = 400;
constexpr double kFaceBucketMs = 500;

// The dark screen shown before any screen picture has arrived.
picture::Color darkScreen() { return picture::Color::srgb(0.08, 0.08, 0.09); }

double easeInOut(double p) { return p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2; }

// The picture turned upright as its orientation says, its extent from the origin.
picture::Picture oriented(const picture::Picture& p, ImageOrientation o) {
  picture::Affine linear;
  switch (o) {
    case ImageOrientation::up: return p;
    case ImageOrientation::upMirrored: linear = {-1, 0, 0, 1, 0, 0}; break;
    case ImageOrientation::down: linear = {-1, 0, 0, -1, 0, 0}; break;
    case ImageOrientation::downMirrored: linear = {1, 0, 0, -1, 0, 0}; break;
    case ImageOrientation::leftMirrored: linear = {0, -1, -1, 0, 0, 0}; break;
    case ImageOrientation::right: linear = {0, -1, 1, 0, 0, 0}; break;
    case ImageOrientation::rightMirrored: linear = {0, 1, 1, 0, 0, 0}; break;
    case ImageOrientation::left: linear = {0, 1, -1, 0, 0, 0}; break;
  }
  const picture::Rect e = linear.apply(p.extent());
  return p.transformed(linear.followedBy(picture::Affine::translation(-e.x, -e.y)));
}

bool personLookSparesThePerson(const EditDocument& d) {
  if (!d.personLook) return false;
  const Json& look = d.personLook->value.get();
  const auto it = look.find("effectBehind");
  return it != look.end() && it->is_boolean() && it->get<bool>();
}

bool captionsPlacedByHand(const CaptionStyle& style) { return style.y.has_value(); }

}  // namespace

Compositor::Compositor(std::shared_ptr<FrameStages> stages)
    : stages_(stages ? std::move(stages) : std::make_shared<FrameStages>()) {}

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
      if (pending->finish) finishOnce(*pending, failedFrame(pending->request.compositionTime, std::current_exception()));
    }
  });
}

void Compositor::finishOnce(Pending& pending, RenderResult result) {
  Finish finish = std::exchange(pending.finish, nullptr);
  if (finish) finish(std::move(result));
}

picture::Picture Compositor::compose(const SegmentShown& shown, const picture::Picture& screen, const CameraFrame* camera,
                            const CompositionPlan& plan, double s, double presence) {
  if (const LayoutDesign* design = shown.design()) {
    caches_.composingMs = s;
    return stages_->composeDesigned(caches_, *design, screen, camera, plan, s);
  }
  return stages_->composeSegment(caches_, *shown.layout(), screen, camera, plan, s, presence);
}

void Compositor::renderFrame(const std::shared_ptr<Pending>& pending) {
  RenderRequest& request = pending->request;
  const MediaTime time = request.compositionTime;
  // 1. Instruction and output buffer.
  std::shared_ptr<ComposedFrame> output;
  if (request.instruction && renderContext_ && renderContext_->width > 0 && renderContext_->height > 0) {
    try {
      output = std::make_shared<ComposedFrame>();
      output->width = renderContext_->width;
      output->height = renderContext_->height;
      output->bytesPerRow = 4 * static_cast<std::ptrdiff_t>(output->width);
      output->data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(output->bytesPerRow) *
                                                                     static_cast<std::size_t>(output->height));
    } catch (const std::bad_alloc&) {
      output.reset();
    }
  }
  if (!output) {
    logEditorError(fmt::format("Compositor: missing instruction or output buffer at {:f}", time.seconds()));
    finishOnce(*pending, {time, nullptr, CompositorError(fmt::format("The frame at {:.3f} s could not be drawn ({} error {}).",
                                                       time.seconds(), CompositorError::kDomain,
                                                       CompositorError::kCode))});
    return;
  }
  const CompositionPlan& P = request.instruction->plan();
  const EditDocument& D = P.document;
  const auto& segments = D.timeline.segments;
  const double W = P.canvasSize.width, H = P.canvasSize.height;
  const picture::Rect canvas{0, 0, W, H};
  auto frameOf = [&](std::optional<std::int32_t> id) -> std::shared_ptr<const VideoFrame> {
    if (!id) return nullptr;
    const auto it = request.frames.find(*id);
    return it == request.frames.end() ? nullptr : it->second;
  };
  auto screenPicture = [&](const std::shared_ptr<const VideoFrame>& buffer) {
    const picture::Picture p = framePicture(*buffer);
    return P.screenOrientation ? oriented(p, *P.screenOrientation) : p;
  };

  // 2. Screen source: this frame's, else the last one seen, else the dark screen.
  picture::Picture R;
  if (auto screen = frameOf(P.screenTrackID)) lastScreen_ = screen;
  if (lastScreen_)
    R = screenPicture(lastScreen_);
  else
    R = picture::Picture::color(darkScreen()).cropped({0, 0, P.screenSize.width, P.screenSize.height});

  // 3. Times: the edit time and the recording's time whose picture shows.
  const double t = time.ms();
  const auto position = D.timeline.pictureSource(t);
  const double s = position ? position->sourceMs : t;

  // 4. Zoomed screen with the pointer.
  const picture::Picture Z = zoomScreen(R, P, s);

  // 5. Camera source, tagged with its angle when angles are told apart.
  std::optional<CameraFrame> C;
  if (auto camera = frameOf(P.cameraTrackID)) C = CameraFrame{camera, {}};
  const bool tagAngles = D.multicam && (!D.multicam->color.empty() || D.cameraEnhance);
  if (C && tagAngles) C->angle = D.multicam->camera(s);
  const CameraFrame* camera = C ? &*C : nullptr;

  // 6. The segment and what it shows.
  std::size_t i = 0;
  if (position) i = position->segmentIndex;
  else if (auto p = D.timeline.sourcePosition(t)) i = p->segmentIndex;
  const bool valid = i < segments.size();
  const SegmentShown shown = valid ? D.shown(segments[i]) : SegmentShown::classic(SegmentLayout::pip);

  // 7. Camera presence.
  const double presence = P.speech.empty() ? 1 : cameraPresence(P.speech, t, D.timeline.durationMs());

  // 8. Layout.
  picture::Picture F = compose(shown, Z, camera, P, s, presence);

  // 9. Two camera angles in one frame.
  if (D.multicam)
    if (const Multicam::Switch active = D.multicam->shot(s); active.partner && C && P.partnerTrackID)
      if (auto partner = frameOf(P.partnerTrackID))
        F = stages_->pairFrame(caches_, active, *C, CameraFrame{partner, *active.partner}, P, s, F);

  // 10. A short picture::dissolve where the arrangement changes at a cut.
  if (valid && i > 0) {
    const SegmentShown previous = D.shown(segments[i - 1]);
    const double a = t - D.timeline.segmentStartsMs()[i];
    if (previous != shown && !segments[i].transitionIn && !segments[i].hardCut.value_or(false) && a >= 0 &&
        a < kLayoutDissolveMs) {
      const picture::Picture before = compose(previous, Z, camera, P, s, 1);
      F = picture::dissolve(before, F, easeInOut(a / kLayoutDissolveMs)).cropped(canvas);
    }
  }

  // 11. A transition across a cut.
  double captionOpacity = 1;
  const auto window = std::find_if(P.transitions.begin(), P.transitions.end(), [&](const TransitionWindow& w) {
    return w.cutMs - w.halfMs <= t && t < w.cutMs + w.halfMs;
  });
  if (window != P.transitions.end() && window->halfMs > 0) {
    const TransitionWindow& w = *window;
    const double p = (t - (w.cutMs - w.halfMs)) / (2 * w.halfMs);
    captionOpacity = overlayOpacity(w.kind, p);
    const int o = t < w.cutMs ? w.b : w.a;
    if (o >= 0 && static_cast<std::size_t>(o) < segments.size()) {
      const auto& other = segments[static_cast<std::size_t>(o)];
      double otherS = w.cutMs > t ? other.sourceStartMs - other.speed * (w.cutMs - t)
                                  : other.sourceEndMs + other.speed * (t - w.cutMs);
      otherS = std::clamp(otherS, 0.0, std::max(0.0, D.timeline.sourceDurationMs));
      const auto altScreen = frameOf(P.altScreenTrackID);
      const picture::Picture otherZ = zoomScreen(altScreen ? screenPicture(altScreen) : R, P, otherS);
      std::optional<CameraFrame> otherC = C;
      if (auto alt = frameOf(P.altCameraTrackID)) {
        otherC = CameraFrame{alt, {}};
        if (tagAngles) otherC->angle = D.multicam->camera(otherS);
      }
      const picture::Picture otherF = compose(D.shown(other), otherZ, otherC ? &*otherC : nullptr, P, otherS, 1);
      F = t < w.cutMs ? stages_->transition(w.kind, F, otherF, p, P.canvasSize)
                      : stages_->transition(w.kind, otherF, F, p, P.canvasSize);
    }
  }

  // 12. Atmosphere, behind the person.
  const bool fills = cameraFillsCanvas(shown, W, H);
  if (D.atmosphere && fills && stages_->atmosphereShows(*D.atmosphere, s))
    if (auto person = stages_->personMatte(caches_, F, P, s)) {
      const picture::Picture near = stages_->nearMatte(caches_, F, *person, P, s).value_or(*person);
      F = stages_->atmosphere(F, near, *person, P, s);
    }

  // 13. A held frame's callout.
  std::optional<picture::Picture> calloutMatte;
  if (valid && segments[i].isFreeze() && segments[i].callout) {
    const std::string key = fmt::format("{}@{}", segments[i].id, segments[i].sourceStartMs);
    if (auto still = stages_->stillMatte(caches_, F, key, P)) {
      F = stages_->callout(F, *still, *segments[i].callout, P);
      calloutMatte = stages_->calloutMatte(*still, *segments[i].callout, P);
    }
  }

  // 14. The person's look.
  if (D.personLook && fills)
    if (auto person = stages_->personMatte(caches_, F, P, s)) F = stages_->personLook(F, *person, *D.personLook, P, s);

  // 15. Overlay items.
  F = stages_->overlayItems(caches_, F, P, t, calloutMatte);

  // 16. The frame effect, sparing the person when the look says so.
  if (D.effect) {
    const picture::Picture G = stages_->frameEffect(F, *D.effect, P);
    std::optional<picture::Picture> person;
    if (personLookSparesThePerson(D) && fills) person = stages_->personMatte(caches_, F, P, s);
    F = person ? picture::blendWithMask(F, G, *person).cropped(canvas) : G;
  }

  // 17. Captions, clear of the face unless placed by hand.
  if (D.captions) {
    std::optional<picture::Rect> keepClear;
    if (!captionsPlacedByHand(*D.captions)) keepClear = faceRect(camera, shown, P, s);
    F = stages_->captions(caches_, F, P, *D.captions, keepClear, t, captionOpacity);
  }

  // 18. Output size: the canvas scaled, the scale moved down to the sources.
  const int tw = output->width, th = output->height;
  if (tw != W || th != H) F = picture::resampled(F, picture::Affine::scale(tw / W, th / H));

  // 19. Render, off the serial queue, at most three frames at once. The request
  // keeps the callback until the render finishes it, so a failure to queue the
  // render still finishes the frame (above).
  inFlight_.acquire();
  try {
    renderQueue_.async([this, F, output, time, pending] {
      const int now = ++rendering_;
      for (int seen = largest_.load(); now > seen && !largest_.compare_exchange_weak(seen, now);) {
      }
      RenderResult result{time, output, std::nullopt};
      try {
        picture::renderRgba8(F, picture::IRect{0, 0, output->width, output->height}, output->data.get(),
                             output->bytesPerRow);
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
      const picture::Rect rel{(box.x - n.x) / n.width, (box.y - n.y) / n.height, box.width / n.width, box.height / n.height};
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
