// The export sheet's list of presets: one row selected whatever the person does,
// the size picker choosing its row, clicks anywhere on a row, digits of one width
// in the detail lines, and the sheet's phases told apart by their payloads.
#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include "compositor/ProjectFixtures.h"
#include "design/DesignTokens.h"
#include "design/FixedDigitsLabel.h"
#include "design/SegmentedControl.h"
#include "editor/exportsheet/ExportSheet.h"
#include "editor/exportsheet/PresetRow.h"
#include "support/ScratchTest.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using K = ExportPreset::Kind;
using T = ProjectBundle::Track;
using Model = ExportSheetModel;
using testing::seg;

// Shows a sheet with empty hooks and a renderer that returns at once without writing a file. That
// is enough here, as these tests only select presets and never start an export.
class PresetRowTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    project.bundle = ProjectBundle{dir / "Rows.brevn"};
    project.manifest = testing::takeManifest(1920, 1080, {T::screen, T::microphone}, 95);
    project.document = testing::plainEdit(*project.manifest, {seg("s1", 0, 95000)});
    project.canvas = ExportSize{1920, 1080};
    Model::Environment e;
    e.project = [this] { return project; };
    e.render = [](const Model::Request& r, const std::function<void(double)>&, std::stop_token) {
      return ExportedProject{r.destination, {}};
    };
    sheet = std::make_unique<ExportSheet>(std::move(e), ExportSheet::Hooks{});
    sheet->show();
    // Clicks are aimed at coordinates, so the window must be on screen and laid out first. A fatal
    // failure in SetUp keeps the test body from running on a sheet that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  }

  QList<PresetRow*> rows() const { return sheet->findChildren<PresetRow*>(); }
  PresetRow* row(const char* name) const { return sheet->findChild<PresetRow*>(QString::fromUtf8(name)); }
  SegmentedControl* sizes() const { return sheet->findChild<SegmentedControl*>(QStringLiteral("sizeLimit")); }

  // The names of the selected rows.
  QStringList selected() const {
    QStringList out;
    for (auto* r : rows())
      if (r->isSelected()) out << r->objectName();
    return out;
  }

  static void click(QWidget* w, QPoint at) {
    // Delivers pending layout and update events first, so the point is hit on the geometry as it
    // now stands.
    QApplication::sendPostedEvents();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
  }

  Model::Project project;
  std::unique_ptr<ExportSheet> sheet;
};

TEST_F(PresetRowTest, ExactlyOneRowIsSelectedWhateverIsDone) {
  // One row for each standard preset, and one more for the fit-under choice.
  ASSERT_EQ(rows().size(), qsizetype(ExportPreset::standard().size() + 1));
  EXPECT_EQ(selected(), QStringList{QStringLiteral("preset.universal1080")}) << "at first";
  testing::saveScreenshot(*sheet, "export-sheet-rows-first-selected");

  // The steps share one sheet and build on each other. The click on the fit row expects 10 MB only
  // because an earlier step picked that figure, so reordering them changes what is right. An empty
  // row name means that only the preset and the number of selected rows are checked.
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* row;
    ExportPreset preset;
  } steps[] = {
      {"a click on the last fixed preset",
       [&] {
         // Relies on the rows being found in list order with the fit row last: for N standard
         // presets the fixed ones are 0 to N-1 and the fit row is N.
         click(rows()[qsizetype(ExportPreset::standard().size()) - 1], {20, 20});
       },
       "", ExportPreset::standard().back()},
      {"50 MB in the picker while another row is selected", [&] { click(sizes(), sizes()->segmentRect(2).center()); },
       "preset.fit", ExportPreset::fitUnder(50)},
      {"another figure keeps the fit row", [&] { click(sizes(), sizes()->segmentRect(0).center()); }, "preset.fit",
       ExportPreset::fitUnder(10)},
      {"back to the first preset",
       [&] {
         click(row("preset.universal1080"), {20, 20});
       },
       "preset.universal1080", ExportPreset(K::universal1080)},
      {"the fit row's own click keeps its figure",
       [&] {
         click(row("preset.fit"), {20, 20});
       },
       "preset.fit", ExportPreset::fitUnder(10)},
      {"a preset set from elsewhere", [&] { sheet->model().setPreset(ExportPreset(K::universal1080)); },
       "preset.universal1080", ExportPreset(K::universal1080)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(sheet->model().preset(), step.preset);
    const QStringList on = selected();
    ASSERT_EQ(on.size(), 1) << on.join(QLatin1Char(' ')).toStdString();
    if (*step.row) {
      EXPECT_EQ(on[0].toStdString(), step.row);
    }
    // Wrapped in a string_view so that the characters are compared and not the two pointers.
    if (std::string_view(step.row) == "preset.fit") {
      EXPECT_EQ(row("preset.fit")->detail().toStdString(), sheet->model().presetDetail(step.preset))
          << "the detail follows the figure";
    }
  }
  click(sizes(), sizes()->segmentRect(1).center());
  QTest::qWait(50);
  testing::saveScreenshot(*sheet, "export-sheet-rows-fit-selected");
}

TEST_F(PresetRowTest, TheWholeRowTakesTheClick) {
  PresetRow* target = row("preset.fit");
  ASSERT_NE(target, nullptr);
  QApplication::sendPostedEvents();
  EXPECT_GE(target->width(), ExportSheet::kWidth - 48 - 2) << "the row spans the sheet";
  const QPoint emptyRight(target->width() - 4, target->height() / 2);
  // No child widget lies under this point, so the click tests the bare surface of the row and not
  // a label on it.
  ASSERT_EQ(target->childAt(emptyRight), nullptr) << "nothing is drawn there";
  click(target, emptyRight);
  // Only the kind is compared, since which figure the fit row starts with is not the concern here.
  EXPECT_EQ(sheet->model().preset().kind(), K::fitUnder);

  PresetRow* first = row("preset.universal1080");
  click(first, {first->width() - 2, first->height() - 2});
  EXPECT_EQ(sheet->model().preset(), ExportPreset(K::universal1080)) << "its corner too";
}

TEST_F(PresetRowTest, ARowShowsOnlyWhatItIsGiven) {
  int runs = 0;
  // A row on its own, without sheet or model, so nothing but the row's own code can change its
  // selection.
  PresetRow r(QStringLiteral("Title"), QStringLiteral("H.264 \u00B7 \u2248 12 MB"), true, [&] { ++runs; });
  EXPECT_EQ(r.title(), QStringLiteral("Title"));
  EXPECT_TRUE(r.isSelected());
  r.setSelected(false);
  EXPECT_FALSE(r.isSelected());
  // The action here only counts and selects nothing. A checkable button would normally toggle
  // itself on a click, and the checks below make sure that the row does not.
  r.click();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(r.isSelected()) << "the action decides what is selected, not the click";
  EXPECT_FALSE(r.isChecked()) << "and what assistive tools are told";
  r.setSelected(true);
  EXPECT_TRUE(r.isChecked());
  const QMargins insets = r.layout()->contentsMargins();
  EXPECT_EQ(insets, QMargins(12, 12, 12, 12));
}

TEST(FixedDigitsLabelTest, DigitsTakeOneWidth) {
  testing::ensureOffscreenApplication();
  for (const QFont& font : {DesignFont::caption(), DesignFont::body(), DesignFont::headline()}) {
    SCOPED_TRACE(font.pixelSize());
    // In a proportional font a 1 is often narrower than an 8, which would make the line shift as
    // figures change. Texts with equally many digits must therefore measure the same, while the
    // fourth digit in the last check must still add width.
    const qreal ones = FixedDigitsLabel::advance(QStringLiteral("\u2248 111 MB"), font);
    for (const char* other : {"\u2248 888 MB", "\u2248 407 MB", "\u2248 999 MB"})
      EXPECT_DOUBLE_EQ(FixedDigitsLabel::advance(QString::fromUtf8(other), font), ones) << other;
    EXPECT_GT(FixedDigitsLabel::advance(QStringLiteral("\u2248 1111 MB"), font), ones);
  }
}

TEST(ExportSheetPhaseTest, PhasesAreEqualByCaseAndPayload) {
  using P = Model::Phase;
  // Phases are equal when they hold the same case and the payloads match in every field: Done with
  // 10 and Done with 11 bytes differ although the path is the same. Cases without a payload are
  // equal to themselves.
  struct Case {
    const char* name;
    P a, b;
    bool equal;
  } cases[] = {
      {"choosing", Model::Choosing{}, Model::Choosing{}, true},
      {"exporting", Model::Exporting{}, Model::Exporting{}, true},
      {"same file and size", Model::Done{"/a/b.mp4", 10}, Model::Done{"/a/b.mp4", 10}, true},
      {"same file, other size", Model::Done{"/a/b.mp4", 10}, Model::Done{"/a/b.mp4", 11}, false},
      {"other file", Model::Done{"/a/b.mp4", 10}, Model::Done{"/a/c.mp4", 10}, false},
      {"same message", Model::Failed{"No room."}, Model::Failed{"No room."}, true},
      {"other message", Model::Failed{"No room."}, Model::Failed{"No disk."}, false},
      {"other case", Model::Choosing{}, Model::Exporting{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
  // The order of the alternatives is fixed here because a default-constructed variant holds its
  // first one, and code that uses the index depends on it. The extra parentheses keep the commas
  // in the template arguments from splitting the macro's argument.
  EXPECT_TRUE((std::is_same_v<std::variant_alternative_t<0, P>, Model::Exporting>)) << "exporting comes first";
  EXPECT_TRUE((std::is_same_v<std::variant_alternative_t<3, P>, Model::Choosing>));
  EXPECT_EQ(std::variant_size_v<P>, 4U);
}

}  // namespace
}  // namespace brevanto
