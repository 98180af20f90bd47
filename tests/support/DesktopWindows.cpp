#include "support/DesktopWindows.h"

#include <cstdlib>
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
