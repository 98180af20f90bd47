// Second opinions on the Messages client: the vendor's own stream accumulator
// reads every fixture as we do, and a Messages server we did not write streams
// a tool turn our client reads whole.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "LlmTesting.h"
#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/AnthropicWire.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using testing::SseFixture;

const std::string kNpm = BV_NPM_DIR;

struct OracleCase {
  const char* fixture;
  std::string text;
  std::vector<LLMToolCall> calls;
  Usage usage;
  std::optional<std::string> category;  // set for a refusal ("" without one)
  std::string error;                    // a stream error's message
};

TEST(MessagesOracle, TheVendorsAccumulatorAgreesWithUsOnEveryFixture) {
  ASSERT_TRUE(std::filesystem::exists(kNpm + "/node_modules/@anthropic-ai/sdk")) << "run scripts/install-deps.sh";
  const std::vector<OracleCase> cases{
      {"anthropic-tools.sse",
       "Checking the weather \u2014 and the time.",
       {{"toolu_01T1x1fJ34qAmk2tNTrN7Up6", "get_weather", R"({"location": "Paris, France", "unit": "celsius"})"},
        {"toolu_01Rbv5KdgWqFsYpmPdAzcn3D", "get_time", R"({"zone": "Europe/Paris"})"}},
       {10, 42, 57, 5, 0},
       std::nullopt,
       ""},
      {"anthropic-max-tokens.sse",
       "Searching",
       {{"toolu_01CutShort", "search_media", R"({"query": "sunset tim)"}},
       {20, 64, 84, 0, 0},
       std::nullopt,
       ""},
      {"anthropic-refusal.sse",
       "Let me look that up.",
       {{"toolu_1", "lookup", R"({"q":"x"})"}},
       {30, 9, 51, 0, 12},
       "cyber",
       ""},
      {"anthropic-refusal-plain.sse", "I can't", {}, {8, 3, 11, 0, 0}, "", ""},
      {"anthropic-error-event.sse", "", {}, {}, std::nullopt, "Overloaded"},
      {"anthropic-text.sse", "Hello from the Messages stand-in.", {}, {12, 7, 19, 0, 0}, std::nullopt, ""},
      {"anthropic-json.sse",
       "```json\n{\"title\": \"First cut\", \"minutes\": 3}\n```",
       {},
       {40, 15, 55, 0, 0},
       std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Ours, read from the same file.
    AnthropicStreamAccumulator ours;
    std::string text, error;
    const std::string body = SseFixture::fixtureText(c.fixture);
    for (std::size_t at = 0; at < body.size();) {
      const auto end = body.find('\n', at);
      const std::string line = body.substr(at, end - at);
      at = end == std::string::npos ? body.size() : end + 1;
      if (!line.starts_with("data:")) continue;
      try {
        if (auto piece = ours.consume(parseJson(line.substr(5)))) text += *piece;
      } catch (const LLMError& e) {
        error = e.body();
        break;
      }
    }
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(ours.finishedToolCalls(), c.calls);
      EXPECT_EQ(ours.usage(), c.usage);
      EXPECT_EQ(ours.refusal().has_value(), c.category.has_value());
    }

    const auto run = testing::runCommand(
        {"node", kNpm + "/messages-oracle.mjs", std::string(BV_FIXTURES_DIR) + "/llm/" + c.fixture});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json oracle = parseJson(run.out);
    if (!c.error.empty()) {
      // The vendor's accumulator throws the event's message (with details after it).
      ASSERT_TRUE(oracle.contains("error")) << run.out;
      EXPECT_EQ(oracle["error"].get<std::string>().substr(0, c.error.size()), c.error);
      continue;
    }
    EXPECT_EQ(oracle["text"], c.text);
    const auto& calls = oracle["calls"];
    ASSERT_EQ(calls.size(), c.calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i]["name"], c.calls[i].name);
      // A block without an id keeps none there; we give it one made of its index.
      if (!calls[i]["id"].get<std::string>().empty()) {
        EXPECT_EQ(calls[i]["id"], c.calls[i].id);
      }
      // A block cut by the token limit leaves the vendor no input; we keep the text so far.
      if (c.fixture == std::string("anthropic-max-tokens.sse")) {
        EXPECT_EQ(calls[i]["input"], Json::object());
      } else {
        EXPECT_EQ(calls[i]["input"], parseJson(c.calls[i].argumentsJSON));
      }
    }
    const auto& usage = oracle["usage"];
    EXPECT_EQ(usage["input_tokens"], c.usage.promptTokens);
    EXPECT_EQ(usage["output_tokens"], c.usage.completionTokens);
    EXPECT_EQ(usage["cache_read_input_tokens"], c.usage.cacheReadTokens);
    EXPECT_EQ(usage["cache_creation_input_tokens"], c.usage.cacheWriteTokens);
    EXPECT_EQ(oracle["stop_reason"] == "refusal", c.category.has_value());
    if (c.category && !c.category->empty()) {
      EXPECT_EQ(oracle["stop_details"]["category"], *c.category);
    }
  }
}

// @musistudio/llms serving /v1/messages in front of the chat-completions stand-in.
TEST(MessagesGateway, AToolTurnFromAServerWeDidNotWritePassesThroughOurClient) {
  testing::ensureApp();
  ASSERT_TRUE(std::filesystem::exists(kNpm + "/node_modules/@musistudio/llms")) << "run scripts/install-deps.sh";
  testing::SseStandIn upstream;
  upstream.script({SseFixture::named("openai-tools.sse")});
  int port = 0;
  {
    QTcpServer probe;  // a free port for the gateway
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  testing::StartedProgram gateway(
      {"node", kNpm + "/messages-gateway.mjs", std::to_string(port), upstream.address("/v1/chat/completions")});
  bool listening = false;
  for (int i = 0; i < 600 && !listening; ++i) {  // node starts in well under a minute even on a loaded machine
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    listening = socket.waitForConnected(100);
    if (!listening) QThread::msleep(100);
  }
  ASSERT_TRUE(listening) << "the gateway did not start";

  AnthropicMessagesClient client("http://127.0.0.1:" + std::to_string(port) + "/v1", "sk-ant-api03-test", 256, nullptr);
  client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
  const std::vector<LLMToolSpec> tools{
      {"get_weather", "The weather.",
       R"({"type":"object","properties":{"location":{"type":"string"},"unit":{"type":"string"}}})"},
      {"get_time", "The time.", R"({"type":"object","properties":{"zone":{"type":"string"}}})"}};
  const auto result = testing::resultOf(
      testing::collect(client.streamTurn({{LLMRole::system, "You check.", {}, {}, std::nullopt},
                                          {LLMRole::user, "Weather and time in Paris?", {}, {}, std::nullopt}},
                                         "standin,m", tools)));
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.text, "Let me check the weather \u2014 and the time.");
  ASSERT_EQ(result.calls.size(), 2u);
  EXPECT_EQ(result.calls[0].name, "get_weather");
  EXPECT_EQ(parseJson(result.calls[0].argumentsJSON), parseJson(R"({"location":"Paris, France","unit":"celsius"})"));
  EXPECT_EQ(result.calls[1].name, "get_time");
  EXPECT_EQ(parseJson(result.calls[1].argumentsJSON), parseJson(R"({"zone":"Europe/Paris"})"));
  EXPECT_TRUE(result.usage.has_value()) << "the gateway reports a usage (of zeros)";

  // What reached the chat-completions server: our request, translated.
  ASSERT_EQ(upstream.requests().size(), 1u);
  const Json sent = parseJson(upstream.requests()[0].body);
  EXPECT_EQ(sent["model"], "m");
  ASSERT_EQ(sent["tools"].size(), 2u);
  EXPECT_EQ(sent["tools"][1]["function"]["name"], "get_time");
}

}  // namespace
}  // namespace brevanto
