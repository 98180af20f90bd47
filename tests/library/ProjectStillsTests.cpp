// The still a project is shown by: its bundle's poster, else a poster made once from
// its recording (kept in the stills folder when the bundle can't take it), else none.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "library/ProjectStills.h"
#include "library/ProjectSummary.h"
#include "model/project/ProjectBundle.h"
#include "picture/qt/PictureFiles.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Compares channel by channel, since JPEG and video coding shift colours slightly. With a
// tolerance of 40, a red of 220 still passes for 255 and one of 210 doesn't, while red and blue
// are far apart.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class Stills : public testing::ScratchTest {
 protected:
  // Only a path: the fixture doesn't create the folder, so its presence or content comes from the
  // code under test.
  fs::path kept = dir / "stills";

  // A bundle folder holding the files named: the recordings a two-second test
  // picture, the poster a red JPEG, a garbled screen.mov bytes that are no movie.
  fs::path project(const std::string& name, const std::vector<std::string>& files) {
    const fs::path bundle = dir / "Videos" / (name + ".brevn");
    // The thumbs folder is made even when no poster is asked for, so a missing poster can be
    // written without creating its folder first.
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
    // With an error code a folder that doesn't exist yields no entries instead of an exception, so
    // "never created" and "empty" look the same.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kept, ec)) out.push_back(entry.path());
    return out;
  }
};

TEST_F(Stills, AProjectIsShownByItsPosterElseByAPosterMadeFromItsRecording) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool shown;
    bool made;  // a poster was written into the bundle
  } cases[] = {
      {"Poster", {"poster", "screen.mov"}, true, false}, {"Screen", {"screen.mov"}, true, true},
      {"Camera only", {"camera.mov"}, true, true},       {"Nothing", {"manifest.json"}, false, false},
      {"Garbled", {"garbled screen.mov"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = project(c.name, c.files);
    // Has to be read before projectStillFile(), which may write the poster. Otherwise a poster
    // that was there from the start could not be told from one just made.
    const bool hadPoster = fs::exists(bundle / ProjectBundle::posterFile);
    const auto still = projectStillFile(bundle, kept);
    ASSERT_EQ(still.has_value(), c.shown);
    EXPECT_TRUE(keptFiles().empty()) << "a bundle that takes its poster keeps it";
    EXPECT_EQ(!hadPoster && fs::exists(bundle / ProjectBundle::posterFile), c.made);
    if (!still) continue;
    EXPECT_EQ(*still, bundle / ProjectBundle::posterFile);
    const QImage picture = picture::readPictureImage(*still);
    EXPECT_LE(std::max(picture.width(), picture.height()), ProjectStills::kLongestSide);
    EXPECT_GT(picture.width(), 0);
  }
}

TEST_F(Stills, ThePosterIsTheFrameHalfWayInButNeverPastTheFirstSecond) {
  // Every frame a key frame, so the frame asked for is the one decoded: red up to
  // the change, then blue.
  const auto recording = [&](const std::string& name, double change, double length) {
    // The bundle has no manifest and no poster, so the picture can only come from the recording:
    // `change` seconds of red, then blue for the rest of `length`.
    const fs::path bundle = project(name, {});
    testing::ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=red:s=320x180:r=30:d={}", change), "-f", "lavfi", "-i",
                     fmt::format("color=c=blue:s=320x180:r=30:d={}", length - change), "-filter_complex",
                     "[0][1]concat=n=2:v=1", "-c:v", "libx264", "-g", "1", "-pix_fmt", "yuv420p",
                     (bundle / "screen.mov").string()});
    return bundle;
  };
  // Each pair of rows closes in on the cut from both sides. At a length of 1.2 it lies between 0.4
  // and 0.8, which fits the half at 0.6. At 6 it lies between 0.8 and 1.3, which fits the limit of
  // 1 and rules out the half at 3.
  const struct {
    const char* name;
    double change, length;
    const char* colour;
  } cases[] = {
      {"Short, half way", 0.4, 1.2, "blue"},    // 0.6 s in
      {"Short, before half", 0.8, 1.2, "red"},  // 0.6 s in
      {"Long, one second", 0.8, 6, "blue"},     // 1 s in, not 3
      {"Long, not later", 1.3, 6, "red"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = recording(c.name, c.change, c.length);
    ProjectSummary summary;
    summary.url = bundle;
    // The length is handed over in the summary, because the bundle has no manifest to give it.
    summary.duration = c.length;
    const QImage poster = ProjectSummary::loadPoster(summary);
    ASSERT_FALSE(poster.isNull());
    EXPECT_TRUE(near(poster.pixelColor(poster.width() / 2, poster.height() / 2), QColor(c.colour), 40));
    EXPECT_TRUE(fs::is_regular_file(bundle / ProjectBundle::posterFile)) << "made into the bundle";
    for (const auto& entry : fs::directory_iterator(bundle / ProjectBundle::thumbsFolder))
      EXPECT_EQ(entry.path().filename(), "poster.jpg") << "written whole, no temporary left";
  }
}

TEST_F(Stills, AReadablePosterIsUsedWithoutOpeningTheRecordingAndADamagedOneIsMadeAgain) {
  // The recording is deliberately unreadable: if the poster were ignored, no picture could be made
  // at all.
  const fs::path bundle = project("Talk", {"poster", "garbled screen.mov"});
  ProjectSummary summary;
  summary.url = bundle;
  const QImage poster = ProjectSummary::loadPoster(summary);
  ASSERT_FALSE(poster.isNull()) << "the recording can't be read; the poster is enough";
  EXPECT_TRUE(near(poster.pixelColor(10, 10), QColor("red"), 40));

  // A torn poster from elsewhere is cut again from the recording.
  const fs::path torn = project("Torn", {"screen.mov"});
  // The file exists and begins like a JPEG, so a test for its presence alone would accept it. Only
  // decoding it shows that it has to be replaced.
  std::ofstream(torn / ProjectBundle::posterFile) << "\xff\xd8\xff\xe0 half a JPEG";
  summary.url = torn;
  EXPECT_FALSE(ProjectSummary::loadPoster(summary).isNull());
  // Read again from disk, since the picture returned above doesn't prove that the damaged file was
  // replaced.
  EXPECT_FALSE(picture::readPictureImage(torn / ProjectBundle::posterFile).isNull()) << "and written whole";
}

TEST_F(Stills, WithoutAFolderTheCutStillBecomesTheBundlesPoster) {
  const fs::path bundle = project("Talk", {"screen.mov"});
  // An empty path means there is no stills folder, which leaves the bundle as the only place for
  // the poster.
  EXPECT_EQ(projectStillFile(bundle, {}), bundle / ProjectBundle::posterFile);
  EXPECT_TRUE(fs::is_regular_file(bundle / ProjectBundle::posterFile));
  for (const auto& entry : fs::directory_iterator(bundle / ProjectBundle::thumbsFolder))
    EXPECT_EQ(entry.path().filename(), "poster.jpg") << "no temporary file is left";
}

TEST_F(Stills, APosterThatLeadsOutOfTheBundleIsNotShown) {
  const fs::path elsewhere = project("Elsewhere", {"poster"});
  const fs::path bundle = project("Talk", {});
  // The link's target is a perfectly good poster, so the refusal is due to where it leads and not
  // to a picture that can't be read.
  fs::create_symlink(elsewhere / ProjectBundle::posterFile, bundle / ProjectBundle::posterFile);
  EXPECT_EQ(projectStillFile(bundle, kept), std::nullopt) << "no recording either";
  EXPECT_EQ(projectStillFile(bundle, {}), std::nullopt) << "nor written through the link";
  // The link itself has to survive, neither replaced by a file nor removed.
  EXPECT_TRUE(fs::is_symlink(bundle / ProjectBundle::posterFile));

  // A thumbs folder that is a link out: never written into.
  const fs::path linked = project("Linked", {"screen.mov"});
  // The real folder has to go first, as a link can't be created under a name that is taken.
  fs::remove_all(linked / ProjectBundle::thumbsFolder);
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", linked / ProjectBundle::thumbsFolder);
  EXPECT_EQ(projectStillFile(linked, {}), std::nullopt);
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_TRUE(projectStillFile(linked, kept)) << "kept in the folder instead";
}

}  // namespace
}  // namespace brevanto
