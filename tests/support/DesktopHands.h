#pragma once
// The tests' hands on their desktop session: the pointer, its buttons and its wheel,
// the keyboard, and the windows of the X server, driven through xdotool as a person
// drives them. Points are in screen pixels. An action xdotool cannot carry out, or
// that is still waiting after 20 s, throws std::runtime_error with what it said.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::testing::hands {

using Point = std::pair<int, int>;

// Where the pointer is now.
Point pointer();
// Moves the pointer to a point and returns once it is there (a pointer there already
// stays, where xdotool's own wait would wait for a move that never comes).
void moveTo(int x, int y);
inline void moveTo(const Point& at) { moveTo(at.first, at.second); }
// Moves the pointer to a point and clicks a button there (1 the left one, 3 the
// right one), `times` times 80 ms apart.
void click(int x, int y, int times = 1, int button = 1);
inline void click(const Point& at, int times = 1, int button = 1) { click(at.first, at.second, times, button); }
// Presses or lets go of a button where the pointer is.
void press(int button = 1);
void release(int button = 1);
// Drags with the left button from the first point through the others, `pause`
// between moves, and lets go at the last.
void drag(const std::vector<Point>& points, std::chrono::milliseconds pause = std::chrono::milliseconds(30));
// Turns the wheel over a point: `steps` steps towards the end (down), or towards
// the start (up) when negative, `delay` apart.
void wheel(int x, int y, int steps, std::chrono::milliseconds delay = std::chrono::milliseconds(30));

struct KeyOptions {
  // Modifiers held at the time (Num Lock, or Shift from a keyDown) are let go for the
  // keys and held again after them.
  bool clearModifiers = true;
  // The window the keys go to, in place of the one with the focus. Its going while
  // they arrive (a key that closes it) is no failure.
  std::string window = {};
};
// Presses and lets go of each of the keys in turn, each a key or combination as
// xdotool names it ("space", "ctrl+q").
void key(const std::vector<std::string>& keys, const KeyOptions& options = {});
inline void key(const std::string& keys, const KeyOptions& options = {}) { key(std::vector{keys}, options); }
// Holds a key or combination down, or lets it go.
void keyDown(const std::string& keys);
void keyUp(const std::string& keys);
// Types a text, a key every `delay`.
void type(const std::string& text, std::chrono::milliseconds delay = std::chrono::milliseconds(30));

// Which windows a search finds.
struct WindowSearch {
  std::string name = {};                  // a regular expression the window's name matches
  std::string className = {};             // a regular expression its class's instance name matches
  std::optional<int> pid = std::nullopt;  // the process the window belongs to
  bool onlyVisible = true;                // shown on the screen
  bool all = false;                       // every condition given must hold (xdotool's --all)
};
// The windows the search finds now, by their ids, in xdotool's order.
std::vector<std::string> findWindows(const WindowSearch& search);
// The windows, once the search finds any within the limit; none after it.
std::vector<std::string> waitForWindows(const WindowSearch& search, std::chrono::milliseconds limit);
// The window that has the keyboard's focus, by its id; empty when none can be told.
std::string focusedWindow();
// The window the window manager holds active (_NET_ACTIVE_WINDOW), by its id; empty
// when none is.
std::string activeWindow();
// A window's title.
std::string windowName(const std::string& window);
// A window's place as the window manager gives it (xdotool getwindowgeometry).
struct WindowPlace {
  int x = -1, y = -1, width = -1, height = -1;
};
WindowPlace windowPlace(const std::string& window);
// Moves a window, waiting until it has moved.
void moveWindow(const std::string& window, int x, int y);
// Asks for a window of that size; the window manager may keep another (the window's
// least size, say), so this does not wait for it.
void resizeWindow(const std::string& window, int width, int height);
// Brings a window to the front with the focus, waiting until it has it.
void activateWindow(const std::string& window);

// Runs `actions` (these hands' own calls) on a thread of their own and returns at
// once: for a test whose program runs in the test's own event loop and must go on
// answering while the hands move, a drag whose loop the program runs until the drop
// among them. The future ends with the actions, holding what they threw.
std::future<void> meanwhile(std::function<void()> actions);

// Waits until the program that owns the window has handled every event sent to it
// before: the window is pinged (_NET_WM_PING, which Qt's windows answer from their
// event loop) and the answer comes back on the root window. It pings twice, since
// Qt answers while it reads the events and hands them to its widgets after that
// pass. Throws when no answer comes within 20 s.
void waitUntilHandled(const std::string& window);

}  // namespace brevanto::testing::hands
