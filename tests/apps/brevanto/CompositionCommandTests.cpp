// dump-plan and render-frame on small takes made with the ffmpeg command line (PNG
// pictures, so every pixel is exact), and on the example project.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using CompositionCommands = testing::CommandTest;

using testing::contains;
using testing::mixed;
using testing::rgbAt;

// Runs dump-plan twice: on four segments that exercise speed and split edits, then on a rotated,
// late-starting take of odd size. The assertions match whole printed lines, spacing included, so a
// change to the program's output format breaks them.
TEST_F(CompositionCommands, DumpPlanShowsSpeedsSplitEditsAndThePlan) {
  const fs::path project = dir / "cuts.brevn";
  fs::create_directories(project);
  // Picture count and manifest length have to agree. The takes in these tests run at 30 pictures a
  // second, so 360 pictures fill the 12 s given to the manifest.
  makeMovie(project / "screen.mov", testing::solidSource("204060", 64, 36), 360);
  const Manifest m = testing::takeManifest(64, 36, {T::screen}, 12);
  // Each segment keeps 2 s of source. At speeds 1, 1, 1 and 2 they last 2, 2, 2 and 1 s in the
  // edit, which puts the cuts at 2, 4 and 6 s and the end at 7 s.
  auto l = seg("s2", 3000, 5000), j = seg("s3", 6000, 8000);
  l.pictureOffsetMs = 300;
  j.pictureOffsetMs = -300;
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 2000), l, j, seg("s4", 9000, 11000, 2)}));
  const auto run = runProgram({"dump-plan", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& out = run.out;
  // A segment at speed 2 takes half its length; the L-cut runs the first picture
  // 300 ms past the cut, the J-cut starts the third picture 300 ms before its cut.
  EXPECT_TRUE(contains(out, "        0.000 +    2.300  <- screen.mov 0.000 + 2.300  (speed 1)")) << out;
  // Both neighbours' offsets shorten this picture: it starts 300 ms late (2.0 + 0.3 = 2.3, source
  // 3.0 + 0.3 = 3.3) and gives way 300 ms early at 3.7, leaving 1.4 s.
  EXPECT_TRUE(contains(out, "        2.300 +    1.400  <- screen.mov 3.300 + 1.400  (speed 1)")) << out;
  // The negative offset moves the source start back too, 6.0 - 0.3 = 5.7, so the picture stays in
  // step with its own sound and runs 2.3 s up to the cut at 6.0.
  EXPECT_TRUE(contains(out, "        3.700 +    2.300  <- screen.mov 5.700 + 2.300  (speed 1)")) << out;
  EXPECT_TRUE(contains(out, "        6.000 +    1.000  <- screen.mov 9.000 + 2.000  (speed 2)")) << out;
  EXPECT_TRUE(contains(out, "instruction:  0.000 s + 7.000 s, source tracks 1")) << out;

  // A 1365 x 767 take turned by its display matrix, whose pictures start 20 ms
  // late, with cursor pictures among other files.
  const fs::path turned = dir / "turned.brevn";
  fs::create_directories(turned / "cursors");
  makeMovie(dir / "plain.mov", testing::solidSource("204060", 1365, 767), 30);
  // Stream copy leaves the encoded pictures as they are, so just the container's rotation and
  // timestamps differ from plain.mov.
  testing::ffmpeg({"-i", (dir / "plain.mov").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   "-output_ts_offset", "0.02", (turned / "screen.mov").string()});
  makeMovie(turned / "cursors" / "arrow.png", testing::solidSource("FFFFFF", 8, 8), 1);
  makeMovie(turned / "cursors" / "hand.PNG", testing::solidSource("FFFFFF", 8, 8), 1);
  writeFileAtomically(turned / "cursors" / "notes.txt", "pointer notes");
  // The shapes the pointer log names: the picture of "hand" is not a ".png".
  testing::writeLines(turned / "events.jsonl",
                      {R"({"t":0,"kind":"cursor","cursor":"arrow","hotX":0,"hotY":0,"width":8,"height":8})",
                       R"({"t":1,"kind":"cursor","cursor":"hand","hotX":0,"hotY":0,"width":8,"height":8})"});
  const Manifest big = testing::takeManifest(1365, 767, {T::screen}, 1);
  testing::writeProject(turned, big, testing::plainEdit(big, {seg("s1", 0, 1000)}));
  const auto plan = runProgram({"dump-plan", turned.string()});
  ASSERT_EQ(plan.status, 0) << plan.err;
  // Both sides of the odd-sized take come out one pixel smaller, 1365 to 1364 and 767 to 766,
  // giving an even canvas.
  EXPECT_TRUE(contains(plan.out, "canvas:       1364 x 766")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "orientation:  left")) << plan.out;
  // The newline in the expected text matters: it shows that the list ends after arrow, with
  // neither hand.PNG nor notes.txt in it.
  EXPECT_TRUE(contains(plan.out, "pictures: arrow\n")) << plan.out;
  // The pictures start with the segment: no empty edit before them.
  EXPECT_TRUE(contains(plan.out, "        0.000 +    0.981  <- screen.mov 0.019 + 0.981")) << plan.out;
}

// A take of `screen` pictures (64 x 36) with a camera of `camera` pictures when given.
fs::path take(const fs::path& dir, const std::string& screen, const std::optional<std::string>& camera,
              const std::vector<std::string>& screenArgs = {}) {
  // Lays down the media and an empty cursors folder. The caller still has to write the manifest
  // and edit with writeProject before running a command; the 150 pictures match the 5 s the
  // callers give their manifests.
  const fs::path project = dir / "take.brevn";
  fs::create_directories(project / "cursors");
  makeMovie(project / "screen.mov", screen, 150, screenArgs);
  if (camera) makeMovie(project / "camera.mov", *camera, 150);
  return project;
}

// Builds the argument list without running anything. Options in `extra` go last, after the
// required ones, and an existing `png` is replaced only if the caller adds --overwrite there.
std::vector<std::string> renderAt(const fs::path& project, const fs::path& png, double ms,
                                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"render-frame", project.string(), "--at", std::to_string(ms), "--out", png.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST_F(CompositionCommands, RenderFrameShowsTheDarkScreenAndTheZoomAtTheEdge) {
  // Pictures that start 40 ms late leave a gap: the first frame shows the dark screen.
  auto project = take(dir, testing::quartersSource(64, 36), std::nullopt, {"-output_ts_offset", "0.04"});
  Manifest m = testing::takeManifest(64, 36, {T::screen}, 5);
  auto edit = testing::plainEdit(m, {seg("s1", 0, 4000)});
  Timeline::Zoom z;
  // At scale 2 half the picture is visible each way. Centred on (0.95, 0.05) that window would
  // span 0.70 to 1.20 across and -0.20 to 0.30 down, so it has to be pushed back to 0.5 to 1 and 0
  // to 0.5, exactly the top-right quarter.
  z.id = "z1", z.sourceStartMs = 1000, z.sourceEndMs = 3000, z.scale = 2, z.centerX = 0.95, z.centerY = 0.05;
  edit.timeline.zooms = {z};
  testing::writeProject(project, m, edit);
  auto run = runProgram(renderAt(project, dir / "dark.png", 0));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "(64 x 36, 0.000 s into the edit)")) << run.out;
  EXPECT_EQ(rgbAt(dir / "dark.png", 40, 20), (std::array<int, 3>{20, 20, 23}));
  // Fully zoomed into the top-right corner: the green quarter fills the frame.
  ASSERT_EQ(runProgram(renderAt(project, dir / "zoom.png", 2000)).status, 0);
  // The centre and four points one pixel in from the corners: a window placed slightly off would
  // let another quarter or the outside show at an edge.
  for (auto [x, y] : {std::pair{1, 1}, {62, 1}, {32, 18}, {1, 34}, {62, 34}})
    EXPECT_EQ(rgbAt(dir / "zoom.png", x, y), (std::array<int, 3>{0, 255, 0})) << x << "," << y;
  // A half-size frame.
  ASSERT_EQ(runProgram(renderAt(project, dir / "half.png", 500, {"--size", "32x18"})).status, 0);
  EXPECT_EQ(QImage(QString::fromStdString((dir / "half.png").string())).size(), QSize(32, 18));
  // At 500 ms the zoom has not begun, so the whole picture shows. Pixel (24, 13) of 32 x 18
  // corresponds to (48, 26) of 64 x 36, in the white bottom-right quarter.
  EXPECT_EQ(rgbAt(dir / "half.png", 24, 13), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(CompositionCommands, RenderFrameDrawsThePointerAndItsClickRing) {
  auto project = take(dir, testing::solidSource("000000", 64, 36), std::nullopt);
  makeMovie(project / "cursors" / "arrow.png", testing::solidSource("FFFFFF", 4, 4), 1);
  // The press and both moves share the point (32, 18), so pointer and ring stay put and the pixel
  // checks below can use fixed distances from it.
  testing::writeLines(project / "events.jsonl",
                      {R"({"t":0,"kind":"cursor","cursor":"arrow","hotX":0,"hotY":0,"width":4,"height":4})",
                       R"({"t":0,"kind":"move","x":32,"y":18})", R"({"t":0,"kind":"down","button":0,"x":32,"y":18})",
                       R"({"t":2,"kind":"move","x":32,"y":18})"});
  Manifest m = testing::takeManifest(64, 36, {T::screen}, 5);
  auto edit = testing::plainEdit(m, {seg("s1", 0, 4000)});
  edit.cursor = CursorStyle{1.5, 0, true, false, true};
  testing::writeProject(project, m, edit);
  ASSERT_EQ(runProgram(renderAt(project, dir / "click.png", 225)).status, 0);
  // Halfway through its 450 ms the ring is white at 0.275 opacity out to 27 pixels.
  EXPECT_EQ(rgbAt(dir / "click.png", 12, 18),
            (std::array<int, 3>{mixed(0, 255, 0.275), mixed(0, 255, 0.275), mixed(0, 255, 0.275)}));
  // This pixel lies 29 to the left of the click, just outside the 27 pixel radius, while the one
  // checked before it lies 20 away, inside.
  EXPECT_EQ(rgbAt(dir / "click.png", 3, 18), (std::array<int, 3>{0, 0, 0}));
  // With its hot spot at (0, 0) the pointer's picture extends right and down from (32, 18), so it
  // covers this pixel.
  EXPECT_EQ(rgbAt(dir / "click.png", 34, 20), (std::array<int, 3>{255, 255, 255}));  // the pointer
  // 500 ms is past the ring's 450 ms, so the pixel that was tinted before must be black again.
  ASSERT_EQ(runProgram(renderAt(project, dir / "later.png", 500)).status, 0);
  EXPECT_EQ(rgbAt(dir / "later.png", 12, 18), (std::array<int, 3>{0, 0, 0}));
}

// The camera is pure green and the screen pure blue, so the green and blue channels directly give
// each layout's share of the frame.
TEST_F(CompositionCommands, RenderFrameDissolvesBetweenLayoutsAtACut) {
  auto project = take(dir, testing::solidSource("0000FF", 64, 36), testing::solidSource("00FF00", 64, 36));
  Manifest m = testing::takeManifest(64, 36, {T::screen, T::camera}, 5);
  auto camera = seg("s1", 0, 2000), screen = seg("s2", 2000, 4000);
  camera.layout = SegmentLayout::camera;
  screen.layout = SegmentLayout::screen;
  auto edit = testing::plainEdit(m, {camera, screen});
  edit.bubble = BubbleLook::forgiving(parseJson(R"({"mirrored":false})"));
  testing::writeProject(project, m, edit);
  // `after` is milliseconds past the cut at 2000, `weight` the share of the new layout. The
  // dissolve starts at the cut, lasts 400 ms and eases out: at 399 ms, 2 - 2 * 399 / 400 = 0.005,
  // whose square halved leaves a weight of 0.9999875. At 0 the old layout still fills the frame.
  struct Case {
    double after, weight;
  } cases[] = {{0, 0}, {200, 0.5}, {399, 1 - std::pow(2 - 2 * 399.0 / 400, 2) / 2}, {400, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    const fs::path png = dir / "cut.png";
    // All four cases write the same cut.png, hence --overwrite.
    ASSERT_EQ(runProgram(renderAt(project, png, 2000 + c.after, {"--overwrite"})).status, 0);
    EXPECT_EQ(rgbAt(png, 32, 18), (std::array<int, 3>{0, mixed(255, 0, c.weight), mixed(0, 255, c.weight)}));
  }
}

TEST_F(CompositionCommands, RenderFrameRefusesWhatItCannotUse) {
  auto project = take(dir, testing::solidSource("000000", 64, 36), std::nullopt);
  Manifest m = testing::takeManifest(64, 36, {T::screen}, 5);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 1000)}));
  // `says` is a fragment expected on standard error. Times run from 0 up to but not including the
  // edit's length, so 1000 is refused for a 1000 ms edit just as -1 is. The last case leaves out
  // --out and gets the usage text.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {renderAt(project, dir / "x.png", 1000), "The edit is 1000 ms long"},
      {renderAt(project, dir / "x.png", -1), "The edit is 1000 ms long"},
      {{"render-frame", project.string(), "--at", "soon", "--out", "x.png"}, "is not a number of milliseconds"},
      {renderAt(project, dir / "x.png", 0, {"--size", "0x10"}), "is not WIDTHxHEIGHT"},
      {renderAt(dir / "missing.brevn", dir / "x.png", 0), "There is no such folder"},
      {{"render-frame", project.string(), "--at", "0"}, "Usage: brevanto render-frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  }
  // A recording that cannot be read is named.
  fs::remove(project / "screen.mov");
  // The manifest and edit are still in place, so the missing recording alone causes this refusal.
  // It comes last because the cases above share the project.
  const auto run = runProgram(renderAt(project, dir / "x.png", 0));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "screen.mov")) << run.err;
}

// Generates the example project with the repository's script, in the build folder rather than the
// test's own directory, then checks its plan and renders one frame.
TEST(ExampleProject, DumpsAndRendersItsEdit) {
  const fs::path folder = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  const fs::path project = folder / "example.brevn";
  const auto plan = runProgram({"dump-plan", project.string()});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_TRUE(contains(plan.out, "instruction:  0.000 s + 24.000 s, source tracks 1, 2")) << plan.out;
  // At speed 1.5 these 9 s of source take 6 s of the 24 s edit.
  EXPECT_TRUE(contains(plan.out, "<- screen.mov 10.000 + 9.000  (speed 1.5)")) << plan.out;
  // A frame inside the zoom that follows the pointer, for a person to look at.
  const fs::path png = BV_BINARY_DIR "/example-frame.png";
  // The picture's path is fixed and outlives the run, so --overwrite lets the test be repeated.
  // Its size is checked here, not its content.
  const auto run = runProgram(renderAt(project, png, 16000, {"--size", "960x540", "--overwrite"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(960, 540));
}

}  // namespace
}  // namespace brevanto
