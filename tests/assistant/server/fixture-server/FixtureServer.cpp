// agent_fixture_server [--port N] [--lag] [--relay URL KEY]: the agent server over
// tools of its own, on 127.0.0.1, until SIGTERM or Ctrl+C. Its first line is "MCP: "
// and the address. With --relay it also keeps a connection to that relay and prints
// the remote passcode ("Remote passcode: ") on its second line.
// With --lag it also measures how late a 10 ms timer on its event loop fires, and
// prints the figures on stderr as it ends.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"

namespace {

using namespace brevanto;

// The handler only sets a flag, because Qt's quit() must not be called from a signal handler. A
// timer in main reads the flag.
std::atomic<bool> gStop{false};
void onSignal(int) { gStop.store(true); }

// One red pixel.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                  0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
                                  0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
                                  0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Every fixture tool is built here, so all are marked read-only and remote. The title copies
// t.name, not the parameter, which has been moved from by then.
AgentTool tool(std::string name, std::string description, AgentTool::Run run, Json properties = Json::object()) {
  AgentTool t;
  t.name = std::move(name);
  t.title = t.name;
  t.description = std::move(description);
  t.properties = std::move(properties);
  t.readOnly = true;
  t.remote = true;
  t.run = std::move(run);
  return t;
}

std::vector<AgentTool> fixtureTools(ToolRegistry&) {
  // The length is given because the bytes contain zeros, at which a plain C string would end. The
  // image tools capture copies of this string, since they outlive this function.
  const std::string png(reinterpret_cast<const char*>(kPng), sizeof kPng);
  std::vector<AgentTool> tools;
  tools.push_back(tool("noop", "Does nothing.", [](Json) -> QCoro::Task<ToolValue> {
    Json done = {{"ok", true}};
    co_return done;
  }));
  tools.push_back(tool("sleep_ms", "Waits `ms` milliseconds without holding anyone else up.",
                       [](Json arguments) -> QCoro::Task<ToolValue> {
                         QTimer timer;
                         timer.setSingleShot(true);
                         // Without `ms` the wait is 0, and the timer fires as soon as the event
                         // loop gets to it. The timer lives in the coroutine's frame, so it
                         // survives the suspension.
                         timer.start(static_cast<int>(intArgument(arguments, "ms").value_or(0)));
                         co_await timer;
                         Json slept = {{"slept", true}};
                         co_return slept;
                       },
                       {{"ms", {{"type", "integer"}}}}));
  tools.push_back(tool("big", "Answers one megabyte of JSON.", [](Json) -> QCoro::Task<ToolValue> {
    Json rows = Json::array();
    // Each row takes 59 bytes in compact JSON: 56 letters, two quotes and a comma. Times 16,384
    // that is 966,656 bytes.
    for (int i = 0; i < 16'384; ++i) rows.push_back(std::string(56, 'x'));
    Json value = {{"rows", std::move(rows)}};
    co_return value;
  }));
  tools.push_back(tool("test_simple_text", "A simple text answer.", [](Json) -> QCoro::Task<ToolValue> {
    Json text = "This is a simple text response for testing.";
    co_return text;
  }));
  tools.push_back(tool("test_image_content", "An image.", [png](Json) -> QCoro::Task<ToolValue> {
    WithImages value{Json("An image."), {{png, "image/png", "red pixel"}}};
    co_return value;
  }));
  tools.push_back(tool("test_multiple_content_types", "Text and an image.", [png](Json) -> QCoro::Task<ToolValue> {
    WithImages value{Json("Multiple content types test:"), {{png, "image/png", "red pixel"}}};
    co_return value;
  }));
  tools.push_back(tool("test_error_handling", "Always fails.", [](Json) -> QCoro::Task<ToolValue> {
    throw ToolError("This tool intentionally returns an error for testing.");
    // Never reached, but it makes the lambda a coroutine. Without it the error would be thrown by
    // the call itself instead of when the task is awaited.
    co_return Json();
  }));
  return tools;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::optional<std::uint16_t> port;
  bool measureLag = false;
  QString relayURL, relayKey;  // --relay URL KEY: also connect to this relay
  const QStringList args = QCoreApplication::arguments();
  // A flag at the end of the line without its values is passed over silently.
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) port = static_cast<std::uint16_t>(args[++i].toUInt());
    if (args[i] == "--lag") measureLag = true;
    if (args[i] == "--relay" && i + 2 < args.size()) {
      relayURL = args[++i];
      relayKey = args[++i];
    }
  }

  // Settings of its own, in a private folder removed at the end.
  const QTemporaryDir folder;
  // The folder is declared first and so removed last, after QSettings has written its remaining
  // changes on destruction.
  Settings settings(std::make_unique<QSettings>(folder.filePath("settings.conf"), QSettings::IniFormat));
  SecretStore secrets(std::make_unique<MemorySecretBackend>(), settings);
  ToolRegistry::Environment environment;
  environment.families["projectTools"] = fixtureTools;
  ToolRegistry registry(std::move(environment));
  AgentServer server(registry, settings, secrets);
  server.setPortOverride(port);
  server.start();
  // A failed start shows only in the server's state. The reason goes to stderr, so a reader of
  // stdout never gets an address line.
  if (!server.isRunning()) {
    std::fprintf(stderr, "%s\n", server.error().value_or("The agent server couldn't start.").c_str());
    return 1;
  }
  std::printf("MCP: %s\n", server.localMCPAddress().c_str());
  std::unique_ptr<RelayClient> relay;
  if (!relayURL.isEmpty()) {
    // The client is handed the two stores, not the address or key, so they are filled before it is
    // made.
    settings.set(RelayClient::kURLKey, relayURL);
    secrets.set(relayKey.toStdString(), secret_keys::relayKey);
    settings.set(RelayClient::kEnabledKey, true);
    relay = std::make_unique<RelayClient>(server, settings, secrets);
    relay->pingIntervalMs = 200;
    std::printf("Remote passcode: %s\n", relay->remoteToken().c_str());
  }
  // Into a pipe, stdout is buffered in full, so without the flush a parent process waiting for the
  // address would see nothing.
  std::fflush(stdout);

  // Until the handlers are in place, either signal ends the process at once, without the orderly
  // stop below.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &application, [] {
    if (gStop.load()) QCoreApplication::quit();
  });
  // A signal is noticed at the next tick, so the shutdown starts up to about 100 ms after it.
  poll.start(100);

  std::vector<double> lateMs;
  QElapsedTimer clock;
  QTimer probe;
  if (measureLag) {
    // Qt's default coarse timers may be off by 5 percent, which would blur the measurement.
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &application, [&] {
      // The time since the previous tick less the 10 ms asked for: 12.5 ms counts as 2.5 late, and
      // an early 9.8 ms as 0.
      lateMs.push_back(std::max(0.0, static_cast<double>(clock.nsecsElapsed()) / 1e6 - 10.0));
      clock.restart();
    });
    // Started before the probe, since the first tick already reads the clock.
    clock.start();
    probe.start(10);
  }
  const int status = QCoreApplication::exec();
  server.stop();
  // Empty when lag was not asked for or no tick came; size() - 1 below would then wrap around.
  if (!lateMs.empty()) {
    std::sort(lateMs.begin(), lateMs.end());
    // The rank is rounded down: of 100 sorted values, at(0.5) takes index 49 and at(0.99) index
    // 98.
    const auto at = [&](double q) {
      return lateMs[static_cast<std::size_t>(q * static_cast<double>(lateMs.size() - 1))];
    };
    std::fprintf(stderr, "lag: ticks %zu, median %.2f ms, p99 %.2f ms, max %.2f ms\n", lateMs.size(), at(0.5), at(0.99),
                 lateMs.back());
  }
  return status;
}
