// Animated graphics end to end: every built-in template drawn by the page renderer
// without the network, a colour-step page exact at its frames, and a graphic and a
// spotlight added through the tools showing in rendered and exported frames only
// while they play, drawn again when the person's brand changes.
#include <gtest/gtest.h>

#include <chrono>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/composition/CommunityBlock.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::seg;
using T = ProjectBundle::Track;
using GraphicsCommands = testing::CommandTest;
using RGB = std::array<int, 3>;

// Runs the built program and reads back the frames and movies it writes, comparing pixels at
// chosen points. The template pages come from the resources folder beside the program. Two tests
// draw pages straight to numbered frames; the other two add graphics to a take of plain blue
// through the tool command, so a pixel of another colour shows a graphic at work. In those two the
// order of steps matters, because each run finds the project and the data folder as the steps
// before left them.
const fs::path kResources = fs::path(BV_PROGRAM).parent_path() / "resources";

// The built-in templates: each description with its page beside it (other JSON
// resources, such as the community blocks' catalogue, lie in the same folder).
std::vector<std::string> templateIDs() {
  std::vector<std::string> ids;
  for (const auto& e : fs::directory_iterator(kResources)) {
    // replace_extension changes the path it is called on, and the entry's own path is const, so
    // the check works on a copy. For title-card.json it looks for title-card.html.
    fs::path page = e.path();
    if (e.path().extension() == ".json" && fs::exists(page.replace_extension(".html")))
      ids.push_back(e.path().stem().string());
  }
  // A directory is listed in no fixed order; sorting makes the templates run in the same order
  // each time.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The share of a frame's pixels that something was drawn on.
double paintedShare(const fs::path& png) {
  // Looks at every eighth pixel in both directions and counts those that are not fully
  // transparent. The divisor equals the number of samples when both sides are multiples of 8: a
  // 1920 x 1080 frame gives 240 x 135 = 32,400, so a share above 0.001 needs at least 33 painted
  // samples. An image that can't be read gives -1, which fails such a check.
  const QImage image(QString::fromStdString(png.string()));
  if (image.isNull()) return -1;
  long painted = 0;
  for (int y = 0; y < image.height(); y += 8)
    for (int x = 0; x < image.width(); x += 8) painted += qAlpha(image.pixel(x, y)) > 0;
  return static_cast<double>(painted) / ((image.height() / 8) * (image.width() / 8));
}

// Compares channel by channel, limit included: with the default, a difference of 6 passes and one
// of 7 fails.
bool near(const RGB& got, const RGB& want, int tolerance = 6) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

// A take of a blue screen, 320 x 180 and `seconds` long, edited as one segment.
constexpr int W = 320, H = 180;
void blueTake(const fs::path& project, int seconds) {
  fs::create_directories(project);
  // The movie's length and the segment's end both follow from seconds and have to agree: 5 gives
  // 150 frames and a segment from 0 to 5000 ms.
  testing::makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 30 * seconds);
  const Manifest m = testing::takeManifest(W, H, {T::screen}, seconds);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 1000.0 * seconds)}));
}

// The program run with its cache and data folders inside `dir`.
auto programIn(const fs::path& dir) {
  const std::map<std::string, std::string> environment{{"XDG_CACHE_HOME", (dir / "cache").string()},
                                                       {"XDG_DATA_HOME", (dir / "data").string()}};
  // The map is captured by copy because the returned function outlives this call, and a reference
  // would dangle. All runs made through one such function share the same cache and data folders.
  return [environment](std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    return testing::StartedProgram(args, environment).wait(std::chrono::minutes(3));
  };
}

TEST_F(GraphicsCommands, EveryBuiltInTemplateDrawsAtFullHdWithoutTheNetwork) {
  const auto ids = templateIDs();
  // An exact count, so adding or removing a template means changing it here. It also keeps an
  // empty folder from passing with nothing drawn.
  ASSERT_EQ(ids.size(), 27U);
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    const fs::path out = dir / id;
    // Two seconds at 2 frames a second give frames 0 to 3, at 0, 0.5, 1 and 1.5 s, so frame-00003
    // below is the last.
    const auto run = testing::runProgram({"render-composition", (kResources / (id + ".html")).string(), "--size",
                                          "1920x1080", "--fps", "2", "--duration", "2", "--out", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The status is known to be 0 by now, so the error output is what can still tell of a request
    // that was turned down.
    EXPECT_FALSE(testing::contains(run.err, "refused")) << run.err;
    const QImage last(QString::fromStdString((out / "frame-00003.png").string()));
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.size(), QSize(1920, 1080));
    EXPECT_GT(paintedShare(out / "frame-00003.png"), 0.001) << "the graphic shows by 1.5 s";
  }
}

TEST_F(GraphicsCommands, AColourStepPageIsExactAtEachFrame) {
  const fs::path page = dir / "steps.html";
  // CSS applies the steps between each pair of keyframes, not over the whole second. At 4 frames a
  // second the frames fall at 0, 0.25, 0.5 and 0.75 s, right on the keyframes, where the colours
  // are pure. Each step lasts 0.0625 s, so the second frame drawn that much early would already be
  // a mix of red and green.
  writeFileAtomically(page,
                      "<!doctype html><html><head><style>"
                      "#c{position:absolute;left:0;top:0;width:100vw;height:100vh;animation:s 1s steps(4,end) both}"
                      "@keyframes s{0%{background:#ff0000}25%{background:#00ff00}50%{background:#0000ff}"
                      "75%{background:#ffffff}100%{background:#ffffff}}</style></head><body>"
                      "<div data-composition-id=\"steps\" data-duration=\"1\"><div id=\"c\"></div></div>"
                      "</body></html>");
  const auto run = testing::runProgram({"render-composition", page.string(), "--size", "64x36", "--fps", "4",
                                        "--duration", "1", "--out", (dir / "f").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const RGB expected[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const fs::path frame = dir / "f" / ("frame-0000" + std::to_string(i) + ".png");
    // No tolerance here: the colours are flat and PNG keeps them exactly. Two points far apart
    // show that the colour fills the frame.
    EXPECT_EQ(testing::rgbAt(frame, 10, 20), expected[i]);
    EXPECT_EQ(testing::rgbAt(frame, 60, 30), expected[i]);
  }
}

TEST_F(GraphicsCommands, AGraphicAndASpotlightShowOnlyInTheirTimeAndFollowTheBrand) {
  const fs::path project = dir / "graphics.brevn";
  blueTake(project, 5);
  const fs::path data = dir / "data";
  const auto run = programIn(dir);
  // The card plays from 1000 to 2500 ms and the spotlight from 2800 to 3800, so they never
  // overlap. The frames at 500, 2000, 3300 and 4500 ms fall before both, in the card, in the
  // spotlight and after both.
  const auto graphic =
      run({"tool", "add_composition",
           Json{{"project", project.string()}, {"template", "title-card"}, {"output_ms", 1000}, {"duration_ms", 1500}}
               .dump()});
  ASSERT_EQ(graphic.status, 0) << graphic.err << graphic.out;
  const auto mask = run({"tool", "add_mask",
                         Json{{"project", project.string()},
                              {"style", "dim"},
                              {"output_ms", 2800},
                              {"duration_ms", 1000},
                              {"x", 0.5},
                              {"y", 0.5},
                              {"w", 0.3},
                              {"h", 0.3}}
                             .dump()});
  ASSERT_EQ(mask.status, 0) << mask.err << mask.out;

  // Corner (20, 20) lies outside the spotlight's box, the centre inside it.
  const RGB blue{0, 0, 255}, backdrop{17, 24, 39};
  const auto frame = [&](int ms, const std::string& name) {
    const fs::path png = dir / (name + ".png");
    const auto drawn =
        run({"render-frame", project.string(), "--at", std::to_string(ms), "--out", png.string(), "--overwrite"});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return png;
  };
  const fs::path before = frame(500, "before"), during = frame(2000, "during"), lit = frame(3300, "lit"),
                 after = frame(4500, "after");
  EXPECT_EQ(testing::rgbAt(before, 20, 20), blue);
  EXPECT_TRUE(near(testing::rgbAt(during, 20, 20), backdrop)) << testing::rgbAt(during, 20, 20)[2];
  // Only blue can show the dimming, since the take's red and green are 0 already.
  const RGB dimmed = testing::rgbAt(lit, 20, 20);
  EXPECT_LT(dimmed[2], 200) << "outside the spotlight is darker";
  EXPECT_EQ(testing::rgbAt(lit, W / 2, H / 2), blue);
  EXPECT_EQ(testing::rgbAt(after, 20, 20), blue);

  // The export shows the same.
  const fs::path movie = dir / "out.mov";
  const auto exported = run({"export", project.string(), "--out", movie.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The status of ffmpeg is not read here. If it writes no picture, rgbAt reports the failure and
  // returns -1 for each level.
  const auto decoded = [&](double seconds, const std::string& name) {
    const fs::path png = dir / (name + ".png");
    testing::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", movie.string(),
                         "-frames:v", "1", png.string()});
    return png;
  };
  // Decoded frames get a tolerance of 12 where the rendered ones get 6, since video coding can
  // shift colours a little.
  EXPECT_TRUE(near(testing::rgbAt(decoded(0.5, "x-before"), 20, 20), blue, 12));
  EXPECT_TRUE(near(testing::rgbAt(decoded(2.0, "x-during"), 20, 20), backdrop, 12));
  EXPECT_LT(testing::rgbAt(decoded(3.3, "x-lit"), 20, 20)[2], 200);
  EXPECT_TRUE(near(testing::rgbAt(decoded(4.5, "x-after"), 20, 20), blue, 12));

  // A new brand colour draws the graphic again in it.
  fs::create_directories(data / "Brevanto");
  // The brand goes straight into the data folder and the project is left as it is, so a change in
  // the picture has to come from the brand.
  writeFileAtomically(data / "Brevanto" / "memory.json", Json{{"version", 1},
                                                              {"vocabulary", Json::array()},
                                                              {"notes", Json::array()},
                                                              {"preferences", {{"brand", {{"primary", "#00FF00"}}}}}}
                                                             .dump());
  // The same moment as the earlier "during" frame, with the same cache folder: a graphic kept from
  // before the change would still show the dark backdrop.
  const RGB branded = testing::rgbAt(frame(2000, "branded"), 20, 20);
  EXPECT_TRUE(near(branded, RGB{0, 255, 0}, 16)) << branded[0] << "," << branded[1] << "," << branded[2];
}

TEST_F(GraphicsCommands, ADownloadedGsapBlockMovesInItsBoxOverItsSpanInFramesAndTheExport) {
  const fs::path project = dir / "block.brevn";
  blueTake(project, 10);
  // The block as its download leaves it: a red bar a quarter wide that GSAP slides
  // three of its widths to the right over four seconds.
  const fs::path data = dir / "data";
  // The block is put in place by hand, so this path has to be the one the program looks in for the
  // id given to the tool below.
  const fs::path kept = data / "Brevanto" / "community-blocks" / "v3" / "news-ticker";
  fs::create_directories(kept);
  CommunityBlock news;
  news.id = "news-ticker";
  // The bar is 80 of the 320 columns wide and moves three widths, 240 columns, in 4 s. The ease
  // returns its input, so the speed is an even 60 columns a second: the left edge is at 30 after
  // 0.5 s and at 210 after 3.5 s. The timeline is created paused and handed out through
  // window.__timelines, so its position is set from outside and not by the clock.
  writeFileAtomically(
      kept / "index.html",
      CommunityBlocks::offlinePage(
          "<!doctype html><html><head><script src=\"https://cdn.jsdelivr.net/npm/gsap@3/dist/gsap.min.js\"></script>"
          "</head><body><div id=\"root\" data-composition-id=\"news-ticker\" data-duration=\"8\" "
          "style=\"position:absolute;inset:0\"><div class=\"bar\" style=\"position:absolute;left:0;top:0;width:25%;"
          "height:100%;background:#ff0000\"></div></div><script>"
          "const tl = gsap.timeline({paused: true});"
          "tl.fromTo('.bar', {xPercent: 0}, {xPercent: 300, duration: 4, ease: (p) => p});"
          "window.__timelines = window.__timelines || {}; window.__timelines.main = tl;"
          "</script></body></html>",
          news));
  const auto run = programIn(dir);
  // No duration is given; both moments checked below lie within the 8 s the page declares.
  const auto added = run({"tool", "add_composition",
                          Json{{"project", project.string()}, {"block", "news-ticker"}, {"output_ms", 0}}.dump()});
  ASSERT_EQ(added.status, 0) << added.err << added.out;
  const RGB red{255, 0, 0}, blue{0, 0, 255};
  // At 0.5 s the bar covers 30 to 110 of the 320 columns, at 3.5 s 210 to 290: in a
  // rendered frame and in the exported movie.
  const fs::path movie = dir / "block.mov";
  const auto exported = run({"export", project.string(), "--out", movie.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  for (const int ms : {500, 3500}) {
    const fs::path png = dir / ("block-" + std::to_string(ms) + ".png"),
                   still = dir / ("still-" + std::to_string(ms) + ".png");
    const auto drawn =
        run({"render-frame", project.string(), "--at", std::to_string(ms), "--out", png.string(), "--overwrite"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // Dividing by 1000.0 keeps the fraction; whole-number division would turn 500 ms into 0 s.
    testing::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(ms / 1000.0), "-i", movie.string(),
                         "-frames:v", "1", still.string()});
    for (const int x : {60, 250}) {
      // Red is due when the left point is read early or the right one late. For x 60 at 500 ms
      // both sides are true, so red; at 3500 ms only the first is, so blue.
      const RGB want = (x < 160) == (ms < 2000) ? red : blue;
      for (const fs::path& frame : {png, still}) {
        const RGB got = testing::rgbAt(frame, x, H / 2);
        EXPECT_TRUE(near(got, want, 16)) << frame.filename() << ", x " << x << ": " << got[0] << "," << got[1] << ","
                                         << got[2];
      }
    }
  }
}

}  // namespace
}  // namespace brevanto
