#pragma once
// The agent server the tool benchmarks post their MCP calls to: on this thread's
// event loop, on a free loopback port, with settings and a keyring of its own.

#include <cstdint>
#include <memory>
#include <string>

#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include "assistant/server/AgentServer.h"
#include "config/SecretStore.h"
#include "config/Settings.h"

namespace brevanto::bench {

struct McpServer {
  QTemporaryDir folder;
  std::unique_ptr<Settings> settings;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<AgentServer> server;
  std::uint16_t port = 0;
  std::string path;  // "/mcp/" and the local token
};

// The server started over `registry`; none when it did not start.
inline std::unique_ptr<McpServer> startMcp(ToolRegistry& registry) {
  auto m = std::make_unique<McpServer>();
  m->settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(m->folder.filePath("settings.conf"), QSettings::IniFormat));
  m->secrets = std::make_unique<SecretStore>(std::make_unique<MemorySecretBackend>(), *m->settings);
  m->server = std::make_unique<AgentServer>(registry, *m->settings, *m->secrets);
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  m->port = static_cast<std::uint16_t>(probe.serverPort());
  probe.close();
  m->server->setPortOverride(m->port);
  m->server->start();
  if (!m->server->isRunning()) return nullptr;
  m->path = "/mcp/" + m->server->localToken();
  return m;
}

}  // namespace brevanto::bench
