// The caption rows: switching captions on, the look and every override as one
// named step each, the rows a look shows, and the reset to the look's own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "design/SegmentedControl.h"
#include "editor/inspector/CaptionChoiceRows.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/LookPickers.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

// The section as the inspector holds it, offering three installed fonts.
struct CaptionsFixture : InspectorFixture {
  // The second base argument decides whether the project has a transcript. The font list is passed
  // in by name, so the font picker's rows do not depend on what the machine has installed.
  explicit CaptionsFixture(bool transcript = true)
      : InspectorFixture(false, transcript),
        section(editor(), captionFontsAmong({"Anton-Regular", "BebasNeue-Regular", "Menlo-Bold"})) {
    refresh();
    // Only document changes are connected to refresh(). A test that changes the transcript calls
    // refresh() itself.
    QObject::connect(model.get(), &EditorModel::documentChanged, &section, [this] { refresh(); });
  }
  void refresh() {
    const auto& t = model->transcript();
    // A missing transcript and one without words both count as having no words, so the section is
    // told the same thing in either case.
    section.show(document().captions, t && !t->words.empty());
  }
  // The last undo step's name, and how many there are.
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }

  CaptionChoiceRows section;
};

// Chooses by label, as a person would. The assertion leaves this helper before activated(-1) could
// be sent, but it ends only the helper: the calling test runs on with the failure recorded.
void pickEntry(QComboBox* picker, const QString& label) {
  const int row = picker->findText(label);
  ASSERT_GE(row, 0) << label.toStdString();
  picker->activated(row);
}

TEST(CaptionChoiceRowsTest, CaptionsOffShowOnlyTheToggleAndTurnOnAsClassic) {
  CaptionsFixture f;
  ASSERT_FALSE(f.document().captions);
  EXPECT_TRUE(f.section.showsRow(f.section.showCaptions()));
  EXPECT_FALSE(f.section.showsRow(f.section.font()));
  EXPECT_FALSE(f.section.showsRow(f.section.gallery()));
  EXPECT_TRUE(f.section.footer().isEmpty());

  f.section.showCaptions()->click();
  ASSERT_TRUE(f.document().captions);
  // Switching on stores a default-constructed style with no override set, which is why the reset
  // row stays hidden below.
  EXPECT_EQ(*f.document().captions, CaptionStyle{});
  EXPECT_EQ(f.document().captions->preset, "classic");
  EXPECT_EQ(f.lastStep(), QStringLiteral("Show Captions"));
  EXPECT_TRUE(f.section.showsRow(f.section.font()));
  EXPECT_FALSE(f.section.showsRow(f.section.resetButton())) << "no override yet";

  f.section.showCaptions()->click();
  EXPECT_FALSE(f.document().captions);
  // One step for on and one for off.
  EXPECT_EQ(f.undo.count(), 2);
}

TEST(CaptionChoiceRowsTest, WithoutWordsTheToggleIsOffLimitsButStyledCaptionsStayUsable) {
  CaptionsFixture f(false);
  EXPECT_FALSE(f.section.showCaptions()->isEnabled());
  EXPECT_EQ(f.section.footer(), QStringLiteral("Captions come from the transcript, which isn't ready yet."));
  // The toggle is disabled here, so captions are switched on through the model, as in a project
  // that already had them styled.
  f.model->edit("On", &f.undo, [](EditDocument& d) { d.captions = CaptionStyle{}; });
  EXPECT_TRUE(f.section.font()->isEnabled());
  EXPECT_TRUE(f.section.showsRow(f.section.size()));
  Transcript empty;
  // The transcript now exists but holds no words, which is the other way to reach the disabled
  // toggle.
  f.model->setTranscript(empty);
  f.refresh();
  EXPECT_FALSE(f.section.showCaptions()->isEnabled()) << "a transcript without words";
}

TEST(CaptionChoiceRowsTest, EveryControlWritesItsOverrideAsOneNamedStep) {
  CaptionsFixture f;
  f.section.showCaptions()->click();
  // Each row gives the step's expected name, the action, and a check on the stored style. The rows
  // run in order on one document, so the overrides pile up, and the checks after the loop rely on
  // that.
  struct Case {
    const char* action;
    std::function<void()> use;
    std::function<bool(const CaptionStyle&)> stored;
  } cases[] = {
      {"Caption Look", [&] { f.section.gallery()->pick("bold"); },
       [](const CaptionStyle& c) { return c.preset == "bold"; }},
      {"Caption Emphasis", [&] { f.section.emphasis()->click(); },
       [](const CaptionStyle& c) { return c.emphasis == true; }},
      {"Caption Font", [&] { pickEntry(f.section.font(), "Bebas Neue"); },
       [](const CaptionStyle& c) { return c.fontID == "bebas"; }},
      {"Caption Position", [&] { f.section.position()->activated(1); },
       [](const CaptionStyle& c) { return c.position == CaptionStyle::Position::top; }},
      {"Caption Words", [&] { pickEntry(f.section.words(), "1 at a time"); },
       [](const CaptionStyle& c) { return c.words == 1; }},
      {"Caption Words", [&] { pickEntry(f.section.words(), "Up to 6"); },
       [](const CaptionStyle& c) { return c.words == 6; }},
      {"Caption Entrance", [&] { pickEntry(f.section.entrance(), "Slide up"); },
       [](const CaptionStyle& c) { return c.entrance == CaptionLook::Entrance::slideUp; }},
      {"Caption Colour", [&] { f.section.textColor()->pick(SwatchRow::palette()[2]); },
       [](const CaptionStyle& c) { return c.textColor == SwatchRow::palette()[2]; }},
      {"Caption Accent", [&] { f.section.accentColor()->pick(SwatchRow::palette()[3]); },
       [](const CaptionStyle& c) { return c.accentColor == SwatchRow::palette()[3]; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Counted afresh for each row: the first use must add exactly one step, and repeating the same
    // choice must add none.
    const int before = f.undo.count();
    c.use();
    ASSERT_EQ(f.undo.count(), before + 1);
    EXPECT_EQ(f.lastStep(), QString::fromLatin1(c.action));
    EXPECT_TRUE(c.stored(*f.document().captions));
    if (std::string_view(c.action) == "Caption Emphasis") continue;  // a second click turns it off
    c.use();
    EXPECT_EQ(f.undo.count(), before + 1) << "the same choice again";
  }
  // The look was picked first and the overrides came after it, so finding both "bold" and the font
  // here shows that neither write wiped out the other.
  const CaptionStyle styled = *f.document().captions;
  EXPECT_EQ(styled.preset, "bold") << "overrides keep the look, and the look keeps them";
  EXPECT_EQ(styled.fontID, "bebas");

  // Dragging the size from 100% to 140% is one step.
  testing::InspectorFixture::drag(*f.section.size(), {1.1, 1.25, 1.4}, 0.6, 1.6);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Caption Size"));
  // The drag's last position, 1.4 on a scale from 0.6 to 1.6, is what is stored, and the row
  // writes it as 140%.
  EXPECT_NEAR(f.document().captions->size, 1.4, 1e-9);
  EXPECT_EQ(f.section.size()->valueText()->text(), QStringLiteral("140%"));

  // The reset keeps the look and drops every override, emphasis too.
  ASSERT_TRUE(f.section.showsRow(f.section.resetButton()));
  f.section.resetButton()->click();
  EXPECT_EQ(f.lastStep(), QStringLiteral("Reset Caption Look"));
  // Comparing with a default style that differs only in its preset covers the whole style at once,
  // so an override the reset forgot, the size included, would fail here.
  CaptionStyle expected;
  expected.preset = "bold";
  EXPECT_EQ(*f.document().captions, expected);
  EXPECT_FALSE(f.section.showsRow(f.section.resetButton()));
}

TEST(CaptionChoiceRowsTest, LooksOwnEntriesStoreNothingAndHideTheReset) {
  CaptionsFixture f;
  // Sets three overrides and emphasis in one edit and leaves the preset at its default, so the
  // section has to show a style it did not write itself.
  f.model->edit("Styled", &f.undo, [](EditDocument& d) {
    CaptionStyle c;
    c.fontID = "anton";
    c.words = 3;
    c.entrance = CaptionLook::Entrance::drop;
    c.emphasis = true;
    d.captions = c;
  });
  EXPECT_EQ(f.section.font()->currentText(), QStringLiteral("Anton"));
  EXPECT_EQ(f.section.words()->currentText(), QStringLiteral("Up to 3"));
  EXPECT_EQ(f.section.entrance()->currentText(), QStringLiteral("Drop"));
  // Row 0 names the entrance of the look, Fade for the default preset, even though the override in
  // force is Drop.
  EXPECT_EQ(f.section.entrance()->itemText(0), QStringLiteral("Look's own (Fade)"));
  pickEntry(f.section.font(), "The look's own");
  pickEntry(f.section.words(), "Look's own");
  // Font and words are cleared by now, so one remaining override is enough to keep the reset on
  // offer. Clearing the entrance next is what hides it.
  EXPECT_TRUE(f.section.showsRow(f.section.resetButton())) << "the entrance is still overridden";
  f.section.entrance()->activated(0);
  const CaptionStyle& c = *f.document().captions;
  EXPECT_FALSE(c.fontID);
  EXPECT_FALSE(c.words);
  EXPECT_FALSE(c.entrance);
  // Emphasis is still true at this point. It does not bring up the reset on its own, although
  // pressing the reset does clear it.
  EXPECT_FALSE(f.section.showsRow(f.section.resetButton())) << "emphasis does not count";

  // Off stores the look's own, never false.
  f.section.emphasis()->click();
  EXPECT_EQ(f.document().captions->emphasis, std::nullopt);
  // The look's own entrance names the preset's, whatever the override.
  f.section.gallery()->pick("comic");
  // With the look changed to comic, row 0 goes from Fade to Bounce, so its label has to be rebuilt
  // when the look changes.
  EXPECT_EQ(f.section.entrance()->itemText(0), QStringLiteral("Look's own (Bounce)"));
}

TEST(CaptionChoiceRowsTest, ADraggedHeightShowsAutoUntilAPositionReplacesIt) {
  CaptionsFixture f;
  // Stores a named position and a dragged height together. The height wins: the picker shows Auto
  // at row 0 although bottom is stored.
  f.model->edit("Drag", &f.undo, [](EditDocument& d) {
    CaptionStyle c;
    c.position = CaptionStyle::Position::bottom;
    c.y = 0.3;
    d.captions = c;
  });
  EXPECT_EQ(f.section.position()->currentIndex(), 0) << "Auto";
  f.section.position()->activated(1);
  EXPECT_EQ(f.document().captions->position, CaptionStyle::Position::top);
  // Choosing a position has to clear the height as well as store top. With y left at 0.3 the
  // picker would go on showing Auto.
  EXPECT_FALSE(f.document().captions->y);
  EXPECT_EQ(f.section.position()->currentIndex(), 1);
}

TEST(CaptionChoiceRowsTest, OnlyActiveWordAndPillLooksOfferAnAccent) {
  CaptionsFixture f;
  f.section.showCaptions()->click();
  // Walks the built-in list itself, so a look added there is checked too, with no change to this
  // test.
  for (const CaptionLook& look : CaptionLook::builtIn()) {
    SCOPED_TRACE(look.id);
    f.section.gallery()->pick(look.id);
    const bool accent =
        look.animation == CaptionLook::Animation::activeWord || look.animation == CaptionLook::Animation::pill;
    // Checked in both directions: the row must appear for the two kinds of animation that use an
    // accent and disappear again for the others.
    EXPECT_EQ(f.section.showsRow(f.section.accentColor()), accent);
  }
  std::string names;
  // Every row is joined with its order kept and without skipping rows that lack data, so an extra
  // or moved entry changes the string. The list goes from 4 straight to 6.
  for (int i = 0; i < f.section.words()->count(); ++i) names += f.section.words()->itemText(i).toStdString() + "|";
  EXPECT_EQ(names, "Look's own|1 at a time|Up to 2|Up to 3|Up to 4|Up to 6|");
}

TEST(CaptionChoiceRowsTest, AFontThatIsNotInstalledIsNotOffered) {
  CaptionsFixture f;
  f.section.showCaptions()->click();
  QStringList offered;
  // Rows without item data are skipped. The look's own entry is kept, so it must carry valid data
  // even though choosing it stores no font.
  for (int i = 0; i < f.section.font()->count(); ++i)
    if (f.section.font()->itemData(i).isValid()) offered << f.section.font()->itemText(i);
  // The fixture's names Anton-Regular, BebasNeue-Regular and Menlo-Bold appear under their display
  // labels, after the look's own entry. Any other font the section knows must be absent.
  EXPECT_EQ(offered, (QStringList{"The look's own", "Anton", "Bebas Neue", "Menlo"}));
}

}  // namespace
}  // namespace brevanto
