#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

using MomentsCommand = testing::CommandTest;

TEST_F(MomentsCommand, PrintsTheMomentsByRulesAsJson) {
  const fs::path project = copyOfDemo("take.brevn");
  writeFileAtomically(project / "transcript.json", R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
    {"text": "Can", "startMs": 0, "endMs": 300}, {"text": "Brevanto", "startMs": 350, "endMs": 800},
    {"text": "cut", "startMs": 850, "endMs": 1000}, {"text": "this?", "startMs": 1050, "endMs": 1300},
    {"text": "We", "startMs": 8000, "endMs": 8200}, {"text": "saved", "startMs": 8250, "endMs": 8500},
    {"text": "40%", "startMs": 8550, "endMs": 8900}, {"text": "today.", "startMs": 8950, "endMs": 9300}]})");
  for (const auto& args : {std::vector<std::string>{"moments", project.string(), "--rules"},
                           std::vector<std::string>{"moments", "--rules", project.string()}}) {
    auto run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(parseJson(run.out), parseJson(R"({
      "hook": {"words": [0, 3], "text": "Can Brevanto cut this?"},
      "keyPhrases": [{"words": [6, 6], "text": "40"}],
      "mentions": [{"words": [1, 1], "text": "Brevanto", "kind": "name"},
                   {"words": [6, 7], "text": "40% today", "kind": "number"}],
      "sectionStarts": [], "picker": "rules"})"));
  }
}

TEST_F(MomentsCommand, RefusesWhatItCannotUse) {
  const fs::path project = copyOfDemo("take.brevn");
  for (const auto& args : {std::vector<std::string>{"moments"}, std::vector<std::string>{"moments", "--rules"},
                           std::vector<std::string>{"moments", project.string(), "--rules", "--rules"},
                           std::vector<std::string>{"moments", project.string(), project.string()}}) {
    auto usage = runProgram(args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "Usage: brevanto moments PROJECT.brevn [--rules]\n");
  }
  writeFileAtomically(project / "transcript.json", R"({"version": 1, "locale": "en-US", "words": []})");
  auto unreadable = runProgram({"moments", project.string(), "--rules"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err, (project / "transcript.json").string() + ": Key \"source\" is missing.\n");
}

}  // namespace
}  // namespace brevanto
