// Overlay pictures and clips through dump-plan and render-frame, on takes made with
// the ffmpeg command line as PNG pictures (every pixel exact).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <QImage>
#include <QString>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using OverlayItemsCommands = testing::CommandTest;

using testing::contains;
using testing::mixed;
using testing::rgbAt;

TrackItem item(const std::string& id, TrackItem::Kind kind, const std::string& file, double atMs, double durationMs,
               Box box = Box::full()) {
  TrackItem i;
  i.id = id, i.kind = kind, i.file = file, i.anchor = Anchor::output(atMs), i.durationMs = durationMs, i.box = box;
  return i;
}

Track overlay(const std::string& id, std::vector<TrackItem> items, bool hidden = false,
              Track::Kind kind = Track::Kind::overlay) {
  Track t;
  t.id = id, t.kind = kind, t.items = std::move(items), t.isHidden = hidden;
  return t;
}

TEST_F(OverlayItemsCommands, DumpPlanPlacesOverlayClipsOnTracksFromAHundred) {
  const fs::path project = dir / "clips.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", 64, 36), 120);
  makeMovie(project / "clip.mov", testing::solidSource("00FF00", 16, 16), 30);  // 1 s
  makeMovie(dir / "outside.mov", testing::solidSource("00FF00", 16, 16), 30);
  const Manifest m = testing::takeManifest(64, 36, {T::screen}, 4);
  EditDocument edit = testing::plainEdit(m, {seg("s1", 0, 4000)});

  auto looped = item("looped", TrackItem::Kind::video, "clip.mov", 0, 2500);
  looped.loops = true;
  auto once = item("once", TrackItem::Kind::video, "clip.mov", 500, 2000);
  once.fillsEdit = true;  // a longer window, but the picture plays once
  auto outside = item("outside", TrackItem::Kind::video, "../outside.mov", 0, 1000);
  auto late = item("late", TrackItem::Kind::video, "clip.mov", 4000, 1000);
  auto hidden = item("hidden", TrackItem::Kind::video, "clip.mov", 0, 1000);
  // Half speed for 1 s, then quarter speed for 2 s, cut where the item ends.
  auto mapped = item("mapped", TrackItem::Kind::video, "clip.mov", 1000, 1500);
  mapped.warp = Timemap{{{0, 0}, {1000, 500}, {3000, 1000}}};
  auto music = item("music", TrackItem::Kind::video, "clip.mov", 0, 1000);
  edit.timeline.tracks = {overlay("a", {looped, outside, late, once}), overlay("b", {hidden}, true),
                          overlay("c", {mapped}), overlay("m", {music}, false, Track::Kind::music)};
  testing::writeProject(project, m, edit);

  const auto run = runProgram({"dump-plan", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& out = run.out;
  EXPECT_TRUE(contains(out, "overlay clips: looped on 100, mapped on 102, once on 101\n")) << out;
  EXPECT_TRUE(contains(out, "source tracks 1, 100, 101, 102\n")) << out;
  EXPECT_TRUE(contains(out,
                       "  track 100 (video), ends at 2.500\n"
                       "        0.000 +    1.000  <- clip.mov 0.000 + 1.000  (speed 1)\n"
                       "        1.000 +    1.000  <- clip.mov 0.000 + 1.000  (speed 1)\n"
                       "        2.000 +    0.500  <- clip.mov 0.000 + 0.500  (speed 1)\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "  track 101 (video), ends at 1.500\n"
                       "        0.000 +    0.500  empty\n"
                       "        0.500 +    1.000  <- clip.mov 0.000 + 1.000  (speed 1)\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "  track 102 (video), ends at 2.500\n"
                       "        0.000 +    1.000  empty\n"
                       "        1.000 +    1.000  <- clip.mov 0.000 + 0.500  (speed 0.5)\n"
                       "        2.000 +    0.500  <- clip.mov 0.500 + 0.125  (speed 0.25)\n"))
      << out;
  EXPECT_FALSE(contains(out, "track 103")) << out;
  // The screen keeps its times beside the scaled clip.
  EXPECT_TRUE(contains(out, "  track 1 (video), ends at 4.000\n        0.000 +    4.000  <- screen.mov 0.000 + 4.000"))
      << out;
}

TEST_F(OverlayItemsCommands, RenderFrameDrawsPicturesAndClipsInTheirBoxes) {
  const fs::path project = dir / "items.brevn";
  fs::create_directories(project);
  constexpr int W = 200, H = 100;
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 120);
  // Pictures no smaller than their boxes: an enlarged picture's edges are soft.
  makeMovie(project / "red.png", testing::solidSource("FF0000", W, H), 1);
  makeMovie(dir / "red.png", testing::solidSource("FF0000", W, H), 1);
  makeMovie(project / "wide.png", testing::solidSource("FFFFFF", 400, 100), 1);
  makeMovie(project / "clip.mov", testing::solidSource("00FF00", 40, 40), 30);
  const Manifest m = testing::takeManifest(W, H, {T::screen}, 4);
  EditDocument edit = testing::plainEdit(m, {seg("s1", 0, 4000)});

  const Box middle{0.5, 0.5, 0.5, 0.5};  // 100 x 50 from (50, 25): corners of 3 pixels
  auto fading = item("fading", TrackItem::Kind::image, "red.png", 0, 1000, middle);
  fading.fadeInMs = 500, fading.fadeOutMs = 250, fading.opacity = 0.8;
  auto full = item("full", TrackItem::Kind::image, "red.png", 1000, 500);
  auto cover = item("cover", TrackItem::Kind::image, "wide.png", 2000, 500, {0.25, 0.5, 0.5, 1});
  auto contain = item("contain", TrackItem::Kind::image, "wide.png", 2000, 500, {0.75, 0.5, 0.5, 1});
  contain.fit = TrackItem::Fit::contain;
  auto outside = item("outside", TrackItem::Kind::image, "../red.png", 3000, 500);
  auto hidden = item("hidden", TrackItem::Kind::image, "red.png", 3000, 500);
  auto music = item("music", TrackItem::Kind::image, "red.png", 3000, 500);
  auto clip = item("clip", TrackItem::Kind::video, "clip.mov", 3500, 500, middle);
  clip.opacity = 0.5;
  edit.timeline.tracks = {overlay("pictures", {fading, full, cover, contain, outside}),
                          overlay("hidden", {hidden}, true), overlay("music", {music}, false, Track::Kind::music),
                          overlay("clips", {clip})};
  testing::writeProject(project, m, edit);

  using RGB = std::array<int, 3>;
  const RGB blue{0, 0, 255}, red{255, 0, 0}, white{255, 255, 255};
  auto redOverBlue = [](double t) { return RGB{mixed(0, 255, t), 0, mixed(255, 0, t)}; };
  struct Probe {
    double ms;
    int x, y;
    RGB expected;
  };
  const std::vector<Probe> probes = {
      {250, 100, 50, redOverBlue(0.4)},  // half way into the fade-in, at opacity 0.8
      {500, 100, 50, redOverBlue(0.8)},
      {875, 100, 50, redOverBlue(0.4)},  // half way through the fade-out
      {500, 50, 25, blue},               // the rounded corner leaves the screen showing
      {500, 53, 25, redOverBlue(0.8)},
      {500, 40, 50, blue},  // outside the box
      {1500, 0, 0, red},    // the end is inside the span; a full-frame box has square corners
      {1520, 0, 0, blue},
      {2250, 50, 3, white},  // cover fills its box
      {2250, 0, 0, blue},    // with rounded corners (6 pixels)
      {2250, 150, 3, blue},  // contain shows the whole picture: 100 x 25 in the middle
      {2250, 150, 50, white},
      {3250, 100, 50, blue},  // outside the project, hidden or music: not drawn
      {3750, 100, 50, RGB{0, mixed(0, 255, 0.5), mixed(255, 0, 0.5)}},  // the clip at opacity 0.5
      {3750, 40, 50, blue},
  };
  std::set<double> drawn;
  for (const auto& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.ms << " ms at (" << p.x << ", " << p.y << ")");
    // Kept in the build folder, to be looked at.
    const fs::path png = fs::path(BV_BINARY_DIR) / fmt::format("overlay-items-{}.png", p.ms);
    if (drawn.insert(p.ms).second) {
      fs::remove(png);
      const auto run =
          runProgram({"render-frame", project.string(), "--at", std::to_string(p.ms), "--out", png.string()});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const RGB got = rgbAt(png, p.x, p.y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.expected[c], 1) << "channel " << c;
  }
}

}  // namespace
}  // namespace brevanto
