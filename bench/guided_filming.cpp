// shot_done and shoot_status of guided filming on a Shoots folder of 500 filmed
// plans of 50 shots each, with the session filming one of them on stand-in devices,
// beside reading and parsing the same 500 files with the JSON library alone: every
// Director call reads the folder again (a saved take reads it whole), so that parse
// is the least a call can cost. Each sample of a call is set against a parse made
// in turn with it.
//
//   bench_guided_filming [ROUNDS]   (median and p99 in milliseconds; 40 rounds unless given)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ShootPlans.h"
#include "ToolBench.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/FakeShootPorts.h"
#include "tools/ToolFamilies.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPlans = 500;
constexpr int kShots = bench::kShootShots;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct FilmingHost : bench::LibraryHost {
  DirectorModel* director() override { return model; }
  ShootSession* shooting() override { return session; }
  ShootPorts* shootPorts() override { return ports; }
  DirectorModel* model = nullptr;
  ShootSession* session = nullptr;
  ShootPorts* ports = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
  QTemporaryDir scratch;
  const fs::path folder = fs::path(scratch.path().toStdString()) / "Shoots";
  const std::uintmax_t bytes = bench::writeFilmedPlans(folder, kPlans);
  DirectorModel model(folder, [](const auto&) { return std::nullopt; });
  model.reload();
  ShootSession session(&model);
  testing::FakeShootPorts ports;
  ports.cameras = {{"cam-1", "Integrated Camera"}};
  FilmingHost host;
  host.root = fs::path(scratch.path().toStdString()) / "Videos" / "Brevanto";
  host.model = &model;
  host.session = &session;
  host.ports = &ports;
  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));
  session.start(*model.shoot("plan-250"), Shoot::QueueOrder::shooting, std::string("s2"), ports);

  const auto parseAlone = [&] {
    const auto start = Clock::now();
    if (bench::parseShootFiles(folder) != static_cast<std::size_t>(kPlans) * kShots) std::exit(1);
    return ms(Clock::now() - start);
  };
  std::printf("%d plans of %d shots, %.1f MB\n", kPlans, kShots, static_cast<double>(bytes) / 1e6);

  // shot_done judges the take under the shot over and over (the shoot is written and
  // the folder read again each time); shoot_status reads the filmed shoot live.
  const std::vector<std::pair<std::string, Json>> calls{
      {"shot_done", Json{{"shoot", "plan-250"}, {"shot", "s2"}, {"good", false}}},
      {"shoot_status", Json::object()},
  };
  for (const auto& [name, arguments] : calls) {
    std::vector<double> samples, parses;
    for (int i = 0; i <= rounds; ++i) {
      if (i > 0) parses.push_back(parseAlone());
      const auto start = Clock::now();
      bench::callAsAgent(registry, name, arguments);
      if (i > 0) samples.push_back(ms(Clock::now() - start));  // the first warms
    }
    const auto call = bench::figures(samples), parse = bench::figures(parses);
    std::printf("%-14s median %8.2f ms  p99 %8.2f ms  %.2fx parse (median %.2f ms, p99 %.2f ms)\n", name.c_str(),
                call.median, call.p99, call.median / parse.median, parse.median, parse.p99);
  }
  return 0;
}
