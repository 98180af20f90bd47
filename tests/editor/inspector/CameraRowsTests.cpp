// What the Camera section shows and writes, without widgets: the rows an edit shows
// (with and without a stored look, the cut-out rows following the default layout
// or any segment), the cut-out size rule near 1, the position and edge texts and
// what they store, switching the key, the grades left neutral and removed, the look
// file's texts and amount, the enhance toggle's shown value, and nothing written to
// an edit without a bubble look.
#include <gtest/gtest.h>

#include <functional>

#include "editor/inspector/CameraRows.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using namespace CameraRows;
using testing::seg;

// The common start for these tests: a default look and two segments, with no grade, enhancement or
// key. The second segment lets a test change one layout while the other stays as it was. Tests of
// an edit without a look reset the bubble themselves.
EditDocument withLook() {
  EditDocument d;
  d.timeline = testing::timelineOf({seg("a", 0, 1000), seg("b", 1000, 2000)});
  d.bubble = defaultBubbleLook();
  return d;
}

TEST(CameraRowsTest, TheRowsShownFollowTheEdit) {
  EditDocument none = withLook();
  none.bubble.reset();
  none.cameraEnhance = CameraEnhance{};  // an enhancement without a look shows nothing
  const Shown bare = shown(none);
  // The flags are joined with or, so a single row left showing fails the check.
  EXPECT_FALSE(bare.lookRows || bare.enhanceAmount || bare.lookFileName || bare.facecam || bare.keyRange);

  EditDocument d = withLook();
  Shown s = shown(d);
  EXPECT_TRUE(s.lookRows);
  EXPECT_FALSE(s.enhanceAmount || s.lookFileName || s.lookFileAmount || s.facecam || s.keyRange);

  // An enhancement, a look file and a key are added together, and each brings its own rows: the
  // amount, the file's name and amount, and the key's range.
  d.cameraEnhance = CameraEnhance{};
  d.grade = Grade{};
  d.grade->lut = "assets/luts/Kodak.cube";
  setChromaScreen(d, 1);
  s = shown(d);
  EXPECT_TRUE(s.enhanceAmount && s.lookFileName && s.lookFileAmount && s.keyRange);

  // The cut-out rows: the default layout or any one segment in the face-cam layout.
  EXPECT_FALSE(showsFacecamControls(d));
  // One segment is enough, even though the default layout is not face-cam.
  d.timeline.segments[1].layout = SegmentLayout::facecam;
  EXPECT_TRUE(shown(d).facecam);
  d.timeline.segments[1].layout = SegmentLayout::split;
  EXPECT_FALSE(shown(d).facecam);
  // Both segments are now in other layouts, so only the default can be what brings the rows back.
  d.canvas.defaultLayout = SegmentLayout::facecam;
  EXPECT_TRUE(shown(d).facecam);
}

TEST(CameraRowsTest, ShowCameraStoresTheDefaultLookAndOffRemovesIt) {
  EditDocument d;
  setShowCamera(d, true);
  ASSERT_TRUE(d.bubble);
  EXPECT_EQ(*d.bubble, defaultBubbleLook());
  EXPECT_EQ(d.bubble->shape, BubbleShape::squircle);
  EXPECT_EQ(d.bubble->corner, BubbleCorner::bottomRight);
  EXPECT_TRUE(d.bubble->mirrored);
  // The shape is moved off the default so that a kept look can be told from a newly stored one.
  // The second switch on must leave the circle alone, and off followed by on must lose it.
  d.bubble->shape = BubbleShape::circle;
  setShowCamera(d, true);
  EXPECT_EQ(d.bubble->shape, BubbleShape::circle) << "a stored look stays";
  setShowCamera(d, false);
  EXPECT_FALSE(d.bubble);
  setShowCamera(d, true);
  EXPECT_EQ(*d.bubble, defaultBubbleLook()) << "off discards the look";
}

TEST(CameraRowsTest, TheCutOutRowsStoreAndRead) {
  // Sizes very close to 1 are stored as no size at all: 1.005 and 0.995 clear the value, while
  // 1.02 is kept as it is.
  const struct {
    double scale;
    std::optional<double> stored;
  } sizes[] = {{1.005, std::nullopt}, {0.995, std::nullopt}, {1.0, std::nullopt}, {1.2, 1.2}, {1.02, 1.02}, {0.5, 0.5}};
  for (const auto& c : sizes) {
    EditDocument d = withLook();
    // Starting from 0.8 makes the empty results mean something: a setter that merely skipped sizes
    // near 1 would leave 0.8 behind.
    d.bubble->facecamScale = 0.8;
    setFacecamScale(d, c.scale);
    EXPECT_EQ(d.bubble->facecamScale, c.stored) << c.scale;
  }
  // The inner cases sit just inside the middle third: 0.34 and 0.66 read Middle, while 0.2 and 0.7
  // fall on either side of it.
  const struct {
    double x;
    const char* text;
  } positions[] = {{0, "Left"}, {0.2, "Left"}, {0.34, "Middle"}, {0.5, "Middle"}, {0.66, "Middle"}, {0.7, "Right"}};
  for (const auto& c : positions) EXPECT_EQ(facecamPositionText(c.x), QString::fromLatin1(c.text)) << c.x;

  EXPECT_EQ(edgeLabels(), (QStringList{"Glow", "Shadow", "None"}));
  // Glow is the first entry and is stored as nothing. It comes last here, so choosing it has to
  // clear the "none" stored just before.
  const struct {
    int choice;
    std::optional<std::string> stored;
  } edges[] = {{1, "shadow"}, {2, "none"}, {0, std::nullopt}};
  EditDocument d = withLook();
  EXPECT_EQ(edgeChoice(*d.bubble), 0) << "no edge reads as glow";
  for (const auto& c : edges) {
    setFacecamEdge(d, c.choice);
    EXPECT_EQ(d.bubble->facecamEdge, c.stored);
    EXPECT_EQ(edgeChoice(*d.bubble), c.choice);
  }
  // -1 is the index Qt uses for a combo box with nothing selected, so an unknown stored edge is
  // not passed off as one of the entries.
  d.bubble->facecamEdge = "sparkle";
  EXPECT_EQ(edgeChoice(*d.bubble), -1) << "an edge of no entry shows none chosen";
}

TEST(CameraRowsTest, PickersStoreTheirChoiceInTheirOrder) {
  // The setters take an index into these lists, so the order of the labels and the order of the
  // stored values have to change together. Shape 2 is the third label, Rounded, and must store
  // roundedRectangle.
  EXPECT_EQ(shapeLabels(), (QStringList{"Circle", "Squircle", "Rounded", "Square"}));
  EXPECT_EQ(sizeLabels(), (QStringList{"Small", "Medium", "Large"}));
  EXPECT_EQ(cornerLabels(), (QStringList{"Top left", "Top right", "Bottom left", "Bottom right"}));
  EditDocument d = withLook();
  setShape(d, 2);
  setSize(d, 0);
  setCorner(d, 0);
  setMirrored(d, false);
  EXPECT_EQ(d.bubble->shape, BubbleShape::roundedRectangle);
  EXPECT_EQ(d.bubble->size, BubbleSize::small);
  EXPECT_EQ(d.bubble->corner, BubbleCorner::topLeft);
  EXPECT_FALSE(d.bubble->mirrored);
  const BubbleLook before = *d.bubble;
  // Shapes and corners have four entries, 0 to 3, so 4 is the first index past the end, and -1 is
  // what an empty combo box gives.
  for (int outOfRange : {-1, 4, 99}) {
    setShape(d, outOfRange);
    setCorner(d, outOfRange);
    setFacecamEdge(d, outOfRange);
    setChromaScreen(d, outOfRange);
  }
  // Comparing the whole look also catches a key or a background changed by a refused screen
  // choice.
  EXPECT_EQ(*d.bubble, before);
}

TEST(CameraRowsTest, SwitchingTheKeyKeepsItsRangeAndResetsItsFade) {
  EditDocument d = withLook();
  EXPECT_EQ(screenLabels(), (QStringList{"Finding you (no screen)", "Green screen", "Blue screen"}));
  setChromaScreen(d, 1);
  ASSERT_TRUE(d.bubble->chromaKey);
  EXPECT_EQ(*d.bubble->chromaKey, (ChromaKey{ChromaKey::Screen::green, 0.45, 0.4}));
  EXPECT_EQ(d.bubble->background, darkBackground()) << "nothing behind a keyed screen becomes dark";
  // Range and fade are both moved off their starting values of 0.45 and 0.4. After the switch to
  // blue, the range must still be 0.7 while the fade is back at 0.4.
  setKeyTolerance(d, 0.7);
  d.bubble->chromaKey->softness = 0.9;
  d.bubble->background = CameraBackground{CameraBackground::Blur{}};
  setChromaScreen(d, 2);
  EXPECT_EQ(*d.bubble->chromaKey, (ChromaKey{ChromaKey::Screen::blue, 0.7, 0.4}));
  EXPECT_EQ(d.bubble->background, CameraBackground{CameraBackground::Blur{}}) << "only none turns dark";
  EXPECT_EQ(screenChoice(*d.bubble), 2);
  // Choosing no screen takes the key away but leaves the background, so the blur survives.
  setChromaScreen(d, 0);
  EXPECT_FALSE(d.bubble->chromaKey);
  EXPECT_EQ(d.bubble->background, CameraBackground{CameraBackground::Blur{}});
  setKeyTolerance(d, 0.3);
  EXPECT_FALSE(d.bubble->chromaKey) << "no range without a key";
}

TEST(CameraRowsTest, AGradeLeftNeutralIsRemoved) {
  // Builds a grade that always names a look file, so the cases differ only in the look and the
  // amount beside it.
  const auto lutGrade = [](std::optional<Grade::Look> look, std::optional<double> amount) {
    Grade g;
    g.look = look;
    g.lut = "assets/luts/Kodak.cube";
    g.lutAmount = amount;
    return g;
  };
  Grade adjusted;
  adjusted.exposure = 0.3;
  // A file at an amount of 0 has no effect, so taking the film look off such a grade leaves it
  // neutral and it is removed. Choosing a file does not apply that rule: the last case keeps its
  // grade at 0, or the file just picked would vanish at once.
  const struct {
    const char* name;
    std::optional<Grade> before;
    std::function<void(EditDocument&)> change;
    bool kept;
  } cases[] = {
      {"a look on no grade", std::nullopt, [](EditDocument& d) { setCameraLook(d, Grade::Look::warm); }, true},
      {"no look on no grade", std::nullopt, [](EditDocument& d) { setCameraLook(d, std::nullopt); }, false},
      {"no look on a look alone", lutGrade(Grade::Look::film, 0),
       [](EditDocument& d) { setCameraLook(d, std::nullopt); }, false},
      {"no look, an adjustment stays", adjusted, [](EditDocument& d) { setCameraLook(d, std::nullopt); }, true},
      {"the file removed from a grade with nothing else", lutGrade(std::nullopt, std::nullopt), removeLookFile, false},
      {"the file removed from a grade with a look", lutGrade(Grade::Look::cool, 0.5), removeLookFile, true},
      {"a file chosen at an amount of 0 stays", lutGrade(std::nullopt, 0),
       [](EditDocument& d) { setLookFile(d, "assets/luts/Other.cube"); }, true},
  };
  for (const auto& c : cases) {
    EditDocument d = withLook();
    d.grade = c.before;
    c.change(d);
    EXPECT_EQ(d.grade.has_value(), c.kept) << c.name;
  }
  // The file removed keeps the look and the amount it had.
  EditDocument d = withLook();
  d.grade = lutGrade(Grade::Look::cool, 0.5);
  removeLookFile(d);
  EXPECT_EQ(d.grade->look, Grade::Look::cool);
  EXPECT_FALSE(d.grade->lut);
  EXPECT_EQ(d.grade->lutAmount, 0.5);
}

TEST(CameraRowsTest, TheLookFileRowsTextsAndAmount) {
  EXPECT_EQ(lookFileButtonText(false), QStringLiteral("Choose .cube\u2026"));
  EXPECT_EQ(lookFileButtonText(true), QStringLiteral("Change\u2026"));
  // The folder and only the last extension are dropped, so a dot inside the name survives.
  EXPECT_EQ(lookFileName("assets/luts/Kodak 2383.v2.cube"), QStringLiteral("Kodak 2383.v2"));

  EditDocument d = withLook();
  setLookFile(d, "assets/luts/A.cube");
  ASSERT_TRUE(d.grade);
  EXPECT_EQ(d.grade->lut, "assets/luts/A.cube");
  EXPECT_FALSE(d.grade->lutAmount) << "no amount stored: the row reads 100%";
  setLookFileAmount(d, 0.4);
  setLookFile(d, "assets/luts/B.cube");
  EXPECT_EQ(d.grade->lutAmount, 0.4) << "a stored amount stays";
  // With the grade gone, setting an amount must not create one, since a grade holding only an
  // amount would have no file to apply it to.
  d.grade.reset();
  setLookFileAmount(d, 0.4);
  EXPECT_FALSE(d.grade) << "no amount without a grade";
}

TEST(CameraRowsTest, TheEnhanceToggleReadsOnWhileSwitchingOn) {
  // Either flag is enough on its own, so the toggle does not drop back to off while a request to
  // switch on is still running.
  EXPECT_FALSE(enhanceReadsOn(false, false));
  EXPECT_TRUE(enhanceReadsOn(false, true));
  EXPECT_TRUE(enhanceReadsOn(true, false));
  EditDocument d = withLook();
  setEnhanceAmount(d, 0.5);
  EXPECT_FALSE(d.cameraEnhance) << "the amount sets a stored enhancement only";
  d.cameraEnhance = CameraEnhance{};
  setEnhanceAmount(d, 0.4);
  EXPECT_EQ(d.cameraEnhance->amount, 0.4);
}

TEST(CameraRowsTest, WithoutABubbleLookTheLookRowsWriteNothing) {
  EditDocument d = withLook();
  d.bubble.reset();
  // The indices and values below are ones the setters accept when a look is present, so it is the
  // missing look that stops them. Comparing whole documents also shows that none of them creates a
  // look as a side effect.
  const EditDocument before = d;
  setFacecamScale(d, 1.3);
  setFacecamX(d, 0.2);
  setFacecamEdge(d, 1);
  setShape(d, 0);
  setSize(d, 2);
  setCorner(d, 1);
  setMirrored(d, false);
  setChromaScreen(d, 1);
  setKeyTolerance(d, 0.5);
  EXPECT_EQ(d, before);
}

}  // namespace
}  // namespace brevanto
