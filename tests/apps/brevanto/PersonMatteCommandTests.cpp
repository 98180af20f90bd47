// render-frame of a take whose camera is the astronaut photograph: the full camera
// with a gradient behind her, and the facecam cut-out over the screen (screenshots
// in screenshots/commands).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using PersonMatteCommands = testing::CommandTest;

fs::path astronautTake(const fs::path& dir, SegmentLayout layout, const Json& bubble) {
  const fs::path project = dir / "astronaut.brevn";
  fs::create_directories(project);
  const fs::path raw = dir / "astronaut.rgb";
  if (!fs::exists(raw))
    testing::runTool({"/usr/bin/python3", "-c",
                      "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
                      raw.string()});
  testing::ffmpeg({"-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "512x512", "-framerate", "30", "-stream_loop",
                   "-1", "-i", raw.string(), "-frames:v", "30", "-c:v", "png", (project / "camera.mov").string()});
  makeMovie(project / "screen.mov", testing::solidSource("203040", 1280, 720), 30);
  const Manifest m = testing::takeManifest(1280, 720, {T::screen, T::camera}, 1);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 1000)});
  d.canvas.defaultLayout = layout;
  d.bubble = BubbleLook{StoredJson(bubble)};
  testing::writeProject(project, m, d);
  return project;
}

QImage rendered(const fs::path& project, const std::string& name) {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "commands";
  fs::create_directories(folder);
  const fs::path out = folder / (name + ".png");
  const auto run = runProgram({"render-frame", project.string(), "--at", "500", "--out", out.string(), "--overwrite"});
  EXPECT_EQ(run.status, 0) << run.err;
  return QImage(QString::fromStdString(out.string()));
}

TEST_F(PersonMatteCommands, TheCameraBackgroundAndTheFacecamCutOutReachTheRenderedFrame) {
  {
    const fs::path project =
        astronautTake(dir, SegmentLayout::camera,
                      {{"mirrored", false}, {"background", {{"color", {{"red", 1}, {"green", 1}, {"blue", 0}}}}}});
    const QImage frame = rendered(project, "person-colour-background");
    ASSERT_FALSE(frame.isNull());
    // The top corners show the yellow background, the middle of the top third her face.
    const QRgb corner = frame.pixel(4, 4);
    EXPECT_GE(qRed(corner), 250);
    EXPECT_GE(qGreen(corner), 250);
    EXPECT_LE(qBlue(corner), 5);
    const QRgb face = frame.pixel(frame.width() / 2 - 20, frame.height() / 4);
    EXPECT_LT(qBlue(face) + 100, qRed(face) + qGreen(face));
    fs::remove_all(project);
  }
  {
    const fs::path project = astronautTake(dir, SegmentLayout::facecam, {{"mirrored", false}, {"facecamEdge", "none"}});
    const QImage frame = rendered(project, "person-facecam");
    ASSERT_FALSE(frame.isNull());
    // The screen (0x203040) beside her at the bottom edge; she stands on it at the right.
    const QRgb beside = frame.pixel(200, frame.height() - 3);
    EXPECT_NEAR(qRed(beside), 0x20, 3);
    EXPECT_NEAR(qBlue(beside), 0x40, 3);
    const QRgb her = frame.pixel(frame.width() - frame.height() / 4, frame.height() - 3);
    EXPECT_GT(qRed(her), 100);
  }
}

}  // namespace
}  // namespace brevanto
