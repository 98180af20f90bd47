// brevanto relay status | setup | connect | disconnect | remove: "Reach from
// anywhere", the relay on the person's own Cloudflare account. setup reads the
// Cloudflare API token from standard input (blank: the saved one), deploys the
// relay and turns it on; connect and disconnect turn it on and off for the
// application and brevanto serve, which keep the connection; remove deletes the
// worker and forgets it. brevanto relay share FILE [--hours H]: puts a file in the
// relay's media bucket and prints a link that works for H hours (24 unless given,
// 0.1 to 168).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include <QCoro/QCoroTask>

#include "CommandLineTools.h"
#include "Commands.h"
#include "app/Folders.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "config/SecretStore.h"
#include "config/Settings.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage =
    "Usage: brevanto relay status | setup | connect | disconnect | remove\n"
    "       brevanto relay share FILE [--hours H]";
constexpr const char* kNotSetUp =
    "The relay isn't set up: run brevanto relay setup with your Cloudflare API token "
    "on standard input.";
constexpr const char* kPasscodeStays =
    "The remote passcode still opens the agent server to forwarding proxies until it is revoked.";
constexpr double kDefaultHours = 24;

int status(RelayClient& relay, Settings& settings) {
  if (!relay.isConfigured()) {
    std::printf("Reach from anywhere: not set up\n");
    return 0;
  }
  std::printf("Reach from anywhere: %s\n", relay.isEnabled() ? "on" : "off");
  std::printf("Relay: %s\n", printable(relay.savedURL()->toString().toStdString()).c_str());
  std::printf("Media links: %s\n", settings.boolean(RelayClient::kMediaKey, false) ? "yes" : "no (no R2 bucket)");
  if (const auto address = relay.remoteMCPAddress()) std::printf("Remote MCP: %s\n", printable(*address).c_str());
  if (relay.isEnabled()) std::printf("The application and brevanto serve keep the connection while they run.\n");
  return 0;
}

int share(const std::vector<std::string>& args, Settings& settings, SecretStore& secrets) {
  std::optional<std::string> file;
  double hours = kDefaultHours;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--hours" && i + 1 < args.size()) {
      char* end = nullptr;
      hours = std::strtod(args[++i].c_str(), &end);
      if (end == args[i].c_str() || *end != '\0' || !std::isfinite(hours))
        return fail("--hours takes a number of hours, from 0.1 to 168.");
    } else if (!file && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return fail(kUsage);
    }
  }
  if (!file) return fail(kUsage);
  hours = std::clamp(hours, 0.1, 168.0);
  RelayMedia media(settings, secrets);
  if (!media.endpoint()) return fail(RelayMediaError::notSetUp().what());
  if (!settings.boolean(RelayClient::kMediaKey, false)) return fail(RelayMediaError::noBucket().what());
  const std::filesystem::path path(*file);
  std::string name;
  const auto failure = failureOf([](RelayMedia& m, std::filesystem::path p, std::string& out) -> QCoro::Task<void> {
    out = co_await m.upload(p, RelayMedia::contentType(p));
  }(media, path, name));
  if (failure) return fail(printable(*failure, kLongestSentence));
  const QUrl link = media.signedLink(name, std::chrono::system_clock::now(), hours * 3600);
  std::printf("%s\n", link.toString(QUrl::FullyEncoded).toStdString().c_str());
  return 0;
}

int relayCommand(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  const std::string& word = args[0];
  if (word != "share" && args.size() != 1) return fail(kUsage);
  CommandLineToolHost host;
  Settings& settings = host.settings();
  SecretStore& secrets = SecretStore::shared();
  if (word == "share") return share(args, settings, secrets);

  ToolRegistry registry(commandLineEnvironment(host));
  AgentServer server(registry, settings, secrets, agentPasscodeFile());
  // Not connected here: the command only changes what is saved, and the programs
  // that keep the connection read it when they start.
  RelayClient relay(server, settings, secrets, nullptr, false);

  if (word == "status") return status(relay, settings);
  if (word == "connect" || word == "disconnect") {
    if (!relay.isConfigured()) return fail(kNotSetUp);
    const bool on = word == "connect";
    settings.set(RelayClient::kEnabledKey, on);
    settings.sync();
    std::printf(on ? "Reach from anywhere is on: the application and brevanto serve connect to the relay.\n"
                   : "Reach from anywhere is off. %s\n",
                kPasscodeStays);
    return 0;
  }
  if (word == "setup") {
    const auto token = readSecretLine();
    const auto failure = failureOf(relay.setUp(token, [](const std::string& step) {
      std::printf("%s\n", step.c_str());
      std::fflush(stdout);
    }));
    relay.disconnectFromRelay();
    settings.sync();
    if (failure) return fail(printable(*failure, kLongestSentence));
    std::printf("The relay is set up and on.\n");
    if (const auto address = relay.remoteMCPAddress()) std::printf("Remote MCP: %s\n", printable(*address).c_str());
    if (const auto& notice = secrets.notice()) std::printf("%s\n", notice->c_str());
    return 0;
  }
  if (word == "remove") {
    const auto failure = failureOf(relay.remove());
    settings.sync();
    if (failure) return fail(printable(*failure, kLongestSentence));
    std::printf("The relay is removed from your Cloudflare account and from here. %s\n", kPasscodeStays);
    return 0;
  }
  return fail(kUsage);
}

}  // namespace

int relay(const std::vector<std::string>& args) { return makeApplication(relayCommand, args); }

}  // namespace brevanto::cli
