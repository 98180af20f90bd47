#pragma once
// Thread: main. comfy_status probes a ComfyUI server (this computer's, a RunPod
// pod's, or one at an address); runpod_account reads the person's RunPod balance,
// spend and pods. generate_flows lists the flows that can run, generate_run starts
// one on a ComfyUI server, generate_status and generate_cancel follow and stop it
// (and the rented pod). runpod_start_comfyui and runpod_stop_pod start and stop a
// plain ComfyUI pod on the person's account.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "generate/ComfyFlow.h"
#include "generate/ComfyServer.h"
#include "generate/FlowRunner.h"
#include "generate/RunPod.h"
#include "generate/remix/KeepOthersVideo.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

class CommunityFetching;
class FlowCatalogStore;
class FlowRunner;
class GenerateCenter;
class PodManager;
class Settings;
class ToolHost;

// Where the tools reach RunPod; empty members: the person's settings and keys.
struct ComfyToolServices {
  std::function<RunPod::Environment()> runPod;
  std::function<std::string()> podAddressForm;  // comfy_settings::podAddress
  // The program's flow catalog, flow runner and settings; without them the flow
  // tools answer that flows can't run here.
  std::function<FlowCatalogStore*()> catalog;
  std::function<FlowRunner*()> runner;
  std::function<Settings*()> settings;
  // The rented pod the flows run on; without one generate_status reports no pod.
  std::function<PodManager*()> pods;
  // The generate center, whose ComfyUI bridge open_comfyui uses; without one it
  // answers that ComfyUI isn't available here.
  std::function<GenerateCenter*()> center;
  // The door to the community services the workflow tools read (the generate center's
  // importer's, else a fetcher of their own), and the person's Hugging Face token and
  // Civitai key (the secret store's when unset).
  std::function<std::shared_ptr<CommunityFetching>()> fetcher;
  std::function<std::optional<std::string>()> huggingFaceToken;
  std::function<std::optional<std::string>()> civitaiToken;
  // Whether a take is being recorded now; test_flow waits its turn then. Unset: never.
  std::function<bool()> takeInProgress;
  // What the passes after a swap look with: the faces face refine follows, and the
  // people keep-others finds (the platform's own when unset).
  std::function<std::shared_ptr<FaceDetector>()> faces;
  std::function<KeepOthersVideo::PersonMasks()> personMasks;
};

// One flow as generate_flows describes it: what it makes, its licence and model sets,
// "gated" when a model of its sets is, and its inputs as a JSON schema whose
// properties flowInputProperty makes. `catalog` has the person's flows added;
// `accepted` holds the licences the person accepted.
Json flowDescription(const ComfyFlow& flow, const FlowCatalog::Document& catalog,
                     const std::vector<std::string>& accepted);
Json flowInputProperty(const ComfyFlow::Input& input);

// Why a flow may not run yet: its model's licence is opt-in and the person has not
// accepted it (nor does the call accept it now). None when it may run.
std::optional<std::string> modelLicenceNotice(const ComfyFlow& flow, bool accepting, Settings& settings);

// The pod as generate_status reports it: "status" always; with a pod its id, rate
// ("perHour"), GPU, spend, model sets, set-up progress, cap and, while armed, the
// time of day it deletes itself when idle ("deletesWhenIdleAt").
Json podStatusJson(const PodManager* pods);
// A flow job as the generation tools report it: id, flow, status, running, percent,
// seconds, and outputs and stage when there are. Given the job's record on the board,
// the status, running, percent and outputs are the record's.
Json jobStatusObject(const FlowRunner::Job& job, const std::optional<Job>& record = std::nullopt);

// The server a call names: `server` "local" or absent (this computer), an http(s)
// address, or a RunPod pod id of letters and digits; `token` goes with a pod or an
// address, never into the label. Throws ToolError "That isn't a URL." or "Pass local,
// a RunPod pod id, or a URL.".
ComfyServer comfyServerFrom(const Json& arguments, const std::string& podAddressForm);
// A RunPod pod as the pod tools answer it: id, name, status, gpu ("" for none),
// perHour (null when RunPod names no price), whether it runs ComfyUI, and its proxy
// address (no token).
Json podJson(const RunPod::Pod& pod, const std::string& podAddressForm);

std::vector<AgentTool> comfyTools(ToolHost& host, ComfyToolServices services = {});
// generate_flows, generate_run, generate_status and generate_cancel; remix_setup (the
// pod rented for Remix), remix_run (a swap), face_refine and keep_others (the passes
// after one, on a swap already made).
std::vector<AgentTool> generateTools(ToolHost& host, ComfyToolServices services = {});
// search_workflows and find_workflows (Library, Yours and community flows for a
// request), inspect_model_link, import_workflow and approve_flow_install (after the
// person agrees), list_my_flows and delete_my_flow: the person's own flows in the
// catalog's store; open_comfyui: the ComfyUI window, with one of those flows opened in it.
std::vector<AgentTool> workflowTools(ComfyToolServices services = {});
// A test render's width or height: halved, at most 512, to the nearest multiple of 16
// (halves away from zero), at least 256; its length: at most 17 frames.
double testRenderSide(double pixels);
double testRenderLength(double frames);

// approve_spend: the person raises the agents' budget for the rest of the run; its
// answer, "Budget raised by $… ; $… left this session.".
AgentTool approveSpendTool(const ComfyToolServices& services);
Json approveSpendAnswer(const Json& arguments, const Settings& settings);

}  // namespace brevanto
