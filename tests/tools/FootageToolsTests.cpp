// search_footage over a recording whose footage index is already stored: the
// moment found by the words on its screen, placed in the recording and in its edit,
// and the note when nothing matches.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "platform/media/MediaHeaders.h"
#include "support/MediaFiles.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

class FootageTools : public ToolsTest {};

TEST_F(FootageTools, MomentsComeFromTheStoredIndexWithTheirTimesInTheRecordingAndTheEdit) {
  const fs::path project = demo();
  FootageIndex index;
  // The frames are not in time order, and the camera frame at 3000 lies between the two dashboard
  // frames. It carries a thing seen and no words, so none of the queries in this test matches it.
  index.frames = {
      {2000, "screen", {}, {"Open the dashboard"}, std::vector<std::string>{"Open the dashboard"}},
      {4000, "screen", {}, {"Dashboard settings"}, std::nullopt},
      {12340, "screen", {}, {"Pricing page"}, std::nullopt},
      {3000, "camera", {"laptop"}, {}, std::nullopt},
  };
  writeFileAtomically(project / FootageIndex::kFileName, index.toJson().dump());

  const ToolResult found = call("search_footage", {{"project", project.string()}, {"query", "dashboard"}});
  ASSERT_TRUE(found.ok) << found.text;
  const Json& answer = *found.structured;
  EXPECT_EQ(answer["searched"], 1);
  EXPECT_EQ(answer["note"], "");
  // The matching frames at 2000 and 4000 are joined into one moment. It runs from the first to one
  // second past the last, 2.0 to 4.0 + 1 = 5.0, and quotes the words of the first.
  ASSERT_EQ(answer["moments"].size(), 1u) << answer.dump();
  const Json& moment = answer["moments"][0];
  EXPECT_EQ(moment["project"], project.string());
  EXPECT_EQ(moment["from_s"], 2.0);
  EXPECT_EQ(moment["to_s"], 5.0) << "a second past its last matching frame";
  EXPECT_EQ(moment["track"], "screen");
  EXPECT_EQ(moment["matched"], "Open the dashboard");
  EXPECT_EQ(moment["score"], 1.0);
  const EditDocument edit = EditDocument::load(project, Manifest::load(project));
  // The result is empty when that source time is not in the edit, so the expected answer follows
  // the demo project's own edit: either a time in the edit or the cut_from_edit mark.
  const auto editMs = edit.timeline.outputMs(2000);
  // The edit time is given in seconds with one decimal, so it is rounded in tenths: 2040 ms would
  // become 20.4, then 20, then 2.0.
  if (editMs)
    EXPECT_EQ(moment["edit_s"], std::round(*editMs / 100) / 10);
  else
    EXPECT_EQ(moment["cut_from_edit"], true);

  const ToolResult pricing = call("search_footage", {{"project", project.string()}, {"query", "pricing"}});
  ASSERT_TRUE(pricing.ok) << pricing.text;
  // 12340 ms is reported as 12.3. This moment has a single frame, so its end is 13340 ms, reported
  // as 13.3.
  EXPECT_EQ((*pricing.structured)["moments"][0]["from_s"], 12.3);
  EXPECT_EQ((*pricing.structured)["moments"][0]["to_s"], 13.3);

  // Counts far outside any integer are held to their bounds, not overflowed.
  for (const double huge : {1e300, -1e300}) {
    // The query has words from two moments. The upper bound leaves room for both, and the lower
    // bound still returns one. Converting doubles of this size straight to an integer is undefined
    // in C++, so the bounds have to be applied first.
    const ToolResult bounded =
        call("search_footage",
             {{"project", project.string()}, {"query", "dashboard pricing"}, {"limit", huge}, {"recordings", huge}});
    ASSERT_TRUE(bounded.ok) << bounded.text;
    EXPECT_EQ((*bounded.structured)["moments"].size(), huge > 0 ? 2u : 1u);
  }

  // Neither a limit of 0 nor a search without a match is an error: the caller learns of the empty
  // result from the note, not from ok.
  const ToolResult none = call("search_footage", {{"project", project.string()}, {"query", "giraffe"}, {"limit", 0}});
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_TRUE((*none.structured)["moments"].empty());
  EXPECT_EQ((*none.structured)["note"],
            "Nothing matched. Try a word that's on the screen, or a simpler thing the camera shows.");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// add_recording: a stretch of another take's screen, then of its camera with its
// voice, copied into this project and placed by add_clip (and add_sound); the refusals
// before anything is copied.
TEST_F(FootageTools, AStretchOfAnotherRecordingIsCopiedInAndPlaced) {
  const fs::path project = demo();
  const fs::path other = demo("My Demo (take 2).brevn");
  // With a key frame at least once in 15 frames, at 30 frames a second, a range taken from these
  // tracks has one within half a second before its start.
  for (const char* track : {"screen", "camera"})
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30", "-t", "6.4", "-c:v", "libx264", "-preset",
                     "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", (other / (std::string(track) + ".mov")).string()});
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=300:duration=6.4", "-c:a", "aac", (other / "mic.mov").string()});

  // The start of -3 is held to 0. The end of 4.26 falls between tenths: the text rounds it to 4.3,
  // while the file name counts whole tenths and drops the rest, giving 42.
  const ToolResult screen = call("add_recording", {{"project", project.string()},
                                                   {"recording", other.string()},
                                                   {"from_s", -3},
                                                   {"to_s", 4.26},
                                                   {"output_ms", 500}});
  ASSERT_TRUE(screen.ok) << screen.text;
  EXPECT_TRUE(screen.text.starts_with("From My Demo (take 2) (0.0\u20134.3 s): ")) << screen.text;
  const fs::path copied = project / "assets/My-Demo-take-2-screen-0-42.mov";
  ASSERT_TRUE(fs::is_regular_file(copied));
  EXPECT_NEAR(mediaFacts(copied).durationMs.value_or(0), 4260, 120) << "only the range is copied";
  const EditDocument afterScreen = EditDocument::load(project, Manifest::load(project));
  // The count runs over all tracks, so a clip placed twice, or on two tracks, would fail the test
  // as well.
  std::size_t clips = 0;
  for (const auto& t : afterScreen.timeline.tracks)
    for (const auto& item : t.items) clips += item.kind == TrackItem::Kind::video ? 1 : 0;
  EXPECT_EQ(clips, 1u);

  // Asking for the camera also brings in the take's mic.mov over the same range, stored as a file
  // of its own whose name is the clip's with -voice added.
  const ToolResult camera = call("add_recording", {{"project", project.string()},
                                                   {"recording", other.string()},
                                                   {"track", "camera"},
                                                   {"from_s", 1},
                                                   {"to_s", 3},
                                                   {"output_ms", 1000}});
  ASSERT_TRUE(camera.ok) << camera.text;
  EXPECT_TRUE(camera.text.ends_with(" With its voice.")) << camera.text;
  const fs::path voice = project / "assets/My-Demo-take-2-camera-10-30-voice.m4a";
  ASSERT_TRUE(fs::is_regular_file(voice));
  {
    // The voice alone, in an M4A file: its file type box names the M4A brand.
    std::ifstream in(voice, std::ios::binary);
    // The first four bytes hold the size of the box and are skipped. After them come the box type,
    // ftyp, and the four-character brand, which for M4A ends in a space.
    std::string head(12, '\0');
    in.read(head.data(), 12);
    EXPECT_EQ(head.substr(4), "ftypM4A ") << "an M4A file";
  }
  EXPECT_NEAR(mediaFacts(project / "assets/My-Demo-take-2-camera-10-30.mov").durationMs.value_or(0), 2000, 150);

  // A take whose key frames stand far apart: the copy still starts at the range's start.
  const fs::path sparse = demo("Sparse take.brevn");
  // Up to 300 frames may pass between key frames, more than the 240 in these 8 s, so the one
  // before 4 s can be far back, and decoding has to begin there.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30", "-t", "8", "-c:v", "libx264", "-preset", "ultrafast",
                   "-g", "300", "-pix_fmt", "yuv420p", (sparse / "screen.mov").string()});
  const ToolResult later = call(
      "add_recording",
      {{"project", project.string()}, {"recording", sparse.string()}, {"from_s", 4}, {"to_s", 6}, {"output_ms", 2000}});
  ASSERT_TRUE(later.ok) << later.text;
  const fs::path stretch = project / "assets/Sparse-take-screen-40-60.mov";
  EXPECT_NEAR(mediaFacts(stretch).durationMs.value_or(0), 2000, 150) << "the copy starts at the key frame before";
  // This lists the frames that are shown, with their times. 2 s at 30 frames a second is 60
  // frames, so 62 leaves room for two at the edges; showing the take from its first frame would
  // give about 180.
  const nlohmann::json shown = testing::ffprobe(stretch, {"-show_entries", "frame=pts_time", "-select_streams", "v"});
  ASSERT_FALSE(shown["frames"].empty());
  EXPECT_GE(std::stod(shown["frames"][0]["pts_time"].get<std::string>()), -0.001) << shown.dump();
  EXPECT_LE(shown["frames"].size(), 62u) << "frames before the start are shown";

  struct Case {
    Json arguments;
    std::string text;
  };
  // The project is filled in by the loop below. The second range is 5.1 - 5 = 0.1 s long, half of
  // the shortest length accepted.
  const std::vector<Case> refusals{
      {{{"recording", project.string()}}, "That's this project; pick another recording."},
      {{{"recording", other.string()}, {"from_s", 5}, {"to_s", 5.1}}, "Pick a range of at least 0.2 s."},
  };
  for (const auto& c : refusals) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult refused = call("add_recording", arguments);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, c.text);
  }
}

}  // namespace
}  // namespace brevanto
