/*
 * Runs the cleanup command on a copy of the demo whose transcript and edit are replaced, and
 * compares the whole printed report. The report goes from hits in the words, to proposed cuts with
 * their context, to a JSON cut list holding the proposals that aren't kept. Because the text is
 * matched exactly, a change to a threshold, a rounding or the layout shows up here. The second
 * test covers the refusals, which give status 2 and one line on standard error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

using CleanupCommand = testing::CommandTest;

TEST_F(CleanupCommand, PrintsHitsProposalsAndTheCutList) {
  const fs::path project = copyOfDemo("take.brevn");
  writeFileAtomically(project / "transcript.json",
                      R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
    {"text": "Um,", "startMs": 1000, "endMs": 1300}, {"text": "we", "startMs": 1400, "endMs": 1500},
    {"text": "we", "startMs": 1550, "endMs": 1700}, {"text": "need", "startMs": 1750, "endMs": 1950},
    {"text": "a", "startMs": 2000, "endMs": 2050}, {"text": "plan.", "startMs": 2100, "endMs": 2400},
    {"text": "Actually,", "startMs": 3500, "endMs": 3900}, {"text": "it\u001b[2J", "startMs": 3950, "endMs": 4100},
    {"text": "works.", "startMs": 4150, "endMs": 4500}]})");
  // The edit already cut the last second of the recording. The first sentence is the
  // take's hook: its repeated "we" stays.
  writeFileAtomically(project / "edit.json", R"({"timeline": {"sourceDurationMs": 6400,
    "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 5400, "speed": 1}]}})");

  auto run = runProgram({"cleanup", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Filler and stutter cuts run to the start of the next word, not the end of their own: "Um,"
  // ends at 1300 but is cut to 1400. Pauses leave some silence beside the speech: between 2400 and
  // 3500 the cut is 2520 to 3380, 120 ms in from both sides, and its 860 ms prints as 0.9 s. The
  // last cut reaches 6400, the recording's end, although the edit stops at 5400. The hook keeps
  // only the stutter; the filler in the same sentence is still cut. The escape character prints as
  // U+FFFD, so it can't act on a terminal.
  EXPECT_EQ(run.out,
            "Project: take (9 words, en-US)\n"
            "\n"
            "Hits: 3\n"
            "  filler   at    1.00 s  word 1       \"Um,\"\n"
            "  stutter  at    1.40 s  word 2       \"we\"\n"
            "  filler   at    3.50 s  word 7       \"Actually,\"\n"
            "\n"
            "Proposed cuts: 6\n"
            "    1. pause        0.00 s to 0.90 s  0.9 s before you start\n"
            "       \u00AB\u00B7\u00BB Um, we we need\n"
            "    2. filler       1.00 s to 1.40 s  Um,\n"
            "       \u00ABUm,\u00BB we we need a\n"
            "    3. stutter      1.40 s to 1.55 s  we\n"
            "       Um, \u00ABwe\u00BB we need a plan.\n"
            "       kept: in the hook\n"
            "    4. pause        2.52 s to 3.38 s  0.9 s pause\n"
            "       we need a plan. \u00AB\u00B7\u00BB Actually, it\uFFFD[2J works.\n"
            "    5. filler       3.50 s to 3.95 s  Actually,\n"
            "       we need a plan. \u00ABActually,\u00BB it\uFFFD[2J works.\n"
            "    6. pause        5.00 s to 6.40 s  1.4 s after you finish\n"
            "       plan. Actually, it\uFFFD[2J works. \u00AB\u00B7\u00BB\n"
            "\n"
            "Cut list (5 of the proposals):\n"
            "[\n"
            "  {\n    \"op\": \"cut_range\",\n    \"sourceFromMs\": 0,\n    \"sourceToMs\": 900\n  },\n"
            "  {\n    \"op\": \"cut_range\",\n    \"sourceFromMs\": 1000,\n    \"sourceToMs\": 1400\n  },\n"
            "  {\n    \"op\": \"cut_range\",\n    \"sourceFromMs\": 2520,\n    \"sourceToMs\": 3380\n  },\n"
            "  {\n    \"op\": \"cut_range\",\n    \"sourceFromMs\": 3500,\n    \"sourceToMs\": 3950\n  },\n"
            "  {\n    \"op\": \"cut_range\",\n    \"sourceFromMs\": 5000,\n    \"sourceToMs\": 6400\n  }\n"
            "]\n");
}

TEST_F(CleanupCommand, RefusesWhatItCannotUse) {
  const fs::path project = copyOfDemo("take.brevn");
  auto usage = runProgram({"cleanup"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "Usage: brevanto cleanup PROJECT.brevn\n");

  // An empty word list is not what fails here: the missing "source" key is, and the message starts
  // with the path of the transcript rather than the project folder.
  writeFileAtomically(project / "transcript.json", R"({"version": 1, "locale": "en-US", "words": []})");
  auto unreadable = runProgram({"cleanup", project.string()});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err, (project / "transcript.json").string() + ": Key \"source\" is missing.\n");
}

}  // namespace
}  // namespace brevanto
