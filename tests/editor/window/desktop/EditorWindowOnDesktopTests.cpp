// `brevanto PROJECT.brevn` on a desktop session of its own, driven from outside as a
// person would: the editor window opens on the example project, the space bar plays
// it, and its picture moves. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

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
using testing::waitForWindow;

// The raw RGB pixels of a rectangle of a PNG.
std::string pixels(const fs::path& png, const Geometry& area, const fs::path& scratch) {
  const fs::path raw = scratch / (png.stem().string() + ".rgb");
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", png.string(), "-vf",
                    "crop=" + std::to_string(area.width) + ":" + std::to_string(area.height) + ":" +
                        std::to_string(area.x) + ":" + std::to_string(area.y),
                    "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EditorWindowOnDesktop, TheProgramOpensTheExampleProjectAndPlaysIt) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const fs::path examples = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  // A copy, so that what the window writes stays in the scratch folder.
  const fs::path project = scratch.path() / "example.brevn";
  fs::copy(examples / "example.brevn", project, fs::copy_options::recursive);
  fs::remove(project / ".made");

  // The program keeps its settings and support files in a home of its own.
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home);
  const int pid = testing::startCommand(
      {"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
       "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
       "QT_QPA_PLATFORM=xcb", BV_PROGRAM, project.string()},
      scratch.path() / "out.txt", scratch.path() / "err.txt");
  const testing::StopsAtEnd stop{pid};

  const auto window = waitForWindow("example \u2014 1920\u00D71080 \u00B7 ", 60s);
  ASSERT_TRUE(window) << "no editor window; the program said:\n"
                      << [&] {
                           std::ifstream err(scratch.path() / "err.txt");
                           return std::string(std::istreambuf_iterator<char>(err), {});
                         }();
  testing::hands::moveWindow(*window, 0, 0);
  testing::hands::activateWindow(*window);
  ASSERT_TRUE(testing::waitForFirstFrame(*window)) << "the player shows no frame";
  const Geometry g = testing::windowGeometry(*window);
  ASSERT_GE(g.width, 900);
  ASSERT_GE(g.height, 600);

  const fs::path shots = BV_BINARY_DIR "/screenshots";
  fs::create_directories(shots);
  const fs::path before = shots / "editor-window-desktop-paused.png";
  testing::grabScreen(g, before);
  // The player: left of the side panel, below the toolbar.
  const Geometry player{40, 90, std::max(100, g.width - 480), std::max(100, g.height - 400)};
  const Geometry onScreen{g.x + player.x, g.y + player.y, player.width, player.height};
  const testing::ScreenPixels paused = testing::grabPixels(onScreen);
  testing::hands::key("space");
  // Playing has begun once the picture moves on from the paused frame.
  testing::waitFor([&] { return testing::grabPixels(onScreen) != paused; }, 20s);
  const fs::path playing = shots / "editor-window-desktop.png";
  testing::grabScreen(g, playing);
  // What is checked is that the picture moves on while time passes: a second later.
  std::this_thread::sleep_for(1000ms);
  const fs::path later = scratch.path() / "later.png";
  testing::grabScreen(g, later);

  const std::string a = pixels(playing, player, scratch.path());
  const std::string b = pixels(later, player, scratch.path());
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a, b) << "the picture does not move while playing";
}

}  // namespace
}  // namespace brevanto
