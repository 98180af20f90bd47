#include "support/DesktopWindows.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/Processes.h"

namespace brevanto::testing {

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> waitForWindow(const std::string& prefix, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto run = runCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + prefix});
    if (run.status == 0) {
      std::istringstream lines(run.out);
      std::string id;
      if (std::getline(lines, id) && !trimmed(id).empty()) return trimmed(id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::nullopt;
}

bool chooseInFileDialog(const std::string& prefix, const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      std::cout << "[ retyped ] the file chooser did not take the typed path\n";
      // The chooser's "not found" box, where there is one, has the focus and the same
      // title: two windows of that name. (A Return in the chooser alone could open
      // whatever its list has selected.)
      const auto named = runCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + prefix});
      if (std::count(named.out.begin(), named.out.end(), '\n') > 1) {
        runTool({"xdotool", "key", "--clearmodifiers", "Return"});
        std::this_thread::sleep_for(500ms);
      }
    }
    const auto chooser = waitForWindow(prefix, attempt == 0 ? 20s : 5s);
    if (!chooser) return attempt > 0;
    runTool({"xdotool", "windowactivate", "--sync", *chooser});
    std::this_thread::sleep_for(500ms);  // the chooser lists its folder and takes the focus
    if (attempt > 0) runTool({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    runTool({"xdotool", "type", "--delay", "30", file.string()});
    std::this_thread::sleep_for(300ms);
    runTool({"xdotool", "key", "--clearmodifiers", "Return"});
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      if (!waitForWindow(prefix, 1s)) return true;
      std::this_thread::sleep_for(200ms);
    }
  }
  return false;
}

WindowGeometry windowGeometry(const std::string& window) {
  const auto run = runCommand({"xwininfo", "-id", window});
  WindowGeometry g;
  std::istringstream lines(run.out);
  const auto read = [](const std::string& line, const std::string& label, int& value) {
    if (const auto at = line.find(label); at != std::string::npos) value = std::atoi(line.c_str() + at + label.size());
  };
  for (std::string line; std::getline(lines, line);) {
    read(line, "Absolute upper-left X:", g.x);
    read(line, "Absolute upper-left Y:", g.y);
    read(line, "Width:", g.width);
    read(line, "Height:", g.height);
  }
  return g;
}

void grabScreen(const WindowGeometry& g, const std::filesystem::path& png) {
  const char* display = std::getenv("DISPLAY");
  runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
           std::to_string(g.width) + "x" + std::to_string(g.height), "-i",
           std::string(display ? display : ":0") + "+" + std::to_string(g.x) + "," + std::to_string(g.y), "-frames:v",
           "1", png.string()});
}

}  // namespace brevanto::testing
