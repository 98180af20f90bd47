// `brevanto PROJECT.brevn` on a desktop session of its own, opened where the person
// left it (the Gallery tab's Graphics page, a pins map last chosen): the Maps
// section is scrolled to, two cities typed and Return pressed add a pins map at the
// playhead, the space bar plays over it, and Ctrl+Z takes it back out of the saved
// edit. Screenshots go to <build>/screenshots.
#include <QColor>
#include <QImage>

#include "EditorPanels.h"

namespace brevanto {
namespace {

class GalleryMapsOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    fs::create_directories(program.home() / ".config/Brevanto");
    writeFileAtomically(program.home() / ".config/Brevanto/Brevanto.conf",
                        "[General]\neditorSidebar=gallery\ngallerySection=graphics\ngalleryMapKind=pins\n");
  }
  // The saved edit's items, as "id title" lines (the example's own edit before the
  // first change is saved).
  std::string itemsNow() const {
    const EditDocument edit = EditDocument::load(program.project(), Manifest::load(program.project()));
    std::string lines;
    for (const auto& track : edit.timeline.tracks)
      for (const auto& item : track.items) lines += item.id + " " + item.title + "\n";
    return lines;
  }

  testing::ScratchFolder scratch;
  PanelProgram program{scratch.path()};
};

TEST_F(GalleryMapsOnDesktop, APinsMapGoesInAtThePlayheadPlaysAndCtrlZTakesItOut) {
  ASSERT_TRUE(program.open()) << program.errors();
  ASSERT_TRUE(testing::waitForFirstFrame(program.windowId()));
  // The Maps section stands below the templates: the wheel brings its buttons in
  // (two steps a turn, however many templates stand above it).
  std::optional<std::pair<int, int>> moments;
  for (int turn = 0; turn < 40 && !moments; ++turn) {
    // Read as scattered words: the swatches above the buttons scramble a block read.
    if (const auto at = findOnScreen(program.panel(), "moments", program.scratch(), false, 11))
      moments = std::pair{at->first - program.window().x, at->second - program.window().y};
    if (!moments) program.wheel("5", 2);
  }
  if (!moments) program.photograph("desktop-gallery-maps-not-found");
  ASSERT_TRUE(moments) << program.says();
  program.photograph("desktop-gallery-maps-pins");

  // Edits are saved as they are made: the first change writes edit.json.
  program.clickLane(3000, kRulerFromBottom);
  program.handled();
  const std::string before = itemsNow();
  // The places field stands over the title field and the looks, a hundred points
  // above the buttons, across the panel.
  program.click(program.window().width - kPanelWidth / 2, moments->second - 101);
  program.type("Seattle 1200, Austin 860");
  program.key("Return");
  std::optional<TrackItem> map;
  waitFor(
      [&] {
        const EditDocument edit = EditDocument::load(program.project(), Manifest::load(program.project()));
        for (const auto& track : edit.timeline.tracks)
          for (const auto& item : track.items)
            if (item.kind == TrackItem::Kind::composition && item.title == "Map: pins") map = item;
        return map.has_value();
      },
      60s);
  ASSERT_TRUE(map) << program.says();
  EXPECT_NEAR(map->anchor.ms, 3000, 120);
  EXPECT_EQ(map->durationMs, 6000);

  // Once its frames are drawn, the player shows the map (the dark blueprint look all
  // over the picture, where the take is bright bars) and plays on over it.
  const fs::path shot = scratch.path() / "player.png";
  const auto showsTheMap = [&] {
    const Geometry& g = program.window();
    testing::grabScreen(g, shot);
    const QImage picture(QString::fromStdString(shot.string()));
    for (const auto& [x, y] : {std::pair{300, 250}, std::pair{700, 250}, std::pair{500, 500}, std::pair{850, 400}}) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 90 || c.green() > 90 || c.blue() > 110 || c.blue() < c.red()) return false;
    }
    return true;
  };
  program.clickLane(4500, kRulerFromBottom);
  EXPECT_TRUE(waitFor(showsTheMap, 90s)) << "the player never showed the map";
  // Playing from its start, the pins pop in (their light blue on the dark map).
  const auto showsAPin = [&] {
    if (!showsTheMap()) return false;
    const QImage picture(QString::fromStdString(shot.string()));
    for (int y = 120; y < 640; y += 3)
      for (int x = 40; x < 1000; x += 3) {
        const QColor c = picture.pixelColor(x, y);
        if (c.blue() > 200 && c.green() > 160 && c.red() < 140) return true;
      }
    return false;
  };
  program.clickLane(3000, kRulerFromBottom);
  program.key("space");
  EXPECT_TRUE(waitFor(showsAPin, 10s)) << "no pin shown while playing";
  testing::grabScreen(program.window(), fs::path(BV_BINARY_DIR "/screenshots") / "desktop-gallery-maps-playing.png");
  program.key("space");
  program.handled();

  program.key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return itemsNow() == before; }, 10s)) << "Ctrl+Z leaves " << itemsNow();
}

}  // namespace
}  // namespace brevanto
