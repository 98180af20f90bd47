// The inspector's building blocks: value texts, colour texts, the caption fonts, and
// the bindings and slider rows committing to a model as one undo step each.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/OutputFrameRows.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

// Several of these tests create widgets, which Qt allows only once an application object exists,
// so one is made for the suite before the first test runs. Tests that edit build their own
// InspectorFixture, so a document or an undo count never carries over and the counts below can be
// exact.
class BoundControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
};

TEST_F(BoundControlsTest, ValueTextsRoundHalfAwayFromZero) {
  // 0.125 is exactly 12.5 percent, a true tie in binary, so it shows which way halves go: 13, and
  // -13 for its negative, not -12.
  const std::pair<double, const char*> percents[] = {{0.6, "60%"}, {1.0, "100%"}, {3.0, "300%"},   {0.125, "13%"},
                                                     {0.08, "8%"}, {0, "0%"},     {-0.125, "-13%"}};
  for (const auto& [value, text] : percents) EXPECT_EQ(percentText(value), QString::fromUtf8(text)) << value;
  // The choice between Off and a number is made on the rounded percent: 0.004 is 0.4%, rounds to 0
  // and reads Off, while 0.005 rounds up to 1%. A negative value reads Off as well.
  const std::pair<double, const char*> offs[] = {{0, "Off"}, {0.004, "Off"}, {0.005, "1%"}, {0.5, "50%"}, {-1, "Off"}};
  for (const auto& [value, text] : offs) EXPECT_EQ(offOrPercentText(value), QString::fromUtf8(text)) << value;
  // Corners are shown in thousandths without a unit, so 0.0125 is 12.5 and rounds to 13.
  const std::pair<double, const char*> corners[] = {{0.03, "30"}, {0.06, "60"}, {0.0125, "13"}, {0, "0"}};
  for (const auto& [value, text] : corners) EXPECT_EQ(CanvasRows::cornersText(value), QString::fromUtf8(text)) << value;
  // Converting NaN to an integer is undefined in C++, so the text has to settle on 0% before any
  // such conversion.
  EXPECT_EQ(percentText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0%"));
}

TEST_F(BoundControlsTest, ColourTextsReadTheHexFormsAndWriteUpperCase) {
  // One leading # is optional, blanks around the text are dropped, and three digits are doubled
  // one by one, so abc becomes AABBCC. The last case has six characters after the #, but one is a
  // minus sign that a plain number parser would accept, so the digits have to be checked
  // themselves.
  struct Case {
    const char* text;
    std::optional<QRgb> colour;
  } cases[] = {
      {"#7CF7FF", qRgb(0x7C, 0xF7, 0xFF)},
      {"  7cf7ff\t", qRgb(0x7C, 0xF7, 0xFF)},
      {"#abc", qRgb(0xAA, 0xBB, 0xCC)},
      {"##abc", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#GG0000", std::nullopt},
      {"", std::nullopt},
      {"white", std::nullopt},
      {"#-12345", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto colour = colorFromHex(c.text);
    // This has to stop the test on a mismatch, because the comparison below dereferences the
    // expected colour whenever one was read.
    ASSERT_EQ(colour.has_value(), c.colour.has_value());
    if (colour) {
      EXPECT_EQ(colour->rgb(), *c.colour);
    }
  }
  EXPECT_EQ(hexString(QColor(0x12, 0xab, 0xEF)), "#12ABEF");
  EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), "#8000FF") << "127.5 rounds up";
  EXPECT_EQ(hexString(QColor()), "#000000");
  EXPECT_EQ(hexString(QColor::fromHsvF(0, 1, 1)), "#FF0000") << "converted to sRGB first";
}

TEST_F(BoundControlsTest, OnlyInstalledCaptionFontsAreOfferedInTableOrder) {
  // The names are given out of order: Menlo comes first here and last in the result. The name that
  // is no caption font is dropped without disturbing the others.
  const auto fonts = captionFontsAmong({"Menlo-Bold", "Anton-Regular", "NotACaptionFont", "Montserrat-Black"});
  std::vector<std::string> ids;
  for (const auto& f : fonts) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"montserrat", "anton", "menlo"}));
  EXPECT_TRUE(captionFontsAmong({}).empty());
}

TEST_F(BoundControlsTest, ASliderDragIsOneStepAndADragBackIsNone) {
  InspectorFixture f;
  SliderRow row(f.editor(), 0, 1, QStringLiteral("Padding"), percentText,
                [](EditDocument& d, double v) { d.canvas.padding = v; });
  // The row and the document are each brought to 0.2, and the step count is taken after that edit,
  // so everything below is measured from the same start.
  row.showValue(0.2);
  f.model->edit("Set", &f.undo, [](EditDocument& d) { d.canvas.padding = 0.2; });
  const int before = f.undo.count();

  QSlider* slider = row.slider();
  // Pressing the slider in code makes Qt report the position changes that follow as a drag, which
  // lasts until setSliderDown(false).
  slider->setSliderDown(true);
  for (double v : {0.3, 0.45, 0.6}) {
    // The row runs from 0 to 1, so a value times kSteps is its slider position.
    slider->setSliderPosition(int(v * SliderRow::kSteps));
    EXPECT_DOUBLE_EQ(f.document().canvas.padding, v) << "live while dragged";
    EXPECT_EQ(f.undo.count(), before) << "no step while dragged";
  }
  row.showValue(0.9);  // a refresh during the drag leaves the thumb alone
  EXPECT_EQ(slider->sliderPosition(), int(0.6 * SliderRow::kSteps));
  // The thumb moves once more after the ignored refresh, so the step recorded on release must hold
  // this last value and neither 0.6 nor the refreshed 0.9.
  slider->setSliderPosition(int(0.7 * SliderRow::kSteps));
  slider->setSliderDown(false);
  ASSERT_EQ(f.undo.count(), before + 1);
  EXPECT_EQ(f.undo.text(f.undo.count() - 1), QStringLiteral("Padding"));
  EXPECT_DOUBLE_EQ(f.document().canvas.padding, 0.7);
  EXPECT_EQ(row.valueText()->text(), QStringLiteral("70%"));
  f.undo.undo();
  EXPECT_DOUBLE_EQ(f.document().canvas.padding, 0.2) << "the whole drag undoes at once";
  // Redoing puts 0.7 back, which is where the next drag has to begin for its last value to count
  // as a return.
  f.undo.redo();

  InspectorFixture::drag(row, {0.5, 0.1, 0.7}, 0, 1);
  EXPECT_EQ(f.undo.count(), before + 1) << "released where it started";
  EXPECT_DOUBLE_EQ(f.document().canvas.padding, 0.7);

  // A key step is one step of its own.
  slider->setFocus();
  // One arrow key moves the value by a hundredth of the row's range, from 0.70 to 0.71, and
  // commits at once because no press or release surrounds it.
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(f.undo.count(), before + 2);
  EXPECT_NEAR(f.document().canvas.padding, 0.71, 1e-9);
}

TEST_F(BoundControlsTest, ADragCutShortByTheRowGoingAwayIsStillOneStep) {
  InspectorFixture f;
  const auto set = [](EditDocument& d, double v) { d.canvas.padding = v; };
  auto row = std::make_unique<SliderRow>(f.editor(), 0, 1, QStringLiteral("Padding"), percentText, set);
  row->slider()->setSliderDown(true);
  row->slider()->setSliderPosition(SliderRow::kSteps / 2);
  // The row is destroyed with its slider still down, so no release will ever arrive. The step has
  // to be recorded on the way out, or the 0.5 already live in the document could not be undone.
  row.reset();
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_DOUBLE_EQ(f.document().canvas.padding, 0.5);
  // The next drag starts from the edit as it is, not from the first drag's start.
  SliderRow next(f.editor(), 0, 1, QStringLiteral("Corners"), percentText, set);
  InspectorFixture::drag(next, {0.8}, 0, 1);
  // The second drag took the padding from 0.5 to 0.8. A start left over from the first row would
  // make this undo return to the padding the document had before either drag.
  f.undo.undo();
  EXPECT_DOUBLE_EQ(f.document().canvas.padding, 0.5);
}

TEST_F(BoundControlsTest, ASliderDraggedWithTheMouseLeavesOneStep) {
  InspectorFixture f;
  SliderRow row(f.editor(), 0, 1, QStringLiteral("Padding"), percentText,
                [](EditDocument& d, double v) { d.canvas.padding = v; });
  row.resize(300, 30);
  row.show();
  row.showValue(f.document().canvas.padding);
  QSlider* slider = row.slider();
  const QRect groove = slider->rect();
  const int y = groove.center().y();
  // The current value is turned into a pixel offset across the slider's width so that the press
  // lands on the handle. Only a press on the handle begins a drag in Qt.
  const int startX = QStyle::sliderPositionFromValue(0, SliderRow::kSteps, slider->value(), slider->width());
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(startX + 4, y));
  for (int x = startX + 10; x < startX + 120; x += 10) {
    // A move event names no button as its cause and lists the held one separately, so the left
    // button goes in the second place. The loop sends eleven moves, from 10 to 110 pixels past the
    // start, and the release comes at 120.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
  }
  EXPECT_EQ(f.undo.count(), 0);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(startX + 120, y));
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.text(0), QStringLiteral("Padding"));
  // How many steps a pixel is worth depends on the style and the handle's width, so only a lower
  // bound is checked.
  EXPECT_GT(f.document().canvas.padding, 0.2);
}

TEST_F(BoundControlsTest, TogglesAndPickersRecordNothingForTheValueAlreadySet) {
  InspectorFixture f;
  QCheckBox toggle;
  bindToggle(&toggle, f.editor(), QStringLiteral("Shadow"), [](EditDocument& d, bool on) { d.canvas.shadow = on; });
  ASSERT_TRUE(f.document().canvas.shadow);
  showChecked(&toggle, false);  // a stale toggle: its click sets what the edit has
  toggle.click();
  EXPECT_EQ(f.undo.count(), 0) << "the value already set";
  // The toggle now agrees with the document, so this click really turns the shadow off and is
  // recorded.
  toggle.click();
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.text(0), QStringLiteral("Shadow"));
  EXPECT_FALSE(f.document().canvas.shadow);

  QComboBox picker;
  bindPicker(&picker, {"Fill", "Fit"}, {}, f.editor(), QStringLiteral("Screen Fit"), [](EditDocument& d, int i) {
    d.canvas.screenFit = i == 0 ? CanvasStyle::ScreenFit::fill : CanvasStyle::ScreenFit::fit;
  });
  showChoice(&picker, 1);
  EXPECT_EQ(f.undo.count(), 1) << "showing a value commits nothing";
  // Qt sends activated for a user's choice but not when code sets the current entry, which is how
  // showing a value stays silent. Sending it by hand stands in for a choice from the list.
  picker.activated(0);
  EXPECT_EQ(f.undo.count(), 2);
  EXPECT_EQ(f.document().canvas.screenFit, CanvasStyle::ScreenFit::fill);
  picker.activated(0);
  EXPECT_EQ(f.undo.count(), 2);
}

TEST_F(BoundControlsTest, AColourThatIsNoHexShowsWhiteAndAPickStoresHexText) {
  InspectorFixture f;
  // The setter writes into the document's style text, so the exact string a pick stores can be
  // read back.
  ColorButton button(f.editor(), QStringLiteral("Outline Colour"),
                     [](EditDocument& d, const std::string& hex) { d.style = hex; });
  button.showColor("not a colour");
  EXPECT_EQ(button.color(), QColor(Qt::white));
  button.showColor("#7cf7ff");
  EXPECT_EQ(button.color(), QColor(0x7C, 0xF7, 0xFF));
  // The button already shows this colour, yet the pick is recorded: what decides is whether the
  // document changes, not what the button shows. The second pick below finds the same text stored
  // and adds nothing.
  button.pick(QColor(0x7C, 0xF7, 0xFF));
  EXPECT_EQ(f.document().style, "#7CF7FF");
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.text(0), QStringLiteral("Outline Colour"));
  button.pick(QColor(0x7C, 0xF7, 0xFF));
  EXPECT_EQ(f.undo.count(), 1) << "the same colour again";
}

}  // namespace
}  // namespace brevanto
