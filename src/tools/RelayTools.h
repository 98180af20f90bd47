#pragma once
// Thread: main. remote_access and relay_media, the "relayTools" family: the relay
// client of the program that serves them (the application's, or `brevanto serve`'s)
// and the relay's media bucket under the saved address and key.

#include <functional>
#include <vector>

#include "assistant/AgentTool.h"

namespace brevanto {

class RelayClient;
class SecretStore;
class Settings;

struct RelayTools {
  // The relay client; none where no program keeps one (the tools then say so).
  std::function<RelayClient*()> client;
  Settings* settings = nullptr;
  SecretStore* secrets = nullptr;
};

std::vector<AgentTool> relayTools(RelayTools relay);

}  // namespace brevanto
