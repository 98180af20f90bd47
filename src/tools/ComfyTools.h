#pragma once
// Thread: main. comfy_status probes a ComfyUI server (this computer's, a RunPod
// pod's, or one at an address); runpod_account reads the person's RunPod balance,
// spend and pods.

#include <functional>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "generate/RunPod.h"

namespace brevanto {

class ToolHost;

// Where the tools reach RunPod; empty members: the person's settings and keys.
struct ComfyToolServices {
  std::function<RunPod::Environment()> runPod;
  std::function<std::string()> podAddressForm;  // comfy_settings::podAddress
};

std::vector<AgentTool> comfyTools(ToolHost& host, ComfyToolServices services = {});

}  // namespace brevanto
