#include <gtest/gtest.h>

#include <fstream>

#include "RunProgram.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {
namespace {

// The command with settings of its own and no keyring service: no bus answers.
class LlmCommandTest : public CommandTest {
 protected:
  // Starts a fresh process on each call, so what one call hands to the next goes through the files
  // under XDG_CONFIG_HOME. The bus address names a socket inside the test's own folder that
  // nothing here creates, so the desktop's real keyring is out of reach.
  ProgramRun llm(std::vector<std::string> args) {
    // args is the function's own copy, so a caller's list, such as the one in the table of refused
    // limits, stays as it was.
    args.insert(args.begin(), {BV_PROGRAM, "llm"});
    // The debug rule turns on Qt's debug lines, which may land on standard error ahead of the
    // command's own sentence. That is why the tests mostly compare the end of err or search in it
    // rather than compare it whole.
    return StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                 {"QT_LOGGING_RULES", "*.debug=true"}})
        .wait(std::chrono::minutes(2));
  }
  // GoogleTest builds a new fixture object for each test, so each begins with a server that has
  // seen no requests. Within a test the requests add up across calls to script.
  SseStandIn server;
};

// The command's last line on standard error (a missing keyring is also logged there).
bool endsWith(const std::string& text, const std::string& end) {
  // The length is compared first because the sizes are unsigned: with a text of 2 characters and
  // an end of 3, 2 - 3 would wrap to a huge position and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Nothing has been stored yet when show runs, so it reports the default provider, which needs no
// key.
TEST_F(LlmCommandTest, ShowsTheDefaultsAndRefusesUnknownProviders) {
  const auto shown = llm({"show"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Provider: On-Device (no system model on Linux) (onDevice)\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("Key: not needed"), std::string::npos);

  // The refusal lists the names that can be typed. It offers local, not thisMac, though both are
  // accepted.
  const auto unknown = llm({"use", "claude"});
  EXPECT_EQ(unknown.status, 2);
  // Qt's own debug lines may come first, with every debug line asked for.
  const std::string refusal =
      "There is no provider \"claude\". Choose one of: onDevice, anthropic, openai, gemini, openrouter, xai, custom, "
      "local.\n";
  EXPECT_TRUE(unknown.err == refusal || endsWith(unknown.err, "\n" + refusal)) << unknown.err;
  // The address belongs to another machine on a home network, not to this one, so the local preset
  // turns it down even though the URL is well formed.
  const auto elsewhere = llm({"use", "thisMac", "--base-url", "http://192.168.1.20:11434/v1"});
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_NE(elsewhere.err.find("on this computer"), std::string::npos);
  EXPECT_EQ(llm({"use", "custom"}).status, 2) << "a custom server needs its address";
}

TEST_F(LlmCommandTest, AServerOnThisComputerWorksByItsAddressAlone) {
  // The scripted stream's text is "Local models answer too.", which the command must print with
  // one line end.
  server.script({SseFixture::named("local-text.sse")});
  const auto used = llm({"use", "thisMac", "--base-url", server.address("/v1")});
  ASSERT_EQ(used.status, 0) << used.err;
  EXPECT_NE(used.out.find("Provider: This computer (local) (thisMac)"), std::string::npos) << used.out;
  const auto tested = llm({"test", "Hello there"});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(tested.out, "Local models answer too.\n");
  // ASSERT rather than EXPECT, because the next line indexes the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  // nullopt means the header was not sent at all, which is stricter than an empty value.
  EXPECT_EQ(request.header("authorization"), std::nullopt);
  EXPECT_NE(request.body.find("\"content\":\"Hello there\""), std::string::npos);

  SseFixture refused;
  // A failing status with a plain text body: both the number and the body must turn up in the
  // sentence the user sees.
  refused.status = 500;
  refused.body = "model not loaded";
  server.script({refused});
  // Without a prompt the command still asks the server; the 500 it reports comes from the scripted
  // reply.
  const auto failed = llm({"test"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_TRUE(endsWith(failed.err, "\nProvider error (500): model not loaded\n")) << failed.err;
}

// A server on this computer needs no key, whichever preset names it: a custom
// server, or the local one (stored as thisMac, typed as local).
TEST_F(LlmCommandTest, AKeylessServerOnThisComputerAnswersAsACustomOrLocalProvider) {
  for (const char* preset : {"custom", "local"}) {
    SCOPED_TRACE(preset);
    // A server for each preset, so that the count of requests starts from zero in both rounds.
    SseStandIn own;
    own.script({SseFixture::named("local-text.sse")});
    const auto used = llm({"use", preset, "--base-url", own.address("/v1")});
    ASSERT_EQ(used.status, 0) << used.err;
    EXPECT_NE(used.out.find("Key: not needed\n"), std::string::npos) << used.out;
    const auto tested = llm({"test", "Hello there"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(tested.out, "Local models answer too.\n");
    ASSERT_EQ(own.requests().size(), 1u);
    EXPECT_EQ(own.requests()[0].header("authorization"), std::nullopt);
  }
  // The loop ends with local, so that is the choice left in the settings; show gives its stored
  // name in brackets.
  EXPECT_NE(llm({"show"}).out.find("Provider: This computer (local) (thisMac)"), std::string::npos)
      << "stored under the name settings files know";
}

TEST_F(LlmCommandTest, UseHelpListsEveryPresetWithWhatItNeeds) {
  const auto help = llm({"use", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  // The search text pins the layout too: a blank line before the heading, and onDevice as the
  // first preset under it.
  EXPECT_NE(help.out.find("\n\nPresets (PRESET):\n  onDevice "), std::string::npos) << help.out;
  // Each text runs from the indent to the line end, so the padding counts as well: names fill 12
  // columns, as in "custom" followed by 6 spaces.
  for (const char* line :
       {"  onDevice    On-Device (no system model on Linux)\n",
        "  anthropic   Anthropic (Claude): a key with brevanto llm key anthropic\n",
        "  custom      Custom (OpenAI-compatible): --base-url URL, and a key with brevanto llm key custom unless the "
        "server is on this computer\n",
        "  local       This computer (local): --base-url URL on this computer, no key (also named thisMac)\n"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line << help.out;
  EXPECT_EQ(llm({"use", "-h"}).out, help.out);
  EXPECT_EQ(llm({"--help"}).out, help.out);
}

// Each sentence that asks for a key names the command that keeps it, and that
// command knows the provider.
TEST_F(LlmCommandTest, TheMissingKeySentenceNamesACommandThatTakesTheKey) {
  for (const char* preset : {"anthropic", "openai", "gemini", "openrouter", "xai"}) {
    SCOPED_TRACE(preset);
    // The provider is named in the call itself, so no use call comes first.
    const auto listed = llm({"models", preset});
    EXPECT_EQ(listed.status, 2);
    const std::string command = std::string("brevanto llm key ") + preset;
    EXPECT_TRUE(endsWith(listed.err, "Add an API key with " + command + " to use this provider.\n")) << listed.err;
    // Runs the very command the sentence advised. It cannot succeed without a keyring, so the
    // proof is in how it fails: at the keyring, not at the provider's name.
    const auto keyed = llm({"key", preset});
    EXPECT_EQ(keyed.err.find("There is no service"), std::string::npos) << keyed.err;
    EXPECT_NE(keyed.err.find("keyring"), std::string::npos) << "it went as far as the keyring: " << keyed.err;
  }
}

TEST_F(LlmCommandTest, AnAnswerOfNoEventsOrNothingFailsTheTest) {
  // A web page where a stream was expected, as when the address belongs to some other server. The
  // error quotes the start of the body so the user can recognise it.
  SseFixture page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = "<html><body>It works!</body></html>\n";
  SseFixture ended;
  // A well-formed stream that closes before any text. It must count as a failure, with nothing on
  // standard output, not even a line end.
  ended.body = "data: [DONE]\n\n";
  ASSERT_EQ(llm({"use", "local", "--base-url", server.address("/v1")}).status, 0);
  server.script({page});
  const auto garbled = llm({"test"});
  EXPECT_EQ(garbled.status, 2);
  EXPECT_TRUE(endsWith(garbled.err,
                       "Could not read the model response: the server sent no streamed answer; it began: "
                       "<html><body>It works!</body></html>\n"))
      << garbled.err;
  server.script({ended});
  const auto empty = llm({"test"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_TRUE(endsWith(empty.err, "The model sent an empty answer.\n")) << empty.err;
  EXPECT_EQ(empty.out, "");
}

TEST_F(LlmCommandTest, KeysNeedAKeyringAndTheRightService) {
  const auto noKeyring = llm({"key", "openai"});
  EXPECT_EQ(noKeyring.status, 2);
  EXPECT_TRUE(
      endsWith(noKeyring.err,
               "No keyring service: keys are kept until the program quits, and this command ends at once: start "
               "the desktop's keyring and try again.\n"))
      << noKeyring.err;
  // Asking to keep a key for the local provider is answered before the keyring matters: the
  // sentence is about the provider, under either of its names.
  EXPECT_TRUE(endsWith(llm({"key", "thisMac"}).err, "This computer (local) needs no key.\n"));
  EXPECT_EQ(llm({"key", "openai", "sk-in-the-arguments"}).status, 2) << "a key is never an argument";

  EXPECT_TRUE(endsWith(llm({"key", "local"}).err, "This computer (local) needs no key.\n"));
  // KLIPY's, fal's and RunPod's keys go to the program's secret store, which needs the keyring too.
  for (const std::string service : {"klipy", "fal", "runpod"}) {
    const auto stored = llm({"key", service});
    EXPECT_EQ(stored.status, 2) << service;
    EXPECT_TRUE(endsWith(stored.err, "and this command ends at once: start the desktop's keyring and try again.\n"))
        << stored.err;
    EXPECT_EQ(llm({"key", service, "key-in-the-arguments"}).status, 2) << "a key is never an argument";
  }

  // The same custom preset that works without a key on this computer needs one here, because the
  // address is elsewhere.
  ASSERT_EQ(llm({"use", "custom", "--base-url", "https://models.example.org/v1"}).status, 0);
  const auto noKey = llm({"test"});
  EXPECT_TRUE(endsWith(noKey.err, "Add an API key with brevanto llm key custom to use this provider.\n")) << noKey.err;
  EXPECT_TRUE(server.requests().empty());
  // Choosing onDevice replaces the custom server, so the next failure is about the missing model
  // and no longer about a key.
  EXPECT_EQ(llm({"use", "onDevice"}).status, 0);
  EXPECT_NE(llm({"test"}).err.find("no on-device model"), std::string::npos);
}

TEST_F(LlmCommandTest, ModelsAreListedLiveQuickOnesFirst) {
  SseFixture list;
  list.headers = {{"Content-Type", "application/json"}};
  // The rows are out of order on purpose. The embedding model is left out although it is the
  // newest (500), the mini comes first although it is the oldest (100), and the others follow
  // newest first: 300, then 200.
  list.body = R"({"data":[{"id":"qwen3:32b","created":300},{"id":"nomic-embed-text","created":500},
      {"id":"llama3.2-mini","created":100,"display_name":"Llama 3.2 mini"},{"id":"gemma3","created":200}]})";
  server.script({list});
  ASSERT_EQ(llm({"use", "thisMac", "--base-url", server.address("/v1")}).status, 0);
  const auto listed = llm({"models"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The first column is as wide as the longest id, 13 characters, plus two spaces. A model without
  // a display_name shows its id again.
  EXPECT_EQ(listed.out, "llama3.2-mini  Llama 3.2 mini\nqwen3:32b      qwen3:32b\ngemma3         gemma3\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
  EXPECT_EQ(server.requests()[0].header("authorization"), std::nullopt) << "no key, no empty bearer";

  // A redirect is reported as a provider error and not followed to the address in Location.
  SseFixture moved;
  moved.status = 302;
  moved.headers = {{"Location", "http://127.0.0.2:9/v1/models"}};
  moved.body = "moved";
  server.script({moved});
  const auto redirected = llm({"models"});
  EXPECT_EQ(redirected.status, 2);
  EXPECT_TRUE(endsWith(redirected.err, "Provider error (302): moved\n")) << redirected.err;

  const auto onDevice = llm({"models", "onDevice"});
  EXPECT_EQ(onDevice.status, 2);
  EXPECT_NE(onDevice.err.find("no on-device model on this computer"), std::string::npos) << onDevice.err;
  EXPECT_TRUE(endsWith(llm({"models", "anthropic"}).err,
                       "Add an API key with brevanto llm key anthropic to use this provider.\n"));
  // One request for the list and one for the redirect: asking for onDevice or anthropic did not go
  // to the configured server.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(LlmCommandTest, AJsonTestPrintsTheObjectTheSchemaAskedFor) {
  const auto schemaFile = dir / "cut.schema.json";
  std::ofstream(schemaFile) << R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"]})";
  SseFixture answer;
  // The object arrives in two pieces, {"title": and "First cut"}, and neither is valid JSON alone.
  // The command has to join them before it parses, and then prints the object indented by two
  // spaces.
  answer.body =
      "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"{\\\"title\\\": \"}}]}\n\n"
      "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"\\\"First cut\\\"}\"}}]}\n\ndata: [DONE]\n\n";
  server.script({answer});
  ASSERT_EQ(llm({"use", "thisMac", "--base-url", server.address("/v1")}).status, 0);
  const auto asked = llm({"test", "--json", schemaFile.string(), "Name the cut"});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.out, "{\n  \"title\": \"First cut\"\n}\n");
  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = parseJson(server.requests()[0].body);
  EXPECT_EQ(body["response_format"]["type"], "json_schema");
  // Both sides are parsed before comparing, so spacing in the request does not matter, only the
  // schema's content.
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"],
            parseJson(R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"]})"));

  // The server may ignore the schema and answer in prose; the command then fails and quotes the
  // answer.
  server.script({SseFixture::named("local-text.sse")});
  const auto prose = llm({"test", "--json", schemaFile.string(), "Name the cut"});
  EXPECT_EQ(prose.status, 2);
  EXPECT_TRUE(endsWith(prose.err, "The model's answer is not a JSON object: Local models answer too.\n")) << prose.err;
  EXPECT_EQ(llm({"test", "--json", schemaFile.string()}).status, 2) << "a JSON test needs its prompt";
  // A prompt is given here so that the unreadable schema is the reason for the failure.
  EXPECT_NE(llm({"test", "--json", (dir / "missing.json").string(), "x"}).err.find("The schema cannot be read"),
            std::string::npos);
}

// One complete stream event carrying a piece of answer text: a data line holding the JSON, then
// the blank line that ends an event. Building it through Json keeps the text properly escaped.
std::string textChunk(const std::string& text) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}

// How far an answer may go is set with llm limits and kept when the provider
// changes; a test answer that passes a limit stops with its sentence and fails.
TEST_F(LlmCommandTest, LimitsAreSetKeptAndStopAnAnswerThatPassesThem) {
  const auto shown = llm({"limits"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "Longest line: 8 MB\nLargest answer: 32 MB\nLongest wait: 120 s\nLongest answer time: 1800 s\n");
  // Values at or past the edges: 0 is just under the lowest, 86401 just over the highest, 2.5 is
  // not whole, and GB is not an accepted unit.
  const struct {
    std::vector<std::string> args;
    std::string sentence;
  } refused[] = {
      {{"limits", "--wait", "0"}, "--wait takes whole seconds from 1 to 86400, not \"0\".\n"},
      {{"limits", "--wait", "2.5"}, "--wait takes whole seconds from 1 to 86400, not \"2.5\".\n"},
      {{"limits", "--time", "86401"}, "--time takes whole seconds from 1 to 86400, not \"86401\".\n"},
      {{"limits", "--line", "8GB"},
       "--line takes a size such as 8MB, 512KB or 1000 (bytes) up to 1024 MB, not \"8GB\".\n"},
      {{"limits", "--answer"}, "Unknown option \"--answer\". "},
      {{"limits", "--size", "1"}, "brevanto llm has no option --size: see brevanto llm --help.\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args[1]);
    const auto run = llm(r.args);
    EXPECT_EQ(run.status, 2);
    // A sentence that ends in a line break must be the last thing printed; one without it, as for
    // --answer with no value, only has to occur somewhere.
    if (r.sentence.ends_with("\n"))
      EXPECT_TRUE(endsWith(run.err, r.sentence)) << run.err;
    else
      EXPECT_NE(run.err.find(r.sentence), std::string::npos) << run.err;
  }
  EXPECT_EQ(llm({"limits"}).out, shown.out) << "a refused change changes nothing";

  // Small sizes let the endless replies below reach a limit quickly. The two times are not named,
  // so they keep their defaults.
  const auto set = llm({"limits", "--line", "64KB", "--answer", "16KB"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Longest line: 64 KB\nLargest answer: 16 KB\nLongest wait: 120 s\nLongest answer time: 1800 s\n");
  ASSERT_EQ(llm({"use", "local", "--base-url", server.address("/v1")}).status, 0);
  EXPECT_EQ(llm({"limits"}).out, set.out) << "choosing a provider keeps them";

  // One finished event, then a data line that is never closed. The filler comes 8 KB at a time, so
  // about 8 rounds pass the 64 KB line limit. The 16 KB answer limit must not speak first, as the
  // open line is not yet answer text.
  SseFixture endlessLine;
  endlessLine.body = textChunk("Hi") + "data: {\"choices\":\"";
  endlessLine.endless = std::string(8192, 'x');
  // Each event is a short line of its own, so the line limit stays far off and the size of the
  // whole answer is what stops it.
  SseFixture endlessText;
  endlessText.endless = textChunk(std::string(100, 'w'));
  // A line that starts with a colon is a comment in an event stream. About 40 of them arrive in 2
  // s, and they must not count as the server saying something.
  SseFixture keepAlives;
  keepAlives.body = textChunk("Thinking");
  keepAlives.endless = ": ping\n\n";
  keepAlives.delay = std::chrono::milliseconds(50);
  SseFixture steadyTokens;  // a word every 50 ms, never an end
  steadyTokens.endless = textChunk("w");
  steadyTokens.delay = std::chrono::milliseconds(50);
  // An empty limits list leaves the stored ones alone, and an empty out stands for a run of w of
  // no fixed length.
  const struct {
    const char* name;
    SseFixture fixture;
    std::vector<std::string> limits;
    std::string out;
    std::string sentence;
  } cases[] = {
      {"a line that never ends",
       endlessLine,
       {},
       "Hi\n",
       "The model server sent a line longer than 64 KB; the answer was stopped.\n"},
      {"text that never ends",
       endlessText,
       {},
       "",
       "The model server sent an answer larger than 16 KB; it was stopped.\n"},
      {"keep-alives alone",
       keepAlives,
       {"--wait", "2"},
       "Thinking\n",
       "The model server sent nothing for 2 s; the answer was stopped.\n"},
      {"tokens that never stop",
       steadyTokens,
       {"--answer", "1MB", "--time", "2"},
       "",
       "The model server's answer went on for longer than 2 s; it was stopped.\n"},
  };
  // Limits carry over from case to case, so the order matters: the last case still has the 2 s
  // wait of the one before. A word every 50 ms stays well inside that wait, which leaves the total
  // time as the limit to be passed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.limits.empty()) {
      auto args = c.limits;
      args.insert(args.begin(), "limits");
      ASSERT_EQ(llm(args).status, 0);
    }
    server.script({c.fixture});
    const auto tested = llm({"test"});
    EXPECT_EQ(tested.status, 2);
    EXPECT_TRUE(endsWith(tested.err, c.sentence)) << tested.err;
    // The first character that is not w must be the last one: for "www" and a line end, position 3
    // of 4 characters.
    if (c.out.empty())
      EXPECT_EQ(tested.out.find_first_not_of('w'), tested.out.size() - 1)
          << "the text up to the limit, then a line end";
    else
      EXPECT_EQ(tested.out, c.out);
  }
}

}  // namespace
}  // namespace brevanto::testing
