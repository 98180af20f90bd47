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
#include "foundation/Json.h"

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

// A picture the edit names outside the project is never read: the frame, the GIF
// and the video are made without it, and each says so in a line of its own.
TEST_F(OverlayItemsCommands, FramesGifsAndExportsTellTheItemsTheyLeaveOut) {
  const fs::path project = dir / "left.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", 64, 36), 30);
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", (dir / "logo.png").string()});
  const Manifest m = testing::takeManifest(64, 36, {T::screen}, 1);
  EditDocument edit = testing::plainEdit(m, {seg("s1", 0, 1000)});
  auto logo = item("i1", TrackItem::Kind::image, "../logo.png", 0, 1000);
  logo.title = "Logo";
  edit.timeline.tracks = {overlay("t1", {logo})};
  testing::writeProject(project, m, edit);
  const std::string told = "The picture \"Logo\" was left out: its file \"../logo.png\" lies outside the project.";

  const auto frame = runProgram({"render-frame", project.string(), "--at", "500", "--out", (dir / "f.png").string()});
  ASSERT_EQ(frame.status, 0) << frame.err;
  EXPECT_TRUE(contains(frame.out, told)) << frame.out;
  EXPECT_EQ(rgbAt(dir / "f.png", 32, 18), (std::array<int, 3>{0, 0, 255})) << "drawn without it";
  const auto gif = runProgram({"export-gif", project.string(), "--out", (dir / "g.gif").string()});
  ASSERT_EQ(gif.status, 0) << gif.err;
  EXPECT_TRUE(contains(gif.out, told)) << gif.out;
  const auto video =
      runProgram({"export", project.string(), "--loudness", "as-recorded", "--out", (dir / "v.mp4").string()});
  ASSERT_EQ(video.status, 0) << video.err;
  EXPECT_TRUE(contains(video.out, told)) << video.out;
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

TEST_F(OverlayItemsCommands, RenderFrameDrawsKeyframesMasksAndDevices) {
  const fs::path project = dir / "keyed.brevn";
  fs::create_directories(project);
  constexpr int W = 200, H = 100;
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 210);
  makeMovie(project / "red.png", testing::solidSource("FF0000", W, H), 1);
  makeMovie(project / "white.png", testing::solidSource("FFFFFF", W, H), 1);
  makeMovie(project / "green.png", testing::solidSource("00FF00", W, H), 1);
  makeMovie(project / "small.png", testing::solidSource("FF0000", 20, 20), 1);
  // Stripes two pixels wide, white from x = 0.
  makeMovie(project / "stripes.png",
            fmt::format("color=c=black:s={}x{}:r=30,format=rgb24,geq=r='255*lt(mod(X,4),2)':g='255*lt(mod(X,4),2)'"
                        ":b='255*lt(mod(X,4),2)'",
                        W, H),
            1);
  makeMovie(project / "quarters.mov", testing::quartersSource(100, 100), 30);
  // The same clip stored on its side, its display matrix turning it a quarter anticlockwise.
  testing::ffmpeg({"-i", (project / "quarters.mov").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   (project / "filmed.mov").string()});
  const Manifest m = testing::takeManifest(W, H, {T::screen}, 7);
  EditDocument edit = testing::plainEdit(m, {seg("s1", 0, 7000)});

  using Lanes = std::map<std::string, std::vector<KeyPoint>>;
  auto keyed = item("keyed", TrackItem::Kind::image, "red.png", 0, 1000, {0.25, 0.5, 0.2, 0.4});
  keyed.keyframes = Lanes{{"x", {{0, 0.25}, {1000, 0.75}}},
                          {"y", {{0, 0.3}, {1000, 0.7}}},
                          {"scale", {{0, 1}, {1000, 2}}},
                          {"opacity", {{0, 1}, {1000, 0}}}};
  // A clip turned a quarter clockwise: its red top-left quarter goes top right.
  auto turned = item("turned", TrackItem::Kind::video, "quarters.mov", 1000, 1000, {0.5, 0.5, 0.4, 0.8});
  turned.keyframes = Lanes{{"rotation", {{0, 90}}}};
  auto stripes = item("stripes", TrackItem::Kind::image, "stripes.png", 2000, 1000);
  auto blur = item("blur", TrackItem::Kind::mask, "", 2000, 1000, {0.25, 0.5, 0.4, 0.8});
  blur.maskStyle = MaskStyle::blur;
  auto pixelate = item("pixelate", TrackItem::Kind::mask, "", 2000, 1000, {0.75, 0.5, 0.4, 0.8});
  pixelate.maskStyle = MaskStyle::pixelate;
  auto dim = item("dim", TrackItem::Kind::mask, "", 3000, 1000, {0.5, 0.5, 0.5, 0.5});
  dim.maskStyle = MaskStyle::dim, dim.opacity = 0.5;
  // Three phones in a grid: the second enters 60 ms late, the third (long after) on time.
  std::vector<TrackItem> phones;
  for (const auto& [id, file, at] :
       {std::tuple{"p1", "red.png", 4000}, {"p2", "white.png", 4100}, {"p3", "green.png", 5000}}) {
    auto phone = item(id, TrackItem::Kind::image, file, at, 6000 - at);
    phone.device = DeviceFrame{DeviceFrame::Kind::phone, true};
    phones.push_back(phone);
  }
  auto small = item("small", TrackItem::Kind::image, "small.png", 6000, 1000);
  auto filmed = item("filmed", TrackItem::Kind::video, "filmed.mov", 6000, 1000, {0.5, 0.5, 0.4, 0.8});
  // A drone clip in a tall box, its path holding the left of the picture from 200 ms on.
  auto aerial = item("aerial", TrackItem::Kind::video, "quarters.mov", 3000, 1000, {0.5, 0.5, 0.25, 1});
  aerial.aerial = AerialFrame{AerialFrame::Follow::subject, false, {{0, 0.5, 0.5, 0}, {200, 0.25, 0.5, 0}}};
  edit.timeline.tracks = {overlay("a", {keyed, turned, stripes}),
                          overlay("masks", {blur, pixelate, dim}),
                          overlay("p1", {phones[0], small}),
                          overlay("p2", {phones[1]}),
                          overlay("p3", {phones[2]}),
                          overlay("filmed", {filmed, aerial})};
  testing::writeProject(project, m, edit);

  using RGB = std::array<int, 3>;
  const RGB blue{0, 0, 255}, red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255}, black{0, 0, 0};
  const int grey = mixed(0, 255, 0.5);
  const int dimmed = mixed(0, 255, std::pow(2, -1.6));
  struct Probe {
    double ms;
    int x, y;
    RGB expected;
    int tolerance = 1;
  };
  const std::vector<Probe> probes = {
      // Half way: centred, 60 x 60 pixels, at half opacity.
      {500, 100, 50, RGB{mixed(0, 255, 0.5), 0, mixed(255, 0, 0.5)}},
      {500, 75, 50, RGB{mixed(0, 255, 0.5), 0, mixed(255, 0, 0.5)}},
      {500, 65, 50, blue},
      {500, 100, 15, blue},
      {1500, 120, 30, red},  // the turned clip's quarters
      {1500, 80, 30, RGB{0, 0, 255}},
      {1500, 80, 70, white},
      {1500, 120, 70, green},
      {2500, 50, 50, RGB{grey, grey, grey}, 4},  // blurred stripes
      {2500, 100, 50, white},                    // between the masks: sharp
      {2500, 102, 50, black},
      {2500, 112, 50, black},  // pixelated: each block the colour at its middle
      {2500, 100, 5, white},
      {3500, 120, 20, red},  // the drone clip shows the left half of its picture
      {3500, 120, 80, blue},
      {3500, 10, 10, RGB{0, 0, mixed(255, dimmed, 0.5)}, 2},  // the dim mask at half strength
      {3500, 130, 50, blue},                                  // leaves its box alone
      {4130, 151, 50, blue},                                  // the second phone waits its 60 ms
      {5400, 49, 24, red},
      {5400, 151, 24, white},
      {5400, 100, 76, green},  // three phones: the third sits centred below
      {5400, 30, 76, blue},
      {6500, 0, 0, red},  // an enlarged picture keeps its edges
      {6500, 199, 99, red},
      {6500, 120, 30, white},  // the filmed clip stands upright: a quarter turn back, as ffmpeg plays it
      {6500, 80, 30, green},
      {6500, 120, 70, blue},
  };
  std::set<double> drawn;
  for (const auto& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.ms << " ms at (" << p.x << ", " << p.y << ")");
    // Kept in the build folder, to be looked at.
    const fs::path png = fs::path(BV_BINARY_DIR) / fmt::format("overlay-keyed-{}.png", p.ms);
    if (drawn.insert(p.ms).second) {
      fs::remove(png);
      const auto run =
          runProgram({"render-frame", project.string(), "--at", std::to_string(p.ms), "--out", png.string()});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const RGB got = rgbAt(png, p.x, p.y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.expected[c], p.tolerance) << "channel " << c;
  }
}

TEST_F(OverlayItemsCommands, ItemsTheAddToolsPlaceShowOnTheNextFrame) {
  const fs::path project = dir / "added.brevn";
  fs::create_directories(project);
  constexpr int W = 200, H = 100;
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 120);
  makeMovie(dir / "red.png", testing::solidSource("FF0000", W, H), 1);
  makeMovie(dir / "green.mov", testing::solidSource("00FF00", W, H), 30);
  const Manifest m = testing::takeManifest(W, H, {T::screen}, 4);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 4000)}));

  const auto add = [&](const std::string& tool, Json arguments) {
    arguments["project"] = project.string();
    const auto run = runProgram({"tool", tool, arguments.dump()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  };
  add("add_image", {{"file", (dir / "red.png").string()}, {"placement", "full"}, {"output_ms", 0}});
  add("add_clip", {{"file", (dir / "green.mov").string()}, {"placement", "full"}, {"output_ms", 3000}});
  using RGB = std::array<int, 3>;
  for (const auto& [ms, expected] : {std::pair{500.0, RGB{255, 0, 0}}, {3500.0, RGB{0, 255, 0}}}) {
    SCOPED_TRACE(ms);
    const fs::path png = fs::path(BV_BINARY_DIR) / fmt::format("overlay-added-{}.png", ms);
    fs::remove(png);
    const auto run = runProgram({"render-frame", project.string(), "--at", std::to_string(ms), "--out", png.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rgbAt(png, 100, 50), expected);
  }
}

}  // namespace
}  // namespace brevanto
