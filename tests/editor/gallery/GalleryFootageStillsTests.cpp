// Stills of the person's recordings for footage results: one file per project,
// track and whole second, made once and then only looked up, written whole, never
// shared between projects whose names read alike, and refused for a track named
// with anything but letters, digits and "-".
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "editor/gallery/FootageStills.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Runs the task to its end and takes the path out of the outcome. If the outcome holds something
// other than a result, `std::get` throws and the test fails, so an empty value here really means
// "no still" and not an error.
std::optional<fs::path> still(const fs::path& project, const std::string& track, double atMs, const fs::path& folder) {
  auto outcome = testing::runTask(footageThumbnail(project.string(), track, atMs, folder));
  return std::get<std::optional<fs::path>>(outcome);
}

TEST(GalleryFootageStills, OneStillPerProjectTrackAndSecond) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder scratch;
  const fs::path take = scratch.path() / "Take 1.brevn";
  const fs::path twin = scratch.path() / "Take_1.brevn";
  // The two project names differ in one character that does not survive into a file name, so only
  // the part after the readable name can keep them apart.
  for (const auto& project : {take, twin}) {
    fs::create_directories(project);
    // Three seconds of video cover the times asked for below, up to 2100 ms. The file is named
    // after its track, "screen".
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=3", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p", (project / "screen.mov").string()});
  }
  const fs::path folder = scratch.path() / "thumbs";
  const auto first = still(take, "screen", 1200, folder);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->filename().string().starts_with("Take-1-")) << first->filename();
  EXPECT_TRUE(first->filename().string().ends_with("-screen-1.jpg")) << first->filename();
  const QImage picture(QString::fromStdString(first->string()));
  // 1280 by 720 scaled by 0.375 gives 480 by 270.
  EXPECT_EQ(picture.width(), 480) << "at most 480 pixels on the long side";
  EXPECT_EQ(picture.height(), 270);

  // 1200 and 1600 ms both fall in second 1, while 2100 ms falls in second 2 and needs its own
  // file.
  EXPECT_EQ(still(take, "screen", 1600, folder), first) << "the same second shares the still";
  const auto later = still(take, "screen", 2100, folder);
  ASSERT_TRUE(later);
  EXPECT_NE(later, first);
  const auto other = still(twin, "screen", 1200, folder);
  ASSERT_TRUE(other);
  EXPECT_NE(other, first) << "Take 1 and Take_1 never share a still";

  for (const char* bad :
       {"../screen", ".hidden", "a/b", "", "screen.mov", "a\\b", "screen 2", "cam\u00e9ra", "..", "screen\n"})
    EXPECT_FALSE(still(take, bad, 1000, folder)) << bad;
  EXPECT_FALSE(still(take, "camera", 1000, folder)) << "a track without its file gives nothing";
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().extension(), ".jpg") << "nothing temporary or empty stays: " << entry.path();
  // Three files remain: seconds 1 and 2 of the first project and second 1 of its twin. The refused
  // names and the missing camera added none.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace brevanto
