// New edits made from other edits on the command line, with real media: versions
// combined and exported, a draft re-timed onto a take, a cover still in front of an
// export, and beat layouts from a direction.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using EditsFromEdits = testing::CommandTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A copy of the example project with real media (a 30 s take), under this name.
fs::path copyOfExample(const fs::path& dir, const std::string& name) {
  const fs::path folder = BV_BINARY_DIR "/examples";
  // The script fills one folder in the build tree that the tests share, so each test works on a
  // copy that it may change.
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  fs::copy(folder / "example.brevn", dir / name, fs::copy_options::recursive);
  return dir / name;
}

// The project's manifest with another frame rate, which its exports take.
void setFrameRate(const fs::path& project, int fps) {
  Json manifest = parseJson(readFile(project / "manifest.json"));
  manifest["framesPerSecond"] = fps;
  writeFileAtomically(project / "manifest.json", manifest.dump());
}

// Both times are positions in the take, not in the edit: at a speed of 1.5, 9 s of the take play
// for 6 s.
Timeline::Segment segment(std::string id, double fromMs, double toMs, double speed = 1) {
  Timeline::Segment s;
  s.id = std::move(id);
  s.sourceStartMs = fromMs;
  s.sourceEndMs = toMs;
  s.speed = speed;
  return s;
}

EditDocument editOf(const fs::path& project) { return EditDocument::decode(readFile(project / "edit.json")); }
void writeEdit(const fs::path& project, const EditDocument& edit) {
  writeFileAtomically(project / "edit.json", edit.encoded());
}

double durationSeconds(const fs::path& movie) {
  // ffprobe gives the duration as text in its JSON, hence the conversion.
  const auto probed = testing::ffprobe(movie, {"-show_format"});
  return std::stod(std::string(probed["format"]["duration"]));
}

// Each video frame's MD5, in order.
std::vector<std::string> frameHashes(const fs::path& movie) {
  const auto run = testing::runCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:v:0", "-f", "framemd5", "-"});
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function with a result
  // can't do.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> hashes;
  // Keeps the lines of stream 0 and captures their last field, the hash; the header lines begin
  // with "#" and don't match. The hashes are of decoded frames, so two are equal only when the
  // pictures are the same to the pixel.
  const std::regex line(R"(^0,.*,\s*([0-9a-f]{32})\s*$)");
  std::istringstream in(run.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) hashes.push_back(m[1]);
  }
  return hashes;
}

// A copy of the example in `dir` with two saved versions, the example edit (8 s, 9 s
// at 1.5 times, 10 s) and a plain cut of the middle, combined by `brevanto versions`
// into a third, "Both".
fs::path combinedExample(const fs::path& dir) {
  const fs::path project = copyOfExample(dir, "combine.brevn");
  // Exported at 10 frames a second: a third of the frames, the same stretches.
  setFrameRate(project, 10);
  // Both versions are saved with one fixed time, so nothing here depends on the clock.
  const auto at = std::chrono::sys_days{std::chrono::March / 5 / 2026} + std::chrono::hours(13);
  const EditDocument example = editOf(project);
  EditDocument middle = example;
  // Plays 20 s at normal speed, so 4000-7500 ms of this edit are 9000-12500 ms of the take.
  middle.timeline.segments = {segment("s1", 5000, 25000)};
  middle.timeline.zooms.clear();
  EditVersion::save(example, "Example", project, std::string("example1"), at);
  EditVersion::save(middle, "Middle", project, std::string("middle1"), at);

  // The stretches are milliseconds of each version's own edit. The first, 9 s long, crosses a cut:
  // 6 s from the 8 s segment, then 3 s from the faster one, which use 4.5 s of the take. One
  // version is given by its id and the other by its name in another case, so both ways of finding
  // one are used.
  const auto combined = runProgram(
      {"versions", project.string(), "combine", "example1:2000-11000", "MIDDLE:4000-7500", "--name", "Both"});
  EXPECT_EQ(combined.status, 0) << combined.err;
  // The message shows whole seconds with the rest cut off: the stretch that ends at 7500 ms is
  // printed as ending at 7.
  EXPECT_TRUE(contains(combined.out, "Combined Example 2\u201311 s, then Middle 4\u20137 s into one edit ("))
      << combined.out;
  EXPECT_TRUE(contains(combined.out, "saved as \"Both\"")) << combined.out;
  return project;
}

TEST_F(EditsFromEdits, TwoSavedVersionsCombinedAndListed) {
  const fs::path project = combinedExample(dir);
  // The helper only records its failures and carries on, so the test stops here rather than go on
  // with a project that was not combined.
  ASSERT_FALSE(HasFailure());
  const auto listed = runProgram({"versions", project.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(contains(listed.out, "Versions: 3\n")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "\"Both\"")) << listed.out;

  // The example plays 8 s, then 9 s at 1.5 times, which is 6 s, then 10 s: 24 s in all, so a
  // stretch from 40 s lies wholly outside it.
  const auto nothing = runProgram({"versions", project.string(), "combine", "example1:40000-50000"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err, "Example: the stretch must start before it ends and lie inside its 24 s.\n");
  const auto bad = runProgram({"versions", project.string(), "combine", "example1:x-3"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "\"example1:x-3\" is not a stretch: write ID:FROM-TO, the version's id or name and milliseconds of its "
            "edit.\n");
  // Neither refusal saved a version: the list is the same as before them, to the letter.
  EXPECT_EQ(runProgram({"versions", project.string()}).out, listed.out);
}

TEST_F(EditsFromEdits, TwoSavedVersionsCombinedAreExportedAtTheSumOfTheirStretches) {
  const fs::path project = combinedExample(dir);
  ASSERT_FALSE(HasFailure());
  // The combination as the project's edit, exported.
  const auto both = EditVersion::load("Both", project);
  ASSERT_TRUE(both);
  writeEdit(project, both->document);
  const fs::path movie = dir / "both.mp4";
  const auto exported = runProgram({"export", project.string(), "--preset", "tiny720", "--out", movie.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // At 10 frames a second this is 90 + 35 = 125 frames, or 12.5 s. The tolerance is a third of
  // such a frame, so one frame too many or too few fails.
  EXPECT_NEAR(durationSeconds(movie), 9.0 + 3.5, 1.0 / 30);
}

// Twelve words of one script; the take reads them slower, with a long pause after
// the sixth.
const char* const kScript[] = {"today", "we",  "look",     "at",   "the", "editor",
                               "and",   "its", "timeline", "then", "we",  "export"};

// Each word lasts `lengthMs` from its start. Where the starts are further apart than that, the
// rest is silence: 400 ms apart and 300 ms long leaves 100 ms.
Json wordsJson(const std::vector<std::pair<std::string, double>>& words, double lengthMs) {
  Json out = Json::array();
  for (const auto& [text, start] : words)
    out.push_back({{"text", text}, {"startMs", start}, {"endMs", start + lengthMs}, {"confidence", 0.9}});
  return out;
}

// Replaces only the words; whatever else the transcript holds is kept.
void writeWords(const fs::path& project, const Json& words) {
  Json transcript = parseJson(readFile(project / "transcript.json"));
  transcript["words"] = words;
  writeFileAtomically(project / "transcript.json", transcript.dump());
}

// The manifest counts in seconds, while the edit counts in milliseconds.
void setDuration(const fs::path& project, double seconds) {
  Json manifest = parseJson(readFile(project / "manifest.json"));
  manifest["duration"] = seconds;
  writeFileAtomically(project / "manifest.json", manifest.dump());
}

TEST_F(EditsFromEdits, ADraftRetimedOntoATakeLandsOnTheTakesWords) {
  const fs::path draft = copyOfDemo("draft.brevn");
  const fs::path take = copyOfDemo("take.brevn");
  std::vector<std::pair<std::string, double>> draftWords, takeWords;
  // The draft has a word every 400 ms and ends its last at 4700, inside its 5 s. The take has one
  // every 700 ms from 1000, and 2500 ms more from index 6 on: "editor" starts at 4500, "and" at
  // 7700, and "export" ends at 11700, inside its 14 s.
  for (std::size_t i = 0; i < std::size(kScript); ++i) {
    draftWords.emplace_back(kScript[i], 400.0 * i);
    takeWords.emplace_back(kScript[i], 1000 + 700.0 * i + (i >= 6 ? 2500 : 0));
  }
  writeWords(draft, wordsJson(draftWords, 300));
  writeWords(take, wordsJson(takeWords, 500));
  setDuration(draft, 5);
  setDuration(take, 14);

  // Cut on word starts: "look at the" and "its timeline then"; a title pinned to "timeline".
  EditDocument edit;
  edit.timeline.sourceDurationMs = 5000;
  // With a word every 400 ms, 800 and 2000 are the starts of words 2 and 5, "look" and "editor",
  // and 2800 and 4000 those of words 7 and 10, "its" and the second "we". A cut's end is thus the
  // start of the first word left out.
  edit.timeline.segments = {segment("s1", 800, 2000), segment("s2", 2800, 4000)};
  TrackItem title;
  title.id = "i1", title.kind = TrackItem::Kind::image, title.title = "Card", title.file = "assets/card.png";
  // The anchor is 100 ms before "timeline", which starts at 3200 in the draft. The title must
  // still land exactly on that word's start in the take, so the word decides its place and not the
  // time alone.
  title.anchor = Anchor::source(3100), title.durationMs = 800, title.word = "timeline";
  Track overlay;
  overlay.id = "t1", overlay.name = "Overlays", overlay.items = {title};
  edit.timeline.tracks = {overlay};
  writeEdit(draft, edit);

  const auto run = runProgram({"retime", draft.string(), take.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Re-timed " + draft.string() + " onto " + take.string() + ": 2 segments, 0 zooms, 1 item, 0 markers.\n");
  const EditDocument moved = editOf(take);
  // Guards the indexing below, which would otherwise read past the end if a segment were lost.
  ASSERT_EQ(moved.timeline.segments.size(), 2u);
  // Each cut lands on the take's word that the draft's was on.
  EXPECT_EQ(moved.timeline.segments[0].sourceStartMs, takeWords[2].second);
  // In numbers, the cuts become 2400-4500 and 8400-10500 ms of the take, and the title moves to
  // 9100.
  EXPECT_EQ(moved.timeline.segments[0].sourceEndMs, takeWords[5].second);
  EXPECT_EQ(moved.timeline.segments[1].sourceStartMs, takeWords[7].second);
  EXPECT_EQ(moved.timeline.segments[1].sourceEndMs, takeWords[10].second);
  EXPECT_EQ(moved.timeline.tracks[0].items[0].anchor, Anchor::source(takeWords[8].second));
  EXPECT_EQ(moved.timeline.sourceDurationMs, 14000);
  // Re-timing writes into the take only; the draft's edit keeps its bytes.
  EXPECT_EQ(readFile(draft / "edit.json"), edit.encoded());

  // A take that skips a third of the script: the person is told.
  std::vector<std::pair<std::string, double>> skipping(takeWords.begin(), takeWords.begin() + 4);
  // Leaves out words 4 to 7, so 8 of the 12 remain, which is the 67 % in the warning. The command
  // still succeeds, and it replaces the edit that the first run put in the take.
  skipping.insert(skipping.end(), takeWords.begin() + 8, takeWords.end());
  writeWords(take, wordsJson(skipping, 500));
  const auto skipped = runProgram({"retime", draft.string(), take.string()});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_TRUE(contains(skipped.out,
                       "\nWarning: Only 67 % of the draft's words were found in the take, so some timings are "
                       "guesses. Check the graphics, or record closer to the script.\n"))
      << skipped.out;

  // A length of 0 gives no range to place the cuts in, so this is an error and not a warning.
  setDuration(take, 0);
  const auto refused = runProgram({"retime", draft.string(), take.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, take.string() +
                             ": The take has no length to re-time the draft onto: its length must be a number of "
                             "milliseconds above 0.\n");
}

TEST_F(EditsFromEdits, PlanLayoutsFillsTheBeatsFromTheDirection) {
  // Only the second beat comes with a layout of its own. The hook stands apart from the beats, so
  // the first beat is the demo although the direction's template begins with the hook.
  writeFileAtomically(dir / "plan.json", R"({"id":"ab12cd34","status":"proposed","keptSeconds":40,
    "storyboard":{"title":"Tour","hook":{"text":"Hi","range":{"fromSeconds":0,"toSeconds":2}},
      "beats":[{"purpose":"The demo","ranges":[]},{"purpose":"Wrap up","ranges":[],"layout":"camera"},
               {"purpose":"Ask","ranges":[]}]}})");
  writeFileAtomically(dir / "direction.json", R"({"id":"tour","title":"Tour","palette":null,"graphicsKit":null,
    "director":null,"beatTemplate":[{"role":"hook","maxWords":20,"camera":"full"},
    {"role":"demo","maxWords":60,"camera":"none"},{"role":"cta","maxWords":20,"camera":"split"}]})");
  const auto run =
      runProgram({"plan-layouts", (dir / "plan.json").string(), (dir / "direction.json").string(), "--vertical"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json out = parseJson(run.out);
  EXPECT_EQ(out["id"], "ab12cd34");
  // From the template's demo entry, whose camera is "none"; the hook entry's "full" is not used
  // for it.
  EXPECT_EQ(out["storyboard"]["beats"][0]["layout"], "screen");
  // A layout that the plan already has is kept.
  EXPECT_EQ(out["storyboard"]["beats"][1]["layout"], "camera");
  // From the closing entry's "split" camera, in the vertical format asked for.
  EXPECT_EQ(out["storyboard"]["beats"][2]["layout"], "stack");

  writeFileAtomically(dir / "broken.json", R"({"storyboard":{"title":"x"}})");
  // The message has to name the plan, the file at fault, and not the direction. Nothing goes to
  // standard output, so a reader of it never takes a refusal for a plan.
  const auto refused = runProgram({"plan-layouts", (dir / "broken.json").string(), (dir / "direction.json").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.out.empty());
  EXPECT_TRUE(contains(refused.err, (dir / "broken.json").string() + ": ")) << refused.err;
}

TEST_F(EditsFromEdits, ACoverExportStartsWithTheFrameAtThatTimeForOneFifthOfASecond) {
  const fs::path project = copyOfExample(dir, "cover.brevn");
  EditDocument edit = editOf(project);
  // One second of the take is 30 frames, enough to have a frame 15 for the cover and more after
  // it.
  edit.timeline.segments = {segment("s1", 2000, 3000)};
  edit.timeline.zooms.clear();
  writeEdit(project, edit);

  // The two exports side by side.
  const fs::path plain = dir / "plain.mov", cover = dir / "cover.mov";
  std::vector<std::unique_ptr<testing::StartedProgram>> exports;
  for (const auto& [movie, extra] : {std::pair{plain, std::vector<std::string>{}},
                                     std::pair{cover, std::vector<std::string>{"--cover-at", "500"}}}) {
    // ProRes codes every frame by itself, so a frame doesn't depend on those before it and the two
    // movies can be compared hash by hash, though one has more frames in front.
    std::vector<std::string> args{BV_PROGRAM, "export", project.string(), "--preset",
                                  "proRes",   "--out",  movie.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    exports.push_back(std::make_unique<testing::StartedProgram>(args));
  }
  // Both programs were started before the first wait, so they run at the same time, each writing
  // its own movie.
  for (auto& running : exports) {
    const auto run = running->wait(std::chrono::minutes(10));
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_NEAR(durationSeconds(cover) - durationSeconds(plain), 0.2, 1.0 / 30 + 1e-3);
  const auto plainFrames = frameHashes(plain);
  const auto coverFrames = frameHashes(cover);
  ASSERT_GE(plainFrames.size(), 30u);
  // Six frames at 30 a second are the fifth of a second; the count must be exact, where the
  // durations above allow for rounding.
  ASSERT_EQ(coverFrames.size(), plainFrames.size() + 6);
  // Frame 15 of the plain export is at 500 ms; the cover holds it, pointer and all,
  // for six frames, and then the edit plays as before. (The first frame after the
  // cover falls within rounding of its end and is left out.)
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(coverFrames[i], plainFrames[15]) << "frame " << i;
  // The picture must change between these two frames, or a cover that held the edit's first frame
  // would pass the check above.
  EXPECT_NE(plainFrames[0], plainFrames[15]);
  // After six cover frames, frame 7 of this movie matches frame 1 of the plain one, and so on to
  // the end.
  EXPECT_EQ(std::vector(coverFrames.begin() + 7, coverFrames.end()),
            std::vector(plainFrames.begin() + 1, plainFrames.end()));

  // A negative time is refused before any export, with the text as it was typed.
  const auto refused = runProgram({"export", project.string(), "--cover-at", "-4"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "The cover time \"-4\" is not a time in the edit in milliseconds.\n");
}

}  // namespace
}  // namespace brevanto
