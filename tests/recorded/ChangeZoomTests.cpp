// Zooms on changes of a recorded screen: the grid comparison's thresholds, the
// grouping and spacing of zooms, and scans of screens made with the ffmpeg command
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include <QColor>
#include <QImage>

#include "platform/saliency/SalientObjects.h"
#include "recorded/ChangeZoom.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using ChangeZoom::Change;
using ChangeZoom::Grid;
using ChangeZoom::Region;

// Finds nothing, or always the same boxes; counts the frames it is shown.
class FixedSaliency final : public SalientObjects {
 public:
  // Boxes are fractions of the frame, not pixels. By default there are none, which leaves the
  // changed region as the grid found it.
  explicit FixedSaliency(std::vector<QRectF> boxes = {}) : boxes_(std::move(boxes)) {}
  std::vector<QRectF> regions(const QImage&) override {
    ++calls;
    return boxes_;
  }
  int calls = 0;

 private:
  std::vector<QRectF> boxes_;
};

// A grid of 100s whose first `cells` cells (row by row) are raised by `by`.
Grid changedGrid(int cells, double by, int firstCell = 0) {
  // `by` may be negative for cells that get darker. The run must end within the grid, as the index
  // isn't checked.
  Grid g(ChangeZoom::gridCells, 100);
  for (int i = firstCell; i < firstCell + cells; ++i) g[static_cast<std::size_t>(i)] += by;
  return g;
}

TEST(ChangeZoomGrids, CountsCellsAtTheThresholds) {
  const Grid still(ChangeZoom::gridCells, 100);
  struct Case {
    const char* name;
    Grid after;
    bool region;
  };
  // Cells spread over two far corners make a box over the whole frame.
  Grid corners = changedGrid(4, 40);
  // With these four there are eight changed cells, enough by count, so only the size of their box
  // can rule them out.
  for (int i = 0; i < 4; ++i) corners[ChangeZoom::gridCells - 1 - static_cast<std::size_t>(i)] += 40;
  const Case cases[] = {
      {"seven cells", changedGrid(7, 40), true},          {"six cells", changedGrid(6, 40), false},
      {"453 cells", changedGrid(453, 40), true},          {"454 cells", changedGrid(454, 40), false},
      {"a step of 19", changedGrid(20, 19), true},        {"a step of 18", changedGrid(20, 18), false},
      {"a step of 18 down", changedGrid(20, -18), false}, {"a step of 19 down", changedGrid(20, -19), true},
      {"a box over 60 % of the frame", corners, false},   {"a grid of the wrong size", Grid(100, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChangeZoom::changedRegion(still, c.after).has_value(), c.region);
  }
}

TEST(ChangeZoomGrids, TheRegionIsTheBoxOfTheChangedCells) {
  Grid before(ChangeZoom::gridCells, 50), after = before;
  // Rows 5 to 7 and columns 10 to 13, both ends included, so the box is 3 rows high and 4 columns
  // wide. Those 12 cells also pass the minimum of seven.
  for (int r = 5; r <= 7; ++r)
    for (int c = 10; c <= 13; ++c) after[static_cast<std::size_t>(r * ChangeZoom::gridColumns + c)] = 200;
  const auto region = ChangeZoom::changedRegion(before, after);
  ASSERT_TRUE(region);
  EXPECT_EQ(*region, (Region{10.0 / 48, 5.0 / 27, 4.0 / 48, 3.0 / 27}));
}

TEST(ChangeZoomGrids, SalientObjectsNarrowTheRegion) {
  const Region region{0.5, 0.2, 0.4, 0.4};
  struct Case {
    const char* name;
    std::vector<Region> salient;
    Region expected;
  };
  // The region spans 0.5 to 0.9 across and 0.2 to 0.6 down. The sliver starts at 0.89, so just
  // 0.01 of its width lies inside and the region stays whole; a box within it replaces it, with
  // 0.03 added on each side, so 0.1 becomes 0.16.
  const Case cases[] = {
      {"none", {}, region},
      {"one inside, grown by 0.03", {{0.6, 0.3, 0.1, 0.1}}, {0.57, 0.27, 0.16, 0.16}},
      {"only the first that overlaps counts",
       {{0.0, 0.0, 0.1, 0.1}, {0.6, 0.3, 0.1, 0.1}, {0.5, 0.2, 0.2, 0.2}},
       {0.57, 0.27, 0.16, 0.16}},
      {"a sliver is too small", {{0.89, 0.3, 0.2, 0.2}}, region},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Region r = ChangeZoom::refined(region, c.salient);
    EXPECT_NEAR(r.x, c.expected.x, 1e-12);
    EXPECT_NEAR(r.y, c.expected.y, 1e-12);
    EXPECT_NEAR(r.width, c.expected.width, 1e-12);
    EXPECT_NEAR(r.height, c.expected.height, 1e-12);
  }
}

// The start is always sampled, even at a length of 0, and no sample lies past the end: 2500 ms
// stops at 2000. A negative length gives none.
TEST(ChangeZoomPlan, SamplesOnceASecond) {
  EXPECT_EQ(ChangeZoom::sampleTimes(0), std::vector<double>{0});
  EXPECT_EQ(ChangeZoom::sampleTimes(2500), (std::vector<double>{0, 1000, 2000}));
  EXPECT_TRUE(ChangeZoom::sampleTimes(-1).empty());
}

// A zoom starts 600 ms before the first change of its group and ends 1500 ms after the last: 10000
// gives 9400 to 11500, and a second change at 11100 moves the end to 12600. Changes join a group
// when at most 1100 ms apart and near each other. A group that would start less than 4000 ms after
// the last zoom's start is dropped, not delayed.
TEST(ChangeZoomPlan, GroupsSpacesAndFramesZooms) {
  const Region panel{0.6, 0.2, 0.2, 0.2};
  using Zooms = std::vector<std::pair<double, double>>;
  auto spans = [](const std::vector<Timeline::Zoom>& zooms) {
    Zooms out;
    for (const auto& z : zooms) out.emplace_back(z.sourceStartMs, z.sourceEndMs);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<Timeline::Zoom> avoiding;
    Zooms expected;
  };
  Timeline::Zoom click;
  // Zooms to avoid only block what overlaps them. A change at 18000 would span 17400 to 19500 and
  // is dropped; one at 20000 starts at 19400, after this one's end, and stays although the starts
  // are just 2400 ms apart.
  click.sourceStartMs = 17000, click.sourceEndMs = 19000;
  const Case cases[] = {
      {"one change", {{10000, panel}}, {}, {{9400, 11500}}},
      {"one near the start", {{500, panel}}, {}, {{0, 2000}}},
      {"1100 ms apart: one group", {{10000, panel}, {11100, panel}}, {}, {{9400, 12600}}},
      {"1101 ms apart: two groups, the second too close", {{10000, panel}, {11101, panel}}, {}, {{9400, 11500}}},
      {"apart in place: two groups", {{10000, panel}, {10500, {0.0, 0.7, 0.1, 0.1}}}, {}, {{9400, 11500}}},
      {"3999 ms after the last start", {{10000, panel}, {13999, panel}}, {}, {{9400, 11500}}},
      {"4000 ms after the last start", {{10000, panel}, {14000, panel}}, {}, {{9400, 11500}, {13400, 15500}}},
      {"given out of order", {{14000, panel}, {10000, panel}}, {}, {{9400, 11500}, {13400, 15500}}},
      {"too wide", {{10000, {0.1, 0.1, 0.7, 0.2}}}, {}, {}},
      {"over a click zoom", {{18000, panel}}, {click}, {}},
      {"a click zoom does not space", {{20000, panel}}, {click}, {{19400, 21500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans(ChangeZoom::zooms(c.changes, c.avoiding, 60000)), c.expected);
  }
  // The usual span would be 9300 to 11400, but the recording ends at 10600. Cutting it there would
  // leave 1300 ms, so the start moves back to 8600 and the zoom lasts 2000 ms.
  EXPECT_EQ(spans(ChangeZoom::zooms({{9900, panel}}, {}, 10600)), (Zooms{{8600, 10600}})) << "at the end";
  const auto one = ChangeZoom::zooms({{10000, panel}}, {}, 60000);
  ASSERT_EQ(one.size(), 1u);
  const ZoomFraming f = zoomFraming(panel);
  EXPECT_EQ(one[0].scale, f.scale);
  EXPECT_EQ(one[0].centerX, f.centerX);
  EXPECT_EQ(one[0].centerY, f.centerY);
  EXPECT_FALSE(one[0].followsCursor);
  EXPECT_TRUE(one[0].id.empty());
}

// Screens of 960 × 540 made with ffmpeg's lavfi sources, 8 s at 30 fps.
class ScreenScan : public testing::ScratchTest {
 protected:
  // The filter's enable expression decides when a box is drawn, so each test sets the moment of
  // its change with it.
  fs::path screen(const std::string& name, const std::string& filter) {
    const fs::path file = dir / (name + ".mov");
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xe0e0e0:s=960x540:r=30:d=8", "-vf", filter, "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
    return file;
  }
};

// Changes are placed halfway between two samples and reported at the first sample that shows them:
// a panel drawn from 4.5 s on is found at 5000. The full-screen change touches every cell and so
// exceeds the upper limit.
TEST_F(ScreenScan, FindsAPanelAppearingAndIgnoresWholeScreenChanges) {
  struct Case {
    const char* name;
    std::string filter;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"a panel appearing", "drawbox=x=600:y=100:w=250:h=200:color=0x2050a0:t=fill:enable='gte(t,4.5)'", {5000}},
      {"a page filling in, a line a second",
       "drawbox=x=100:y=100:w=400:h=30:color=0x303030:t=fill:enable='gte(t,2.5)',"
       "drawbox=x=100:y=150:w=400:h=30:color=0x303030:t=fill:enable='gte(t,3.5)',"
       "drawbox=x=100:y=200:w=400:h=30:color=0x303030:t=fill:enable='gte(t,4.5)'",
       {3000, 4000, 5000}},
      {"the whole screen changing", "drawbox=x=0:y=0:w=960:h=540:color=0x202020:t=fill:enable='gte(t,3.5)'", {}},
      {"a still screen", "null", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedSaliency nothing;
    const auto found = ChangeZoom::changes(screen("s", c.filter), 8000, nothing);
    std::vector<double> times;
    for (const auto& change : found) times.push_back(change.ms);
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(nothing.calls, static_cast<int>(c.times.size())) << "saliency only where a change was seen";
  }
}

TEST_F(ScreenScan, ThePanelsRegionAndItsZoom) {
  const fs::path file = screen("panel", "drawbox=x=600:y=100:w=240:h=216:color=0x2050a0:t=fill:enable='gte(t,4.5)'");
  // The panel covers columns 30 to 41 and rows 5 to 15 of the grid.
  FixedSaliency nothing;
  const auto found = ChangeZoom::changes(file, 8000, nothing);
  ASSERT_EQ(found.size(), 1u);
  const Region r = found[0].region;
  // Cells are 20 pixels wide and high, so the panel's lower edge at 316 falls inside row 15 and
  // that row counts in full. Each edge may be off by one cell.
  EXPECT_NEAR(r.x, 30.0 / 48, 1.01 / 48);
  EXPECT_NEAR(r.y, 5.0 / 27, 1.01 / 27);
  EXPECT_NEAR(r.x + r.width, 42.0 / 48, 1.01 / 48);
  EXPECT_NEAR(r.y + r.height, 16.0 / 27, 1.01 / 27);

  // The real saliency only narrows it, around the panel.
  SpectralResidualSaliency saliency;
  const auto refined = ChangeZoom::changes(file, 8000, saliency);
  ASSERT_EQ(refined.size(), 1u);
  const Region n = refined[0].region;
  EXPECT_GE(n.x, r.x - 1e-9);
  EXPECT_LE(n.x + n.width, r.x + r.width + 1e-9);
  EXPECT_GT(n.width, 0.05);
  EXPECT_GT(n.height, 0.05);

  const auto zooms = ChangeZoom::zooms(found, {}, 8000);
  ASSERT_EQ(zooms.size(), 1u);
  // The change is seen at 5000, hence 4400 to 6500. The panel's middle is at 720 of 960 pixels
  // across, which is 0.75, and at 208 of 540 down, about 0.385.
  EXPECT_EQ(zooms[0].sourceStartMs, 4400);
  EXPECT_EQ(zooms[0].sourceEndMs, 6500);
  EXPECT_NEAR(zooms[0].centerX, 0.75, 0.03);
  EXPECT_NEAR(zooms[0].centerY, 0.38, 0.03);
}

// An unreadable recording must give an empty list and not throw.
TEST_F(ScreenScan, AMissingFileGivesNoChanges) {
  FixedSaliency nothing;
  EXPECT_TRUE(ChangeZoom::changes(dir / "missing.mov", 8000, nothing).empty());
}

// The map lights up a panel's edges and corners; they make one object.
TEST(SalientObjects, APanelOnAPlainPageIsOneObject) {
  QImage page(960, 540, QImage::Format_RGBA8888);
  page.fill(QColor(0xe0, 0xe0, 0xe0));
  const QRect panel(600, 100, 240, 216);
  // QRect's right and bottom are the last pixels inside it, so the loops include them and paint
  // exactly 240 × 216.
  for (int y = panel.top(); y <= panel.bottom(); ++y)
    for (int x = panel.left(); x <= panel.right(); ++x) page.setPixelColor(x, y, QColor(0x20, 0x50, 0xa0));
  const auto found = SpectralResidualSaliency().regions(page);
  ASSERT_FALSE(found.empty());
  const QRectF r = found.front();
  // The box must reach the panel's edges to within 2 % of the page but may be larger. The panel
  // covers a tenth of the page, so the limit of half at the end leaves room for that.
  EXPECT_LE(r.left(), 600.0 / 960 + 0.02);
  EXPECT_GE(r.right(), 840.0 / 960 - 0.02);
  EXPECT_LE(r.top(), 100.0 / 540 + 0.02);
  EXPECT_GE(r.bottom(), 316.0 / 540 - 0.02);
  EXPECT_LT(r.width() * r.height(), 0.5) << "not the whole page";
}

// Cells are means in linear light: half black and half white is not 128.
TEST(ChangeZoomGrids, AveragesCellsInLinearLight) {
  // Two pixels per cell each way, so every cell holds one black and one white column. Their mean
  // in linear light is 0.5, which is about 188 once encoded as sRGB.
  const int w = 96, h = 54;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 255);
  // Clears red, green and blue of every even column and leaves alpha at 255.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) std::fill_n(pixels.begin() + (y * w + x) * 4, 3, std::uint8_t{0});
  VideoFrame f;
  // The frame only points at the vector's memory, so `pixels` has to live until the grid is
  // computed.
  f.width = w, f.height = h, f.bytesPerRow = w * 4, f.pixels = pixels.data();
  const Grid g = ChangeZoom::grid(f);
  ASSERT_EQ(g.size(), 1296u);
  EXPECT_EQ(g.front(), 188);
  EXPECT_EQ(g.back(), 188);
}

}  // namespace
}  // namespace brevanto
