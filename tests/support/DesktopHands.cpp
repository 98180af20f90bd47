#include "support/DesktopHands.h"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/Processes.h"

namespace brevanto::testing::hands {

namespace {

using namespace std::chrono_literals;

// How long one xdotool run may take: its waits for a window or the pointer end there.
constexpr auto kPatience = 20s;

ProgramRun xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return runCommand(arguments, kPatience);
}

std::string described(const std::vector<std::string>& arguments) {
  std::string out = "xdotool";
  for (const auto& a : arguments) out += " " + a;
  return out;
}

// Runs xdotool and throws unless it did what it was asked.
std::string act(const std::vector<std::string>& arguments) {
  const ProgramRun run = xdotool(arguments);
  if (run.timedOut) throw std::runtime_error(described(arguments) + " was still waiting after 20 s");
  if (run.status != 0) throw std::runtime_error(described(arguments) + " failed: " + run.err);
  return run.out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The value of NAME=value in xdotool's --shell output, -1 without it.
int shellValue(const std::string& out, const std::string& name) {
  for (const auto& line : lines(out))
    if (line.starts_with(name + "=")) return std::stoi(line.substr(name.size() + 1));
  return -1;
}

std::string button(int number) { return std::to_string(number); }

}  // namespace

Point pointer() {
  const std::string out = act({"getmouselocation", "--shell"});
  return {shellValue(out, "X"), shellValue(out, "Y")};
}

void moveTo(int x, int y) {
  if (pointer() == Point{x, y}) return;
  act({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void click(int x, int y, int times, int number) {
  std::vector<std::string> arguments;
  if (pointer() != Point{x, y}) arguments = {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
  arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(times), "--delay", "80", button(number)});
  act(arguments);
}

void press(int number) { act({"mousedown", button(number)}); }

void release(int number) { act({"mouseup", button(number)}); }

void drag(const std::vector<Point>& points, std::chrono::milliseconds pause) {
  if (points.empty()) return;
  moveTo(points.front());
  press();
  for (std::size_t i = 1; i < points.size(); ++i) {
    moveTo(points[i]);
    std::this_thread::sleep_for(pause);
  }
  release();
}

void wheel(int x, int y, int steps, std::chrono::milliseconds delay) {
  if (steps == 0) return;
  std::vector<std::string> arguments;
  if (pointer() != Point{x, y}) arguments = {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
  arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(std::abs(steps)), "--delay",
                                     std::to_string(delay.count()), steps > 0 ? "5" : "4"});
  act(arguments);
}

void key(const std::vector<std::string>& keys, const KeyOptions& options) {
  std::vector<std::string> arguments{"key"};
  if (options.clearModifiers) arguments.push_back("--clearmodifiers");
  if (!options.window.empty()) arguments.insert(arguments.end(), {"--window", options.window});
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  if (options.window.empty()) {
    act(arguments);
    return;
  }
  // A key that closes its window (Ctrl+Q) leaves xdotool sending the rest to a window
  // that has gone.
  const ProgramRun run = xdotool(arguments);
  if (run.timedOut || (run.status != 0 && run.err.find("BadWindow") == std::string::npos))
    throw std::runtime_error(described(arguments) + " failed: " + run.err);
}

void keyDown(const std::string& keys) { act({"keydown", keys}); }

void keyUp(const std::string& keys) { act({"keyup", keys}); }

void type(const std::string& text, std::chrono::milliseconds delay) {
  act({"type", "--delay", std::to_string(delay.count()), text});
}

std::vector<std::string> findWindows(const WindowSearch& search) {
  std::vector<std::string> arguments{"search"};
  if (search.all) arguments.push_back("--all");
  if (search.onlyVisible) arguments.push_back("--onlyvisible");
  if (search.pid) arguments.insert(arguments.end(), {"--pid", std::to_string(*search.pid)});
  if (!search.name.empty()) arguments.insert(arguments.end(), {"--name", search.name});
  // A search that finds nothing ends with status 1 and says nothing.
  return lines(xdotool(arguments).out);
}

std::vector<std::string> waitForWindows(const WindowSearch& search, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = findWindows(search);
    if (!found.empty() || std::chrono::steady_clock::now() >= end) return found;
    std::this_thread::sleep_for(100ms);
  }
}

std::string windowName(const std::string& window) {
  const ProgramRun run = xdotool({"getwindowname", window});
  std::string name = run.status == 0 ? run.out : std::string();
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

WindowPlace windowPlace(const std::string& window) {
  const std::string out = xdotool({"getwindowgeometry", "--shell", window}).out;
  return {shellValue(out, "X"), shellValue(out, "Y"), shellValue(out, "WIDTH"), shellValue(out, "HEIGHT")};
}

void moveWindow(const std::string& window, int x, int y) {
  act({"windowmove", "--sync", window, std::to_string(x), std::to_string(y)});
}

void resizeWindow(const std::string& window, int width, int height) {
  act({"windowsize", window, std::to_string(width), std::to_string(height)});
}

void activateWindow(const std::string& window) { act({"windowactivate", "--sync", window}); }

}  // namespace brevanto::testing::hands
