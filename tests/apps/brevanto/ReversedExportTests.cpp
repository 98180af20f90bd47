// An export of a take whose pictures show their own index (as a grey level), with
// one segment played backwards: the exported pictures count down there, and a
// second export reads the reversed copy the first one wrote.
#include <gtest/gtest.h>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using T = ProjectBundle::Track;
using ReversedExport = testing::CommandTest;

// The grey level in the middle of the exported picture at a time.
int greyAt(const fs::path& movie, const fs::path& png, double seconds) {
  testing::ffmpeg({"-ss", fmt::format("{:.3f}", seconds), "-i", movie.string(), "-frames:v", "1", png.string()});
  const QImage image(QString::fromStdString(png.string()));
  if (image.isNull()) return -1;
  return qGreen(image.pixel(image.width() / 2, image.height() / 2));
}

TEST_F(ReversedExport, AReversedSegmentCountsDownAndItsCopyIsReused) {
  const fs::path project = dir / "count.brevn";
  fs::create_directories(project);
  testing::makeMovie(project / "screen.mov", "color=c=black:s=128x72:r=30,format=gray,geq=lum='8*N'", 30);
  const Manifest m = testing::takeManifest(128, 72, {T::screen}, 1);
  auto backwards = testing::seg("r", 0, 1000);
  backwards.reversed = true;
  testing::writeProject(project, m, testing::plainEdit(m, {backwards}));

  const fs::path out = dir / "count.mp4";
  const auto run = testing::runProgram({"export", project.string(), "--out", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path copy = project / "assets" / "reversed-screen-0-1000.mov";
  ASSERT_TRUE(fs::exists(copy));
  // Picture 29 first, then one less each 1/30 s.
  for (int k : {0, 5, 15, 25}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(greyAt(out, dir / "frame.png", (k + 0.5) / 30), 8 * (29 - k), 10);
  }
  const auto written = fs::last_write_time(copy);
  const auto again = testing::runProgram({"export", project.string(), "--out", (dir / "again.mp4").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(fs::last_write_time(copy), written);
}

TEST_F(ReversedExport, AnEditEndingBackwardsKeepsEveryPicture) {
  // 4 s at 30 fps: the first half forwards, the second backwards, 120 pictures in all.
  const fs::path project = dir / "split.brevn";
  fs::create_directories(project);
  testing::makeMovie(project / "screen.mov", "color=c=black:s=128x72:r=30,format=gray,geq=lum='2*N'", 120);
  const Manifest m = testing::takeManifest(128, 72, {T::screen}, 4);
  auto backwards = testing::seg("s2", 2000, 4000);
  backwards.reversed = true;
  testing::writeProject(project, m, testing::plainEdit(m, {testing::seg("s1", 0, 2000), backwards}));

  const fs::path out = dir / "split.mp4";
  const auto run = testing::runProgram({"export", project.string(), "--out", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto copy = testing::ffprobe(project / "assets" / "reversed-screen-2000-4000.mov", {"-show_streams"});
  EXPECT_NEAR(std::stod(copy["streams"][0]["duration"].get<std::string>()), 2.0, 0.002);
  const auto probe = testing::ffprobe(out, {"-count_frames", "-select_streams", "v:0", "-show_streams"});
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "120");
  // Near the end the second half counts down to its first picture (picture 60).
  EXPECT_NEAR(greyAt(out, dir / "last.png", 118.5 / 30), 2 * 61, 6);
}

}  // namespace
}  // namespace brevanto
