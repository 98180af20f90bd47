// brevanto find-gestures on the example project: a take without a camera file, and
// one with a grey camera the hand networks find nothing in; and a camera that films
// a drawn raised hand, found by the networks and given a callout through the tools
// that shows in the rendered frame while the gesture plays.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <QImage>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using testing::seg;
using GesturesCommand = testing::CommandTest;
using T = ProjectBundle::Track;
using RGB = std::array<int, 3>;

TEST_F(GesturesCommand, SaysWhyItFindsNone) {
  const fs::path project = copyOfDemo("Gestures.brevn");
  auto run = runProgram({"find-gestures", project.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "This take has no camera.\n");

  // The hand networks run on every sampled frame of a grey picture and find no hand.
  testing::makeMovie(project / "camera.mov", testing::solidSource("808080", 64, 48), 30);
  run = runProgram({"find-gestures", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "No hand gestures in this take.\n");

  run = runProgram({"find-gestures"});
  EXPECT_EQ(run.err, "Usage: brevanto find-gestures PROJECT.brevn\n");
}

// Where a frame shows the callout: the box of its ring (its accent colour) and the
// dark pixels of its label's panel left and right of that box.
struct CalloutPixels {
  int ring = 0, minX = 1 << 20, maxX = -1, panelLeft = 0, panelRight = 0;
};

CalloutPixels calloutPixels(const fs::path& png) {
  const QImage image(QString::fromStdString(png.string()));
  EXPECT_FALSE(image.isNull()) << png;
  CalloutPixels p;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) > 50 && qGreen(c) < 140 && qBlue(c) < 110)
        ++p.ring, p.minX = std::min(p.minX, x), p.maxX = std::max(p.maxX, x);
    }
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 60 || qBlue(c) > 100) continue;
      if (x < p.minX) ++p.panelLeft;
      if (x > p.maxX) ++p.panelRight;
    }
  return p;
}

TEST_F(GesturesCommand, AFilmedRaisedHandGetsACalloutThatShowsWhileItIsHeld) {
  const fs::path project = dir / "hand.brevn";
  fs::create_directories(project);
  constexpr int W = 640, H = 360;
  testing::makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 150);
  // The hand up from 1 to 3.5 s, right of the middle, on a grey wall.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x506070:s=640x360:r=30:d=5", "-loop", "1", "-i", BV_HAND_PICTURE,
                   "-filter_complex", "[1:v]scale=-1:190[h];[0:v][h]overlay=x=350:y=100:enable='between(t,1,3.5)'",
                   "-t", "5", "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", (project / "camera.mov").string()});
  Manifest m = testing::takeManifest(W, H, {T::screen, T::camera}, 5);
  m.cameraSize = Manifest::Size::truncating(W, H);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 5000)}));
  const std::map<std::string, std::string> environment{{"XDG_CACHE_HOME", (dir / "cache").string()},
                                                       {"XDG_DATA_HOME", (dir / "data").string()}};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    return testing::StartedProgram(args, environment).wait(std::chrono::minutes(3));
  };

  const auto found = run({"find-gestures", project.string()});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.out.starts_with("palm 5 from 1.000 to ")) << found.out;

  // The person's own project, outside the library: the graphic is added for them.
  const auto placed = run({"tool", "add_gesture_callouts", Json{{"project", project.string()}}.dump()});
  ASSERT_EQ(placed.status, 0) << placed.err;
  EXPECT_EQ(parseJson(placed.out), (Json{{"added", 1}, {"callouts", {"palm at 1 s"}}})) << placed.out;

  const auto frame = [&](int ms) {
    const fs::path png = dir / fmt::format("callout-{}.png", ms);
    const auto drawn =
        run({"render-frame", project.string(), "--at", std::to_string(ms), "--out", png.string(), "--overwrite"});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return png;
  };
  const fs::path before = frame(500), during = frame(2000);
  EXPECT_EQ(testing::rgbAt(before, W / 2, H / 2), (RGB{0, 0, 255}));
  EXPECT_EQ(calloutPixels(before).ring, 0);
  const CalloutPixels shown = calloutPixels(during);
  EXPECT_GT(shown.ring, 40) << "the ring is drawn";
  // At the hand, right of the middle; the label on its left, so that it stays on the frame.
  EXPECT_GT(shown.minX, W / 2);
  EXPECT_GT(shown.panelLeft, 100);
  EXPECT_EQ(shown.panelRight, 0);
}

}  // namespace
}  // namespace brevanto
