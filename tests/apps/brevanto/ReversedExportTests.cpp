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

}  // namespace
}  // namespace brevanto
