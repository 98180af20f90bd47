/*
 * Turns pointer, keyboard and window requests into runs of xdotool, and pings windows over an X
 * connection of its own. Actions that must succeed go through a helper that throws on a timeout or
 * a bad status, while window queries read what a run printed and give an empty or -1 answer when
 * it printed nothing useful. The ping connection is opened on first use and kept, with a lock so
 * that one thread at a time sends pings and reads the answers. A caller sends its input first and
 * pings afterwards, so that the answer marks the input as taken.
 */
#include "support/DesktopHands.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <xcb/xcb.h>

#include "support/Processes.h"

namespace brevanto::testing::hands {

namespace {

using namespace std::chrono_literals;

// How long one xdotool run may take: its waits for a window or the pointer end there.
constexpr auto kPatience = 20s;

// The arguments are taken by value because the program's name is put in front of them; the
// caller's own list stays as it was, and described() can add the name itself for an error message.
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

// Empty lines are dropped, so output that is blank gives an empty list and front() on a non-empty
// list is a real line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The value of NAME=value in xdotool's --shell output, -1 without it.
int shellValue(const std::string& out, const std::string& name) {
  // The "=" is part of the prefix, so a name matches only as a whole: for "X", the line "X=512" is
  // cut after two characters and gives 512.
  for (const auto& line : lines(out))
    if (line.starts_with(name + "=")) return std::stoi(line.substr(name.size() + 1));
  return -1;
}

std::string button(int number) { return std::to_string(number); }

}  // namespace

// Both coordinates come from one run, so they belong to the same moment.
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
  // The move and the click share one xdotool run, with the move left out when the pointer is there
  // already, since --sync would then wait for a change that never comes. From elsewhere, click(10,
  // 20, 2, 1) runs "mousemove --sync 10 20 click --repeat 2 --delay 80 1".
  if (pointer() != Point{x, y}) arguments = {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
  arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(times), "--delay", "80", button(number)});
  act(arguments);
}

void press(int number) { act({"mousedown", button(number)}); }

void release(int number) { act({"mouseup", button(number)}); }

// No points means no press at all; a single point gives a press and a release on the spot. The
// pointer reaches the first point before the button goes down, so the way there is not part of the
// drag.
void drag(const std::vector<Point>& points, std::chrono::milliseconds pause) {
  if (points.empty()) return;
  moveTo(points.front());
  press();
  for (std::size_t i = 1; i < points.size(); ++i) {
    moveTo(points[i]);
    std::this_thread::sleep_for(pause);  // the pace of a person's drag
  }
  release();
}

void wheel(int x, int y, int steps, std::chrono::milliseconds delay) {
  // Returns before the pointer is moved, so a turn of no steps leaves it where it is.
  if (steps == 0) return;
  std::vector<std::string> arguments;
  if (pointer() != Point{x, y}) arguments = {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
  // X reports the wheel as buttons, 4 for up and 5 for down, one click a step: steps of -3 becomes
  // "--repeat 3" with button 4. The sign picks the button and abs() the count.
  arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(std::abs(steps)), "--delay",
                                     std::to_string(delay.count()), steps > 0 ? "5" : "4"});
  act(arguments);
}

void key(const std::vector<std::string>& keys, const KeyOptions& options) {
  std::vector<std::string> arguments{"key"};
  if (options.clearModifiers) arguments.push_back("--clearmodifiers");
  if (!options.window.empty()) arguments.insert(arguments.end(), {"--window", options.window});
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  // Without a named window a failure of any kind throws through act(). With one, the run is judged
  // below, because act() would also throw for a window that closed on its key.
  if (options.window.empty()) {
    act(arguments);
    return;
  }
  // A key that closes its window (Ctrl+Q) leaves xdotool sending the rest to a window
  // that has gone.
  const ProgramRun run = xdotool(arguments);
  // A timeout still throws, and so does a bad status, unless the error text names BadWindow, the X
  // error for a window id that no longer exists.
  if (run.timedOut || (run.status != 0 && run.err.find("BadWindow") == std::string::npos))
    throw std::runtime_error(described(arguments) + " failed: " + run.err);
}

void keyDown(const std::string& keys) { act({"keydown", keys}); }

void keyUp(const std::string& keys) { act({"keyup", keys}); }

void type(const std::string& text, std::chrono::milliseconds delay) {
  act({"type", "--delay", std::to_string(delay.count()), text});
}

// Conditions left empty are not passed on. When several are given without --all, xdotool accepts a
// window that matches any one of them.
std::vector<std::string> findWindows(const WindowSearch& search) {
  std::vector<std::string> arguments{"search"};
  if (search.all) arguments.push_back("--all");
  if (search.onlyVisible) arguments.push_back("--onlyvisible");
  if (search.pid) arguments.insert(arguments.end(), {"--pid", std::to_string(*search.pid)});
  if (!search.name.empty()) arguments.insert(arguments.end(), {"--name", search.name});
  if (!search.className.empty()) arguments.insert(arguments.end(), {"--classname", search.className});
  // A search that finds nothing ends with status 1 and says nothing.
  return lines(xdotool(arguments).out);
}

std::vector<std::string> waitForWindows(const WindowSearch& search, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = findWindows(search);
    // The search comes before the look at the clock, so a limit of zero still searches once. At
    // the deadline the empty result of the last search is what goes back.
    if (!found.empty() || std::chrono::steady_clock::now() >= end) return found;
    std::this_thread::sleep_for(100ms);
  }
}

std::string activeWindow() {
  const ProgramRun run = xdotool({"getactivewindow"});
  const auto found = lines(run.out);
  return run.status == 0 && !found.empty() ? found.front() : std::string();
}

std::future<void> meanwhile(std::function<void()> actions) {
  // The launch policy forces a new thread; the default one could put the actions off until someone
  // waits on the future. A future from std::async also waits in its destructor, so the caller has
  // to keep it for as long as the actions should run alongside.
  return std::async(std::launch::async, std::move(actions));
}

std::string focusedWindow() {
  const ProgramRun run = xdotool({"getwindowfocus"});
  // The id goes back without its newline, ready to be an argument of another call or to be
  // compared with an id from findWindows().
  std::string window = run.status == 0 ? run.out : std::string();
  while (!window.empty() && window.back() == '\n') window.pop_back();
  return window;
}

std::string windowName(const std::string& window) {
  const ProgramRun run = xdotool({"getwindowname", window});
  std::string name = run.status == 0 ? run.out : std::string();
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

WindowPlace windowPlace(const std::string& window) {
  // The run is not checked: one that fails prints no values, and the four fields become -1, as in
  // a default WindowPlace.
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

namespace {

// A connection of its own to the X server that listens on the root window, where
// the answers to pings arrive.
struct Pinger {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t protocols = 0, ping = 0;
  // Numbers the pings and is changed under the lock, like the reading of events.
  std::uint32_t next = 1;
  std::mutex lock;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  // The 0 asks the server to create the atom if no client has named it yet, so a result of 0 here
  // means that the request itself failed.
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
  return reply ? reply->atom : 0;
}

Pinger& thePinger() {
  static std::once_flag once;
  static Pinger shared;
  // If the set-up throws, call_once does not count it as done and the next caller runs it again.
  std::call_once(once, [] {
    int number = 0;
    shared.connection = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(shared.connection)) throw std::runtime_error("no X display to ping windows on");
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(shared.connection));
    // xcb_connect gives the number of the display's default screen; the iterator is stepped that
    // many times to reach its root window.
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    shared.root = roots.data->root;
    // Answers go to the root window's listeners for its structure or its children's
    // (the window manager redirects the latter, which only one client may).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Asked for before the atoms are known and so before a first ping can be sent; the server
    // takes one connection's requests in order, so no answer can come ahead of the listening.
    xcb_change_window_attributes(shared.connection, shared.root, XCB_CW_EVENT_MASK, &mask);
    shared.protocols = internAtom(shared.connection, "WM_PROTOCOLS");
    shared.ping = internAtom(shared.connection, "_NET_WM_PING");
    xcb_flush(shared.connection);
  });
  if (!shared.root || !shared.protocols || !shared.ping) throw std::runtime_error("no X display to ping windows on");
  return shared;
}

// One ping of the window, answered.
void pingOnce(Pinger& p, xcb_window_t window, const std::string& name) {
  // The answer carries the ping's time back; this one is a number of the tests'
  // own, so that the window manager's pings are never taken for it.
  const std::uint32_t stamp = 0x7e570000u | (p.next++ & 0xffffu);
  // The layout _NET_WM_PING prescribes: the ping atom, the time, then the window. The first ping
  // carries 0x7e570001 as its time and the second 0x7e570002.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = p.protocols;
  message.data.data32[0] = p.ping;
  message.data.data32[1] = stamp;
  message.data.data32[2] = window;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  xcb_send_event(p.connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(p.connection);
  const auto end = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    // Empties the queue before poll() below, which watches the socket and knows nothing of events
    // xcb has already read from it.
    while (xcb_generic_event_t* event = xcb_poll_for_event(p.connection)) {
      const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> held(event, &std::free);
      // The top bit marks an event that a client sent, as an answer to a ping is; without it the
      // type compares equal to the plain constants. Type 0 is an error report.
      const auto type = event->response_type & ~0x80;
      if (type == 0) {
        const auto code = reinterpret_cast<xcb_generic_error_t*>(event)->error_code;
        if (code == XCB_WINDOW) throw std::runtime_error("window " + name + " is gone; it cannot be pinged");
        continue;
      }
      if (type != XCB_CLIENT_MESSAGE) continue;
      const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // The answer is addressed to the root window, so the pinged window is known from the data.
      // An answer that came too late for an earlier ping has another stamp and is passed over.
      if (answer->type == p.protocols && answer->data.data32[0] == p.ping && answer->data.data32[1] == stamp &&
          answer->data.data32[2] == window)
        return;
    }
    if (xcb_connection_has_error(p.connection)) throw std::runtime_error("the X connection for pings broke");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("window " + name + " did not answer a ping within 20 s");
    // Sleeps until something arrives, but a second at most, so that the connection and the time
    // left are looked at again.
    pollfd wait{xcb_get_file_descriptor(p.connection), POLLIN, 0};
    ::poll(&wait, 1, int(std::min<long long>(left.count(), 1000)));
  }
}

}  // namespace

void waitUntilHandled(const std::string& window) {
  Pinger& p = thePinger();
  // Held over both pings: a second thread reading the same connection would take answers meant for
  // this one.
  const std::lock_guard hold(p.lock);
  // Base 0 lets the id be decimal, as xdotool prints it, or hexadecimal with 0x.
  const auto id = static_cast<xcb_window_t>(std::stoul(window, nullptr, 0));
  pingOnce(p, id, window);
  pingOnce(p, id, window);
}

}  // namespace brevanto::testing::hands
