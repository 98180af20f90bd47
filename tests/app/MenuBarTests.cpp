/*
 * Tests the tray menu as data, without showing one: MenuBarModel gives its entries and label for
 * the current phase, and trigger() runs an entry by its title or key. The fixture connects it to a
 * real AppModel, a fake shortcut registrar and two callbacks that only note what was asked. Most
 * tests set the recorder's phase directly and read the entries again, since a list already fetched
 * does not follow later changes. The privacy entries are checked through the settings they write.
 */
#include <gtest/gtest.h>

#include "app/FakeShortcuts.h"
#include "app/MenuBarModel.h"
#include "app/PrivacyMenuItems.h"
#include "capture/QtTestSupport.h"
#include "config/Settings.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;
using Entry = MenuBarModel::Entry;
using M = MenuBarModel;

// The menu refers to the model, and the model to the registrar. Members are destroyed in reverse
// order of declaration, so the menu goes first and the registrar last; keep that order.
class MenuBar : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    auto env = environment();
    env.shortcuts = &shortcuts;
    model = std::make_unique<AppModel>(env);
    waitForSources(*model);
    // Opening a window only records its id and quitting only counts, so tests can check both
    // without a window appearing or the program ending.
    menu = std::make_unique<MenuBarModel>(
        *model, MenuBarModel::Actions{[this](std::string_view id) { opened.emplace_back(id); }, [this] { ++quits; }});
  }
  // The entries' titles, "—" for a divider and "[Title]" for a disabled entry.
  static std::vector<std::string> titles(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      if (e.kind == Entry::Kind::divider)
        out.push_back("—");
      else
        out.push_back(e.enabled ? e.title : "[" + e.title + "]");
    }
    return out;
  }
  // Looks at one level only, so submenus need a call on their parent's children. The result refers
  // into the given vector, which must live as long as it is used. A missing title throws and fails
  // the test, rather than giving a reference to nothing.
  static const Entry& find(const std::vector<Entry>& entries, std::string_view title) {
    for (const auto& e : entries)
      if (e.title == title) return e;
    throw std::runtime_error("no entry " + std::string(title));
  }

  testing::FakeShortcuts shortcuts;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<MenuBarModel> menu;
  std::vector<std::string> opened;
  int quits = 0;
};

// Builds the whole expected menu from the phase's first group and the fixed rest. Paused, for
// example, gives Stop Recording, Resume, [Add Marker], a divider, [Hide From Recording], a
// divider, the four fixed items and [Quit Brevanto]. Hiding and quitting are enabled only while
// idle.
TEST_F(MenuBar, EachPhaseHasItsFirstGroupAndTheRestIsAlwaysThere) {
  const std::vector<std::string> rest{"Open Library", "Show Brevanto", "Settings…", "—"};
  const struct {
    Phase phase;
    std::vector<std::string> first;
    bool idle;
  } cases[] = {
      {Phase::idle(), {"Start Recording", "Select Area…"}, true},
      {Phase::countdown(2), {"Start Now", "Cancel"}, false},
      {Phase::recording(), {"Stop Recording", "Pause", "Add Marker"}, false},
      {Phase::paused(), {"Stop Recording", "Resume", "[Add Marker]"}, false},
      {Phase::saving(), {"[Saving…]"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.front());
    model->recorder().setPhase(c.phase);
    std::vector<std::string> expected = c.first;
    expected.push_back("—");
    expected.push_back(c.idle ? "Hide From Recording" : "[Hide From Recording]");
    expected.push_back("—");
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.push_back(c.idle ? "Quit Brevanto" : "[Quit Brevanto]");
    const auto entries = menu->entries();
    EXPECT_EQ(titles(entries), expected);
    // titles() shows any disabled entry in brackets, so the kind is checked separately: Saving…
    // must be plain text and not a disabled command.
    if (c.phase.kind == Phase::Kind::saving) {
      EXPECT_EQ(entries.front().kind, Entry::Kind::text);
    }
  }
}

TEST_F(MenuBar, TheLabelShowsThePhaseAndTheElapsedTime) {
  EXPECT_EQ(menu->label(), (M::Label{M::kIdleSymbol, std::nullopt}));
  model->recorder().setPhase(Phase::countdown(3));
  EXPECT_EQ(menu->label(), (M::Label{M::kIdleSymbol, std::nullopt})) << "no time while counting down";
  model->recorder().setPhase(Phase::recording());
  RecordingStats stats;
  // 1100 ms is shown as 0:01, in whole seconds. The pause afterwards keeps the same time and
  // changes only the symbol.
  stats.elapsed = 1100ms;
  model->recorder().setStats(stats);  // as the take's session tells it
  EXPECT_EQ(menu->label(), (M::Label{M::kRecordingSymbol, std::string("0:01")}));
  model->recorder().setPhase(Phase::paused());
  EXPECT_EQ(menu->label(), (M::Label{M::kPausedSymbol, std::string("0:01")}));
  model->recorder().setPhase(Phase::saving());
  EXPECT_EQ(menu->label().symbol, M::kIdleSymbol);
}

TEST_F(MenuBar, KeyEquivalentsComeFromTheRegistrarAndTheKeyMap) {
  // The refusal comes before the entries are read. It makes shortcut() answer with nothing for
  // this name, and it also reports the one problem counted at the end.
  shortcuts.refuse(ShortcutName::togglePause);
  const QKeyCombination ctrlAltR(Qt::ControlModifier | Qt::AltModifier, Qt::Key_R);
  auto entries = menu->entries();
  EXPECT_EQ(find(entries, M::kStartRecording).keys, ctrlAltR);
  EXPECT_EQ(find(entries, M::kSettings).keys, QKeyCombination(Qt::ControlModifier, Qt::Key_Comma));
  EXPECT_EQ(find(entries, M::kQuit).keys, QKeyCombination(Qt::ControlModifier, Qt::Key_Q));
  // An entry with no combination has an empty optional here, just like one whose combination is
  // taken.
  EXPECT_EQ(find(entries, M::kOpenLibrary).keys, std::nullopt);
  model->recorder().setPhase(Phase::recording());
  entries = menu->entries();
  EXPECT_EQ(find(entries, M::kStopRecording).keys, ctrlAltR);
  EXPECT_EQ(find(entries, M::kPause).keys, std::nullopt) << "its combination is taken";
  // It works all the same.
  menu->trigger(M::kPause);
  EXPECT_EQ(model->recorder().phase(), Phase::paused());
  EXPECT_EQ(shortcuts.problems().size(), 1u);
}

// Runs one take from start to finish through the menu alone, then a cancelled countdown, then the
// entries that open windows. Quit is tried twice, during the countdown and when idle again, and
// only the second may count.
TEST_F(MenuBar, EntriesDoWhatTheySay) {
  auto& recorder = model->recorder();
  model->setHasCompletedOnboarding(true);
  recorder.setCountdownEnabled(true);
  menu->trigger(M::kStartRecording);
  EXPECT_EQ(recorder.phase(), Phase::countdown(3));
  menu->trigger(M::kQuit);
  EXPECT_EQ(quits, 0) << "not while a take is under way";
  menu->trigger(M::kStartNow);
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }));
  menu->trigger(M::kAddMarker);
  menu->trigger(M::kPause);
  menu->trigger(M::kAddMarker);  // disabled while paused
  // Only the marker set before the pause counts; triggering a disabled entry has no effect.
  EXPECT_EQ(recorder.markerCount(), 1);
  menu->trigger(M::kResume);
  EXPECT_EQ(recorder.phase(), Phase::recording());
  menu->trigger(M::kStopRecording);
  EXPECT_EQ(recorder.phase(), Phase::saving());
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }));

  // The earlier take has to be idle before a phase is set by hand, otherwise its end could
  // overwrite the countdown.
  recorder.setPhase(Phase::countdown(2));
  menu->trigger(M::kCancel);
  EXPECT_EQ(recorder.phase(), Phase::saving());
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }));

  menu->trigger(M::kOpenLibrary);
  menu->trigger(M::kShowBrevanto);
  menu->trigger(M::kSettings);
  EXPECT_EQ(opened, (std::vector<std::string>{"library", "main", "settings"}));
  menu->trigger(M::kQuit);
  EXPECT_EQ(quits, 1);
}

TEST_F(MenuBar, HideFromRecordingTogglesThePrivacySettings) {
  // Fetches the entries anew on each call and returns a copy of the children, so each check sees
  // the current settings and nothing refers to the discarded list.
  const auto privacy = [&] { return find(menu->entries(), M::kHideFromRecording).children; };
  EXPECT_EQ(titles(privacy()),
            (std::vector<std::string>{"[Keep out of the recording]", "Desktop Icons", "Notifications",
                                      "[Also Hide Icons on My Screen]", "[Spotlight]", "Only Show These Apps"}));
  // Hiding the icons on screen depends on keeping them out of the recording. The first trigger
  // meets a disabled entry and writes nothing; after the icons entry is switched on, the same
  // trigger works.
  menu->trigger(PrivacyMenuItems::kOnScreenKey);
  EXPECT_FALSE(settings->boolean(PrivacyMenuItems::kOnScreenKey, false)) << "disabled while the icons stay in";
  menu->trigger(PrivacyMenuItems::kIconsKey);
  menu->trigger(PrivacyMenuItems::kOnScreenKey);
  EXPECT_TRUE(settings->boolean(PrivacyMenuItems::kIconsKey, false));
  EXPECT_TRUE(settings->boolean(PrivacyMenuItems::kOnScreenKey, false));
  // Index 3 is Also Hide Icons on My Screen, counted in the list of titles above with the heading
  // as 0.
  EXPECT_TRUE(privacy()[3].checked && privacy()[3].enabled);
  // Not while a take is under way.
  model->recorder().setPhase(Phase::recording());
  menu->trigger(PrivacyMenuItems::kNotificationsKey);
  EXPECT_FALSE(settings->boolean(PrivacyMenuItems::kNotificationsKey, false));
}

TEST_F(MenuBar, TheSpotlightMenuTellsWhatIsRecordedAndShowsEveryAppAgain) {
  // Goes down two levels, from the privacy entry to the list of apps, and reads it anew each time.
  const auto spotlight = [&] {
    return titles(
        find(find(menu->entries(), M::kHideFromRecording).children, PrivacyMenuItems::kOnlyShowTitle).children);
  };
  EXPECT_EQ(spotlight().front(), "[None picked: every app is recorded]");
  EXPECT_NE(spotlight().back(), "Show Every App");
  // The choice is written straight to the settings, and the menu must show it although this app
  // need not be among the running ones.
  PrivacyMenuItems::togglePicked(*settings, "Firefox");  // picked elsewhere, not running here
  EXPECT_EQ(spotlight().front(), "[Only these are recorded]");
  // Kept in a variable because begin and end must come from the same vector; two calls of
  // spotlight() would give two.
  const auto last = spotlight();
  EXPECT_EQ(std::vector<std::string>(last.end() - 2, last.end()), (std::vector<std::string>{"—", "Show Every App"}));
  menu->trigger(PrivacyMenuItems::kShowEveryAppTitle);
  // The fallback would come back if the key had no value, so this also shows that the choice is
  // stored as cleared.
  EXPECT_EQ(settings->text(PrivacyMenuItems::kSpotlightKey, "unset"), "");
  EXPECT_NE(spotlight().back(), "Show Every App");
}

}  // namespace
}  // namespace brevanto
