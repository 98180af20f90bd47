/*
 * Runs the built program as a child process and checks its exit status, its output and the
 * requests that reached a scripted model server. Most tests first store the server's address with
 * "llm use", then script the replies in the order the program will ask for them: the model list,
 * then one reply for each call to the model. A reply that holds a tool call makes the program run
 * or refuse the tool and call again with the result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunProgram.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::json;

// Takes the whole delta, so that the same event shape can carry either text or a tool call.
std::string chunk(const Json& delta) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", delta}}})}}.dump() + "\n\n";
}
// A streamed reply with text, a tool call or both; an empty string leaves that part out. The
// arguments travel as a string of JSON, not as an object: from 0 and to 2 become
// "{\"from\":0,\"to\":2}".
SseFixture answer(const std::string& text, const std::string& tool = {}, const Json& args = Json::object()) {
  SseFixture f;
  if (!text.empty()) f.body += chunk({{"content", text}});
  if (!tool.empty())
    f.body += chunk({{"tool_calls", Json::array({{{"index", 0}, {"id", "call_" + tool}, {"type", "function"},
                                                  {"function", {{"name", tool}, {"arguments", args.dump()}}}}})}});
  f.body += "data: [DONE]\n\n";
  return f;
}
// The embedding model stands first on purpose: a program that took the first entry blindly would
// not pick local-chat.
SseFixture modelList() {
  SseFixture f;
  f.headers = {{"Content-Type", "application/json"}};
  f.body = R"({"object":"list","data":[{"id":"all-minilm-embed"},{"id":"local-chat"}]})";
  f.framing = SseFixture::Framing::sized;
  return f;
}

// The command with settings of its own, no keyring, and a model server on this
// computer chosen by its address alone.
class AssistantCommandTest : public CommandTest {
 protected:
  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"HOME", dir.string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}};
  }
  // The arguments are taken by value because the program's path is put in front of them. The input
  // is what the child reads as typed answers.
  ProgramRun brevanto(std::vector<std::string> args, const std::string& input = {}) const {
    args.insert(args.begin(), BV_PROGRAM);
    return StartedProgram(args, environment(), input).wait(std::chrono::minutes(2));
  }
  // Returns void because ASSERT_EQ leaves the function it stands in with a bare return.
  void useLocalServer(const std::string& base) const {
    const auto used = brevanto({"llm", "use", "thisMac", "--base-url", base});
    ASSERT_EQ(used.status, 0) << used.err;
  }
  // The index counts every request, the model list included, so the first call to the model is
  // body(1).
  Json body(std::size_t i) const { return Json::parse(server.requests().at(i).body); }
  SseStandIn server;
};

// The "n" on the input refuses the cut, while the project details run without a question.
TEST_F(AssistantCommandTest, AsksAtTheTerminalAndTellsTheModelTheAnswer) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  server.script({modelList(), answer("Looking first.", "get_project"), answer("", "cut_words", {{"from", 0}, {"to", 2}}),
                 answer("Left it as it was.")});
  const auto run = brevanto({"assistant", project.string(), "Cut the first two words"}, "n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The input is not echoed, so the tool's result follows the "[y/N]" prompt on the same line.
  EXPECT_EQ(run.out,
            "Looking first.\n"
            "- Project details: done\n"
            "Allow Cut words?\n"
            "  from: 0\n"
            "  to: 2\n"
            "Allow? [y/N] - Cut words: failed (Not applied)\n"
            "Left it as it was.\n");
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
  EXPECT_EQ(body(1)["model"], "local-chat") << "the first chat model the server lists";
  // The third call to the model ends with the refused tool's result, which tells the model what
  // the person decided.
  const Json messages = body(3)["messages"];
  EXPECT_EQ(messages.back()["content"], "The user didn't allow cut words. Ask what they'd like instead.");
  EXPECT_NE(body(1)["messages"][0]["content"].get<std::string>().find("The open project is " + project.string() + ";"),
            std::string::npos);
}

// The call lacks its arguments and so fails, which shows that the tool was reached with no prompt
// before it.
TEST_F(AssistantCommandTest, YesRunsListedChangesWithoutAsking) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  server.script({modelList(), answer("", "cut_words", Json::object()), answer("Done.")});
  const auto run = brevanto({"assistant", "--yes", project.string(), "Cut something"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Allow"), std::string::npos) << run.out;
  EXPECT_EQ(run.out, "- Cut words: failed (cut_words needs from, to.)\nDone.\n");
}

// Without a project path the command opens the home chat, whose system message holds the home
// screen's settings and whose last tool is ask_choices.
TEST_F(AssistantCommandTest, TheHomeChatPrintsQuestionChips) {
  useLocalServer(server.address("/v1"));
  const Json questions = {{"questions", Json::array({{{"question", "Who is it for?"}, {"options", {"Developers", "Designers"}}}})}};
  server.script({modelList(), answer("", "ask_choices", questions), answer("Tell me who it is for.")});
  const auto run = brevanto({"assistant", "Write a launch script"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Who is it for?\n  1. Developers\n  2. Designers\nTell me who it is for.\n");
  const Json first = body(1);
  EXPECT_NE(first["messages"][0]["content"].get<std::string>().find("The home screen's settings:\n"), std::string::npos);
  EXPECT_EQ(first["tools"].back()["function"]["name"], "ask_choices");
}

// Nothing is configured here. A missing model gives status 1; a missing message or a project file
// that doesn't exist gives 2.
TEST_F(AssistantCommandTest, WithoutAModelItSaysHowToSetOneUp) {
  const auto run = brevanto({"assistant", "hello"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Set up a provider with brevanto llm use"), std::string::npos) << run.err;
  EXPECT_EQ(brevanto({"assistant"}).status, 2);
  EXPECT_EQ(brevanto({"assistant", (dir / "nothing.brevn").string(), "hi"}).status, 2);
}

TEST_F(AssistantCommandTest, AFailedTurnIsOneSentenceAndStatusOne) {
  useLocalServer(server.address("/v1"));
  SseFixture refused;
  refused.status = 500;
  refused.body = "model not loaded";
  refused.framing = SseFixture::Framing::sized;
  // The model list succeeds, so the failure falls on the call to the model itself, and the
  // server's own words must reach the error output.
  server.script({modelList(), refused});
  const auto run = brevanto({"assistant", "hello"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("model not loaded"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace brevanto::testing
