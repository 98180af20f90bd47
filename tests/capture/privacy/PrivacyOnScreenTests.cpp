/*
 * Checks what a recording of the desktop shows once the privacy rules have been applied, by
 * reading single pixels of captured pictures. Tests put coloured windows on the screen, some under
 * the test's own process id and some under invented ones, and the rules turn the listed content
 * into exclusions for an X11 stream. Notifications come out black, while our own windows give way
 * to what lies behind them, or are blanked when the display has no Composite extension. The
 * settings source is shared by the whole process, so the fixture resets it after each test.
 * Stacking matters: windows are placed from back to front before a picture is taken.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <xcb/shape.h>

#include "capture/QtTestSupport.h"
#include "capture/live/TestWindows.h"
#include "capture/screen/OwnWindows.h"
#include "capture/screen/X11ScreenStream.h"
#include "capture/session/RecordingPrivacy.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

// Handed to the spawned program so it gets this process's DISPLAY and opens on the same screen.
extern char** environ;

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Type = ShareableContent::WindowType;

// Blue comes first in memory, then green and red; rows are found by stride, not by width.
std::uint32_t pixel(const PixelBuffer& p, int x, int y) {
  const std::uint8_t* at = p.pixels() + y * p.stride() + x * 4;
  return (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[1]) << 8) | at[0];
}

// Another program's window on the desktop, for as long as this lives.
class Program {
 public:
  // Taken by value: argv points into these strings, so they have to stay in place until the spawn
  // call has returned. The list ends with a null pointer, as exec requires.
  explicit Program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On failure the id is put back to -1, so the destructor knows there is nothing to end.
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Program() {
    // Also guards the kill below: with -1 it would signal every process this user may signal.
    // After SIGTERM the child is waited for, so no zombie stays behind and its window is gone
    // before the next test.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would end and wait for the same process twice.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  pid_t pid_ = -1;
};

// Looks up to 100 times, 50 ms apart, so for at least 5 s before giving up. Without a type, any
// window of that class will do.
std::optional<ShareableContent::Window> windowOf(const std::string& cls, std::optional<Type> type = std::nullopt) {
  for (int i = 0; i < 100; ++i) {
    for (const auto& w : ShareableContent::fetch().windows)
      if (w.applicationID == cls && (!type || w.type == *type)) return w;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

class PrivacyOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
  }
  // Otherwise the settings of one test would still apply in the next.
  void TearDown() override { RecordingPrivacy::setSettingsSource(nullptr); }

  // The display's picture under the filter the settings give now.
  PixelBufferRef picture(RecordingPrivacy::Settings settings) {
    // The settings must be in place before the exclusions are worked out below, as the rules ask
    // this source. They are captured by value, so the source stays usable after this call returns.
    RecordingPrivacy::setSettingsSource([settings] { return settings; });
    // Fetched anew for each picture, so windows opened since the last one are covered by the
    // rules.
    const auto content = ShareableContent::fetch();
    const CaptureTarget::Filter filter{
        CaptureTarget::Filter::Display{content.displays.at(0).displayID, RecordingPrivacy::exclusions(content)}};
    X11ScreenStream stream(filter, StreamConfiguration{.framesPerSecond = 30}, {}, nullptr);
    SerialQueue queue("test.privacy");
    std::mutex mutex;
    PixelBufferRef latest;
    stream.addScreenOutput(queue, [&](const ScreenSample& s) {
      std::lock_guard lock(mutex);
      // Samples with another status are passed over, so the wait below ends only with a finished
      // picture.
      if (s.status == ScreenSample::Status::complete) latest = s.picture;
    });
    EXPECT_TRUE(testing::waitFor(stream.startCapture()));
    EXPECT_TRUE(testing::waitUntil([&] {
      std::lock_guard lock(mutex);
      return latest != nullptr;
    }));
    // Capture is stopped before the locals its callback writes to go out of scope.
    EXPECT_TRUE(testing::waitFor(stream.stopCapture()));
    std::lock_guard lock(mutex);
    // Null when no picture came in time; callers check before reading pixels.
    return latest;
  }
};

TEST_F(PrivacyOnScreen, ANotificationIsLeftOutWhenTheSettingSaysSo) {
  // Text and background are both green, so the sampled point reads 0x00ff00 even if it falls on a
  // letter.
  Program message({"xmessage", "-geometry", "260x90+420+300", "-bg", "green", "-fg", "green", "private"});
  const auto shown = windowOf("Xmessage");
  ASSERT_TRUE(shown) << "xmessage never showed";
  // Made a notification after it showed, as a notification daemon's window would be.
  testing::runTool({"xprop", "-id", std::to_string(shown->windowID), "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set",
                    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NOTIFICATION"});
  // Waits for the listing to show the new type; a picture taken sooner could still treat it as an
  // ordinary window.
  const auto notice = windowOf("Xmessage", Type::notification);
  ASSERT_TRUE(notice);
  const int x = int(notice->frame.x) + 10, y = int(notice->frame.y) + 10;

  // Default settings. Taking this picture first proves the window can be seen, so the black pixel
  // later is due to the setting alone.
  const auto before = picture({});
  ASSERT_TRUE(before);
  EXPECT_EQ(pixel(*before, x, y), 0x00ff00u) << "recorded while the setting is off";
  const auto after = picture({.hideNotifications = true});
  ASSERT_TRUE(after);
  EXPECT_EQ(pixel(*after, x, y), 0u) << "left out";
}

TEST_F(PrivacyOnScreen, ADesktopWithAWindowManagerTellsNotificationsApart) {
  EXPECT_TRUE(ShareableContent::tellsNotifications());
  EXPECT_FALSE(ShareableContent::tellsNotifications(":4999")) << "no display there";
}

// Our own windows are left out whole: where they stand the take shows what the
// screen shows without them, the root's own background here.
TEST_F(PrivacyOnScreen, OurOwnWindowsNeverAppear) {
  // A picture from before our window exists is the reference, so the test needs no knowledge of
  // the background's colour. Both pictures use the same settings, which leaves our window as the
  // only difference.
  const auto bare = picture({.hideDesktopIcons = true, .hideNotifications = true});
  ASSERT_TRUE(bare);
  // The pid option is left at its default, this process's id, and that is what makes the window
  // ours.
  testing::TestWindow own({.x = 300, .y = 500, .width = 200, .height = 100, .pixel = 0xff0000});
  ASSERT_TRUE(testing::listedWindow(own.id()));
  own.raise();
  std::this_thread::sleep_for(200ms);
  const auto p = picture({.hideDesktopIcons = true, .hideNotifications = true});
  ASSERT_TRUE(p);
  const auto listed = testing::listedWindow(own.id());
  // The middle and two opposite corners of the 200 by 100 window; 199,99 is its last pixel, so a
  // strip left over at an edge would be noticed.
  for (const auto& [dx, dy] : {std::pair{100, 50}, {0, 0}, {199, 99}}) {
    const int x = int(listed->frame.x) + dx, y = int(listed->frame.y) + dy;
    EXPECT_EQ(pixel(*p, x, y), pixel(*bare, x, y)) << "at " << x << "," << y;
  }
}

// Our own window without the window manager's frame, shaped to a few rectangles of
// itself (as the camera bubble is shaped to its outline).
void undecorateAndShape(xcb_connection_t* c, xcb_window_t window, const std::vector<xcb_rectangle_t>& shape) {
  const char name[] = "_MOTIF_WM_HINTS";
  // The length leaves out the closing zero that sizeof counts, as the atom's name doesn't include
  // it.
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  const std::uint32_t hints[5] = {2, 0, 0, 0, 0};  // decorations given: none
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, reply->atom, reply->atom, 32, 5, hints);
  std::free(reply);
  // Replaces the whole shape instead of adding to it, so calling this again gives the window a new
  // outline. The rectangles count from the window's own corner.
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                       std::uint32_t(shape.size()), shape.data());
  xcb_flush(c);
}

// Moves a window without a frame to (x, y) on top of the others, and waits until the
// window manager has it there.
bool placeOnTop(xcb_connection_t* c, xcb_window_t window, int x, int y) {
  // X reads these values in the order of the mask's bits: x, y, then stacking. Another order here
  // would move the window to the wrong place.
  const std::uint32_t values[3] = {std::uint32_t(x), std::uint32_t(y), XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE, values);
  xcb_flush(c);
  for (int i = 0; i < 60; ++i) {
    const auto listed = testing::listedWindow(window);
    // Compared with the listing, since the window manager may carry out the request late or place
    // the window elsewhere. After 60 tries the function gives up and returns false.
    if (listed && int(listed->frame.x) == x && int(listed->frame.y) == y) {
      std::this_thread::sleep_for(200ms);  // drawn
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(PrivacyOnScreen, AShapedWindowOfOursIsLeftOutWholeWhileItTakesNewShapes) {
  // The invented process id makes this another program's window, which is recorded. Green beneath
  // and red above tell the two apart in the picture.
  testing::TestWindow beneath({.x = 250, .y = 450, .width = 300, .height = 200, .pixel = 0x00ff00, .pid = 4245});
  testing::TestWindow own({.x = 300, .y = 500, .width = 200, .height = 100, .pixel = 0xff0000});
  // A connection apart from those of the windows; X lets any client change a window by its id.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  // The middle of the window only: its left and right 20 pixels are cut away.
  undecorateAndShape(c, beneath.id(), {{0, 0, 300, 200}});
  undecorateAndShape(c, own.id(), {{20, 0, 160, 100}});
  ASSERT_TRUE(testing::listedWindow(beneath.id()));
  ASSERT_TRUE(testing::listedWindow(own.id()));
  // Each call puts its window on top, so the order sets the stacking. Ours then covers 150 to 350
  // by 150 to 250, entirely within the green window's 100 to 400 by 100 to 300.
  ASSERT_TRUE(placeOnTop(c, beneath.id(), 100, 100));
  ASSERT_TRUE(placeOnTop(c, own.id(), 150, 150));

  // All settings at their defaults: our own windows are left out without any switch being on.
  RecordingPrivacy::setSettingsSource([] { return RecordingPrivacy::Settings{}; });
  const auto content = ShareableContent::fetch();
  const CaptureTarget::Filter filter{
      CaptureTarget::Filter::Display{content.displays.at(0).displayID, RecordingPrivacy::exclusions(content)}};
  X11ScreenStream stream(filter, StreamConfiguration{.framesPerSecond = 30}, {}, nullptr);
  SerialQueue queue("test.privacy.shape");
  std::mutex mutex;
  PixelBufferRef latest;
  stream.addScreenOutput(queue, [&](const ScreenSample& s) {
    std::lock_guard lock(mutex);
    if (s.status == ScreenSample::Status::complete) latest = s.picture;
  });
  // Drops the stored picture and waits for another, since this stream keeps running while the
  // window's shape changes.
  const auto newest = [&] {
    {
      std::lock_guard lock(mutex);
      latest = nullptr;
    }
    EXPECT_TRUE(testing::waitUntil([&] {
      std::lock_guard lock(mutex);
      return latest != nullptr;
    }));
    std::lock_guard lock(mutex);
    return latest;
  };
  ASSERT_TRUE(testing::waitFor(stream.startCapture()));
  const auto listed = testing::listedWindow(own.id());
  ASSERT_TRUE(listed);
  const int x = int(listed->frame.x), y = int(listed->frame.y);
  auto p = newest();
  ASSERT_TRUE(p);
  EXPECT_EQ(pixel(*p, x + 100, y + 50), 0x00ff00u) << "inside the shape: the window beneath";
  // The shape covers columns 20 to 179, so 5 and 195 lie in the parts cut away on either side.
  EXPECT_EQ(pixel(*p, x + 5, y + 50), 0x00ff00u) << "cut away: the window beneath";
  EXPECT_EQ(pixel(*p, x + 195, y + 50), 0x00ff00u);

  // A new shape (a morph, say) while the take runs changes nothing of the picture.
  undecorateAndShape(c, own.id(), {{0, 0, 200, 100}});
  // Three more composed pictures have to pass after the shape request, so the one checked next is
  // not from before the change.
  const long composed = stream.counts().composed;
  ASSERT_TRUE(testing::waitUntil([&] { return stream.counts().composed >= composed + 3; }));
  p = newest();
  ASSERT_TRUE(p);
  // Column 5 now belongs to our window. Red would mean the new shape let it into the picture.
  EXPECT_EQ(pixel(*p, x + 5, y + 50), 0x00ff00u) << "the corner, now the window's own: the window beneath";
  EXPECT_EQ(pixel(*p, x + 100, y + 50), 0x00ff00u);
  EXPECT_TRUE(testing::waitFor(stream.stopCapture()));
  xcb_disconnect(c);
}

// Through the cut-away corners of another program's shaped window, a window of ours
// beneath it would show on the screen: the take shows what lies behind ours there.
TEST_F(PrivacyOnScreen, ThroughAShapedWindowInFrontWhatLiesBehindOurWindowShows) {
  // Three windows one inside the other, blue, red and green from back to front. Only the red one
  // has this process's id; the other two count as another program's.
  testing::TestWindow under({.x = 300, .y = 500, .width = 400, .height = 300, .pixel = 0x0000ff, .pid = 4248});
  testing::TestWindow own({.x = 300, .y = 500, .width = 300, .height = 200, .pixel = 0xff0000});
  testing::TestWindow front({.x = 300, .y = 500, .width = 200, .height = 100, .pixel = 0x00ff00, .pid = 4247});
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  undecorateAndShape(c, under.id(), {{0, 0, 400, 300}});
  undecorateAndShape(c, own.id(), {{0, 0, 300, 200}});
  undecorateAndShape(c, front.id(), {{20, 0, 160, 100}});
  ASSERT_TRUE(testing::listedWindow(under.id()));
  ASSERT_TRUE(testing::listedWindow(own.id()));
  ASSERT_TRUE(testing::listedWindow(front.id()));
  // Placed from back to front: blue from 150,150 to 550,450, red from 200,200 to 500,400, green
  // from 250,250 to 450,350. Every point of the green one therefore has the red one beneath it.
  ASSERT_TRUE(placeOnTop(c, under.id(), 150, 150));
  ASSERT_TRUE(placeOnTop(c, own.id(), 200, 200));
  ASSERT_TRUE(placeOnTop(c, front.id(), 250, 250));
  const auto p = picture({});
  ASSERT_TRUE(p);
  const auto listed = testing::listedWindow(front.id());
  ASSERT_TRUE(listed);
  const int x = int(listed->frame.x), y = int(listed->frame.y);
  EXPECT_EQ(pixel(*p, x + 100, y + 50), 0x00ff00u) << "the other program's window shows";
  // Screen point 255,300 is in the green window's cut-away strip with ours directly beneath, so
  // red would mean ours came through.
  EXPECT_EQ(pixel(*p, x + 5, y + 50), 0x0000ffu) << "through its cut-away side: what lies behind ours";
  // Screen point 350,370 is just below the green window, which ends at 350, and still inside ours,
  // which ends at 400.
  EXPECT_EQ(pixel(*p, x + 100, y + 120), 0x0000ffu) << "below it, where ours stands: the same";
  xcb_disconnect(c);
}

// Whether a compositing manager holds the display's windows.
bool compositingManagerRuns() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // By convention a compositing manager owns this selection for screen 0, so having an owner means
  // one is running.
  const char name[] = "_NET_WM_CM_S0";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  // A failed request gives a null reply, which counts as no manager. Replies belong to the caller
  // and are freed below, where free accepts null.
  auto* owner = atom ? xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr) : nullptr;
  const bool owned = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  xcb_disconnect(c);
  return owned;
}

// Over a compositing manager (xcompmgr, started for this test), which redirects
// every window for itself, our windows are left out all the same.
TEST_F(PrivacyOnScreen, OverACompositingManagerOurWindowsAreLeftOutAsWell) {
  testing::TestWindow beneath({.x = 250, .y = 450, .width = 300, .height = 200, .pixel = 0x00ff00, .pid = 4249});
  testing::TestWindow own({.x = 300, .y = 500, .width = 200, .height = 100, .pixel = 0xff0000});
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  undecorateAndShape(c, beneath.id(), {{0, 0, 300, 200}});
  undecorateAndShape(c, own.id(), {{0, 0, 200, 100}});
  ASSERT_TRUE(testing::listedWindow(beneath.id()));
  ASSERT_TRUE(testing::listedWindow(own.id()));
  ASSERT_TRUE(placeOnTop(c, beneath.id(), 100, 100));
  // Both windows are up and stacked before the compositing manager starts, so it takes over
  // windows that already exist.
  ASSERT_TRUE(placeOnTop(c, own.id(), 150, 150));
  testing::StartedProgram compositor({"xcompmgr"});
  ASSERT_TRUE(testing::waitUntil(compositingManagerRuns)) << "xcompmgr owns the screen";
  // Owning the screen comes before drawing it: until its first paint, the screen
  // shows the root's background beside the windows.
  ASSERT_TRUE(testing::waitUntil([&] {
    // Each try is a whole capture, started and stopped. The point 120,120 is inside the green
    // window, which begins at 100, but outside ours, which begins at 150, so it depends on the
    // manager's drawing alone.
    const auto first = picture({});
    return first && pixel(*first, 120, 120) == 0x00ff00u;
  })) << "xcompmgr draws the screen";
  const auto p = picture({});
  ASSERT_TRUE(p);
  // The middle of our window, where red would mean it was recorded.
  EXPECT_EQ(pixel(*p, 250, 200), 0x00ff00u) << "where ours stands: the window beneath";
  EXPECT_EQ(pixel(*p, 120, 120), 0x00ff00u) << "beside it, as the screen shows it";
  xcb_disconnect(c);
}

// An X server of its own without the Composite extension, for as long as this
// lives; DISPLAY names it meanwhile.
class DisplayWithoutComposite {
 public:
  DisplayWithoutComposite() : previous_(std::getenv("DISPLAY")) {
    // Xvfb picks a free display number itself and writes it to descriptor 3, which goes into the
    // scratch file; the shell prints the server's process id. The server's other output goes to
    // /dev/null, so the command's own output isn't held open for as long as it runs.
    const auto started =
        testing::runCommand({"sh", "-c",
                             "setsid Xvfb -displayfd 3 -extension Composite -screen 0 640x480x24 -nolisten tcp 3> '" +
                                 (folder_ / "display").string() + "' > /dev/null 2>&1 < /dev/null & echo $!"});
    pid_ = std::atoi(started.out.c_str());
    std::string number;
    // The file stays empty until the server is ready, so it is opened afresh each time, up to 200
    // times 50 ms apart, some 10 s.
    for (int i = 0; i < 200 && number.empty(); ++i) {
      std::ifstream in(folder_ / "display");
      std::getline(in, number);
      if (number.empty()) std::this_thread::sleep_for(50ms);
    }
    // The name stays empty and DISPLAY untouched, which up() reports as false.
    if (number.empty()) return;
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
  }
  ~DisplayWithoutComposite() {
    if (previous_) ::setenv("DISPLAY", previous_->c_str(), 1);
    // Not waited for: the shell started the server, so it isn't a child of this process. The check
    // keeps out 0, which atoi gives for unreadable text and which would signal our own process
    // group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  DisplayWithoutComposite(const DisplayWithoutComposite&) = delete;
  DisplayWithoutComposite& operator=(const DisplayWithoutComposite&) = delete;
  bool up() const { return !name_.empty(); }

 private:
  std::optional<std::string> previous_;
  testing::ScratchFolder folder_;
  int pid_ = -1;
  std::string name_;
};

TEST_F(PrivacyOnScreen, WithoutCompositeOurWindowsAreBlankedAndTheTakeSaysTheyWillShow) {
  // Declared first so that it is destroyed last: the window and the stream below close their
  // connections while the server still runs.
  DisplayWithoutComposite display;
  ASSERT_TRUE(display.up()) << "Xvfb without Composite never came up";
  testing::TestWindow own({.x = 100, .y = 100, .width = 200, .height = 100, .pixel = 0xff0000});
  ASSERT_TRUE(testing::listedWindow(own.id()));
  RecordingPrivacy::setSettingsSource([] { return RecordingPrivacy::Settings{}; });
  const auto content = ShareableContent::fetch();
  const CaptureTarget::Filter filter{
      CaptureTarget::Filter::Display{content.displays.at(0).displayID, RecordingPrivacy::exclusions(content)}};
  X11ScreenStream stream(filter, StreamConfiguration{.framesPerSecond = 30}, {}, nullptr);
  std::mutex mutex;
  std::vector<std::string> notices;
  // Subscribed before the start, because the notice is expected during startCapture().
  const auto following = stream.notices().subscribe([&](const std::string& notice) {
    // One mutex guards both the notices and the picture, as either may be written while the test
    // reads.
    std::lock_guard lock(mutex);
    notices.push_back(notice);
  });
  SerialQueue queue("test.privacy.plain");
  PixelBufferRef latest;
  stream.addScreenOutput(queue, [&](const ScreenSample& s) {
    std::lock_guard lock(mutex);
    if (s.status == ScreenSample::Status::complete) latest = s.picture;
  });
  ASSERT_TRUE(testing::waitFor(stream.startCapture()));
  {
    std::lock_guard lock(mutex);
    // Looked at right after the start and before waiting for a picture, so a notice that came only
    // with the first frames could fail here.
    ASSERT_FALSE(notices.empty()) << "said as the capture starts, before the take";
    EXPECT_EQ(notices.front(), kOwnWindowsShowText);
  }
  ASSERT_TRUE(testing::waitUntil([&] {
    std::lock_guard lock(mutex);
    return latest != nullptr;
  }));
  EXPECT_TRUE(testing::waitFor(stream.stopCapture()));
  std::lock_guard lock(mutex);
  // The middle of our window, which spans 100 to 300 by 100 to 200.
  EXPECT_EQ(pixel(*latest, 200, 150), 0u) << "blanked, as before";
  // No picture was put together from separate windows; the blanked one came by the other way.
  EXPECT_EQ(stream.counts().composed, 0);
  // Counted after the capture has stopped, so a repeat with a later frame would have shown.
  EXPECT_EQ(std::count(notices.begin(), notices.end(), std::string(kOwnWindowsShowText)), 1) << "said once";
}

}  // namespace
}  // namespace brevanto
