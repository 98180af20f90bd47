#include <gtest/gtest.h>

#include <QTcpServer>

#include "LlmTesting.h"
#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/LLMStreamLimits.h"
#include "assistant/llm/LineSplitter.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::collect;
using testing::SseFixture;
using testing::SseStandIn;

// Limits small enough that a hostile answer reaches each of them at once; the
// wait stays long where it is not what a test is about (a busy machine can be
// slow to make the first connection).
LLMStreamLimits smallLimits(std::chrono::milliseconds wait = 30s) {
  LLMStreamLimits limits;
  limits.longestLine = 64 * 1024;
  limits.largestAnswer = 16 * 1024;
  limits.longestWait = wait;
  return limits;
}

// The two wire forms every provider answers in, as a scripted server writes them.
enum class Wire { chatCompletions, messages };

const char* nameOf(Wire wire) { return wire == Wire::chatCompletions ? "chat completions" : "messages"; }

std::string textEvent(Wire wire, const std::string& text, bool lineBreaks = true) {
  const std::string end = lineBreaks ? "\n\n" : "";
  if (wire == Wire::chatCompletions)
    return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}}.dump() + end;
  return "data: " +
         Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}}
             .dump() +
         end;
}

// A tool call begun, and one fragment of its arguments.
std::string callStart(Wire wire) {
  if (wire == Wire::chatCompletions)
    return "data: " +
           Json{{"choices",
                 Json::array(
                     {{{"index", 0},
                       {"delta",
                        {{"tool_calls", Json::array({{{"index", 0},
                                                      {"id", "call_1"},
                                                      {"type", "function"},
                                                      {"function", {{"name", "cut"}, {"arguments", ""}}}}})}}}}})}}
               .dump() +
           "\n\n";
  return "data: " +
         Json{{"type", "content_block_start"},
              {"index", 1},
              {"content_block", {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "cut"}, {"input", Json::object()}}}}
             .dump() +
         "\n\n";
}
std::string argumentsEvent(Wire wire, const std::string& fragment) {
  if (wire == Wire::chatCompletions)
    return "data: " +
           Json{{"choices",
                 Json::array(
                     {{{"index", 0},
                       {"delta",
                        {{"tool_calls", Json::array({{{"index", 0}, {"function", {{"arguments", fragment}}}}})}}}}})}}
               .dump() +
           "\n\n";
  return "data: " +
         Json{{"type", "content_block_delta"},
              {"index", 1},
              {"delta", {{"type", "input_json_delta"}, {"partial_json", fragment}}}}
             .dump() +
         "\n\n";
}
std::string keepAlive(Wire wire) {
  return wire == Wire::chatCompletions ? ": ping\n\n" : "event: ping\ndata: {\"type\": \"ping\"}\n\n";
}
std::string endOf(Wire wire) {
  return wire == Wire::chatCompletions ? "data: [DONE]\n\n"
                                       : "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

LLMStream<LLMStreamEvent> turnOn(Wire wire, const std::string& base, const LLMStreamLimits& limits) {
  const std::vector<LLMMessage> messages{{LLMRole::user, "hi", {}, {}, std::nullopt}};
  if (wire == Wire::chatCompletions) {
    OpenAICompatibleClient client(base, std::nullopt, "", "Brevanto", std::nullopt, 1024, nullptr);
    client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
    client.limits = limits;
    return client.streamTurn(messages, "m", {});
  }
  AnthropicMessagesClient client(base, "sk-ant-test", 1024, nullptr);
  client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
  client.limits = limits;
  return client.streamTurn(messages, "m", {});
}

class StreamLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApp(); }

  // The answer of a server of its own, so that what it saw is this answer's alone.
  testing::TurnResult answerTo(Wire wire, SseFixture fixture, const LLMStreamLimits& limits = smallLimits()) {
    server = std::make_unique<SseStandIn>();
    server->script({std::move(fixture)});
    return testing::resultOf(collect(turnOn(wire, server->address("/v1"), limits)));
  }
  // The server saw the connection closed before its answer ended.
  bool closedEarly() {
    return server->waitFor([&] { return server->earlyCloses() == 1; });
  }

  std::unique_ptr<SseStandIn> server;
};

TEST(LineSplitterLimit, ALineLongerThanTheLongestIsRefusedHoweverItArrives) {
  const std::string text = "abcde\nabcdef\nnever\n";
  for (const std::size_t piece : {std::size_t(1), std::size_t(4), text.size()}) {
    SCOPED_TRACE(piece);
    LineSplitter splitter(5);
    std::vector<std::string> lines;
    bool more = true;
    for (std::size_t at = 0; at < text.size() && more; at += piece)
      more = splitter.feed(std::string_view(text).substr(at, piece), [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
      });
    EXPECT_FALSE(more);
    EXPECT_TRUE(splitter.overlong());
    EXPECT_FALSE(splitter.midLine()) << "the long line is let go of";
    EXPECT_EQ(lines, std::vector<std::string>{"abcde"});
    EXPECT_FALSE(splitter.feed("x\n", [](std::string_view) { return true; })) << "and nothing after it is taken";
  }
}

TEST_F(StreamLimitsTest, ALineLongerThanTheLongestEndsTheAnswerWithItsSentence) {
  auto limits = smallLimits();
  limits.largestAnswer = limits.longestLine;  // room for the longest line's text
  for (const Wire wire : {Wire::chatCompletions, Wire::messages}) {
    SCOPED_TRACE(nameOf(wire));
    // A line that never ends: the answer must not wait for its end, nor hold it.
    SseFixture endlessLine;
    endlessLine.body = textEvent(wire, "Hi") + "data: {\"x\":\"";
    endlessLine.endless = std::string(8192, 'x');
    const auto cut = answerTo(wire, endlessLine, limits);
    EXPECT_EQ(cut.text, "Hi");
    EXPECT_EQ(cut.error, "The model server sent a line longer than 64 KB; the answer was stopped.");
    EXPECT_TRUE(closedEarly());

    // A line of just the longest length is read; one byte more is not.
    const std::size_t room = limits.longestLine - textEvent(wire, "", false).size();
    for (const std::size_t fill : {room, room + 1}) {
      SseFixture whole;
      whole.body = textEvent(wire, std::string(fill, 'a')) + endOf(wire);
      whole.chunkBytes = 4096;
      const auto read = answerTo(wire, whole, limits);
      if (fill == room) {
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.text.size(), fill);
      } else {
        EXPECT_EQ(read.error, "The model server sent a line longer than 64 KB; the answer was stopped.");
      }
    }
  }
}

TEST_F(StreamLimitsTest, AnAnswerPastTheLargestEndsWithItsSentenceAndNoCalls) {
  const auto limits = smallLimits();
  const std::string piece(100, 'w');
  for (const Wire wire : {Wire::chatCompletions, Wire::messages}) {
    SCOPED_TRACE(nameOf(wire));
    SseFixture endlessText;
    endlessText.endless = textEvent(wire, piece);
    SseFixture endlessArguments;
    endlessArguments.body = textEvent(wire, "Cutting.") + callStart(wire);
    endlessArguments.endless = argumentsEvent(wire, piece);
    // Text and calls count together: half the answer in text, then arguments.
    SseFixture both;
    for (std::size_t sent = 0; sent < limits.largestAnswer / 2; sent += piece.size())
      both.body += textEvent(wire, piece);
    both.body += callStart(wire);
    both.endless = argumentsEvent(wire, piece);
    // A piece a millisecond: past the limit in a fraction of a second.
    for (SseFixture* f : {&endlessText, &endlessArguments, &both}) f->delay = std::chrono::milliseconds(1);
    const struct {
      const char* name;
      SseFixture fixture;
    } cases[] = {{"text", endlessText}, {"arguments", endlessArguments}, {"both", both}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto result = answerTo(wire, c.fixture);
      EXPECT_EQ(result.error, "The model server sent an answer larger than 16 KB; it was stopped.");
      EXPECT_TRUE(result.calls.empty()) << "no call of an answer that was stopped";
      EXPECT_LE(result.text.size(), limits.largestAnswer);
    }
    EXPECT_GT(answerTo(wire, endlessText).text.size(), limits.largestAnswer - piece.size())
        << "the text up to the limit is delivered";
  }
}

TEST_F(StreamLimitsTest, KeepAlivesAloneRunOutTheWaitButEventsKeepItOpen) {
  for (const Wire wire : {Wire::chatCompletions, Wire::messages}) {
    SCOPED_TRACE(nameOf(wire));
    // Events that come far more often than the wait keep an answer going for longer.
    SseFixture steady;
    for (int i = 0; i < 30; ++i) steady.body += textEvent(wire, "w");
    steady.chunkBytes = textEvent(wire, "w").size();
    steady.delay = 100ms;
    steady.body += endOf(wire);
    const auto slow = answerTo(wire, steady, smallLimits(2s));
    EXPECT_EQ(slow.error, "");
    EXPECT_EQ(slow.text, std::string(30, 'w'));

    SseFixture pings;
    pings.body = textEvent(wire, "Thinking");
    pings.endless = keepAlive(wire) + "\n";
    pings.delay = 20ms;
    const auto waited = answerTo(wire, pings, smallLimits(1s));
    EXPECT_EQ(waited.text, "Thinking");
    EXPECT_EQ(waited.error, "The model server sent nothing for 1 s; the answer was stopped.");
    EXPECT_TRUE(closedEarly());
  }
}

TEST_F(StreamLimitsTest, TokensThatNeverStopComingRunOutTheAnswersLongestTime) {
  for (const Wire wire : {Wire::chatCompletions, Wire::messages}) {
    SCOPED_TRACE(nameOf(wire));
    // A token every 50 ms: far within the wait for each event, and never an end.
    SseFixture endless;
    endless.endless = textEvent(wire, "w");
    endless.delay = 50ms;
    auto limits = smallLimits(2s);
    limits.largestAnswer = 1u << 20;
    limits.longestAnswerTime = 1500ms;
    const auto result = answerTo(wire, endless, limits);
    EXPECT_EQ(result.error, "The model server's answer went on for longer than 1.5 s; it was stopped.");
    EXPECT_GT(result.text.size(), 5u) << "the text so far is delivered";
    EXPECT_TRUE(closedEarly());

    // An answer that ends in time is not stopped by the bound it stayed under.
    SseFixture steady;
    for (int i = 0; i < 10; ++i) steady.body += textEvent(wire, "w");
    steady.body += endOf(wire);
    steady.chunkBytes = textEvent(wire, "w").size();
    steady.delay = 20ms;
    const auto whole = answerTo(wire, steady, limits);
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.text, std::string(10, 'w'));
  }
}

TEST_F(StreamLimitsTest, AServerThatNeverAnswersRunsOutTheWaitToo) {
  QTcpServer silent;  // takes the connection and never says a word
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const std::string base = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/v1";
  for (const Wire wire : {Wire::chatCompletions, Wire::messages}) {
    SCOPED_TRACE(nameOf(wire));
    const auto result = testing::resultOf(collect(turnOn(wire, base, smallLimits(500ms))));
    EXPECT_EQ(result.error, "The model server sent nothing for 0.5 s; the answer was stopped.");
  }
  // The text stream of a client ends the same way.
  OpenAICompatibleClient client(base, std::nullopt, "", "Brevanto", std::nullopt, 1024, nullptr);
  client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
  client.limits = smallLimits(500ms);
  EXPECT_EQ(collect(client.stream({}, "m")).errorText(),
            "The model server sent nothing for 0.5 s; the answer was stopped.");
}

TEST(StreamLimitSentences, SizesAndWaitsAreToldInTheirLargestWholeUnit) {
  const struct {
    std::size_t bytes;
    const char* text;
  } sizes[] = {
      {8u << 20, "8 MB"}, {512 * 1024, "512 KB"}, {1536 * 1024, "1536 KB"}, {1000, "1000 bytes"}, {1, "1 byte"}};
  for (const auto& s : sizes) EXPECT_EQ(LLMStreamLimits::sizeText(s.bytes), s.text);
  EXPECT_EQ(LLMStreamLimits::waitText(120s), "120 s");
  EXPECT_EQ(LLMStreamLimits::waitText(1500ms), "1.5 s");
  EXPECT_EQ(LLMStreamLimits::lineTooLong(8u << 20),
            "The model server sent a line longer than 8 MB; the answer was stopped.");
  EXPECT_EQ(LLMStreamLimits::waitedTooLong(120s), "The model server sent nothing for 120 s; the answer was stopped.");
  EXPECT_EQ(LLMStreamLimits::tookTooLong(1800s),
            "The model server's answer went on for longer than 1800 s; it was stopped.");

  const struct {
    const char* typed;
    std::optional<std::size_t> size;
  } typed[] = {{"8MB", 8u << 20}, {"8 mb", 8u << 20}, {"512KB", 512 * 1024}, {"1000", 1000}, {"1000 bytes", 1000},
               {"0", {}},         {"-1", {}},         {"8GB", {}},           {"1.5MB", {}},  {"MB", {}},
               {"", {}},          {"1025MB", {}},     {"1024MB", 1u << 30}};
  for (const auto& t : typed) EXPECT_EQ(LLMStreamLimits::parseSize(t.typed), t.size) << t.typed;
}

}  // namespace
}  // namespace brevanto
