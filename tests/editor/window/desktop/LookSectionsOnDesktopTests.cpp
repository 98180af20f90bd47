// `brevanto PROJECT.brevn` on a desktop session of its own, driven as a person would:
// the Style tab's Camera, Zoom, Cursor, Effect and Speaker sections changed with the
// pointer and the keyboard, a program start for each behaviour, each section
// photographed in its main states and, after each change, a frame of the project the
// window saved drawn by `brevanto render-frame`. The controls are found where a
// screen reader finds them (window-controls.py reads the program's accessibility
// tree); pictures and look files are chosen by typing their path into the program's
// own file dialog. Screenshots go to <build>/screenshots ("desktop-looks-...").
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;

// A node of the program's accessibility tree, in screen pixels.
struct Node {
  std::string role, name;
  int x = 0, y = 0, width = 0, height = 0;
  bool checked = false, enabled = false;
  bool isControl() const {
    return role == "slider" || role == "combo box" || role == "check box" || role == "push button";
  }
};
using Nodes = std::vector<Node>;

const fs::path& shots() {
  static const fs::path folder = [] {
    const fs::path f = BV_BINARY_DIR "/screenshots";
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// A 3D LUT of two points a side that swaps red and blue.
void writeSwappingLut(const fs::path& cube) {
  std::ofstream out(cube);
  out << "TITLE \"Swap\"\nLUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) out << b << ' ' << g << ' ' << r << '\n';
}

// A session bus of the test's own for the program and the reader of its tree, on
// which only the accessibility bus can be started, with its socket in a runtime
// folder of the test's own. The one the desktop session's bus starts keeps it in
// its launcher's home, at one path for every session on the machine: a program and
// its reader in sessions side by side could each meet another session's bus there.
class AccessibleSessionBus {
 public:
  explicit AccessibleSessionBus(const fs::path& folder) {
    const fs::path runtime = folder / "bus-runtime", services = folder / "bus-services";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(services);
    fs::copy_file("/usr/share/dbus-1/services/org.a11y.Bus.service", services / "org.a11y.Bus.service");
    writeFileAtomically(folder / "bus.conf",
                        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + (folder / "session-bus").string() +
                            R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" + services.string() +
                            R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    const auto bus = testing::runCommand({"env", "XDG_RUNTIME_DIR=" + runtime.string(), "dbus-daemon",
                                          "--config-file=" + (folder / "bus.conf").string(), "--fork",
                                          "--print-address=1", "--print-pid=1"});
    std::istringstream lines(bus.out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    pid_ = std::atoi(pid.c_str());
    // Its accessibility bus, started before the program looks for one: the display
    // then names it (AT_SPI_BUS), in place of one a test before may have left named.
    started_ = testing::runCommand({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.a11y.Bus",
                                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                                   20s)
                   .status == 0;
  }
  ~AccessibleSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);  // the accessibility bus's launcher leaves with it
  }
  AccessibleSessionBus(const AccessibleSessionBus&) = delete;
  AccessibleSessionBus& operator=(const AccessibleSessionBus&) = delete;
  bool ready() const { return pid_ > 0 && started_; }
  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  std::string address_;
  int pid_ = -1;
  bool started_ = false;
};

class LooksProgram {
 public:
  explicit LooksProgram(const fs::path& scratch)
      : bus_(scratch),
        editor_(BV_PROGRAM, scratch, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1", bus_.variable()}) {}

  const fs::path& project() const { return editor_.project(); }
  std::string errors() const { return editor_.errors(); }

  // Opens the editor, its window at the top left and tall enough for a whole
  // section, with the focus.
  bool open() {
    if (!bus_.ready() || !editor_.open(std::pair{1180, 1040})) return false;
    edit_ = readFile(project() / "edit.json");
    return testing::waitFor([&] { return node("page tab", "Style").has_value(); }, 30s);
  }

  Nodes nodes() const {
    const auto run = testing::runCommand(
        {"env", bus_.variable(), "/usr/bin/python3", BV_SOURCE_DIR "/tests/editor/window/desktop/window-controls.py",
         std::to_string(editor_.pid())},
        20s);
    Nodes out;
    if (run.status != 0) return out;
    for (const Json& j : parseJson(run.out))
      out.push_back({j.at("role").get<std::string>(), j.at("name").get<std::string>(), j.at("x").get<int>(),
                     j.at("y").get<int>(), j.at("width").get<int>(), j.at("height").get<int>(),
                     j.at("checked").get<bool>(), j.at("enabled").get<bool>()});
    return out;
  }
  std::optional<Node> node(const std::string& role, const std::string& name) const {
    for (const Node& n : nodes())
      if (n.role == role && n.name == name) return n;
    return std::nullopt;
  }

  // The side panel's scrolling view of the inspector: the right-most layered pane.
  static std::optional<Node> pane(const Nodes& all) {
    std::optional<Node> found;
    for (const Node& n : all)
      if (n.role == "layered pane" && n.width > 200 && (!found || n.x > found->x)) found = n;
    return found;
  }
  // A section's heading: a label of one line as wide as the panel.
  static std::optional<std::size_t> heading(const Nodes& all, const std::string& section) {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].role == "label" && all[i].name == section && all[i].width > 300 && all[i].height < 30) return i;
    return std::nullopt;
  }
  // The first control after a section's heading of the row labelled `row`, or
  // (`named`) that carries that name itself.
  static std::optional<Node> control(const Nodes& all, const std::string& section, const std::string& row,
                                     bool named = false) {
    const auto start = heading(all, section);
    if (!start) return std::nullopt;
    for (std::size_t i = *start + 1; i < all.size(); ++i) {
      if (named && all[i].isControl() && all[i].name == row) return all[i];
      if (!named && all[i].role == "label" && all[i].name == row)
        for (std::size_t j = i + 1; j < all.size(); ++j)
          if (all[j].isControl()) return all[j];
    }
    return std::nullopt;
  }

  // Turns the wheel over the panel's scroll bar until `find` names a node that lies wholly in
  // view, `top` pixels or less below the view's top when given; the node as it is
  // then.
  std::optional<Node> bringIntoView(const std::function<std::optional<Node>(const Nodes&)>& find, int top = -1) {
    std::optional<int> lastY;
    std::optional<bool> lastDown;
    for (int step = 0; step < 40; ++step) {
      const Nodes all = nodes();
      const auto view = pane(all);
      const auto target = find(all);
      if (!view || !target) return std::nullopt;
      const int below = target->y - view->y;
      const bool inView = below >= 0 && target->y + target->height <= view->y + view->height;
      // How far the view should move down.
      int delta = 0;
      if (top >= 0)
        delta = below - top / 2;
      else if (below < 0)
        delta = below - 20;
      else
        delta = target->y + target->height - (view->y + view->height) + 20;
      const bool down = delta > 0;
      // In view where asked, or as near as the wheel's steps come (they went past it
      // and back), or at the end of the panel.
      if (inView && (top < 0 || below <= top || (lastDown && *lastDown != down) || lastY == target->y)) return target;
      lastY = target->y;
      lastDown = down;
      // The wheel over the view's scroll bar, never over a control it would change,
      // a step for each 60 pixels.
      std::optional<Node> bar;
      for (const Node& n : all)
        if (n.role == "scroll bar" && n.x >= view->x && n.x < view->x + view->width && n.height > view->height / 2)
          bar = n;
      if (!bar) return std::nullopt;
      const int steps = std::clamp(std::abs(delta) / 60, 1, 15);
      testing::hands::wheel(bar->x + bar->width / 2, bar->y + bar->height / 2, down ? steps : -steps);
      editor_.handled();
    }
    return std::nullopt;
  }
  std::optional<Node> rowControl(const std::string& section, const std::string& row, bool named = false) {
    return bringIntoView([&](const Nodes& all) { return control(all, section, row, named); });
  }

  void click(int x, int y) {
    testing::hands::click(x, y);
    editor_.handled();
  }
  void click(const Node& n) { click(n.x + n.width / 2, n.y + n.height / 2); }
  void key(const std::string& name) {
    testing::hands::key(name);
    editor_.handled();
  }

  // Clicks a row's check box (or the check box of that name).
  bool toggle(const std::string& section, const std::string& row, bool named = false) {
    const auto box = rowControl(section, row, named);
    if (!box) return false;
    click(*box);
    return true;
  }
  // Opens a row's picker and clicks the item.
  bool choose(const std::string& section, const std::string& row, const std::string& item) {
    const auto picker = rowControl(section, row);
    if (!picker) return false;
    click(*picker);
    std::optional<Node> entry;
    if (!testing::waitFor([&] { return (entry = node("list item", item)).has_value(); }, 10s)) {
      key("Escape");
      return false;
    }
    click(*entry);
    return true;
  }
  // Takes a row's slider to its end with the keyboard, once it has the focus.
  bool slideToEnd(const std::string& section, const std::string& row) {
    const auto slider = rowControl(section, row);
    if (!slider || slider->role != "slider") return false;
    click(slider->x + slider->width - 3, slider->y + slider->height / 2);
    key("End");
    return true;
  }
  // Clicks a button that opens a file dialog and types the file's path into it.
  bool chooseFile(const std::string& section, const std::string& button, const fs::path& file) {
    const auto opener = rowControl(section, button, true);
    if (!opener) return false;
    click(*opener);
    return testing::chooseInFileDialog("Choose a", file);
  }

  // Photographs the panel with the section's heading at the top of its view.
  fs::path photograph(const std::string& section, const std::string& name) {
    bringIntoView(
        [&](const Nodes& all) -> std::optional<Node> {
          if (const auto at = heading(all, section)) return all[*at];
          return std::nullopt;
        },
        40);
    return photographAsItIs(name, true);
  }
  // Photographs the panel scrolled as it is, at once or once it is at rest (where the
  // panel lies is read once: the window keeps its size).
  fs::path photographAsItIs(const std::string& name, bool still = false) {
    if (view_.width == 0)
      if (const auto view = pane(nodes())) view_ = *view;
    const fs::path png = shots() / ("desktop-looks-" + name + ".png");
    const Geometry area{view_.x, view_.y, view_.width, view_.height};
    if (still)
      testing::grabScreenAtRest(area, png, editor_.windowId());
    else
      testing::grabScreen(area, png);
    return png;
  }

  // The edit once the window has saved it again after a change, and (when given)
  // once it shows what the change makes of it: a change can come in two writes (a
  // slider clicked, then taken to its end).
  Json saved(const std::function<bool(const Json&)>& shows = {}) {
    std::string now;
    testing::waitFor(
        [&] {
          now = readFile(project() / "edit.json");
          return now != edit_ && (!shows || shows(parseJson(now)));
        },
        20s);
    editor_.handled();
    edit_ = readFile(project() / "edit.json");
    return parseJson(edit_);
  }
  // A frame of the saved project, drawn by the program.
  void frame(const std::string& name, int ms) {
    const auto run = editor_.command({"render-frame", project().string(), "--at", std::to_string(ms), "--out",
                                      (shots() / ("desktop-looks-frame-" + name + ".png")).string(), "--size",
                                      "960x540", "--overwrite"});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
  }

 private:
  AccessibleSessionBus bus_;
  testing::DesktopEditor editor_;
  std::string edit_;
  Node view_;
};

// The value at a path of keys, null where there is none.
Json valueAt(const Json& j, std::initializer_list<const char*> path) {
  const Json* value = &j;
  for (const char* key : path) {
    if (!value->is_object() || !value->contains(key)) return nullptr;
    value = &(*value)[key];
  }
  return *value;
}

// What a saved edit is waited for to show: that value at a path, or something there.
std::function<bool(const Json&)> holds(std::initializer_list<const char*> path, const Json& value) {
  return [keys = std::vector<const char*>(path), value](const Json& edit) {
    const Json* at = &edit;
    for (const char* key : keys) {
      if (!at->is_object() || !at->contains(key)) return value.is_null();
      at = &(*at)[key];
    }
    return *at == value;
  };
}
std::function<bool(const Json&)> present(std::initializer_list<const char*> path) {
  return [keys = std::vector<const char*>(path)](const Json& edit) {
    const Json* at = &edit;
    for (const char* key : keys) {
      if (!at->is_object() || !at->contains(key)) return false;
      at = &(*at)[key];
    }
    return !at->is_null();
  };
}

constexpr int kCameraMs = 1000;

// The example project open in the editor, a program of its own for each test, the
// side panel on the Style tab.
class LookSectionsOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(program.open()) << "no editor window with a Style tab; the program said:\n" << program.errors();
    program.click(*program.node("page tab", "Style"));
    ASSERT_TRUE(testing::waitFor([&] { return LooksProgram::heading(program.nodes(), "Camera").has_value(); }, 20s))
        << "the Style tab shows no Camera section";
  }

  testing::ScratchFolder scratch;
  LooksProgram program{scratch.path()};
};

TEST_F(LookSectionsOnDesktop, TheCameraShownAsTheExampleKeepsItThenOffAndOnAgain) {
  program.photograph("Camera", "camera-on");
  program.frame("camera-on", kCameraMs);
  ASSERT_TRUE(program.toggle("Camera", "Show camera"));
  EXPECT_TRUE(valueAt(program.saved(holds({"bubble"}, nullptr)), {"bubble"}).is_null()) << "the camera is still shown";
  program.photograph("Camera", "camera-off");
  program.frame("camera-off", kCameraMs);
  ASSERT_TRUE(program.toggle("Camera", "Show camera"));
  EXPECT_TRUE(valueAt(program.saved(present({"bubble"})), {"bubble"}).is_object());
}

TEST_F(LookSectionsOnDesktop, TheCameraTakesAShapeASizeAndACorner) {
  ASSERT_TRUE(program.choose("Camera", "Shape", "Squircle"));
  ASSERT_TRUE(program.choose("Camera", "Size", "Large"));
  ASSERT_TRUE(program.choose("Camera", "Corner", "Top left"));
  const Json edit = program.saved([](const Json& e) {
    return holds({"bubble", "shape"}, "squircle")(e) && holds({"bubble", "corner"}, "topLeft")(e);
  });
  EXPECT_EQ(valueAt(edit, {"bubble", "shape"}), "squircle");
  EXPECT_EQ(valueAt(edit, {"bubble", "corner"}), "topLeft");
  program.frame("camera-shape-corner", kCameraMs);
}

// The facecam cut-out's rows, while the canvas lays the camera out as a facecam.
TEST_F(LookSectionsOnDesktop, AFacecamLayoutShowsTheCutOutsRows) {
  ASSERT_TRUE(program.choose("Canvas", "Layout", "Facecam"));
  EXPECT_EQ(valueAt(program.saved(holds({"canvas", "defaultLayout"}, "facecam")), {"canvas", "defaultLayout"}),
            "facecam");
  ASSERT_TRUE(program.slideToEnd("Camera", "Cut-out size"));
  program.saved();
  program.photograph("Camera", "camera-facecam");
  program.frame("camera-facecam", kCameraMs);
  // And back to the camera's bubble.
  ASSERT_TRUE(program.choose("Canvas", "Layout", "Bubble"));
  program.saved();
}

// A gradient behind the person, then a picture of their own, listed by its name.
TEST_F(LookSectionsOnDesktop, AGradientThenAPictureOfThePersonsOwnStandBehindThem) {
  const fs::path picture = scratch.path() / "beach photo.png";
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "mandelbrot=s=640x360", "-frames:v",
                    "1", picture.string()});
  ASSERT_TRUE(program.choose("Camera", "Background", "Sunset"));
  EXPECT_EQ(valueAt(program.saved(holds({"bubble", "background", "gradient", "_0"}, "sunset")),
                    {"bubble", "background", "gradient", "_0"}),
            "sunset");
  program.frame("camera-gradient", kCameraMs);
  ASSERT_TRUE(program.chooseFile("Camera", "Use a Picture Behind You\u2026", picture));
  const Json edit = program.saved(present({"bubble", "background", "image", "path"}));
  const Json stored = valueAt(edit, {"bubble", "background", "image", "path"});
  const std::string copy = stored.is_string() ? stored.get<std::string>() : std::string();
  EXPECT_EQ(fs::path(copy).filename(), picture.filename()) << edit.dump();
  EXPECT_TRUE(fs::is_regular_file(copy)) << copy;
  const auto listed = program.rowControl("Camera", "Background");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "beach photo") << "the picker shows the picture by the person's name";
  program.photograph("Camera", "camera-picture");
  program.frame("camera-picture", kCameraMs);
}

// A green-screen key: the camera's green bar keyed out.
TEST_F(LookSectionsOnDesktop, AGreenScreenIsKeyedOutOfTheCamera) {
  ASSERT_TRUE(program.choose("Camera", "Cut out by", "Green screen"));
  EXPECT_EQ(
      valueAt(program.saved(holds({"bubble", "chromaKey", "screen"}, "green")), {"bubble", "chromaKey", "screen"}),
      "green");
  program.photograph("Camera", "camera-key");
  program.frame("camera-key", kCameraMs);
}

// A look file that swaps red and blue.
TEST_F(LookSectionsOnDesktop, ALookFileGradesTheCamera) {
  const fs::path lut = scratch.path() / "swap red and blue.cube";
  writeSwappingLut(lut);
  ASSERT_TRUE(program.chooseFile("Camera", "Choose .cube\u2026", lut));
  EXPECT_FALSE(valueAt(program.saved(present({"grade", "lut"})), {"grade", "lut"}).is_null());
  program.photograph("Camera", "camera-look-file");
  program.frame("camera-look-file", kCameraMs);
}

// Enhance: photographed while it measures, then its frame.
TEST_F(LookSectionsOnDesktop, EnhanceShowsWhileItMeasuresAndThenInTheFrame) {
  const auto enhance = program.rowControl("Camera", "Enhance", true);
  ASSERT_TRUE(enhance);
  program.click(*enhance);
  program.photographAsItIs("camera-enhancing");
  EXPECT_TRUE(valueAt(program.saved(present({"cameraEnhance"})), {"cameraEnhance"}).is_object());
  program.photograph("Camera", "camera-enhanced");
  program.frame("camera-enhanced", kCameraMs);
}

// The first zoom, clicked on the timeline's zoom lane (below the recording, from
// 0:03 to 0:07 of the first segment's eight seconds), taken to 300 %.
TEST_F(LookSectionsOnDesktop, TheFirstZoomClickedOnTheTimelineIsTakenTo300Percent) {
  const auto segment = program.node("list item", "Segment 1 of 3, 0:00.0 to 0:08.0");
  ASSERT_TRUE(segment);
  program.click(segment->x + segment->width / 2, segment->y + segment->height + 19);
  ASSERT_TRUE(testing::waitFor([&] { return LooksProgram::heading(program.nodes(), "Zoom").has_value(); }, 10s))
      << "no Zoom section for the clicked zoom";
  program.photograph("Zoom", "zoom");
  ASSERT_TRUE(program.slideToEnd("Zoom", "Amount"));
  const auto tripled = [](const Json& e) {
    const Json zooms = valueAt(e, {"timeline", "zooms"});
    return zooms.is_array() && !zooms.empty() && zooms[0].value("scale", 0.0) == 3.0;
  };
  EXPECT_EQ(valueAt(program.saved(tripled), {"timeline", "zooms"})[0].value("scale", 0.0), 3.0);
  program.photograph("Zoom", "zoom-300");
  program.frame("zoom-300", 5000);
}

// The cursor at its largest, then without click rings (a click at 0:03.2), then hidden.
TEST_F(LookSectionsOnDesktop, TheCursorAtItsLargestWithoutClickRingsAndHidden) {
  ASSERT_TRUE(program.slideToEnd("Cursor", "Size"));
  EXPECT_EQ(valueAt(program.saved(holds({"cursor", "scale"}, 3.0)), {"cursor", "scale"}), 3.0);
  program.photograph("Cursor", "cursor-large");
  program.frame("cursor-large", 3300);
  ASSERT_TRUE(program.toggle("Cursor", "Click rings", true));
  EXPECT_EQ(valueAt(program.saved(holds({"cursor", "showsClicks"}, false)), {"cursor", "showsClicks"}), false);
  program.frame("cursor-no-click-rings", 3300);
  ASSERT_TRUE(program.toggle("Cursor", "Show cursor", true));
  EXPECT_EQ(valueAt(program.saved(holds({"cursor", "isVisible"}, false)), {"cursor", "isVisible"}), false);
  program.photograph("Cursor", "cursor-hidden");
  ASSERT_TRUE(program.toggle("Cursor", "Show cursor", true));
  program.saved();
}

// A stylised look over the whole frame, and the Speaker section while it is on.
TEST_F(LookSectionsOnDesktop, AStylisedLookCoversTheWholeFrame) {
  ASSERT_TRUE(program.choose("Effect", "Look", "Halftone"));
  EXPECT_FALSE(valueAt(program.saved(present({"effect"})), {"effect"}).is_null());
  program.photograph("Effect", "effect-halftone");
  program.frame("effect-halftone", kCameraMs);
  program.photograph("Speaker", "speaker-with-effect");
  // And taken off again.
  ASSERT_TRUE(program.choose("Effect", "Look", "None"));
  program.saved();
}

// Around the speaker, while the camera fills the frame: an outline and a glow, then
// fog and light.
TEST_F(LookSectionsOnDesktop, AroundTheSpeakerAnOutlineAndAGlowThenFogAndLight) {
  ASSERT_TRUE(program.choose("Canvas", "Layout", "Camera"));
  EXPECT_EQ(valueAt(program.saved(holds({"canvas", "defaultLayout"}, "camera")), {"canvas", "defaultLayout"}),
            "camera");
  program.photograph("Speaker", "speaker-default");
  program.frame("speaker-plain", kCameraMs);
  ASSERT_TRUE(program.slideToEnd("Speaker", "Outline"));
  ASSERT_TRUE(program.slideToEnd("Speaker", "Glow"));
  EXPECT_FALSE(valueAt(program.saved(present({"personLook"})), {"personLook"}).is_null());
  program.photograph("Speaker", "speaker-outline-glow");
  program.frame("speaker-outline-glow", kCameraMs);
  ASSERT_TRUE(program.slideToEnd("Speaker", "Fog behind you"));
  ASSERT_TRUE(program.slideToEnd("Speaker", "Light behind you"));
  EXPECT_FALSE(valueAt(program.saved(present({"atmosphere"})), {"atmosphere"}).is_null());
  program.photograph("Speaker", "speaker-fog-light");
  program.frame("speaker-fog-light", kCameraMs);
}

}  // namespace
}  // namespace brevanto
