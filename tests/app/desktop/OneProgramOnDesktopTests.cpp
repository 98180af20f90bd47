// The program as a person starts it, from a shell or a file manager, on the shared
// desktop session: a second launch hands its project to the one running and ends,
// File › Open… (Ctrl+O) picks a project with the keyboard, and the tray's stand-in
// keeps beside the program's windows, never above an editor. Screenshots of the
// screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include <QRect>

#include "DesktopProgram.h"
#include "support/DesktopWindows.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The visible windows of the display whose name matches, of any program.
std::vector<std::string> windowsNamed(const std::string& pattern) {
  return testing::hands::findWindows({.name = pattern});
}

std::optional<std::string> waitForWindow(const std::string& pattern, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (const auto found = windowsNamed(pattern); !found.empty()) return found.front();
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

// The window's inside on the screen (without the window manager's frame).
QRect area(const std::string& window) {
  QRect r;
  for (const auto& line : lines(testing::runCommand({"xwininfo", "-id", window}).out)) {
    const auto read = [&](const char* label, auto set) {
      if (const auto at = line.find(label); at != std::string::npos) set(std::atoi(line.c_str() + at + strlen(label)));
    };
    read("Absolute upper-left X:", [&](int v) { r.moveLeft(v); });
    read("Absolute upper-left Y:", [&](int v) { r.moveTop(v); });
    read("Width:", [&](int v) { r.setWidth(v); });
    read("Height:", [&](int v) { r.setHeight(v); });
  }
  return r;
}

std::string property(const std::string& window, const std::string& name) {
  return testing::runCommand({"xprop", "-id", window, name}).out;
}

// The window manager's windows from the bottom of the stack to the top.
std::vector<unsigned long> stacking() {
  std::vector<unsigned long> out;
  const std::string list = testing::runCommand({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
  for (auto at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2))
    out.push_back(std::stoul(list.substr(at), nullptr, 16));
  return out;
}

bool waitForWindows(const std::string& pattern, std::size_t count, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (windowsNamed(pattern).size() != count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

void shootScreen(const std::string& name) {
  const fs::path shot = fs::path(BV_BINARY_DIR) / "screenshots" / (name + ".png");
  fs::create_directories(shot.parent_path());
  testing::runTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                    std::getenv("DISPLAY"), "-frames:v", "1", shot.string()});
}

// The whole screen once a window of the program's is at rest, as a PNG among the
// screenshots.
void shootScreenAtRest(const std::string& name, const std::string& window) {
  testing::pixelsAtRest(testing::windowGeometry(window), window);
  shootScreen(name);
}

// Waits until a window stands where the program and the window manager put it: its
// place the same before and after the program has handled what came between.
void waitUntilPlaced(const std::string& window) {
  QRect before, now = area(window);
  const auto end = std::chrono::steady_clock::now() + 10s;
  do {
    before = now;
    testing::hands::waitUntilHandled(window);
    now = area(window);
  } while (now != before && std::chrono::steady_clock::now() < end);
}

// Brings the open panel to the front and waits until it has taken what came before.
std::string panelReady() {
  const auto panel = waitForWindow("^Open Project", 20s);
  if (!panel) return {};
  testing::hands::activateWindow(*panel);
  testing::hands::waitUntilHandled(*panel);
  return *panel;
}

// Types a folder's path into the open panel and presses Return; once more when the
// first only closed the list of completions that typing opened.
void choose(const std::string& panel, const fs::path& folder) {
  testing::hands::type(folder.string(), 10ms);
  testing::hands::waitUntilHandled(panel);
  testing::hands::key("Return", {.clearModifiers = false});
  if (!waitForWindows("^Open Project", 0, 5s)) testing::hands::key("Return", {.clearModifiers = false});
}

class OneProgramOnDesktop : public DesktopProgram {
 protected:
  // A copy of the example project under `name`, in a folder of the test's own.
  fs::path project(const std::string& name) {
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    const fs::path copy = dir / "Projects" / (name + ".brevn");
    fs::create_directories(copy.parent_path());
    fs::copy(examples / "example.brevn", copy, fs::copy_options::recursive);
    fs::remove(copy / ".made");
    return copy;
  }
};

TEST_F(OneProgramOnDesktop, ASecondLaunchHandsItsProjectToTheRunningProgramAndEnds) {
  completeOnboarding();
  const fs::path talk = project("Talk");
  start({QString::fromStdString(talk.string())});
  ASSERT_TRUE(waitForWindow("^Talk — ", 60s)) << log;
  ASSERT_EQ(windowsNamed("^Brevanto$").size(), 1U);

  // From a shell, or a file manager, again: the project, and the program itself.
  const auto again = launch({talk.string()});
  EXPECT_EQ(again.status, 0) << again.err;
  const auto plain = launch({});
  EXPECT_EQ(plain.status, 0) << plain.err;
  // Both requests taken, and whatever they made the program do done.
  waitForLine("A later launch asked for the main window");
  const std::string main = mainWindowID();
  ASSERT_FALSE(main.empty());
  testing::hands::waitUntilHandled(main);
  EXPECT_EQ(windowsNamed("^Talk — ").size(), 1U) << "one editor per project";
  EXPECT_EQ(windowsNamed("^Brevanto$").size(), 1U) << "one main window";
  EXPECT_EQ(windowsNamed("^Brevanto Controls").size(), 1U) << "one tray item";
  EXPECT_GE(waitForLine("A later launch asked for " + talk.string()), 0) << log;
  EXPECT_EQ(log.find("used by another program"), std::string::npos) << "nobody took its shortcuts";

  // Command words never go through it.
  const auto info = launch({"info", talk.string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Project:    Talk"), std::string::npos) << info.out;

  // A launch with other data is a program of its own.
  testing::StartedProgram other({BV_PROGRAM}, folders(dir / "other data"));
  EXPECT_TRUE(waitForWindows("^Brevanto$", 2, 60s)) << "no main window of its own";
  other.sendSignal(SIGTERM);
  EXPECT_EQ(other.wait(20s).status, 0);
}

TEST_F(OneProgramOnDesktop, OpenPicksAProjectWithTheKeyboard) {
  completeOnboarding();
  const fs::path talk = project("Talk");
  start();
  ASSERT_GE(waitForLine("Main window drawn"), 0) << log;
  const std::string window = mainWindowID();
  ASSERT_FALSE(window.empty());
  testing::hands::activateWindow(window);
  testing::hands::key("ctrl+o");
  const std::string panel = panelReady();
  ASSERT_FALSE(panel.empty()) << "Ctrl+O opened no panel";
  shootScreenAtRest("desktop-open-panel", panel);
  choose(panel, talk);
  ASSERT_TRUE(waitForWindow("^Talk — ", 60s)) << log;
  EXPECT_TRUE(windowsNamed("^Open Project").empty()) << "the panel went";

  // A folder that holds no project: told, and nothing opens.
  testing::hands::activateWindow(window);
  testing::hands::key("ctrl+o");
  const std::string again = panelReady();
  ASSERT_FALSE(again.empty());
  choose(again, talk.parent_path());
  waitForWindows("^Can't Open Project", 1, 20s);
  EXPECT_TRUE(windowsNamed("^Open Project").empty()) << "the panel went";
  ASSERT_EQ(windowsNamed("^Can't Open Project").size(), 1U) << "the refusal is told";
  shootScreenAtRest("desktop-open-refused", windowsNamed("^Can't Open Project").front());
  EXPECT_EQ(windowsNamed(" — 1920×1080 ").size(), 1U) << "no editor for the folder";
}

TEST_F(OneProgramOnDesktop, TheTrayStandInKeepsBesideTheWindowsAndBelowAnEditor) {
  completeOnboarding();
  const fs::path talk = project("Talk");
  start({QString::fromStdString(talk.string())});
  const auto editor = waitForWindow("^Talk — ", 60s);
  ASSERT_TRUE(editor) << log;
  const auto standIn = waitForWindow("^Brevanto Controls", 20s);
  ASSERT_TRUE(standIn);
  const std::string main = mainWindowID();
  ASSERT_FALSE(main.empty());
  // Placed once the window manager has framed it.
  waitUntilPlaced(*standIn);
  waitUntilPlaced(main);

  EXPECT_NE(property(*standIn, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos);
  EXPECT_EQ(property(*standIn, "_NET_WM_STATE").find("ABOVE"), std::string::npos) << "never kept on top";
  EXPECT_FALSE(area(*standIn).intersects(area(main))) << "it opened away from the main window";
  const QRect screen(0, 0, 1920, 1080);
  EXPECT_TRUE(screen.contains(area(*standIn))) << "whole on the screen";

  // The editor in front is above it, wherever the window manager put the editor.
  testing::hands::activateWindow(*editor);
  std::vector<unsigned long> stack;
  const auto at = [&](const std::string& window) {
    return std::find(stack.begin(), stack.end(), std::stoul(window)) - stack.begin();
  };
  // The window manager raises the editor; then the program has its say.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while ((stack = stacking(), at(*standIn) >= at(*editor)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  testing::hands::waitUntilHandled(*standIn);
  testing::hands::waitUntilHandled(*editor);
  stack = stacking();
  EXPECT_LT(at(*standIn), at(*editor));
  shootScreenAtRest("desktop-stand-in-below-editor", *editor);
}

}  // namespace
}  // namespace brevanto
