#include "assistant/server/RelayClient.h"

namespace brevanto {

RelayClient::RelayClient(AgentServer&) {}

}  // namespace brevanto
