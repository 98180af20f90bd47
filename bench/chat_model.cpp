// The chat model's costs. Time to first token: from the server's first body byte
// to the chat's new text row, beside a bare socket reading the same answer to its
// first data line; 200 runs each, p50 and p99 (the chat should add under 5 ms at
// p99). Building the request of a turn over a 120,000-character history with two
// images, beside the JSON library writing the same body alone (within 1.5x).
// Trimming a history, which must grow linearly with its length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "foundation/Json.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

// Answers every request with one short streamed answer and notes when it wrote
// the answer's first body byte.
class FirstByteServer {
 public:
  // Port 0 lets the system pick a free port, which `port()` reads back. The handlers run in the
  // calling thread's event loop, so nothing is answered unless the client's side runs that loop
  // while it waits.
  FirstByteServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // One buffer for each connection, shared by both handlers and freed when the socket
        // disconnects. The socket is itself sending that signal, so it goes through `deleteLater`
        // rather than a direct delete.
        auto* request = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
          delete request;
          socket->deleteLater();
        });
        // A request may arrive in several pieces. They gather here, and nothing is answered until
        // the blank line and the whole announced body are in.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
          *request += socket->readAll();
          const auto end = request->indexOf("\r\n\r\n");
          if (end < 0) return;
          // The lower-cased copy is only searched: its offsets also hold in the original.
          // "content-length:" is 15 characters, so "Content-Length: 2" leaves " 2", which trims to
          // 2; without the header the length is 0.
          const auto at = request->toLower().indexOf("content-length:");
          const auto length =
              at < 0 ? 0 : request->mid(at + 15, request->indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
          // The 4 is the blank line's "\r\n\r\n". With the bare socket's body "{}" the request is
          // complete at `end` + 6 bytes.
          if (request->size() < end + 4 + length) return;
          request->clear();
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(qsizetype(body_.size())) + "\r\n\r\n");
          // Flushing hands the header to the system before the clock is read, so the measured time
          // starts at the body and not at the header.
          socket->flush();
          firstByte = Clock::now();
          socket->write(body_.data(), qint64(body_.size()));
          // Closes only after the pending bytes are written. The bare-socket benchmark ends its
          // wait on this disconnect.
          socket->disconnectFromHost();
        });
      }
    });
  }
  int port() const { return server_.serverPort(); }
  // Overwritten by each answer, so it must be read before the next request is sent; the benchmarks
  // send one at a time.
  Clock::time_point firstByte;

 private:
  QTcpServer server_;
  // The first data line already carries text, so the chat's row and the bare socket's first line
  // wait for the same bytes.
  std::string body_ = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hi there.\"}}]}\n\ndata: [DONE]\n\n";
};

// Made on first use, once `main` has its application object, and never deleted, so no socket is
// torn down after the application has gone.
FirstByteServer& server() {
  static auto* made = new FirstByteServer;
  return *made;
}

// Sorts its own copy and takes the nearest rank; `values` must not be empty. For 200 values p50 is
// index 100 and p99 is int(197.01 + 0.5) = 197, the third largest.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}

ToolRegistry& registry() {
  static auto* made = new ToolRegistry(ToolRegistry::Environment{});
  return *made;
}

ChatModel::Environment environment() {
  ChatModel::Environment e;
  // Reading the settings starts the server if it is not yet running, since the port is known only
  // once it listens.
  e.loadSettings = [] {
    LLMProviderSettings s;
    s.preset = LLMProviderPreset::custom;
    s.baseURL = "http://127.0.0.1:" + std::to_string(server().port()) + "/v1";
    s.modelId = "m";
    return s;
  };
  e.readKey = [](std::string_view) { return std::optional<std::string>("sk-bench"); };
  e.referer = "https://example.org";
  return e;
}

// A coroutine, so that `waitFor` can run the event loop that the server needs too. `chat` is held
// by reference and must outlive the task, and the route must hold a value.
QCoro::Task<int> turn(ChatModel& chat) {
  auto route = chat.clientSettings(std::nullopt);
  auto running = chat.runTurn(std::move(route->settings), std::move(route->client), "hello");
  co_await std::move(running);
  co_return 0;
}

// All 200 runs happen inside one iteration, so the benchmark's own time covers the whole batch and
// the result is in the counters. `row` keeps the last insertion of a turn.
void FirstTokenThroughChat(benchmark::State& state) {
  ChatModel chat(registry(), std::nullopt, environment());
  Clock::time_point row;
  QObject::connect(&chat, &ChatModel::itemInserted, [&](int) { row = Clock::now(); });
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 200; ++run) {
      // Put back before each run, so that earlier turns do not lengthen the next request.
      chat.history = {{LLMRole::user, "hello", {}, {}, std::nullopt}};
      QCoro::waitFor(turn(chat));
      ms.push_back(std::chrono::duration<double, std::milli>(row - server().firstByte).count());
    }
  }
  report(state, ms);
}
BENCHMARK(FirstTokenThroughChat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void FirstLineThroughBareSocket(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 200; ++run) {
      QTcpSocket socket;
      socket.connectToHost("127.0.0.1", quint16(server().port()));
      // This blocks without running the server's handlers, yet succeeds: the system completes the
      // connection for a listening port before the server accepts it.
      socket.waitForConnected();
      socket.write("POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
      QByteArray received;
      std::optional<Clock::time_point> line;
      QEventLoop loop;
      QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        received += socket.readAll();
        // The line break before "data:" is the end of the header's blank line, so the first body
        // line matches. Later reads leave the first time in place.
        if (!line && received.contains("\ndata:")) line = Clock::now();
      });
      QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
      loop.exec();
      // If no data line came, the time runs to the disconnect instead.
      ms.push_back(std::chrono::duration<double, std::milli>(line.value_or(Clock::now()) - server().firstByte).count());
    }
  }
  report(state, ms);
}
BENCHMARK(FirstLineThroughBareSocket)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 40 messages of 3,000 characters and two images of 200 kB.
std::vector<LLMMessage> bigHistory() {
  // The fixed seed gives each benchmark that calls this the same bytes, so their times compare.
  std::mt19937 random(7);
  const auto image = [&] {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 200'000; ++i) bytes.push_back(char(random()));
    return bytes;
  };
  std::vector<LLMMessage> history;
  // Messages go round in threes: user, assistant with a tool call, tool result. The call's id is
  // the next index, so message 25 asks for "call_26" and message 26 answers it, with an image.
  for (int i = 0; i < 40; ++i) {
    const std::string text(3000, char('a' + i % 26));
    if (i % 3 == 2)
      history.push_back(LLMMessage::toolResult("call_" + std::to_string(i), text,
                                               i == 26 || i == 38 ? std::vector{image()} : std::vector<std::string>{}));
    else if (i % 3 == 1)
      history.push_back(
          {LLMRole::assistant, text, {}, {{"call_" + std::to_string(i + 1), "get_transcript", "{}"}}, std::nullopt});
    else
      history.push_back({LLMRole::user, text, {}, {}, std::nullopt});
  }
  return history;
}

void RequestBuildThroughChat(benchmark::State& state) {
  ChatModel chat(registry(), std::nullopt, environment());
  const auto route = chat.clientSettings(std::nullopt);
  // The reference cast throws if the route holds another kind of client. `route` owns the client
  // and must stay alive through the loop.
  const auto& client = dynamic_cast<const OpenAICompatibleClient&>(*route->client);
  const auto history = bigHistory();
  const auto tools = chat.toolSpecs();
  for (auto _ : state) {
    // Built anew in each iteration because the list is moved away below. Copying the history and
    // its images is therefore part of the measured cost.
    std::vector<LLMMessage> messages{{LLMRole::system, chat.systemPrompt(), {}, {}, std::nullopt}};
    messages.insert(messages.end(), history.begin(), history.end());
    benchmark::DoNotOptimize(client.request(LLMMessage::dropOlderImages(std::move(messages), 2), "m", tools, Json()));
  }
}
BENCHMARK(RequestBuildThroughChat)->Unit(benchmark::kMillisecond);

// The client's own share: the same messages, already prepared.
void RequestBuildThroughClientAlone(benchmark::State& state) {
  ChatModel chat(registry(), std::nullopt, environment());
  const auto route = chat.clientSettings(std::nullopt);
  const auto& client = dynamic_cast<const OpenAICompatibleClient&>(*route->client);
  // Prepared outside the loop, so the gap to the benchmark above is the prompt, the copying and
  // the image pass.
  std::vector<LLMMessage> messages{{LLMRole::system, chat.systemPrompt(), {}, {}, std::nullopt}};
  const auto history = bigHistory();
  messages.insert(messages.end(), history.begin(), history.end());
  const auto tools = chat.toolSpecs();
  for (auto _ : state) benchmark::DoNotOptimize(client.request(messages, "m", tools, Json()));
}
BENCHMARK(RequestBuildThroughClientAlone)->Unit(benchmark::kMillisecond);

void RequestBodyThroughJsonAlone(benchmark::State& state) {
  ChatModel chat(registry(), std::nullopt, environment());
  const auto route = chat.clientSettings(std::nullopt);
  const auto& client = dynamic_cast<const OpenAICompatibleClient&>(*route->client);
  std::vector<LLMMessage> messages{{LLMRole::system, chat.systemPrompt(), {}, {}, std::nullopt}};
  const auto history = bigHistory();
  messages.insert(messages.end(), history.begin(), history.end());
  // Parsing the client's own body back gives the library the same content to write; only `dump` is
  // timed.
  const Json body = Json::parse(client.request(messages, "m", chat.toolSpecs(), Json()).body);
  for (auto _ : state) benchmark::DoNotOptimize(body.dump());
}
BENCHMARK(RequestBodyThroughJsonAlone)->Unit(benchmark::kMillisecond);

// User messages of 200 characters alternate with tool results of 2,000. Even the shortest history,
// 125 messages, holds 63 × 200 + 62 × 2,000 = 136,600 characters, more than the 120,000 passed
// below.
void TrimHistory(benchmark::State& state) {
  std::vector<LLMMessage> history;
  for (int i = 0; i < state.range(0); ++i)
    history.push_back(i % 2 ? LLMMessage::toolResult("c", std::string(2000, 'x'))
                            : LLMMessage{LLMRole::user, std::string(200, 'u'), {}, {}, std::nullopt});
  for (auto _ : state) benchmark::DoNotOptimize(ChatModel::trimHistory(history, 120'000, 12));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(TrimHistory)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any benchmark runs, since the sockets and event loops depend on it.
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
