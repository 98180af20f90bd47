#include <gtest/gtest.h>

#include "LlmTesting.h"
#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/AnthropicWire.h"
#include "assistant/llm/LineSplitter.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::collect;
using testing::resultOf;
using testing::SseFixture;
using testing::SseStandIn;
using testing::TurnResult;

const std::string kJpeg("\xFF\xD8\xFF\xE0\x00", 5);

LLMMessage says(LLMRole role, std::string text, std::vector<std::string> images = {}) {
  return {role, std::move(text), std::move(images), {}, std::nullopt};
}

const std::vector<LLMToolSpec>& threeTools() {
  static const std::vector<LLMToolSpec> tools{
      {"cut_words", "Cuts words.",
       R"({"type":"object","properties":{"from":{"type":"integer"},"to":{"type":"integer"}},"required":["from","to"]})"},
      {"list_projects", "Lists projects.", R"({"type":"object","properties":{}})"},
      {"grab_frame", "Grabs a frame.", R"({"type":"object","properties":{"at":{"type":"number"}}})"}};
  return tools;
}

// The histories of the golden request bodies, by name.
std::vector<std::pair<std::string, std::pair<std::vector<LLMMessage>, std::vector<LLMToolSpec>>>> goldenHistories() {
  LLMMessage askedForTools{LLMRole::assistant, "", {}, {}, std::nullopt};
  askedForTools.toolCalls = {{"toolu_1", "cut_words", R"({"from":1,"to":3})"},
                             {"toolu_2", "list_projects", "[1]"},
                             {"toolu_3", "grab_frame", "{\"at\": 2"}};
  LLMMessage orphan = says(LLMRole::tool, "orphan");
  return {
      {"roles",
       {{says(LLMRole::system, "A"), says(LLMRole::system, ""), says(LLMRole::user, "U"), says(LLMRole::system, "B"),
         says(LLMRole::assistant, "R")},
        {}}},
      {"systemOnly", {{says(LLMRole::system, "First."), says(LLMRole::system, "Second.")}, {}}},
      {"toolTurn",
       {{says(LLMRole::user, "Cut the pauses"), askedForTools, LLMMessage::toolResult("toolu_1", "Cut."),
         LLMMessage::toolResult("toolu_2", "No projects."), LLMMessage::toolResult("toolu_3", "", {kJpeg}),
         says(LLMRole::user, "Thanks")},
        threeTools()}},
      {"media",
       {{says(LLMRole::user, "", {kJpeg, "abc", std::string("RIFF\0\0\0\0WEBP", 12), "GIF89a"}),
         says(LLMRole::assistant, "Seen.", {kJpeg}), orphan},
        {}}},
  };
}

TEST(MessagesWire, HistoriesBecomeTheGoldenRequestBodies) {
  const Json golden = parseJson(SseFixture::fixtureText("messages-requests.json"))["cases"];
  const auto histories = goldenHistories();
  ASSERT_EQ(histories.size(), golden.size());
  for (const auto& [name, history] : histories) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AnthropicWire::body(history.first, "claude-m", history.second, 16384), golden[name]);
  }
}

TEST(MessagesWire, AMalformedToolSchemaStopsTheRequest) {
  auto tools = threeTools();
  tools.insert(tools.begin() + 1, {"bad", "Bad.", "[1]"});
  try {
    (void)AnthropicWire::body({}, "m", tools, 1);
    ADD_FAILURE() << "accepted";
  } catch (const LLMError& e) {
    EXPECT_EQ(e.kind(), LLMError::Kind::notConfigured);
    EXPECT_STREQ(e.what(), "Tool bad has a malformed parameter schema.");
  }
}

TEST(MessagesWire, TheJsonInstructionCarriesTheSchemaWithSortedKeys) {
  const std::string first(AnthropicWire::kJsonOnly);
  EXPECT_EQ(AnthropicWire::jsonInstruction(Json()), first);
  EXPECT_EQ(AnthropicWire::jsonInstruction(Json{{"json_schema", "not an object"}}), first);
  EXPECT_EQ(AnthropicWire::jsonInstruction(Json{{"json_schema", Json{{"schema", 3}}}}), first);
  const Json options = parseJson(R"({"type":"json_schema","json_schema":{"name":"x","strict":true,
      "schema":{"type":"object","required":["b"],"properties":{"b":{"type":"string"},"a":{"type":"integer"}}}}})");
  EXPECT_EQ(AnthropicWire::jsonInstruction(options),
            first +
                "\nThe object must match this JSON Schema exactly:\n"
                R"({"properties":{"a":{"type":"integer"},"b":{"type":"string"}},"required":["b"],"type":"object"})");
  Json unwritable = options;
  unwritable["json_schema"]["schema"]["title"] = std::string("\xFF\xFE");
  EXPECT_EQ(AnthropicWire::jsonInstruction(unwritable), first) << "a schema that cannot be written is left out";
}

TEST(MessagesWire, CodeFencesAndTheirLanguageTagsAreRemoved) {
  const struct {
    const char* answer;
    const char* object;
  } cases[] = {
      {"```json\n{\"a\": 1}\n```", "{\"a\": 1}"},
      {"  \n```{\"a\": 1}```\n", "{\"a\": 1}"},
      {"```\n{\"a\": 1}\n```", "{\"a\": 1}"},
      {"  {\"a\": 1}\t\n", "{\"a\": 1}"},
      {"``````", ""},
      {"`````", "`````"},
      {"```a b\n{\"a\": 1}\n```", "a b\n{\"a\": 1}"},
      {"```{\"a\":\n1}```", "{\"a\":\n1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(AnthropicWire::stripCodeFence(c.answer), c.object);
  }
}

// Events folded one by one: what they show, and the calls, usage and refusal left.
struct Folded {
  std::string text;
  std::vector<LLMToolCall> calls;
  std::optional<Usage> usage;
  std::optional<std::string> refusal;
  std::string error;
};

Folded fold(const std::vector<std::string>& events) {
  AnthropicStreamAccumulator accumulator;
  Folded out;
  for (const auto& event : events) {
    try {
      if (auto text = accumulator.consume(parseJson(event))) out.text += *text;
    } catch (const LLMError& e) {
      out.error = e.what();
      break;
    }
  }
  out.calls = accumulator.finishedToolCalls();
  out.usage = accumulator.usage();
  out.refusal = accumulator.refusal();
  return out;
}

TEST(MessagesWire, TheAccumulatorReadsEachEventByItsType) {
  const auto start = [](int index, const std::string& id, const std::string& name) {
    Json block{{"type", "tool_use"}};
    if (!id.empty()) block["id"] = id;
    if (!name.empty()) block["name"] = name;
    return dumpCompact(Json{{"type", "content_block_start"}, {"index", index}, {"content_block", block}});
  };
  const auto fragment = [](Json index, const std::string& json) {
    return dumpCompact(Json{{"type", "content_block_delta"},
                            {"index", index},
                            {"delta", Json{{"type", "input_json_delta"}, {"partial_json", json}}}});
  };
  {
    SCOPED_TRACE("calls in the order their blocks started");
    const auto f =
        fold({start(1, "toolu_b", "second"), start(0, "toolu_a", "first"), fragment(0, R"({"x")"), fragment(1, " \n "),
              fragment(0.9, ":1}"), start(2, "toolu_c", ""), fragment(2, "{}"), start(3, "", "unnamed_id"),
              fragment(7, "lost"), R"({"type":"content_block_start","index":4})",
              R"({"index":5,"delta":{"type":"text_delta","text":"no type"}})", start(0, "toolu_a2", "first")});
    EXPECT_EQ(f.calls, (std::vector<LLMToolCall>{
                           {"toolu_b", "second", "{}"}, {"toolu_a2", "first", "{}"}, {"toolu_3", "unnamed_id", "{}"}}));
  }
  {
    SCOPED_TRACE("fragments join, fractional indices truncate");
    const auto f = fold({start(0, "toolu_a", "first"), fragment(0, R"({"x")"), fragment(0.9, ":1}")});
    EXPECT_EQ(f.calls, (std::vector<LLMToolCall>{{"toolu_a", "first", R"({"x":1})"}}));
  }
  {
    SCOPED_TRACE("usage merges, missing counts kept");
    const auto f =
        fold({R"({"type":"message_start","message":{"usage":{"input_tokens":10,"cache_read_input_tokens":5,
                             "cache_creation_input_tokens":0,"output_tokens":1}}})",
              R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":42}})"});
    EXPECT_EQ(f.usage, (Usage{10, 42, 57, 5, 0}));
    EXPECT_EQ(f.refusal, std::nullopt);
  }
  {
    SCOPED_TRACE("refusals with and without a category");
    EXPECT_EQ(
        fold({R"({"type":"message_delta","delta":{"stop_reason":"refusal","stop_details":{"category":"cyber"}}})"})
            .refusal,
        "The model declined this request (cyber). Try rephrasing.");
    EXPECT_EQ(
        fold({R"({"type":"message_delta","delta":{"stop_reason":"refusal","stop_details":{"category":7}}})"}).refusal,
        "The model declined this request. Try rephrasing.");
  }
  {
    SCOPED_TRACE("text, and what shows nothing");
    const auto f =
        fold({R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})",
              R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})",
              R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"no index"}})",
              R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hm"}})",
              R"({"type":7})", R"({"type":"ping"})", R"({"type":"message_stop"})"});
    EXPECT_EQ(f.text, "Hi");
    EXPECT_EQ(f.usage, std::nullopt);
  }
  {
    SCOPED_TRACE("stream errors");
    EXPECT_EQ(fold({R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"}).error,
              "Provider error (0): Overloaded");
    EXPECT_EQ(fold({R"({"type":"error"})"}).error, "Provider error (0): The provider reported a stream error.");
  }
}

AnthropicMessagesClient clientFor(const std::string& base, std::string key = "sk-ant-api03-test") {
  AnthropicMessagesClient client(base, std::move(key), 16384, nullptr);
  client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
  return client;
}

const std::vector<LLMMessage> kHello{{LLMRole::user, "hi", {}, {}, std::nullopt}};

// Each fixture, as the vendor documents its events.
struct FixtureCase {
  const char* fixture;
  TurnResult expected;
};

const std::vector<FixtureCase>& fixtureCases() {
  static const std::vector<FixtureCase> cases{
      {"anthropic-tools.sse",
       {"Checking the weather \u2014 and the time.",
        {{"toolu_01T1x1fJ34qAmk2tNTrN7Up6", "get_weather", R"({"location": "Paris, France", "unit": "celsius"})"},
         {"toolu_01Rbv5KdgWqFsYpmPdAzcn3D", "get_time", R"({"zone": "Europe/Paris"})"}},
        Usage{10, 42, 57, 5, 0},
        ""}},
      {"anthropic-max-tokens.sse",
       {"Searching", {{"toolu_01CutShort", "search_media", R"({"query": "sunset tim)"}}, Usage{20, 64, 84, 0, 0}, ""}},
      {"anthropic-refusal.sse",
       {"Let me look that up.",
        {{"toolu_1", "lookup", R"({"q":"x"})"}},
        Usage{30, 9, 51, 0, 12},
        "The model declined this request (cyber). Try rephrasing."}},
      {"anthropic-refusal-plain.sse",
       {"I can't", {}, Usage{8, 3, 11, 0, 0}, "The model declined this request. Try rephrasing."}},
      {"anthropic-error-event.sse", {"Partial answer", {}, std::nullopt, "Provider error (0): Overloaded"}},
      {"anthropic-text.sse", {"Hello from the Messages stand-in.", {}, Usage{12, 7, 19, 0, 0}, ""}},
  };
  return cases;
}

class MessagesClientTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApp(); }
  SseStandIn server;
};

TEST_F(MessagesClientTest, EachFixtureGivesTheSameEventsHoweverItsBytesArrive) {
  using Framing = SseFixture::Framing;
  for (const auto& c : fixtureCases()) {
    const auto base = SseFixture::named(c.fixture);
    std::vector<std::pair<std::string, SseFixture>> plans;
    plans.emplace_back("whole", base);
    auto bytes = base;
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
    closed.stallAt = base.body.size() / 2;
    closed.stall = 200ms;
    plans.emplace_back("closed, stalled half way", closed);
    for (const auto& [plan, fixture] : plans) {
      SCOPED_TRACE(std::string(c.fixture) + ", " + plan);
      server.script({fixture});
      std::vector<Usage> told;
      auto client = clientFor(server.address());
      client.onUsage = [&](const Usage& u) { told.push_back(u); };
      const auto collected = collect(client.streamTurn(kHello, "m", threeTools()));
      EXPECT_EQ(resultOf(collected), c.expected);
      // Usage is told once, before a refusal and never after a stream error.
      EXPECT_EQ(told, c.expected.usage ? std::vector<Usage>{*c.expected.usage} : std::vector<Usage>{});
      for (std::size_t i = 0; i + 1 < collected.items.size(); ++i)
        if (!std::holds_alternative<LLMStreamEvent::Text>(collected.items[i].value)) {
          EXPECT_FALSE(std::holds_alternative<LLMStreamEvent::Text>(collected.items[i + 1].value));
        }
    }
  }
}

// Hands the body to the reader in two pieces cut at one byte, without any network.
class SplitReplay final : public HttpLineTransport {
 public:
  SplitReplay(std::string body, std::size_t at) : body_(std::move(body)), at_(at) {}
  std::shared_ptr<Call> send(Request, std::shared_ptr<Receiver> receiver) override {
    if (!receiver->head({200, {}})) return nullptr;
    LineSplitter splitter;
    const auto line = [&](std::string_view text) { return receiver->line(text); };
    const std::string_view bytes = body_;
    if (!splitter.feed(bytes.substr(0, at_), line) || !splitter.feed(bytes.substr(at_), line)) return nullptr;
    const bool midLine = splitter.midLine();
    if (splitter.finish(line)) receiver->end(nullptr, midLine);
    return nullptr;
  }

 private:
  std::string body_;
  std::size_t at_;
};

TEST_F(MessagesClientTest, EverySplitOfTheBytesGivesTheSameEvents) {
  for (const auto& c : fixtureCases()) {
    const std::string body = SseFixture::fixtureText(c.fixture);
    // Line ends of every kind: the reader sees the same lines.
    std::string crlf;
    for (const char ch : body) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    for (const auto& [name, bytes] : {std::pair{"LF", body}, std::pair{"CR LF", crlf}}) {
      for (std::size_t at = 0; at <= bytes.size(); ++at) {
        auto client = clientFor("http://127.0.0.1:9/v1");
        client.transport = std::make_shared<SplitReplay>(bytes, at);
        const auto result = resultOf(collect(client.streamTurn(kHello, "m", {})));
        if (result != c.expected) {
          ADD_FAILURE() << c.fixture << " with " << name << " line ends, split at byte " << at << ": "
                        << ::testing::PrintToString(result);
          break;
        }
      }
    }
  }
}

TEST_F(MessagesClientTest, TheCredentialHeaderFollowsTheKeysShape) {
  const struct {
    const char* key;
    std::optional<std::string> apiKey, authorization, beta;
  } cases[] = {
      {"sk-ant-api03-plain", "sk-ant-api03-plain", std::nullopt, std::nullopt},
      {"sk-ant-oat01-token", std::nullopt, "Bearer sk-ant-oat01-token", "oauth-2025-04-20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    server.script({SseFixture::named("anthropic-text.sse")});
    ASSERT_EQ(collect(clientFor(" \t" + server.address("/v1") + "///  ", c.key).streamTurn(kHello, "claude-m", {}))
                  .errorText(),
              "");
    const auto request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-api-key"), c.apiKey);
    EXPECT_EQ(request.header("authorization"), c.authorization);
    EXPECT_EQ(request.header("anthropic-beta"), c.beta);
    EXPECT_EQ(parseJson(request.body), AnthropicWire::body(kHello, "claude-m", {}, 16384));
  }
}

TEST_F(MessagesClientTest, NothingIsSentWithoutAnAddressAKeyOrAReadableTool) {
  const struct {
    const char* name;
    std::string base, key;
    std::vector<LLMToolSpec> tools;
    LLMError::Kind kind;
  } cases[] = {
      {"only slashes and spaces, empty key", " // / ", "", {}, LLMError::Kind::invalidURL},
      {"not an address", "127.0.0.1:9/v1", "k", {}, LLMError::Kind::invalidURL},
      {"empty key", "http://127.0.0.1:9/v1", "", {}, LLMError::Kind::missingAPIKey},
      {"key with a line break", "http://127.0.0.1:9/v1", "k\r\nX-Evil: 1", {}, LLMError::Kind::notConfigured},
      {"malformed tool", "http://127.0.0.1:9/v1", "k", {{"bad", "Bad.", "{"}}, LLMError::Kind::notConfigured},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto client = clientFor(c.base, c.key);
    const auto collected = collect(client.streamTurn(kHello, "m", c.tools));
    ASSERT_TRUE(collected.llmError());
    EXPECT_EQ(collected.llmError()->kind(), c.kind);
    if (c.tools.empty()) {  // a JSON turn sends no tools
      EXPECT_THROW((void)testing::run(client.turn(kHello, "m", Json())), LLMError);
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MessagesClientTest, EachFailureEndsTheStreamWithItsError) {
  const std::string key = "sk-ant-api03-marker-5e1d";
  const std::string longLine(2000, 'e');
  std::string manyLines;
  for (int i = 0; i < 20; ++i) manyLines += std::string(100, char('a' + i)) + "\n";
  const auto answer = [](int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    SseFixture f;
    f.status = status;
    f.headers = std::move(headers);
    f.body = std::move(body);
    return f;
  };
  const std::string overloaded = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
  auto cut = SseFixture::named("anthropic-tools.sse");
  cut.framing = SseFixture::Framing::close;
  cut.closeAt = 400;
  const struct {
    const char* name;
    SseFixture fixture;
    std::optional<LLMError> error;
    std::string sentence;  // for errors of the connection
  } cases[] = {
      {"401 echoing the key",
       answer(401,
              R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key )" + key + "\"}}"),
       LLMError::http(
           401,
           R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key [key hidden]"}})"),
       ""},
      {"429 with seconds", answer(429, "slow down", {{"retry-after", "7"}}), LLMError::rateLimited(7), ""},
      {"429 with a sign", answer(429, "", {{"Retry-After", "+7"}}), LLMError::rateLimited(7), ""},
      {"429 negative", answer(429, "", {{"Retry-After", "-7"}}), LLMError::rateLimited(std::nullopt), ""},
      {"429 with a date", answer(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
       LLMError::rateLimited(std::nullopt), ""},
      {"500 one long line", answer(500, longLine), LLMError::http(500, longLine), ""},
      {"500 many lines", answer(500, manyLines),
       LLMError::http(500,
                      [] {
                        std::string joined;
                        for (int i = 0; i < 7; ++i) joined += std::string(100, char('a' + i));
                        return joined;
                      }()),
       ""},
      {"529 overloaded", answer(529, overloaded), LLMError::http(529, overloaded), ""},
      {"redirect not followed", answer(307, "moved", {{"Location", "http://127.0.0.2:9/v1/messages"}}),
       LLMError::http(307, "moved"), ""},
      {"body cut inside a line", cut, std::nullopt,
       "The model server closed the connection before the answer was complete."},
      // A successful status with no event of the interface is no answer.
      {"a web page", answer(200, "<html>\n<body>Bad gateway</body>\n</html>\n", {{"Content-Type", "text/html"}}),
       LLMError::decoding("the server sent no streamed answer; it began: <html> <body>Bad gateway</body> </html>"), ""},
      {"a whole answer unstreamed echoing the key",
       answer(200, R"({"content":[{"type":"text","text":")" + key + R"("}]})"),
       LLMError::decoding(
           R"(the server sent no streamed answer; it began: {"content":[{"type":"text","text":"[key hidden]"}]})"),
       ""},
      {"events without a type", answer(200, "data: {\"text\":\"hi\"}\n\n"),
       LLMError::decoding(R"(the server sent no streamed answer; it began: data: {"text":"hi"})"), ""},
      {"nothing at all", answer(200, ""), LLMError::decoding("the server sent an empty answer."), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script({c.fixture});
    const auto before = server.requests().size();
    bool told = false;
    auto client = clientFor(server.address(), key);
    client.onUsage = [&](const Usage&) { told = true; };
    const auto collected = collect(client.streamTurn(kHello, "m", {}));
    EXPECT_EQ(collected.llmError(), c.error);
    if (!c.error) {
      EXPECT_EQ(collected.errorText(), c.sentence);
    }
    EXPECT_EQ(collected.errorText().find(key), std::string::npos);
    EXPECT_EQ(server.requests().size(), before + 1) << "one attempt, nothing retried";
    EXPECT_FALSE(told);
    for (const auto& item : collected.items)
      EXPECT_TRUE(std::holds_alternative<LLMStreamEvent::Text>(item.value)) << "no calls or usage from a failed stream";
  }
}

TEST_F(MessagesClientTest, TextStreamsSendNoToolsYetTellTheirUsage) {
  server.script({SseFixture::named("anthropic-tools.sse")});
  std::vector<Usage> told;
  auto client = clientFor(server.address());
  client.onUsage = [&](const Usage& u) { told.push_back(u); };
  const auto text = collect(client.stream(kHello, "m"));
  EXPECT_EQ(text.items, (std::vector<std::string>{"Checking the weather", " \u2014 and the time."}));
  EXPECT_EQ(text.errorText(), "");
  EXPECT_EQ(told, (std::vector<Usage>{{10, 42, 57, 5, 0}}));
  const Json body = parseJson(server.requests().back().body);
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("tool_choice"));

  SseFixture silent;
  silent.body = "event: ping\n\n: keep-alive\n\n";
  server.script({silent});
  EXPECT_EQ(collect(client.streamTurn(kHello, "m", {})).items.size(), 0u) << "no data lines, no events";

  SseFixture odd;
  odd.body =
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"A\"}}\n\n"
      "data: not json\n\ndata: [1,2]\n\ndata:\n\ndata: \t{\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
      "{\"type\":\"text_delta\",\"text\":\"B\"}} \n\n";
  server.script({odd});
  EXPECT_EQ(collect(client.stream(kHello, "m")).items, (std::vector<std::string>{"A", "B"}))
      << "data lines that are not JSON objects are skipped";
}

TEST_F(MessagesClientTest, TheJsonTurnAsksInTheSystemPromptAndDropsTheFence) {
  const Json options = parseJson(R"({"type":"json_schema","json_schema":{"name":"cut","strict":true,
      "schema":{"type":"object","properties":{"title":{"type":"string"},"minutes":{"type":"integer"}}}}})");
  const std::string instruction = AnthropicWire::jsonInstruction(options);
  const struct {
    const char* name;
    std::vector<LLMMessage> history;
    Json system;
  } cases[] = {
      {"no system message", kHello,
       Json::array({Json{{"type", "text"}, {"text", instruction}, {"cache_control", Json{{"type", "ephemeral"}}}}})},
      {"a system message first",
       {says(LLMRole::system, "You name cuts."), says(LLMRole::user, "Name it")},
       Json::array({Json{{"type", "text"},
                         {"text", "You name cuts.\n\n" + instruction},
                         {"cache_control", Json{{"type", "ephemeral"}}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script({SseFixture::named("anthropic-json.sse")});
    EXPECT_EQ(testing::run(clientFor(server.address()).turn(c.history, "m", options)),
              "{\"title\": \"First cut\", \"minutes\": 3}");
    EXPECT_EQ(parseJson(server.requests().back().body)["system"], c.system);
  }
  server.script({SseFixture::named("anthropic-refusal-plain.sse")});
  try {
    (void)testing::run(clientFor(server.address()).turn(kHello, "m", options));
    ADD_FAILURE() << "a refusal answered";
  } catch (const LLMError& e) {
    EXPECT_EQ(e.kind(), LLMError::Kind::unavailable);
  }
}

TEST_F(MessagesClientTest, ACancelReachesTheServerAsAClosedConnection) {
  auto fixture = SseFixture::named("anthropic-tools.sse");
  fixture.stallAt = fixture.body.find("\n\n", fixture.body.find("Checking")) + 2;
  fixture.stall = 60s;
  server.script({fixture});
  auto stream = clientFor(server.address()).streamTurn(kHello, "m", {});
  const auto first = testing::run([](LLMStream<LLMStreamEvent>& s) -> QCoro::Task<std::optional<LLMStreamEvent>> {
    auto event = co_await s.next();
    co_return event;
  }(stream));
  ASSERT_TRUE(first);
  stream.cancel();
  EXPECT_TRUE(server.waitFor([&] { return server.earlyCloses() == 1; }));
  EXPECT_EQ(collect(std::move(stream)).llmError(), LLMError::cancelled());
}

}  // namespace
}  // namespace brevanto
