// brevanto export-timeline and export-gif on the example project with real media:
// where the files go, what is printed, the clamps, and refusals that leave files as
// they were.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using ExportFilesCommand = testing::CommandTest;

fs::path exampleProject(const fs::path& dir) {
  const fs::path folder = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  fs::copy(folder / "example.brevn", dir / "talk.brevn", fs::copy_options::recursive);
  return dir / "talk.brevn";
}

TEST_F(ExportFilesCommand, TimelinesGoBesideTheProject) {
  const fs::path project = exampleProject(dir);
  struct Case {
    const char* format;
    const char* name;
    const char* root;
    const char* media;
    const char* missing = "layouts and backgrounds";
  } cases[] = {{"fcpxml", "talk.fcpxml", "<fcpxml version=\"1.10\">", "/screen.mov"},
               {"premiere", "talk (Premiere).xml", "<xmeml version=\"4\">", "/screen.mov"},
               {"edl", "talk.edl", "FCM: NON-DROP FRAME", nullptr, "camera picture-in-picture"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto run = runProgram({"export-timeline", project.string(), "--format", c.format});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string("Saved ") + c.name + ". Not included: " + c.missing + ".\n");
    const std::string text = readFile(dir / c.name);
    EXPECT_NE(text.find(c.root), std::string::npos);
    if (c.media)
      EXPECT_NE(text.find("file://" + std::string(c.format[0] == 'p' ? "localhost" : "") + project.string() + c.media),
                std::string::npos);
    else
      EXPECT_NE(text.find("* FROM CLIP NAME: screen.mov\n"), std::string::npos) << text;
    // A second time is refused unless --overwrite, and the file stays as it is.
    writeFileAtomically(dir / c.name, "mine");
    const auto again = runProgram({"export-timeline", project.string(), "--format", c.format});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("there is already a file at"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(dir / c.name), "mine");
    EXPECT_EQ(runProgram({"export-timeline", project.string(), "--format", c.format, "--overwrite"}).status, 0);
    EXPECT_NE(readFile(dir / c.name), "mine");
  }
  const auto wrong = runProgram({"export-timeline", project.string(), "--format", "xml"});
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.err.find("The format \"xml\" is not fcpxml, premiere or edl."), std::string::npos) << wrong.err;
}

TEST_F(ExportFilesCommand, GifsAreClampedAndFailuresLeaveNoFile) {
  const fs::path project = exampleProject(dir);
  const auto run =
      runProgram({"export-gif", project.string(), "--from", "1000", "--to", "2000", "--width", "50", "--fps", "60"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path gif = dir / "talk.gif";
  EXPECT_EQ(run.out.rfind("Wrote " + gif.string() + " (30 frames, ", 0), 0u) << run.out;
  const auto probe = testing::ffprobe(gif, {"-count_frames", "-show_streams"});
  EXPECT_EQ(probe["streams"][0]["width"], 160);  // the narrowest
  EXPECT_EQ(probe["streams"][0]["height"], 90);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "30");

  const auto late =
      runProgram({"export-gif", project.string(), "--from", "90000", "--out", (dir / "late.gif").string()});
  EXPECT_NE(late.status, 0);
  EXPECT_NE(late.err.find("Couldn't write the video: GIF"), std::string::npos) << late.err;
  EXPECT_FALSE(fs::exists(dir / "late.gif"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u);  // the project and the GIF
}

}  // namespace
}  // namespace brevanto
