// Applying an edit style to a whole edit: it overwrites exactly the style's fields
// and nothing else, for every built-in style, with and without a camera.
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "foundation/Json.h"
#include "model/edit/ApplyStyle.h"

namespace brevanto {
namespace {

using namespace document_testing;

// An edit whose every field differs from what a style sets.
EditDocument busyDocument() {
  // Only the fields set below are certain to differ from a style's values. Whatever else
  // twoSegmentDocument() fills in just has to come through unchanged.
  EditDocument d = twoSegmentDocument();
  d.canvas.padding = 0.2;
  d.canvas.cornerRadius = 0.3;
  d.canvas.shadow = false;
  d.canvas.aspect = CanvasStyle::Aspect::vertical;
  d.canvas.screenFit = CanvasStyle::ScreenFit::fit;
  // A default layout and a default design are both set, so whichever of the two a style uses, the
  // other holds an old value that has to be cleared.
  d.canvas.defaultLayout = SegmentLayout::split;
  d.canvas.defaultDesign = *LayoutDesign::builtin("cinema");
  d.canvas.tallDesign = *LayoutDesign::builtin("anchor");
  d.canvas.backdrop = {CanvasStyle::Backdrop::Art{}};
  // A style owns only the shape, size and corner of an existing bubble. mirrored, background and
  // facecamScale are filled in to show that they survive.
  d.bubble = BubbleLook::forgiving(Json{{"shape", "rectangle"},
                                        {"size", "small"},
                                        {"corner", "topLeft"},
                                        {"mirrored", false},
                                        {"background", "blur"},
                                        {"facecamScale", 1.4}});
  // preset, size, position and y give way to the style's own captions, while emphasized and words
  // belong to this edit and must outlive the change.
  d.captions = CaptionStyle::fromJson(Json{{"preset", "bold"},
                                           {"size", 1.4},
                                           {"position", "top"},
                                           {"emphasized", {"launch", "today"}},
                                           {"words", 3},
                                           {"y", 0.2}});
  d.grade = Grade{.look = Grade::Look::warm, .intensity = 0.5};
  d.palette = StylePalette{"#123456", "#654321", "Inter"};
  d.zoomMotionBlur = true;
  d.style = "someone-else";
  // withStyleFieldsOf does not put this field or the ones after style back, so a style that
  // touched one of them would fail the whole-document comparison.
  d.effect = FrameEffect{Json{{"kind", "vhs"}}};
  d.voiceCleanup = true;
  d.cameraHidesInSilence = true;
  d.personLook = PersonLook{.outline = 0.3};
  d.cursor.smoothing = 0.9;
  return d;
}

// The document with the fields a style owns put back as they were in `before`.
EditDocument withStyleFieldsOf(EditDocument after, const EditDocument& before) {
  // Captions go back as a whole, so the document comparison says nothing about emphasized and
  // words. The test checks those two on their own.
  after.captions = before.captions;
  after.palette = before.palette;
  after.canvas.backdrop = before.canvas.backdrop;
  after.canvas.padding = before.canvas.padding;
  after.canvas.cornerRadius = before.canvas.cornerRadius;
  after.canvas.defaultDesign = before.canvas.defaultDesign;
  after.canvas.tallDesign = before.canvas.tallDesign;
  after.canvas.defaultLayout = before.canvas.defaultLayout;
  // The tuples hold references, so the assignment writes straight into after's bubble. If only one
  // side has a bubble nothing is copied, and the comparison still shows the difference.
  if (after.bubble && before.bubble)
    std::tie(after.bubble->shape, after.bubble->size, after.bubble->corner) =
        std::tie(before.bubble->shape, before.bubble->size, before.bubble->corner);
  after.grade = before.grade;
  after.zoomMotionBlur = before.zoomMotionBlur;
  after.style = before.style;
  return after;
}

TEST(ApplyStyle, EveryStyleChangesExactlyItsFields) {
  const auto& designs = LayoutDesign::builtins();
  for (const bool camera : {true, false}) {
    for (const EditStyle& style : EditStyle::builtIns()) {
      SCOPED_TRACE(style.id + (camera ? " with camera" : " without camera"));
      // A fresh document for each style and camera setting, so no result rests on what the style
      // before it left behind.
      const EditDocument before = busyDocument();
      EditDocument after = before;
      applyStyle(style, after, designs, camera);

      // With the style's fields put back, the two documents must be equal. Any difference left is
      // a field the style had no business changing.
      EXPECT_EQ(withStyleFieldsOf(after, before), before);
      ASSERT_TRUE(after.captions);
      // The expected captions are the style's own, plus the two fields carried over from the edit.
      CaptionStyle captions = style.captions;
      captions.emphasized = std::vector<std::string>{"launch", "today"};
      captions.words = 3;
      EXPECT_EQ(*after.captions, captions);
      EXPECT_EQ(after.palette, style.palette);
      EXPECT_EQ(after.canvas.backdrop, style.backdrop);
      EXPECT_EQ(after.canvas.padding, style.padding);
      EXPECT_EQ(after.canvas.cornerRadius, style.cornerRadius);
      EXPECT_EQ(after.bubble->shape, style.bubbleShape);
      EXPECT_EQ(after.bubble->size, style.bubbleSize);
      EXPECT_EQ(after.bubble->corner, style.bubbleCorner);
      // With the full design list, a style sets either a default design or a default layout and
      // clears the other.
      EXPECT_EQ(after.canvas.defaultDesign.has_value(), style.design.has_value());
      EXPECT_EQ(after.canvas.defaultLayout.has_value(), !style.design);
      // Without a camera the tall design is cleared, so the "anchor" design from busyDocument()
      // must not remain.
      EXPECT_EQ(after.canvas.tallDesign, camera ? style.tallLayoutDesign(designs) : std::nullopt);
      if (camera) {
        EXPECT_NE(after.canvas.tallDesign->stage, LayoutDesign::Stage::dark);
      }
      EXPECT_EQ(after.grade, style.grade);
      EXPECT_EQ(after.zoomMotionBlur, style.zoomMotionBlur);
      EXPECT_EQ(after.style, style.id);
    }
  }
}

// With no bubble or captions to build on, the style has to create both, and there are no values of
// the edit's own to carry over.
TEST(ApplyStyle, CleanOnAnEditWithoutBubbleOrCaptions) {
  EditDocument d = twoSegmentDocument();
  d.bubble.reset();
  d.captions.reset();
  d.grade = Grade{.look = Grade::Look::noir};
  applyStyle(*EditStyle::builtIn("clean"), d, LayoutDesign::builtins(), true);
  ASSERT_TRUE(d.bubble);
  // Shape, size and corner come from the style. The rest are the values a new bubble starts with,
  // such as mirrored being true.
  EXPECT_EQ(d.bubble->toJson(), parseJson(R"({"shape":"squircle","size":"medium","corner":"bottomRight",
                                              "mirrored":true,"background":{"none":{}}})"));
  ASSERT_TRUE(d.captions);
  EXPECT_FALSE(d.captions->emphasized || d.captions->words);
  // This style has no grade, and that absence is applied too: the noir look set above is removed.
  EXPECT_FALSE(d.grade);
}

TEST(ApplyStyle, DesignsFromTheGivenListOnly) {
  EditDocument d = busyDocument();
  applyStyle(*EditStyle::builtIn("film"), d, LayoutDesign::builtins(), false);
  EXPECT_EQ(d.canvas.defaultDesign, *LayoutDesign::builtin("framed"));
  EXPECT_FALSE(d.canvas.defaultLayout);
  EXPECT_FALSE(d.canvas.tallDesign);

  // A store that does not know the design: no whole-video design, the layout still cleared.
  d = busyDocument();
  applyStyle(*EditStyle::builtIn("film"), d, {*LayoutDesign::builtin("card")}, true);
  EXPECT_FALSE(d.canvas.defaultDesign);
  EXPECT_FALSE(d.canvas.defaultLayout);
  // The camera is on here, so the tall design is missing because the list lacks it.
  EXPECT_FALSE(d.canvas.tallDesign);

  d = busyDocument();
  // This style names no design, so the old "cinema" design goes and a layout is set, while the
  // tall design is still looked up in the list.
  applyStyle(*EditStyle::builtIn("noir"), d, LayoutDesign::builtins(), true);
  EXPECT_FALSE(d.canvas.defaultDesign);
  EXPECT_EQ(d.canvas.defaultLayout, SegmentLayout::split);
  EXPECT_EQ(d.canvas.tallDesign, *LayoutDesign::builtin("spotlight"));
}

}  // namespace
}  // namespace brevanto
