#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <nlohmann/json.hpp>

#include "RunProgram.h"
#include "support/FakeDecisionService.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::json;

// One server-sent event in the shape of a streamed chat completion: a data line with the JSON,
// then the blank line that ends the event. A delta of {"content": "Hi"} becomes the delta of
// choice 0.
std::string chunk(const Json& delta) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", delta}}})}}.dump() + "\n\n";
}
// Text comes first, then at most one tool call, then the end mark. The arguments are dumped to a
// string because the chat completions format carries them as JSON inside a string. With neither
// text nor tool the body is the end mark alone, which a later test uses as an empty answer.
SseFixture answer(const std::string& text, const std::string& tool = {}, const Json& args = Json::object()) {
  SseFixture f;
  if (!text.empty()) f.body += chunk({{"content", text}});
  if (!tool.empty())
    f.body += chunk({{"tool_calls", Json::array({{{"index", 0},
                                                  {"id", "call_" + tool},
                                                  {"type", "function"},
                                                  {"function", {{"name", tool}, {"arguments", args.dump()}}}}})}});
  f.body += "data: [DONE]\n\n";
  return f;
}
// A plain JSON reply instead of events. The embedding model is listed first on purpose for the
// checks: a program that took the first entry blindly would not ask for local-chat.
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
  // Every run in a test gets the same folders, so what llm use, llm limits or decisions use saves
  // is there for the next process. The bus address points into the test's own folder.
  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"HOME", dir.string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}};
  }
  // Each call is a new process with two minutes to finish. The input is what the person types;
  // when it is left empty, a question on a card finds no answer, which counts as no.
  ProgramRun brevanto(std::vector<std::string> args, const std::string& input = {}) const {
    args.insert(args.begin(), BV_PROGRAM);
    return StartedProgram(args, environment(), input).wait(std::chrono::minutes(2));
  }
  // No model is named, so the assistant has to ask the server for its list first. That is why the
  // scripts below begin with modelList().
  void useLocalServer(const std::string& base) const {
    const auto used = brevanto({"llm", "use", "thisMac", "--base-url", base});
    ASSERT_EQ(used.status, 0) << used.err;
  }
  // Request 0 is the model list, so the first chat request is body(1). An index past the last
  // request throws and fails the test.
  Json body(std::size_t i) const { return Json::parse(server.requests().at(i).body); }
  SseStandIn server;
};

TEST_F(AssistantCommandTest, AsksAtTheTerminalAndTellsTheModelTheAnswer) {
  const auto project = copyOfDemo("Demo.brevn");
  // This is the data folder the environment names, so the skill counts as the person's own.
  std::filesystem::create_directories(dir / "data" / "Brevanto" / "skills" / "brand-intro");
  std::ofstream(dir / "data" / "Brevanto" / "skills" / "brand-intro" / "SKILL.md")
      << "---\ndescription: Use for intros\n---\nDo it.";
  useLocalServer(server.address("/v1"));
  // One question takes three chat answers, because the outcome of a tool goes back to the model in
  // a further request: the project is read, the cut is proposed and refused, and the last answer
  // closes the turn.
  server.script({modelList(), answer("Looking first.", "get_project"),
                 answer("", "cut_words", {{"from", 0}, {"to", 2}}), answer("Left it as it was.")});
  // The single "n" answers the card for the cut. Reading the project shows no card and takes no
  // input.
  const auto run = brevanto({"assistant", project.string(), "Cut the first two words"}, "n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Looking first.\n"
            "- Project details: done\n"
            "Allow Cut words?\n"
            "  Project: \u201CDemo\u201D\n"
            "  from: 0\n"
            "  to: 2\n"
            "Allow? [y/N] - Cut words: failed (Not applied)\n"
            "Left it as it was.\n"
            // A tool succeeded, so the follow-ups that suit the project come last.
            "  1. Remove the ums and long pauses\n"
            "  2. Add bold captions at the bottom\n"
            "  3. Zoom in where I clicked\n");
  // One request for the list and three for the chat; saving the address sent none.
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
  EXPECT_EQ(body(1)["model"], "local-chat") << "the first chat model the server lists";
  // The last message of the third chat request is what the model was told about the refused cut.
  const Json messages = body(3)["messages"];
  EXPECT_EQ(messages.back()["content"], "The user didn't allow cut words. Ask what they'd like instead.");
  const std::string prompt = body(1)["messages"][0]["content"];
  EXPECT_NE(prompt.find("The open project is " + project.string() + ";"), std::string::npos);
  // The skills catalogue, as the editor's chat has it: the person's and the program's.
  EXPECT_NE(prompt.find("- brand-intro: Use for intros\n"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("- human-script: "), std::string::npos) << prompt;
}

TEST_F(AssistantCommandTest, AnAllowedCardRunsTheChange) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  // Both ends of the range count: from 0 to 1 takes out the two words quoted in the result, "Hi,
  // this".
  server.script({modelList(), answer("", "cut_words", {{"from", 0}, {"to", 1}}), answer("Cut.")});
  const auto run = brevanto({"assistant", project.string(), "Cut the first two words"}, "y\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Allow Cut words?\n"
            "  Project: \u201CDemo\u201D\n"
            "  from: 0\n"
            "  to: 1\n"
            "Allow? [y/N] - Cut words: done (6.4 s \u2192 5.7 s \u00B7 cuts \u201CHi, this\u201D)\n"
            "Cut.\n"
            // Cut into two segments: the ums are no longer offered.
            "  1. Add bold captions at the bottom\n"
            "  2. Zoom in where I clicked\n"
            "  3. Add calm music that gets quieter when I talk\n");
  // The registry logged the change as the assistant's.
  std::ifstream log(project / "decisions.jsonl");
  const std::string line((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(line.find("\"cut_words\""), std::string::npos) << line;
  // The quotes are part of the search, so the match must be a whole JSON string and not a piece of
  // a longer one.
  EXPECT_NE(line.find("\"assistant\""), std::string::npos) << line;
}

TEST_F(AssistantCommandTest, YesRunsListedChangesWithoutAsking) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  // The call has no from or to, so the tool itself turns it down. Its own sentence in the output
  // shows that it was run, without a card, and not merely left out.
  server.script({modelList(), answer("", "cut_words", Json::object()), answer("Done.")});
  const auto run = brevanto({"assistant", "--yes", project.string(), "Cut something"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Allow"), std::string::npos) << run.out;
  EXPECT_EQ(run.out, "- Cut words: failed (from and to must be word indices with from \u2264 to.)\nDone.\n");
}

TEST_F(AssistantCommandTest, YesStillAsksForAFileOutsideTheProject) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  const std::string outside = (dir / "elsewhere" / "out.mp4").string();
  server.script({modelList(), answer("", "export_project", {{"out", outside}}), answer("Not exported.")});
  // No input is given, so the question is printed and then taken as no. Should --yes ever cover
  // this case, the card would be missing from the output.
  const auto run = brevanto({"assistant", "--yes", project.string(), "Export it there"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Allow Export a video?\n  Project: \u201CDemo\u201D\n  out: \"" + outside +
                         "\"\nAllow? [y/N] \n- Export a video: failed (Not applied)\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(outside));
}

// A change the model would make to a project other than the one the chat is about is
// asked on a card naming it, even under --yes; no is no, and that project stays as it
// was.
TEST_F(AssistantCommandTest, YesStillAsksBeforeChangingAnotherProject) {
  const auto project = copyOfDemo("Demo.brevn");
  // Another take, in the library the assistant may act on.
  std::filesystem::create_directories(dir / "Videos" / "Brevanto");
  // The home folder of the run is the test's own, so this path lies in that home's Videos folder.
  const auto other = copyOfDemo("Videos/Brevanto/Other.brevn");
  useLocalServer(server.address("/v1"));
  server.script({modelList(), answer("", "rename_project", {{"project", other.string()}, {"name", "Renamed"}}),
                 answer("Left it.")});
  const auto run = brevanto({"assistant", "--yes", project.string(), "Tidy up"}, "n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  Another project: \u201COther\u201D, not the one this chat is about\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("failed (Not applied)"), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(other));
  // A rename that went through would show as a folder of the new name beside the old place, so
  // both the old folder and the absence of the new one are checked.
  EXPECT_FALSE(std::filesystem::exists(other.parent_path() / "Renamed.brevn"));
}

TEST_F(AssistantCommandTest, AnEverydayRequestRunsItsToolAtOnceAndOthersGoToTheModel) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  FakeDecisionService decisions;
  // Captured by reference in the answering function, so changing it later in the test changes what
  // the service says without a new script.
  std::string chosen = "clean_up";
  // The key tells the questions apart: the choice of tool gets the name held in chosen with a
  // confidence of 0.95, and the others get a low 0.1.
  decisions.script(FakeDecisionService::answering([&chosen](const std::string& key, const Json&) -> Json {
    if (key == "__tool__") return {{"type", "choice"}, {"choice", chosen}, {"confidence", 0.95}};
    return {{"type", "noul"}, {"noul", 0.1}};  // no setting mentioned
  }));
  ASSERT_EQ(brevanto({"decisions", "use", "teyo", "--endpoint", decisions.address()}).status, 0);
  std::ifstream before(project / "edit.json");
  // A stream on a file that is not there reads as an empty string, so a copy without a saved edit
  // still compares as changed once the run has written one.
  const std::string editBefore((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

  const auto run = brevanto({"assistant", "--yes", project.string(), "remove the ums"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("- One-click cleanup: done"), std::string::npos) << run.out;
  // The clean-up ran on the decision service's word alone; the model server was not even asked for
  // its list.
  EXPECT_TRUE(server.requests().empty()) << "the model was never asked";
  ASSERT_EQ(decisions.requests().size(), 1u);
  EXPECT_NE(decisions.requests()[0].body.dump().find("remove the ums"), std::string::npos);
  std::ifstream after(project / "edit.json");
  const std::string editAfter((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_NE(editAfter, editBefore) << "the copy's edit changed";
  std::ifstream original(kDemoProject / "edit.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>()), editBefore)
      << "the example itself is untouched";

  // A request filed under "other" goes to the model as usual.
  chosen = "other";
  // The model list is needed here for the first time, as the earlier run never reached this
  // server.
  server.script({modelList(), answer("Sure.")});
  const auto other = brevanto({"assistant", "--yes", project.string(), "what do you think of it?"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, "Sure.\n");
  // The count covers both runs, one request for each.
  EXPECT_EQ(decisions.requests().size(), 2u);
}

TEST_F(AssistantCommandTest, TheHomeChatPrintsQuestionChips) {
  useLocalServer(server.address("/v1"));
  const Json questions = {
      {"questions", Json::array({{{"question", "Who is it for?"}, {"options", {"Developers", "Designers"}}}})}};
  // The turn goes on after the question is shown: the program prints the options as a numbered
  // list, does not wait for a choice, and asks the model for its closing words.
  server.script({modelList(), answer("", "ask_choices", questions), answer("Tell me who it is for.")});
  const auto run = brevanto({"assistant", "Write a launch script"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Who is it for?\n  1. Developers\n  2. Designers\nTell me who it is for.\n");
  const Json first = body(1);
  EXPECT_NE(first["messages"][0]["content"].get<std::string>().find("The home screen's settings:\n"),
            std::string::npos);
  EXPECT_EQ(first["tools"].back()["function"]["name"], "ask_choices");
}

TEST_F(AssistantCommandTest, WithoutAModelItSaysHowToSetOneUp) {
  // No server was chosen in this test, so there is no model to ask. That gives status 1, while a
  // command line that cannot be used, with no request or with a project that does not exist, gives
  // 2.
  const auto run = brevanto({"assistant", "hello"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("set up a cloud provider or a model server with brevanto llm use"), std::string::npos)
      << run.err;
  EXPECT_EQ(brevanto({"assistant"}).status, 2);
  EXPECT_EQ(brevanto({"assistant", (dir / "nothing.brevn").string(), "hi"}).status, 2);
}

TEST_F(AssistantCommandTest, AFailedTurnIsOneSentenceAndStatusOne) {
  useLocalServer(server.address("/v1"));
  SseFixture refused;
  // The server's own text has to reach the person, so the body holds words that the check below
  // can find.
  refused.status = 500;
  refused.body = "model not loaded";
  refused.framing = SseFixture::Framing::sized;
  server.script({modelList(), refused});
  const auto run = brevanto({"assistant", "hello"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("model not loaded"), std::string::npos) << run.err;
}

// A provider that answers with what is no answer fails the turn, in its words.
TEST_F(AssistantCommandTest, AnAnswerOfNoEventsOrNothingIsOneSentenceAndStatusOne) {
  SseFixture page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = "<html><body>Welcome to nginx!</body></html>\n";
  page.framing = SseFixture::Framing::sized;
  const struct {
    const char* name;
    SseFixture fixture;
    std::string sentence;
  } cases[] = {
      {"a web page", page,
       "Could not read the model response: the server sent no streamed answer; it began: <html><body>Welcome to "
       "nginx!</body></html>\n"},
      {"only the end of a stream", answer(""), "The model sent an empty answer.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Choosing the new address replaces the one saved by the case before, since both use the same
    // settings folder.
    SseStandIn own;  // its requests count from the first
    useLocalServer(own.address("/v1"));
    own.script({modelList(), c.fixture});
    const auto run = brevanto({"assistant", "hello"});
    EXPECT_EQ(run.status, 1);
    // Matched at the end, which leaves room for words before the sentence.
    EXPECT_TRUE(run.err.ends_with(c.sentence)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A provider that sends only keep-alives, or an answer that never ends, fails the
// turn with the sentence of the limit it passed.
TEST_F(AssistantCommandTest, AnAnswerPastItsLimitsIsOneSentenceAndStatusOne) {
  SseFixture keepAlives;
  keepAlives.body = chunk({{"content", "Thinking."}});
  // A line that starts with a colon is a comment in an event stream. With a delay of 50 ms against
  // a wait of 1 s, the limit can be passed only if such lines do not count as something sent.
  keepAlives.endless = ": ping\n\n";
  keepAlives.delay = std::chrono::milliseconds(50);
  SseFixture endlessText;
  // Each event carries 100 letters, so 16 KB is passed after about 164 of them even if nothing but
  // the text were counted.
  endlessText.endless = chunk({{"content", std::string(100, 'w')}});
  const struct {
    const char* name;
    SseFixture fixture;
    std::vector<std::string> limits;
    std::string sentence;
  } cases[] = {
      {"keep-alives alone",
       keepAlives,
       {"--wait", "1"},
       "The model server sent nothing for 1 s; the answer was stopped.\n"},
      {"text that never ends",
       endlessText,
       {"--answer", "16KB", "--wait", "120"},
       "The model server sent an answer larger than 16 KB; it was stopped.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SseStandIn own;
    useLocalServer(own.address("/v1"));
    auto limits = c.limits;
    limits.insert(limits.begin(), {"llm", "limits"});
    // The limits are saved by a run of their own and take effect in the assistant run that
    // follows.
    ASSERT_EQ(brevanto(limits).status, 0);
    own.script({modelList(), c.fixture});
    const auto run = brevanto({"assistant", "hello"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.ends_with(c.sentence)) << run.err;
  }
}

TEST_F(AssistantCommandTest, AttachedFilesAreCopiedIntoTheProjectAndDescribed) {
  const auto project = copyOfDemo("Demo.brevn");
  useLocalServer(server.address("/v1"));
  // A picture of 3 by 2 pixels, and a text file that is no attachment.
  const auto picture = dir / "My Shot (1).png";
  {
    // The streams live in this block so that the files are written out and closed before the
    // program reads them.
    std::ofstream out(picture, std::ios::binary);
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8AAQQxwFgBB0gX7h/C5SAAAAABJRU5ErkJggg==");
    out.write(png.constData(), png.size());
    std::ofstream(dir / "notes.txt") << "not a picture";
  }
  server.script({modelList(), answer("Got it.")});
  // Both files are attached, but the message checked below names the picture alone; the text file
  // causes no failure.
  const auto run = brevanto({"assistant", project.string(), "--attach", picture.string(), "--attach",
                             (dir / "notes.txt").string(), "Use this as the cover"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The copy gets a plainer name: in "My Shot (1).png" the space becomes a dash, the space and
  // bracket before the 1 become one dash together, and the closing bracket becomes another.
  const auto copy = project / "assets" / "attachment-My-Shot-1-.png";
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(body(1)["messages"].back()["content"],
            "Use this as the cover\n\nAttached files (copied into the project; pass these paths as `file` to "
            "add_image, add_clip, add_sound or add_music, or as `images` to add_composition):\n- image: " +
                copy.string() + ", 3\u00D72 px");

  // The home chat has no project to copy into.
  const auto home = brevanto({"assistant", "--attach", picture.string(), "Use this"});
  EXPECT_EQ(home.status, 1);
  EXPECT_NE(home.err.find("Open a project to attach files."), std::string::npos) << home.err;
  // A file that does not exist is a mistake in the command line, hence 2, while the refusal in the
  // home chat is a failed turn with 1.
  EXPECT_EQ(brevanto({"assistant", "--attach", (dir / "missing.png").string(), "hi"}).status, 2);
}

// A second opinion: an OpenAI-compatible mock server we did not write answers the
// turn, its model taken from the list it serves.
TEST_F(AssistantCommandTest, AnswersThroughMockLlm) {
  const std::string npm = BV_SOURCE_DIR "/tests/support/npm";
  ASSERT_TRUE(std::filesystem::exists(npm + "/node_modules/@dwmkerr/mock-llm")) << "run scripts/install-deps.sh";
  // Qt allows one application object per process, so an existing one is kept. It refers to argc
  // and argv for as long as it lives, which is why they are static.
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "cli-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  int port = 0;
  {
    // Port 0 lets the system pick a free port. The probe closes at the end of this block, which it
    // must do before the mock server can listen there.
    QTcpServer probe;  // a free port for the mock server
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  std::ofstream(dir / "mock-llm.yaml") << R"yaml(streaming:
  chunkSize: 5
  chunkIntervalMs: 1
rules:
  - path: "/v1/models"
    method: GET
    response:
      status: 200
      content: '{"object":"list","data":[{"id":"mock-chat","object":"model"}]}'
  - path: "/v1/chat/completions"
    match: "@"
    response:
      status: 200
      content: |
        {"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"{{jmes request body.model}}","choices":[{"index":0,"message":{"role":"assistant","content":"Mock servers answer the assistant too, as {{jmes request body.model}}."},"finish_reason":"stop"}]}
)yaml";
  // The -r option loads the helper script before the server's main file. Address and port reach
  // the server through its environment.
  StartedProgram mock({"node", "-r", npm + "/roomy-bodies.cjs", npm + "/node_modules/@dwmkerr/mock-llm/dist/main.js",
                       "--config", (dir / "mock-llm.yaml").string()},
                      {{"HOST", "127.0.0.1"}, {"PORT", std::to_string(port)}});
  bool up = false;
  // A refused connection returns early and is followed by a 100 ms pause, while a silent one takes
  // up to 100 ms more, so 600 tries last roughly one to two minutes.
  for (int i = 0; i < 600 && !up; ++i) {  // node starts in well under a minute even on a loaded machine
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    up = socket.waitForConnected(100);
    if (!up) QThread::msleep(100);
  }
  ASSERT_TRUE(up) << "mock-llm did not start";
  useLocalServer("http://127.0.0.1:" + std::to_string(port) + "/v1");
  const auto run = brevanto({"assistant", "Say hello"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The mock server puts the model of the request into its answer, so mock-chat here shows that
  // the name was taken from its list and sent back with the chat.
  EXPECT_EQ(run.out, "Mock servers answer the assistant too, as mock-chat.\n");
}

}  // namespace
}  // namespace brevanto::testing
