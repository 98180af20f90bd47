// `brevanto shoot`: the formats listed, a plan for every format saved and read back
// with jq (sorted, no null), its lines written by the stand-in model server, the
// saved plans listed and one shown as a person reads it and as a script.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

class ShootCommandTest : public CommandTest {
 protected:
  ProgramRun brevanto(std::vector<std::string> args) const { return inOwnHome(std::move(args)); }
  fs::path shoots() const { return dir / "data" / "Brevanto" / "Shoots"; }
  fs::path answers(const std::string& json) const {
    const auto file = dir / "answers.json";
    writeFileAtomically(file, json);
    return file;
  }
  std::string jq(const std::string& filter, const fs::path& file) const {
    const auto run = runCommand({"jq", "-r", filter, file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  SseStandIn server;
};

TEST_F(ShootCommandTest, FormatsAndAPlanOfEachSavedSortedWithoutNull) {
  const auto listed = brevanto({"shoot", "formats"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("yc-launch \u00B7 YC launch (60 s)\n  The YC-style launch, on your couch\n"))
      << listed.out;
  EXPECT_NE(listed.out.find("  Teaser: s01 3.75 s, s05 3 s, s08 5.25 s, s09 3 s\n"), std::string::npos);
  EXPECT_NE(listed.out.find("couch-interview \u00B7 Couch interview (90 s)"), std::string::npos);
  EXPECT_NE(listed.out.find("Cameras: 2 cameras; people: 2; lines: questions"), std::string::npos);

  const auto file = answers(R"({"product": "Acme", "oneLine": "Edits itself", "url": "acme.dev",
      "devices": ["mac", "iphone"], "drone": "own", "names": ["Ada"]})");
  for (const char* format : {"yc-launch", "walk-talk", "couch-interview", "feature-tour", "problem-solution",
                             "testimonial", "founder-story"}) {
    SCOPED_TRACE(format);
    const auto planned = brevanto({"shoot", "plan", format, file.string(), "--lines", "none", "--id", format});
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find("Lines by: nobody yet\n"), std::string::npos) << planned.out;
    const auto saved = shoots() / (std::string(format) + ".json");
    EXPECT_EQ(jq("[paths(. == null)] | length", saved), "0\n") << "never null";
    const std::string text = readFile(saved);
    EXPECT_EQ(runCommand({"jq", "-S", ".", saved.string()}).out, text) << "keys already sorted, pretty";
    EXPECT_EQ(jq(".formatID + \" \" + .answers.product + \" \" + .answers.drone", saved),
              std::string(format) + " Acme own\n");
    EXPECT_NE(jq("[.shots[] | select(.source == \"drone\")] | length", saved), "0\n") << "aerial shots planned";
    EXPECT_TRUE(jq(".created", saved).ends_with("Z\n"));
  }
  EXPECT_EQ(jq("[.shots[].id] | join(\",\")", shoots() / "walk-talk.json"),
            "d-opener,s01,s02,s03,d-tracking-breather,s04,s05,s06,s07,d-reveal-show,s08,s09,d-closer,s10\n");

  const auto all = brevanto({"shoot", "list"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(std::ranges::count(all.out, '\n'), 7);
  EXPECT_NE(all.out.find("yc-launch  "), std::string::npos);
}

TEST_F(ShootCommandTest, TheModelWritesTheLinesAndTheScriptReadsLikeThePlan) {
  ASSERT_EQ(brevanto({"llm", "use", "custom", "--base-url", server.address("/v1")}).status, 0);
  const Json written = {{"shots", Json::array({{{"id", "s01"}, {"lines", "I'm Ada. This is Acme."}},
                                               {{"id", "s04"}, {"lines", "It cuts retakes."}}})},
                        {"graphics", Json::array()},
                        {"note", "No investors named."}};
  server.script({SseFixture::chatAnswer("```json\n" + written.dump() + "\n```")});
  const auto file = answers(R"({"product": "Acme", "url": "acme.dev", "devices": ["mac"]})");
  const auto planned = brevanto({"shoot", "plan", "yc-launch", file.string(), "--id", "launch"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_NE(planned.out.find("Acme \u00B7 YC launch (launch)\n"), std::string::npos) << planned.out;
  EXPECT_NE(planned.out.find("Note: No investors named.\n"), std::string::npos);
  EXPECT_NE(planned.out.find("  - 7 shots have no lines yet (s02, s03, s05, s06, s07, s08, s09)\n"), std::string::npos)
      << planned.out;
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(jq(".linesBy", shoots() / "launch.json"),
            parseJson(server.requests()[0].body)["model"].get<std::string>() + "\n")
      << "the model that wrote them";

  const auto script = brevanto({"shoot", "show", "launch", "--script"});
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_EQ(
      script.out,
      "# Acme \u00B7 YC launch\n\n"
      "## s01 \u00B7 Hook \u00B7 MCU A\n"
      "[note: MCU \u00B7 camera A \u00B7 To lens \u00B7 static. Your name, the company, the one-line what. Look "
      "into the lens.]\nI'm Ada. This is Acme.\n\n"
      "## s04 \u00B7 Features \u00B7 MCU A\n"
      "[note: MCU \u00B7 camera A \u00B7 To lens \u00B7 static. Feature one, in plain words.]\nIt cuts retakes.\n");
  const auto shown = brevanto({"shoot", "show", "launch", "--order", "shooting"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Shots (shooting order):\n couch \u00B7 Camera A \u00B7 tripod \u00B7 seated couch\n"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("Teaser: s01 3.75 s, s05 3 s, s08 5.25 s, s09 3 s\n"), std::string::npos);

  // A refused key: the plan is saved all the same, saying why.
  SseFixture refused;
  refused.status = 401;
  refused.headers = {{"Content-Type", "application/json"}};
  refused.body = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
  server.script({refused});
  const auto again = brevanto({"shoot", "plan", "walk-talk", file.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Note: Lines not written: the saved API key was refused. Add a working key in Settings "
                           "\u203A AI, or write the lines here.\n"),
            std::string::npos)
      << again.out;
}

TEST_F(ShootCommandTest, WhatCannotBePlannedIsRefusedAndNothingSaved) {
  const auto file = answers(R"({"product": "Acme"})");
  const struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"shoot", "plan", "tutorial", file.string(), "--lines", "none"}, "tutorial isn't a Director format."},
      {{"shoot", "plan", "yc-launch", answers(R"({"product": "  "})").string(), "--lines", "none"},
       "Say what you're launching (the product's name)."},
      {{"shoot", "plan", "yc-launch", file.string(), "--id", "../../x"}, "can't name a file"},
      {{"shoot", "plan", "yc-launch", file.string(), "--lines", "maybe"}, "--lines is model or none."},
      {{"shoot", "plan", "yc-launch", (dir / "none.json").string()}, "can't be read as answers"},
      {{"shoot", "show", "../x"}, "No shoot ../x; see brevanto shoot list."},
      {{"shoot", "show", "nothing"}, "No shoot nothing"},
      {{"shoot"}, "Usage: brevanto shoot formats"},
  };
  for (const auto& c : cases) {
    const auto run = brevanto(c.args);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(shoots()) && !fs::is_empty(shoots()));
  const auto empty = brevanto({"shoot", "list"});
  EXPECT_EQ(empty.out, "No shoots yet. Plan one with: brevanto shoot plan FORMAT ANSWERS.json\n");
}

}  // namespace
}  // namespace brevanto::testing
