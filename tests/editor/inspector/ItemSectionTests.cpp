// The item section on the offscreen platform over a real editor model and undo
// stack: its title and rows for each kind of item, what each control stores under
// which undo step (a drag one step, a value chosen again none, flags true or absent),
// the depth model fetched before "behind what's near" is set, the keyframe lanes, and
// an edit that reads back as it was saved.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "design/SegmentedControl.h"
#include "editor/inspector/DroneInspector.h"
#include "editor/inspector/GraphicVariables.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/ItemPresets.h"
#include "editor/inspector/ItemSection.h"
#include "editor/inspector/KeyframeLanes.h"
#include "editor/inspector/SelectionPickers.h"
#include "foundation/Error.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

// The id doubles as the title, and the start is a time in the finished edit. Everything not set
// here keeps its default, which the rows test relies on for the plain mask.
TrackItem itemOf(const char* id, TrackItem::Kind kind, double fromMs, double durationMs) {
  TrackItem item;
  item.id = id;
  item.kind = kind;
  item.title = id;
  item.anchor = Anchor::output(fromMs);
  item.durationMs = durationMs;
  return item;
}

// The fixture's picture and clip, with a graphic, three sounds and three masks.
struct ItemFixture : InspectorFixture {
  ItemFixture() {
    // With nullptr in place of the undo stack the edit takes no step, so the tests can count steps
    // from 0 after this setup.
    model->edit("Setup", nullptr, [](EditDocument& d) {
      auto song = itemOf("song", TrackItem::Kind::audio, 0, 12000);
      song.fillsEdit = true;
      auto loop = itemOf("loop", TrackItem::Kind::audio, 0, 3000);
      loop.loops = true;
      auto blur = itemOf("blur", TrackItem::Kind::mask, 0, 2000);
      blur.maskStyle = MaskStyle::blur;
      auto dim = itemOf("dim", TrackItem::Kind::mask, 0, 2000);
      dim.maskStyle = MaskStyle::dim;
      // This is the one item in the rows test that shows no playing times, and the one with a
      // credit.
      auto late = itemOf("late", TrackItem::Kind::image, 12000, 1000);
      late.credit = "Photo by someone";
      d.timeline.tracks.push_back(testing::track("music", Track::Kind::music, {song}));
      d.timeline.tracks.push_back(
          testing::track("sfx", Track::Kind::sfx, {loop, itemOf("ding", TrackItem::Kind::audio, 5000, 500)}));
      d.timeline.tracks.push_back(testing::track("more", Track::Kind::overlay,
                                                 {itemOf("graphic", TrackItem::Kind::composition, 0, 2000), blur, dim,
                                                  itemOf("mask", TrackItem::Kind::mask, 0, 2000), late}));
    });
  }
  ItemSection* section() const { return inspector->item(); }
  // The id has to be on the timeline, as the result of the lookup is used without a check. The
  // tests call this again after each edit to read the current state.
  const TrackItem& item(const char* id) const {
    const auto at = document().timeline.locateItem(id);
    return document().timeline.tracks[at->track].items[at->item];
  }
  void select(const char* id) { state.setSelectedItems({std::string(id)}); }
  // Reads the step pushed last, not the one the stack stands at, so after an undo it would still
  // name the undone step. An empty stack gives an empty text.
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }
};

TEST(ItemSectionTest, TitleAndRowsFollowTheKindOfItem) {
  ItemFixture f;
  // N name, G a graphic's text, P plays, L placement and the rows that go with it
  // (fit, opacity, lock, behind the speaker, animate, keyframes), S clip speed, K look
  // and device, V volume, D quieter while talking, C credit; "-" where it is left out.
  struct Case {
    const char* id;
    const char* title;
    const char* rows;
  } cases[] = {
      {"clip", "Clip", "N-PLSKV--"},  {"pic", "Image", "N-PL-K---"},     {"graphic", "Graphic", "NGPL-----"},
      {"song", "Music", "N-P---VD-"}, {"loop", "Sound", "N-P---VD-"},    {"ding", "Sound", "N-P---V--"},
      {"blur", "Blur", "N-PL-----"},  {"dim", "Spotlight", "N-PL-----"}, {"mask", "Mask", "N-PL-----"},
      {"late", "Image", "N--L-K--C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    f.select(c.id);
    ItemSection* s = f.section();
    ASSERT_TRUE(s->isVisibleTo(f.inspector.get()));
    EXPECT_EQ(s->header()->text(), QString::fromLatin1(c.title));
    // For rows that must come and go together. The first one decides the letter, and any row that
    // differs from it fails the test, so one letter can stand for seven widgets.
    const auto all = [&](std::initializer_list<QWidget*> ws) {
      bool first = s->showsRow(*ws.begin());
      for (QWidget* w : ws) EXPECT_EQ(s->showsRow(w), first);
      return first;
    };
    std::string rows;
    // Each call adds exactly one character, a letter or "-", so the order of the calls below has
    // to match the nine columns of the table.
    const auto mark = [&](bool shown, char letter) { rows += shown ? letter : '-'; };
    mark(s->showsRow(s->name()), 'N');
    mark(s->showsRow(s->variables()), 'G');
    mark(s->showsRow(s->plays()), 'P');
    mark(all({s->placeRow(), s->fit(), s->opacity(), s->lock(), s->behindPerson(), s->animation(),
              s->keyframesToggle()}),
         'L');
    mark(s->showsRow(s->clipSpeed()), 'S');
    mark(all({s->look(), s->device()}), 'K');
    mark(s->showsRow(s->volume()), 'V');
    mark(s->showsRow(s->ducks()), 'D');
    mark(s->showsRow(s->credit()), 'C');
    EXPECT_EQ(rows, c.rows);
    EXPECT_FALSE(s->showsRow(s->behindNear())) << "only while behind the speaker";
    EXPECT_FALSE(s->showsRow(s->arrange())) << "only with a device";
    EXPECT_TRUE(s->showsRow(s->fadeIn()) && s->showsRow(s->fadeOut()) && s->showsRow(s->removeButton()));
  }
  f.select("clip");
  EXPECT_EQ(f.section()->plays()->text(), QStringLiteral("0:01.0 \u2013 0:03.0"));
}

TEST(ItemSectionTest, EveryControlIsOneNamedStepAndUndoBringsTheEditBack) {
  ItemFixture f;
  f.select("pic");
  ItemSection* s = f.section();
  // A copy, taken before the first step, for the comparison after everything is undone.
  const EditDocument start = f.document();

  // Qt sends activated when a user picks an entry, not when code sets the index, so the test sends
  // the signal itself.
  emit s->fit()->activated(1);
  EXPECT_EQ(f.item("pic").fit, TrackItem::Fit::contain);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Fit"));
  emit s->fit()->activated(1);
  EXPECT_EQ(f.undo.count(), 1) << "picking the fit it has is no step";

  // Three positions in one drag make one step, and the last position is what stays: the count goes
  // from 1 to 2.
  InspectorFixture::drag(*s->opacity(), {0.8, 0.5, 0.3}, 0, 1);
  EXPECT_NEAR(f.item("pic").opacity, 0.3, 1e-3);
  EXPECT_EQ(f.undo.count(), 2);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Opacity"));

  s->lock()->click();
  EXPECT_EQ(f.item("pic").locked, true);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Lock"));
  // Unlocking removes the value and does not store false, so the item is again what it was before
  // it was locked.
  s->lock()->click();
  EXPECT_EQ(f.item("pic").locked, std::nullopt);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Unlock"));

  s->behindPerson()->click();
  EXPECT_EQ(f.item("pic").behindPerson, true);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Behind the Speaker"));
  EXPECT_TRUE(s->showsRow(s->behindNear()));
  // The flag is set without a step and directly in the document, so that the next click can show
  // that turning off "behind the speaker" does not touch it.
  f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.tracks[0].items[0].behindNear = true; });
  s->behindPerson()->click();
  EXPECT_EQ(f.item("pic").behindPerson, std::nullopt);
  EXPECT_EQ(f.item("pic").behindNear, true) << "a stored flag stays";
  EXPECT_FALSE(s->showsRow(s->behindNear()));

  s->look()->choose(Grade::Look::warm);
  ASSERT_TRUE(f.item("pic").grade);
  EXPECT_EQ(f.item("pic").grade->look, Grade::Look::warm);
  EXPECT_EQ(f.item("pic").grade->intensity, 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Look"));
  // The grade held a look and nothing else. With the look gone it would change nothing, so the
  // whole grade is removed.
  s->look()->choose(std::nullopt);
  EXPECT_EQ(f.item("pic").grade, std::nullopt) << "a grade left neutral goes";
  f.model->edit("Setup", nullptr, [](EditDocument& d) {
    Grade grade;
    grade.look = Grade::Look::noir;
    grade.exposure = 0.5;
    d.timeline.tracks[0].items[0].grade = grade;
  });
  // The item was not selected again after the edit, so the section has to follow changes in the
  // model by itself.
  EXPECT_EQ(s->look()->look(), Grade::Look::noir);
  // This time the exposure of 0.5 is still in the grade, so only the look is cleared and the grade
  // stays.
  s->look()->choose(std::nullopt);
  ASSERT_TRUE(f.item("pic").grade);
  EXPECT_EQ(f.item("pic").grade->look, std::nullopt);
  EXPECT_EQ(f.item("pic").grade->exposure, 0.5);

  // Finds the row by its label, so the order of the list does not matter. The index is set first
  // because activated alone would not move the box to that row.
  const auto pickDevice = [&](const char* label) {
    const int row = s->device()->findText(QString::fromLatin1(label));
    s->device()->setCurrentIndex(row);
    emit s->device()->activated(row);
  };
  pickDevice("Phone");
  EXPECT_EQ(f.item("pic").device, (DeviceFrame{DeviceFrame::Kind::phone, std::nullopt}));
  EXPECT_EQ(f.lastStep(), QStringLiteral("Device"));
  EXPECT_TRUE(s->showsRow(s->arrange()));
  emit s->arrange()->activated(1);
  EXPECT_EQ(f.item("pic").device->grid, true);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Device Grid"));
  // Changing from one device to another keeps the grid that was set on the phone. Only "None"
  // drops the frame together with its grid.
  pickDevice("Laptop");
  EXPECT_EQ(f.item("pic").device, (DeviceFrame{DeviceFrame::Kind::laptop, true}));
  emit s->arrange()->activated(0);
  EXPECT_EQ(f.item("pic").device->grid, std::nullopt) << "single stores no grid key";
  pickDevice("None");
  EXPECT_EQ(f.item("pic").device, std::nullopt);
  EXPECT_FALSE(s->showsRow(s->arrange()));

  // The slider works in seconds from 0 to 3 while the item stores milliseconds, so 3.0 becomes
  // 3000 and 0.5 below becomes 500.
  InspectorFixture::drag(*s->fadeIn(), {1.0, 3.0}, 0, 3);
  EXPECT_EQ(f.item("pic").fadeInMs, 3000);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Fade In"));
  InspectorFixture::drag(*s->fadeOut(), {0.5}, 0, 3);
  EXPECT_NEAR(f.item("pic").fadeOutMs, 500, 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Fade Out"));

  f.select("song");
  InspectorFixture::drag(*f.section()->volume(), {0.4}, 0, 1);
  EXPECT_NEAR(f.item("song").volume, 0.4, 1e-3);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Volume"));
  f.section()->ducks()->click();
  EXPECT_TRUE(f.item("song").ducks);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Ducking"));

  // The saved edit reads back as it is, and undo goes all the way back.
  ASSERT_TRUE(f.model->saveNow());
  // Loaded afresh from disk and compared as a whole, so a field that is not written, or is read
  // back differently, fails here.
  EXPECT_EQ(EditDocument::load(f.url, *f.model->manifest()), f.document());
  while (f.undo.canUndo()) f.undo.undo();
  // The near flag and the noir grade went in without steps, yet they have to be gone as well. Undo
  // must therefore bring back the item as it stood before the step, not just the one field the
  // step changed.
  EXPECT_EQ(f.item("pic"), [&] {
    const auto at = start.timeline.locateItem("pic");
    return start.timeline.tracks[at->track].items[at->item];
  }());
}

TEST(ItemSectionTest, EntranceAnimationsReplaceTheLanesAndNameTheMenu) {
  ItemFixture f;
  f.model->edit("Setup", nullptr, [](EditDocument& d) {
    // A lone rotation key matches none of the presets, which is why the menu reads "Custom".
    d.timeline.tracks[0].items[0].keyframes = std::map<std::string, std::vector<KeyPoint>>{{"rotation", {{0, 10}}}};
  });
  f.select("pic");
  ItemSection* s = f.section();
  EXPECT_EQ(s->animation()->text(), QStringLiteral("Custom"));
  s->animate(EntrancePreset::pop);
  ASSERT_TRUE(f.item("pic").keyframes);
  // One lane is left, so the rotation lane was replaced and not merged with the new keys.
  EXPECT_EQ(f.item("pic").keyframes->size(), 1u);
  EXPECT_TRUE(f.item("pic").keyframes->contains("scale"));
  EXPECT_EQ(f.lastStep(), QStringLiteral("Pop In"));
  const int steps = f.undo.count();
  s->animate(EntrancePreset::pop);
  EXPECT_EQ(f.undo.count(), steps) << "the same keys again are no step";
  s->animate(EntrancePreset::gentleFloat);
  EXPECT_EQ(f.item("pic").keyframes->at("y").size(), 2u);  // 0 and 1500 of 2000 ms
  EXPECT_EQ(f.lastStep(), QStringLiteral("Float"));
  // Clearing removes the keyframes altogether; an empty map left behind would not equal nullopt.
  s->animate(std::nullopt);
  EXPECT_EQ(f.item("pic").keyframes, std::nullopt);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Clear Animation"));
  EXPECT_EQ(s->animation()->text(), QStringLiteral("None"));
  QStringList entries;
  for (QAction* action : s->animation()->menu()->actions())
    if (!action->isSeparator()) entries << action->text();
  EXPECT_EQ(entries, (QStringList{"Pop in", "Slow zoom", "Slide in from the left", "Gentle float", "No animation"}));
}

TEST(ItemSectionTest, BehindWhatIsNearWaitsForTheDepthModelAndShowsAFailedDownload) {
  // Both outcomes run through the same clicks, each with a fixture of its own, so no flag or step
  // carries over from the failed download.
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the download fails" : "the download installs the model");
    ItemFixture f;
    // The row for "behind what's near" shows only while the item is behind the speaker, so that
    // flag has to be set first.
    f.model->edit("Setup", nullptr, [](EditDocument& d) { d.timeline.tracks[0].items[0].behindPerson = true; });
    f.select("pic");
    ItemSection* s = f.section();
    // Shared by the two callbacks: the download sets it and the check reads it, however long the
    // section holds on to either of them.
    auto installed = std::make_shared<std::atomic<bool>>(false);
    // A coroutine lambda reads its captures from the lambda object itself. After the sleep they
    // are still there only if the section has kept this callback until the task is done.
    s->setDepthModel({[installed] { return installed->load(); },
                      [installed, fails]() -> QCoro::Task<> {
                        // The answer comes later, as a download's would.
                        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
                        if (fails) throw Error("The model hub did not answer.");
                        installed->store(true);
                      }});
    // The click returns before the 20 ms are over, so the checks right after it see the waiting
    // state: the button is unchecked and nothing is on the undo stack.
    s->behindNear()->click();
    EXPECT_FALSE(s->behindNear()->isChecked()) << "off until the model is in place";
    EXPECT_EQ(f.undo.count(), 0);
    // The button is enabled again in both outcomes, which makes it the sign that the download has
    // ended. It has to be disabled during the wait, or this would return at once and the checks
    // below would come too early.
    ASSERT_TRUE(testing::waitUntil([&] { return s->behindNear()->isEnabled(); }));
    if (fails) {
      EXPECT_EQ(f.item("pic").behindNear, std::nullopt);
      EXPECT_EQ(f.undo.count(), 0);
      EXPECT_TRUE(s->depthNote()->text().contains(QStringLiteral("The model hub did not answer.")));
      EXPECT_TRUE(s->showsRow(s->depthNote()));
      EXPECT_FALSE(s->behindNear()->isChecked());
    } else {
      EXPECT_EQ(f.item("pic").behindNear, true);
      // The waiting adds nothing to the stack; the whole click, download included, is one step.
      EXPECT_EQ(f.undo.count(), 1);
      EXPECT_EQ(f.lastStep(), QStringLiteral("Behind What's Near"));
      EXPECT_TRUE(s->behindNear()->isChecked());
      EXPECT_FALSE(s->showsRow(s->depthNote()));
      // Installed now: turning it off and on is immediate.
      s->behindNear()->click();
      EXPECT_EQ(f.item("pic").behindNear, std::nullopt);
      s->behindNear()->click();
      EXPECT_EQ(f.item("pic").behindNear, true);
    }
  }
}

TEST(ItemSectionTest, KeyframeLanesAddTypeEaseAndDeleteKeys) {
  ItemFixture f;
  f.select("pic");  // plays from 1000 ms for 2000 ms
  ItemSection* s = f.section();
  s->keyframesToggle()->click();
  KeyframeLanes* lanes = s->keyframes();
  ASSERT_TRUE(lanes->isVisibleTo(s));
  EXPECT_EQ(lanes->addButton(KeyProperty::x)->toolTip(), QStringLiteral("Add a left\u2013right key at the playhead"));
  EXPECT_EQ(lanes->addButton(KeyProperty::scale)->toolTip(), QStringLiteral("Add a size key at the playhead"));
  EXPECT_FALSE(lanes->panel()->isVisibleTo(lanes));

  // Key times count from the start of the item: 2500 on the playhead less the start at 1000 gives
  // 1500.
  f.model->seek(2500);
  lanes->addButton(KeyProperty::scale)->click();
  const auto scale = [&] { return f.item("pic").keyframes->at("scale"); };
  // The lane was empty, so the key takes the plain size of 1 and the smooth ease.
  EXPECT_EQ(scale(), (std::vector<KeyPoint>{{1500, 1, Easing::smooth}}));
  EXPECT_EQ(f.lastStep(), QStringLiteral("Add Key"));
  ASSERT_TRUE(lanes->panel()->isVisibleTo(lanes));
  EXPECT_EQ(lanes->panelHeader()->text(), QStringLiteral("Size at 0:01.5"));

  struct Typed {
    const char* text;
    double stored;
  } typed[] = {{"5", 4}, {"0.25", 0.25}, {"nan", 0.25}, {"inf", 0.25}, {"-inf", 0.25}, {"1e999", 0.25}, {"", 0.25}};
  // Each text meets the value the one before it left. 5 is cut to the upper bound of 4 and 0.25 is
  // taken as it is. The rest, among them 1e999, which is too large for a double, are refused and
  // leave 0.25.
  for (const auto& t : typed) {
    SCOPED_TRACE(t.text);
    lanes->commitValue(QString::fromLatin1(t.text));
    EXPECT_EQ(scale().at(0).v, t.stored);
  }
  EXPECT_EQ(lanes->valueField()->text(), QStringLiteral("0.25"));
  EXPECT_EQ(f.lastStep(), QStringLiteral("Key Value"));
  // The three steps are the added key, the 4 and the 0.25.
  EXPECT_EQ(f.undo.count(), 3) << "refused texts make no step";

  const int row = lanes->easePicker()->findText(QStringLiteral("Snappy"));
  lanes->easePicker()->setCurrentIndex(row);
  emit lanes->easePicker()->activated(row);
  EXPECT_EQ(scale().at(0).ease, Easing::snappy);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Key Ease"));

  // Within 20 ms of a key no new key is made; a later one takes the earlier ease.
  f.model->seek(2515);
  // 2515 is 1515 within the item, 15 ms from the key at 1500, so that key is used again.
  lanes->addButton(KeyProperty::scale)->click();
  EXPECT_EQ(scale().size(), 1u);
  f.model->seek(2900);
  lanes->addButton(KeyProperty::scale)->click();
  ASSERT_EQ(scale().size(), 2u);
  // The new key starts with the value the lane has at that time. After the last key that is still
  // 0.25, so adding a key does not change the picture.
  EXPECT_EQ(scale().at(1), (KeyPoint{1900, 0.25, Easing::snappy}));
  // Outside the item the key lands at its ends; rotation's bounds clamp.
  f.model->seek(200);
  // The playhead at 200 is 800 ms before the item starts, so the key time is raised from -800 to
  // 0.
  lanes->addButton(KeyProperty::rotation)->click();
  EXPECT_EQ(f.item("pic").keyframes->at("rotation"), (std::vector<KeyPoint>{{0, 0, Easing::smooth}}));
  lanes->commitValue(QStringLiteral("-200"));
  EXPECT_EQ(f.item("pic").keyframes->at("rotation").at(0).v, -180);
  f.model->seek(2000);
  lanes->addButton(KeyProperty::opacity)->click();
  // Without keys, the lane starts from the opacity set on the item and not from a fixed 1, so the
  // first key does not make the item jump.
  EXPECT_EQ(f.item("pic").keyframes->at("opacity").at(0).v, f.item("pic").opacity);

  // A click on a diamond selects its key.
  QWidget* sizeLane = lanes->lane(KeyProperty::scale);
  // laneX turns a key time into a place along the lane at its present width; the result is rounded
  // because the click needs whole pixels.
  const int x = int(std::lround(lanes->laneX(1900, sizeLane->width())));
  QTest::mouseClick(sizeLane, Qt::LeftButton, {}, QPoint(x, sizeLane->height() / 2));
  ASSERT_TRUE(lanes->selected());
  // The 1 is the key's place in its lane, counted from 0, so this is the later of the two size
  // keys.
  EXPECT_EQ(*lanes->selected(), (KeyframeLanes::Selection{KeyProperty::scale, 1}));
  EXPECT_EQ(lanes->panelHeader()->text(), QStringLiteral("Size at 0:01.9"));

  // The rotation lane holds a single key, so deleting it also has to take the lane's name out of
  // the map.
  lanes->select(KeyProperty::rotation, 0);
  lanes->deleteButton()->click();
  EXPECT_FALSE(f.item("pic").keyframes->contains("rotation")) << "an empty lane is no lane";
  EXPECT_EQ(f.lastStep(), QStringLiteral("Delete Key"));
  EXPECT_FALSE(lanes->panel()->isVisibleTo(lanes));

  ASSERT_TRUE(f.model->saveNow());
  EXPECT_EQ(EditDocument::load(f.url, *f.model->manifest()), f.document());
  const int steps = f.undo.count();
  // With every step undone the keyframes are absent again, as they were before the first key, and
  // not left as an empty map.
  for (int i = 0; i < steps; ++i) f.undo.undo();
  EXPECT_EQ(f.item("pic").keyframes, std::nullopt);
}

// A place on the lane is a time's share of the item's length, and a length of 0 has no share to
// work out. Every time has to land at the start, the key stored at 800 included.
TEST(ItemSectionTest, OnAnItemOfNoLengthEveryKeyAndThePlayheadSitAtTheLaneStart) {
  ItemFixture f;
  f.model->edit("Setup", nullptr, [](EditDocument& d) {
    TrackItem& picture = d.timeline.tracks[0].items[0];
    picture.durationMs = 0;
    picture.keyframes = std::map<std::string, std::vector<KeyPoint>>{{"x", {{0, 0.5}, {800, 0.7}}}};
  });
  f.select("pic");
  KeyframeLanes* lanes = f.section()->keyframes();
  f.model->seek(5000);
  // The playhead is held within the item, and between 0 and 0 only 0 is left, although the model
  // stands at 5000.
  EXPECT_EQ(lanes->playheadMs(), 0);
  EXPECT_EQ(lanes->laneX(800, 200), lanes->laneX(0, 200));
  EXPECT_EQ(lanes->laneX(lanes->playheadMs(), 200), lanes->laneX(0, 200));
}

TEST(ItemSectionTest, PlacingWaitsForTheFirstBuildThenUsesItsCanvas) {
  ItemFixture f;
  f.select("pic");
  // The margins depend on the canvas shape, which is known only from a finished build, so this
  // call changes nothing and adds no step.
  f.section()->place(Box::Placement::topLeft);
  EXPECT_EQ(f.undo.count(), 0) << "no build yet: no canvas to place on";

  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const testing::CountingTake take = testing::makeCountingTake(folder.path());
  EditorModel::Environment environment;
  environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorModel model(take.bundle, environment);
  QUndoStack undo;
  model.load();
  // load returns before the first build is finished, so the plan has to be waited for; place needs
  // its canvas size.
  ASSERT_TRUE(testing::waitUntil([&] { return model.plan() != nullptr; }));
  model.edit("Setup", nullptr, [](EditDocument& d) {
    d.timeline.tracks.push_back(
        testing::track("o", Track::Kind::overlay, {itemOf("logo", TrackItem::Kind::image, 0, 500)}));
  });
  ItemSection section({&model, &undo}, {});
  // The new track was added last, so the last item in the list is the logo. The section is used
  // here without an inspector and has to be told which item to show.
  section.show(model.document()->allItems().back());
  section.place(Box::Placement::topLeft);
  const auto size = model.plan()->canvasSize;
  // The expected box comes from the canvas size in the plan, so the test holds whatever size the
  // take has. It starts from the full frame, which is the box a new item has.
  const Box expected = placedBox(Box::full(), Box::Placement::topLeft, size.width, size.height);
  EXPECT_EQ(model.document()->allItems().back().box, expected);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Place"));
  section.place(Box::Placement::topLeft);
  EXPECT_EQ(undo.count(), 1) << "placing it where it is is no step";
  section.place(Box::Placement::full);
  EXPECT_EQ(model.document()->allItems().back().box, Box::full());
}

TEST(ItemSectionTest, RemoveClearsTheSelectionAndDeletesTheItem) {
  ItemFixture f;
  f.select("ding");
  // A single click has to do both: an id left in the selection would name an item that is no
  // longer in the edit.
  f.section()->removeButton()->click();
  EXPECT_FALSE(f.document().timeline.locateItem("ding"));
  EXPECT_TRUE(f.state.selectedItems().empty());
  EXPECT_EQ(f.lastStep(), QStringLiteral("Remove"));
}

}  // namespace
}  // namespace brevanto
