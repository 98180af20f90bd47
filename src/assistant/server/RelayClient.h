#pragma once
// Thread: main. The relay that carries remote requests to the agent server: made at
// start-up given the server, for the life of the process. Its connection comes with
// the relay itself; until then it reaches nothing.

namespace brevanto {

class AgentServer;

class RelayClient {
 public:
  explicit RelayClient(AgentServer& server);
};

}  // namespace brevanto
