#pragma once
// Thread: the compositor's serial queue. The stages of a frame that other parts of
// the program draw (segment and designed layouts, the multi-camera pair, person
// mattes, looks, overlay items, captions, face detection), called by the frame
// pipeline in its fixed order. The base class draws every stage itself: the
// layouts, the camera picture, transitions, the person mattes, the person look,
// atmosphere and callouts, overlay items, the frame effect and captions, and finds
// faces. The methods are virtual so tests can replace a stage with one they watch.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "compositor/CanvasCaches.h"
#include "compositor/CaptionStage.h"
#include "compositor/CompositionPlan.h"
#include "compositor/LayoutGeometry.h"
#include "compositor/PersonMattes.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

// A camera picture of a frame request, with the angle file it came from (the
// "BrevantoAngle" tag; empty counts as "camera.mov").
struct CameraFrame {
  std::shared_ptr<const VideoFrame> buffer;
  std::string angle;
};

// A decoded frame as a picture over (0, 0, width, height).
picture::Picture framePicture(const VideoFrame& frame);
// The same, laid over the stored picture's extent when the frame was converted
// smaller (the screen decoded at the size it is shown), so that everything placed by
// the stored pixels (the pointer, the zooms, the layouts) lands where it did.
picture::Picture storedSizePicture(const VideoFrame& frame);

// Whether the look asks for something behind the person other than the camera's
// own: only then is the person found in the camera picture.
bool replacesBackground(const BubbleLook& look);

// What one compositor keeps between frames; touched only on its serial queue. A new
// build of the composition gets a new compositor, so these start empty.
class CompositorCaches {
 public:
  static constexpr std::size_t kMasks = 63;
  // HTML frames are mostly drawn once each, in order: a few kept cover a frame
  // drawn twice (a higher output rate, a slowed item) without holding a second of
  // float pictures.
  static constexpr std::size_t kCompositionFrameBytes = std::size_t{64} << 20;
  static constexpr int kLargestCompositionSide = 16384;

  CanvasCaches canvas;
  CaptionCache captions;
  // One cached camera-bubble shadow, under its key.
  std::optional<std::pair<std::string, picture::Picture>> bubbleShadow;
  // The camera bubble's mask in its place, under its key: its pixels drawn once for
  // as long as it stays in that place.
  struct PlacedMask {
    std::string key;
    picture::Picture pixels;
  };
  std::optional<PlacedMask> bubbleMask;
  // The source time of the picture being composed; layouts set it.
  double composingMs = 0;
  // The person mattes and the segmentation state behind them.
  MatteState mattes;

  // An opaque superellipse of the exponent filling a square of the side (rounded
  // to whole pixels); the empty picture for a side under half a pixel.
  picture::Picture shapeMask(double side, double exponent);
  static std::string shapeMaskKey(double side, double exponent);
  std::size_t maskCount() const { return masks_.size(); }

  // The normalised depth of a picture item drawn with the push-in, estimated once
  // per item and picture file; nothing without the depth model or a depth.
  std::optional<picture::Picture> parallaxDepth(const TrackItem& item, const picture::Picture& image);

  // One frame file of an HTML composition, loaded once; nothing when it does not load.
  std::optional<picture::Picture> compositionFrameImage(const std::filesystem::path& file);

  // A still picture item placed on the canvas (scaled and cropped, before its
  // corners and fade): `place` places it. While its placement (`key`) stays the
  // same from one frame to the next, the pixels placed the second time are kept
  // and drawn again, instead of resampling the picture on every frame; an opaque
  // one is kept in 8 bits, which the 8-bit renders copy as they are.
  std::optional<PlacedPixels> placedStill(const std::string& id, const std::string& key,
                                          const std::function<std::optional<PlacedPixels>()>& place);

 private:
  std::map<std::string, picture::Picture> masks_;
  std::map<std::filesystem::path, picture::Picture> compositionFrames_;
  std::size_t compositionFrameBytes_ = 0;
  struct PlacedStill {
    std::string key;
    std::optional<PlacedPixels> pixels;
  };
  std::map<std::string, PlacedStill> placedStills_;                                                // by item id
  std::map<std::pair<std::string, std::string>, std::optional<picture::Picture>> parallaxDepths_;  // by id and file
};

class FrameStages {
 public:
  virtual ~FrameStages() = default;

  // The whole canvas for a classic layout.
  virtual picture::Picture composeSegment(CompositorCaches& caches, SegmentLayout layout,
                                          const picture::Picture& screen, const CameraFrame* camera,
                                          const CompositionPlan& plan, double sourceMs, double presence);
  // The whole canvas for a designed layout.
  virtual picture::Picture composeDesigned(CompositorCaches& caches, const LayoutDesign& design,
                                           const picture::Picture& screen, const CameraFrame* camera,
                                           const CompositionPlan& plan, double sourceMs);
  // The camera picture as the layouts that show it as a rectangle draw it: the
  // angle's colour fix, the enhancement, the background behind the person, the
  // grade, and mirroring last.
  picture::Picture cameraPicture(CompositorCaches& caches, const CameraFrame& camera, const BubbleLook& look,
                                 const CompositionPlan& plan);
  // The enhancement alone, with the key light on the angle's face track.
  picture::Picture enhanceCamera(CompositorCaches& caches, const picture::Picture& picture, const CameraFrame& camera,
                                 const CompositionPlan& plan);
  // The edit's grade alone, when it changes anything.
  picture::Picture gradeCamera(CompositorCaches& caches, const picture::Picture& picture, const CompositionPlan& plan);

  // The person in a camera frame (a chroma key when the look has one); nothing when
  // no person is found. `picture` is the frame as prepared so far.
  virtual std::optional<picture::Picture> cameraMatte(CompositorCaches& caches, const CameraFrame& camera,
                                                      const picture::Picture& picture, const BubbleLook& look,
                                                      const CompositionPlan& plan);
  // What lies outside the person replaced by the look's background.
  virtual picture::Picture cameraBackground(const picture::Picture& picture, const picture::Picture& matte,
                                            const BubbleLook& look, const CompositionPlan& plan);
  // A grade drawn on a picture at a time in seconds.
  virtual picture::Picture grade(const picture::Picture& picture, const Grade& grade, const CompositionPlan& plan,
                                 double seconds);

  // Two camera angles in one frame, in place of the frame.
  virtual picture::Picture pairFrame(CompositorCaches& caches, const Multicam::Switch& active,
                                     const CameraFrame& camera, const CameraFrame& partner, const CompositionPlan& plan,
                                     double sourceMs, const picture::Picture& frame);
  // The canvas-sized picture of a transition at a progress (0: from, 1: to).
  virtual picture::Picture transition(Transition::Kind kind, const picture::Picture& from, const picture::Picture& to,
                                      double progress, CanvasStyle::Size canvas);

  // Person mattes of a composed frame: the person, what is nearer than the person,
  // and the person of a held frame (keyed).
  virtual std::optional<picture::Picture> personMatte(CompositorCaches& caches, const picture::Picture& frame,
                                                      const CompositionPlan& plan, double sourceMs);
  virtual std::optional<picture::Picture> nearMatte(CompositorCaches& caches, const picture::Picture& frame,
                                                    const picture::Picture& person, const CompositionPlan& plan,
                                                    double sourceMs);
  virtual std::optional<picture::Picture> stillMatte(CompositorCaches& caches, const picture::Picture& frame,
                                                     const std::string& key, const CompositionPlan& plan);
  // An item drawn over the frame (`over`, the item composited over `frame`) kept
  // behind the person as its flags say: behind the callout's matte when there is
  // one, else behind the person, and with `behindNear` behind whatever is nearer.
  picture::Picture behindThePerson(CompositorCaches& caches, const picture::Picture& frame,
                                   const picture::Picture& over, const TrackItem& item, const CompositionPlan& plan,
                                   double atMs, const std::optional<picture::Picture>& calloutMatte);

  // Looks that need a matte, overlay items, the frame effect and captions.
  virtual bool atmosphereShows(const Atmosphere& atmosphere, double sourceMs);
  virtual picture::Picture atmosphere(const picture::Picture& frame, const picture::Picture& near,
                                      const picture::Picture& person, const CompositionPlan& plan, double sourceMs);
  virtual picture::Picture callout(const picture::Picture& frame, const picture::Picture& matte, const Callout& callout,
                                   const CompositionPlan& plan);
  virtual picture::Picture calloutMatte(const picture::Picture& matte, const Callout& callout,
                                        const CompositionPlan& plan);
  virtual picture::Picture personLook(const picture::Picture& frame, const picture::Picture& matte,
                                      const PersonLook& look, const CompositionPlan& plan, double sourceMs);
  // The decoded frame of a composition track at the frame's time, if any.
  using TrackFrames = std::function<std::shared_ptr<const VideoFrame>(std::optional<std::int32_t>)>;
  virtual picture::Picture overlayItems(CompositorCaches& caches, const picture::Picture& frame,
                                        const CompositionPlan& plan, double atMs,
                                        const std::optional<picture::Picture>& calloutMatte,
                                        const TrackFrames& trackFrame);
  virtual picture::Picture frameEffect(const picture::Picture& frame, const FrameEffect& effect,
                                       const CompositionPlan& plan);
  virtual picture::Picture captions(CompositorCaches& caches, const picture::Picture& frame,
                                    const CompositionPlan& plan, const CaptionStyle& style,
                                    const std::optional<picture::Rect>& keepClear, double atMs, double opacity,
                                    double sharpness = 1);

  // The largest face of a camera picture as a share of it (origin bottom left).
  virtual std::optional<picture::Rect> detectFace(const VideoFrame& frame);
};

// The part of the (zoomed) screen that fills a region of the aspect, centred on the
// viewer's attention: the reframing path, else the pointer, else the middle.
picture::Picture focusCrop(const picture::Picture& screen, double aspect, const CompositionPlan& plan, double sourceMs);

// The screen drawn on the canvas, the start of every layout: fitted into the
// canvas style's frame on its base, or, when the canvas fills with the screen, the
// part around the pointer covering the canvas over the backdrop.
picture::Picture screenCanvas(CompositorCaches& caches, const picture::Picture& screen, const CompositionPlan& plan,
                              double sourceMs);

}  // namespace brevanto
