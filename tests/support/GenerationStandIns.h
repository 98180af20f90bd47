#pragma once
// The answers of the generation services, scripted on a ServiceStandIn in the forms
// the services document: ComfyUI's system_stats, object_info and queue below a
// prefix, RunPod's GraphQL account query and its REST pods, and the provider-models
// catalogue. The stand-in logs every request, so tests read what was sent.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "support/ServiceStandIn.h"

namespace brevanto::testing {

// A ComfyUI answering below `prefix` ("" or "/pod-8188"): one RTX 4090 of just
// under 24 GiB, the node classes given, and the queue's running and waiting prompts.
void scriptComfy(ServiceStandIn& service, const std::string& prefix, const std::vector<std::string>& nodeClasses,
                 int running = 0, int pending = 0);

// A ComfyUI that runs prompts below `prefix`, in the forms of its HTTP API:
// object_info, upload/image (stored under the form's file name, in `uploadSubfolder`
// when set), prompt (accepted with a new id, or answered with `promptStatus` and
// `promptBody`), queue (GET: `running`; POST: deletions), interrupt, history/<id>
// (no entry `historyMisses` times, then `outputs` or, when set, the `failure`
// status), view (the bytes of `files` by file name, else 404) and the progress
// socket "/ws?clientId=…": "status" on connecting, then for each prompt queued with
// that client id "execution_start", an "executing" message at each change of node
// and a "progress" message for each of `progress` ({"node", "value", "max"}), and
// "executing" with node null at the end. While some of those are unsent the history
// has no entry for the prompt.
struct ComfyRunScript {
  Json objectInfo = Json::object();
  std::string uploadSubfolder;
  int uploadDelayMs = 0;  // the upload's answer comes this late
  int promptStatus = 200;
  std::string promptBody;
  std::vector<std::string> running;
  int queueDeleteDelayMs = 0;  // the answer to a deletion from the queue comes this late
  int historyMisses = 1;
  Json outputs = Json::object();
  std::optional<Json> failure;
  std::map<std::string, std::string> files;
  std::vector<Json> progress;
  // A refiner that echoes: the content of the latest upload whose name ends with
  // `echoUploadsEnding` is served by view as `echoAs`.
  std::string echoUploadsEnding;
  std::string echoAs;
};
// What the stand-in saw of its progress sockets.
struct ComfySockets {
  std::mutex mutex;
  int opened = 0;
  std::vector<int> closeCodes;  // sent by the client
  int sent = 0;                 // progress messages sent
};
std::shared_ptr<ComfySockets> scriptComfyRuns(ServiceStandIn& service, const std::string& prefix,
                                              ComfyRunScript script);
// A node catalogue entry with these required and optional input names.
Json comfyNode(const std::vector<std::string>& required, const std::vector<std::string>& optional = {});

// A pod object as RunPod's REST API gives it.
Json runPodPod(const std::string& id, const std::string& name, const std::string& status);

// RunPod's GraphQL account answer at "/graphql" and its pods at "/v1/pods" (list,
// create, stop and delete).
void scriptRunPod(ServiceStandIn& service, double balance, double spendPerHour, const Json& pods);

// RunPod's REST pods as an account that keeps them: "/v1/pods" lists (GET) and
// creates (POST) pods, "/v1/pods/<id>/stop" (POST) stops one (it stays, EXITED) and
// "/v1/pods/<id>" (DELETE) deletes one (404 for one it doesn't hold); every call
// without "Authorization: Bearer <key>" is answered 401.
// A create can be scripted to go wrong the ways RunPod's do: no answer at all, 400,
// 500, an empty id, or 500 although the pod was made and shows in the list only
// from the `lateLists`-th list on. Each pod's set-up status file answers at
// "/<id>-8080/status.txt" (for the address form "<stand-in>/{pod}-{port}"), only
// with the token that came in the pod's "POD_TOKEN": the next of `statusLines` at
// each read, the last one kept; 502 while there are none.
struct RunPodScript {
  enum class Create { made, silent, badRequest, serverError, emptyId, late };
  enum class Delete { done, silent, serverError };
  std::string key = "rp_key";
  Create create = Create::made;
  int lateLists = 1;
  Delete remove = Delete::done;
  std::optional<double> costPerHr = 0.59;
  std::vector<std::string> statusLines;
  int silenceMs = 60'000;
};

class RunPodAccount {
 public:
  explicit RunPodAccount(RunPodScript script) : script_(std::move(script)) {}
  // The pods the account holds now, as RunPod lists them.
  std::vector<Json> pods() const;
  // Every create body received, in order.
  std::vector<Json> createBodies() const;
  int deletes() const;
  void setScript(const RunPodScript& script);
  // A pod already on the account, as one an earlier run made.
  void addPod(const std::string& id, const std::string& name, const std::string& token = "");
  TlsAnswer answer(const TlsRequest& r);

 private:
  mutable std::mutex mutex_;
  RunPodScript script_;
  std::vector<Json> pods_;
  std::vector<Json> bodies_;
  std::map<std::string, int> statusReads_;
  std::map<std::string, std::string> tokens_;
  int lists_ = 0;
  int hiddenUntil_ = 0;
  std::string hiddenID_;
  int deletes_ = 0;
  int made_ = 0;
};
std::shared_ptr<RunPodAccount> scriptRunPodAccount(ServiceStandIn& service, RunPodScript script = {});

// The provider-models catalogue at "/provider-models".
void scriptCatalogue(ServiceStandIn& service, const Json& document, int status = 200);

// The five image services' generation endpoints, each below "/" + its provider's
// name ("/openai/v1/images/generations"), answering as each one documents it:
// OpenAI's and OpenRouter's {"created", "data": [{"b64_json"}]}, xAI's
// {"data": [{"b64_json", "revised_prompt"}]} (it is asked for b64_json), Gemini's
// generateContent {"candidates": [{"content": {"parts": [{"text"}, {"inlineData"}]}}]}
// and fal's synchronous run {"images": [{"url", "content_type", "width", "height"}]}
// with the pictures at "/pictures/". The key must be the one given, sent as each
// service takes it (Bearer, x-goog-api-key, "Key ..."), or the service's own 401
// error form comes back. Each picture is a PNG of `width` × `height`, as many as
// asked ("n" or "num_images"; Gemini gives one).
struct ImageServices {
  std::string key = "image-key";
  int width = 1536, height = 1024;
};
TlsAnswer imageServiceAnswer(const TlsRequest& request, const ImageServices& services, const std::string& origin);
void scriptImageServices(ServiceStandIn& service, ImageServices services = {});
// A PNG of this size and colour.
std::string pngPicture(int width, int height, unsigned rgb = 0x2a7f9e);

}  // namespace brevanto::testing
