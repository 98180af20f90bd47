/*
 * Checks the record of decisions kept in a project's decisions.jsonl, one JSON object per line.
 * The first tests append entries and read them back directly, with damaged lines and a symbolic
 * link in the way. The summary test covers how a call's arguments are shortened to one line. The
 * last test goes through the tool registry, where note_decision writes to the same file and
 * decision_log reads it, with a fixed clock so that dates can be compared exactly.
 */
#include <gtest/gtest.h>

#include "ToolTesting.h"
#include "assistant/DecisionLog.h"
#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::callTool;
using Date = DecisionEntry::Date;

constexpr Date kMarch4 = Date(std::chrono::seconds(1'741'079'700));  // 2025-03-04T09:15:00Z

class Decisions : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    fs::create_directories(project);
  }
  fs::path log() const { return project / "decisions.jsonl"; }
  // Built from the base class's scratch folder, which exists before this member is initialised.
  fs::path project = dir / "Talk.brevn";
};

TEST_F(Decisions, AppendingWritesOneSortedLineEach) {
  DecisionEntry plain{kMarch4, "cut_words", "from: 1 · to: 3", "agent: Claude/2", std::nullopt, std::nullopt};
  DecisionLog::append(plain, project);
  // The line is compared byte for byte: keys in alphabetical order, slashes escaped, a line break
  // at the end. The two empty optionals leave no key at all.
  EXPECT_EQ(readFile(log()),
            "{\"by\":\"agent: Claude\\/2\",\"date\":\"2025-03-04T09:15:00Z\",\"summary\":\"from: 1 · to: 3\","
            "\"tool\":\"cut_words\"}\n");
  DecisionEntry noted{kMarch4 + std::chrono::milliseconds(1500), "note_decision", "Warm", "assistant", "Sunset",
                      std::vector<std::string>{"Cool", "None"}};
  DecisionLog::append(noted, project);
  const auto entries = DecisionLog::read(project, 50);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0], plain);
  EXPECT_FALSE(entries[0].why);
  EXPECT_FALSE(entries[0].alternatives);
  // The 1.5 s offset comes back as 1 s, so the fraction is cut off and not rounded up. An entry
  // with a fraction therefore doesn't equal itself after a round trip.
  EXPECT_EQ(entries[1].date, kMarch4 + std::chrono::seconds(1)) << "whole seconds";
  EXPECT_EQ(entries[1].alternatives, (std::vector<std::string>{"Cool", "None"}));
}

TEST_F(Decisions, ReadingKeepsTheLastLinesAndSkipsDamagedOnes) {
  for (int i = 0; i < 5; ++i)
    DecisionLog::append({kMarch4, "t" + std::to_string(i), "", "you", std::nullopt, std::nullopt}, project);
  std::string text = readFile(log());
  // Puts a damaged line and an empty one just before the last entry, t4.
  text.insert(text.rfind("{\"by\""), "{not json\n\n");
  writeFileAtomically(log(), text);
  const auto tools = [&](std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& e : DecisionLog::read(project, limit)) out.push_back(e.tool);
    return out;
  };
  // The last three lines are t3, the damaged one and t4, which leaves two entries. The empty line
  // takes no place in the limit, or t3 would have dropped out.
  EXPECT_EQ(tools(3), (std::vector<std::string>{"t3", "t4"})) << "the damaged line counts toward the limit";
  EXPECT_EQ(tools(50), (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4"}));
  // A project folder that doesn't exist reads as an empty log, not as an error.
  EXPECT_TRUE(DecisionLog::read(dir / "None.brevn", 5).empty());
}

TEST_F(Decisions, AppendingNeverFollowsALinkOutOfTheProject) {
  const fs::path outside = dir / "elsewhere.txt";
  writeFileAtomically(outside, "mine\n");
  // The log's own name is a link to a file outside the project, so a plain append would write into
  // that file.
  fs::create_symlink(outside, log());
  DecisionLog::append({kMarch4, "cut_words", "", "you", std::nullopt, std::nullopt}, project);
  EXPECT_EQ(readFile(outside), "mine\n");
}

TEST(DecisionSummary, OneLineOfTheFirstSixArguments) {
  struct Case {
    const char* arguments;
    const char* summary;
  };
  // Arguments are taken in key order. Arrays show their count, objects their keys, true and false
  // become 1 and 0, and 3.0 loses its fraction. The project, html and script arguments are left
  // out, and a seventh argument is dropped.
  const Case cases[] = {
      {R"({"b": 2, "a": ["x", "y"], "c": {"z": 1, "y": 2}})", "a: 2 items · b: 2 · c: y, z"},
      {R"({"project": "latest", "html": "<p>", "script": "s"})", ""},
      {R"({"on": true, "off": false, "size": 1.5, "whole": 3.0, "none": null})",
       "none: null · off: 0 · on: 1 · size: 1.5 · whole: 3"},
      {R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7})", "a: 1 · b: 2 · c: 3 · d: 4 · e: 5 · f: 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(DecisionLog::summary(Json::parse(c.arguments)), c.summary);
  }
  const std::string hundred(100, 'w');
  // A value of 100 characters is cut to 57 and an ellipsis, while one of 60 is kept whole.
  EXPECT_EQ(DecisionLog::summary(Json{{"text", hundred}, {"project", "latest"}}),
            "text: " + std::string(57, 'w') + "\u2026");
  EXPECT_EQ(DecisionLog::summary(Json{{"text", std::string(60, 'w')}}), "text: " + std::string(60, 'w'));
}

TEST_F(Decisions, TheToolsNoteAndReadBack) {
  ToolRegistry::Environment e;
  // Only "Talk" resolves. The error names "x" whatever was asked for, so finding that text in the
  // result shows that the resolver's message is passed on unchanged.
  e.resolveProject = [this](const Json& arguments, const ToolCallContext&) {
    if (stringArgument(arguments, "project") != "Talk") throw ToolError("No project matches \"x\". See list_projects.");
    return project;
  };
  e.now = [] { return kMarch4; };
  ToolRegistry registry(std::move(e));
  const auto person = ToolCallContext::person();
  const auto note = [&](Json arguments) {
    arguments["project"] = "Talk";
    return callTool(registry, "note_decision", std::move(arguments), person);
  };
  // The result is seen in the read below: the decision is trimmed, a blank reason is dropped, and
  // alternatives given as a plain string instead of an array are ignored.
  EXPECT_EQ(note(Json{{"decision", " Warm look "}, {"why", "   "}, {"alternatives", "Cool"}}).text, "Noted.");
  EXPECT_TRUE(note(Json{{"decision", "Music"}, {"why", "Calm"}, {"alternatives", Json::array({"Rock", "Jazz"})}}).ok);
  const ToolResult elsewhere =
      callTool(registry, "note_decision", Json{{"project", "Other"}, {"decision", "d"}, {"why", "w"}}, person);
  EXPECT_EQ(elsewhere.text, "No project matches \"x\". See list_projects.");

  const ToolResult read =
      callTool(registry, "decision_log", Json{{"project", "Talk"}}, ToolCallContext::agent("A", true));
  ASSERT_TRUE(read.ok) << read.text;
  // Just the two notes for "Talk" are there: the call for the other project wrote nothing. Both
  // are by "you" because a person's context made them, although an agent reads them.
  EXPECT_EQ(*read.structured, Json::parse(R"([
    {"date": "2025-03-04T09:15:00Z", "tool": "note_decision", "summary": "Warm look", "by": "you"},
    {"date": "2025-03-04T09:15:00Z", "tool": "note_decision", "summary": "Music", "by": "you", "why": "Calm",
     "alternatives": ["Rock", "Jazz"]}])"));

  // With the two notes this makes 80 entries. Reading adds none, or the last count would be
  // higher.
  for (int i = 0; i < 78; ++i) DecisionLog::append({kMarch4, "t", "", "you", std::nullopt, std::nullopt}, project);
  // Null stands for leaving the limit out.
  const auto count = [&](Json limit) {
    Json arguments = {{"project", "Talk"}};
    if (!limit.is_null()) arguments["limit"] = limit;
    return callTool(registry, "decision_log", arguments, person).structured->size();
  };
  EXPECT_EQ(count(nullptr), 50U);
  // A limit of 0 is raised to 1, and one that isn't a number, like "10" in quotes, falls back to
  // the default of 50.
  EXPECT_EQ(count(0), 1U);
  EXPECT_EQ(count("10"), 50U);
  EXPECT_EQ(count(100), 80U);
}

}  // namespace
}  // namespace brevanto
