// retime_to_take on two projects of the library: the draft's cut lands on the take's
// words as the take's edit, its media and script go along, a take without a screen
// gets the draft's stage, and what cannot be re-timed is refused with a sentence.
#include <gtest/gtest.h>

#include <fstream>

#include <QImage>

#include "support/MediaFiles.h"

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "support/Timelines.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Checks how retime_to_take carries a draft's cut over to a recording in which the same script is
// spoken at another pace. reading() turns these ten words into a transcript with a chosen start
// and pace, and project() writes a project holding it, so the expected times can be worked out by
// hand. No word occurs twice, which leaves one match for each. A project becomes a draft only when
// a test adds draft.json to it, and the tests then read the take's files back from disk.
const char* const kScript[] = {"welcome", "to", "the", "tour", "of", "our", "editor", "today", "friends", "bye"};

// The script read from startMs, a word every stepMs.
Transcript reading(double startMs, double stepMs) {
  // Word i starts at startMs + i × stepMs and lasts 0.6 of a step, leaving a pause before the
  // next. With reading(0, 500), "the" is word 2 and runs from 1000 to 1300 ms.
  Transcript t;
  for (std::size_t i = 0; i < std::size(kScript); ++i)
    t.words.push_back(
        Word{kScript[i], startMs + stepMs * double(i), startMs + stepMs * double(i) + 0.6 * stepMs, 1.0, std::nullopt});
  return t;
}

class DraftRetimeTool : public ToolsTest {
 protected:
  // Must run before a test writes anything else into the project, because a stream doesn't create
  // folders. Passing no words leaves the project without a transcript, which is not the same as
  // saving an empty one.
  fs::path project(const std::string& name, std::optional<Transcript> words, std::vector<Timeline::Segment> cut,
                   std::vector<ProjectBundle::Track> tracks = {ProjectBundle::Track::screen,
                                                               ProjectBundle::Track::microphone}) {
    const fs::path folder = dir / "Videos" / "Brevanto" / name;
    const Manifest m = takeManifest(320, 180, std::move(tracks), 10);
    writeProject(folder, m, plainEdit(m, std::move(cut)));
    if (words) words->save(folder);
    return folder;
  }
};

TEST_F(DraftRetimeTool, TheDraftsCutLandsOnTheTakesWordsAndFailuresSaySo) {
  // The draft reads a word every 500 ms from 0; the take one every 800 ms from 1000.
  const fs::path draft = project("Draft.brevn", reading(0, 500), {seg("s1", 1000, 3000)});
  const fs::path take = project("Take.brevn", reading(1000, 800), {seg("t1", 0, 10000)});
  const fs::path silent = project("Silent.brevn", std::nullopt, {seg("u1", 0, 10000)});

  // Both projects are complete and have transcripts, so the missing draft.json is the reason for
  // this refusal.
  auto result = call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Draft isn't a draft (make one with new_film, placeholder true).");

  // A draft.json that decodes makes a draft, whatever it holds.
  std::ofstream(draft / "draft.json") << R"({"stage":"cut","shape":"talk","placeholder":false})";
  result = call("retime_to_take", {{"draft", draft.string()}, {"take", silent.string()}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Transcribing the take now; call retime_to_take again in a minute.");
  // The refusal has an effect: it starts the transcription it tells the caller to wait for.
  ASSERT_EQ(host.transcribed.size(), 1u);
  EXPECT_EQ(host.transcribed[0].first, silent) << "the take's transcription is started";
  result = call("retime_to_take", {{"draft", draft.string()}, {"take", draft.string()}});
  EXPECT_EQ(result.text, "That's the draft itself; pick the recording of the take.");
  // A link to the draft is the draft.
  const fs::path link = dir / "Videos" / "Brevanto" / "Linked.brevn";
  fs::create_directory_symlink(draft, link);
  result = call("retime_to_take", {{"draft", draft.string()}, {"take", link.string()}});
  EXPECT_EQ(result.text, "That's the draft itself; pick the recording of the take.");
  // Removes the link and not the draft it points to, which is needed below.
  fs::remove(link);

  result = call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ((*result.structured)["project"], take.string());
  EXPECT_EQ((*result.structured)["next"], "Look at it (look_at_frames, timeline_check), then export.");
  const EditDocument edit = savedEdit(take);
  ASSERT_EQ(edit.timeline.segments.size(), 1u);
  // The cut from 1000 to 3000 ms starts on word 2, "the", and ends where word 6, "editor", begins.
  // In the take those words start at 1000 + 2 × 800 = 2600 and 1000 + 6 × 800 = 5800 ms. This one
  // segment replaces the take's own, which ran from 0 to 10000.
  EXPECT_EQ(edit.timeline.segments[0].sourceStartMs, 2600);
  EXPECT_EQ(edit.timeline.segments[0].sourceEndMs, 5800);
  EXPECT_EQ(savedEdit(draft).timeline.segments[0].sourceStartMs, 1000) << "the draft stays as it was";
}

TEST_F(DraftRetimeTool, ADraftWithoutWordsOrTheDraftAsTheNewestTakeIsRefused) {
  const fs::path draft = project("Draft.brevn", std::nullopt, {seg("s1", 1000, 3000)});
  std::ofstream(draft / "draft.json") << R"({"stage":"dark","shape":"wide","placeholder":true})";
  const fs::path take = project("Take.brevn", reading(1000, 800), {seg("t1", 0, 10000)});
  EXPECT_EQ(call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}}).text,
            "The draft has no transcript yet.");
  // A transcript that exists but has no words must be refused like a missing one, as there is
  // nothing to match the cut to.
  Transcript{}.save(draft);
  EXPECT_EQ(call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}}).text,
            "The draft has no transcript yet.")
      << "a transcript of no words";
  // Unlike a take without words, a draft without them doesn't have its transcription started.
  EXPECT_TRUE(host.transcribed.empty());

  // Without a take, the newest recording is the take: here the draft itself.
  ProjectSummary newest;
  newest.url = draft;
  newest.name = "Draft";
  host.listed = {newest};
  // The draft's transcript is still empty here, so this sentence also shows that the take is
  // compared with the draft before the draft's words are looked at.
  EXPECT_EQ(call("retime_to_take", {{"draft", draft.string()}}).text,
            "That's the draft itself; pick the recording of the take.");
}

TEST_F(DraftRetimeTool, TheDraftsMediaScriptAndStageGoWithItToATakeOfOnlyACamera) {
  const fs::path draft = project("Draft.brevn", reading(0, 500), {seg("s1", 1000, 3000)});
  std::ofstream(draft / "draft.json") << R"({"stage":"light","shape":"wide","placeholder":true})";
  std::ofstream(draft / "script.md") << "# Tour\n\nWelcome to the tour.\n";
  fs::create_directories(draft / "assets" / "shots");
  std::ofstream(draft / "assets" / "logo.png") << "draft's logo";
  // chart.png exists in both projects with different contents, to show which one wins; logo.png
  // and the shot in a subfolder exist only in the draft and have to be copied.
  std::ofstream(draft / "assets" / "chart.png") << "draft's chart";
  std::ofstream(draft / "assets" / "shots" / "one.mov") << "a shot";
  const fs::path take = project("Take.brevn", reading(1000, 800), {seg("t1", 0, 10000)},
                                {ProjectBundle::Track::camera, ProjectBundle::Track::microphone});
  fs::create_directories(take / "assets");
  std::ofstream(take / "assets" / "chart.png") << "take's own chart";

  const ToolResult result = call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& warnings = (*result.structured)["warnings"];
  // ASSERT, because the next line reads the first warning.
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "The take had no screen, so it has the draft's stage.");

  EXPECT_EQ(readFile(take / "assets" / "logo.png"), "draft's logo");
  EXPECT_EQ(readFile(take / "assets" / "chart.png"), "take's own chart") << "what the take holds stays";
  EXPECT_EQ(readFile(take / "assets" / "shots" / "one.mov"), "a shot");
  EXPECT_EQ(readFile(take / "script.md"), readFile(draft / "script.md"));

  // Loaded again from disk: the take was recorded with a camera and microphone only, so the screen
  // track and its size must have been saved by the tool.
  const Manifest manifest = Manifest::load(take);
  EXPECT_NE(std::ranges::find(manifest.tracks, ProjectBundle::Track::screen), manifest.tracks.end());
  EXPECT_EQ(manifest.screenSize, Manifest::load(draft).screenSize);
  const auto screen = testing::ffprobe(take / "screen.mov", {"-show_streams", "-show_format"});
  EXPECT_EQ(screen["streams"][0]["width"], 320);
  // ffprobe reports the duration as text, hence the conversion. The stage has to last as long as
  // the whole take, not just the part that was cut.
  EXPECT_NEAR(std::stod(screen["format"]["duration"].get<std::string>()), manifest.duration, 0.15);
  // The draft's light stage: (0.93, 0.93, 0.94) of full scale.
  const fs::path still = dir / "stage.png";
  // A single frame is written out as a picture, since QImage can't read a movie.
  testing::ffmpeg({"-i", (take / "screen.mov").string(), "-frames:v", "1", still.string()});
  const QImage stage(QString::fromStdString(still.string()));
  ASSERT_FALSE(stage.isNull());
  const QColor middle = stage.pixelColor(stage.width() / 2, stage.height() / 2);
  // 0.93 × 255 is about 237 and 0.94 × 255 about 240. The margin of 4 allows for what video
  // encoding and colour conversion change.
  EXPECT_NEAR(middle.red(), 237, 4);
  EXPECT_NEAR(middle.blue(), 240, 4);
  EXPECT_GE(host.refreshes, 1);

  // Again onto the same take: the screen is there now, and nothing is copied twice.
  const ToolResult again = call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}});
  ASSERT_TRUE(again.ok) << again.text;
  // Other warnings may still be given, so each is compared instead of expecting an empty list.
  for (const Json& warning : (*again.structured)["warnings"])
    EXPECT_NE(warning, "The take had no screen, so it has the draft's stage.");
}

}  // namespace
}  // namespace brevanto::testing
