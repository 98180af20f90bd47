#pragma once
// Thread: the compositor's serial queue. The stages one output frame passes through,
// in their fixed order: the layout, two camera angles in one frame, the layout's
// dissolve at a cut, a transition, the atmosphere, a held frame's callout, the
// person's look, overlay items, the frame effect, captions and the output size.
// Each stage reads what the frame is made of (its times, sources, segment and plan)
// and turns the picture so far into the next; one that has nothing to do at this
// time passes the picture on unchanged. A new look is a stage of its own here, with
// a test of its own, rather than a branch in the compositor.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "compositor/CompositionPlan.h"
#include "compositor/FrameStages.h"

namespace brevanto {

// What one output frame is made of, worked out before the stages run.
struct FrameInputs {
  const CompositionPlan& plan;
  double editMs = 0;    // the frame's time in the edit
  double sourceMs = 0;  // the recording's time whose picture shows
  // The segment playing (segmentValid false when the edit has none there).
  std::size_t segment = 0;
  bool segmentValid = false;
  SegmentShown shown;
  // The screen as recorded (upright) and zoomed with the pointer drawn on it.
  picture::Picture screen;
  picture::Picture zoomedScreen;
  std::optional<CameraFrame> camera;
  bool tagsAngles = false;  // camera pictures carry the angle file they came from
  double cameraPresence = 1;
  int outputWidth = 0, outputHeight = 0;
  // The decoded frame of a composition track at this time (none when it has none).
  std::function<std::shared_ptr<const VideoFrame>(std::optional<std::int32_t>)> trackFrame;
  // A decoded screen frame as an upright picture.
  std::function<picture::Picture(const VideoFrame&)> screenPicture;

  const EditDocument& document() const { return plan.document; }
  picture::Rect canvas() const { return {0, 0, plan.canvasSize.width, plan.canvasSize.height}; }
  const CameraFrame* cameraFrame() const { return camera ? &*camera : nullptr; }
};

// What a stage leaves for the stages after it.
struct FrameNotes {
  double captionOpacity = 1;                     // a transition may fade the captions
  std::optional<picture::Picture> calloutMatte;  // a callout keeps items off the person
};

// What the stages draw with: the renderers of the looks, the compositor's caches,
// and the face the captions keep clear of.
struct StageTools {
  FrameStages& parts;
  CompositorCaches& caches;
  std::function<std::optional<picture::Rect>(const FrameInputs&)> faceRect;

  // The whole canvas for what a segment shows at a source time.
  picture::Picture compose(const SegmentShown& shown, const picture::Picture& screen, const CameraFrame* camera,
                           const CompositionPlan& plan, double sourceMs, double presence) const;
};

class CompositorStage {
 public:
  virtual ~CompositorStage() = default;
  virtual std::string_view name() const = 0;
  // The picture after this stage; `frame` itself when the stage does nothing now.
  virtual picture::Picture apply(const FrameInputs& inputs, FrameNotes& notes, picture::Picture frame) = 0;
};

// A short dissolve where what a segment shows changes at a cut.
inline constexpr double kLayoutDissolveMs = 400;

// The stages of every frame, in order, drawing with `tools` (which must outlive them).
std::vector<std::unique_ptr<CompositorStage>> standardStages(const StageTools& tools);

}  // namespace brevanto
