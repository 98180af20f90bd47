// `brevanto PROJECT.brevn` on a desktop session of its own: the pointer drags the
// camera of a stacked portrait take up on the player, as a person would, and the
// saved edit holds the camera's new place. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <QImage>

#include "compositor/ProjectFixtures.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bounding box of the pixels near a colour, in the picture's coordinates.
std::optional<QRect> areaOf(const QImage& image, QColor colour) {
  QRect found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) <
          24)
        found = found.united(QRect(x, y, 1, 1));
    }
  if (found.isEmpty()) return std::nullopt;
  return found;
}

TEST(OverlayDragOnDesktop, ThePointerDragsTheCameraOfAStackedTakeAndTheEditKeepsIt) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const fs::path project = testing::stackedTake(scratch.path());
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home);
  const testing::StartedProgram program({BV_PROGRAM, project.string()},
                                        {{"HOME", home.string()},
                                         {"XDG_CONFIG_HOME", (home / ".config").string()},
                                         {"XDG_DATA_HOME", (home / ".local/share").string()},
                                         {"XDG_CACHE_HOME", (home / ".cache").string()},
                                         {"QT_QPA_PLATFORM", "xcb"}});
  const auto window = testing::waitForWindow("Stacked \u2014 ", 60s);
  ASSERT_TRUE(window) << "no editor window";
  testing::hands::moveWindow(*window, 0, 0);
  testing::hands::activateWindow(*window);
  const testing::WindowGeometry g = testing::windowGeometry(*window);
  const fs::path shots = BV_BINARY_DIR "/screenshots";
  fs::create_directories(shots);

  // The camera is the one area of its colour on the player, once the first frame is
  // drawn and the window is at rest.
  const fs::path before = shots / "editor-overlay-desktop-before.png";
  std::optional<QRect> camera;
  testing::waitFor(
      [&] {
        testing::grabScreenAtRest(g, before, *window);
        camera = areaOf(QImage(QString::fromStdString(before.string())), QColor(0xc0, 0x60, 0x30));
        return camera.has_value();
      },
      60s);
  ASSERT_TRUE(camera) << "the camera is not on the player";
  const int x = g.x + camera->center().x(), y = g.y + camera->center().y();
  const int lift = camera->height() / 5;

  const auto savedEdit = [&] {
    std::ifstream in(project / EditDocument::fileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string unmoved = savedEdit();
  testing::hands::moveTo(x, y);
  // Hovered: the slots show.
  testing::pixelsAtRest(g, *window);
  testing::hands::press();
  for (int step = 1; step <= 8; ++step) {
    testing::hands::moveTo(x, y - lift * step / 8);
    std::this_thread::sleep_for(60ms);  // the pace of a person's drag
  }
  testing::grabScreenAtRest(g, shots / "editor-overlay-desktop-drag.png", *window);
  testing::hands::release();
  // The save comes half a second after the change.
  testing::waitFor([&] { return savedEdit() != unmoved; }, 20s);
  testing::grabScreenAtRest(g, shots / "editor-overlay-desktop-after.png", *window);

  const Manifest manifest = Manifest::load(project);
  const EditDocument saved = EditDocument::load(project, manifest);
  ASSERT_TRUE(saved.timeline.segments.front().design);
  const auto& slot = saved.timeline.segments.front().design->tall.camera;
  ASSERT_TRUE(slot);
  EXPECT_LT(slot->y, 0.5 - 0.05) << "the camera moved up";
  EXPECT_GT(slot->y, 0.5 - 0.4);
  EXPECT_EQ(slot->h, 0.5) << "a move keeps the size";
}

}  // namespace
}  // namespace brevanto
