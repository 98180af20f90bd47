/*
 * Turns decoded frames into pictures, keeps costly intermediate pictures for reuse, and passes
 * each look on to its renderer with the canvas size from the plan. The caches are bounded by
 * emptying a whole map when it is full, which costs a redraw but leaves pictures already handed
 * out usable. They take no lock, so calls on one cache object must come one at a time.
 */
#include "compositor/FrameStages.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QImageReader>

#include "foundation/Json.h"
#include "looks/AtmosphereRender.h"
#include "looks/CalloutRender.h"
#include "looks/DepthModel.h"
#include "looks/FrameEffects.h"
#include "looks/Parallax.h"
#include "looks/PersonLookRender.h"
#include "looks/Transitions.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "picture/qt/PictureFiles.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

namespace {

// The longest side of the camera picture the face finder looks at.
constexpr int kLargestFaceSearch = 960;

picture::Color white() { return picture::Color::linear(1, 1, 1); }

}  // namespace

// The owner goes along with the raw pixel pointer, so the buffer can outlive the VideoFrame passed
// in.
picture::Picture framePicture(const VideoFrame& f) {
  return picture::rgba8Picture(picture::Rgba8Image{f.width, f.height, f.bytesPerRow, f.pixels, f.owner});
}

// Scales a frame decoded at another size back to its stored size: 960×540 pixels stored as
// 1920×1080 are doubled both ways. When a size is missing or the two agree, the picture is
// returned unscaled.
picture::Picture storedSizePicture(const VideoFrame& f) {
  const picture::Picture p = framePicture(f);
  if (f.storedWidth <= 0 || f.storedHeight <= 0 || f.width <= 0 || f.height <= 0 ||
      (f.storedWidth == f.width && f.storedHeight == f.height))
    return p;
  // Edge pixels reach outward before the scale, so the border stays as opaque as the
  // stored picture's.
  return p.clampedToExtent()
      .transformed(picture::Affine::scale(double(f.storedWidth) / f.width, double(f.storedHeight) / f.height))
      .cropped({0, 0, double(f.storedWidth), double(f.storedHeight)});
}

// ---- caches ------------------------------------------------------------------------

std::string CompositorCaches::shapeMaskKey(double side, double exponent) {
  // Sides are keyed by whole pixels, so 199.6 and 200.2 with exponent 5 share the key "200-5.0".
  const auto whole = static_cast<long>(std::round(side));
  // Written as a decimal number even when whole ("5.0").
  const std::string n =
      exponent == std::trunc(exponent) ? fmt::format("{:.1f}", exponent) : fmt::format("{}", exponent);
  return fmt::format("{}-{}", whole, n);
}

picture::Picture CompositorCaches::shapeMask(double side, double exponent) {
  const std::string key = shapeMaskKey(side, exponent);
  if (auto it = masks_.find(key); it != masks_.end()) return it->second;
  // The mask is drawn at the same rounded side the key uses; otherwise the first caller's fraction
  // would decide the shape for the others that share the entry. A side that rounds to zero gives
  // the empty picture and is not kept.
  const auto d = static_cast<double>(std::lround(side));
  if (!(d > 0)) return {};
  picture::Picture mask = picture::rasterized(picture::superellipse({0, 0, d, d}, exponent, white()));
  // The check comes before the insert, so the map holds at most kMasks + 1 entries.
  if (masks_.size() > kMasks) masks_.clear();
  masks_.emplace(key, mask);
  return mask;
}

std::optional<picture::Picture> CompositorCaches::compositionFrameImage(const std::filesystem::path& file) {
  if (auto it = compositionFrames_.find(file); it != compositionFrames_.end()) return it->second;
  // Read here, not through the process-wide picture cache: frames come by the
  // hundred and only this bounded cache may keep them. They stay in their 8 bits:
  // a quarter of the memory of floats, and only the pixels a frame reads are
  // converted.
  QImageReader reader(QString::fromStdString(file.string()));
  // The size is asked for before decoding, so an oversized file is refused without its pixels
  // being allocated. A file whose size the reader cannot tell is refused too. Refusals are not
  // remembered, so the next call tries the file again.
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.width() > kLargestCompositionSide || declared.height() > kLargestCompositionSide)
    return std::nullopt;
  // Held by a shared pointer because the picture made below reads these pixels in place and takes
  // the pointer as their owner.
  auto image = std::make_shared<QImage>(reader.read());
  if (image->isNull()) return std::nullopt;
  if (image->format() != QImage::Format_RGBA8888) *image = image->convertToFormat(QImage::Format_RGBA8888);
  // Checked a second time because the conversion allocates a new image and can itself come back
  // null.
  if (image->isNull()) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(image->bytesPerLine()) * image->height();
  const picture::Picture picture = picture::rgba8Picture(
      {image->width(), image->height(), static_cast<std::ptrdiff_t>(image->bytesPerLine()), image->constBits(), image});
  // The budget counts decoded bytes, not files: a 1920×1080 frame takes 1920 × 4 × 1080 =
  // 8,294,400. A single frame larger than the whole budget is still kept, alone, until the next
  // new file clears it.
  if (compositionFrameBytes_ + bytes > kCompositionFrameBytes) {
    compositionFrames_.clear();
    compositionFrameBytes_ = 0;
  }
  compositionFrames_.emplace(file, picture);
  compositionFrameBytes_ += bytes;
  return picture;
}

namespace {

// The placed pixels drawn once: in 8 bits when every one is opaque (the 8-bit
// renders then copy them where they show whole), else in floats.
picture::Picture keptPlacement(const picture::Picture& placed) {
  const picture::Rect e = placed.extent();
  const picture::IRect b = e.pixelBounds();
  // An empty or infinite extent has no pixel buffer to allocate, so it goes straight to the float
  // path.
  if (!b.isEmpty() && !e.isInfinite()) {
    const std::ptrdiff_t bytesPerRow = 4 * static_cast<std::ptrdiff_t>(b.width);
    const auto bytes = picture::keptPixelBytes(static_cast<std::size_t>(bytesPerRow) * b.height);
    picture::renderRgba8(placed, b, bytes.get(), bytesPerRow);
    const std::uint8_t* p = bytes.get();
    bool opaque = true;
    // Starts at the first alpha byte and steps a pixel at a time, stopping at the first one that
    // is not fully opaque.
    for (std::size_t i = 3, n = static_cast<std::size_t>(bytesPerRow) * b.height; opaque && i < n; i += 4)
      opaque = p[i] == 255;
    // The buffer begins at 0,0, so it is moved back to where the bounds lay. The crop restores the
    // exact extent, which can be a fraction of a pixel smaller than the whole-pixel bounds.
    if (opaque)
      return picture::rgba8Picture({b.width, b.height, bytesPerRow, bytes.get(), bytes})
          .translated(b.x, b.y)
          .cropped(e);
  }
  return picture::rasterized(placed);
}

}  // namespace

// Keeps an item's placed pixels only once the same key arrives twice running. With keys A, A, A, B
// the first call draws, the second draws and keeps, the third returns the kept pixels and the
// fourth drops them and draws anew. An item that moves on every frame therefore never pays for a
// kept copy. `place` must not call back into this function, because a clear there would remove the
// entry `still` refers to.
std::optional<PlacedPixels> CompositorCaches::placedStill(const std::string& id, const std::string& key,
                                                          const std::function<std::optional<PlacedPixels>()>& place) {
  constexpr std::size_t kPlacedStills = 16;
  auto it = placedStills_.find(id);
  if (it == placedStills_.end()) {
    // A seventeenth id empties the map, and the ids seen before start again as first seen.
    if (placedStills_.size() >= kPlacedStills) placedStills_.clear();
    it = placedStills_.emplace(id, PlacedStill{}).first;
  }
  PlacedStill& still = it->second;
  if (still.key != key) {
    // Moving or first seen: drawn as it is, and kept only if it holds still.
    still.key = key;
    // Without this, the next call with the new key would return the pixels of the old placement.
    still.pixels.reset();
    return place();
  }
  if (!still.pixels) {
    auto placed = place();
    // The key stays but no pixels do, so the next call with the same key tries again.
    if (!placed) return std::nullopt;
    still.pixels = PlacedPixels{keptPlacement(placed->pixels), placed->clip};
  }
  return still.pixels;
}

std::optional<picture::Picture> CompositorCaches::parallaxDepth(const TrackItem& item, const picture::Picture& image) {
  // The file is part of the key, so an item that is given another file does not reuse the old
  // file's depth.
  const std::pair<std::string, std::string> key{item.id, item.file};
  if (const auto it = parallaxDepths_.find(key); it != parallaxDepths_.end()) return it->second;
  // The shared model is fetched once; a null result is remembered as well and is not asked for
  // again.
  if (!mattes.depth) mattes.depth = DepthModel::shared();
  const std::shared_ptr<DepthModel>& model = *mattes.depth;
  // Until the model is installed nothing is kept, so a later install is used.
  if (!model || !model->isInstalled()) return std::nullopt;
  std::optional<picture::Picture> depth = model->depth(image);
  if (depth) depth = normalizedDepth(*depth);
  // A depth the model could not produce is stored as an empty entry, so a failing image is not run
  // through the model again on later frames.
  return parallaxDepths_.emplace(key, std::move(depth)).first->second;
}

// ---- stand-ins ------------------------------------------------------------------------

picture::Picture FrameStages::transition(Transition::Kind kind, const picture::Picture& from,
                                         const picture::Picture& to, double progress, CanvasStyle::Size canvas) {
  return renderTransition(kind, from, to, progress, canvas.width, canvas.height);
}

bool FrameStages::atmosphereShows(const Atmosphere& atmosphere, double sourceMs) { return atmosphere.shows(sourceMs); }
picture::Picture FrameStages::atmosphere(const picture::Picture& frame, const picture::Picture& near,
                                         const picture::Picture& person, const CompositionPlan& plan, double sourceMs) {
  if (!plan.document.atmosphere) return frame;
  return renderAtmosphere(frame, *plan.document.atmosphere, near, person, plan.canvasSize.width, plan.canvasSize.height,
                          sourceMs);
}
picture::Picture FrameStages::callout(const picture::Picture& frame, const picture::Picture& matte,
                                      const Callout& callout, const CompositionPlan& plan) {
  return renderCallout(frame, callout, matte, plan.canvasSize.width, plan.canvasSize.height);
}
picture::Picture FrameStages::calloutMatte(const picture::Picture& matte, const Callout& callout,
                                           const CompositionPlan& plan) {
  // The namespace is needed: without it the name would find this member instead of the free
  // renderer function.
  return brevanto::calloutMatte(matte, callout, plan.canvasSize.width, plan.canvasSize.height);
}
picture::Picture FrameStages::personLook(const picture::Picture& frame, const picture::Picture& matte,
                                         const PersonLook& look, const CompositionPlan& plan, double sourceMs) {
  return renderPersonLook(frame, look, matte, plan.canvasSize.width, plan.canvasSize.height, sourceMs);
}
picture::Picture FrameStages::frameEffect(const picture::Picture& frame, const FrameEffect& effect,
                                          const CompositionPlan& plan) {
  // An effect the edit holds in a form that does not read leaves the picture as it is.
  const auto look = FrameEffectLook::read(effect.value.get());
  if (!look) return frame;
  return renderFrameEffect(frame, *look, plan.canvasSize.width, plan.canvasSize.height);
}

// ---- captions and faces ------------------------------------------------------------------

picture::Picture FrameStages::captions(CompositorCaches& caches, const picture::Picture& frame,
                                       const CompositionPlan& plan, const CaptionStyle& style,
                                       const std::optional<picture::Rect>& keepClear, double atMs, double opacity,
                                       double sharpness) {
  return drawCaptions(caches.captions, frame, plan, style, keepClear, atMs, opacity, sharpness);
}

// Returns the box with the largest area, so 100×100 wins over 60×120, and the first found wins a
// tie. Without a detector, usable pixels or a face there is no result.
std::optional<picture::Rect> FrameStages::detectFace(const VideoFrame& frame) {
  const auto detector = HaarFaceDetector::shared();
  if (!detector || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) return std::nullopt;
  // Wraps the frame's own memory without a copy, so the frame must stay alive until the search is
  // done.
  QImage image(frame.pixels, frame.width, frame.height, static_cast<qsizetype>(frame.bytesPerRow),
               QImage::Format_RGBA8888);
  // Faces are found as well on a smaller copy, in a fraction of the time.
  if (std::max(frame.width, frame.height) > kLargestFaceSearch)
    image = image.scaled(kLargestFaceSearch, kLargestFaceSearch, Qt::KeepAspectRatio, Qt::FastTransformation);
  const std::vector<DetectedFace> faces = detector->faces(image);
  const DetectedFace* largest = nullptr;
  for (const DetectedFace& f : faces)
    if (!largest || f.box.width() * f.box.height() > largest->box.width() * largest->box.height()) largest = &f;
  if (!largest) return std::nullopt;
  return picture::Rect{largest->box.x(), largest->box.y(), largest->box.width(), largest->box.height()};
}

}  // namespace brevanto
