/*
 * Runs the timeline subcommand on an example edit and on unusable input. Good input reports on
 * standard output alone; bad input gives status 2, one sentence on standard error and nothing on
 * standard output.
 */
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::runProgram;

TEST(TimelineCommand, PrintsDurationAndSegmentStarts) {
  auto run = runProgram({"timeline", BV_SOURCE_DIR "/examples/timeline.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Edit duration: 28366.667 ms"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("s4     starts at 14366.667 ms"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty());
}

TEST(TimelineCommand, BadInputIsOneSentenceAndStatusTwo) {
  const testing::ScratchFolder folder;
  // Well-formed JSON whose only segment has no speed, so the error must name the key by its path,
  // segments[0].speed.
  const std::string bad = (folder / "bad-timeline.json").string();
  writeFileAtomically(bad,
                      R"({"sourceDurationMs": 1, "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 1}]})");
  const std::string invalid = (folder / "invalid-timeline.json").string();
  const std::string absent = (folder / "no-such-file.json").string();
  writeFileAtomically(invalid, "{\"sourceDurationMs\": ");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"timeline", bad}, bad + ": Key \"segments[0].speed\" is missing.\n"},
      {{"timeline", absent}, "Could not open " + absent + ": no such file or directory.\n"},
      {{"timeline"}, "Usage: brevanto timeline FILE\n"},
  };
  for (const auto& c : cases) {
    auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(run.out.empty());
  }
  // The parser's own detail follows the fixed prefix, so only the start is compared: rfind with
  // position 0 gives 0 just when the text begins with the prefix. The single newline shows that
  // the detail adds no further lines.
  auto run = runProgram({"timeline", invalid});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind(invalid + ": The file is not valid JSON: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

}  // namespace
}  // namespace brevanto
