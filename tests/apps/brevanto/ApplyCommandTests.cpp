/*
 * Runs brevanto apply on loose JSON files: a timeline, a list of operations and, in some runs, the
 * words of a transcript. Inputs come from the examples folder or from TempFile objects that live
 * as long as their test, and the checks read the exit status, the JSON on standard output and the
 * sentence on standard error. Two kinds of refusal are kept apart. An operation that can be read
 * but not carried out is listed as skipped with status 0, while input that cannot be read ends the
 * run with status 2 and nothing on standard output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::runProgram;

const std::string kTimeline = BV_SOURCE_DIR "/examples/timeline.json";

// A file in a scratch folder of its own, removed with the object.
struct TempFile {
  // The folder has to stay declared before the path: members are initialised in the order of
  // declaration, and the path is built from the folder.
  testing::ScratchFolder folder;
  std::string path;
  TempFile(const std::string& name, const std::string& text) : path((folder / name).string()) {
    writeFileAtomically(path, text);
  }
};

// Gives the ids in timeline order, so one comparison covers both which segments exist and where
// they stand. A segment without an id throws and fails the test.
std::vector<std::string> segmentIds(const Json& timeline) {
  std::vector<std::string> ids;
  for (const auto& s : timeline.at("segments")) ids.push_back(s.at("id").get<std::string>());
  return ids;
}

TEST(ApplyCommand, AppliesTheExampleAndReportsEachRefusal) {
  auto run = runProgram({"apply", "--timeline", kTimeline, "--ops", BV_SOURCE_DIR "/examples/ops.json", "--words",
                         BV_SOURCE_DIR "/examples/words.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  const Json out = parseJson(run.out);
  EXPECT_EQ(out.at("applied"), 7);
  // The index is the operation's place in the list, counted from 0. The refusals at 4 and 5 do not
  // stop the rest, and the status stays 0.
  EXPECT_EQ(out.at("skipped"), parseJson(R"([
      {"index": 4, "op": "set_speed", "reason": "no such segment"},
      {"index": 5, "op": "set_speed", "reason": "speed must be 0.25\u00D7 to 4\u00D7"}])"));
  const Json& timeline = out.at("timeline");
  // The filler and the repeated word are cut, a freeze follows, s3 is split.
  EXPECT_EQ(segmentIds(timeline), (std::vector<std::string>{"s1", "s5", "s2", "s6", "s7", "s8", "s4", "s3", "s9"}));
  EXPECT_EQ(timeline.at("segments")[0].at("speed"), 1.25);
  // Positions follow the id list above: 4 is s7, the freeze, and 7 is s3.
  EXPECT_EQ(timeline.at("segments")[4].at("freeze"), true);
  // s3's split edit no longer fits next to a backward segment: cleared.
  EXPECT_FALSE(timeline.at("segments")[7].contains("pictureOffsetMs"));
  EXPECT_EQ(timeline.at("tracks")[0].at("items")[0].at("volume"), 0.3);
  EXPECT_EQ(timeline.at("markers")[1].at("label"), "Intro done");
  EXPECT_EQ(timeline.at("zooms")[0].at("id"), "z2");
}

TEST(ApplyCommand, WordsAsAPlainListAndTheLocaleOption) {
  const TempFile timeline("timeline.json", R"({"sourceDurationMs": 8000, "segments": [
      {"id": "s1", "sourceStartMs": 0, "sourceEndMs": 8000, "speed": 1}], "zooms": [], "tracks": [], "markers": []})");
  // The words leave gaps of 500 and 200 ms, far under the 5000 ms asked for, so no pause between
  // words qualifies. What the first run cuts can therefore only be a filler word, which makes the
  // locale the one thing that decides the result.
  const TempFile ops("ops.json", R"([{"op": "remove_silences", "minGapMs": 5000}])");
  const TempFile words("words.json", R"([{"text": "Alors", "startMs": 0, "endMs": 500},
      {"text": "bah", "startMs": 1000, "endMs": 1200}, {"text": "oui", "startMs": 1400, "endMs": 1800}])");
  // "bah" is a French filler word, nothing in English.
  auto run =
      runProgram({"apply", "--timeline", timeline.path, "--ops", ops.path, "--words", words.path, "--locale", "fr-FR"});
  ASSERT_EQ(run.status, 0) << run.err;
  Json out = parseJson(run.out);
  EXPECT_EQ(out.at("applied"), 1);
  // Cutting a word from the middle of s1 leaves the part before it as s1 and the part after it as
  // the new s2.
  EXPECT_EQ(segmentIds(out.at("timeline")), (std::vector<std::string>{"s1", "s2"}));

  run = runProgram({"apply", "--timeline", timeline.path, "--ops", ops.path, "--words", words.path});
  ASSERT_EQ(run.status, 0) << run.err;
  out = parseJson(run.out);
  EXPECT_EQ(out.at("applied"), 0);
  EXPECT_EQ(out.at("skipped"), parseJson(R"([{"index": 0, "op": "remove_silences", "reason": "nothing to remove"}])"));
  // Both sides are parsed first, so this compares the content and not the spacing of the JSON.
  EXPECT_EQ(out.at("timeline"), parseJson(readFile(timeline.path)));

  // Without words at all.
  run = runProgram({"apply", "--timeline", timeline.path, "--ops", ops.path});
  EXPECT_EQ(parseJson(run.out).at("skipped")[0].at("reason"), "needs the transcript");
}

TEST(ApplyCommand, AListThatCannotBeReadIsRefusedWhole) {
  const TempFile invalid("invalid.json", R"([{"op": "remove_fillers"}, )");
  const TempFile unknown("unknown.json", R"([{"op": "remove_fillers"}, {"op": "frobnicate"}])");
  // Two readable operations come before the one without an id, so the message has to name index 2
  // and the earlier ones must not be applied on their own.
  const TempFile missing("missing.json", R"([{"op": "remove_fillers"}, {"op": "cut_range", "sourceFromMs": 1,
      "sourceToMs": 2}, {"op": "set_speed", "speed": 2}])");
  const TempFile wrongType("wrong.json", R"([{"op": "reorder_segments", "id": "s1", "toIndex": 1.5}])");
  const TempFile object("object.json", R"({"op": "remove_fillers"})");
  // The word lacks endMs. Paired with the unknown operation below, it shows that the operations'
  // mistake is the one told when both files are wrong.
  const TempFile badWords("words.json", R"({"words": [{"text": "a", "startMs": 0}]})");
  // The folder exists and stays empty, so the missing file is the one reason opening can fail.
  const testing::ScratchFolder empty;
  const std::string absent = (empty / "no-such-ops.json").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--ops", unknown.path},
       unknown.path + ": the operation at index 1 cannot be read: Key \"op\": Unknown op frobnicate.\n"},
      {{"--ops", missing.path}, missing.path + ": the operation at index 2 cannot be read: Key \"id\" is missing.\n"},
      {{"--ops", wrongType.path},
       wrongType.path + ": the operation at index 0 cannot be read: Key \"toIndex\" should be a whole number.\n"},
      {{"--ops", object.path}, object.path + ": the operations should be a JSON array.\n"},
      {{"--ops", unknown.path, "--words", badWords.path},
       unknown.path + ": the operation at index 1 cannot be read: Key \"op\": Unknown op frobnicate.\n"},
      {{"--ops", absent}, "Could not open " + absent + ": no such file or directory.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"apply", "--timeline", kTimeline};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runProgram(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(run.out.empty());
  }

  auto run = runProgram({"apply", "--timeline", kTimeline, "--ops", invalid.path});
  EXPECT_EQ(run.status, 2);
  // The text after the prefix is the JSON parser's own, so the test pins the start, by a search
  // that can match at position 0 alone, and that the message is a single line.
  EXPECT_EQ(run.err.rfind(invalid.path + ": The file is not valid JSON: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_TRUE(run.out.empty());

  // With operations that can be read, the mistake in the words is reached, and its message gives
  // the place inside the file as words[0].endMs.
  const TempFile ops("ops.json", R"([{"op": "remove_fillers"}])");
  run = runProgram({"apply", "--timeline", kTimeline, "--ops", ops.path, "--words", badWords.path});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, badWords.path + ": Key \"words[0].endMs\" is missing.\n");
  EXPECT_TRUE(run.out.empty());
}

TEST(ApplyCommand, UsageMistakesAreOneSentence) {
  const std::string usage =
      "Usage: brevanto apply --timeline TIMELINE.json --ops OPS.json [--words WORDS.json] [--locale LOCALE]\n";
  // In order: no options, no operations, an option without its value, and an option given twice.
  // The test never creates a.json or b.json, so the repeated option must be refused before either
  // is opened.
  const std::vector<std::vector<std::string>> cases{
      {"apply"},
      {"apply", "--timeline", kTimeline},
      {"apply", "--timeline", kTimeline, "--ops"},
      {"apply", "--timeline", kTimeline, "--ops", "a.json", "--ops", "b.json"},
  };
  for (const auto& args : cases) {
    auto run = runProgram(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, usage);
    EXPECT_TRUE(run.out.empty());
  }
}

}  // namespace
}  // namespace brevanto
