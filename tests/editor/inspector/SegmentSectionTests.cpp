// The segment section on the offscreen platform over a real editor model and undo
// stack: which rows each segment shows, and what each control stores, under which
// undo step, with undo bringing the earlier edit back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include "config/Settings.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/SegmentSection.h"
#include "editor/inspector/SelectionPickers.h"
#include "foundation/Files.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

// A fixture whose second segment carries a callout and a design, whose third has an
// 800 ms transition, and whose project default is side by side.
struct SegmentFixture : InspectorFixture {
  // Passes the camera choice on to the base fixture, then prepares the project. A test has to
  // select a segment itself before it looks at rows.
  explicit SegmentFixture(bool camera = true) : InspectorFixture(camera) {
    // The setup edit must not count as a step: tests read the undo stack as empty right after it,
    // so their own first edit is step 1. Later "Setup" edits in the tests pass the same null
    // second argument for the same reason.
    model->edit("Setup", nullptr, [](EditDocument& d) {
      d.canvas.defaultLayout = SegmentLayout::split;
      auto& s2 = d.timeline.segments[1];
      s2.callout = Callout{};
      s2.design = LayoutDesign::builtins().front();
      d.timeline.segments[2].transitionIn = Transition{Transition::Kind::dissolve, 800};
    });
    // The settings live in a file inside the fixture's own folder, so a test neither reads nor
    // changes the settings of whoever runs it, and each fixture starts without stored keys. The
    // pointer is shared with the section, which lets a test read back what a click wrote.
    settings = std::make_shared<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((folder.path() / "settings.conf").string()), QSettings::IniFormat));
    section()->setSettings(settings);
  }
  SegmentSection* section() const { return inspector->segment(); }
  // Indexes count from zero while the ids count from one, so segment(1) is "s2" and segment(2) is
  // "s3". It asks the document again on each call, so a check after an edit or an undo sees the
  // current state.
  const Timeline::Segment& segment(std::size_t i) const { return document().timeline.segments[i]; }
  void select(const char* id) { state.setSelectedSegment(std::string(id)); }
  // Names the newest entry on the stack, or an empty string when there is none. An undone step
  // stays on the stack for redo, so after undo() this still names that step until a new edit
  // replaces it.
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }
  std::shared_ptr<Settings> settings;
};

TEST(SegmentSectionTest, RowsFollowTheSegmentAndTheTake) {
  // The flags are the rows expected for the segment. The design row is checked against `stage`, as
  // the two come and go together, and the cut row against `transition`.
  struct Case {
    const char* what;
    bool camera;
    const char* segment;
    bool layout, stage, sticker, colour, transition;
  } cases[] = {
      {"first segment: no transition or cut", true, "s1", true, false, false, false, false},
      {"a later segment with a design and a callout", true, "s2", true, true, true, true, true},
      {"no camera track: no layout rows", false, "s2", false, false, true, true, true},
      {"a later segment without design or callout", true, "s3", true, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, since the camera track is fixed when the project is made.
    SegmentFixture f(c.camera);
    f.select(c.segment);
    SegmentSection* s = f.section();
    // Visibility is asked relative to the inspector, so the answer does not depend on the
    // inspector's own window being on screen.
    ASSERT_TRUE(s->isVisibleTo(f.inspector.get()));
    EXPECT_TRUE(s->showsRow(s->lock()));
    EXPECT_EQ(s->showsRow(s->layout()), c.layout);
    EXPECT_EQ(s->showsRow(s->stage()), c.stage);
    EXPECT_EQ(s->showsRow(s->design()), c.stage);
    EXPECT_EQ(s->showsRow(s->stickerSize()), c.sticker);
    EXPECT_EQ(s->showsRow(s->stickerBackground()), c.sticker);
    // The colour has its own flag because it also depends on the callout's background: the
    // halftone one hides this row while the other sticker rows stay.
    EXPECT_EQ(s->showsRow(s->stickerColour()), c.colour);
    EXPECT_EQ(s->showsRow(s->transition()), c.transition);
    EXPECT_EQ(s->showsRow(s->cut()), c.transition);
    EXPECT_TRUE(s->showsRow(s->easeSpeed()));
    EXPECT_TRUE(s->showsRow(s->speed()));
  }
}

TEST(SegmentSectionTest, TheLayoutFollowsTheProjectDefaultUntilAnotherIsChosen) {
  SegmentFixture f;
  f.select("s3");
  auto* layout = f.section()->layout();
  EXPECT_EQ(layout->currentText(), QStringLiteral("Side by side"));
  // The segment stores no layout here and only displays the project's split default, so picking
  // that same entry has nothing to change and must leave no step.
  ASSERT_TRUE(SegmentSection::chooseText(layout, QStringLiteral("Side by side")));
  EXPECT_EQ(f.undo.count(), 0) << "choosing the default again leaves the segment following it";
  ASSERT_TRUE(SegmentSection::chooseText(layout, QStringLiteral("Camera")));
  EXPECT_EQ(f.segment(2).layout, SegmentLayout::camera);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Layout"));
  ASSERT_TRUE(SegmentSection::chooseText(layout, QStringLiteral("Side by side")));
  EXPECT_EQ(f.segment(2).layout, std::nullopt) << "the default is sent as no layout";
  EXPECT_EQ(f.undo.count(), 2);
  // Two steps were made, the camera and then the return to the default. Undoing the second brings
  // back the explicit camera layout.
  f.undo.undo();
  EXPECT_EQ(f.segment(2).layout, SegmentLayout::camera);

  // The stage is stored in the segment's own copy of the design. Changing it leaves the design's
  // name alone, so the design row still shows the built-in name.
  f.select("s2");
  ASSERT_TRUE(SegmentSection::chooseText(f.section()->stage(), QStringLiteral("Light")));
  EXPECT_EQ(f.segment(1).design->stage, LayoutDesign::Stage::light);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Stage"));
  EXPECT_EQ(f.section()->design()->text(), QString::fromStdString(LayoutDesign::builtins().front().name));
}

TEST(SegmentSectionTest, TransitionsKeepOrDefaultTheirLengthAndDisableTheCut) {
  SegmentFixture f;
  f.select("s2");
  // This segment has no transition yet, so the new one gets the default length of 500 ms. The
  // third segment below already has 800 ms, and changing its kind keeps that length.
  f.section()->transition()->choose(Transition::Kind::dissolve);
  EXPECT_EQ(f.segment(1).transitionIn, (Transition{Transition::Kind::dissolve, 500}));
  EXPECT_EQ(f.lastStep(), QStringLiteral("Transition"));
  f.select("s3");
  EXPECT_EQ(f.section()->transition()->currentText(), QStringLiteral("Dissolve"));
  EXPECT_FALSE(f.section()->cut()->isEnabled());
  EXPECT_EQ(f.section()->cut()->toolTip(), QStringLiteral("Remove the transition to make a J- or L-cut"));
  f.section()->transition()->choose(Transition::Kind::wipeLeft);
  EXPECT_EQ(f.segment(2).transitionIn, (Transition{Transition::Kind::wipeLeft, 800}));
  // The count is taken after the wipe was chosen, so the next choice, the same kind again, can be
  // shown to add no step.
  const int steps = f.undo.count();
  f.section()->transition()->choose(Transition::Kind::wipeLeft);
  EXPECT_EQ(f.undo.count(), steps) << "re-choosing the kind changes nothing";
  // No kind means a plain cut: the whole transition goes, its length included, and the picture cut
  // can be moved again. The undo below has to restore both the kind and the 800 ms.
  f.section()->transition()->choose(std::nullopt);
  EXPECT_EQ(f.segment(2).transitionIn, std::nullopt);
  EXPECT_TRUE(f.section()->cut()->isEnabled());
  EXPECT_EQ(f.section()->cut()->toolTip(), QStringLiteral("Move the picture cut while the sound stays"));
  f.undo.undo();
  EXPECT_EQ(f.segment(2).transitionIn, (Transition{Transition::Kind::wipeLeft, 800}));
}

TEST(SegmentSectionTest, TheCutPickerOffersJAndLCutsAndAnyOtherStoredOffset) {
  EXPECT_EQ(SegmentSection::cutLabel(250), QStringLiteral("J-cut, 250 ms"));
  // The sign picks the letter and the size is cut to whole milliseconds: 250.7 reads as 250, where
  // rounding would give 251.
  EXPECT_EQ(SegmentSection::cutLabel(-250.7), QStringLiteral("L-cut, 250 ms"));
  SegmentFixture f;
  // An offset of 250 ms is none of the three standard choices, so the picker needs a fourth entry
  // to show it.
  f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.segments[1].pictureOffsetMs = 250; });
  f.select("s2");
  auto* cut = f.section()->cut();
  // Plain, J-cut and L-cut, and the stored 250 ms.
  ASSERT_EQ(cut->count(), 4);
  EXPECT_EQ(cut->currentText(), QStringLiteral("J-cut, 250 ms"));
  ASSERT_TRUE(SegmentSection::chooseText(cut, QStringLiteral("Plain")));
  // Accepts an absent offset as well as a stored zero, as both mean a plain cut.
  EXPECT_EQ(f.segment(1).pictureOffsetMs.value_or(0), 0);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Plain Cut"));
  EXPECT_EQ(cut->count(), 3) << "the extra entry goes with the offset";
  ASSERT_TRUE(SegmentSection::chooseText(cut, QStringLiteral("L-cut: see it first")));
  // An L-cut is stored as a negative offset and a J-cut as a positive one, each 500 ms when chosen
  // from the list.
  EXPECT_EQ(f.segment(1).pictureOffsetMs, -500);
  EXPECT_EQ(f.lastStep(), QStringLiteral("L-Cut"));
  ASSERT_TRUE(SegmentSection::chooseText(cut, QStringLiteral("J-cut: hear it first")));
  EXPECT_EQ(f.segment(1).pictureOffsetMs, 500);
  EXPECT_EQ(f.lastStep(), QStringLiteral("J-Cut"));
}

TEST(SegmentSectionTest, SpeedsAreEasedRampsOnlyWhileTheSettingIsOn) {
  struct Case {
    const char* what;
    bool eases;
    const char* choice;
    // The project has three segments, and a plain speed change keeps them. An eased 2× adds eight
    // more by splitting the segment into pieces, which gives 11.
    std::size_t segments;  // after the choice
  } cases[] = {
      {"eased, 2x ramps", true, "2\u00D7", 11},
      {"eased, 1x is plain", true, "1\u00D7", 3},
      {"plain, 2x", false, "2\u00D7", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentFixture f;
    // Choosing the speed a segment already has makes no step, so the 1× case first moves it to 1.5
    // to give the choice something to change. The comparison goes through std::string to compare
    // the text and not the pointers.
    if (c.choice == std::string("1\u00D7"))
      f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.segments[1].speed = 1.5; });
    f.select("s2");
    // The box is first shown in the opposite state so that the click itself turns it to the case's
    // value.
    showChecked(f.section()->easeSpeed(), !c.eases);
    f.section()->easeSpeed()->click();
    // The fallback is the opposite of the expected value, so this passes only if the click really
    // stored the key.
    EXPECT_EQ(f.settings->boolean(SegmentSection::kEasesSpeedKey, !c.eases), c.eases);
    EXPECT_EQ(f.undo.count(), 0) << "the setting is no edit";
    ASSERT_TRUE(SegmentSection::chooseText(f.section()->speed(), QString::fromUtf8(c.choice)));
    EXPECT_EQ(f.document().timeline.segments.size(), c.segments);
    EXPECT_EQ(f.undo.count(), 1);
    EXPECT_EQ(f.lastStep(), QStringLiteral("Change Speed"));
  }
  SegmentFixture f;
  f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.segments[1].speed = 0.75; });
  f.select("s2");
  // An index of -1 is a combo box with nothing selected: the picker shows no speed rather than a
  // wrong one.
  EXPECT_EQ(f.section()->speed()->currentIndex(), -1) << "0.75 is not offered";
  f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.segments[1].speed = 2; });
  ASSERT_TRUE(SegmentSection::chooseText(f.section()->speed(), QStringLiteral("2\u00D7")));
  EXPECT_EQ(f.undo.count(), 0) << "re-choosing the speed ramps nothing again";
}

TEST(SegmentSectionTest, LockAndCalloutEditsAreOneStepEachAndStoreNoFalse) {
  SegmentFixture f;
  f.select("s2");
  SegmentSection* s = f.section();
  s->lock()->click();
  // The flag is optional. Locking stores true and unlocking removes the value instead of storing
  // false, which is what keeps "locked": false out of the saved file below.
  EXPECT_EQ(f.segment(1).locked, true);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Lock"));
  s->lock()->click();
  EXPECT_EQ(f.segment(1).locked, std::nullopt);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Unlock"));

  // The drag passes through 1.1 before it ends at 1.2, yet only the end value is recorded, as one
  // step: the third after Lock and Unlock.
  InspectorFixture::drag(*s->stickerSize(), {1.1, 1.2}, Callout::kSmallest, Callout::kLargest);
  EXPECT_NEAR(f.segment(1).callout->scale.value_or(0), 1.2, 1e-3);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Sticker Size"));
  EXPECT_EQ(f.undo.count(), 3);
  f.undo.undo();
  EXPECT_EQ(f.segment(1).callout->scale, std::nullopt);
  const EditDocument before = f.document();
  // The drag goes out to 1.2 and ends at 1.005, close enough to 1 to count as the filmed size, so
  // the scale stays absent.
  InspectorFixture::drag(*s->stickerSize(), {1.2, 1.005}, Callout::kSmallest, Callout::kLargest);
  EXPECT_EQ(f.document(), before) << "a drag back to the filmed size stores no scale";
  // The index is checked and not the count, because the sticker step undone above may still lie on
  // the stack for redo. An index of 2 means only Lock and Unlock are in effect.
  EXPECT_EQ(f.undo.index(), 2);
  QSlider* sticker = s->stickerSize()->slider();
  sticker->setFocus();
  const double from = s->stickerSize()->value();
  QTest::keyClick(sticker, Qt::Key_PageUp);
  EXPECT_NEAR(f.segment(1).callout->scale.value_or(0), from + 0.09, 1e-3) << "a key step is one step";
  EXPECT_EQ(f.lastStep(), QStringLiteral("Sticker Size"));
  // The key step takes the place of the undone drag, so the count is three again.
  EXPECT_EQ(f.undo.count(), 3);
  f.undo.undo();

  s->stickerColour()->pick(QColor(255, 0, 0));
  EXPECT_EQ(f.segment(1).callout->color, "#FF0000");
  EXPECT_EQ(f.lastStep(), QStringLiteral("Callout Colour"));
  // Writes an unreadable colour straight into the document, which the colour picker could not
  // produce. The section has to show a fallback without being selected anew.
  f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.segments[1].callout->color = "yellowish"; });
  EXPECT_EQ(s->stickerColour()->color(), QColor(0xFF, 0xD6, 0x0A)) << "an unreadable colour shows yellow";
  ASSERT_TRUE(SegmentSection::chooseText(s->stickerBackground(), QStringLiteral("Halftone")));
  EXPECT_EQ(f.segment(1).callout->background, Callout::Background::halftone);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Callout Background"));
  EXPECT_FALSE(s->showsRow(s->stickerColour()));

  // The saved edit holds no false flag and reads back as the edit.
  ASSERT_TRUE(f.model->saveNow());
  const std::string json = readFile(f.url / "edit.json");
  // Both spellings are searched, so the check holds whether or not the file is written with a
  // space after the colon.
  EXPECT_EQ(json.find("\"locked\":false"), std::string::npos);
  EXPECT_EQ(json.find("\"locked\": false"), std::string::npos);
  EXPECT_EQ(EditDocument::load(f.url, *f.model->manifest()), f.document());
}

}  // namespace
}  // namespace brevanto
