// `brevanto PROJECT.brevn` on the shared desktop session, its side panel photographed
// as a person drives it with the pointer: the Style tab's Segment section for the
// first segment and for a later one with a callout and a transition, and its Item
// section for a clip, a picture in a phone, a graphic, a blur, a sound and a picture
// with its key editor open. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/DesktopWindows.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Geometry = testing::WindowGeometry;

// The window is given this size, tall enough for the transcript panel's rows above
// its text. At it, the side panel's inspector and the timeline's lanes stand here
// (window coordinates; lanes counted from the window's bottom edge).
constexpr int kWidth = 1400, kHeight = 1000;
constexpr int kPanelWidth = 360, kPanelTop = 64, kPanelBottomGap = 402;
constexpr int kStyleTabFromRight = 136, kTabsY = 80;
constexpr int kRecordingFromBottom = 184, kOverlayFromBottom = 100, kSoundsFromBottom = 60;
// The lanes' first millisecond and points per millisecond, the 24 s edit fitting them.
constexpr double kLanesLeft = 153, kLanesScale = 0.051;
// Inside the Item section: the Animate picker's and the first key lane's diamonds'
// distance from the panel's left edge, and that lane's below the Keyframes group's title.
constexpr int kAnimateX = 140, kFirstDiamondX = 145, kFirstLaneBelowKeyframes = 29;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The program on a copy of the example project, with a home of its own.
class PanelProgram {
 public:
  explicit PanelProgram(const fs::path& scratch) : scratch_(scratch) {
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    project_ = scratch / "example.brevn";
    fs::copy(examples / "example.brevn", project_, fs::copy_options::recursive);
    fs::remove(project_ / ".made");
    const fs::path home = scratch / "home";
    fs::create_directories(home);
    environment_ = {"env",
                    "HOME=" + home.string(),
                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                    "XDG_DATA_HOME=" + (home / ".local/share").string(),
                    "XDG_CACHE_HOME=" + (home / ".cache").string(),
                    "QT_QPA_PLATFORM=xcb"};
  }
  ~PanelProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  const fs::path& project() const { return project_; }
  const fs::path& scratch() const { return scratch_; }
  const Geometry& window() const { return window_; }

  // Runs one of the program's tools on the project, its answer as text.
  std::string tool(const std::string& name, Json arguments) {
    arguments["project"] = project_.string();
    std::vector<std::string> command = environment_;
    command.insert(command.end(), {BV_PROGRAM, "tool", name, arguments.dump()});
    const auto run = testing::runCommand(command);
    if (run.status != 0) throw std::runtime_error(name + " failed: " + run.err + run.out);
    return run.out;
  }

  // Opens the editor at the size above, at the top left, with the focus.
  bool open() {
    std::vector<std::string> command = environment_;
    command.insert(command.end(), {BV_PROGRAM, project_.string()});
    pid_ = testing::startCommand(command, scratch_ / "out.txt", scratch_ / "err.txt");
    const auto id = testing::waitForWindow("example \u2014 1920\u00D71080 \u00B7 ", 60s);
    if (!id) return false;
    testing::runTool({"xdotool", "windowmove", "--sync", *id, "0", "0"});
    testing::runTool({"xdotool", "windowsize", "--sync", *id, std::to_string(kWidth), std::to_string(kHeight)});
    testing::runTool({"xdotool", "windowactivate", "--sync", *id});
    std::this_thread::sleep_for(3s);  // the first build and frame
    window_ = testing::windowGeometry(*id);
    return window_.width == kWidth && window_.height == kHeight;
  }

  void click(int x, int y) {
    testing::runTool(
        {"xdotool", "mousemove", "--sync", std::to_string(window_.x + x), std::to_string(window_.y + y), "click", "1"});
    std::this_thread::sleep_for(400ms);
  }
  // Turns the wheel over the side panel: up (4) or down (5).
  void wheel(const char* button, int steps) {
    testing::runTool({"xdotool", "mousemove", "--sync", std::to_string(window_.x + window_.width - kPanelWidth / 2),
                      std::to_string(window_.y + kPanelTop + 200), "click", "--repeat", std::to_string(steps),
                      "--delay", "30", button});
    std::this_thread::sleep_for(400ms);
  }
  // A click on the lanes at an edit time.
  void clickLane(double ms, int fromBottom) {
    click(static_cast<int>(kLanesLeft + ms * kLanesScale), window_.height - fromBottom);
  }

  Geometry panel() const {
    return {window_.x + window_.width - kPanelWidth, window_.y + kPanelTop, kPanelWidth,
            window_.height - kPanelTop - kPanelBottomGap};
  }
  fs::path photograph(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreen(panel(), png);
    return png;
  }
  // The panel's words now, read off a photograph of it; and all of them as one text.
  std::vector<testing::OcrWord> words() const {
    const fs::path png = scratch_ / "panel.png";
    testing::grabScreen(panel(), png);
    return testing::readWords(png);
  }
  std::string says() const { return testing::comparable(testing::joined(words())); }
  // The first word of the panel that starts with `word`, in window coordinates of its middle.
  std::optional<std::pair<int, int>> find(const std::string& word) const {
    for (const auto& w : words())
      if (testing::comparable(w.text).rfind(word, 0) == 0)
        return std::pair{window_.width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
    return std::nullopt;
  }
  // Waits for the panel to say a phrase; what it says then.
  std::string waitToSay(const std::string& phrase) const {
    std::string said;
    waitFor(
        [&] {
          said = says();
          return said.find(phrase) != std::string::npos;
        },
        10s);
    return said;
  }

  std::string errors() const { return readFile(scratch_ / "err.txt"); }

 private:
  fs::path scratch_;
  fs::path project_;
  std::vector<std::string> environment_;
  Geometry window_;
  int pid_ = -1;
};

bool onDesktop() { return std::getenv("BV_DESKTOP_SESSION") != nullptr; }

void makeMedia(const fs::path& folder) {
  const std::vector<std::string> ff{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  const auto run = [&](std::vector<std::string> arguments) {
    std::vector<std::string> command = ff;
    command.insert(command.end(), arguments.begin(), arguments.end());
    testing::runTool(command);
  };
  run({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
       "yuv420p", (folder / "clip.mp4").string()});
  run({"-f", "lavfi", "-i", "color=c=0x3366cc:s=600x900", "-frames:v", "1", (folder / "shot.png").string()});
  run({"-f", "lavfi", "-i", "sine=f=660:d=1", (folder / "ding.wav").string()});
}

TEST(EditorPanelsOnDesktop, TheSegmentAndItemSectionsShowForEachSelection) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // One item of each kind, one after another on the overlay lane, a sound below them;
  // the second segment held on a callout and entered with a wipe; the picture in a phone.
  makeMedia(scratch.path());
  const fs::path media = scratch.path();
  program.tool("add_clip", {{"file", (media / "clip.mp4").string()}, {"output_ms", 0}, {"placement", "center"}});
  program.tool("add_image", {{"file", (media / "shot.png").string()}, {"output_ms", 4000}, {"placement", "topRight"}});
  program.tool("add_composition", {{"template", "lower-third"}, {"output_ms", 8000}, {"duration_ms", 3000}});
  program.tool("add_mask", {{"style", "blur"}, {"output_ms", 12000}, {"x", 0.3}, {"y", 0.3}, {"w", 0.2}, {"h", 0.1}});
  program.tool("add_sound", {{"file", (media / "ding.wav").string()}, {"output_ms", 2000}});
  {
    Json edit = parseJson(readFile(program.project() / "edit.json"));
    Json& second = edit["timeline"]["segments"][1];
    second["callout"] = {{"background", "color"}, {"color", "#FFD60A"}, {"outline", 0}};
    second["transitionIn"] = {{"kind", "wipe-left"}, {"durationMs", 800}};
    for (Json& track : edit["timeline"]["tracks"])
      for (Json& item : track["items"])
        if (item["kind"] == "image") item["device"] = {{"kind", "phone"}};
    writeFileAtomically(program.project() / "edit.json", edit.dump());
  }
  ASSERT_TRUE(program.open()) << "no editor window of " << kWidth << "x" << kHeight << "; the program said:\n"
                              << program.errors();
  for (const auto& file : fs::directory_iterator(program.project()))
    ASSERT_EQ(file.path().filename().string().find("unreadable"), std::string::npos) << "the edit was not read";

  // Each selection made on the timeline with the pointer, the panel on the Style tab,
  // scrolled to its top where the selection's section comes first.
  const auto select = [&](double ms, int lane) {
    program.clickLane(ms, lane);
    program.click(program.window().width - kStyleTabFromRight, kTabsY);
    program.wheel("4", 20);
  };
  struct Shown {
    double ms;
    int lane;
    std::string screenshot, says;
  };
  const std::vector<Shown> shown{
      {2000, kRecordingFromBottom, "desktop-segment-first", "segment"},
      {10000, kRecordingFromBottom, "desktop-segment-callout-transition", "wipe left"},
      {1500, kOverlayFromBottom, "desktop-item-clip", "clip"},
      {5500, kOverlayFromBottom, "desktop-item-image-phone", "phone"},
      {9500, kOverlayFromBottom, "desktop-item-graphic", "graphic"},
      {13500, kOverlayFromBottom, "desktop-item-blur", "blur"},
      {2500, kSoundsFromBottom, "desktop-item-sound", "sound"},
  };
  for (const auto& s : shown) {
    SCOPED_TRACE(s.screenshot);
    select(s.ms, s.lane);
    const std::string said = program.waitToSay(s.says);
    EXPECT_NE(said.find(s.says), std::string::npos) << said;
    program.photograph(s.screenshot);
  }

  // The picture again: its lanes opened, slid in from the left, the first key of its
  // left-right lane clicked, and the panel scrolled down to the key's editor.
  select(5500, kOverlayFromBottom);
  const auto keyframes = program.find("keyframes");
  ASSERT_TRUE(keyframes) << program.says();
  program.click(keyframes->first, keyframes->second);
  const auto animate = program.find("animate");
  ASSERT_TRUE(animate) << program.says();
  program.click(program.window().width - kPanelWidth + kAnimateX, animate->second);
  // The picker's menu reaches past the panel: it is read off the whole window.
  const fs::path menu = scratch.path() / "menu.png";
  testing::grabScreen(program.window(), menu);
  std::optional<std::pair<int, int>> slide;
  for (const auto& w : testing::readWords(menu))
    if (testing::comparable(w.text) == "slide") slide = std::pair{w.left + w.width / 2, w.top + w.height / 2};
  ASSERT_TRUE(slide) << "no Slide in the Animate menu";
  program.click(slide->first, slide->second);
  program.click(program.window().width - kPanelWidth + kFirstDiamondX, keyframes->second + kFirstLaneBelowKeyframes);
  program.wheel("5", 4);
  const std::string said = program.waitToSay("at 0 00");
  EXPECT_NE(said.find("smooth"), std::string::npos) << said;
  program.photograph("desktop-item-key-editor");
  EXPECT_TRUE(waitFor([&] { return readFile(program.project() / "edit.json").find("keyframes") != std::string::npos; },
                      10s))
      << "the keys are not saved";
}

}  // namespace
}  // namespace brevanto
