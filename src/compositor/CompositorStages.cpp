#include "compositor/CompositorStages.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "compositor/ScreenZoom.h"
#include "foundation/Json.h"
#include "model/composition/LookRules.h"
#include "picture/Filters.h"

namespace brevanto {

picture::Picture StageTools::compose(const SegmentShown& shown, const picture::Picture& screen,
                                     const CameraFrame* camera, const CompositionPlan& plan, double sourceMs,
                                     double presence) const {
  if (const LayoutDesign* design = shown.design()) {
    caches.composingMs = sourceMs;
    return parts.composeDesigned(caches, *design, screen, camera, plan, sourceMs);
  }
  return parts.composeSegment(caches, *shown.layout(), screen, camera, plan, sourceMs, presence);
}

namespace {

double easeInOut(double p) { return p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2; }

bool personLookSparesThePerson(const EditDocument& d) { return d.personLook && d.personLook->effectBehind; }

bool cameraFills(const FrameInputs& in) {
  return cameraFillsCanvas(in.shown, in.plan.canvasSize.width, in.plan.canvasSize.height);
}

// A stage that draws with the tools.
class ToolStage : public CompositorStage {
 public:
  explicit ToolStage(const StageTools& tools) : tools_(tools) {}

 protected:
  const StageTools& tools_;
};

// What the segment shows, on the whole canvas: the first picture of the frame.
class LayoutStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "layout"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture) override {
    return tools_.compose(in.shown, in.zoomedScreen, in.cameraFrame(), in.plan, in.sourceMs, in.cameraPresence);
  }
};

// Two camera angles in one frame, where the multi-camera edit pairs them.
class PairStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "pair"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture frame) override {
    const EditDocument& d = in.document();
    if (!d.multicam || !in.camera || !in.plan.partnerTrackID) return frame;
    const Multicam::Switch active = d.multicam->shot(in.sourceMs);
    if (!active.partner) return frame;
    const auto partner = in.trackFrame(in.plan.partnerTrackID);
    if (!partner) return frame;
    return tools_.parts.pairFrame(tools_.caches, active, *in.camera, CameraFrame{partner, *active.partner}, in.plan,
                                  in.sourceMs, frame);
  }
};

// A short dissolve from what the segment before showed, where that changes at a
// cut that has no transition of its own and is no hard cut.
class LayoutDissolveStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "layoutDissolve"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture frame) override {
    const auto& segments = in.document().timeline.segments;
    if (!in.segmentValid || in.segment == 0) return frame;
    const auto& segment = segments[in.segment];
    const SegmentShown previous = in.document().shown(segments[in.segment - 1]);
    const double into = in.editMs - in.document().timeline.segmentStartsMs()[in.segment];
    if (previous == in.shown || segment.transitionIn || segment.hardCut.value_or(false) || into < 0 ||
        into >= kLayoutDissolveMs)
      return frame;
    const double ownMs = tools_.caches.composingMs;
    const picture::Picture before =
        tools_.compose(previous, in.zoomedScreen, in.cameraFrame(), in.plan, in.sourceMs, 1);
    tools_.caches.composingMs = ownMs;
    return picture::dissolve(before, frame, easeInOut(into / kLayoutDissolveMs)).cropped(in.canvas());
  }
};

// A transition across a cut: the other side of the cut composed at its own time,
// and the two drawn together; captions fade as the transition says.
class TransitionStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "transition"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes& notes, picture::Picture frame) override {
    const CompositionPlan& P = in.plan;
    const EditDocument& D = in.document();
    const double t = in.editMs;
    const auto window = std::find_if(P.transitions.begin(), P.transitions.end(), [&](const TransitionWindow& w) {
      return w.cutMs - w.halfMs <= t && t < w.cutMs + w.halfMs;
    });
    if (window == P.transitions.end() || window->halfMs <= 0) return frame;
    const TransitionWindow& w = *window;
    const double p = (t - (w.cutMs - w.halfMs)) / (2 * w.halfMs);
    notes.captionOpacity = overlayOpacity(w.kind, p);
    const int o = t < w.cutMs ? w.b : w.a;
    const auto& segments = D.timeline.segments;
    if (o < 0 || static_cast<std::size_t>(o) >= segments.size()) return frame;
    const auto& other = segments[static_cast<std::size_t>(o)];
    double otherS = w.cutMs > t ? other.sourceStartMs - other.measuredSpeed() * (w.cutMs - t)
                                : other.sourceEndMs + other.measuredSpeed() * (t - w.cutMs);
    otherS = std::clamp(otherS, 0.0, std::max(0.0, D.timeline.sourceDurationMs));
    const auto altScreen = in.trackFrame(P.altScreenTrackID);
    const picture::Picture otherZ = zoomScreen(altScreen ? in.screenPicture(*altScreen) : in.screen, P, otherS);
    std::optional<CameraFrame> otherC = in.camera;
    if (auto alt = in.trackFrame(P.altCameraTrackID)) {
      otherC = CameraFrame{alt, {}};
      if (in.tagsAngles) {
        // The angle the builder put on the alternate track: the one in effect where
        // the incoming segment starts, or just before the outgoing one ends; an
        // angle that was not opened shows camera.mov.
        const std::string angle =
            D.multicam->camera(t < w.cutMs ? other.sourceStartMs : std::max(other.sourceEndMs - 1, 0.0));
        const bool opened = std::find(P.angleFiles.begin(), P.angleFiles.end(), angle) != P.angleFiles.end();
        otherC->angle = opened ? angle : std::string(Multicam::mainFile);
      }
    }
    // The other side is composed at its own time; the mattes of later stages belong
    // to this frame's.
    const double ownMs = tools_.caches.composingMs;
    const picture::Picture otherF = tools_.compose(D.shown(other), otherZ, otherC ? &*otherC : nullptr, P, otherS, 1);
    tools_.caches.composingMs = ownMs;
    return t < w.cutMs ? tools_.parts.transition(w.kind, frame, otherF, p, P.canvasSize)
                       : tools_.parts.transition(w.kind, otherF, frame, p, P.canvasSize);
  }
};

// The atmosphere, behind the person, while the camera fills the frame.
class AtmosphereStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "atmosphere"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture frame) override {
    const EditDocument& D = in.document();
    if (!D.atmosphere || !cameraFills(in) || !tools_.parts.atmosphereShows(*D.atmosphere, in.sourceMs)) return frame;
    const auto person = tools_.parts.personMatte(tools_.caches, frame, in.plan, in.sourceMs);
    if (!person) return frame;
    const picture::Picture near =
        tools_.parts.nearMatte(tools_.caches, frame, *person, in.plan, in.sourceMs).value_or(*person);
    return tools_.parts.atmosphere(frame, near, *person, in.plan, in.sourceMs);
  }
};

// A held frame's callout; the items after it keep off the person it outlines.
class CalloutStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "callout"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes& notes, picture::Picture frame) override {
    if (!in.segmentValid) return frame;
    const auto& segment = in.document().timeline.segments[in.segment];
    if (!segment.isFreeze() || !segment.callout) return frame;
    const std::string key = fmt::format("{}@{}", segment.id, segment.sourceStartMs);
    const auto still = tools_.parts.stillMatte(tools_.caches, frame, key, in.plan);
    if (!still) return frame;
    notes.calloutMatte = tools_.parts.calloutMatte(*still, *segment.callout, in.plan);
    return tools_.parts.callout(frame, *still, *segment.callout, in.plan);
  }
};

// The person's look, while the camera fills the frame.
class PersonLookStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "personLook"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture frame) override {
    const EditDocument& D = in.document();
    if (!D.personLook || !cameraFills(in)) return frame;
    const auto person = tools_.parts.personMatte(tools_.caches, frame, in.plan, in.sourceMs);
    if (!person) return frame;
    return tools_.parts.personLook(frame, *person, *D.personLook, in.plan, in.sourceMs);
  }
};

class OverlayStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "overlays"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes& notes, picture::Picture frame) override {
    return tools_.parts.overlayItems(tools_.caches, frame, in.plan, in.editMs, notes.calloutMatte, in.trackFrame);
  }
};

// The frame effect, sparing the person when the person's look says so.
class FrameEffectStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "frameEffect"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture frame) override {
    const EditDocument& D = in.document();
    if (!D.effect) return frame;
    const picture::Picture effected = tools_.parts.frameEffect(frame, *D.effect, in.plan);
    std::optional<picture::Picture> person;
    if (personLookSparesThePerson(D) && cameraFills(in))
      person = tools_.parts.personMatte(tools_.caches, frame, in.plan, in.sourceMs);
    return person ? picture::blendWithMask(frame, effected, *person).cropped(in.canvas()) : effected;
  }
};

// Captions, clear of the face unless placed by hand.
class CaptionStage final : public ToolStage {
 public:
  using ToolStage::ToolStage;
  std::string_view name() const override { return "captions"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes& notes, picture::Picture frame) override {
    const auto& style = in.document().captions;
    if (!style) return frame;
    std::optional<picture::Rect> keepClear;
    const bool placedByHand = style->y.has_value();
    if (!placedByHand && tools_.faceRect) keepClear = tools_.faceRect(in);
    // A canvas smaller than the output (a small recording) would have its text
    // drawn small and then enlarged: blurred, and a long page could not fit at the
    // smallest size at all. The page is drawn at the output's size instead.
    const double W = in.plan.canvasSize.width, H = in.plan.canvasSize.height;
    const double sharpness = W > 0 && H > 0 ? std::max(1.0, std::min(in.outputWidth / W, in.outputHeight / H)) : 1.0;
    return tools_.parts.captions(tools_.caches, frame, in.plan, *style, keepClear, in.editMs, notes.captionOpacity,
                                 sharpness);
  }
};

// The canvas scaled to the output size; the scale moves down to the sources.
class OutputSizeStage final : public CompositorStage {
 public:
  std::string_view name() const override { return "outputSize"; }
  picture::Picture apply(const FrameInputs& in, FrameNotes&, picture::Picture frame) override {
    const double W = in.plan.canvasSize.width, H = in.plan.canvasSize.height;
    if (in.outputWidth == W && in.outputHeight == H) return frame;
    return picture::resampled(frame, picture::Affine::scale(in.outputWidth / W, in.outputHeight / H));
  }
};

}  // namespace

std::vector<std::unique_ptr<CompositorStage>> standardStages(const StageTools& tools) {
  std::vector<std::unique_ptr<CompositorStage>> stages;
  stages.push_back(std::make_unique<LayoutStage>(tools));
  stages.push_back(std::make_unique<PairStage>(tools));
  stages.push_back(std::make_unique<LayoutDissolveStage>(tools));
  stages.push_back(std::make_unique<TransitionStage>(tools));
  stages.push_back(std::make_unique<AtmosphereStage>(tools));
  stages.push_back(std::make_unique<CalloutStage>(tools));
  stages.push_back(std::make_unique<PersonLookStage>(tools));
  stages.push_back(std::make_unique<OverlayStage>(tools));
  stages.push_back(std::make_unique<FrameEffectStage>(tools));
  stages.push_back(std::make_unique<CaptionStage>(tools));
  stages.push_back(std::make_unique<OutputSizeStage>());
  return stages;
}

}  // namespace brevanto
