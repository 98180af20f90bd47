#pragma once
// The program on the tests' desktop session with a copy of the example project:
// the copy made, the program's home of its own, waiting for what it shows, and
// ending it. In a header, since it names the build's folders (BV_SOURCE_DIR and
// BV_BINARY_DIR, which every test program defines).

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/DesktopWindows.h"
#include "support/Processes.h"

namespace brevanto::testing {

// Whether the condition came true within the limit, asked every 100 ms.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A copy of the example project in `folder` (made once in the build folder), so
// that what the program writes stays there.
inline std::filesystem::path copyOfExampleProject(const std::filesystem::path& folder) {
  const std::filesystem::path examples = BV_BINARY_DIR "/examples";
  runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  const std::filesystem::path project = folder / "example.brevn";
  std::filesystem::copy(examples / "example.brevn", project, std::filesystem::copy_options::recursive);
  std::filesystem::remove(project / ".made");
  return project;
}

// The start of a command that runs the program with its settings and support files
// in `home` (made here), on the X server.
inline std::vector<std::string> ownHomeEnvironment(const std::filesystem::path& home) {
  std::filesystem::create_directories(home);
  return {"env",
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_DATA_HOME=" + (home / ".local/share").string(),
          "XDG_CACHE_HOME=" + (home / ".cache").string(),
          "QT_QPA_PLATFORM=xcb"};
}

// Starts `command` (the program on the example project, after an environment
// such as the one above), its output going to out.txt and err.txt in `outputs`, and
// waits for its editor window, which it moves to the top left and gives the focus.
// Sets `pid`; the window, none when it did not come within a minute.
inline std::optional<std::string> openExampleEditor(const std::vector<std::string>& command,
                                                    const std::filesystem::path& outputs, int& pid) {
  pid = startCommand(command, outputs / "out.txt", outputs / "err.txt");
  const auto id = waitForWindow("example \u2014 1920\u00D71080 \u00B7 ", std::chrono::seconds(60));
  if (!id) return std::nullopt;
  runTool({"xdotool", "windowmove", "--sync", *id, "0", "0"});
  runTool({"xdotool", "windowactivate", "--sync", *id});
  return id;
}

// Ends a program started with startCommand(): SIGTERM, and SIGKILL after five
// seconds.
inline void endProgram(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace brevanto::testing
