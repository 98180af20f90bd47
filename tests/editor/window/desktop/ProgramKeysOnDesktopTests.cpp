// `brevanto` started on a desktop session of its own as from the launcher (no tray,
// so the program shows its small window with the same menu), its program-wide keys
// pressed as a person presses them: Ctrl+, opens the settings on the Recording tab,
// a tab picked there is the one Ctrl+, shows next time, and Ctrl+Q in the small
// window quits.
// Screenshots go to <build>/screenshots.
#include <fstream>

#include "EditorPanels.h"

namespace brevanto {
namespace {

// Whether the program has ended (a zombie until the test reaps it).
bool ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return line.empty() || (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z');
}

// The program as the launcher starts it, with its home, settings and data in `home`.
int startPlainly(const testing::ScratchFolder& scratch, const fs::path& home) {
  return testing::startCommand({"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                "XDG_CACHE_HOME=" + (home / ".cache").string(), "QT_QPA_PLATFORM=xcb", BV_PROGRAM},
                               scratch.path() / "out.txt", scratch.path() / "err.txt");
}

// The program's start screen brought to the front with the keys, once it shows;
// empty when it does not within a minute.
std::string frontStartScreen(int pid) {
  const auto shown = testing::hands::waitForWindows({.name = "^Brevanto$", .pid = pid, .all = true}, 60s);
  if (shown.empty()) return {};
  testing::hands::activateWindow(shown.front());
  testing::hands::waitUntilHandled(shown.front());
  return shown.front();
}

TEST(ProgramKeysOnDesktop, CtrlCommaOpensTheSettingsOnTheTabLeftOpenAndCtrlQQuitsFromTheSmallWindow) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home);
  const int pid = startPlainly(scratch, home);
  const testing::StopsAtEnd stop{pid};
  const auto errors = [&] { return readFile(scratch.path() / "err.txt"); };
  const std::string main = frontStartScreen(pid);
  ASSERT_FALSE(main.empty()) << "no start screen\n" << errors();

  testing::hands::key("ctrl+comma");
  auto settings = testing::waitForWindow("Settings", 20s);
  ASSERT_TRUE(settings) << "Ctrl+, opened no settings window\n" << errors();
  Geometry at = testing::windowGeometry(*settings);
  std::string said;
  EXPECT_TRUE(
      waitFor([&] { return saidIn(said = saysOnScreen(at, scratch.path()), "hide brevanto while recording"); }, 10s))
      << said;
  shoot("desktop-settings-first-opening", at);

  const auto shortcuts = findOnScreen(at, "shortcuts", scratch.path());
  ASSERT_TRUE(shortcuts) << said;
  testing::hands::click(*shortcuts);
  EXPECT_TRUE(waitFor([&] { return saidIn(said = saysOnScreen(at, scratch.path()), "start or stop recording"); }, 10s))
      << said;
  testing::hands::key("alt+F4");
  ASSERT_TRUE(waitFor([&] { return testing::hands::findWindows({.name = "^Settings"}).empty(); }, 10s));

  testing::hands::activateWindow(main);
  testing::hands::key("ctrl+comma");
  settings = testing::waitForWindow("Settings", 20s);
  ASSERT_TRUE(settings) << "Ctrl+, opened no settings window the second time";
  at = testing::windowGeometry(*settings);
  EXPECT_TRUE(waitFor([&] { return saidIn(said = saysOnScreen(at, scratch.path()), "pause or resume"); }, 10s))
      << "the Shortcuts tab is not the one shown again: " << said;
  shoot("desktop-settings-reopened-on-shortcuts", at);

  // From the small window, as a person who last clicked it: its menu shows Ctrl+Q
  // too, and must not hold it as a shortcut of its own.
  const auto controls = testing::hands::findWindows({.name = "^Brevanto Controls", .pid = pid, .all = true});
  ASSERT_FALSE(controls.empty()) << "no small window";
  testing::hands::activateWindow(controls.front());
  testing::hands::waitUntilHandled(controls.front());
  testing::hands::key("ctrl+q");
  EXPECT_TRUE(waitFor([&] { return ended(pid); }, 20s)) << "Ctrl+Q did not quit\n" << errors();
  EXPECT_EQ(errors().find("Ambiguous shortcut"), std::string::npos) << errors();
}

// The area shortcut given another combination in the Shortcuts tab, by pressing it
// there: the new combination, pressed while another window has the keys, brings up
// the area selector through this desktop's key grab (for a person past the first-run
// steps: before them the shortcut does nothing).
TEST(ProgramKeysOnDesktop, AGlobalShortcutRecordedInTheSettingsWorksFromAnotherWindow) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path conf = home / ".config" / "Brevanto" / "Brevanto.conf";
  fs::create_directories(conf.parent_path());
  std::ofstream(conf) << "[General]\nsettingsTab=shortcuts\nhasCompletedOnboarding=true\n";
  const int pid = startPlainly(scratch, home);
  const testing::StopsAtEnd stop{pid};
  const auto errors = [&] { return readFile(scratch.path() / "err.txt"); };
  const std::string main = frontStartScreen(pid);
  ASSERT_FALSE(main.empty()) << "no start screen\n" << errors();

  testing::hands::key("ctrl+comma");
  const auto settings = testing::waitForWindow("Settings", 20s);
  ASSERT_TRUE(settings) << "Ctrl+, opened no settings window\n" << errors();
  const Geometry at = testing::windowGeometry(*settings);
  std::string said;
  ASSERT_TRUE(waitFor([&] { return saidIn(said = saysOnScreen(at, scratch.path()), "select an area"); }, 10s)) << said;
  const auto row = findOnScreen(at, "select", scratch.path());
  ASSERT_TRUE(row) << said;
  // The recorder sits at the row's trailing side (150 wide, inside the form's margins).
  testing::hands::click(at.x + at.width - 20 - 14 - 75, row->second);
  testing::hands::waitUntilHandled(*settings);
  testing::hands::key("ctrl+alt+s");
  EXPECT_TRUE(waitFor([&] { return readFile(conf).find("globalShortcut.selectArea") != std::string::npos; }, 10s))
      << readFile(conf);
  shoot("desktop-settings-shortcut-recorded", at);
  testing::hands::key("alt+F4");
  ASSERT_TRUE(waitFor([&] { return testing::hands::findWindows({.name = "^Settings"}).empty(); }, 10s));

  testing::hands::activateWindow(main);
  testing::hands::waitUntilHandled(main);
  testing::hands::key("ctrl+alt+s");
  const auto selector = testing::hands::waitForWindows({.name = "^Select Area", .pid = pid, .all = true}, 15s);
  ASSERT_FALSE(selector.empty()) << "the new combination brought no area selector\n" << errors();
  shoot("desktop-area-selector-from-recorded-shortcut", testing::windowGeometry(selector.front()));
  // Esc, once the selector holds the keys.
  ASSERT_TRUE(waitFor([&] { return testing::hands::focusedWindow() == selector.front(); }, 10s));
  testing::hands::key("Escape");
  EXPECT_TRUE(waitFor(
      [&] { return testing::hands::findWindows({.name = "^Select Area", .pid = pid, .all = true}).empty(); }, 10s));
}

}  // namespace
}  // namespace brevanto
