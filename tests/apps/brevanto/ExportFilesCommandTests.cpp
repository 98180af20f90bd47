// brevanto export-timeline and export-gif on the example project with real media:
// where the files go, what is printed, the clamps, and refusals that leave files as
// they were.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"
#include "support/Timelines.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using ExportFilesCommand = testing::CommandTest;

fs::path exampleProject(const fs::path& dir) {
  const fs::path folder = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  // Copied under another name into the test's folder, so the files written beside it land there
  // and are named after "talk".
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
    // What most formats leave out; the edit decision list gives its own text. It also has no media
    // path, since it names its clip by file name alone.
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
    // The file now holds a marker, so a refusal that wrote anything at all would show in the
    // comparison below.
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

// The frame number a picture of the take below shows: its left half's level counts
// ones of 16, its right half's sixteens.
int shownFrame(const fs::path& movie, int index, const fs::path& scratch) {
  const fs::path raw = scratch / "frame.gray";
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie.string(), "-vf",
                    "select=eq(n\\," + std::to_string(index) + "),scale=320:180,format=gray", "-frames:v", "1", "-f",
                    "rawvideo", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  const std::string pixels((std::istreambuf_iterator<char>(in)), {});
  // One byte for each pixel; a shorter file means that no whole frame came out.
  if (pixels.size() != 320u * 180u) return -1;
  // Averages a block of 80 by 60 pixels well inside one half, away from the edge between the
  // halves, and turns the grey back into a count: the take is drawn with 16 for zero and 14 more
  // for each step.
  const auto level = [&](int x0) {
    double sum = 0;
    for (int y = 60; y < 120; ++y)
      for (int x = x0; x < x0 + 80; ++x) sum += static_cast<unsigned char>(pixels[std::size_t(y) * 320 + x]);
    return static_cast<int>(std::lround((sum / (60 * 80) - 16) / 14));
  };
  // Frame 37, for example, is 5 + 2 x 16: the left half is drawn at 86 and the right at 44, which
  // read back as 5 and 2.
  return level(40) + 16 * level(200);
}

// The list rebuilds the cut: at each picture event's record time the export shows
// the frame of screen.mov at the event's source time.
TEST_F(ExportFilesCommand, TheEditDecisionListRebuildsTheCut) {
  const fs::path project = dir / "Cuts.brevn";
  fs::create_directories(project);
  // Its 8 s are 240 frames, fewer than the 256 that two digits of 16 can tell apart, so each frame
  // has a picture of its own. It is coded without loss to keep the greys exact.
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=black:s=320x180:r=30:d=8,format=gray,"
                    "geq=lum='if(lt(X,W/2),16+mod(N,16)*14,16+floor(N/16)*14)',format=yuv420p",
                    "-c:v", "libx264", "-qp", "0", (project / "screen.mov").string()});
  const Manifest manifest = testing::takeManifest(320, 180, {ProjectBundle::Track::screen}, 8);
  // Segments of 45, 45 and 54 frames with gaps between them in the take, so a wrong source time
  // shows as a wrong frame number.
  testing::writeProject(project, manifest,
                        testing::plainEdit(manifest, {testing::seg("a", 500, 2000), testing::seg("b", 3000, 4500),
                                                      testing::seg("c", 5200, 7000)}));
  ASSERT_EQ(runProgram({"export-timeline", project.string(), "--format", "edl"}).status, 0);
  const auto exported = runProgram({"export", project.string(), "--out", (dir / "cut.mp4").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::stringstream edl(readFile(dir / "Cuts.edl"));
  int events = 0;
  for (std::string line; std::getline(edl, line);) {
    // Picture events are the lines of exactly 76 characters with a V in column 14; titles and
    // comments are skipped.
    if (line.size() != 76 || line.substr(14, 1) != "V") continue;
    // Reads the timecode HH:MM:SS:FF that starts at this column as a number of frames at 30 a
    // second.
    const auto frames = [&](std::size_t at) {
      const int h = std::stoi(line.substr(at, 2)), m = std::stoi(line.substr(at + 3, 2)),
                s = std::stoi(line.substr(at + 6, 2)), f = std::stoi(line.substr(at + 9, 2));
      return ((h * 60 + m) * 60 + s) * 30 + f;
    };
    // The record times start at one hour, so that hour's 108000 frames are taken off to get
    // positions in the movie. Source times count from the start of the take.
    const int sourceIn = frames(29), recordIn = frames(53) - 3600 * 30, recordOut = frames(65) - 3600 * 30;
    SCOPED_TRACE(line);
    // Tried just inside both ends and in the middle. The first event starts at source frame 15, so
    // its frame 22 should show frame 37 of the take; one frame either way is allowed for rounding.
    for (const int k : {1, (recordOut - recordIn) / 2, recordOut - recordIn - 2}) {
      const int shown = shownFrame(dir / "cut.mp4", recordIn + k, dir);
      EXPECT_NEAR(shown, sourceIn + k, 1) << "record frame " << recordIn + k;
    }
    ++events;
  }
  // Without this, a list in which no line matched would pass with nothing compared.
  EXPECT_EQ(events, 3);
}

TEST_F(ExportFilesCommand, GifsAreClampedAndFailuresLeaveNoFile) {
  const fs::path project = exampleProject(dir);
  // Both values are out of range: one second gives 30 frames, not 60, and the width of 50 is
  // raised to 160, with a height of 90 that keeps the picture's shape.
  const auto run =
      runProgram({"export-gif", project.string(), "--from", "1000", "--to", "2000", "--width", "50", "--fps", "60"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path gif = dir / "talk.gif";
  // Searching backwards from position 0 can match only there, so this asks whether the output
  // begins with the text.
  EXPECT_EQ(run.out.rfind("Wrote " + gif.string() + " (30 frames, ", 0), 0u) << run.out;
  const auto probe = testing::ffprobe(gif, {"-count_frames", "-show_streams"});
  EXPECT_EQ(probe["streams"][0]["width"], 160);  // the narrowest
  EXPECT_EQ(probe["streams"][0]["height"], 90);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "30");

  // The edit plays for 24 s, so nothing is left to show from 90 s on.
  const auto late =
      runProgram({"export-gif", project.string(), "--from", "90000", "--out", (dir / "late.gif").string()});
  EXPECT_NE(late.status, 0);
  EXPECT_NE(late.err.find("Couldn't write the video: GIF"), std::string::npos) << late.err;
  EXPECT_FALSE(fs::exists(dir / "late.gif"));
  std::size_t entries = 0;
  // Hidden files are counted too, so a partial file left by the failed export would also be
  // noticed.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u);  // the project and the GIF
}

}  // namespace
}  // namespace brevanto
