// The frame's stages one by one, on inputs made in memory: a stage with nothing to
// do hands the picture on untouched, captions keep clear of the face unless placed
// by hand and fade with a dip, a held frame's callout leaves its matte to the items
// after it, and the output size scales the canvas.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compositor/CompositorStages.h"
#include "foundation/Json.h"
#include "model/composition/LookRules.h"
#include "picture/Filters.h"

namespace brevanto {
namespace {

// Runs the compositor's stages singly or in their standard order on solid colours made in memory,
// so no movie is decoded. RecordingStages takes the place of the parts that draw: it notes what it
// is asked for and returns a fixed matte and a fixed effect. Fixture joins it with the caches and
// a face to the list from standardStages(). The tests take a plan from plainPlan(), turn on what
// they need, make inputs with inputsAt(), and look at the recorded calls, the FrameNotes or single
// pixels. The canvas is 64 x 36, and sampled positions such as column 50 rely on that.
constexpr int kW = 64, kH = 36;

// Draws nothing of its own: remembers what the caption stage asked for.
class RecordingStages final : public FrameStages {
 public:
  picture::Picture captions(CompositorCaches&, const picture::Picture& frame, const CompositionPlan&,
                            const CaptionStyle&, const std::optional<picture::Rect>& keepClear, double, double opacity,
                            double) override {
    // Just the two values the tests ask about are kept, and the frame goes back unchanged so that
    // the stages after this one still run on it.
    captionCalls.push_back({keepClear, opacity});
    return frame;
  }
  struct CaptionCall {
    std::optional<picture::Rect> keepClear;
    double opacity;
  };
  std::vector<CaptionCall> captionCalls;

  // The person is the left half; the frame effect paints everything blue.
  std::optional<picture::Picture> personMatte(CompositorCaches&, const picture::Picture&, const CompositionPlan&,
                                              double) override {
    const picture::Picture black = picture::Picture::color(picture::Color::linear(0, 0, 0)).cropped({0, 0, kW, kH});
    // White marks the person: columns 0 to 31 are white and 32 to 63 black. Tests sample column 10
    // for the person and 50 for the rest.
    return picture::Picture::color(picture::Color::linear(1, 1, 1)).cropped({0, 0, kW / 2.0, kH}).composited(black);
  }
  std::optional<picture::Picture> stillMatte(CompositorCaches& caches, const picture::Picture& frame,
                                             const std::string& key, const CompositionPlan& plan) override {
    // The key is noted because it shows which held frame was asked for. The time passed on is 0,
    // as personMatte() here doesn't use it.
    stillKeys.push_back(key);
    return personMatte(caches, frame, plan, 0);
  }
  std::vector<std::string> stillKeys;
  picture::Picture frameEffect(const picture::Picture&, const FrameEffect&, const CompositionPlan&) override {
    // Blue has no red in it, so over a red frame the red channel alone tells whether the effect
    // was applied to a pixel.
    return picture::Picture::color(picture::Color::srgb(0, 0, 1)).cropped({0, 0, kW, kH});
  }
};

// Two segments of a second each, from separate stretches of the source, which meet at 1000 ms of
// the edit. Backdrop and cursor are off, and no captions, effect or callout are set, so a test
// sees just what it adds.
CompositionPlan plainPlan() {
  CompositionPlan p;
  Timeline::Segment a, b;
  a.id = "a", a.sourceStartMs = 0, a.sourceEndMs = 1000;
  b.id = "b", b.sourceStartMs = 2000, b.sourceEndMs = 3000;
  p.document.timeline.segments = {a, b};
  p.document.timeline.sourceDurationMs = 10000;
  p.document.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  p.document.canvas.defaultLayout = SegmentLayout::screen;
  p.document.cursor.isVisible = false;
  p.screenSize = p.capturedPoints = p.canvasSize = {kW, kH};
  return p;
}

picture::Picture solid(double r, double g, double b) {
  return picture::Picture::color(picture::Color::srgb(r, g, b)).cropped({0, 0, kW, kH});
}

// The segment is chosen by the cut at 1000 ms, which fits plans with the two segments of
// plainPlan(): 900 falls in the first and 1500 in the second. The source time is set to the edit
// time, also in the second segment, whose source starts at 2000.
FrameInputs inputsAt(const CompositionPlan& plan, double editMs) {
  const picture::Picture screen = solid(0.2, 0.4, 0.6);
  return FrameInputs{
      .plan = plan,
      .editMs = editMs,
      .sourceMs = editMs,
      .segment = editMs < 1000 ? 0u : 1u,
      .segmentValid = true,
      .shown = SegmentShown::classic(SegmentLayout::screen),
      .screen = screen,
      .zoomedScreen = screen,
      .camera = std::nullopt,
      .tagsAngles = false,
      .cameraPresence = 1,
      .outputWidth = kW,
      .outputHeight = kH,
      .trackFrame = [](std::optional<std::int32_t>) { return std::shared_ptr<const VideoFrame>{}; },
      .screenPicture = [](const VideoFrame&) { return picture::Picture{}; },
  };
}

// The order of the members matters: tools takes parts and caches, and stages are made from tools,
// so each must be declared after what it uses. The callback captures this, so a Fixture must stay
// where it was built. It reads the face when called, which lets a test set the face after
// construction.
struct Fixture {
  RecordingStages parts;
  CompositorCaches caches;
  std::optional<picture::Rect> face;
  StageTools tools{parts, caches, [this](const FrameInputs&) { return face; }};
  std::vector<std::unique_ptr<CompositorStage>> stages = standardStages(tools);

  CompositorStage& stage(std::string_view name) {
    for (auto& s : stages)
      if (s->name() == name) return *s;
    // Throws for an unknown name, so that a renamed stage fails its test with a clear message.
    throw std::logic_error("no stage " + std::string(name));
  }
  picture::Picture run(const FrameInputs& in) {
    // One FrameNotes goes through the whole run, so a later stage sees what an earlier one noted.
    // The first stage gets an empty picture.
    FrameNotes notes;
    picture::Picture frame;
    for (auto& s : stages) frame = s->apply(in, notes, std::move(frame));
    return frame;
  }
};

TEST(CompositorStages, AStageWithNothingToDoHandsThePictureOnUntouched) {
  Fixture f;
  const CompositionPlan plan = plainPlan();
  const picture::Picture frame = solid(1, 0, 0);
  // Mid-segment, away from any cut: no stage after the layout has anything to do.
  const FrameInputs in = inputsAt(plan, 500);
  for (auto& stage : f.stages) {
    // The layout makes the picture from the inputs, so it can't hand on the one it is given.
    if (stage->name() == "layout") continue;
    SCOPED_TRACE(std::string(stage->name()));
    FrameNotes notes;
    // Comparing nodes and not pixels shows that the very same picture came back, not an equal one
    // drawn again.
    EXPECT_EQ(stage->apply(in, notes, frame).node(), frame.node());
    EXPECT_EQ(notes.captionOpacity, 1);
    EXPECT_FALSE(notes.calloutMatte);
  }
  EXPECT_TRUE(f.parts.captionCalls.empty()) << "captions are off";
}

TEST(CompositorStages, CaptionsKeepClearOfTheFaceUnlessPlacedByHandAndFadeWithADip) {
  struct Case {
    const char* what;
    std::optional<double> y;
    std::optional<Transition::Kind> dip;
    bool keepsClear;
  };
  const picture::Rect face{10, 10, 20, 20};
  // The height set by hand is the only thing that drops the face's rectangle; a transition of
  // either kind keeps it.
  for (const Case& c : {Case{"placed by the look", {}, {}, true}, Case{"placed by hand", 0.2, {}, false},
                        Case{"in a dip to black", {}, Transition::Kind::dipBlack, true},
                        Case{"in a dissolve", {}, Transition::Kind::dissolve, true}}) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.face = face;
    CompositionPlan plan = plainPlan();
    // Captions are off until the document holds a style, and an empty one is enough here.
    plan.document.captions.emplace();
    plan.document.captions->y = c.y;
    // 100 ms into a transition of 400 around the cut at 1000.
    if (c.dip) plan.transitions.push_back({.cutMs = 1000, .halfMs = 200, .kind = *c.dip, .a = 0, .b = 1});
    f.run(inputsAt(plan, 900));
    // The whole chain runs, yet the captions must be drawn exactly once.
    ASSERT_EQ(f.parts.captionCalls.size(), 1u);
    const auto& call = f.parts.captionCalls.front();
    EXPECT_EQ(call.keepClear.has_value(), c.keepsClear);
    if (call.keepClear) {
      EXPECT_EQ(call.keepClear->width, face.width);
    }
    // The transition runs from 1000 - 200 = 800 to 1200 ms, so at 900 it is (900 - 800) / 400 =
    // 0.25 of the way through.
    const double expected = c.dip ? overlayOpacity(*c.dip, 0.25) : 1.0;
    EXPECT_DOUBLE_EQ(call.opacity, expected);
    if (c.dip == Transition::Kind::dipBlack) {
      EXPECT_LT(call.opacity, 1) << "a dip fades the captions";
    }
  }
}

// The red of a pixel of a rendered picture, 0 to 255 (top-left origin).
int redAt(const picture::Picture& p, int x, int y) {
  // Renders the whole canvas with four bytes a pixel, red first. The position must lie inside the
  // 64 x 36 pixels, as it is used without a check.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 4);
  picture::renderRgba8(p, {0, 0, kW, kH}, px.data(), kW * 4);
  return px[(static_cast<std::size_t>(y) * kW + x) * 4];
}

TEST(CompositorStages, TheEffectKeepsOffThePersonOnlyWhenAskedAndWhileTheCameraFillsTheFrame) {
  struct Case {
    const char* what;
    bool effectBehind;
    SegmentLayout layout;
    bool personKeepsRed;
  };
  for (const Case& c : {Case{"behind, camera", true, SegmentLayout::camera, true},
                        Case{"over all, camera", false, SegmentLayout::camera, false},
                        Case{"behind, screen", true, SegmentLayout::screen, false}}) {
    SCOPED_TRACE(c.what);
    Fixture f;
    CompositionPlan plan = plainPlan();
    // What kind of effect it is makes no difference here, as RecordingStages paints blue for any
    // of them; the document just needs to have one.
    plan.document.effect = FrameEffect{Json{{"kind", "dither"}, {"amount", 1}, {"color", false}}};
    plan.document.personLook = PersonLook{.effectBehind = c.effectBehind};
    FrameInputs in = inputsAt(plan, 500);
    in.shown = SegmentShown::classic(c.layout);
    FrameNotes notes;
    const picture::Picture out = f.stage("frameEffect").apply(in, notes, solid(1, 0, 0));
    EXPECT_EQ(redAt(out, 10, 18), c.personKeepsRed ? 255 : 0);
    // Column 50 lies outside the matte's white half, so it has to turn blue in all three cases,
    // whether the person is kept clear or not.
    EXPECT_EQ(redAt(out, 50, 18), 0) << "behind the person the effect shows";
  }
}

TEST(CompositorStages, AHeldFrameWithACalloutDrawsItAndKeepsItemsOffTheWidenedPerson) {
  Callout callout;
  callout.background = Callout::Background::color;
  callout.color = "#00FF00";
  callout.outline = 1;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    Fixture f;
    CompositionPlan plan = plainPlan();
    // Freezing the segment is the only difference between the two rounds. The callout is there in
    // both, so it must not draw on a moving picture.
    plan.document.timeline.segments[1].freeze = held;
    plan.document.timeline.segments[1].callout = callout;
    FrameNotes notes;
    const picture::Picture frame = solid(1, 0, 0);
    const picture::Picture out = f.stage("callout").apply(inputsAt(plan, 1500), notes, frame);
    if (!held) {
      EXPECT_EQ(out.node(), frame.node());
      EXPECT_FALSE(notes.calloutMatte);
      continue;
    }
    // The key joins the segment's id and its source start in milliseconds, not the time of the
    // frame being drawn, so it doesn't change while the picture is held.
    EXPECT_EQ(f.parts.stillKeys, std::vector<std::string>{"b@2000"});
    std::uint8_t px[4];
    picture::renderRgba8(out, {50, 18, 1, 1}, px, 4);
    EXPECT_EQ(px[1], 255) << "the callout's background behind the person";
    EXPECT_EQ(px[0], 0);
    ASSERT_TRUE(notes.calloutMatte);
    // On 36 lines the stroke is the least, 1.5 pixels: the matte reaches as far.
    picture::renderRgba8(*notes.calloutMatte, {kW / 2, 18, 1, 1}, px, 4);
    // Column 32 is the first one right of the person, so it is white only because the matte was
    // widened by the stroke. Column 35 starts 3 pixels out, beyond the 1.5, and stays black.
    EXPECT_EQ(px[0], 255);
    picture::renderRgba8(*notes.calloutMatte, {kW / 2 + 3, 18, 1, 1}, px, 4);
    EXPECT_EQ(px[0], 0);
  }
}

TEST(CompositorStages, TheOutputSizeScalesTheCanvasAndLeavesAnEqualSizeAlone) {
  Fixture f;
  const CompositionPlan plan = plainPlan();
  const picture::Picture frame = solid(0, 1, 0);
  FrameInputs in = inputsAt(plan, 500);
  FrameNotes notes;
  EXPECT_EQ(f.stage("outputSize").apply(in, notes, frame).node(), frame.node());
  // Both sides are halved, to 32 x 18, so the shape stays the same. The same inputs served for the
  // equal size before, so the output size is all that changed.
  in.outputWidth = kW / 2, in.outputHeight = kH / 2;
  const picture::Rect half = f.stage("outputSize").apply(in, notes, frame).extent();
  EXPECT_DOUBLE_EQ(half.width, kW / 2.0);
  EXPECT_DOUBLE_EQ(half.height, kH / 2.0);
}

}  // namespace
}  // namespace brevanto
