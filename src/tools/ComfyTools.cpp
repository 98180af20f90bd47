#include "tools/ComfyTools.h"

#include "generate/ComfyUIBridge.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>

#include <QDateTime>
#include <QLocale>
#include <QtGlobal>
#include <memory>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/ComfyServer.h"
#include "generate/CommunityFetcher.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/ImportError.h"
#include "generate/ModelLink.h"
#include "generate/PodManager.h"
#include "generate/WorkflowService.h"
#include "library/ProjectAssets.h"
#include "tools/AgentBudget.h"
#include "tools/ProjectContext.h"
#include "voice/SongResultLoading.h"

namespace brevanto {

namespace {

ComfyToolServices completed(ComfyToolServices services) {
  if (!services.runPod) services.runPod = [] { return RunPod::standard(*Settings::standard(), SecretStore::shared()); };
  if (!services.podAddressForm)
    services.podAddressForm = [] { return ComfyServer::podAddressForm(*Settings::standard()); };
  return services;
}

// "local" or nothing, a RunPod pod id, or an http(s) address.
ComfyServer serverNamed(const std::optional<std::string>& name, const ComfyToolServices& services) {
  if (!name || *name == "local") return ComfyServer::local();
  if (name->starts_with("http://") || name->starts_with("https://")) {
    const QUrl url(QString::fromStdString(*name), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty())
      throw ToolError("\u201C" + printable(*name) +
                      "\u201D isn't a ComfyUI address; pass one such as http://127.0.0.1:8188.");
    return {url, std::nullopt, printable(url.host().toStdString())};
  }
  return ComfyServer::runPod(*name, std::nullopt, services.podAddressForm());
}

QCoro::Task<ToolValue> comfyStatus(ComfyToolServices services, Json arguments) {
  const ComfyServer server = serverNamed(stringArgument(arguments, "server"), services);
  const ComfyServer::Status status = co_await server.status();
  Json answer = status.toJson();
  answer["server"] = server.label;
  answer["url"] = server.url.toString().toStdString();
  co_return answer;
}

QCoro::Task<ToolValue> runPodAccount(ComfyToolServices services) {
  const RunPod client(services.runPod());
  const RunPod::Account account = co_await client.account();
  const std::vector<RunPod::Pod> pods = co_await client.listPods();
  Json list = Json::array();
  for (const RunPod::Pod& pod : pods) list.push_back(pod.toJson());
  Json answer = {{"balance", std::isfinite(account.balance) ? account.balance : 0.0},
                 {"spend_per_hour", std::isfinite(account.spendPerHour) ? account.spendPerHour : 0.0},
                 {"pods", std::move(list)}};
  co_return answer;
}

bool hasRunPodKey(const ComfyToolServices& services) {
  if (!services.runPod) return false;
  const RunPod::Environment e = services.runPod();
  const std::optional<std::string> key = e.apiKey ? e.apiKey() : std::nullopt;
  return key && !key->empty();
}

FlowCatalogStore& catalogOf(const ComfyToolServices& services) {
  FlowCatalogStore* c = services.catalog ? services.catalog() : nullptr;
  if (c == nullptr) throw ToolError("Flows can't run here: there's no flow catalog.");
  return *c;
}

FlowRunner& runnerOf(const ComfyToolServices& services) {
  FlowRunner* r = services.runner ? services.runner() : nullptr;
  if (r == nullptr) throw ToolError("Flows can't run here: there's no flow runner.");
  return *r;
}

Json inputJson(const ComfyFlow::Input& in) {
  Json j = {{"key", in.key},
            {"label", in.label},
            {"kind", std::string(toText(in.kind))},
            {"required", in.required.value_or(!in.defaultValue.has_value())}};
  if (in.defaultValue) j["default"] = *in.defaultValue;
  if (in.options) j["options"] = *in.options;
  if (in.help) j["help"] = *in.help;
  return j;
}

Json flowJson(const ComfyFlow& f) {
  Json inputs = Json::array();
  for (const ComfyFlow::Input& in : f.inputs) inputs.push_back(inputJson(in));
  Json j = {{"id", f.id},
            {"title", f.title},
            {"summary", f.summary},
            {"category", std::string(toText(f.category))},
            {"output", std::string(toText(f.output))},
            {"estimated_seconds", f.estimatedSeconds},
            {"licence", {{"name", f.licence.name}, {"opt_in", f.licence.optIn}}},
            {"inputs", std::move(inputs)}};
  if (f.licence.note) j["licence"]["note"] = *f.licence.note;
  return j;
}

Json flowsAnswer(const FlowCatalogStore& catalog) {
  Json flows = Json::array();
  for (const ComfyFlow& f : catalog.flows()) flows.push_back(flowJson(f));
  Json unavailable = Json::array();
  for (const auto& u : catalog.unavailableFlows())
    unavailable.push_back({{"id", u.flow.id}, {"title", u.flow.title}, {"reason", u.reason}});
  Json answer = {{"flows", std::move(flows)},
                 {"unavailable", std::move(unavailable)},
                 {"catalog_version", catalog.catalogDocument().version}};
  return answer;
}

QCoro::Task<ToolValue> generateFlows(ComfyToolServices services) {
  Json answer = flowsAnswer(catalogOf(services));
  co_return answer;
}

// The setting the flow form sets once the person confirms that the person in the
// ingredients' pictures is them or agreed.
constexpr std::string_view kPersonAgreed = "flows.ingredients.personAgreed";
constexpr const char* kIngredientSlots[] = {"person", "outfit", "prop", "place"};

// The file inputs of `files`: each an absolute path ("~" for the home folder) or a
// path inside the call's project, naming a regular file. Values that aren't text or
// are blank are left out.
std::map<std::string, std::filesystem::path> fileArguments(const ToolHost& host, const Json& arguments,
                                                           const ToolCallContext& call) {
  std::map<std::string, std::filesystem::path> files;
  const Json* given = findKey(arguments, "files");
  if (given == nullptr || !given->is_object()) return files;
  std::optional<std::filesystem::path> project;
  for (auto it = given->begin(); it != given->end(); ++it) {
    if (!it->is_string()) continue;
    const std::string text(trimWhitespace(it->get<std::string>()));
    if (text.empty()) continue;
    std::string path = text;
    if (path.starts_with("~")) path = qEnvironmentVariable("HOME").toStdString() + path.substr(1);
    std::filesystem::path file(path);
    if (!path.starts_with("/")) {
      if (!project) project = resolveProject(host, arguments, call).url;
      file = *project / path;
    }
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) throw ToolError("No file at " + printable(text) + ".");
    files[it.key()] = file;
  }
  return files;
}

struct IngredientItem {
  std::string slot;
  std::filesystem::path file;
  std::string label;
};

// The pictures of `ingredients` by slot, resolved as file inputs are.
std::vector<IngredientItem> ingredientItems(const ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  const Json* given = findKey(arguments, "ingredients");
  if (given == nullptr || !given->is_object())
    throw ToolError("`ingredients` is an object: {person, outfit, prop, place}.");
  Json paths = Json::object();
  std::map<std::string, std::string> labels;
  for (auto it = given->begin(); it != given->end(); ++it) {
    if (std::find(std::begin(kIngredientSlots), std::end(kIngredientSlots), it.key()) == std::end(kIngredientSlots))
      throw ToolError("No ingredient slot \u201C" + printable(it.key()) + "\u201D: use person, outfit, prop or place.");
    if (it->is_object()) {
      paths[it.key()] = it->value("path", Json(""));
      if (const Json* label = findKey(*it, "label"); label != nullptr && label->is_string())
        labels[it.key()] = label->get<std::string>();
    } else {
      paths[it.key()] = *it;
    }
  }
  Json resolving = {{"files", std::move(paths)}};
  if (const Json* project = findKey(arguments, "project")) resolving["project"] = *project;
  std::vector<IngredientItem> items;
  for (const auto& [slot, file] : fileArguments(host, resolving, call)) items.push_back({slot, file, labels[slot]});
  return items;
}

// A run the tools started through the generate center: from the pod's readiness to
// its outputs, copied into the project when one was named.
struct CenterRun {
  std::string flow;
  std::string state = "preparing";  // preparing, done, failed, cancelled
  std::string message;
  std::optional<std::string> job;
  std::vector<std::string> outputs;
  std::vector<std::string> assets;
  Json toJson() const {
    Json j = {{"flow", flow}, {"state", state}};
    if (!message.empty()) j["message"] = message;
    if (job) j["job"] = *job;
    if (!outputs.empty()) j["outputs"] = outputs;
    if (!assets.empty()) j["assets"] = assets;
    return j;
  }
};
using CenterRuns = std::shared_ptr<std::optional<CenterRun>>;

QCoro::Task<> runThroughCenter(GenerateCenter* center, ComfyFlow flow, RunValues values,
                               std::map<std::string, std::filesystem::path> files,
                               std::optional<std::filesystem::path> project, CenterRuns runs, std::uint64_t mark,
                               std::shared_ptr<std::uint64_t> latest, std::stop_token stop) {
  const auto ours = [&] { return *latest == mark && runs->has_value(); };
  try {
    const std::vector<std::filesystem::path> made =
        co_await center->run(flow, std::move(values), std::move(files), std::vector<std::string>{}, stop);
    if (!ours()) co_return;
    CenterRun& run = **runs;
    for (const FlowRunner::Job& j : center->runner().history())
      if (j.files == made && j.flowID == flow.id) {
        run.job = j.id;
        break;
      }
    for (const auto& file : made) run.outputs.push_back(file.string());
    if (project)
      for (const auto& file : made) run.assets.push_back(copyGeneratedIntoAssets(file, *project).string());
    run.state = "done";
  } catch (const RunCancelled&) {
    if (ours()) (*runs)->state = "cancelled";
  } catch (const std::exception& e) {
    if (!ours()) co_return;
    (*runs)->state = "failed";
    (*runs)->message = e.what();
  }
}

QCoro::Task<ToolValue> generateRun(const ToolHost& host, ComfyToolServices services, CenterRuns runs,
                                   std::shared_ptr<std::uint64_t> latest, Json arguments, ToolCallContext call) {
  FlowCatalogStore& catalog = catalogOf(services);
  const std::string id = stringArgument(arguments, "flow").value_or("");
  if (const auto held = catalog.flowNeedingToken(id))
    throw ToolError("\u201C" + held->title +
                    "\u201D downloads gated Hugging Face models and no Hugging Face token is saved. Ask the person to "
                    "add one in Settings \u203A AI, after accepting each model's licence on huggingface.co.");
  const auto flow = catalog.flow(id);
  if (!flow) throw ToolError("No flow " + printable(id) + "; see generate_flows.");
  std::unique_ptr<Settings> own;
  Settings* settings = services.settings ? services.settings() : nullptr;
  if (settings == nullptr) {
    own = Settings::standard();
    settings = own.get();
  }
  const bool accept = boolArgument(arguments, "accept_licence").value_or(false);
  if (!accept && FlowLicences{*settings}.needsAcceptance(flow->licence)) {
    const auto link = FlowLicences::link(*flow);
    throw ToolError(
        "\u201C" + flow->title + "\u201D uses a model under the " + flow->licence.name +
        " licence, which is opt-in: " + flow->licence.note.value_or("its conditions must be accepted first.") +
        (link ? " Licence: " + link->toString().toStdString() + "." : std::string()) +
        " Ask the person; if they agree, call generate_run again with accept_licence: true.");
  }
  RunValues values;
  if (const Json* inputs = findKey(arguments, "inputs"); inputs != nullptr && inputs->is_object())
    for (auto it = inputs->begin(); it != inputs->end(); ++it) values[it.key()] = it.value();
  auto files = fileArguments(host, arguments, call);
  const auto sheetKey = flow->ingredientsInputKey();
  if (arguments.contains("ingredients")) {
    if (!sheetKey)
      throw ToolError("\u201C" + flow->title + "\u201D doesn't take ingredients; see its inputs in generate_flows.");
    if (!settings->boolean(kPersonAgreed, false) && !boolArgument(arguments, "person_agreed").value_or(false))
      throw ToolError(
          "Only the person themself or someone who agreed can be in it, never a public figure. Ask the person; if "
          "they confirm, call generate_run again with person_agreed: true.");
    const std::vector<IngredientItem> items = ingredientItems(host, arguments, call);
    // The reference sheet is laid out by the flow form's composer, which this version lacks.
    throw ToolError("Brevanto can't lay out a reference sheet from ingredients yet; pass a ready-made sheet in files." +
                    *sheetKey + " instead (" + std::to_string(items.size()) + " picture(s) given).");
  }
  if (sheetKey && !files.contains(*sheetKey))
    throw ToolError("\u201C" + flow->title +
                    "\u201D needs `ingredients` (a person, and optionally an outfit, a prop and a place) or a "
                    "ready-made sheet in files." +
                    *sheetKey + ".");
  const std::string serverName(trimWhitespace(stringArgument(arguments, "server").value_or("pod")));
  ComfyServer server;
  PodManager* pods = services.pods ? services.pods() : nullptr;
  GenerateCenter* center = services.center ? services.center() : nullptr;
  bool onPod = false;
  if (serverName == "pod" && center != nullptr && pods == &center->pods() &&
      (pods->record() || pods->isStarting() || hasRunPodKey(services))) {
    // Through the generate center: the pod is made ready (rented when there is none),
    // the values prepared and the outputs copied into the project.
    std::optional<std::filesystem::path> project;
    if (arguments.contains("project")) project = resolveProject(host, arguments, call).url;
    if (center->runner().job() && center->runner().job()->underWay())
      throw ToolError(FlowRunner::RunnerError::busy(center->runner().job()->title).what());
    if (*runs && (*runs)->state == "preparing" && center->runningSteps() > 0)
      throw ToolError("\u201C" + (*runs)->flow + "\u201D is still being prepared; follow it with generate_status.");
    const std::uint64_t mark = ++*latest;
    CenterRun begun;
    begun.flow = flow->id;
    *runs = std::move(begun);
    center->startStep([center, f = *flow, values, files, project, runs, mark, latest](std::stop_token stop) {
      return runThroughCenter(center, f, values, files, project, runs, mark, latest, stop);
    });
    Json answer = {{"started", true}, {"flow", flow->id}, {"pod", podStatusJson(pods)}};
    answer["note"] = std::string(pods->server() ? "Started on the pod."
                                                : "Started: the pod is made ready first "
                                                  "(set-up takes 10 to 30 minutes when none "
                                                  "runs; it bills until it is deleted).") +
                     " Follow with generate_status; its `run` says when the outputs are ready" +
                     (project ? " and where they are in the project's assets." : ".");
    co_return answer;
  }
  if (serverName == "pod" && pods != nullptr && pods->server()) {
    server = *pods->server();
    onPod = true;
  } else if (serverName == "pod" && pods != nullptr && pods->phase().kind == PodManager::Phase::Kind::found) {
    pods->startFollowing();
    throw ToolError("Taking over the pod from last time (" + pods->statusText() +
                    "). Call generate_run again once generate_status shows the pod Ready.");
  } else if (serverName == "pod" && pods != nullptr && (pods->record() || pods->isStarting())) {
    throw ToolError("The pod isn't ready: " + pods->statusText() +
                    ". Call generate_run again once generate_status shows the pod Ready.");
  } else if (serverName == "pod" && pods != nullptr && !flow->modelSets.empty() && hasRunPodKey(services)) {
    // The flow needs a pod: one is rented, which takes minutes to set up.
    co_await pods->start(flow->modelSets, catalog.combined());
    Json answer = podStatusJson(pods);
    answer["note"] = "Starting a pod for \u201C" + flow->title +
                     "\u201D; it bills until it is deleted. Call generate_run again once generate_status shows "
                     "the pod Ready (set-up takes 10 to 30 minutes).";
    co_return Json{{"pod", std::move(answer)}};
  } else if (serverName == "pod") {
    // Without a pod (and no RunPod key to rent one) the local server, whose address is a setting.
    server = ComfyServer::local(*settings);
  } else {
    server = serverNamed(serverName, services);
  }
  const FlowRunner::Job job = runnerOf(services).start(*flow, values, files, server);
  if (onPod) {
    // The idle rule waits while the job runs; the generate center notes its end.
    pods->setBusy(true);
    pods->markActivity();
  }
  Json answer = jobStatusObject(job);
  answer["server"] = server.label;
  if (const auto points = values.find("points"); points != values.end() && points->second.is_array())
    answer["points"] = points->second;
  answer["note"] = "Started. Follow with generate_status; about " +
                   std::to_string(static_cast<long long>(flow->estimatedSeconds / 60) + 1) +
                   " min a pass once models are loaded.";
  co_return answer;
}

QCoro::Task<ToolValue> generateStatus(ComfyToolServices services, CenterRuns runs) {
  FlowRunner& runner = runnerOf(services);
  Json answer = Json::object();
  if (*runs) answer["run"] = (*runs)->toJson();
  answer["pod"] = podStatusJson(services.pods ? services.pods() : nullptr);
  answer["job"] = runner.job() ? jobStatusObject(*runner.job()) : Json(nullptr);
  // A finished song job: its takes and what it was made from.
  if (GenerateCenter* center = services.center ? services.center() : nullptr;
      center != nullptr && runner.job() && runner.job()->flowID == "song" &&
      runner.job()->phase == FlowRunner::Job::Phase::done)
    answer["song"] = center->songResult(runner.job()->id).statusDictionary();
  Json recent = Json::array();
  for (std::size_t i = 0; i < runner.history().size() && i < 5; ++i)
    recent.push_back(jobStatusObject(runner.history()[i]));
  answer["recent"] = std::move(recent);
  // A finished song job: its takes mastered (once; the mastered files are the cache),
  // listed with what the song was made from.
  if (const auto& job = runner.job();
      job && job->flowID == "song" && job->phase == FlowRunner::Job::Phase::done && !job->files.empty()) {
    SongLoading loading;
    std::unique_ptr<Settings> own;
    Settings* settings = services.settings ? services.settings() : nullptr;
    if (settings == nullptr) {
      own = Settings::standard();
      settings = own.get();
    }
    loading.rankTakes = SongLoading::rankTakesSetting(*settings);
    const std::string id = job->id;
    const SongResult result = co_await loadSongResult(runner.jobFolder(id), id, std::move(loading));
    answer["song"] = result.statusDictionary();
    answer["note"] = "Two takes are ready. Ask which to keep; save it with save_song_take.";
  }
  co_return answer;
}

QCoro::Task<ToolValue> generateCancel(ComfyToolServices services, CenterRuns runs, Json arguments) {
  FlowRunner& runner = runnerOf(services);
  // A run still waiting for its pod stops with its step; one whose job runs, below.
  bool preparing = false;
  if (GenerateCenter* center = services.center ? services.center() : nullptr) {
    preparing = *runs && (*runs)->state == "preparing" && center->runningSteps() > 0;
    center->cancelSteps();
    if (preparing && !(runner.job() && runner.job()->underWay())) (*runs)->state = "cancelled";
  }
  const bool running = runner.job() && runner.job()->underWay();
  if (running) co_await runner.cancel(std::chrono::seconds(15));
  Json answer = Json::object();
  answer["cancelled"] = running || preparing;
  answer["job"] = runner.job() ? jobStatusObject(*runner.job()) : Json(nullptr);
  const Json* deletePod = findKey(arguments, "delete_pod");
  if (deletePod != nullptr && deletePod->is_boolean() && deletePod->get<bool>()) {
    PodManager* pods = services.pods ? services.pods() : nullptr;
    if (pods == nullptr || !pods->record()) throw ToolError("There's no pod to delete.");
    co_await pods->deletePod(std::string("asked"));
    if (pods->record()) throw ToolError(pods->statusText());
    answer["note"] = "Cancelled; the pod is deleted and nothing more is billed.";
  }
  answer["pod"] = podStatusJson(services.pods ? services.pods() : nullptr);
  co_return answer;
}

// A boolean argument counts only as a JSON boolean or number.
std::optional<bool> flagArgument(const Json& arguments, std::string_view key) {
  const Json* v = findKey(arguments, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  return std::nullopt;
}

QCoro::Task<ToolValue> runPodStart(ComfyToolServices services, Json arguments) {
  const RunPod client(services.runPod());
  const Json* gpu = findKey(arguments, "gpu");
  std::string gpuType = "NVIDIA GeForce RTX 4090";
  if (gpu != nullptr && gpu->is_string() && !std::string(trimWhitespace(gpu->get<std::string>())).empty())
    gpuType = std::string(trimWhitespace(gpu->get<std::string>()));
  const RunPod::Pod pod = co_await client.createPod(std::string("Brevanto ComfyUI"), gpuType,
                                                    flagArgument(arguments, "secure").value_or(false));
  Json answer = pod.toJson();
  answer["note"] =
      "Started; it bills every hour until runpod_stop_pod. ComfyUI can take many minutes to answer "
      "(check with comfy_status).";
  co_return answer;
}

QCoro::Task<ToolValue> runPodStop(ComfyToolServices services, Json arguments) {
  const Json* idArg = findKey(arguments, "id");
  const std::string id =
      idArg != nullptr && idArg->is_string() ? std::string(trimWhitespace(idArg->get<std::string>())) : "";
  if (id.empty()) throw ToolError("Pass the pod's id (runpod_account lists them).");
  try {
    RunPod::checkPodID(id);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  const RunPod client(services.runPod());
  const bool remove = flagArgument(arguments, "delete").value_or(false);
  if (remove)
    co_await client.deletePod(id);
  else
    co_await client.stopPod(id);
  Json answer = {{"id", id}, {remove ? "deleted" : "stopped", true}};
  answer["note"] = remove ? "Deleted with its disk: nothing more is billed."
                          : "Stopped: GPU billing ended; its disk is kept and billed a little.";
  co_return answer;
}

}  // namespace

Json jobStatusObject(const FlowRunner::Job& job) {
  using Phase = FlowRunner::Job::Phase;
  const auto end = job.finishedAt.value_or(std::chrono::system_clock::now());
  Json j = {{"id", job.id},
            {"flow", job.flowID},
            {"status", job.statusText()},
            {"running", job.underWay()},
            {"percent", static_cast<long long>(std::lround(job.progress * 100))},
            {"seconds", static_cast<long long>(std::max<long long>(
                            0, std::chrono::duration_cast<std::chrono::seconds>(end - job.startedAt).count()))}};
  if (job.phase == Phase::done && !job.files.empty()) {
    Json outputs = Json::array();
    for (const auto& file : job.files) outputs.push_back(file.string());
    j["outputs"] = std::move(outputs);
  }
  if (job.stage && job.underWay()) j["stage"] = *job.stage;
  return j;
}

Json podStatusJson(const PodManager* pods) {
  if (pods == nullptr) return {{"status", "No pod"}};
  Json j = {{"status", pods->statusText()}};
  const auto& record = pods->record();
  if (!record) return j;
  const auto twoPlaces = [](double v) { return std::round(v * 100) / 100; };
  j["id"] = record->id;
  j["perHour"] = record->ratePerHour;
  j["gpu"] = record->gpu.value_or("");
  j["spent"] = twoPlaces(pods->spentSoFar());
  j["sets"] = record->sets;
  j["setupProgress"] = twoPlaces(pods->setupProgress());
  j["cap"] = pods->sessionCap();
  if (const auto at = pods->idleDeadline())
    j["deletesWhenIdleAt"] =
        QLocale()
            .toString(
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::chrono::system_clock::to_time_t(*at))).time(),
                QLocale::ShortFormat)
            .toStdString();
  return j;
}

std::vector<AgentTool> comfyTools(ToolHost&, ComfyToolServices services) {
  services = completed(std::move(services));
  AgentTool status;
  status.name = "comfy_status";
  status.title = "ComfyUI server status";
  status.description =
      "Probe a ComfyUI server: `server` \"local\" (this computer, the default), a RunPod pod id, or an address. "
      "Returns its ComfyUI version, GPUs with their memory, how many node classes it has, whether video nodes are "
      "among them, and how many prompts are running and waiting. A new pod's ComfyUI can take several minutes to "
      "answer.";
  status.declare({param::string("server", "local, a RunPod pod id, or the server's address")});
  status.readOnly = true;
  status.run = [services](Json arguments, ToolCallContext) { return comfyStatus(services, std::move(arguments)); };

  AgentTool account;
  account.name = "runpod_account";
  account.title = "RunPod account";
  account.description =
      "The person's RunPod account: balance and spend per hour in dollars, and its pods (id, name, status, GPU, "
      "cost per hour, image). Needs the RunPod API key in Settings \u203A AI \u203A ComfyUI.";
  account.declare({});
  account.readOnly = true;
  account.run = [services](Json, ToolCallContext) { return runPodAccount(services); };

  AgentTool start;
  start.name = "runpod_start_comfyui";
  start.title = "Start a ComfyUI pod on RunPod";
  start.description =
      "Starts a GPU pod running RunPod's ComfyUI image (runpod/comfyui:latest) on the person's account. It bills "
      "every hour until stopped (an RTX 4090 is well under a dollar an hour); the first start can take many minutes "
      "before ComfyUI answers (check with comfy_status). `gpu`: a RunPod GPU type id (default NVIDIA GeForce RTX "
      "4090). Stop it with runpod_stop_pod when done.";
  start.declare({param::string("gpu", "RunPod GPU type id (default NVIDIA GeForce RTX 4090)"),
                 param::boolean("secure", "Secure cloud (pricier) instead of community cloud")});
  start.confirm = true;
  start.run = [services](Json arguments, ToolCallContext) { return runPodStart(services, std::move(arguments)); };

  AgentTool stop;
  stop.name = "runpod_stop_pod";
  stop.title = "Stop or delete a RunPod pod";
  stop.description =
      "Stops a pod (GPU billing ends; its disk is kept and billed a little) or, with `delete: true`, deletes it and "
      "its disk (nothing more is billed).";
  stop.declare({param::string("id", "Pod id").needed(), param::boolean("delete", "Delete it and its disk")});
  stop.confirm = true;
  stop.run = [services](Json arguments, ToolCallContext) { return runPodStop(services, std::move(arguments)); };
  return {std::move(status), std::move(account), std::move(start), std::move(stop)};
}

namespace {

// The person's flows as list_my_flows answers them: id, title, output, whether it can
// run, its credit line and whether it waits for the person's approval of its node
// packs or model files.
Json myFlowsAnswer(const FlowCatalogStore& catalog) {
  Json list = Json::array();
  for (const UserFlow& f : catalog.yours().flows()) list.push_back(WorkflowService::flowSummary(f));
  return list;
}

// What one workflow tool call works with; the fetcher is kept alive by `holder`.
struct ServiceCall {
  std::shared_ptr<CommunityFetching> holder;
  WorkflowService::Bindings bindings;
};

ServiceCall serviceFor(const ComfyToolServices& services, FlowCatalogStore& catalog) {
  ServiceCall call;
  GenerateCenter* center = services.center ? services.center() : nullptr;
  if (services.fetcher) call.holder = services.fetcher();
  if (!call.holder && center != nullptr) call.holder = center->importer().environment().fetcher;
  if (!call.holder) call.holder = std::make_shared<LiveFetcher>();
  WorkflowService::Bindings& b = call.bindings;
  b.store = &catalog.yours();
  b.fetcher = call.holder.get();
  b.library = [&catalog] { return catalog.flows(); };
  const auto hf = services.huggingFaceToken;
  b.hfToken = [hf] { return hf ? hf() : SecretStore::shared().huggingFaceToken(); };
  const auto civitai = services.civitaiToken;
  b.civitaiToken = [civitai] { return civitai ? civitai() : SecretStore::shared().string("civitai.token"); };
  if (center != nullptr) b.info = [center]() { return center->importer().nodeInfo(); };
  b.extraHosts = catalog.yoursExtraHosts();
  return call;
}

// A service failure as the assistant reads it: the error's own sentence.
[[noreturn]] void rethrowAsToolError(const std::exception& e) { throw ToolError(e.what()); }

QCoro::Task<ToolValue> searchWorkflows(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  ServiceCall call = serviceFor(services, *catalog);
  std::vector<CommunityItem::Source> sources{CommunityItem::Source::templates};
  if (const auto named = CommunityItem::sourceNamed(stringArgument(arguments, "source").value_or("")))
    sources = {*named};
  co_return co_await WorkflowService::findWorkflows(call.bindings, stringArgument(arguments, "query").value_or(""),
                                                    std::move(sources));
}

QCoro::Task<ToolValue> findWorkflowsTool(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  ServiceCall call = serviceFor(services, *catalog);
  std::vector<CommunityItem::Source> sources{CommunityItem::Source::templates};
  if (flagArgument(arguments, "include_civitai").value_or(false)) sources.push_back(CommunityItem::Source::civitai);
  const std::string task = stringArgument(arguments, "task").value_or("");
  const std::optional<std::string> model = stringArgument(arguments, "for_model");
  std::string request = task;
  if (model && model->starts_with("https://")) {
    request = *model + " " + task;
    try {
      const Json link = co_await WorkflowService::inspectModelLink(call.bindings, *model);
      if (const Json* bases = findKey(link, "baseModels"); bases != nullptr && bases->is_array()) {
        ModelLink::Info info;
        for (const Json& b : *bases)
          if (b.is_string()) info.baseModels.push_back(b.get<std::string>());
        const std::vector<std::string> keys = info.baseModelKeys();
        request = keys.empty() ? task : keys.front();
      }
    } catch (const std::exception&) {
      // Not a model link the inspection knows: searched as plain words.
    }
  } else if (model) {
    request = *model + " " + task;
  }
  co_return co_await WorkflowService::findWorkflows(call.bindings, std::move(request), std::move(sources));
}

QCoro::Task<ToolValue> inspectModelLinkTool(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  ServiceCall call = serviceFor(services, *catalog);
  std::optional<Json> report;
  try {
    report = co_await WorkflowService::inspectModelLink(call.bindings, stringArgument(arguments, "url").value_or(""));
  } catch (const std::exception& e) {
    rethrowAsToolError(e);
  }
  co_return *report;
}

QCoro::Task<ToolValue> importWorkflowTool(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  std::optional<std::string> source;
  for (const char* key : {"url", "path", "json"})
    if (const Json* given = findKey(arguments, key); !source && given != nullptr && given->is_string())
      source = given->get<std::string>();
  if (!source) throw ToolError("Pass `url`, `path` or `json`.");
  ServiceCall call = serviceFor(services, *catalog);
  std::optional<Json> report;
  try {
    report = co_await WorkflowService::importWorkflow(call.bindings, *source, stringArgument(arguments, "title"),
                                                      std::nullopt);
  } catch (const std::exception& e) {
    rethrowAsToolError(e);
  }
  co_return *report;
}

QCoro::Task<ToolValue> approveFlowInstall(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  try {
    co_return WorkflowService::approveInstall(catalog->yours(), stringArgument(arguments, "id").value_or(""),
                                              catalog->yoursExtraHosts());
  } catch (const std::exception& e) {
    rethrowAsToolError(e);
  }
}

QCoro::Task<ToolValue> composeFlowTool(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  // Only a list of objects is a list of edits; anything else is none.
  std::vector<Json> ops;
  if (const Json* given = findKey(arguments, "ops");
      given != nullptr && given->is_array() && std::ranges::all_of(*given, [](const Json& e) { return e.is_object(); }))
    ops.assign(given->begin(), given->end());
  ServiceCall call = serviceFor(services, *catalog);
  std::optional<Json> report;
  try {
    report = co_await WorkflowService::composeFlow(call.bindings, stringArgument(arguments, "id"),
                                                   stringArgument(arguments, "base"),
                                                   stringArgument(arguments, "title"), std::move(ops));
  } catch (const std::exception& e) {
    rethrowAsToolError(e);
  }
  co_return *report;
}

QCoro::Task<ToolValue> saveFlowTool(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  ServiceCall call = serviceFor(services, *catalog);
  try {
    co_return WorkflowService::saveFlow(call.bindings, stringArgument(arguments, "id").value_or(""), arguments);
  } catch (const std::exception& e) {
    rethrowAsToolError(e);
  }
}

// The file a preflight puts into every empty file input.
constexpr std::string_view kTestImage = "brevanto-test.png";

bool isFileKind(ComfyFlow::Kind kind) {
  using K = ComfyFlow::Kind;
  return kind == K::video || kind == K::image || kind == K::audio || kind == K::mask;
}

RunValues objectValues(const Json& arguments, std::string_view key) {
  RunValues values;
  if (const Json* given = findKey(arguments, key); given != nullptr && given->is_object())
    for (auto it = given->begin(); it != given->end(); ++it) values[it.key()] = it.value();
  return values;
}

// A flow's cheap check on the person's pod: the readiness of a flow of Yours, the
// pod started for it when there is none, the graph checked against the pod's own
// nodes, and with `render` one small, short render. Outside agents are held to the
// agents' budget.
QCoro::Task<ToolValue> testFlow(ComfyToolServices services, Json arguments, ToolCallContext context) {
  const std::optional<std::string> id = stringArgument(arguments, "id");
  if (!id) throw ToolError("Pass `id`.");
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  std::optional<std::int64_t> modelBytes;
  if (const std::optional<UserFlow> mine = catalog->yours().flow(*id)) {
    if (!mine->isRunnable())
      throw ToolError("\u201C" + mine->flow.title + "\u201D isn't ready: " + WorkflowService::nextStep(*mine));
    modelBytes = mine->modelBytes();
  }
  if (services.takeInProgress && services.takeInProgress()) throw ToolError("Not while a take is recording.");
  const std::optional<ComfyFlow> flow = catalog->flow(*id);
  if (!flow) throw ToolError("The flow isn't switched on yet (approve_flow_install).");
  PodManager* pods = services.pods ? services.pods() : nullptr;
  if (pods == nullptr) throw ToolError("There's no GPU pod here to test a flow on.");
  std::unique_ptr<Settings> own;
  Settings* settings = services.settings ? services.settings() : nullptr;
  if (settings == nullptr) {
    own = Settings::standard();
    settings = own.get();
  }
  const auto& record = pods->record();
  double rate = record && std::isfinite(record->ratePerHour) && record->ratePerHour > 0 ? record->ratePerHour
                : pods->secureCloud()                                                   ? 0.59
                                                                                        : 0.44;
  const bool render = boolArgument(arguments, "render").value_or(false);
  const double seconds = render ? std::max(0.25 * flow->estimatedSeconds, 30.0) : 10.0;
  double setup = 0;
  if (!record)
    setup = modelBytes && *modelBytes > 0 ? rate * (static_cast<double>(*modelBytes) / 100'000'000 + 360) / 3600
                                          : rate * 560 / 3600;
  const double estimate = rate * seconds / 3600 + setup;
  const bool budgeted = context.outsideAgent;
  if (budgeted)
    AgentBudget::requireRoom(estimate, settings->real(AgentBudget::kSpendCapKey, AgentBudget::kDefaultSpendCap));

  GenerateCenter* center = services.center ? services.center() : nullptr;
  const std::vector<std::string> sets = center != nullptr ? center->modelSets({*id}) : flow->modelSets;
  if (!record) {
    co_await pods->start(sets, catalog->combined());
    if (budgeted) AgentBudget::spend(setup);
    Json answer = {{"estimate", estimate},
                   {"pod", pods->statusText()},
                   {"note",
                    "A pod set up for this flow is starting (billing from now). Call test_flow again when "
                    "generate_status shows the pod Ready."}};
    co_return answer;
  }
  if (!std::ranges::all_of(sets, [&record](const std::string& set) {
        return std::ranges::find(record->sets, set) != record->sets.end();
      })) {
    std::string podSets;
    for (const std::string& set : record->sets) podSets += (podSets.empty() ? "" : ", ") + set;
    throw ToolError("The running pod was set up for other flows (" + podSets +
                    "). Delete it (generate_cancel delete_pod: true) and test again to start one with this flow's "
                    "models.");
  }
  const std::optional<ComfyServer> server = pods->server();
  if (!server) throw ToolError("The pod isn't ready: " + pods->statusText() + ".");

  RunValues preflight = objectValues(arguments, "inputs");
  for (const ComfyFlow::Input& in : flow->inputs)
    if (isFileKind(in.kind) && !preflight.contains(in.key)) preflight[in.key] = std::string(kTestImage);
  ApiGraph graph;
  try {
    graph = flow->apiGraph(preflight);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  const Json objectInfo = co_await server->objectInfo();
  const std::vector<std::string> problems = ComfyServer::graphProblems(graph, objectInfo);
  Json answer = {{"estimate", estimate}};
  answer["preflight"] = problems.empty() ? Json("ok") : Json(problems);
  if (!problems.empty() || !render) {
    answer["note"] = problems.empty() ? "The pod has every node and input this flow uses."
                                      : "Fix these with compose_flow (or the pod lacks a pack).";
    co_return answer;
  }

  // The render: sizes halved down to 512 px (whole multiples of 16, at least 256), at
  // most 17 frames.
  RunValues values = objectValues(arguments, "inputs");
  RunValues resolved;
  try {
    resolved = flow->resolvedValues(preflight);
  } catch (const std::exception&) {
  }
  for (const char* side : {"width", "height"})
    if (const auto it = resolved.find(side); it != resolved.end() && it->second.is_number()) {
      const double halved = std::min(it->second.get<double>() * 0.5, 512.0);
      values[side] = std::max(std::round(halved / 16) * 16, 256.0);
    }
  if (const auto it = resolved.find("length"); it != resolved.end() && it->second.is_number())
    values["length"] = std::min(17.0, it->second.get<double>());
  std::map<std::string, std::filesystem::path> files;
  if (const Json* given = findKey(arguments, "files"); given != nullptr && given->is_object())
    for (auto it = given->begin(); it != given->end(); ++it) {
      if (!it->is_string()) continue;
      std::string path = it->get<std::string>();
      if (path.starts_with("~")) path = qEnvironmentVariable("HOME").toStdString() + path.substr(1);
      files[it.key()] = path;
    }
  for (const ComfyFlow::Input& in : flow->inputs)
    if (isFileKind(in.kind) && in.required.value_or(!in.defaultValue.has_value()) && !files.contains(in.key))
      throw ToolError("The render needs `files." + in.key + "` (an absolute path).");
  if (budgeted) AgentBudget::spend(rate * seconds / 3600 + setup);
  const FlowRunner::Job job = runnerOf(services).start(*flow, values, files, *server);
  pods->setBusy(true);
  pods->markActivity();
  Json started = jobStatusObject(job);
  started["estimate"] = estimate;
  started["note"] = "A small test render started; follow it with generate_status.";
  co_return started;
}

QCoro::Task<ToolValue> deleteMyFlow(ComfyToolServices services, Json arguments) {
  const std::optional<std::string> id = stringArgument(arguments, "id");
  if (!id) co_return Json("");
  FlowCatalogStore& catalog = catalogOf(services);
  try {
    catalog.yours().deleteFlow(*id);
  } catch (const ImportError&) {
    throw ToolError("No flow " + printable(*id) + " in Yours.");
  } catch (const std::exception& e) {
    throw ToolError("Couldn't delete " + printable(*id) + ": " + printable(e.what()));
  }
  co_return Json("Deleted " + *id + ".");
}

// Opens the ComfyUI window and, given a flow of Yours, that flow in it: at once when the
// pod's page is showing, else once it has loaded.
QCoro::Task<ToolValue> openComfyUI(ComfyToolServices services, Json arguments) {
  GenerateCenter* center = services.center ? services.center() : nullptr;
  if (!center) throw ToolError("ComfyUI isn't available here: the flows need the program's generate center.");
  ComfyUIBridge& bridge = center->comfyBridge();
  const std::optional<std::string> flow = stringArgument(arguments, "flow");
  Json answer = Json::object();
  if (flow && !flow->empty()) {
    if (!UserFlow::isFolderSafeID(*flow) || !center->catalog().yours().flow(*flow))
      throw ToolError("No flow " + printable(*flow) + " in Yours; list_my_flows gives their ids.");
    answer["flow"] = *flow;
    if (bridge.page() && center->pods().server()) {
      co_await bridge.open(*flow);
      answer["opened"] = true;
    } else {
      bridge.setPendingFlow(*flow);
      answer["opened"] = false;
      answer["pending"] = true;
    }
  }
  const bool window = static_cast<bool>(bridge.openWindow);
  if (window) bridge.openWindow();
  answer["window"] = window ? "opened" : "not available (no windows in this session)";
  answer["pod"] = center->pods().statusText();
  answer["podReady"] = center->pods().server().has_value();
  if (bridge.message()) answer["message"] = *bridge.message();
  co_return answer;
}

}  // namespace

std::vector<AgentTool> workflowTools(ComfyToolServices services) {
  services = completed(std::move(services));
  AgentTool list;
  list.name = "list_my_flows";
  list.title = "The person's own flows";
  list.description =
      "The person's own flows (Flows \u203A Yours): id, title, output, whether it can run, credit, and whether it "
      "waits for the person's approval.";
  list.declare({});
  list.readOnly = true;
  list.remote = true;
  list.run = [services](Json, ToolCallContext) -> QCoro::Task<ToolValue> {
    FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
    if (catalog == nullptr) co_return Json::array();
    co_return myFlowsAnswer(*catalog);
  };

  AgentTool remove;
  remove.name = "delete_my_flow";
  remove.title = "Delete one of the person's flows";
  remove.description = "Deletes a flow from Flows \u203A Yours (and its saved original). Only the person's own flows.";
  remove.declare({param::string("id", "Flow id (yours-\u2026)").needed()});
  remove.remote = true;
  remove.run = [services](Json arguments, ToolCallContext) { return deleteMyFlow(services, std::move(arguments)); };

  AgentTool open;
  open.name = "open_comfyui";
  open.title = "Open ComfyUI";
  open.description =
      "Opens the ComfyUI window on the person's GPU pod (without a pod it says what one costs and offers to start "
      "one). With `flow` (an id from list_my_flows), that flow of Yours opens in ComfyUI: at once when the pod's "
      "page is showing, otherwise as soon as it has loaded. The person can bring the graph back for review.";
  open.declare({param::string("flow", "The id of one of the person's own flows (yours-\u2026)")});
  open.remote = true;
  open.run = [services](Json arguments, ToolCallContext) { return openComfyUI(services, std::move(arguments)); };

  AgentTool search;
  search.name = "search_workflows";
  search.title = "Search workflows";
  search.description =
      "Looks for a flow for a task, model or style: Library flows, the person's own flows (Yours) and community "
      "workflows from one `source` (\"templates\", the default; \"civitai\"; or \"hub\"). Answers at most 10 "
      "Library, 10 Yours and 12 community entries, notes on sources that didn't answer, and `next`.";
  search.declare({param::string("query", "Words for the task, model or style"),
                  param::string("source", "templates (default), civitai or hub")});
  search.readOnly = true;
  search.remote = true;
  search.run = [services](Json arguments, ToolCallContext) { return searchWorkflows(services, std::move(arguments)); };

  AgentTool find;
  find.name = "find_workflows";
  find.title = "Find workflows for a model or task";
  find.description =
      "Finds flows for a model (`for_model`: its name, or a Hugging Face or Civitai link whose base model is then "
      "searched) or a `task`: Library flows, the person's own flows and Comfy-Org templates (and Civitai with "
      "`include_civitai`). Prefer a Library or Yours flow over importing one.";
  find.declare({param::string("task", "What the flow should do, e.g. image to video"),
                param::string("for_model", "A model name or a Hugging Face or Civitai link"),
                param::boolean("include_civitai", "Also search Civitai (needs the person's Civitai key)")});
  find.readOnly = true;
  find.remote = true;
  find.run = [services](Json arguments, ToolCallContext) { return findWorkflowsTool(services, std::move(arguments)); };

  AgentTool inspect;
  inspect.name = "inspect_model_link";
  inspect.title = "Inspect a model link";
  inspect.description =
      "What a Hugging Face or Civitai model link holds: source, id, title, licence, whether it is gated, base "
      "models, tags, files with sizes, and the workflows for its base model (`workflowsForThisBase`).";
  inspect.declare({param::string("url", "A Hugging Face or Civitai model link").needed()});
  inspect.readOnly = true;
  inspect.remote = true;
  inspect.run = [services](Json arguments, ToolCallContext) {
    return inspectModelLinkTool(services, std::move(arguments));
  };

  AgentTool import;
  import.name = "import_workflow";
  import.title = "Import a ComfyUI workflow";
  import.description =
      "Brings a ComfyUI workflow into the person's own flows (Yours) as a draft: from `url` (GitHub, Hugging Face, "
      "comfy.org or Civitai), `path` (a workflow JSON, or a PNG, WebP or video ComfyUI made) or `json` (the "
      "workflow text). Looks up its node packs and model files and answers what it still needs (`next`).";
  import.declare({param::string("url", "Link to the workflow"), param::string("path", "A file on this computer"),
                  param::string("json", "The workflow's JSON text"), param::string("title", "The flow's name")});
  import.run = [services](Json arguments, ToolCallContext) { return importWorkflowTool(services, std::move(arguments));
};

AgentTool approve;
approve.name = "approve_flow_install";
approve.title = "Approve a flow's packs and downloads";
approve.description =
    "Records the person's approval of a flow's node packs (their code runs on the pod only) and model downloads. "
    "Show the person the packs, downloads and licences first; the person is asked before it runs. Refused while "
    "nodes have no pack, model files have no download, a link is on a host that isn't allowed, or a pack isn't "
    "pinned to a commit.";
approve.declare({param::string("id", "Flow id (yours-\u2026)").needed()});
approve.confirm = true;
approve.run = [services](Json arguments, ToolCallContext) {
  return approveFlowInstall(services, std::move(arguments));
};
AgentTool compose;
compose.name = "compose_flow";
compose.title = "Compose a flow";
compose.description =
    "Creates or edits one of the person's flows by graph edits, validated against the ComfyUI node definitions (the "
    "pod's when it's up, else ComfyUI's core nodes). Errors say exactly what's wrong (missing input, wrong type, "
    "unknown node and which pack provides it) so you can fix and call again; nothing invalid is saved. Start from "
    "`id` (a Yours flow), `base` (a Library or Yours flow, credited) or nothing (empty). Expose what the person "
    "should set (prompt, files, seed) with expose.";
compose.declare(
    {param::string("id", "A Yours flow to edit"), param::string("base", "A flow to start a new one from"),
     param::string("title", "Title"),
     param::list("ops",
                 "Edits in order: {op:add_node,id?,class,inputs} {op:set_input,node,input,value} "
                 "{op:remove_node,node} {op:swap_class,node,class} {op:set_model,node,input,file,url?,folder?} "
                 "{op:expose,node,input,key,label?,kind?,advanced?} {op:unexpose,key}. A value is a literal, a "
                 "link [nodeId, outputIndex], or {\"$in\": key}.",
                 Json{{"type", "object"}})
         .needed()});
compose.remote = true;
compose.run = [services](Json arguments, ToolCallContext) { return composeFlowTool(services, std::move(arguments)); };

AgentTool save;
save.name = "save_flow";
save.title = "Edit a flow's details";
save.description =
    "Edits one of the person's flows (Yours): title, summary, category, symbol (SF Symbol), inputs [{key, label?, "
    "advanced?, hidden?, default?}] (hidden keeps its value and leaves the form), and model_urls {file name: https "
    "URL} for files with no download yet.";
std::vector<std::string> categories;
for (const auto& entry : EnumTable<ComfyFlow::Category>::entries) categories.emplace_back(entry.second);
save.declare({param::string("id", "Flow id (yours-\u2026)").needed(), param::string("title", "Title"),
              param::string("summary", "One line"), param::string("category", "Category", categories),
              param::string("symbol", "SF Symbol name"),
              param::list("inputs", "Input edits by key", Json{{"type", "object"}}),
              param::object("model_urls", "File name \u2192 download URL (huggingface.co, github.com, civitai.com)")});
save.remote = true;
save.run = [services](Json arguments, ToolCallContext) { return saveFlowTool(services, std::move(arguments)); };

AgentTool test;
test.name = "test_flow";
test.title = "Test a flow on the pod";
test.description =
    "A cheap check of an approved flow on the person's pod: starts a pod set up for it if none is (minutes, "
    "billed), then checks the graph against the pod's nodes (preflight); with `render: true`, one small, short "
    "render (sizes halved down to 512 px, at most 17 frames). Returns the cost estimate first; the person confirms, "
    "and the agent spend cap applies.";
test.declare({param::string("id", "Flow id").needed(),
              param::boolean("render", "Also make one small render (default false)"),
              param::object("inputs", "Values for the render"),
              param::object("files", "File inputs by key (absolute paths)")});
test.confirm = true;
test.run = [services](Json arguments, ToolCallContext context) {
  return testFlow(services, std::move(arguments), std::move(context));
};
return {std::move(search),  std::move(find), std::move(import), std::move(inspect), std::move(compose), std::move(save),
        std::move(approve), std::move(list), std::move(remove), std::move(test),    std::move(open)};
}  // namespace brevanto

std::vector<AgentTool> generateTools(ToolHost& host, ComfyToolServices services) {
  services = completed(std::move(services));
  AgentTool flows;
  flows.name = "generate_flows";
  flows.title = "Generation flows";
  flows.description =
      "The generation flows that can run on a ComfyUI server: id, title, summary, category, output kind, estimated "
      "seconds, licence (opt_in: the person must accept it first) and inputs (key, label, kind, required, default, "
      "options). `unavailable` lists the flows that can't run here yet, with the reason.";
  flows.declare({});
  flows.readOnly = true;
  flows.remote = true;
  flows.run = [services](Json, ToolCallContext) { return generateFlows(services); };

  AgentTool run;
  run.name = "generate_run";
  run.title = "Run a generation flow";
  run.description =
      "Starts a flow from generate_flows on a ComfyUI server and returns at once; renders take minutes, follow "
      "with generate_status. On the pod (with a RunPod key) the pod is rented and set up first when none runs, and "
      "with `project` the outputs are copied into its assets (generate_status's `run` lists them). `inputs`: the "
      "flow's non-file inputs. `files`: file inputs by key, each "
      "an absolute path or a path inside `project` (e.g. assets/clip.mp4); a mask is a white-on-black PNG the size "
      "of its `paintOn` input's frame. Flows whose sheet input says `assist: \"ingredients\"` need that sheet in "
      "`files`; the person in it must be the person themself or someone who agreed (never a public figure). Flows "
      "whose licence is opt-in (and not yet accepted by the person in the app) are refused with the licence note: "
      "show the person the note, and only with their agreement pass `accept_licence: true` (it covers this run "
      "only). `server`: \"pod\" (the default: this computer's ComfyUI while there is no pod), \"local\", a RunPod "
      "pod id, or an address.";
  run.declare(
      {param::string("flow", "Flow id from generate_flows").needed(),
       param::object("inputs", "The flow's inputs by key"),
       param::object("files", "File inputs by key: absolute path, or a path inside the project"),
       param::object("ingredients",
                     "For flows with assist \"ingredients\": {person, outfit?, prop?, place?}, each a path "
                     "(absolute or inside the project) or {path, label}"),
       param::boolean("person_agreed",
                      "The person confirmed the person in it is them or someone who agreed (needed until they "
                      "confirm it in the app)"),
       param::boolean("accept_licence", "The person accepts the flow's opt-in licence for this run (default false)"),
       param::project(), param::string("server", "\"pod\" (default), \"local\", a RunPod pod id, or a URL")});
  auto runs = std::make_shared<std::optional<CenterRun>>();
  auto latest = std::make_shared<std::uint64_t>(0);
  run.run = [&host, services, runs, latest](Json arguments, ToolCallContext call) {
    return generateRun(host, services, runs, latest, std::move(arguments), std::move(call));
  };

  AgentTool jobStatus;
  jobStatus.name = "generate_status";
  jobStatus.title = "Generation status";
  jobStatus.description =
      "The current generation job (id, flow, status, running, percent, seconds, stage, and its output files once "
      "done), the last few that ended, and the Remix pod (setup step, price an hour, spent so far, when it deletes "
      "itself if idle).";
  jobStatus.declare({});
  jobStatus.remote = true;
  jobStatus.run = [services, runs](Json, ToolCallContext) { return generateStatus(services, runs); };

  AgentTool cancel;
  cancel.name = "generate_cancel";
  cancel.title = "Cancel generation";
  cancel.description =
      "Cancels the running generation job and withdraws its prompt from the ComfyUI server (waits at most 15 s for "
      "the server). `delete_pod: true` also deletes the Remix pod (nothing more is billed).";
  cancel.declare({param::boolean("delete_pod", "Also delete the pod")});
  cancel.remote = true;
  cancel.run = [services, runs](Json arguments, ToolCallContext) {
    return generateCancel(services, runs, std::move(arguments));
  };
  return {std::move(flows), std::move(run), std::move(jobStatus), std::move(cancel)};
}

}  // namespace brevanto
