#include <gtest/gtest.h>

#include <QTcpServer>

#include "LlmTesting.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "assistant/llm/StreamedAnswer.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "support/Processes.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::collect;
using testing::SseFixture;
using testing::SseStandIn;

constexpr const char* kReferer = "https://example.org/brevanto";

// Key and effort are left out by default, so a test can check that the header or body field that
// depends on them is absent.
OpenAICompatibleClient clientFor(const std::string& base, std::optional<std::string> key = std::nullopt,
                                 std::optional<std::string> effort = std::nullopt) {
  OpenAICompatibleClient client(base, std::move(key), kReferer, "Brevanto", std::move(effort), 16384, nullptr);
  client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
  return client;
}

// Gathers the awkward shapes in one history: an image from the user, an image on an assistant
// message, a call with empty arguments, and a tool result with an image followed by a second
// result. Both results answer calls of the same assistant message, so the place where the first
// one's image goes matters.
std::vector<LLMMessage> conversation() {
  return {
      {LLMRole::system, "You edit videos.", {}, {}, std::nullopt},
      {LLMRole::user, "What is in this frame?", {std::string("\x89PNG\r\n\x1a\n", 8)}, {}, std::nullopt},
      {LLMRole::assistant,
       "",
       {"ignored"},
       {{"call_1", "grab_frame", R"({"at":2})"}, {"call_2", "list_projects", ""}},
       std::nullopt},
      LLMMessage::toolResult("call_1", "Frame grabbed.", {std::string("\xFF\xD8\xFF\xE0", 4)}),
      LLMMessage::toolResult("call_2", "No projects."),
      {LLMRole::user, "Thanks", {}, {}, std::nullopt},
  };
}

const std::vector<LLMToolSpec> kTools{
    {"grab_frame", "Grabs a frame.", R"({"type":"object","properties":{"at":{"type":"number"}},"required":["at"]})"}};

using testing::resultOf;
using testing::TurnResult;

class ChatCompletionsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApp(); }
  SseStandIn server;

  // The client is a temporary, which is enough because collect() drains the stream before the
  // statement ends. Scripting again on each call lets one test run many fixtures on the same
  // server.
  testing::Collected<LLMStreamEvent> turnOn(SseFixture fixture, std::optional<std::string> key = std::nullopt) {
    server.script({std::move(fixture)});
    return collect(
        clientFor(server.address(), std::move(key)).streamTurn({{LLMRole::user, "hi", {}, {}, {}}}, "m", kTools));
  }
};

TEST_F(ChatCompletionsTest, EachFlavoursRequestMatchesItsGoldenBody) {
  const Json golden = parseJson(SseFixture::fixtureText("chat-requests.json"));
  for (const auto& [flavour, spec] : golden["flavours"].items()) {
    SCOPED_TRACE(flavour);
    server.script({SseFixture::named("local-text.sse")});
    // The server is shared by all flavours of the loop, so one request more than before is
    // expected, not one in total.
    const auto before = server.requests().size();
    std::optional<std::string> key;
    if (spec.contains("key")) key = spec["key"].get<std::string>();
    std::optional<std::string> effort;
    if (spec.contains("reasoningEffort")) effort = spec["reasoningEffort"].get<std::string>();
    // The base ends in a slash on purpose; the path checked below must have a single slash before
    // "chat".
    const auto result = collect(clientFor(server.address("/v1/"), key, effort)
                                    .streamTurn(conversation(), spec["model"].get<std::string>(), kTools));
    ASSERT_EQ(result.errorText(), "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& request = requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    // update() replaces whole top-level keys and does not merge inside them, so a flavour's entry
    // must hold the full value of each key it changes.
    Json expected = golden["shared"];
    expected.update(spec["body"]);
    EXPECT_EQ(parseJson(request.body), expected);
    for (const auto& [name, value] : spec["headers"].items())
      EXPECT_EQ(request.header(name), value.get<std::string>()) << name;
    // A header listed here must not be sent at all; an empty value would fail, since it is not
    // nullopt.
    if (spec.contains("absentHeaders")) {
      for (const auto& name : spec["absentHeaders"]) EXPECT_EQ(request.header(name.get<std::string>()), std::nullopt);
    }
  }
}

TEST(ChatCompletionsRequest, BaseAddressesAreTrimmedOrRefusedBeforeAnythingIsSent) {
  // Spaces, tabs and closing slashes are trimmed, but a line break at the end is refused. " / // "
  // shrinks to nothing and counts as an empty address, and an address without http or https in
  // front is refused too.
  const struct {
    const char* base;
    const char* url;  // empty: invalidURL
  } cases[] = {
      {"http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1/chat/completions"},
      {" \thttp://127.0.0.1:9/v1///  ", "http://127.0.0.1:9/v1/chat/completions"},
      {" / // ", ""},
      {"", ""},
      {"127.0.0.1:9/v1", ""},
      {"http://127.0.0.1:9/v1\n", ""},
      {"ftp://127.0.0.1/v1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const auto client = clientFor(c.base);
    if (*c.url) {
      EXPECT_EQ(client.request({}, "m", {}, Json()).url, c.url);
      continue;
    }
    try {
      (void)client.request({}, "m", {}, Json());
      ADD_FAILURE() << "accepted";
    } catch (const LLMError& e) {
      EXPECT_EQ(e.kind(), LLMError::Kind::invalidURL);
    }
    // The same bad address must not throw out of stream(): there the error arrives as the end of
    // the stream, so callers handle it like any other failure.
    EXPECT_EQ(testing::collect(client.stream({}, "m")).llmError(), LLMError::invalidURL());
  }
}

TEST(ChatCompletionsRequest, BodyOptionsAndEdgesOfTheWireForm) {
  // A line break in a header value would start a new header, so request() throws for such a key
  // instead of cutting it.
  const auto client = clientFor("http://127.0.0.1:9", std::string("k\r\nX-Evil: 1"));
  EXPECT_THROW((void)client.request({}, "m", {}, Json()), LLMError) << "a key cannot write headers of its own";

  const auto plain = clientFor("http://127.0.0.1:9");
  const Json format{{"type", "json_schema"}, {"json_schema", Json{{"name", "x"}, {"schema", Json::object()}}}};
  // The message has an image and no text, so its content must hold the image part alone, without
  // an empty text part. The type is found from the leading bytes: "GIF8" gives image/gif, and its
  // four bytes encode to R0lGOA==.
  const Json body = parseJson(plain.request({{LLMRole::user, "", {"GIF8"}, {}, std::nullopt}}, "m", {}, format).body);
  EXPECT_EQ(body["response_format"], format);
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("reasoning_effort"));
  EXPECT_EQ(body["messages"][0]["content"],
            parseJson(R"([{"type":"image_url","image_url":{"url":"data:image/gif;base64,R0lGOA=="}}])"));

  // One tool result with an image becomes two messages, the tool's text and then a user message
  // for the picture. The flush of waiting images therefore has to happen at the end of the history
  // too, not only when another message follows.
  const auto tail = OpenAICompatibleClient::wireMessages({LLMMessage::toolResult("a", "x", {"GIF8"})});
  EXPECT_EQ(tail.size(), 2u) << "a history ending in tool images ends with their user message";
  EXPECT_EQ(tail[1]["role"], "user");

  // "[]" is valid JSON but not an object, so parsing alone is not enough to accept a schema. The
  // error names the tool, so that the user can tell which one is at fault.
  try {
    (void)plain.request({}, "m", {{"bad", "Bad.", "[]"}}, Json());
    ADD_FAILURE() << "accepted";
  } catch (const LLMError& e) {
    EXPECT_STREQ(e.what(), "Tool bad has a malformed parameter schema.");
  }
}

TEST(ChatCompletionsRequest, TheRefererAndTitleGoOnlyWithAValue) {
  // Unlike the key, a referer with a line break does not stop the request; the header is left out.
  // An empty referer or title is left out as well, and each of the two is decided on its own.
  const struct {
    const char* referer;
    const char* title;
    std::optional<std::string> sentReferer, sentTitle;
  } cases[] = {
      {"https://example.org/brevanto", "Brevanto", "https://example.org/brevanto", "Brevanto"},
      {"", "Brevanto", std::nullopt, "Brevanto"},
      {"https://example.org/\r\nX-Evil: 1", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.referer);
    OpenAICompatibleClient client("http://127.0.0.1:9/v1", std::nullopt, c.referer, c.title, std::nullopt, 16, nullptr);
    const auto request = client.request({}, "m", {}, Json());
    const auto header = [&](std::string_view name) -> std::optional<std::string> {
      for (const auto& [key, value] : request.headers)
        if (key == name) return value;
      return std::nullopt;
    };
    EXPECT_EQ(header("HTTP-Referer"), c.sentReferer);
    EXPECT_EQ(header("X-Title"), c.sentTitle);
  }
}

TEST(ChatCompletionsRequest, RetryAfterGivesAHintOnlyForWholeSeconds) {
  // One plus sign is accepted, but "+-1" is not. A date is a legal value of this header and still
  // gives no hint, and 99999999999999999999 is too large for 64 bits, so it gives none instead of
  // a wrapped number. Zero is a real hint, distinct from having none.
  const struct {
    std::optional<std::string> header;
    std::optional<std::int64_t> hint;
  } cases[] = {{"7", 7},
               {"+7", 7},
               {"-3", std::nullopt},
               {"0", 0},
               {"7.5", std::nullopt},
               {"", std::nullopt},
               {std::nullopt, std::nullopt},
               {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
               {"99999999999999999999", std::nullopt},
               {"+-1", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    EXPECT_EQ(OpenAICompatibleClient::retryHint(c.header), c.hint);
  }
}

// Each flavour's stream, as the vendors document them.
struct FlavourCase {
  const char* fixture;
  // Holds the text, the calls, the usage and the error sentence, in that order; an empty sentence
  // means that the stream ended well.
  TurnResult expected;
};

// The first usage number leaves out the cached tokens, which stand in the fourth, while the total
// includes them: for openai-tools.sse, 300 + 512 + 57 = 869. The list is built once and handed out
// by reference, so callers must not change it.
const std::vector<FlavourCase>& flavourCases() {
  static const std::vector<FlavourCase> cases{
      {"openai-tools.sse",
       {"Let me check the weather \u2014 and the time.",
        {{"call_Wx41", "get_weather", R"({"location":"Paris, France","unit":"celsius"})"},
         {"call_Tm77", "get_time", R"({"zone":"Europe/Paris"})"}},
        Usage{300, 57, 869, 512, 0},
        ""}},
      {"gemini-tools.sse",
       {"Checking both cities.",
        {{"function-call-11802", "get_weather", R"({"location":"Paris"})"},
         {"function-call-11803", "get_weather", R"({"location":"Rome"})"}},
        Usage{96, 24, 120, 0, 0},
        ""}},
      {"openrouter-text.sse", {"Hello from the router.", {}, Usage{42, 7, 49, 0, 0}, ""}},
      {"xai-tools.sse",
       {"On it.",
        {{"call_58236113", "search_media", R"({"query":"sunset timelapse","limit":3})"}},
        Usage{172, 19, 319, 128, 0},
        ""}},
      {"local-text.sse", {"Local models answer too.", {}, std::nullopt, ""}},
      {"openrouter-midstream-error.sse",
       {"Partial", {}, std::nullopt, "Provider error (502): Provider disconnected unexpectedly"}},
      {"error-only.sse", {"", {}, std::nullopt, "Provider error (0): You exceeded your current quota."}},
  };
  return cases;
}

TEST_F(ChatCompletionsTest, EachFlavourGivesTheSameEventsHoweverItsBytesArrive) {
  using Framing = SseFixture::Framing;
  for (const auto& c : flavourCases()) {
    const auto base = SseFixture::named(c.fixture);
    std::vector<std::pair<std::string, SseFixture>> plans;
    plans.emplace_back("whole", base);
    auto bytes = base;
    // One byte at a time splits every line ending and every multi-byte character, so the reader
    // has to keep unfinished input between chunks.
    bytes.chunkBytes = 1;
    plans.emplace_back("1-byte chunks", bytes);
    auto sized = base;
    sized.framing = Framing::sized;
    sized.chunkBytes = 7;
    sized.delay = 1ms;
    plans.emplace_back("sized, 7-byte chunks with delays", sized);
    auto closed = base;
    closed.framing = Framing::close;
    closed.chunkBytes = 64;
    // The pause falls in the middle of the body, wherever that lands, and must not be taken for
    // the end of the answer.
    closed.stallAt = base.body.size() / 2;
    closed.stall = 300ms;
    plans.emplace_back("closed, stalled half way", closed);
    for (const auto& [plan, fixture] : plans) {
      SCOPED_TRACE(std::string(c.fixture) + ", " + plan);
      const auto collected = turnOn(fixture);
      EXPECT_EQ(resultOf(collected), c.expected);
      // Tool calls and usage come last, once each.
      for (std::size_t i = 0; i + 1 < collected.items.size(); ++i)
        if (!std::holds_alternative<LLMStreamEvent::Text>(collected.items[i].value)) {
          // Checked pair by pair, this rules out text anywhere after the first event that is not
          // text: once one has come, the next cannot be text, and so on to the end.
          EXPECT_FALSE(std::holds_alternative<LLMStreamEvent::Text>(collected.items[i + 1].value));
        }
    }
  }
}

// The vendor's own stream helpers read each fixture as we do (text, calls, usage);
// where they read it differently, the case says why.
TEST(ChatCompletionsOracle, TheVendorsStreamHelpersAgreeWithUs) {
  const std::string npm = BV_NPM_DIR;
  ASSERT_TRUE(std::filesystem::exists(npm + "/node_modules/openai")) << "run scripts/install-deps.sh";
  for (const auto& c : flavourCases()) {
    SCOPED_TRACE(c.fixture);
    // The helpers run in a separate node process that prints its reading of the fixture as JSON.
    // The status is asserted first, because the output of a failed run could not be parsed.
    const auto run =
        testing::runCommand({"node", npm + "/stream-oracle.mjs", std::string(BV_FIXTURES_DIR) + "/llm/" + c.fixture});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json oracle = parseJson(run.out);
    if (oracle.contains("error")) {
      // The helpers throw the streamed error's message; we end with it too.
      const std::string message = oracle["error"];
      // Only the end is compared, since our sentence puts "Provider error (502): " or the like in
      // front. The length check must stop the test first: the subtraction would wrap round if our
      // sentence were shorter.
      ASSERT_GE(c.expected.error.size(), message.size());
      EXPECT_EQ(c.expected.error.substr(c.expected.error.size() - message.size()), message);
      continue;
    }
    EXPECT_EQ(oracle["text"], c.expected.text);
    std::vector<LLMToolCall> calls;
    for (const auto& call : oracle["calls"]) calls.push_back({call["id"], call["name"], call["arguments"]});
    // The helpers drop calls that come without "index" (Gemini's); we keep them.
    if (std::string(c.fixture) != "gemini-tools.sse") {
      EXPECT_EQ(calls, c.expected.calls);
    }
    EXPECT_EQ(oracle["usage"].is_null(), !c.expected.usage.has_value());
    if (c.expected.usage) {
      const auto& u = oracle["usage"];
      // The details object may be missing from the usage, which counts as no cached tokens.
      const std::int64_t cached =
          u.contains("prompt_tokens_details") ? u["prompt_tokens_details"].value("cached_tokens", 0) : 0;
      // The vendor's prompt count includes the cached tokens and ours does not, so they are added
      // back: 172 + 128 = 300 for xai-tools.sse.
      EXPECT_EQ(u["prompt_tokens"].get<std::int64_t>(),
                c.expected.usage->promptTokens + c.expected.usage->cacheReadTokens);
      EXPECT_EQ(cached, c.expected.usage->cacheReadTokens);
      EXPECT_EQ(u["completion_tokens"].get<std::int64_t>(), c.expected.usage->completionTokens);
      EXPECT_EQ(u["total_tokens"].get<std::int64_t>(), c.expected.usage->totalTokens);
    }
  }
}

TEST_F(ChatCompletionsTest, EachFailureEndsTheStreamWithItsError) {
  // A recognisable value that some answers below echo, so that the test can search every error
  // sentence for it.
  const std::string key = "sk-marker-7d1f3a";
  const std::string longLine(2000, 'e');
  // A hundred lines of 50 letters. The error keeps the first 13, 650 letters without their line
  // breaks, while the single line of 2000 above is kept whole, so the cut falls between lines and
  // not inside one.
  std::string manyLines;
  for (int i = 0; i < 100; ++i) manyLines += std::string(50, char('a' + i % 26)) + "\n";
  const auto answer = [](int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    SseFixture f;
    f.status = status;
    f.headers = std::move(headers);
    f.body = std::move(body);
    return f;
  };
  // The brackets balance, so this is valid JSON with a readable "Hi" in it; only its depth keeps
  // it from being read.
  const std::string deepChunk =
      R"({"choices":[{"delta":{"content":"Hi"}}],"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  auto cutMidway = SseFixture::named("openai-tools.sse");
  cutMidway.closeAt = 700;
  // With this framing the end of the connection is also the normal end of the body, so the
  // unfinished line is the only sign that the answer was cut off.
  auto cutMidLineClosed = SseFixture::named("local-text.sse");
  cutMidLineClosed.framing = SseFixture::Framing::close;
  cutMidLineClosed.closeAt = 30;
  // A case without an error expects a failure that is not an LLMError; such failures of the
  // connection can only be told by their sentence.
  const struct {
    const char* name;
    SseFixture fixture;
    std::optional<LLMError> error;
    std::string sentence;  // for errors of the connection
  } cases[] = {
      {"401 echoing the key", answer(401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})"),
       LLMError::http(401, R"({"error":{"message":"Incorrect API key provided: [key hidden]"}})"), ""},
      {"429 with seconds", answer(429, "slow down", {{"Retry-After", "7"}}), LLMError::rateLimited(7), ""},
      {"429 with a sign", answer(429, "", {{"retry-after", "+7"}}), LLMError::rateLimited(7), ""},
      {"429 negative", answer(429, "", {{"Retry-After", "-3"}}), LLMError::rateLimited(std::nullopt), ""},
      {"429 with a date", answer(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
       LLMError::rateLimited(std::nullopt), ""},
      {"500 one long line", answer(500, longLine), LLMError::http(500, longLine), ""},
      {"500 many lines", answer(500, manyLines),
       LLMError::http(500,
                      [&] {
                        std::string joined;
                        for (int i = 0; i < 13; ++i) joined += std::string(50, char('a' + i % 26));
                        return joined;
                      }()),
       ""},
      {"529", answer(529, "{\"type\":\"error\"}"), LLMError::http(529, "{\"type\":\"error\"}"), ""},
      {"redirect not followed", answer(302, "moved", {{"Location", "http://127.0.0.2:9/v1/chat/completions"}}),
       LLMError::http(302, "moved"), ""},
      {"error mid-stream", SseFixture::named("openrouter-midstream-error.sse"),
       LLMError::http(502, "Provider disconnected unexpectedly"), ""},
      {"error object alone", SseFixture::named("error-only.sse"), LLMError::http(0, "You exceeded your current quota."),
       ""},
      {"chunked body cut off", cutMidway, std::nullopt,
       "The model server closed the connection before the answer was complete."},
      {"closed body ending mid-line", cutMidLineClosed, std::nullopt,
       "The model server closed the connection before the answer was complete."},
      // A successful status with no event of the interface is no answer.
      {"a web page", answer(200, "<html>\n<body>Bad gateway</body>\n</html>\n", {{"Content-Type", "text/html"}}),
       LLMError::decoding("the server sent no streamed answer; it began: <html> <body>Bad gateway</body> </html>"), ""},
      {"a whole answer unstreamed echoing the key",
       answer(200, R"({"choices":[{"message":{"content":")" + key + R"("}}]})"),
       LLMError::decoding(
           R"(the server sent no streamed answer; it began: {"choices":[{"message":{"content":"[key hidden]"}}]})"),
       ""},
      {"data lines of other JSON", answer(200, "data: {\"detail\":\"Not Found\"}\n\ndata: not json\n\n"),
       LLMError::decoding(
           R"(the server sent no streamed answer; it began: data: {"detail":"Not Found"} data: not json)"),
       ""},
      {"nothing at all", answer(200, ""), LLMError::decoding("the server sent an empty answer."), ""},
      // A chunk nested 100,000 deep is not read: no event, and the turn ends in words.
      {"a chunk nested 100,000 deep", answer(200, "data: " + deepChunk + "\n\n"),
       LLMError::decoding("the server sent no streamed answer; it began: " +
                          printable("data: " + deepChunk, streamed::kShownGarbage)),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto requestsBefore = server.requests().size();
    const auto collected = turnOn(c.fixture, key);
    EXPECT_EQ(collected.llmError(), c.error);
    if (!c.error) {
      EXPECT_EQ(collected.errorText(), c.sentence);
    }
    EXPECT_EQ(collected.errorText().find(key), std::string::npos);
    // One request per case: neither a 429 with a hint nor a 500 is tried again by the client
    // itself.
    EXPECT_EQ(server.requests().size(), requestsBefore + 1);
    // Cases without an LLMError also go on to the check below. That matters for the cut tool
    // stream, whose half-received calls must never be handed out, since they could be run with
    // broken arguments.
    if (c.error && c.error->kind() != LLMError::Kind::http && c.error->kind() != LLMError::Kind::rateLimited) continue;
    for (const auto& item : collected.items)
      EXPECT_FALSE(std::holds_alternative<LLMStreamEvent::ToolCalls>(item.value)) << "no calls from a failed stream";
  }
}

TEST_F(ChatCompletionsTest, NoServerIsATransportErrorInOurWords) {
  int port = 0;
  {
    QTcpServer closed;  // a port that was free a moment ago and is closed now
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // The number has to be read while the server still listens; leaving the block closes it, and
    // the connection is then refused.
    port = closed.serverPort();
  }
  const auto collected = collect(clientFor("http://127.0.0.1:" + std::to_string(port) + "/v1").stream({}, "m"));
  // A refused connection is not an LLMError, so the sentence is the only thing to compare.
  EXPECT_FALSE(collected.llmError());
  EXPECT_EQ(collected.errorText(), "The model server refused the connection.");
}

TEST_F(ChatCompletionsTest, ACancelReachesTheServerAsAClosedConnection) {
  auto fixture = SseFixture::named("openai-tools.sse");
  // Finds the blank line that ends the event holding "Let me " and stops just after it, so the
  // client has one whole event to deliver while the rest is held back.
  fixture.stallAt = fixture.body.find("\n\n", fixture.body.find("Let me ")) + 2;  // after the first text
  fixture.stall = 60s;
  server.script({fixture});
  // The client is a temporary and gone after this line, so the stream must be able to run on
  // without it.
  auto stream = clientFor(server.address()).streamTurn({}, "m", {});
  // The stream is passed as a parameter and not captured, because the lambda object is a
  // temporary. The reference stays valid, as the stream outlives the run.
  const auto first = testing::run([](LLMStream<LLMStreamEvent>& s) -> QCoro::Task<std::optional<LLMStreamEvent>> {
    auto event = co_await s.next();
    co_return event;
  }(stream));
  ASSERT_TRUE(first);
  stream.cancel();
  // The server would stall for 60 seconds, so a close seen here comes from the cancel and not from
  // the end of the answer.
  EXPECT_TRUE(server.waitFor([&] { return server.earlyCloses() == 1; }));
  EXPECT_EQ(collect(std::move(stream)).llmError(), LLMError::cancelled());
}

TEST_F(ChatCompletionsTest, TextStreamsAndOneShotTurnsTellTheirUsage) {
  // The one scripted answer serves both requests below, the stream and the one-shot turn, so both
  // must report the same usage.
  server.script({SseFixture::named("openrouter-text.sse")});
  std::vector<Usage> told;
  auto client = clientFor(server.address());
  client.onUsage = [&](const Usage& u) { told.push_back(u); };
  const auto text = collect(client.stream({}, "m"));
  EXPECT_EQ(text.items, (std::vector<std::string>{"Hello", " from the router."}));
  EXPECT_EQ(testing::run(client.turn({}, "m", Json::object())), "Hello from the router.");
  EXPECT_EQ(told, (std::vector<Usage>(2, Usage{42, 7, 49, 0, 0})));
  // A format is sent as given, even when it is an empty object.
  EXPECT_EQ(parseJson(server.requests().back().body)["response_format"], Json::object());

  server.script({SseFixture::named("error-only.sse")});
  EXPECT_THROW(testing::run(client.turn({}, "m", Json())), LLMError);
  // The count still stands at the two earlier successes.
  EXPECT_EQ(told.size(), 2u) << "no usage from a failed stream";
}

TEST_F(ChatCompletionsTest, AnAnswerThatGoesQuietFailsAfterTheIdleLimit) {
  auto fixture = SseFixture::named("local-text.sse");
  // The server goes silent after 20 bytes for much longer than the limit of 300 ms set below, so
  // only the idle limit can end the call in time.
  fixture.stallAt = 20;
  fixture.stall = 10s;
  server.script({fixture});
  struct Receiver final : HttpLineTransport::Receiver {
    std::string error;
    bool ended = false;
    bool head(const HttpLineTransport::Head&) override { return true; }
    bool line(std::string_view) override { return true; }
    // The pointer is null when the answer ended well, and rethrowing a null pointer is undefined,
    // hence the check. Rethrowing is the way to get at the message of the stored exception.
    void end(std::exception_ptr e, bool) override {
      ended = true;
      try {
        if (e) std::rethrow_exception(e);
      } catch (const std::exception& x) {
        error = x.what();
      }
    }
  };
  auto receiver = std::make_shared<Receiver>();
  // The test talks to the transport directly because the idle limit is a field of its request,
  // which lets it use a short one.
  HttpLineTransport::Request request;
  request.url = server.address("/v1/chat/completions");
  request.idleTimeout = 300ms;
  auto call = HttpLineTransport::standard()->send(request, receiver);
  EXPECT_TRUE(server.waitFor([&] { return receiver->ended; }));
  // The limit is told in seconds, so 300 ms reads as 0.3 s.
  EXPECT_EQ(receiver->error, "The model server sent nothing for 0.3 s; the answer was stopped.");
}

}  // namespace
}  // namespace brevanto
