// list_shoot and update_shot over MCP on a Shoots folder of 500 plans of 50 shots
// each (tools/call posted to the agent server on 127.0.0.1 from another thread, as
// an outside agent posts it, through the grouped `director`), beside reading and
// parsing the same 500 files with the JSON library alone: every Director call reads
// the whole folder again, so that is the least a call can cost. Each sample of a
// call is set against a parse made in turn with it.
//
//   bench_director_tools [ROUNDS]   (median and p99 in milliseconds; 40 rounds unless given)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "McpBench.h"
#include "ShootPlans.h"
#include "ToolBench.h"
#include "director/DirectorModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "tools/ToolFamilies.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPlans = 500;
constexpr int kShots = bench::kShootShots;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct DirectorHost : bench::LibraryHost {
  DirectorModel* director() override { return model; }
  DirectorModel* model = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
  QTemporaryDir scratch;
  const fs::path folder = fs::path(scratch.path().toStdString()) / "Shoots";
  const std::uintmax_t bytes = bench::writeFilmedPlans(folder, kPlans);
  DirectorModel model(folder, [](const auto&) { return std::nullopt; });
  DirectorHost host;
  host.root = fs::path(scratch.path().toStdString()) / "Videos" / "Brevanto";
  host.model = &model;
  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));

  const auto parseAlone = [&] {
    const auto start = Clock::now();
    if (bench::parseShootFiles(folder) != static_cast<std::size_t>(kPlans) * kShots) std::exit(1);
    return ms(Clock::now() - start);
  };
  std::printf("%d plans of %d shots, %.1f MB\n", kPlans, kShots, static_cast<double>(bytes) / 1e6);

  const auto mcp = bench::startMcp(registry);
  if (!mcp) {
    std::fprintf(stderr, "the agent server didn't start\n");
    return 1;
  }
  const auto port = mcp->port;
  const std::string path = mcp->path;
  const std::vector<std::pair<std::string, Json>> calls{
      {"list_shoot", Json{{"action", "list"}, {"shoot", "plan-250"}}},
      {"update_shot", Json{{"action", "update"}, {"shoot", "plan-250"}, {"shot", "s10"}, {"note", "Smile"}}},
  };
  struct Measured {
    std::string label;
    bench::Figures call, parse;
  };
  std::vector<Measured> measured;
  bool failed = false;
  std::thread agent([&] {
    for (const auto& [name, arguments] : calls) {
      const std::string body = Json{{"jsonrpc", "2.0"},
                                    {"id", 1},
                                    {"method", "tools/call"},
                                    {"params", {{"name", "director"}, {"arguments", arguments}}}}
                                   .dump();
      std::vector<double> samples, parses;
      for (int i = 0; i <= rounds; ++i) {
        if (i > 0) parses.push_back(parseAlone());
        const auto start = Clock::now();
        const std::string reply = bench::postMcp(port, path, body);
        if (i > 0) samples.push_back(ms(Clock::now() - start));  // the first warms
        if (!reply.starts_with("HTTP/1.1 200") || reply.find("\"isError\":false") == std::string::npos) {
          std::fprintf(stderr, "%s over MCP failed: %.300s\n", name.c_str(), reply.c_str());
          failed = true;
          break;
        }
      }
      if (failed) break;
      measured.push_back({name + " over MCP", bench::figures(samples), bench::figures(parses)});
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  agent.join();
  if (failed) return 1;
  for (const auto& m : measured)
    std::printf("%-28s median %8.2f ms  p99 %8.2f ms  %.2fx parse (median %.2f ms, p99 %.2f ms)\n", m.label.c_str(),
                m.call.median, m.call.p99, m.call.median / m.parse.median, m.parse.median, m.parse.p99);
  return 0;
}
