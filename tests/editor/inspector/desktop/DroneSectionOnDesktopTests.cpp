// `brevanto PROJECT.brevn` on a desktop session of its own with a drone clip added to
// the example project by add_clip: the clip selected on the timeline with the
// pointer, its speed row read, the inspector scrolled down to the clip's Drone
// section, that section clicked as a person would, and the
// inspector photographed idle, while its job works, with the job's note and the
// speed row on "Ramp", and reframed; and the whole window with the clip selected.
// Then the look pickers of the Style tab: each backdrop shelf with its chosen swatch
// centred, the caption looks and colour rows, and the sidebar dragged to its
// narrowest and widest. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/DesktopEditor.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;

// The editor window at its default size: the side panel's right part and the first
// overlay lane of the timeline, counted from the window's right and bottom edges.
constexpr int kStyleTabFromRight = 136, kTabsY = 81;
constexpr int kOverlayLaneFromBottom = 62, kClipX = 300;
constexpr int kPanelWidth = 360, kPanelTop = 95, kPanelHeight = 365;

using testing::waitFor;

// A 12 s 1080p60 clip named as a drone names its files, with the maker in its tags:
// dark for 4 s, then the picture opens up.
fs::path droneClip(const fs::path& folder) {
  const fs::path clip = folder / "DJI_0042.MP4";
  testing::runTool({"ffmpeg",
                    "-nostdin",
                    "-v",
                    "error",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=s=1920x1080:r=60",
                    "-t",
                    "12",
                    "-vf",
                    "eq=brightness='if(lt(t,4),-0.7,0)':eval=frame",
                    "-metadata",
                    "make=DJI",
                    "-metadata",
                    "model=FC3582",
                    "-movflags",
                    "use_metadata_tags",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    "-pix_fmt",
                    "yuv420p",
                    clip.string()});
  return clip;
}

// The program with the side panel's helpers: its inspector photographed and read.
class EditorProgram : public testing::DesktopEditor {
 public:
  explicit EditorProgram(const fs::path& scratch) : DesktopEditor(BV_PROGRAM, scratch) {}

  // Runs one of the program's tools on the project, its answer as JSON.
  Json tool(const std::string& name, const Json& arguments) {
    return parseJson(DesktopEditor::tool(name, arguments.dump()));
  }

  void move(int x, int y) {
    testing::runTool(
        {"xdotool", "mousemove", "--sync", std::to_string(window().x + x), std::to_string(window().y + y)});
    std::this_thread::sleep_for(300ms);  // past the hover animations
  }
  void button(bool down) {
    testing::runTool({"xdotool", down ? "mousedown" : "mouseup", "1"});
    std::this_thread::sleep_for(150ms);
  }
  // The panel's word that reads `word`, in window coordinates.
  std::optional<testing::OcrWord> find(const std::string& word) const {
    for (auto w : words())
      if (testing::comparable(w.text) == word) {
        w.left += window().width - kPanelWidth;
        w.top += kPanelTop;
        return w;
      }
    return std::nullopt;
  }
  // Turns the wheel over the panel `clicks` steps down.
  void wheel(int clicks) {
    if (clicks < 1) return;
    testing::runTool({"xdotool", "mousemove", "--sync", std::to_string(window().x + window().width - kPanelWidth / 2),
                      std::to_string(window().y + kPanelTop + kPanelHeight - 20), "click", "--repeat",
                      std::to_string(clicks), "--delay", "40", "5"});
    std::this_thread::sleep_for(300ms);
  }
  // Reading the panel is slow on a busy machine: the wheel goes `first` steps at
  // once, then `clicks` at a time until the panel shows the phrase.
  bool wheelTo(const std::string& phrase, int first, int clicks) {
    wheel(first);
    for (int burst = 0; burst < 12; ++burst) {
      if (says().find(phrase) != std::string::npos) return true;
      wheel(clicks);
    }
    return says().find(phrase) != std::string::npos;
  }
  // Changes the project's edit before the program opens it.
  void changeEdit(const std::function<void(Json&)>& change) {
    Json edit = parseJson(readFile(project() / "edit.json"));
    change(edit);
    writeFileAtomically(project() / "edit.json", edit.dump(2));
  }
  // The settings file the program wrote, as text.
  std::string settings() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(scratch() / "home" / ".config"))
      if (entry.is_regular_file()) all += readFile(entry.path());
    return all;
  }

  // The side panel's inspector as it shows now.
  Geometry panel() const {
    return {window().x + window().width - kPanelWidth, window().y + kPanelTop, kPanelWidth, kPanelHeight};
  }
  fs::path photograph(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreen(panel(), png);
    return png;
  }
  // The words the panel shows now, read off a photograph of it.
  std::vector<testing::OcrWord> words() const {
    const fs::path png = scratch() / "panel.png";
    testing::grabScreen(panel(), png);
    return testing::readWords(png);
  }
  // Clicks the first word of the panel that reads `word`, by its middle.
  bool clickWord(const std::string& word) {
    for (const auto& w : words())
      if (testing::comparable(w.text) == word) {
        click(window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2);
        return true;
      }
    return false;
  }
  std::string says() const { return testing::comparable(testing::joined(words())); }
  // Turns the wheel over the panel, a step at a time, until it shows the phrase and no
  // longer shows `above` (what comes before it), so that what follows the phrase
  // shows too.
  // Upwards (`down` false) it stops once the phrase shows.
  bool scrollTo(const std::string& phrase, const std::string& above, bool down = true) {
    for (int step = 0; step < 40; ++step) {
      const std::string shown = says();
      if (shown.find(phrase) != std::string::npos && (above.empty() || shown.find(above) == std::string::npos))
        return true;
      // Without --sync, which waits for a move that never comes when the pointer is
      // there already (from the step before).
      testing::runTool({"xdotool", "mousemove", std::to_string(window().x + window().width - kPanelWidth / 2),
                        std::to_string(window().y + kPanelTop + kPanelHeight / 2), "sleep", "0.05", "click",
                        down ? "5" : "4"});
      std::this_thread::sleep_for(150ms);
    }
    return says().find(phrase) != std::string::npos;
  }
};

TEST(DroneSectionOnDesktop, TheSelectedDroneClipShowsItsSectionIdleWorkingWithANoteAndReframed) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  EditorProgram program(scratch.path());
  const Json added = program.tool("add_clip", {{"file", droneClip(scratch.path()).string()}});
  ASSERT_TRUE(added.value("ok", false)) << added.dump();
  ASSERT_TRUE(program.open()) << "no editor window; the program said:\n" << program.errors();
  const Geometry& g = program.window();

  // The clip selected with the pointer, the inspector on the Style tab.
  program.click(kClipX, g.height - kOverlayLaneFromBottom);
  program.click(g.width - kStyleTabFromRight, kTabsY);
  ASSERT_TRUE(testing::waitFor([&] { return program.says().find("speed 1") != std::string::npos; }, 10s))
      << "no speed row for the selected clip; the panel says: " << program.says();
  // The clip's own section comes first; its Drone section follows below it.
  ASSERT_TRUE(program.scrollTo("slow down on the reveal", "fade out"))
      << "no Drone section for the selected clip; the panel says: " << program.says();
  program.photograph("drone-section-desktop-idle");

  // The reveal: its working text while the job runs, then its note and the ramp.
  ASSERT_TRUE(program.clickWord("reveal"));
  // Photographed at once and read from that photograph: the job takes a second or two
  // here, but a fast machine may finish it first, so its note counts too.
  const std::string working =
      testing::comparable(testing::joined(testing::readWords(program.photograph("drone-section-desktop-working"))));
  EXPECT_TRUE(working.find("finding the reveal") != std::string::npos ||
              working.find("the reveal at") != std::string::npos)
      << working;
  ASSERT_TRUE(testing::waitFor([&] { return program.says().find("the reveal at") != std::string::npos; }, 60s))
      << "no note after the reveal's job; the panel says: " << program.says();
  program.photograph("drone-section-desktop-note");
  // The clip's speed row, above in its own section, now reads "Ramp".
  EXPECT_TRUE(program.scrollTo("ramp", "", false)) << program.says();
  program.photograph("drone-section-desktop-ramp");
  ASSERT_TRUE(program.scrollTo("slow down on the reveal", "fade out"));
  // The whole window: the selected clip on the timeline, longer by the ramp.
  testing::grabScreen(g, fs::path(BV_BINARY_DIR "/screenshots") / "drone-section-desktop-window.png");

  // Reframed: the other shapes follow the subject, and the horizon can be levelled.
  ASSERT_TRUE(program.clickWord("crop"));  // the picker, showing "Crop the middle"
  program.key("Down");
  program.key("Return");
  ASSERT_TRUE(testing::waitFor([&] { return program.says().find("level the horizon") != std::string::npos; }, 60s))
      << "the clip was never reframed; the panel says: " << program.says();
  EXPECT_NE(program.says().find("follow the subject"), std::string::npos) << program.says();
  program.photograph("drone-section-desktop-reframed");
}

TEST(LookPickersOnDesktop, ShelvesCaptionLooksColoursAndTheSidebarsNarrowestAndWidest) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  EditorProgram program(scratch.path());
  program.changeEdit([](Json& edit) {
    edit["captions"] = {{"preset", "pill"},
                        {"size", 1.0},
                        {"textColor", {{"r", 1.0}, {"g", 0.88}, {"b", 0.3}, {"a", 1.0}}},
                        {"accentColor", {{"r", 0.3}, {"g", 0.75}, {"b", 1.0}, {"a", 1.0}}}};
  });
  ASSERT_TRUE(program.open()) << "no editor window; the program said:\n" << program.errors();
  const Geometry& g = program.window();
  program.click(g.width - kStyleTabFromRight, kTabsY);
  ASSERT_TRUE(waitFor([&] { return program.find("gradient").has_value(); }, 10s))
      << "no backdrop shelves; the panel says: " << program.says();

  // Each shelf: a swatch picked, then the shelf shown anew, centred on it. The
  // segments are equally wide: the first and last titles place all four.
  const char* shelves[] = {"gradient", "patterns", "abstract", "plain"};
  std::optional<testing::OcrWord> gradient, plain;
  ASSERT_TRUE(waitFor(
      [&] {
        gradient = program.find("gradient");
        plain = program.find("plain");
        return gradient && plain;
      },
      10s))
      << program.says();
  const auto centreOf = [](const testing::OcrWord& w) { return w.left + w.width / 2; };
  const int step = (centreOf(*plain) - centreOf(*gradient)) / 3;
  const auto choose = [&](const std::string& shelf) {
    const int index = int(std::find(std::begin(shelves), std::end(shelves), shelf) - std::begin(shelves));
    program.click(centreOf(*gradient) + index * step, gradient->top + gradient->height / 2);
  };
  const testing::OcrWord& first = *gradient;
  for (const char* shelf : shelves) {
    SCOPED_TRACE(shelf);
    choose(shelf);
    // The row starts under the control; its third cell while nothing is centred.
    program.click(first.left - 10 + 2 + 2 * 92 + 42, first.top + first.height / 2 + 48);
    choose(std::string_view(shelf) == "plain" ? "gradient" : "plain");
    choose(shelf);
    std::this_thread::sleep_for(400ms);  // the row's fade
    program.photograph(std::string("look-pickers-desktop-shelf-") + shelf);
  }
  const std::string edit = readFile(program.project() / "edit.json");
  EXPECT_EQ(edit.find("\"dusk\""), std::string::npos) << "the picks reached the saved edit";

  // The caption looks in the edit's colours, one hovered, and both colour rows.
  // How far one wheel step moves the panel, read off the Shape row; then the
  // Captions section, looked for two steps at a time and brought to the top.
  const auto before = program.find("shape");
  ASSERT_TRUE(before) << program.says();
  program.wheel(1);
  const auto after = program.find("shape");
  ASSERT_TRUE(after) << program.says();
  const int perStep = before->top - after->top;
  ASSERT_GT(perStep, 0);
  std::optional<testing::OcrWord> header;
  for (int burst = 0; burst < 10 && !(header = program.find("captions")); ++burst) program.wheel(2);
  ASSERT_TRUE(header) << program.says();
  const int steps = (header->top - kPanelTop) / perStep + 1;
  program.wheel(steps);
  // The first rows of looks, Spotlight (the chosen one) in the fourth, and Minimal,
  // the first row's second tile, hovered: the header stays 85 points above its middle.
  program.move(g.width - kPanelWidth / 4, header->top - steps * perStep + 85);
  program.photograph("look-pickers-desktop-caption-looks");
  // Both colour rows lie above the reset, some 600 points further down.
  ASSERT_TRUE(program.wheelTo("reset to the look", 550 / perStep, 1)) << program.says();
  program.wheel(1);
  program.photograph("look-pickers-desktop-caption-colours");

  // The handle: hovered, then dragged to the narrowest and the widest panel.
  const fs::path shots = BV_BINARY_DIR "/screenshots";
  const int handleX = g.width - kPanelWidth - 4, handleY = g.height / 3;
  program.move(handleX, handleY);
  testing::grabScreen(g, shots / "look-pickers-desktop-sidebar-hovered.png");
  program.button(true);
  program.move(handleX + 20, handleY);
  program.move(g.width - 40, handleY);
  testing::grabScreen(g, shots / "look-pickers-desktop-sidebar-narrowest.png");
  program.button(false);
  EXPECT_TRUE(waitFor([&] { return program.settings().find("editorSidebarWidth=300") != std::string::npos; }, 5s))
      << program.settings();
  const int narrowX = g.width - 300 - 4;
  program.move(narrowX, handleY);
  program.button(true);
  program.move(narrowX - 20, handleY);
  program.move(10, handleY);
  testing::grabScreen(g, shots / "look-pickers-desktop-sidebar-widest.png");
  program.button(false);
  const std::string widest = "editorSidebarWidth=" + std::to_string(g.width - 440);
  EXPECT_TRUE(waitFor([&] { return program.settings().find(widest) != std::string::npos; }, 5s)) << program.settings();
}

}  // namespace
}  // namespace brevanto
