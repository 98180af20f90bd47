#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <fstream>
#include <thread>

#include <xcb/xcb.h>

#include "capture/QtTestSupport.h"
#include "capture/screen/CaptureTarget.h"
#include "capture/screen/CursorRecorder.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using K = CaptureEvent::Kind;

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  testing::runTool(args);
  std::this_thread::sleep_for(150ms);  // more than 1/15 s: the next event looks at the cursor again
}

// A top-level window of the test's own, with the hand cursor and our process id,
// which the window manager frames and lists.
class TestWindow {
 public:
  TestWindow() : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    const xcb_font_t font = xcb_generate_id(c_);
    xcb_open_font(c_, font, 6, "cursor");
    const xcb_cursor_t hand = xcb_generate_id(c_);
    xcb_create_glyph_cursor(c_, hand, font, font, 60, 61, 0, 0, 0, 0xffff, 0xffff, 0xffff);  // the hand
    const std::uint32_t values[] = {screen->white_pixel, hand};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, 200, 150, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_CURSOR, values);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  ~TestWindow() {
    close();
    xcb_disconnect(c_);
  }
  std::uint32_t id() const { return id_; }
  void close() {
    xcb_destroy_window(c_, id_);
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }
  xcb_connection_t* c_;
  xcb_window_t id_;
};

class ScreenSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  }

  // The content once it lists the window (the window manager takes a moment).
  static std::optional<ShareableContent::Window> listed(std::uint32_t id, bool present = true) {
    for (int i = 0; i < 100; ++i) {
      const auto content = ShareableContent::fetch();
      const auto it = std::find_if(content.windows.begin(), content.windows.end(),
                                   [id](const auto& w) { return w.windowID == id; });
      if ((it != content.windows.end()) == present) return it != content.windows.end() ? *it : ShareableContent::Window{};
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
};

TEST_F(ScreenSession, TargetsResolveAgainstTheDisplaysMonitorsAndWindows) {
  const auto content = ShareableContent::fetch();
  ASSERT_EQ(content.displays.size(), 1u);
  const auto& display = content.displays[0];
  EXPECT_EQ(display.bounds, (CaptureGeometry::Rect{0, 0, 1920, 1080}));

  TestWindow window;
  const auto shown = listed(window.id());
  ASSERT_TRUE(shown) << "the window never appeared";
  EXPECT_EQ(shown->processID, ::getpid());
  EXPECT_EQ(shown->frame.width, 300);
  EXPECT_EQ(shown->frame.height, 200);
  // Where xwininfo sees it.
  const auto where = testing::runCommand({"xwininfo", "-id", std::to_string(window.id())}).out;
  EXPECT_NE(where.find("Absolute upper-left X:  " + std::to_string(int(shown->frame.x)) + "\n"), std::string::npos)
      << where;
  EXPECT_NE(where.find("Absolute upper-left Y:  " + std::to_string(int(shown->frame.y)) + "\n"), std::string::npos)
      << where;

  const CaptureTarget::Exclusions exclusions{{::getpid()}, {}};
  const auto now = ShareableContent::fetch();
  const auto windowTarget = CaptureTarget{CaptureTarget::Window{window.id()}}.resolve(now, exclusions);
  EXPECT_EQ(windowTarget.screenRect, shown->frame);
  EXPECT_EQ(windowTarget.nativePixels, (PixelSize{300, 200}));
  const auto displayTarget = CaptureTarget{CaptureTarget::Display{display.displayID}}.resolve(now, exclusions);
  EXPECT_EQ(displayTarget.nativePixels, (PixelSize{1920, 1080}));
  EXPECT_EQ(std::get<CaptureTarget::Filter::Display>(displayTarget.filter.value).exclusions, exclusions);
  const auto area = CaptureTarget{CaptureTarget::Area{display.displayID, {10, 20, 640, 360}}}.resolve(now, exclusions);
  EXPECT_EQ(area.screenRect, (CaptureGeometry::Rect{10, 20, 640, 360}));

  window.close();
  ASSERT_TRUE(listed(window.id(), false)) << "the window never went";
  EXPECT_THROW(CaptureTarget{CaptureTarget::Window{window.id()}}.resolve(ShareableContent::fetch(), exclusions),
               CaptureTargetError);
}

TEST_F(ScreenSession, TheCursorRecorderLogsWhatXdotoolDoes) {
  TestWindow window;
  const auto shown = listed(window.id());
  ASSERT_TRUE(shown);
  const int inX = int(shown->frame.x) + 100, inY = int(shown->frame.y) + 60;
  xdotool({"mousemove", "1000", "800"});

  testing::ScratchFolder scratch;
  EventLog log(scratch.path());
  log.open();
  RecordingClock clock;
  clock.start();
  // The whole screen recorded at half its size.
  CursorRecorder recorder(CaptureGeometry{{0, 0, 1920, 1080}, {960, 540}}, clock, log);
  recorder.start();
  xdotool({"mousemove", "101", "201"});
  xdotool({"mousemove", std::to_string(inX), std::to_string(inY)});
  xdotool({"click", "1"});
  xdotool({"click", "3"});
  xdotool({"click", "4"});
  xdotool({"mousemove", "1000", "800"});
  xdotool({"mousemove", std::to_string(inX), std::to_string(inY)});
  xdotool({"mousemove", "1000", "800"});
  recorder.mark("done");
  recorder.stop();
  log.close().waitForFinished();

  std::vector<CaptureEvent> lines;
  std::ifstream file(log.url());
  for (std::string line; std::getline(file, line);) lines.push_back(CaptureEvent::fromJson(Json::parse(line)));
  ASSERT_FALSE(lines.empty());
  SCOPED_TRACE(readFile(log.url()));
  EXPECT_EQ(lines.front().kind, K::geometry) << "the geometry line comes first";
  EXPECT_EQ(lines.back().kind, K::marker);

  const double vx = inX / 2.0, vy = inY / 2.0;
  std::vector<std::tuple<K, int, double, double>> presses;
  std::vector<std::string> shapes;
  bool movedTo101 = false;
  for (const auto& l : lines) {
    if (l.kind == K::down || l.kind == K::up) presses.emplace_back(l.kind, *l.button, *l.x, *l.y);
    if (l.kind == K::scroll) {
      EXPECT_EQ(l.dy, 1);
      EXPECT_EQ(*l.x, vx);
    }
    if (l.kind == K::cursor) shapes.push_back(*l.cursor);
    if (l.kind == K::move && l.x == 50.5 && l.y == 100.5) movedTo101 = true;
  }
  EXPECT_TRUE(movedTo101);
  EXPECT_EQ(presses, (std::vector<std::tuple<K, int, double, double>>{
                         {K::down, 0, vx, vy}, {K::up, 0, vx, vy}, {K::down, 1, vx, vy}, {K::up, 1, vx, vy}}));
  // In and out of the window twice: the shape changes each time, but each
  // picture is saved once.
  ASSERT_GE(shapes.size(), 4u);
  EXPECT_EQ(std::set<std::string>(shapes.begin(), shapes.end()).size(), 2u);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(log.cursorsFolder()))
    files.insert(entry.path().stem().string());
  EXPECT_EQ(files, std::set<std::string>(shapes.begin(), shapes.end()));
}

}  // namespace
}  // namespace brevanto
