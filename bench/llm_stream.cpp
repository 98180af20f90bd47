// A streamed model answer over loopback: 20,000 text deltas and 2,000 argument
// fragments read by the chat-completions client and, as Messages-style events, by
// the Messages client, each beside a bare QTcpSocket line reader on the same
// bytes; the time a client adds per token must stay under 50 µs and grow linearly
// with the answer's length. A provider's list of 2,000 models must parse in under
// 10 ms. The agent loop with a
// zero-latency stream and no-op tools, in batches of 1, 4 and 8 calls per turn,
// must add under 1 ms per tool round trip. A hostile server's line that never
// ends, and its text that never ends, read with the default limits: the peak heap
// (peak_MB) must stay near the limit the answer passes, however much the server
// would send: under twice the 8 MB line, and for the text under three and a half
// times its 32 MB, as the consumer keeps the text (a growing string holds its old
// and its new buffer for a moment).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>

#include "AllocationCounter.h"
#include "assistant/llm/AgentLoop.h"
#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "support/SseStandIn.h"

namespace {

using namespace brevanto;

std::string answer(int deltas, int fragments) {
  std::string body;
  for (int i = 0; i < deltas; ++i)
    body +=
        R"(data: {"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"tok "},"finish_reason":null}]})"
        "\n\n";
  body +=
      R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"cut","arguments":"["}}]}}]})"
      "\n\n";
  for (int i = 0; i < fragments; ++i)
    body += R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"12,"}}]}}]})"
            "\n\n";
  body +=
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":2,\"total_tokens\":3}}\n\ndata: "
      "[DONE]\n\n";
  return body;
}

testing::SseStandIn& server() {
  static testing::SseStandIn* made = new testing::SseStandIn;
  return *made;
}

// The same answer as Messages-style events, with the event lines a server sends.
std::string messagesAnswer(int deltas, int fragments) {
  std::string body =
      "event: message_start\ndata: "
      "{\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":1,\"output_tokens\":1}}}\n\n"
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  for (int i = 0; i < deltas; ++i)
    body +=
        "event: content_block_delta\ndata: "
        "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"tok \"}}\n\n";
  body +=
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_1\","
      "\"name\":\"cut\",\"input\":{}}}\n\n";
  for (int i = 0; i < fragments; ++i)
    body +=
        "event: content_block_delta\ndata: "
        "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"12,"
        "\"}}\n\n";
  body +=
      "event: message_delta\ndata: "
      "{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},\"usage\":{\"output_tokens\":2}}\n\n"
      "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  return body;
}

void serveBody(std::string body) {
  testing::SseFixture fixture;
  fixture.body = std::move(body);
  fixture.framing = testing::SseFixture::Framing::sized;
  fixture.chunkBytes = 16 * 1024;
  server().script({fixture});
}

void serve(int deltas, int fragments) { serveBody(answer(deltas, fragments)); }

QCoro::Task<std::size_t> readAll(LLMStream<LLMStreamEvent> stream) {
  std::size_t events = 0;
  while (auto event = co_await stream.next()) ++events;
  co_return events;
}

// Reads the same answer with nothing but a socket and a line splitter.
std::size_t bareRead() {
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", quint16(server().port()));
  socket.waitForConnected();
  socket.write("POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server().port()) +
               "\r\nContent-Length: 2\r\n\r\n{}");
  std::size_t lines = 0;
  QByteArray partial;
  QEventLoop loop;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
    partial += socket.readAll();
    qsizetype start = 0;
    for (qsizetype at; (at = partial.indexOf('\n', start)) >= 0; start = at + 1)
      if (partial.mid(start, 5) == "data:") ++lines;
    partial.remove(0, start);
  });
  QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  loop.exec();
  return lines;
}

void StreamThroughClient(benchmark::State& state) {
  const int deltas = int(state.range(0)), fragments = deltas / 10;
  serve(deltas, fragments);
  OpenAICompatibleClient client(server().address("/v1"), std::string("sk-bench"), "", "Brevanto", std::nullopt, 64,
                                nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(readAll(client.streamTurn({}, "m", {}))));
  state.counters["per_token"] = benchmark::Counter(
      double(deltas + fragments), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(deltas + fragments);
}
BENCHMARK(StreamThroughClient)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

void StreamThroughBareSocket(benchmark::State& state) {
  const int deltas = int(state.range(0)), fragments = deltas / 10;
  serve(deltas, fragments);
  for (auto _ : state) benchmark::DoNotOptimize(bareRead());
  state.counters["per_token"] = benchmark::Counter(
      double(deltas + fragments), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(StreamThroughBareSocket)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void MessagesThroughClient(benchmark::State& state) {
  const int deltas = int(state.range(0)), fragments = deltas / 10;
  serveBody(messagesAnswer(deltas, fragments));
  AnthropicMessagesClient client(server().address("/v1"), "sk-ant-bench", 64, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(readAll(client.streamTurn({}, "m", {}))));
  state.counters["per_token"] = benchmark::Counter(
      double(deltas + fragments), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(deltas + fragments);
}
BENCHMARK(MessagesThroughClient)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

void MessagesThroughBareSocket(benchmark::State& state) {
  const int deltas = int(state.range(0)), fragments = deltas / 10;
  serveBody(messagesAnswer(deltas, fragments));
  for (auto _ : state) benchmark::DoNotOptimize(bareRead());
  state.counters["per_token"] = benchmark::Counter(
      double(deltas + fragments), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(MessagesThroughBareSocket)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the text as the chat and the command line do, until the stream ends
// (with the limit's sentence here).
QCoro::Task<std::size_t> keepText(LLMStream<LLMStreamEvent> stream) {
  std::string text;
  try {
    while (auto event = co_await stream.next())
      if (const auto* piece = std::get_if<LLMStreamEvent::Text>(&event->value)) text += piece->fragment;
  } catch (const std::exception&) {
  }
  co_return text.size();
}

void HostileAnswerPeakHeap(benchmark::State& state) {
  testing::SseFixture fixture;
  if (state.range(0) == 0) {
    fixture.body = "data: {\"choices\":\"";
    fixture.endless = std::string(64 * 1024, 'x');
  } else {
    fixture.endless = R"(data: {"choices":[{"index":0,"delta":{"content":")" + std::string(1000, 'w') + "\"}}]}\n\n";
  }
  server().script({fixture});
  OpenAICompatibleClient client(server().address("/v1"), std::nullopt, "", "Brevanto", std::nullopt, 64, nullptr);
  double peak = 0;
  for (auto _ : state) {
    bench::resetPeak();
    const std::size_t before = bench::bytesInUse();
    benchmark::DoNotOptimize(QCoro::waitFor(keepText(client.streamTurn({}, "m", {}))));
    peak = std::max(peak, double(bench::peakBytes() - before) / 1e6);
  }
  state.counters["peak_MB"] = peak;
}
BENCHMARK(HostileAnswerPeakHeap)->ArgName("endless_text")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A model list as large as OpenRouter's: ids, labels and creation times to sort by.
void ParseModelList(benchmark::State& state) {
  std::string body = "{\"data\":[";
  for (int i = 0; i < state.range(0); ++i)
    body += (i ? "," : "") + std::string("{\"id\":\"vendor/model-") + std::to_string(i) +
            "\",\"display_name\":\"Model " + std::to_string(i) +
            "\",\"created\":" + std::to_string(1700000000 + (i * 7919) % 100000) +
            ",\"context_length\":128000,\"pricing\":{\"prompt\":\"0.000001\",\"completion\":\"0.000002\"}}";
  body += "]}";
  for (auto _ : state) benchmark::DoNotOptimize(LLMModelCatalog::parseModels(body));
}
BENCHMARK(ParseModelList)->Arg(2000)->Unit(benchmark::kMillisecond);

// Rounds of `batch` no-op tool calls each, then a closing text turn.
void AgentLoopToolRoundTrips(benchmark::State& state) {
  const int batch = int(state.range(0));
  constexpr int kRounds = 50;
  std::vector<LLMToolCall> calls;
  for (int i = 0; i < batch; ++i) calls.push_back({"call_" + std::to_string(i), "read", R"({"at":1})"});
  AgentLoop::Closures closures;
  int turns = 0;
  closures.stream = [&](const std::vector<LLMMessage>&, const std::vector<LLMToolSpec>&) {
    if (++turns % (kRounds + 1) == 0) return LLMStream<LLMStreamEvent>::of({LLMStreamEvent::text("done")});
    return LLMStream<LLMStreamEvent>::of({LLMStreamEvent::text("ok"), LLMStreamEvent::toolCalls(calls)});
  };
  closures.runTool = [](LLMToolCall call) -> QCoro::Task<LLMToolOutput> { co_return LLMToolOutput{call.id, {}}; };
  closures.canRunConcurrently = [](const LLMToolCall&) { return true; };
  const std::vector<LLMMessage> history{{LLMRole::user, "go", {}, {}, std::nullopt}};
  for (auto _ : state) {
    turns = 0;
    benchmark::DoNotOptimize(QCoro::waitFor(AgentLoop::run(history, {{"read", "Reads."}}, kRounds + 10, closures)));
  }
  state.counters["per_tool_call"] = benchmark::Counter(
      double(kRounds * batch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(AgentLoopToolRoundTrips)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
