#pragma once
// `brevanto PROJECT.brevn` on the tests' desktop session, on a copy of the example
// project with a home of its own: the program's tools run on the copy before it
// opens, its editor window is put at the top left (at a size given, or its own) and
// driven from outside with the desktop hands (support/DesktopHands.h), as a person
// would.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/DesktopWindows.h"
#include "support/Processes.h"

namespace brevanto::testing {

// Whether the condition holds within the limit, asked every 100 ms.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit);

// Waits until the editor window shows its first frame on the player (the left part
// of the window under the toolbar, mostly other than the player's dark backdrop),
// false when it does not within the limit; then until the window is at rest (10 s
// at most).
bool waitForFirstFrame(const std::string& window, std::chrono::seconds limit = std::chrono::seconds(60));

class DesktopEditor {
 public:
  // `program` is the brevanto to run; `extra` adds to its environment (NAME=value).
  // The project is copied into `projectFolder` (the scratch folder when empty), a
  // folder of the library's for instance.
  DesktopEditor(std::string program, const std::filesystem::path& scratch, const std::vector<std::string>& extra = {},
                const std::filesystem::path& projectFolder = {});
  ~DesktopEditor();
  DesktopEditor(const DesktopEditor&) = delete;
  DesktopEditor& operator=(const DesktopEditor&) = delete;

  const std::filesystem::path& project() const { return project_; }
  // Works on another project from here on (one a tool made, say): tool() names it and
  // open() opens it.
  void setProject(const std::filesystem::path& bundle) { project_ = bundle; }
  const std::filesystem::path& scratch() const { return scratch_; }
  std::filesystem::path home() const { return scratch_ / "home"; }
  const WindowGeometry& window() const { return window_; }
  // The editor window's id, once open.
  const std::string& windowId() const { return windowId_; }
  int pid() const { return pid_; }

  // Runs one of the program's tools on the project; its answer. Throws when it fails.
  std::string tool(const std::string& name, const std::string& argumentsWithoutProject);
  // Runs a command of the program in its environment, `input` on its standard input.
  ProgramRun command(const std::vector<std::string>& arguments, const std::string& input = {});

  // Opens the editor at the top left, with the focus, at the size when one is given;
  // false without a window (of that size).
  bool open(std::optional<std::pair<int, int>> size = std::nullopt);
  // Ends the program as the system would (SIGTERM, then SIGKILL after 5 s).
  void stop();

  // A click (or several) at a point of the window, keys and a text typed; each
  // returns once the program has handled it.
  void click(int x, int y, int times = 1);
  void key(const std::string& name);
  void type(const std::string& text);
  // Waits until the program has handled everything sent to it so far.
  void handled() const;
  // Waits until the program has handled everything and the window (or an area of the
  // screen) is at rest; whether it came to rest within the limit.
  bool atRest() const;
  bool atRest(const WindowGeometry& area, std::chrono::seconds limit = std::chrono::seconds(10)) const;

  // What the program wrote to its standard error.
  std::string errors() const;
  // The exit status once the program ends, -1 when a signal ended it; none when it
  // is still running after the limit.
  std::optional<int> exitStatus(std::chrono::seconds limit);
  // Sends the program a signal, as the system would.
  void signal(int number);

 private:
  std::string program_;
  std::filesystem::path scratch_;
  std::filesystem::path project_;
  std::vector<std::string> environment_;
  WindowGeometry window_;
  std::string windowId_;
  int pid_ = -1;
};

}  // namespace brevanto::testing
