// The still a project is shown by: its bundle's poster, else a frame cut once from
// its recording and kept under the recording's identity, else none.
#include <gtest/gtest.h>

#include <fstream>

#include "library/ProjectStills.h"
#include "model/project/ProjectBundle.h"
#include "picture/qt/PictureFiles.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class Stills : public testing::ScratchTest {
 protected:
  fs::path kept = dir / "stills";

  // A bundle folder holding the files named: the recordings a two-second test
  // picture, the poster a red JPEG, a garbled screen.mov bytes that are no movie.
  fs::path project(const std::string& name, const std::vector<std::string>& files) {
    const fs::path bundle = dir / "Videos" / (name + ".brevn");
    fs::create_directories(bundle / "thumbs");
    for (const auto& file : files) {
      if (file == "screen.mov" || file == "camera.mov")
        testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                         (bundle / file).string()});
      else if (file == "poster")
        testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180", "-frames:v", "1",
                         (bundle / ProjectBundle::posterFile).string()});
      else if (file == "garbled screen.mov")
        std::ofstream(bundle / "screen.mov") << "not a movie";
      else
        std::ofstream(bundle / file) << "{}";
    }
    return bundle;
  }
  std::vector<fs::path> keptFiles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kept, ec)) out.push_back(entry.path());
    return out;
  }
};

TEST_F(Stills, AProjectIsShownByItsPosterElseByAFrameOfItsRecording) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool shown;
    bool cut;  // a still was cut into the folder
  } cases[] = {
      {"Poster", {"poster", "screen.mov"}, true, false}, {"Screen", {"screen.mov"}, true, true},
      {"Camera only", {"camera.mov"}, true, true},       {"Nothing", {"manifest.json"}, false, false},
      {"Garbled", {"garbled screen.mov"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = project(c.name, c.files);
    const std::size_t before = keptFiles().size();
    const auto still = projectStillFile(bundle, kept);
    ASSERT_EQ(still.has_value(), c.shown);
    EXPECT_EQ(keptFiles().size(), before + (c.cut ? 1 : 0));
    if (!still) continue;
    EXPECT_EQ(still->parent_path() == kept, c.cut) << *still;
    const QImage picture = picture::readPictureImage(*still);
    EXPECT_LE(std::max(picture.width(), picture.height()), ProjectStills::kLongestSide);
    EXPECT_GT(picture.width(), 0);
  }
}

TEST_F(Stills, AStillIsCutOnceAndFollowsItsRecordingNotItsName) {
  const fs::path bundle = project("Talk", {"screen.mov"});
  const auto first = projectStillFile(bundle, kept);
  ASSERT_TRUE(first);
  EXPECT_EQ(picture::readPictureImage(*first).size(), QSize(480, 270)) << "the frame made small";
  const auto madeAt = fs::last_write_time(*first);

  const fs::path renamed = dir / "Videos" / "Product Tour.brevn";
  fs::rename(bundle, renamed);
  EXPECT_EQ(projectStillFile(renamed, kept), first) << "a renamed project keeps its still";
  EXPECT_EQ(fs::last_write_time(*first), madeAt) << "and it is not cut again";
  EXPECT_EQ(keptFiles().size(), 1U);

  // Recorded again in place: a still of its own.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   (renamed / "screen.mov").string()});
  const auto again = projectStillFile(renamed, kept);
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  EXPECT_EQ(picture::readPictureImage(*again).size(), QSize(320, 240));
}

TEST_F(Stills, WithoutAFolderTheCutStillBecomesTheBundlesPoster) {
  const fs::path bundle = project("Talk", {"screen.mov"});
  EXPECT_EQ(projectStillFile(bundle, {}), bundle / ProjectBundle::posterFile);
  EXPECT_TRUE(fs::is_regular_file(bundle / ProjectBundle::posterFile));
  for (const auto& entry : fs::directory_iterator(bundle / ProjectBundle::thumbsFolder))
    EXPECT_EQ(entry.path().filename(), "poster.jpg") << "no temporary file is left";
}

TEST_F(Stills, APosterThatLeadsOutOfTheBundleIsNotShown) {
  const fs::path elsewhere = project("Elsewhere", {"poster"});
  const fs::path bundle = project("Talk", {});
  fs::create_symlink(elsewhere / ProjectBundle::posterFile, bundle / ProjectBundle::posterFile);
  EXPECT_EQ(projectStillFile(bundle, kept), std::nullopt) << "no recording either";
  EXPECT_EQ(projectStillFile(bundle, {}), std::nullopt) << "nor written through the link";
  EXPECT_TRUE(fs::is_symlink(bundle / ProjectBundle::posterFile));

  // A thumbs folder that is a link out: never written into.
  const fs::path linked = project("Linked", {"screen.mov"});
  fs::remove_all(linked / ProjectBundle::thumbsFolder);
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", linked / ProjectBundle::thumbsFolder);
  EXPECT_EQ(projectStillFile(linked, {}), std::nullopt);
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_TRUE(projectStillFile(linked, kept)) << "kept in the folder instead";
}

}  // namespace
}  // namespace brevanto
