// The output-frame rows: backdrop, shape, screen fit, default layout, padding, corners
// and shadow as one named step each, and the player's picture following them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/LookPickers.h"
#include "editor/inspector/OutputFrameRows.h"

namespace brevanto {
namespace {

using Backdrop = CanvasStyle::Backdrop;
using testing::InspectorFixture;

// Checks the output-frame rows from both ends: what a choice writes to the document's canvas and
// the undo stack, and what the rows or the player's frame then show. A value travels from a row
// into the document, and documentChanged brings it back through show(). CanvasFixture holds that
// loop; it passes section as the connection's context, so the connection ends when section is
// destroyed, ahead of the model in the base. The picture test builds its own model and reads
// pixels instead, waiting because a new frame arrives some time after the edit.
struct CanvasFixture : InspectorFixture {
  explicit CanvasFixture(bool camera = false) : InspectorFixture(camera), section(editor()) {
    refresh();
    QObject::connect(model.get(), &EditorModel::documentChanged, &section, [this] { refresh(); });
  }
  void refresh() { section.show(document().canvas, hasCameraTrack(model->manifest())); }
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }

  OutputFrameRows section;
};

TEST(OutputFrameRowsTest, TheShapeIsOneStepAndBringsTheScreenPicker) {
  CanvasFixture f;
  ASSERT_EQ(f.document().canvas.aspect, CanvasStyle::Aspect::source);
  EXPECT_FALSE(f.section.showsRow(f.section.screenFit())) << "same as screen";
  QStringList shapes;
  for (int i = 0; i < f.section.shape()->count(); ++i) shapes << f.section.shape()->itemText(i);
  EXPECT_EQ(shapes, (QStringList{"Same as screen", "16:9 \u00B7 YouTube", "9:16 \u00B7 TikTok, Reels, Shorts",
                                 "1:1 \u00B7 Feed", "4:5 \u00B7 Instagram feed"}));

  // Two choices in a row: only the last lands, as one step.
  f.section.shape()->activated(1);
  // Index 3 is the 1:1 entry of the list above, index 1 the 16:9 one.
  f.section.shape()->activated(3);
  ASSERT_TRUE(testing::waitUntil([&] { return f.document().canvas.aspect == CanvasStyle::Aspect::square; }));
  // The aspect is already square here; the extra 50 ms let a late step from the first choice turn
  // up in the count.
  testing::spin(std::chrono::milliseconds(50));
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Shape"));
  // Emitting activated does not move a combo box's index, so this text can only come from show()
  // after the document changed.
  EXPECT_EQ(f.section.shape()->currentText(), QStringLiteral("1:1 \u00B7 Feed"));
  EXPECT_TRUE(f.section.showsRow(f.section.screenFit()));
  EXPECT_EQ(f.section.screenFit()->currentText(), QStringLiteral("Fit the whole screen")) << "none shows fit";

  // Entry 0 is fill, while the unset value displays fit, so this is a real change. It is checked
  // at once, without the wait that a shape needs.
  f.section.screenFit()->activated(0);
  EXPECT_EQ(f.document().canvas.screenFit, CanvasStyle::ScreenFit::fill);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Screen Fit"));

  // The square shape again: the wait gives a delayed step time to appear, and the count must stay
  // at two, Shape and Screen Fit.
  f.section.shape()->activated(3);
  testing::spin(std::chrono::milliseconds(100));
  EXPECT_EQ(f.undo.count(), 2) << "the shape already in force";
  // The first undo takes back the screen fit, the second the shape, which returns the aspect to
  // source.
  f.undo.undo();
  f.undo.undo();
  EXPECT_EQ(f.document().canvas.aspect, CanvasStyle::Aspect::source);
}

TEST(OutputFrameRowsTest, TheLayoutNeedsACameraAndBubbleStoresNone) {
  {
    CanvasFixture f(false);
    EXPECT_FALSE(f.section.showsRow(f.section.layout()));
  }
  CanvasFixture f(true);
  ASSERT_TRUE(f.section.showsRow(f.section.layout()));
  EXPECT_EQ(f.section.layout()->currentText(), QStringLiteral("Bubble"));
  // Both designs are set in a step of their own, so that the choice below has something to clear
  // and something to leave alone.
  f.model->edit("Designed", &f.undo, [](EditDocument& d) {
    d.canvas.tallDesign = LayoutDesign{};
    d.canvas.defaultDesign = LayoutDesign{};
  });
  f.section.layout()->activated(f.section.layout()->findText(QStringLiteral("Stacked")));
  EXPECT_EQ(f.document().canvas.defaultLayout, SegmentLayout::stack);
  EXPECT_FALSE(f.document().canvas.tallDesign) << "in the same step";
  EXPECT_TRUE(f.document().canvas.defaultDesign) << "the default design stays";
  // "Designed" is the first step and the layout the second; clearing the tall design must not add
  // a third.
  EXPECT_EQ(f.undo.count(), 2);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Layout"));
  // Entry 0 is Bubble, which is stored as no value at all; the same absence is what showed as
  // Bubble at the start.
  f.section.layout()->activated(0);
  EXPECT_EQ(f.document().canvas.defaultLayout, std::nullopt);
}

TEST(OutputFrameRowsTest, WithoutABackdropTheFrameRowsAreShownButOffLimits) {
  CanvasFixture f;
  f.section.carousel()->pick(Backdrop{Backdrop::None{}});
  EXPECT_EQ(f.lastStep(), QStringLiteral("Background"));
  ASSERT_TRUE(f.document().canvas.backdrop.isNone());
  // Without a backdrop the three rows stay in place but are disabled, unlike the screen fit and
  // layout rows, which disappear when they do not apply.
  for (QWidget* row : {static_cast<QWidget*>(f.section.padding()), static_cast<QWidget*>(f.section.corners()),
                       static_cast<QWidget*>(f.section.shadow())}) {
    EXPECT_TRUE(f.section.showsRow(row));
    EXPECT_FALSE(row->isEnabled());
  }
  const Backdrop ocean{Backdrop::Gradient{GradientPreset::ocean}};
  f.section.carousel()->pick(ocean);
  EXPECT_EQ(f.document().canvas.backdrop, ocean);
  EXPECT_TRUE(f.section.padding()->isEnabled());
  EXPECT_TRUE(f.section.shadow()->isEnabled());
  const int steps = f.undo.count();
  // Picking the value already in force must leave the undo stack alone, or undo would seem to do
  // nothing.
  f.section.carousel()->pick(ocean);
  EXPECT_EQ(f.undo.count(), steps) << "the backdrop already set";

  f.section.shadow()->click();
  EXPECT_EQ(f.lastStep(), QStringLiteral("Shadow"));
  // Compared with the opposite of a default style, so the test holds whichever way the shadow
  // starts.
  EXPECT_EQ(f.document().canvas.shadow, !CanvasStyle{}.shadow);
}

TEST(OutputFrameRowsTest, PaddingAndCornersAreOneStepPerDrag) {
  CanvasFixture f;
  // A known starting padding as step one; the drag below must add exactly one more, however many
  // values it passes through.
  f.model->edit("Start", &f.undo, [](EditDocument& d) { d.canvas.padding = 0.04; });
  InspectorFixture::drag(*f.section.padding(), {0.05, 0.08, 0.1, 0.12}, 0, 0.16);
  EXPECT_EQ(f.undo.count(), 2);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Padding"));
  EXPECT_NEAR(f.document().canvas.padding, 0.12, 1e-9);
  EXPECT_EQ(f.section.padding()->valueText()->text(), QStringLiteral("12%"));
  InspectorFixture::drag(*f.section.corners(), {0.01, 0.03}, 0, 0.06);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Corners"));
  // Corners are labelled in thousandths, 0.03 as 30, whereas padding is a percentage, 0.12 as 12%.
  EXPECT_EQ(f.section.corners()->valueText()->text(), QStringLiteral("30"));
}

// ---- the player's picture -------------------------------------------------------------

class CanvasPictureTest : public ::testing::Test {
 protected:
  // The take is made once for the suite and shared through take_. A test must copy it before
  // writing, as the one below does, or its edit would leak into later tests.
  static void SetUpTestSuite() {
    testing::ensureOffscreenApplication();
    take_ = new testing::ScratchFolder;
    testing::makeCountingTake(take_->path());
  }
  static void TearDownTestSuite() { delete take_; }
  static inline testing::ScratchFolder* take_ = nullptr;
};

TEST_F(CanvasPictureTest, ThePlayerShowsTheBackdropPaddingAndShape) {
  testing::ScratchFolder folder;
  const auto url = folder.path() / "Counting.brevn";
  std::filesystem::copy(take_->path() / "Counting.brevn", url, std::filesystem::copy_options::recursive);
  const Manifest manifest = Manifest::load(url);
  // Saved into the copy before load(), so that the model starts from this edit.
  testing::plainEdit(manifest, {testing::seg("s1", 0, 3000)}).save(url);  // no backdrop: the screen fills the frame

  EditorModel::Environment environment;
  environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorModel model(ProjectBundle{url}, environment);
  QUndoStack undo;
  model.setUndoStack(&undo);
  model.load();
  // Positions are fractions of the frame, so they keep their meaning when its size changes;
  // scaling by width - 1 puts 1.0 on the last column. Without a frame the result is -1 throughout,
  // which never counts as white, so a wait goes on.
  const auto pixel = [&](double fx, double fy) {
    const auto frame = model.player().frame();
    if (!frame) return std::array<int, 3>{-1, -1, -1};
    const auto* p = frame->at(int(fx * (frame->width - 1)), int(fy * (frame->height - 1)));
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // A threshold, not an exact 255, leaves room for slight differences in colour.
  const auto white = [](std::array<int, 3> c) { return c[0] > 220 && c[1] > 220 && c[2] > 220; };
  ASSERT_TRUE(testing::waitUntil([&] { return model.player().frame() != nullptr; }));
  EXPECT_FALSE(white(pixel(0.02, 0.5))) << "the dark first frame fills the picture";

  OutputFrameRows section(InspectorEditor{&model, &undo});
  QObject::connect(&model, &EditorModel::documentChanged, [&] { section.show(model.document()->canvas, false); });
  section.show(model.document()->canvas, false);
  const auto plain = BackdropCarousel::swatches(BackdropCarousel::Shelf::plain);
  section.carousel()->pick(plain[4]);  // white
  ASSERT_EQ(model.document()->canvas.backdrop, plain[4]);
  // The probe is almost at the left edge, where even a narrow margin shows; the centre must still
  // be the dark recording.
  EXPECT_TRUE(testing::waitUntil([&] { return white(pixel(0.005, 0.5)); })) << "the backdrop shows at the edge";
  EXPECT_FALSE(white(pixel(0.5, 0.5))) << "the screen sits inside it";

  InspectorFixture::drag(*section.padding(), {0.1, 0.16}, 0, 0.16);
  // The probe moves in from 0.005 to 0.12 of the width, so the thin margin seen before is no
  // longer enough.
  EXPECT_TRUE(testing::waitUntil([&] { return white(pixel(0.12, 0.5)); })) << "a wider margin";

  section.shape()->activated(3);  // square
  // The shape changes the size of the frame itself, so equal sides are the proof, once such a
  // frame has been drawn.
  EXPECT_TRUE(testing::waitUntil([&] {
    const auto frame = model.player().frame();
    return frame && frame->width == frame->height;
  })) << "a square frame";
  EXPECT_EQ(undo.text(undo.count() - 1), QStringLiteral("Shape"));
}

}  // namespace
}  // namespace brevanto
