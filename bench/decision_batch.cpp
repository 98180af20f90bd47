// The decision client's batches against a scripted service on 127.0.0.1 that
// answers each request after 200 ms: one request of 48 questions, 300 questions
// as one call (seven requests sent at once), and the same seven chunks sent one
// after another. Target: the call of 300 within 1.5× one request. Rounds run the
// three in turn (BV_BENCH_ROUNDS, 3 unless set); best and median are printed with
// the machine's load.
//
// Measured on the shared 16-core build machine (load average 57, 5 rounds): one
// request 0.202 s best and median; 300 at once 0.206 s best, 0.207 s median
// (1.02x one request); chunk after chunk 1.414 s best, 1.426 s median (7.05x).
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include "Timing.h"
#include "assistant/decisions/DecisionClient.h"
#include "support/FakeDecisionService.h"

namespace {

using namespace brevanto;
using Questions = std::map<std::string, DecisionQuestion>;

Questions questions(int count, int from = 0) {
  Questions out;
  for (int i = from; i < from + count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "q%03d", i);
    out[key] = DecisionQuestion::noul("Is line " + std::to_string(i) + " a retake?");
  }
  return out;
}

double seconds(const std::function<QCoro::Task<void>()>& work) {
  const auto start = std::chrono::steady_clock::now();
  QCoro::waitFor(work());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::FakeDecisionService service;
  service.script(testing::FakeDecisionService::answering(
      [](const std::string&, const nlohmann::json&) {
        return nlohmann::json{{"type", "noul"}, {"noul", 0.3}};
      },
      std::chrono::milliseconds(200)));
  DecisionClient client;
  client.apiKey = "bench";
  client.model = "bench";
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  client.provider = DecisionProvider::teyo;
  const Json state = {{"about", "A long transcript."}};

  std::vector<double> one, all, oneByOne;
  const int rounds = bench::rounds(3);
  for (int r = 0; r < rounds; ++r) {
    one.push_back(seconds([&]() -> QCoro::Task<void> { co_await client.ask(state, questions(48)); }));
    all.push_back(seconds([&]() -> QCoro::Task<void> { co_await client.ask(state, questions(300)); }));
    oneByOne.push_back(seconds([&]() -> QCoro::Task<void> {
      for (int from = 0; from < 300; from += 48) co_await client.ask(state, questions(std::min(48, 300 - from), from));
    }));
  }
  std::printf("rounds %d, load %.2f\n", rounds, bench::loadAverage());
  std::printf("one request (48 questions):        best %.3f s, median %.3f s\n", bench::minimum(one),
              bench::median(one));
  std::printf("300 questions at once (7 requests): best %.3f s, median %.3f s (%.2f x one request)\n",
              bench::minimum(all), bench::median(all), bench::median(all) / bench::median(one));
  std::printf("300 questions chunk after chunk:    best %.3f s, median %.3f s (%.2f x one request)\n",
              bench::minimum(oneByOne), bench::median(oneByOne), bench::median(oneByOne) / bench::median(one));
  return 0;
}
