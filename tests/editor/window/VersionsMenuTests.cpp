// The editor toolbar's Versions menu: its rules, its items, and the menu on the real
// window offscreen: saving, restoring and deleting versions, and condensing the edit
// through the real condense tool against a scripted decision service.
#include <gtest/gtest.h>

#include <fstream>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/VersionsMenu.h"
#include "editor/inspector/InstantVersionsCard.h"
#include "player/PlayerFixtures.h"
#include "support/FakeDecisionService.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"
#include "tools/StyleTeacherTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;
using Item = VersionsMenuModel::Item;

// ---- rules ---------------------------------------------------------------------------------

TEST(VersionsMenuRules, TheProposedLengthIsHalfTheEditUpToTwentyMinutes) {
  // Half the edit, rounded, then held between 1 and 20 minutes. 41 gives 20.5 and stops at 20, 3
  // gives 1.5 and becomes 2, and an empty edit still proposes 1.
  const std::pair<double, int> cases[] = {{90, 20}, {41, 20}, {40, 20},       {30, 15},
                                          {3, 2},   {1, 1},   {20.0 / 60, 1}, {0, 1}};
  for (const auto& [minutes, proposed] : cases)
    EXPECT_EQ(VersionsMenuModel::proposedMinutes(minutes * 60000), proposed) << minutes;
}

TEST(VersionsMenuRules, OnlyPlainPositiveNumbersAreLengths) {
  // Accepted are digits with at most one comma or point between them, an optional plus and blanks
  // around. Exponents, hexadecimal, digits of other scripts, blanks inside and a separator without
  // digits on both sides are refused. So are zero, negatives and numbers too large:
  // 9223372036854775807 becomes 2^63 as a double, one more than a signed 64-bit integer holds.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12,5", 12.5},
      {"12.5", 12.5},
      {" \t3 ", 3.0},
      {"+2", 2.0},
      {"0.3", 0.3},
      {"007", 7.0},
      {"inf", {}},
      {"nan", {}},
      {"1e400", {}},
      {"1e3", {}},
      {"0x1A", {}},
      {"abc", {}},
      {"0", {}},
      {"-3", {}},
      {"", {}},
      {"12.", {}},
      {".5", {}},
      {"1,2,3", {}},
      {"99999999999999999999999", {}},
      {"9223372036854775807", {}},
      {"1 000", {}},
      {"\u0661", {}},
  };
  for (const auto& [typed, minutes] : cases) EXPECT_EQ(VersionsMenuModel::parseMinutes(typed), minutes) << typed;
  EXPECT_EQ(VersionsMenuModel::condensedName(12.5), "Condensed \u00b7 13 min");
  // 0.3 would round to 0, so the name shows at least one minute.
  EXPECT_EQ(VersionsMenuModel::condensedName(0.3), "Condensed \u00b7 1 min");
  // Rounding halves to the even number would give 2 here.
  EXPECT_EQ(VersionsMenuModel::condensedName(2.5), "Condensed \u00b7 3 min") << "halves away from zero";
  // A long error is cut to 120 characters to stay on one menu line; a shorter one passes
  // unchanged.
  EXPECT_EQ(VersionsMenuModel::errorLine(std::string(300, 'x')), std::string(120, 'x'));
  EXPECT_EQ(VersionsMenuModel::errorLine(std::string(40, 'y')), std::string(40, 'y'));
  const auto date = EditVersion::Date{std::chrono::seconds(1772716029)};  // 2026-03-05 13:07:09 UTC
  // Locale and time zone are passed in so the result does not depend on the machine. The expected
  // text has a narrow no-break space before PM, not an ordinary one. Berlin is an hour ahead of
  // UTC at this date, hence 14:07.
  EXPECT_EQ(VersionsMenuModel::mediumDateShortTime(date, "en_US", "UTC"), "Mar 5, 2026, 1:07\u202fPM");
  EXPECT_EQ(VersionsMenuModel::mediumDateShortTime(date, "de_DE", "Europe/Berlin"), "05.03.2026, 14:07");
}

// ---- the menu on the window ------------------------------------------------------------------

// Sentences of eight words, a word every 600 ms from 0.4 s, up to `seconds`.
Transcript talk(double seconds) {
  Transcript t;
  t.locale = "en-US";
  const char* lines[] = {"we", "moved", "the", "whole", "build", "over", "in", "2024."};
  // A word lasts 450 ms, which leaves a pause of 150 ms before the next. The loop stops at the
  // first word that would not end before the limit: for 300 seconds that makes 499 words, the last
  // one ending at 299650 ms. The full stop on the eighth word is what closes a sentence.
  for (int i = 0; 400 + i * 600 + 450 < seconds * 1000; ++i)
    t.words.push_back(testing::word(lines[i % 8], 400 + i * 600, 400 + i * 600 + 450));
  return t;
}

class VersionsMenuTest : public testing::ToolsTest {
 protected:
  static constexpr double kSeconds = 300;
  // Before the decision service is made, which would make an application without windows.
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  // The registry as the program makes it, its condense tool asking the scripted
  // decision service.
  void SetUp() override {
    // The base set-up comes first; the registry is then made again with the address of the
    // decision service, which as a member exists before SetUp is called.
    ToolsTest::SetUp();
    registryWithDecisionService(service.address());
  }

  // A five-minute talk in the library, one segment, with or without its transcript.
  fs::path take(bool transcribed = true) {
    const fs::path folder = dir / "Videos" / "Brevanto" / "Talk.brevn";
    const Manifest m =
        testing::takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, kSeconds);
    // Source and timeline start out identical: one segment from 0 to 300000 ms. The tests trim
    // this segment's end when they need a changed edit.
    testing::writeProject(folder, m, testing::plainEdit(m, {testing::seg("s1", 0, kSeconds * 1000)}));
    // The transcript is written into the bundle before a window opens on it, because the menu
    // enables or disables its items by it.
    if (transcribed) talk(kSeconds).save(folder);
    return folder;
  }

  std::unique_ptr<EditorView> open(const fs::path& url) {
    EditorModel::Environment model;
    model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorView::Environment environment;
    environment.settings = {[](std::string_view) { return QVariant(); }, [](std::string_view, const QVariant&) {}};
    // The tools work through the host, so the open model is entered there under the take's path.
    // That lets a tool reach the edit on screen, and closing the window takes the entry out again.
    environment.registerEditor = [this](const fs::path& p, EditorModel* m) { host.editors[p] = m; };
    environment.unregisterEditor = [this](const fs::path& p, EditorModel*) { host.editors.erase(p); };
    environment.tools = &registry();
    // Signals are flattened to one line of kind, value and bundle name, which makes them easy to
    // compare.
    environment.recordSignal = [this](CreatorBrain::Signal::Kind kind, const std::string& value, const fs::path& p) {
      recorded.push_back(std::string(CreatorBrain::rawValue(kind)) + " " + value + " " + p.filename().string());
    };
    auto view = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
    view->resize(1180, 760);
    view->show();
    // The model loads its document after construction, and the tests dereference it straight away,
    // so opening waits for it.
    EXPECT_TRUE(waitUntil([&] { return view->model().document().has_value(); }));
    return view;
  }

  // Disabled items are marked in their text, so one comparison covers order, wording and state.
  static std::vector<std::string> labels(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.label + (i.enabled ? "" : " (off)"));
    return out;
  }

  // Opens the menu as a click would, and waits for the versions to be read.
  QMenu* showMenu(VersionsMenu& button) {
    QMenu* menu = button.versionsMenu();
    menu->popup(button.mapToGlobal(QPoint(0, button.height())));
    EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QTest::qWait(50);
    return menu;
  }

  // Types into the open alert and presses its button.
  static void answer(QDialog* dialog, const QString& text, const char* button = "confirm") {
    // An ASSERT leaves just this helper, which must return void for it; the calling test goes on
    // with the failure recorded.
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("field")->setText(text);
    dialog->findChild<QPushButton*>(button)->click();
  }

  testing::FakeDecisionService service;
  std::vector<std::string> recorded;
};

TEST_F(VersionsMenuTest, ItemsFollowTheTranscriptTheVersionsAndTheErrorLine) {
  auto window = open(take(false));
  VersionsMenu& button = *window->versionsMenu();
  VersionsMenuModel& menu = button.model();
  EXPECT_EQ(button.text(), QStringLiteral("Versions"));
  EXPECT_EQ(button.toolTip(), QStringLiteral("Save this edit under a name, or go back to a saved one"));
  // The four actions stay in the list even when they cannot be used. They are the first four
  // items, and the later checks count on those positions.
  EXPECT_EQ(labels(menu.items()), (std::vector<std::string>{"Save Version\u2026", "Make Instant Versions (off)",
                                                            "Condense\u2026 (off)", "Teach a Style\u2026"}))
      << "no transcript: no instant versions, no condensing, and no saved versions section";

  const EditDocument& document = *window->model().document();
  const fs::path bundle = window->model().project().url;
  // Saved straight to the bundle, without telling the menu. The blank name below becomes "Version
  // 4" only if saving counts what is on disk.
  for (int i = 1; i <= 3; ++i) EditVersion::save(document, "Cut " + std::to_string(i), bundle, {}, {});
  menu.saveVersion("  \n ");
  menu.saveVersion(std::string(100, 'n'));
  menu.saveVersion("Cut 1");
  // Three saved directly and three through the menu.
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 6; }));
  std::vector<std::string> names;
  for (const auto& v : menu.versions()) names.push_back(v.name);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n == std::string(80, 'n'); }),
            1)
      << "cut to 80 characters";
  EXPECT_EQ(std::count(names.begin(), names.end(), "Version 4"), 1) << "blank: the count of versions plus one";
  EXPECT_EQ(std::count(names.begin(), names.end(), "Cut 1"), 2) << "two of one name, both listed";

  const auto items = menu.items();
  // Four actions, one section heading and six versions.
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[4], (Item{Item::Kind::section, "saved", "Saved versions", false}));
  // The list is ordered with the newest first.
  const EditVersion& newest = menu.versions()[0];
  EXPECT_EQ(items[5].label, newest.name + " \u2014 " + VersionsMenuModel::mediumDateShortTime(newest.createdAt));
  EXPECT_EQ(items[5].id, newest.id);
  const auto entries = menu.entries(newest);
  // A plain version has its summary, Restore and Delete; a version made by a style has two more,
  // which a later test covers.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, newest.summary());
  // 300 seconds as one segment with nothing added to it.
  EXPECT_EQ(entries[0].label, "5:00 \u00b7 1 piece \u00b7 0 items");
  EXPECT_EQ(entries[1].label, "Restore");
  EXPECT_EQ(entries[2].label, "Delete");
  EXPECT_TRUE(entries[2].destructive);

  // A version file that cannot be written shows why as the menu's error line.
  fs::remove_all(bundle / "versions");
  std::ofstream(bundle / "versions") << "in the way";
  menu.saveVersion("Blocked");
  // The error is there as soon as the call returns, so there is nothing to wait for.
  ASSERT_TRUE(menu.makeError());
  EXPECT_TRUE(menu.makeError()->starts_with("Couldn't save the version: ")) << *menu.makeError();
  EXPECT_LE(menu.makeError()->size(), 120u);
  // The error line comes directly after the four actions, in the position the section heading had
  // before.
  EXPECT_EQ(menu.items()[4].kind, Item::Kind::line);
  EXPECT_FALSE(menu.items()[4].enabled);

  QMenu* shown = showMenu(button);
  testing::saveScreenshot(*shown, "versions_menu_error_line");
  shown->hide();
}

TEST_F(VersionsMenuTest, SaveRestoreAndDeleteFromTheMenuWithTheirUndoAndSignalRules) {
  auto window = open(take());
  VersionsMenu& button = *window->versionsMenu();
  VersionsMenuModel& menu = button.model();
  QUndoStack& undo = window->undoStack();
  EditorModel& model = window->model();
  // A copy, since the edits below change the model's document.
  const EditDocument original = *model.document();

  // Save through the alert: its name starts empty, Escape would cancel.
  QDialog* naming = button.askName();
  EXPECT_EQ(naming->windowModality(), Qt::WindowModal);
  EXPECT_EQ(naming->findChild<QLineEdit*>("field")->placeholderText(), QStringLiteral("e.g. Long cut"));
  testing::saveScreenshot(*naming, "versions_save_alert");
  // The alert does not block: it is returned open, and the test fills it in like a user.
  answer(naming, QStringLiteral("Long cut"));
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 1; }));
  EXPECT_EQ(menu.versions()[0].name, "Long cut");
  EXPECT_EQ(menu.versions()[0].document, original);

  QDialog* cancelled = button.askName();
  answer(cancelled, QStringLiteral("Never"), "cancel");
  // Gives a save that should not happen the time to reach the disk before the folder is read.
  QTest::qWait(100);
  EXPECT_EQ(EditVersion::list(model.project().url).size(), 1u) << "Cancel saves nothing";

  // Restoring the same edit records no step, but the signal all the same.
  const int steps = undo.count();
  // Pushing an identical document would leave the user an undo step that changes nothing. The
  // signal is about the choice of a version, not about a difference, so it is still recorded.
  menu.restore(menu.versions()[0]);
  EXPECT_EQ(undo.count(), steps);
  EXPECT_EQ(recorded, (std::vector<std::string>{"versionRestored Long cut Talk.brevn"}));

  // A changed edit goes back as one step named for the version; one undo returns.
  model.edit("Trim", &undo, [](EditDocument& d) { d.timeline.segments[0].sourceEndMs = 100000; });
  const EditDocument trimmed = *model.document();
  menu.saveVersion("Short");
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 2; }));
  // Copied out of the list, because the list is read anew when versions change and a reference
  // into it would dangle. The older version is the second of the two.
  const EditVersion longCut = menu.versions()[1];
  ASSERT_EQ(longCut.name, "Long cut");

  QMenu* shown = showMenu(button);
  testing::saveScreenshot(*shown, "versions_menu_with_versions");
  // Submenus are named by the version's id, not its title, as two versions may share a name.
  QMenu* sub = shown->findChild<QMenu*>(QString::fromStdString("version:" + longCut.id));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->title().toStdString(), menu.submenuTitle(longCut));
  QAction* restoring = sub->findChild<QAction*>("restore");
  ASSERT_NE(restoring, nullptr);
  // This goes through the menu's own action, where the first restore above called the model
  // directly; both lead to the same signal.
  restoring->trigger();
  shown->hide();
  EXPECT_EQ(*model.document(), original);
  EXPECT_EQ(undo.undoText(), QStringLiteral("Restore Long cut"));
  EXPECT_EQ(recorded.size(), 2u);
  undo.undo();
  EXPECT_EQ(*model.document(), trimmed);

  // Deleting takes the file at once, with no undo step.
  const int before = undo.count();
  menu.remove(longCut);
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 1; }));
  EXPECT_EQ(menu.versions()[0].name, "Short");
  // A version is one file named after its id, so looking on disk shows the deletion was not
  // confined to the menu's list.
  EXPECT_FALSE(fs::exists(model.project().url / "versions" / (longCut.id + ".json")));
  EXPECT_EQ(undo.count(), before);
}

TEST_F(VersionsMenuTest, ATypedLengthCondensesThroughTheToolAsOneUndoStep) {
  // The service answers each request with the same score, which keeps the run repeatable and free
  // of a real model.
  service.script(testing::FakeDecisionService::answering([](const std::string&, const nlohmann::json&) {
    return nlohmann::json{{"type", "score"}, {"score", 2}};
  }));
  auto window = open(take());
  VersionsMenu& button = *window->versionsMenu();
  VersionsMenuModel& menu = button.model();
  QUndoStack& undo = window->undoStack();
  EditorModel& model = window->model();
  // Shortens the edit to 290 seconds and puts a step under the condense step, so the undo further
  // down can go past it.
  model.edit("Trim", &undo, [](EditDocument& d) { d.timeline.segments[0].sourceEndMs = 290000; });
  const EditDocument before = *model.document();
  // Counted after the trim, so the difference at the end is what condensing adds.
  const int steps = undo.count();

  // Lengths that do not read do nothing at all.
  for (const char* typed : {"abc", "0", "-2", "inf", "1e400", ""}) {
    EXPECT_FALSE(menu.condense(typed)) << typed;
    EXPECT_FALSE(menu.condensing());
  }
  // A request sent by mistake would go out later than the call, so the event loop gets a moment
  // before its absence is checked.
  QTest::qWait(100);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(EditVersion::list(model.project().url).empty());

  QDialog* asking = button.askMinutes();
  // 290 seconds are 4.83 minutes; half of that is 2.42, which rounds to 2.
  EXPECT_EQ(asking->findChild<QLineEdit*>("field")->text(), QStringLiteral("2")) << "half of 4:50, rounded";
  testing::saveScreenshot(*asking, "versions_condense_alert");
  // A decimal comma counts like a point. The length used is 1.4 minutes, while the version's name
  // rounds it to 1.
  answer(asking, QStringLiteral("1,4"));
  // The state changes as soon as the alert is answered, before the tool has replied, so a second
  // start is blocked by the disabled item.
  EXPECT_TRUE(menu.condensing());
  EXPECT_EQ(menu.items()[2], (Item{Item::Kind::action, "condense", "Condensing\u2026", false}));
  ASSERT_TRUE(waitUntil([&] { return !menu.condensing(); }, std::chrono::seconds(60)));
  EXPECT_FALSE(menu.makeError()) << *menu.makeError();
  EXPECT_FALSE(service.requests().empty()) << "the passages were rated by the decision model";

  ASSERT_EQ(menu.versions().size(), 1u);
  EXPECT_EQ(menu.versions()[0].name, "Condensed \u00b7 1 min");
  // The result is both saved as a version and put into the open edit, and the two must be the same
  // document.
  EXPECT_EQ(*model.document(), menu.versions()[0].document);
  // The target of 1.4 minutes is well under half of 4.83. The exact length is left open because
  // the cuts follow the spoken passages.
  EXPECT_LT(model.document()->timeline.durationMs(), before.timeline.durationMs() / 2);
  EXPECT_EQ(undo.count(), steps + 1);
  EXPECT_EQ(undo.undoText(), QStringLiteral("Condense"));
  undo.undo();
  EXPECT_EQ(*model.document(), before);
  // The second undo takes back the trim, which shows that condensing left the earlier history in
  // place. The redo then brings back the trim alone, so the next run starts from the 290-second
  // edit.
  undo.undo();
  EXPECT_EQ(model.document()->timeline.segments[0].sourceEndMs, kSeconds * 1000) << "further back in the history";
  undo.redo();

  // The same length again: the newer of the two versions becomes the edit.
  model.edit("Blur", &undo, [](EditDocument& d) { d.zoomMotionBlur = true; });
  ASSERT_TRUE(menu.condense("1"));
  ASSERT_TRUE(waitUntil([&] { return !menu.condensing(); }, std::chrono::seconds(60)));
  ASSERT_EQ(menu.versions().size(), 2u);
  EXPECT_TRUE(menu.versions()[0].document.zoomMotionBlur) << "the newer of the two";
  EXPECT_FALSE(menu.versions()[1].document.zoomMotionBlur);
  // Picking the result by name could have taken the older version; comparing documents shows the
  // newer one was used.
  EXPECT_EQ(*model.document(), menu.versions()[0].document);
}

TEST_F(VersionsMenuTest, AFailedCondenseShowsTheToolsSentenceAndAJobOutlivesItsWindow) {
  auto untranscribed = open(take(false));
  VersionsMenuModel& menu = untranscribed->versionsMenu()->model();
  // With no transcript in the bundle and its transcription reported as failed, the tool has
  // nothing to work from.
  host.statuses[untranscribed->model().project().url] = TranscriptionService::Status::failed("no speech found");
  // The call is accepted although the menu item would be disabled: it checks the typed length, and
  // the failure comes back from the tool.
  ASSERT_TRUE(menu.condense("3"));
  ASSERT_TRUE(waitUntil([&] { return !menu.condensing(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(menu.makeError());
  EXPECT_FALSE(menu.makeError()->empty());
  EXPECT_LE(menu.makeError()->size(), 120u);
  EXPECT_TRUE(EditVersion::list(untranscribed->model().project().url).empty());
  // Both takes lie in the same folder under the same name, so the first window is closed, and its
  // entry in the host removed, before the take is written again.
  untranscribed.reset();

  // The window closes while the tool works: the tool still saves its version, and
  // nothing of the closed window is touched.
  auto window = open(take());
  const fs::path bundle = window->model().project().url;
  ASSERT_TRUE(window->versionsMenu()->model().condense("1"));
  // The window is destroyed with no turn of the event loop after the start, so the job is still
  // open at this point.
  window.reset();
  // The menu is gone, so the result is looked for on disk.
  ASSERT_TRUE(waitUntil([&] { return EditVersion::list(bundle).size() == 1; }, std::chrono::seconds(60)));
  // Leaves time for late callbacks of the finished job. One that still reached for the destroyed
  // window would show itself here and not in some later test.
  QTest::qWait(200);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// ---- instant versions and styles from the menu -------------------------------------------------

class VersionsMenuJobsTest : public VersionsMenuTest {
 protected:
  // Unlike the plain open, this keeps what is written to the settings and supplies the marks for
  // takes whose instant versions are being made. Reading a setting still gives nothing.
  std::unique_ptr<EditorView> openWithSets(const fs::path& url) {
    EditorModel::Environment model;
    model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorView::Environment environment;
    environment.settings = {[](std::string_view) { return QVariant(); },
                            [this](std::string_view key, const QVariant& v) { written[std::string(key)] = v; }};
    environment.registerEditor = [this](const fs::path& p, EditorModel* m) { host.editors[p] = m; };
    environment.unregisterEditor = [this](const fs::path& p, EditorModel*) { host.editors.erase(p); };
    environment.tools = &registry();
    environment.instantVersionsBuilding = [this](const std::string& p) { return building.contains(p); };
    environment.markInstantVersionsBuilding = [this](const std::string& p) {
      ++marks;
      // The insertion tells whether the take was unmarked until now. The second of two callers
      // gets false, and with it the sign not to start. The counter rises on a refused attempt too.
      return building.insert(p).second;
    };
    environment.unmarkInstantVersionsBuilding = [this](const std::string& p) { building.erase(p); };
    auto view = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
    view->resize(1180, 760);
    view->show();
    EXPECT_TRUE(waitUntil([&] { return view->model().document().has_value(); }));
    return view;
  }

  std::set<std::string> building;
  std::map<std::string, QVariant> written;
  int marks = 0;
};

TEST_F(VersionsMenuJobsTest, MakesInstantVersionsWithTheTakeMarkedWhileTheyAreMade) {
  auto window = openWithSets(take());
  VersionsMenuModel& menu = window->versionsMenu()->model();
  const std::string path = window->model().project().url.string();
  // Stands for a card the user has closed.
  written[instantVersionsClosedKey(path)] = true;

  // Another run of this project (the one after the take) disables the item.
  building.insert(path);
  EXPECT_FALSE(menu.items()[1].enabled);
  menu.makeInstantVersions();
  // The menu looks for a running job before it tries to mark the take, so not even an attempt is
  // counted.
  EXPECT_EQ(marks, 0) << "nothing starts while a run is under way";
  building.clear();

  EXPECT_EQ(menu.items()[1], (Item{Item::Kind::action, "make", "Make Instant Versions", true}));
  menu.makeInstantVersions();
  // The card is opened at the start, not at the end, so it is already visible while the versions
  // are made.
  EXPECT_EQ(written.at(instantVersionsClosedKey(path)), false) << "the card shows again";
  EXPECT_EQ(marks, 1);
  ASSERT_TRUE(waitUntil([&] { return !menu.making(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(building.empty());
  EXPECT_FALSE(menu.makeError()) << *menu.makeError();
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 3; }));
  // Collected into a set, because the order in which the three arrive is not part of the check.
  std::set<std::string> names;
  for (const auto& v : menu.versions()) names.insert(v.name);
  EXPECT_EQ(names, (std::set<std::string>{"Instant \u00b7 Clean", "Instant \u00b7 Kinetic", "Instant \u00b7 Story"}));

  // A refused run leaves the take unmarked too, its sentence in the menu.
  host.editDrafts.begin(path, EditSession{});
  menu.makeInstantVersions();
  ASSERT_TRUE(waitUntil([&] { return !menu.making(); }));
  // The mark has to go on failure as well; left behind, it would keep the item disabled for good.
  EXPECT_TRUE(building.empty());
  EXPECT_EQ(menu.makeError(), "An edit session is open on this project; apply or discard it first.");
}

TEST_F(VersionsMenuJobsTest, TeachesRatesAndRevisesAStyleFromTheMenu) {
  // Puts the styles into the test's own folder, so none are read from or written to the user's.
  host.skills = SkillFolders{dir / "skills", std::nullopt};
  auto window = openWithSets(take());
  VersionsMenu& button = *window->versionsMenu();
  VersionsMenuModel& menu = button.model();
  EXPECT_EQ(VersionsMenuModel::teachMessage(1),
            "Brevanto measures the 1 video (cuts, captions, framing, pace), then tries the style on your three latest "
            "takes as versions to rate.");
  EXPECT_EQ(VersionsMenuModel::teachMessage(8).substr(0, 31), "Brevanto measures the 8 videos ");

  // Twelve picked, eight used; none of them exists, so teaching fails and nothing is tried.
  std::vector<fs::path> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
  // Takes the place of the file dialog, which could not be answered offscreen.
  button.chooseExamples = [&] { return twelve; };
  EXPECT_EQ(button.pickExamples().size(), 8u);
  auto* naming = window->findChild<QDialog*>(QStringLiteral("Name the style"));
  ASSERT_NE(naming, nullptr);
  bool counted = false;
  // The text is looked for in the dialog's labels by how it starts, so the rest of the sentence
  // may wrap or change.
  for (QLabel* label : naming->findChildren<QLabel*>())
    counted = counted || label->text().startsWith(QStringLiteral("Brevanto measures the 8 videos"));
  EXPECT_TRUE(counted) << "the message counts the examples used";
  answer(naming, QStringLiteral("   "));
  EXPECT_FALSE(menu.teaching()) << "a blank name does nothing";
  // The examples picked above are kept, so the name is asked for again without choosing files a
  // second time.
  button.askStyleName();
  answer(window->findChild<QDialog*>(QStringLiteral("Name the style")), QStringLiteral("Calm"));
  ASSERT_TRUE(waitUntil([&] { return !menu.teaching(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(menu.makeError());
  // The failures are joined with semicolons in the order the files were picked, so the first is
  // clip0.
  EXPECT_TRUE(menu.makeError()->starts_with("Couldn't measure any example: clip0.mp4: not found; "))
      << *menu.makeError();
  // The opening takes 30 characters and a file's part about 22, so eight files pass 200. The full
  // 120 shows that the line was cut and not merely short.
  EXPECT_EQ(menu.makeError()->size(), 120u);

  // A taught style tried on this take: its version offers rating and revising.
  saveStyle(*host.skills, StyleTeacher::describe("Calm", {}, std::nullopt));
  menu.revise("Calm");
  ASSERT_TRUE(waitUntil([&] { return !menu.teaching(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(menu.makeError()) << "nothing to revise is no failure: the style is tried on this take";
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 1; }));
  // A copy, as the list grows when the style is tried again below.
  const EditVersion styled = menu.versions()[0];
  const auto entries = menu.entries(styled);
  // The summary, Restore and Delete of a plain version, plus the two that concern its style.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].label, "Rate\u2026");
  EXPECT_EQ(entries[2].label, "Revise Calm from Reviews");
  QMenu* shown = showMenu(button);
  testing::saveScreenshot(*shown, "versions_menu_style_version");
  QMenu* sub = shown->findChild<QMenu*>(QString::fromStdString("version:" + styled.id));
  ASSERT_NE(sub, nullptr);
  sub->popup(shown->mapToGlobal(QPoint(shown->width(), 0)));
  ASSERT_TRUE(waitUntil([&] { return sub->isVisible(); }));
  testing::saveScreenshot(*sub, "versions_style_version_entries");
  sub->hide();
  shown->hide();

  QDialog* rating = button.askRating(styled);
  testing::saveScreenshot(*rating, "versions_rating_alert");
  rating->findChild<QLineEdit*>("field")->setText(QStringLiteral("Too choppy"));
  // The button pressed closes the alert and sets the rating: this one stands for 5, and the typed
  // text goes along as the comment.
  rating->findChild<QPushButton*>("great")->click();
  const fs::path styleFile = dir / "skills" / "style-calm" / "style.json";
  // The feedback is written to the style's file some time after the click, so the file is read
  // repeatedly until it has its one entry.
  ASSERT_TRUE(waitUntil([&] { return parseJsonFile(styleFile).at("feedback").size() == 1; }));
  const Json review = parseJsonFile(styleFile).at("feedback").at(0);
  EXPECT_EQ(review.at("rating"), 5);
  EXPECT_EQ(review.at("comment"), "Too choppy");
  EXPECT_EQ(review.at("project"), window->model().project().url.string());

  menu.revise("Calm");
  ASSERT_TRUE(waitUntil([&] { return !menu.teaching(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(menu.makeError()) << *menu.makeError();
  // The first attempt had no feedback and tried the style as it was. Now that there is one rating,
  // the style itself is revised and its count goes to 1.
  EXPECT_EQ(parseJsonFile(styleFile).at("revision"), 1);
  ASSERT_TRUE(waitUntil([&] { return menu.versions().size() == 2; })) << "tried again on this take";
}

}  // namespace
}  // namespace brevanto
