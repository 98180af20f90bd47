#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

using MomentsCommand = testing::CommandTest;

TEST_F(MomentsCommand, PrintsTheMomentsByRulesAsJson) {
  const fs::path project = copyOfDemo("take.brevn");
  writeFileAtomically(project / "transcript.json",
                      R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
    {"text": "Can", "startMs": 0, "endMs": 300}, {"text": "Brevanto", "startMs": 350, "endMs": 800},
    {"text": "cut", "startMs": 850, "endMs": 1000}, {"text": "this?", "startMs": 1050, "endMs": 1300},
    {"text": "We", "startMs": 8000, "endMs": 8200}, {"text": "saved", "startMs": 8250, "endMs": 8500},
    {"text": "40%", "startMs": 8550, "endMs": 8900}, {"text": "today.", "startMs": 8950, "endMs": 9300}]})");
  // The flag may stand before or after the project, with the same result.
  for (const auto& args : {std::vector<std::string>{"moments", project.string(), "--rules"},
                           std::vector<std::string>{"moments", "--rules", project.string()}}) {
    auto run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Word ranges count from 0 and include both ends: [0, 3] is the four words of the question.
    // The key phrase drops the percent sign of "40%", while the mention keeps it inside "40%
    // today" and loses only the final full stop.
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
  // In turn: no project, the flag without a project, the flag given twice, and two projects.
  for (const auto& args : {std::vector<std::string>{"moments"}, std::vector<std::string>{"moments", "--rules"},
                           std::vector<std::string>{"moments", project.string(), "--rules", "--rules"},
                           std::vector<std::string>{"moments", project.string(), project.string()}}) {
    auto usage = runProgram(args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "Usage: brevanto moments PROJECT.brevn [--rules]\n");
  }
  // The transcript is valid JSON without its source key, so the message must name both the file
  // and the key.
  writeFileAtomically(project / "transcript.json", R"({"version": 1, "locale": "en-US", "words": []})");
  auto unreadable = runProgram({"moments", project.string(), "--rules"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err, (project / "transcript.json").string() + ": Key \"source\" is missing.\n");
}

// The command with settings of its own, and a model server on this computer.
class MomentsWithAModel : public MomentsCommand {
 protected:
  // The settings folder stays the same between calls, so one run can choose a provider for the
  // next. The bus address names a socket that the tests do not create, which keeps the program
  // away from the desktop session of whoever runs them.
  testing::ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    return testing::StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}})
        .wait(std::chrono::minutes(2));
  }

  void SetUp() override {
    MomentsCommand::SetUp();
    project = copyOfDemo("take.brevn");
    writeFileAtomically(project / "transcript.json",
                        R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
      {"text": "Hi", "startMs": 0, "endMs": 300}, {"text": "there.", "startMs": 350, "endMs": 700},
      {"text": "Can", "startMs": 2000, "endMs": 2300}, {"text": "Brevanto", "startMs": 2350, "endMs": 2800},
      {"text": "cut", "startMs": 2850, "endMs": 3000}, {"text": "this?", "startMs": 3050, "endMs": 3300},
      {"text": "We", "startMs": 9000, "endMs": 9200}, {"text": "saved", "startMs": 9250, "endMs": 9500},
      {"text": "40%", "startMs": 9550, "endMs": 9900}, {"text": "today.", "startMs": 9950, "endMs": 10300}]})");
    // Taken last, because it needs the project and its transcript in place.
    rules = parseJson(run({"moments", project.string(), "--rules"}).out);
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  testing::SseStandIn server;
  fs::path project;
  Json rules;
};

TEST_F(MomentsWithAModel, WithoutALocalProviderTheRulesAnswer) {
  // Confirms that set-up got a real answer from the rules, so the comparisons below mean
  // something.
  ASSERT_EQ(rules["picker"], "rules");
  // The default provider, and one that is not on this computer, are never asked.
  for (const auto& use : {std::vector<std::string>{"llm", "use", "onDevice"},
                          std::vector<std::string>{"llm", "use", "custom", "--base-url", server.address("/v1")}}) {
    ASSERT_EQ(run(use).status, 0);
    const auto moments = run({"moments", project.string()});
    EXPECT_EQ(moments.status, 0) << moments.err;
    EXPECT_EQ(parseJson(moments.out), rules);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MomentsWithAModel, TheLocalModelsDraftIsChecked) {
  ASSERT_EQ(run({"llm", "use", "thisMac", "--base-url", server.address("/v1")}).status, 0);
  // The model answers with sentence numbers and quoted words, which the command turns into word
  // indexes. Sentence 1 is words 2 to 5, "saved 40%" in sentence 2 is words 7 and 8, and a section
  // starting at sentence 2 starts at word 6.
  server.script(
      {testing::SseFixture::chatAnswer(R"({"hookSentence": 1, "keyPhrases": [{"sentence": 2, "words": "saved 40%"}],
    "mentions": [{"sentence": 1, "words": "Brevanto", "kind": "name"}], "sectionStarts": [2]})")});
  const auto moments = run({"moments", project.string()});
  ASSERT_EQ(moments.status, 0) << moments.err;
  EXPECT_EQ(parseJson(moments.out), parseJson(R"({
    "hook": {"words": [2, 5], "text": "Can Brevanto cut this?"},
    "keyPhrases": [{"words": [7, 8], "text": "saved 40"}],
    "mentions": [{"words": [3, 3], "text": "Brevanto", "kind": "name"}],
    "sectionStarts": [6], "picker": "on-device"})"));
  ASSERT_EQ(server.requests().size(), 1U);
  const Json request = parseJson(server.requests()[0].body);
  EXPECT_EQ(request["response_format"]["type"], "json_schema");
  EXPECT_EQ(request["response_format"]["json_schema"]["name"], "MomentsDraft");
  EXPECT_EQ(request["messages"][1]["content"],
            "Numbered sentences:\n[0] Hi there.\n[1] Can Brevanto cut this?\n[2] We saved 40% today.");
}

// A transcript of `count` long words in sentences of five, 2 s apart.
void writeLongTake(const fs::path& project, int count) {
  Json words = Json::array();
  for (int i = 0; i < count; ++i) {
    // The integer division picks the sentence and the remainder the place in it: word 7 is the
    // third word of sentence 1, so it starts at 2000 + 600 = 2600 ms and ends at 2850.
    const double t = (i / 5) * 2000.0 + (i % 5) * 300.0;
    words.push_back({{"text", std::string("abcdefghijklmnopqrstuvwxyz") + (i % 5 == 4 ? "." : "")},
                     {"startMs", t},
                     {"endMs", t + 250}});
  }
  writeFileAtomically(project / "transcript.json",
                      Json{{"version", 1}, {"locale", "en-US"}, {"source", "microphone"}, {"words", words}}.dump());
}

TEST_F(MomentsWithAModel, TakesOfAtMost3000WordsAreSentWithinTheirBudget) {
  ASSERT_EQ(run({"llm", "use", "thisMac", "--base-url", server.address("/v1")}).status, 0);
  server.script({testing::SseFixture::chatAnswer(
      R"({"hookSentence": 3, "keyPhrases": [], "mentions": [], "sectionStarts": []})")});
  writeLongTake(project, 3000);
  const auto asked = run({"moments", project.string()});
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(parseJson(asked.out)["picker"], "on-device");
  ASSERT_EQ(server.requests().size(), 1U);
  // 600 sentences of 134 characters: each cut to 80.
  const std::string prompt = parseJson(server.requests()[0].body)["messages"][1]["content"];
  std::size_t lines = 0;
  // Starting from the first line break skips the heading, so the first line examined is the one
  // numbered [0].
  for (std::size_t at = prompt.find('\n'); at != std::string::npos; at = prompt.find('\n', at + 1)) {
    // On the last line find returns npos, the largest size_t, so the minimum falls back to the end
    // of the prompt.
    const std::size_t end = std::min(prompt.find('\n', at + 1), prompt.size());
    const std::string line = prompt.substr(at + 1, end - at - 1);
    const std::string head = "[" + std::to_string(lines++) + "] ";
    ASSERT_EQ(line.substr(0, head.size()), head);
    // The number in front is left out of the measure because it grows from "[0] " to "[599] "; the
    // 80 applies to the sentence alone.
    EXPECT_EQ(line.size() - head.size(), 80U) << line;
  }
  EXPECT_EQ(lines, 600U);

  // One word over the limit, with the local provider still chosen, so only the length can explain
  // the change to the rules. The request count stays at the 1 from the run before.
  writeLongTake(project, 3001);
  const auto rulesOnly = run({"moments", project.string()});
  ASSERT_EQ(rulesOnly.status, 0) << rulesOnly.err;
  EXPECT_EQ(parseJson(rulesOnly.out)["picker"], "rules");
  EXPECT_EQ(server.requests().size(), 1U) << "3001 words are not sent";
}

TEST_F(MomentsWithAModel, AFailingOrMalformedAnswerGivesTheRulesAndOneLogLine) {
  ASSERT_EQ(run({"llm", "use", "thisMac", "--base-url", server.address("/v1")}).status, 0);
  testing::SseFixture refused;
  refused.status = 500;
  refused.body = "model not loaded";
  // Three ways to fail: an error status, prose instead of JSON, and JSON with a string where the
  // sentence number belongs. In each case the command still exits with 0.
  for (const auto& fixture : {refused, testing::SseFixture::chatAnswer("Sure! Here are the moments."),
                              testing::SseFixture::chatAnswer(R"({"hookSentence": "one"})")}) {
    SCOPED_TRACE(fixture.body);
    server.script({fixture});
    const auto moments = run({"moments", project.string()});
    EXPECT_EQ(moments.status, 0) << moments.err;
    EXPECT_EQ(parseJson(moments.out), rules);
    EXPECT_EQ(count(moments.err, "Take moments fell back to rules: "), 1U) << moments.err;
  }
  // One request for each of the three answers, so a failed one is not tried again.
  EXPECT_EQ(server.requests().size(), 3U);
}

}  // namespace
}  // namespace brevanto
