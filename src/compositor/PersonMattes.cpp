// The person mattes of the compositor: the canvas at a frame time, a held frame, and
// the camera picture (segmented, or keyed by colour), each computed at most once
// per frame time, key or decoded buffer.
#include "compositor/PersonMattes.h"

#include <algorithm>
#include <cmath>

#include "compositor/FrameStages.h"
#include "looks/ChromaKey.h"
#include "looks/DepthModel.h"
#include "looks/PersonMatte.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

// What reaches this share of the person's mean depth counts as near.
constexpr double kNearFactor = 0.85;
// The blur that softens a keyed matte's stair-steps.
constexpr double kKeyedMatteSigma = 0.8;

// Makes the buffer the size, keeping its bytes when it already is.
MatteBuffer& sized(MatteBuffer& b, int width, int height) {
  if (b.width != width || b.height != height) {
    b.width = width, b.height = height;
    b.bytes.assign(static_cast<std::size_t>(width) * height * 4, 0);
  }
  return b;
}

// The kept sequence, replaced when there is none, the quality differs, or the frame
// time does not follow the last one within the longest step.
SegmentationSequence& sequenceFor(KeptSequence& kept, PersonSegmenter& segmenter, SegmentationQuality quality,
                                  double ms) {
  const double step = ms - kept.lastMs;
  if (!kept.sequence || kept.sequence->quality() != quality || !(step > 0 && step <= MatteState::kLongestStepMs))
    kept.sequence = segmenter.startSequence(quality);
  kept.lastMs = ms;
  return *kept.sequence;
}

// Segments a picture over its extent E: scaled by min(limit / height, 1) into the
// buffer, segmented, and the mask refined back over E.
std::optional<picture::Picture> segmentPicture(const picture::Picture& source, double height, double limit,
                                               MatteBuffer& pool, SegmentationSequence& sequence,
                                               const VideoFrame* own = nullptr) {
  const picture::Rect E = source.extent();
  if (!(E.width > 0) || !(E.height > 0) || !std::isfinite(E.width) || !std::isfinite(E.height)) return std::nullopt;
  const double s = height > 1 ? std::min(limit / height, 1.0) : 1.0;
  const int w = static_cast<int>(std::floor(E.width * s)), h = static_cast<int>(std::floor(E.height * s));
  if (w < 2 || h < 2) return std::nullopt;
  const picture::Picture scaled =
      s == 1 ? source.translated(-E.x, -E.y)
             : picture::resampled(source,
                                  picture::Affine::translation(-E.x, -E.y).followedBy(picture::Affine::scale(s, s)));
  // A decoded frame drawn unchanged is read where it lies, not drawn again.
  RgbaView view;
  if (own && s == 1 && own->pixels && own->width == w && own->height == h && E.x == 0 && E.y == 0) {
    view = {w, h, static_cast<std::ptrdiff_t>(own->bytesPerRow), own->pixels};
  } else {
    MatteBuffer& buffer = sized(pool, w, h);
    picture::renderRgba8(scaled, {0, 0, w, h}, buffer.bytes.data(), static_cast<std::ptrdiff_t>(w) * 4);
    view = buffer.view();
  }
  const auto mask = sequence.segment(view);
  if (!mask) return std::nullopt;
  picture::Picture refined = refinePersonMask(*mask, view, s, E);
  if (refined.isEmpty()) return std::nullopt;
  return refined;
}

// Whether the camera picture handed to the matte is the decoded frame as it is: no
// angle colour fix and no enhancement draws over it.
bool untouched(const CameraFrame& camera, const CompositionPlan& plan) {
  const EditDocument& doc = plan.document;
  if (doc.cameraEnhance && doc.cameraEnhance->amount > 0) return false;
  return camera.angle.empty() || !doc.multicam || !doc.multicam->color.contains(camera.angle);
}

SegmentationQuality qualityOf(bool accurate) {
  return accurate ? SegmentationQuality::accurate : SegmentationQuality::balanced;
}

}  // namespace

PersonSegmenter* MatteState::segmenterOrNull() {
  if (!segmenter) segmenter = std::shared_ptr<PersonSegmenter>(DnnPersonSegmenter::shared());
  return segmenter->get();
}

std::optional<picture::Picture> FrameStages::personMatte(CompositorCaches& caches, const picture::Picture& frame,
                                                         const CompositionPlan& plan, double) {
  MatteState& m = caches.mattes;
  const double ms = caches.composingMs;
  if (m.canvasMatteCache && m.canvasMatteCache->first == ms) return m.canvasMatteCache->second;
  PersonSegmenter* segmenter = m.segmenterOrNull();
  if (!segmenter) return std::nullopt;
  const picture::Rect canvas{0, 0, plan.canvasSize.width, plan.canvasSize.height};
  SegmentationSequence& sequence =
      sequenceFor(m.canvasSegmentation, *segmenter, qualityOf(plan.accurateSegmentation), ms);
  auto matte =
      segmentPicture(frame.cropped(canvas), plan.canvasSize.height, MatteState::kFrameLimit, m.mattePool, sequence);
  if (!matte) return std::nullopt;
  *matte = matte->cropped(canvas);
  m.canvasMatteCache.emplace(ms, *matte);
  return matte;
}

std::optional<picture::Picture> FrameStages::nearMatte(CompositorCaches& caches, const picture::Picture& frame,
                                                       const picture::Picture& person, const CompositionPlan&, double) {
  MatteState& m = caches.mattes;
  const double ms = caches.composingMs;
  if (m.nearMatteCache && m.nearMatteCache->first == ms) return m.nearMatteCache->second;
  if (!m.depth) m.depth = DepthModel::shared();
  if (!*m.depth) return std::nullopt;
  auto near = (*m.depth)->nearMask(frame.cropped(person.extent()), person, ms, false, kNearFactor);
  if (!near) return std::nullopt;
  m.nearMatteCache.emplace(ms, *near);
  return near;
}

std::optional<picture::Picture> FrameStages::stillMatte(CompositorCaches& caches, const picture::Picture& frame,
                                                        const std::string& key, const CompositionPlan& plan) {
  MatteState& m = caches.mattes;
  if (m.stillMatteCache && m.stillMatteCache->first == key) return m.stillMatteCache->second;
  PersonSegmenter* segmenter = m.segmenterOrNull();
  if (!segmenter) return std::nullopt;
  const picture::Rect canvas{0, 0, plan.canvasSize.width, plan.canvasSize.height};
  // A held frame is one picture, not part of a sequence.
  const auto sequence = segmenter->startSequence(SegmentationQuality::accurate);
  auto matte =
      segmentPicture(frame.cropped(canvas), plan.canvasSize.height, MatteState::kStillLimit, m.stillPool, *sequence);
  if (!matte) return std::nullopt;
  *matte = matte->cropped(canvas);
  m.stillMatteCache.emplace(key, *matte);
  return matte;
}

std::optional<picture::Picture> FrameStages::cameraMatte(CompositorCaches& caches, const CameraFrame& camera,
                                                         const picture::Picture& picture, const BubbleLook& look,
                                                         const CompositionPlan& plan) {
  if (const auto& key = look.chromaKey) {
    // Keyed mattes cost a look-up per pixel: never cached.
    const picture::Rect e = picture.extent();
    const picture::Picture keyed = chromaKeyFilter(picture, chromaKeyCubes(*key).matte);
    return picture::gaussianBlur(keyed.clampedToExtent(), kKeyedMatteSigma).cropped(e);
  }
  MatteState& m = caches.mattes;
  if (m.matteCache && camera.buffer && m.matteCache->first == camera.buffer) return m.matteCache->second;
  PersonSegmenter* segmenter = m.segmenterOrNull();
  if (!segmenter) return std::nullopt;
  SegmentationSequence& sequence =
      sequenceFor(m.segmentation, *segmenter, qualityOf(plan.accurateSegmentation), caches.composingMs);
  const auto matte = segmentPicture(picture, picture.extent().height, MatteState::kFrameLimit, m.segmentPool, sequence,
                                    untouched(camera, plan) ? camera.buffer.get() : nullptr);
  if (!matte) return std::nullopt;
  m.matteCache.emplace(camera.buffer, *matte);
  return matte;
}

picture::Picture FrameStages::behindThePerson(CompositorCaches& caches, const picture::Picture& frame,
                                              const picture::Picture& over, const TrackItem& item,
                                              const CompositionPlan& plan, double atMs,
                                              const std::optional<picture::Picture>& calloutMatte) {
  if (!item.behindPerson.value_or(false)) return over;
  const auto person = personMatte(caches, frame, plan, atMs);
  if (!person) return over;
  picture::Picture mask = *person;
  if (calloutMatte)
    mask = *calloutMatte;
  else if (item.behindNear.value_or(false))
    mask = nearMatte(caches, frame, *person, plan, atMs).value_or(*person);
  return picture::blendWithMask(frame, over, mask).cropped({0, 0, plan.canvasSize.width, plan.canvasSize.height});
}

picture::Picture FrameStages::cameraBackground(const picture::Picture& picture, const picture::Picture& matte,
                                               const BubbleLook& look, const CompositionPlan&) {
  if (look.background.isNone()) return picture;
  picture::Picture p = picture;
  if (look.chromaKey) p = chromaKeyFilter(p, chromaKeyCubes(*look.chromaKey).spill);
  return applyCameraBackground(look.background, p, matte);
}

}  // namespace brevanto
