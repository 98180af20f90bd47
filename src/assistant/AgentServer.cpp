/*
 * Stores whether the server is enabled; start() does nothing with it.
 */
#include "assistant/AgentServer.h"

namespace brevanto {

AgentServer::AgentServer(ToolRegistry&, bool enabled) : enabled_(enabled) {}

void AgentServer::start() {}

RelayClient::RelayClient(AgentServer&) {}

}  // namespace brevanto
