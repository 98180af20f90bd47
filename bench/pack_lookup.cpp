// The node packs of a 40-class import looked up one request at a time, each outside
// answer 50 ms late (a fetcher in this process that answers from a timer): every
// class asks the registry and each new pack is pinned, so the whole lookup is about
// (40 + packs) answers long; the requests and the time are printed. And the
// readiness report of a flow whose graph has 20,000 nodes.
//
//   bench_pack_lookup [CLASSES] [LATENCY_MS]   (40 and 50 unless given)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QEventLoop>

#include "generate/CommunityFetcher.h"
#include "generate/WorkflowService.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Answers every request after a delay: the registry knows each class in one of eight
// repositories, each tag answers a commit; everything else is 404.
class SlowFetcher : public CommunityFetching {
 public:
  explicit SlowFetcher(int latencyMs) : latencyMs_(latencyMs) {}
  int requests = 0;

  QCoro::Task<FetchResponse> fetch(QUrl url, std::string, std::map<std::string, std::string>) override {
    ++requests;
    co_await QCoro::sleepFor(std::chrono::milliseconds(latencyMs_));
    FetchResponse r;
    r.url = url;
    const std::string path = url.path().toStdString();
    if (path.starts_with("/comfy-nodes/")) {
      const std::string name = path.substr(13, path.find('/', 13) - 13);
      const int repo = static_cast<int>(std::hash<std::string>{}(name) % 8);
      r.status = 200;
      r.data = QByteArray::fromStdString(Json{
          {"id", "pack" + std::to_string(repo)},
          {"name", "Pack " + std::to_string(repo)},
          {"repository", "https://github.com/o/pack" + std::to_string(repo)},
          {"latest_version",
           {{"version", "1.0.0"}}}}.dump());
    } else if (path.find("/git/ref/tags/") != std::string::npos) {
      r.status = 200;
      r.data = R"({"object": {"type": "commit", "sha": "0123456789abcdef"}})";
    } else {
      r.status = 404;
    }
    co_return r;
  }

 private:
  int latencyMs_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int classes = argc > 1 ? std::stoi(argv[1]) : 40;
  const int latency = argc > 2 ? std::stoi(argv[2]) : 50;

  UserFlow flow;
  flow.flow.id = "yours-bench";
  std::vector<std::string> names;
  for (int i = 0; i < classes; ++i) names.push_back("CustomNode" + std::to_string(i));
  SlowFetcher fetcher(latency);
  auto start = Clock::now();
  bool done = false;
  WorkflowService::Dependencies found;
  QEventLoop loop;
  [](UserFlow f, std::vector<std::string> n, SlowFetcher& fetch, WorkflowService::Dependencies& out, bool& d,
     QEventLoop& l) -> QCoro::Task<> {
    out = co_await WorkflowService::resolveDependencies(std::move(f), std::move(n), fetch);
    d = true;
    l.quit();
  }(flow, names, fetcher, found, done, loop);
  if (!done) loop.exec();
  const double lookup = secondsSince(start);
  std::printf("%d classes at %d ms an answer: %zu packs, %d requests, %.2f s (%.2f s of waiting alone)\n", classes,
              latency, found.packs.size(), fetcher.requests, lookup, fetcher.requests * latency / 1000.0);

  UserFlow big;
  big.flow.id = "yours-big";
  big.flow.title = "Big";
  ApiGraph graph;
  for (int i = 1; i <= 20000; ++i)
    graph[std::to_string(i)] = Json{{"class_type", "ImageScale"}, {"inputs", Json::object()}};
  big.flow.graph = std::move(graph);
  double report = 1e9;
  std::size_t labels = 0;
  for (int run = 0; run < 5; ++run) {
    start = Clock::now();
    const Json r = WorkflowService::readinessReport(big, {});
    report = std::min(report, secondsSince(start));
    labels = r.at("nodes").size();
  }
  std::printf("readiness report of a %zu-node graph: %.4f s\n", labels, report);
  return 0;
}
