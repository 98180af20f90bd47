/*
 * Runs the program on its own copy of an example project, with a home folder of its own, and
 * drives its window on the desktop. The constructor prepares the project and the environment that
 * every run shares. tool() and command() run the program to its end, while open() starts it with a
 * window and records the process, the window's id and its place. click() and atRest() depend on
 * that place, so open() has to succeed first.
 */
#include "support/DesktopEditor.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "support/DesktopHands.h"

namespace brevanto::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is asked before the clock, so it is tried at least once even with a limit of zero.
// It runs on the calling thread, and a slow one can carry the wait past the limit.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Judges by the screen alone: a frame is there when enough of the player's area differs from the
// backdrop. For a 1280x800 window at 0, 0 that area is 800x400 at 40, 90; the lower bound of 100
// keeps it from vanishing in a small window.
bool waitForFirstFrame(const std::string& window, std::chrono::seconds limit) {
  const WindowGeometry g = windowGeometry(window);
  // The player: left of the side panel, below the toolbar.
  const WindowGeometry player{g.x + 40, g.y + 90, std::max(100, g.width - 480), std::max(100, g.height - 400)};
  const auto shown = [&] {
    const ScreenPixels p = grabPixels(player);
    std::size_t lit = 0;
    for (const std::uint32_t c : p.pixels) {
      const int r = int(c >> 16 & 0xff), gr = int(c >> 8 & 0xff), b = int(c & 0xff);
      // The backdrop is 18, 18, 18; a busy bar or a label is a small part.
      if (std::abs(r - 18) + std::abs(gr - 18) + std::abs(b - 18) > 24) ++lit;
    }
    // More than a quarter must be lit: over 80000 of 320000 pixels. A grab without pixels gives 0
    // > 0, so the wait goes on.
    return lit * 4 > p.pixels.size();
  };
  // Only a missing frame is a failure; movement that goes on afterwards is just noted in the
  // output.
  if (!waitFor(shown, limit)) return false;
  // The panels beside it may still be filling in.
  if (!pixelsAtRest(g, window)) std::cout << "[ moving ] the editor window did not come to rest\n";
  return true;
}

namespace {

// A word for sh, quoted.
std::string shellWord(const std::string& word) {
  // Nothing is special to sh inside single quotes except the quote itself, which is closed,
  // escaped and opened again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

DesktopEditor::DesktopEditor(std::string program, const fs::path& scratch, const std::vector<std::string>& extra,
                             const fs::path& projectFolder)
    : program_(std::move(program)), scratch_(scratch) {
  const fs::path examples = BV_BINARY_DIR "/examples";
  // The example is made in the build folder, and each editor works on a copy, so what a test
  // changes stays out of the next one's project.
  runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  project_ = (projectFolder.empty() ? scratch : projectFolder) / "example.brevn";
  fs::create_directories(project_.parent_path());
  fs::copy(examples / "example.brevn", project_, fs::copy_options::recursive);
  fs::remove(project_ / ".made");
  const fs::path home = scratch / "home";
  fs::create_directories(home);
  // The list starts with the env command, so it can stand in front of any program and its
  // arguments.
  environment_ = {"env",
                  "HOME=" + home.string(),
                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                  "XDG_DATA_HOME=" + (home / ".local/share").string(),
                  "XDG_CACHE_HOME=" + (home / ".cache").string(),
                  "QT_QPA_PLATFORM=xcb"};
  // These come last because env lets a later assignment win, so a caller can replace one of the
  // above.
  environment_.insert(environment_.end(), extra.begin(), extra.end());
}

DesktopEditor::~DesktopEditor() { stop(); }

std::string DesktopEditor::tool(const std::string& name, const std::string& argumentsWithoutProject) {
  std::string arguments = argumentsWithoutProject;
  const std::string project = "\"project\":\"" + project_.string() + "\"";
  // Puts the project first in the JSON object: {"a":1} becomes {"project":"...","a":1}. The comma
  // depends on the length, so an empty object has to be written as {} without a space.
  arguments.insert(1, arguments.size() > 2 ? project + "," : project);
  std::vector<std::string> command = environment_;
  command.insert(command.end(), {program_, "tool", name, arguments});
  const auto run = runCommand(command);
  if (run.status != 0) throw std::runtime_error(name + " failed: " + run.err + run.out);
  return run.out;
}

ProgramRun DesktopEditor::command(const std::vector<std::string>& arguments, const std::string& input) {
  // The input is an argument to %s, not the format, so percent signs and backslashes in it arrive
  // unchanged. The status of a pipeline is that of its last command, here the program.
  std::string line = "printf %s " + shellWord(input) + " |";
  for (const auto& part : environment_) line += " " + shellWord(part);
  line += " " + shellWord(program_);
  for (const auto& part : arguments) line += " " + shellWord(part);
  return runCommand({"sh", "-c", line});
}

bool DesktopEditor::open(std::optional<std::pair<int, int>> size) {
  std::vector<std::string> command = environment_;
  command.insert(command.end(), {program_, project_.string()});
  // Kept before any wait, so that the destructor stops the program even when open() gives up
  // early.
  pid_ = startCommand(command, scratch_ / "out.txt", scratch_ / "err.txt");
  // The editor's title: the project's name, then what it was recorded at.
  const std::string name = project_.stem().string();
  const auto id = waitForWindow(name == "example" ? name + " \u2014 1920\u00D71080 \u00B7 " : name + " \u2014 ", 60s);
  if (!id) return false;
  hands::moveWindow(*id, 0, 0);
  if (size) {
    hands::resizeWindow(*id, size->first, size->second);
    // The result is not looked at here, because the size is measured again at the end.
    waitFor(
        [&] {
          const WindowGeometry now = windowGeometry(*id);
          return now.width == size->first && now.height == size->second;
        },
        10s);
  }
  hands::activateWindow(*id);
  windowId_ = *id;
  if (!waitForFirstFrame(*id)) return false;
  // Read only after the window was moved and resized, since click() adds this origin to its
  // coordinates.
  window_ = windowGeometry(*id);
  if (size) return window_.width == size->first && window_.height == size->second;
  return window_.width >= 900 && window_.height >= 600;
}

// Empty while the program still runs at the limit, and -1 when a signal ended it. Once waitpid has
// collected the process its number may be used again, so it is forgotten.
std::optional<int> DesktopEditor::exitStatus(std::chrono::seconds limit) {
  int status = 0;
  if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DesktopEditor::signal(int number) { ::kill(pid_, number); }

void DesktopEditor::stop() {
  stopCommand(pid_);
  pid_ = -1;
}

// Coordinates count from the window's corner as open() found it; a window moved later is not
// followed.
void DesktopEditor::click(int x, int y, int times) {
  hands::click(window_.x + x, window_.y + y, times);
  handled();
}

void DesktopEditor::key(const std::string& name) {
  hands::key(name);
  handled();
}

void DesktopEditor::type(const std::string& text) {
  hands::type(text);
  handled();
}

void DesktopEditor::handled() const {
  // Before open() has found a window there is none to wait for.
  if (!windowId_.empty()) hands::waitUntilHandled(windowId_);
}

bool DesktopEditor::atRest() const { return atRest(window_); }

// The area is in screen coordinates, unlike those of click().
bool DesktopEditor::atRest(const WindowGeometry& area, std::chrono::seconds limit) const {
  if (pixelsAtRest(area, windowId_, limit)) return true;
  std::cout << "[ moving ] the window did not come to rest\n";
  return false;
}

// Holds what the run started by open() wrote; tool() and command() hand back their own output.
std::string DesktopEditor::errors() const {
  std::ifstream err(scratch_ / "err.txt");
  return std::string(std::istreambuf_iterator<char>(err), {});
}

}  // namespace brevanto::testing
