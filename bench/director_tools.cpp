// list_shoot and update_shot over MCP on a Shoots folder of 500 plans of 50 shots
// each (tools/call posted to the agent server on 127.0.0.1 from another thread, as
// an outside agent posts it, through the grouped `director`), beside reading and
// parsing the same 500 files with the JSON library alone: every Director call reads
// the whole folder again, so that is the least a call can cost. Each sample of a
// call is set against a parse made in turn with it.
//
//   bench_director_tools [ROUNDS]   (median and p99 in milliseconds; 40 rounds unless given)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include "ToolBench.h"
#include "assistant/server/AgentServer.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "director/DirectorModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "tools/ToolFamilies.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPlans = 500;
constexpr int kShots = 50;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct DirectorHost : bench::LibraryHost {
  DirectorModel* director() override { return model; }
  DirectorModel* model = nullptr;
};

// A plan of 50 shots with lines and a take each, as filming leaves it.
Shoot plan(int n) {
  ShootAnswers answers;
  answers.product = "Acme " + std::to_string(n);
  answers.devices = {"mac", "iphone"};
  Shoot shoot = Shoot::plan("couch-interview", answers, nullptr, "plan-" + std::to_string(n));
  const auto base = shoot.shots;
  shoot.shots.clear();
  for (int i = 0; i < kShots; ++i) {
    ShootShot shot = base[static_cast<std::size_t>(i) % base.size()];
    shot.id = "s" + std::to_string(i + 1);
    shot.beat = base[static_cast<std::size_t>(i) % base.size()].beat;
    shot.lines = "What are you building?\n\u00B7 The problem it solves\n\u00B7 Who it is for\n\u00B7 One real number";
    shot.takes.push_back({.project = "/home/person/Videos/Brevanto/Take " + std::to_string(i) + ".brevn",
                          .camera = "cam-1",
                          .good = i % 2 == 0,
                          .number = 1,
                          .recorded = shoot.created});
    shoot.shots.push_back(std::move(shot));
  }
  return shoot;
}

// One tools/call over a fresh loopback connection; the whole reply.
std::string postMcp(std::uint16_t port, const std::string& path, const std::string& body) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: Bench\r\nContent-Type: application/json\r\n"
                                "Accept: application/json, text/event-stream\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
      const auto n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (;;) {
      const auto n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(s);
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
  QTemporaryDir scratch;
  const fs::path folder = fs::path(scratch.path().toStdString()) / "Shoots";
  fs::create_directories(folder);
  std::uintmax_t bytes = 0;
  for (int i = 0; i < kPlans; ++i) {
    const Shoot s = plan(i);
    const std::string text = s.encoded();
    bytes += text.size();
    writeFileAtomically(Shoot::fileURL(s.id, folder), text);
  }
  DirectorModel model(folder, [](const auto&) { return std::nullopt; });
  DirectorHost host;
  host.root = fs::path(scratch.path().toStdString()) / "Videos" / "Brevanto";
  host.model = &model;
  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));

  const auto parseAlone = [&] {
    const auto start = Clock::now();
    std::size_t shots = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".json") shots += Json::parse(readFile(entry.path()))["shots"].size();
    if (shots != static_cast<std::size_t>(kPlans) * kShots) std::exit(1);
    return ms(Clock::now() - start);
  };
  std::printf("%d plans of %d shots, %.1f MB\n", kPlans, kShots, static_cast<double>(bytes) / 1e6);

  QTemporaryDir settingsFolder;
  Settings settings(std::make_unique<QSettings>(settingsFolder.filePath("settings.conf"), QSettings::IniFormat));
  SecretStore secrets(std::make_unique<MemorySecretBackend>(), settings);
  AgentServer server(registry, settings, secrets);
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const auto port = static_cast<std::uint16_t>(probe.serverPort());
  probe.close();
  server.setPortOverride(port);
  server.start();
  if (!server.isRunning()) {
    std::fprintf(stderr, "the agent server didn't start\n");
    return 1;
  }
  const std::string path = "/mcp/" + server.localToken();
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
        const std::string reply = postMcp(port, path, body);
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
