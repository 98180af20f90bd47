/*
 * Turns tool calls into work on ComfyUI servers and rented RunPod pods: flows are listed, started,
 * followed, tested and cancelled, and the person's own flows are searched, imported, edited and
 * deleted. The functions that return lists of tools fill in missing services once and copy the set
 * into the tools' closures. A generation passes its licence, file and server checks before
 * anything is sent; then the runner starts a job directly, or the generate center readies a pod
 * first and runs the flow in a step of its own. Running, following and cancelling share one record
 * of that step, while the runner and the pod manager hold the rest of the state.
 */
#include "tools/ComfyTools.h"

#include "generate/ComfyUIBridge.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <variant>

#include <fmt/format.h>

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFuture>
#include <QLocale>
#include <QtConcurrent>
#include <QtGlobal>
#include <memory>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/ComfyServer.h"
#include "generate/CommunityFetcher.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowIDs.h"
#include "generate/FlowImportModel.h"
#include "generate/ImportError.h"
#include "generate/ModelLink.h"
#include "generate/PodManager.h"
#include "generate/RemixGraph.h"
#include "generate/WorkflowService.h"
#include "generate/inputs/Ingredients.h"
#include "generate/remix/FaceRefineStep.h"
#include "generate/remix/KeepOthersStep.h"
#include "generate/remix/RemixFollowUp.h"
#include "library/ProjectAssets.h"
#include "platform/segmentation/PersonSegmenter.h"
#include "tools/AgentBudget.h"
#include "tools/ProjectContext.h"
#include "voice/SongResultLoading.h"

namespace brevanto {

namespace {

// Given as the declared parameter's text for a missing id and thrown by testFlow, so both say the
// same.
constexpr std::string_view kPassId = "Pass `id`.";
constexpr std::string_view kPassPodId = "Pass the pod's id.";
// The GPU a pod starts on when the call names none.
constexpr const char* kPodGpu = "NVIDIA GeForce RTX 4090";

// Fills in only the services that have a general default. The catalog, the runner, the center, the
// pods and the settings may stay empty, so each handler has to test those for itself, while
// podAddressForm and runPod can be called untested once this has run.
ComfyToolServices completed(ComfyToolServices services) {
  if (!services.runPod) services.runPod = [] { return RunPod::standard(*Settings::standard(), SecretStore::shared()); };
  if (!services.podAddressForm)
    services.podAddressForm = [] { return ComfyServer::podAddressForm(*Settings::standard()); };
  if (!services.faces) services.faces = [] { return HaarFaceDetector::shared(); };
  if (!services.personMasks)
    services.personMasks = [] { return KeepOthersVideo::personMasks(DnnPersonSegmenter::shared()); };
  return services;
}

// The settings a tool reads: the tools' own, else the person's.
struct SettingsOf {
  // Set only when the tools brought no settings of their own. It keeps those alive that `settings`
  // then points at, so the struct must last as long as the pointer is used.
  std::unique_ptr<Settings> own;
  Settings* settings = nullptr;
  explicit SettingsOf(const ComfyToolServices& services) {
    settings = services.settings ? services.settings() : nullptr;
    if (settings == nullptr) {
      own = Settings::standard();
      settings = own.get();
    }
  }
};

// A boolean argument counts only as a JSON boolean or number.
std::optional<bool> flagArgument(const Json& arguments, std::string_view key) {
  // A missing key and a value of another type both give no value, so the caller's default applies:
  // the text "false" is not read as false. Of the numbers, 0 is false and anything else true.
  const Json* v = findKey(arguments, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  return std::nullopt;
}

// Every character a letter or a digit, in any script.
bool lettersAndDigits(const std::string& text) {
  // The text is walked in UTF-16 units, so a character outside the basic plane comes as two
  // surrogates; the pair is joined before it is tested. An empty text counts as not made of
  // letters and digits.
  const QString t = QString::fromStdString(text);
  if (t.isEmpty()) return false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const char32_t c = t.at(i).isHighSurrogate() && i + 1 < t.size() ? QChar::surrogateToUcs4(t.at(i), t.at(i + 1))
                                                                     : t.at(i).unicode();
    // A joined pair used up two units, so the second one is stepped over; otherwise it would be
    // tested alone and refused.
    if (QChar::requiresSurrogates(c)) ++i;
    if (!QChar::isLetterOrNumber(c)) return false;
  }
  return true;
}

QCoro::Task<ToolValue> comfyStatus(ComfyToolServices services, Json arguments) {
  // Without a `server` argument this is the ComfyUI on this computer, unlike generate_run, where a
  // missing `server` means the pod.
  const ComfyServer server = comfyServerFrom(arguments, services.podAddressForm());
  const ComfyServer::Status status = co_await server.status();
  Json answer = {{"server", server.label},
                 // Never a user part or a query, where a caller may have put a token.
                 {"url", server.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                             .toString(QUrl::FullyEncoded)
                             .toStdString()},
                 {"version", status.version.value_or("unknown")},
                 {"devices", status.devices},
                 {"nodes", status.nodeCount},
                 {"videoNodes", status.hasVideoNodes},
                 {"running", status.running},
                 {"pending", status.pending}};
  co_return answer;
}

// A figure RunPod gave, the balance to the cent (halves away from zero); null for
// one it gave none of, which is never told as 0.
Json figure(const std::optional<double>& dollars, bool toTheCent) {
  // An infinite or undefined figure is treated as one that wasn't given. With `toTheCent`, 12.346
  // becomes 1234.6, rounds to 1235 and is given as 12.35; without it the value goes through as it
  // is.
  if (!dollars || !std::isfinite(*dollars)) return Json(nullptr);
  return Json(toTheCent ? std::round(*dollars * 100) / 100 : *dollars);
}

// The account is asked before the pods, one after the other, so a failure of either request ends
// the call without half an answer.
QCoro::Task<ToolValue> runPodAccount(ComfyToolServices services) {
  const RunPod client(services.runPod());
  const RunPod::Account account = co_await client.account();
  const std::vector<RunPod::Pod> pods = co_await client.listPods();
  const std::string form = services.podAddressForm();
  Json list = Json::array();
  for (const RunPod::Pod& pod : pods) list.push_back(podJson(pod, form));
  Json answer = {{"balance", figure(account.balance, true)},
                 {"spendPerHour", figure(account.spendPerHour, false)},
                 {"pods", std::move(list)}};
  co_return answer;
}

// An empty key counts as none. This only asks whether a key is there; whether RunPod accepts it
// shows when a request is made.
bool hasRunPodKey(const ComfyToolServices& services) {
  if (!services.runPod) return false;
  const RunPod::Environment e = services.runPod();
  const std::optional<std::string> key = e.apiKey ? e.apiKey() : std::nullopt;
  return key && !key->empty();
}

// For handlers that can't go on without a catalog. The workflow tools that answer with an empty
// object instead test the service themselves.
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

}  // namespace

// Describes one input in the terms of JSON Schema, first its type by kind, then whatever the flow
// says about it. Later steps may replace the description written by earlier ones, so their order
// matters.
Json flowInputProperty(const ComfyFlow::Input& in) {
  using K = ComfyFlow::Kind;
  Json p = {{"title", in.label}};
  switch (in.kind) {
    case K::text:
    case K::longText:
      p["type"] = "string";
      break;
    case K::number:
      p["type"] = "number";
      break;
    case K::choice:
      p["type"] = "string";
      // A choice that lists no options gets an empty list here, not a missing one.
      p["enum"] = in.options.value_or(std::vector<std::string>{});
      break;
    case K::toggle:
      p["type"] = "boolean";
      break;
    case K::points:
      p["type"] = "array";
      p["items"] = {{"type", "array"}, {"items", {{"type", "number"}}}};
      break;
    // The remaining kinds, files among them, are described as text whose format says that the
    // value belongs in `files` and not in `inputs`.
    default:
      p["type"] = "string";
      p["format"] = "file (" + std::string(toText(in.kind)) + "): pass it in `files`";
      break;
  }
  if (in.min) p["minimum"] = *in.min;
  if (in.max) p["maximum"] = *in.max;
  if (in.defaultValue) p["default"] = *in.defaultValue;
  if (in.help) p["description"] = *in.help;
  // Only options that have a picture are named, in the order of the options themselves rather than
  // that of the picture map.
  if (in.optionImages && !in.optionImages->empty()) {
    Json pictured = Json::array();
    for (const std::string& option : in.options.value_or(std::vector<std::string>{}))
      if (in.optionImages->contains(option)) pictured.push_back(option);
    p["optionsWithPictures"] = std::move(pictured);
  }
  // The sentence about the mask is added after the flow's own help, so the help survives; without
  // help it stands alone.
  if (in.paintOn) {
    p["paintOn"] = *in.paintOn;
    const std::string mask =
        "A white-on-black PNG the size of \u201C" + *in.paintOn + "\u201D's first frame (white = where to act).";
    p["description"] = in.help ? *in.help + " " + mask : mask;
  }
  if (in.examples && !in.examples->empty()) p["examples"] = *in.examples;
  // An input made from ingredients gets this text in place of any description set above, since the
  // caller shouldn't pass the file itself.
  if (in.assist) {
    p["assist"] = *in.assist;
    if (*in.assist == Json("ingredients"))
      p["description"] =
          "Made for you from `ingredients` (person, outfit, prop, place): pass those to generate_run instead of this "
          "file.";
  }
  // A seed is marked advanced unless the flow says otherwise; any other input is marked only when
  // the flow says so.
  if (in.advanced.value_or(in.key == "seed")) p["advanced"] = true;
  return p;
}

// Describes a flow with its inputs as one object schema. `catalog` is needed to look up the flow's
// model sets, and `accepted` holds the names of the licences already agreed to.
Json flowDescription(const ComfyFlow& f, const FlowCatalog::Document& catalog,
                     const std::vector<std::string>& accepted) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const ComfyFlow::Input& in : f.inputs) {
    properties[in.key] = flowInputProperty(in);
    const bool ingredients = in.assist && *in.assist == Json("ingredients");
    // An input with a default is not required unless the flow says so, and one without a default
    // is. The ingredients sheet is never listed here, since it can be made from `ingredients`.
    if (!ingredients && in.required.value_or(!in.defaultValue.has_value())) required.push_back(in.key);
  }
  Json j = {{"id", f.id},
            {"title", f.title},
            {"summary", f.summary},
            {"category", std::string(toText(f.category))},
            {"licence", f.licence.name},
            {"modelSets", f.modelSets},
            {"gpuSeconds", f.estimatedSeconds},
            {"output", std::string(toText(f.output))},
            {"hasSound", f.sound.value_or(false)},
            {"featured", f.featured.value_or(false)},
            {"inputs", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}}}};
  if (f.badge) j["badge"] = *f.badge;
  if (f.id == flow_ids::song)
    j["tools"] =
        "Prefer make_song (brief \u2192 lyrics \u2192 style \u2192 two takes); write_song_lyrics to draft or revise "
        "lyrics first; save_song_take keeps one.";
  // One gated model in one of the flow's sets is enough. A set that the catalog doesn't hold adds
  // nothing.
  const bool gated = std::ranges::any_of(f.modelSets, [&catalog](const std::string& set) {
    const auto it = catalog.modelSets.find(set);
    return it != catalog.modelSets.end() &&
           std::ranges::any_of(it->second, [](const FlowCatalog::Model& m) { return m.gated.value_or(false); });
  });
  if (gated) j["gated"] = true;
  // The acceptance is reported only for opt-in licences, so a flow without these fields has
  // nothing to be agreed to.
  if (f.licence.optIn) {
    j["optIn"] = true;
    j["licenceAccepted"] = std::ranges::find(accepted, f.licence.name) != accepted.end();
    if (f.licence.note) j["licenceNote"] = *f.licence.note;
  }
  if (f.preview) j["preview"] = *f.preview;
  if (f.source) j["source"] = *f.source;
  return j;
}

namespace {

// The flows that can run come first. `accepted` and the combined catalog are read once, so every
// flow in the answer is described against the same state.
Json flowsAnswer(const FlowCatalogStore& catalog, Settings& settings) {
  const FlowCatalog::Document combined = catalog.combined();
  const std::vector<std::string> accepted = FlowLicences{settings}.accepted();
  Json flows = Json::array();
  for (const ComfyFlow& f : catalog.flows()) flows.push_back(flowDescription(f, combined, accepted));
  // Of the flows that can't run, only those held back for a missing token are listed, because the
  // person can put that right. The reason is compared as text, so this must match the store's
  // wording exactly.
  for (const auto& u : catalog.unavailableFlows()) {
    if (u.reason != "Needs a Hugging Face token") continue;
    Json held = flowDescription(u.flow, combined, accepted);
    held["needsToken"] = true;
    held["note"] = "Needs a Hugging Face token: the person adds it in Settings \u203A AI.";
    flows.push_back(std::move(held));
  }
  return flows;
}

QCoro::Task<ToolValue> generateFlows(ComfyToolServices services) {
  // Kept in a variable because the settings it may own must live until the answer is built.
  const SettingsOf read(services);
  Json answer = flowsAnswer(catalogOf(services), *read.settings);
  co_return answer;
}

// The setting the flow form sets once the person confirms that the person in the
// ingredients' pictures is them or agreed.
constexpr std::string_view kPersonAgreed = "flows.ingredients.personAgreed";
// These names are the keys that `ingredients` may have. generateRun relies on this list when it
// looks up each slot without testing the result.
constexpr const char* kIngredientSlots[] = {"person", "outfit", "prop", "place"};

// The file inputs of `files`: each an absolute path ("~" for the home folder) or a
// path inside the call's project, naming a regular file. Values that aren't text or
// are blank are left out.
std::map<std::string, std::filesystem::path> fileArguments(const ToolHost& host, const Json& arguments,
                                                           const ToolCallContext& call) {
  std::map<std::string, std::filesystem::path> files;
  const Json* given = findKey(arguments, "files");
  if (given == nullptr || !given->is_object()) return files;
  // Resolved at most once, and only when a relative path turns up, so a call with absolute paths
  // needs no project.
  std::optional<std::filesystem::path> project;
  for (auto it = given->begin(); it != given->end(); ++it) {
    if (!it->is_string()) continue;
    const std::string text(trimWhitespace(it->get<std::string>()));
    if (text.empty()) continue;
    std::string path = text;
    // Only the first character is replaced: "~/clip.mp4" becomes the home folder followed by
    // "/clip.mp4".
    if (path.starts_with("~")) path = qEnvironmentVariable("HOME").toStdString() + path.substr(1);
    std::filesystem::path file(path);
    std::error_code ignored;
    if (!path.starts_with("/")) {
      if (!project) project = resolveProject(host, arguments, call).url;
      // A path inside the project stays inside it: "..", or a link that leads out, is no file of it.
      const std::filesystem::path bundle = std::filesystem::weakly_canonical(*project, ignored);
      // Links and ".." are resolved in both paths before they are compared, since the text of the
      // joined path alone wouldn't show where it leads.
      file = std::filesystem::weakly_canonical(*project / path, ignored);
      // The comparison goes by whole path components, so "/takes/one2/a.mp4" does not count as
      // inside "/takes/one", though its text begins the same.
      const auto [end, rest] = std::mismatch(bundle.begin(), bundle.end(), file.begin(), file.end());
      if (ignored || end != bundle.end()) throw ToolError("No file at " + printable(text) + ".");
    }
    // Absolute paths skip the project test and need only name a regular file. The error code form
    // is used so that an unreadable path gives this sentence instead of a filesystem exception.
    if (!std::filesystem::is_regular_file(file, ignored)) throw ToolError("No file at " + printable(text) + ".");
    files[it.key()] = file;
  }
  return files;
}

// One picture for the reference sheet: `slot` is a name from kIngredientSlots, `file` has been
// checked to exist, and `label` is empty when the caller gave none.
struct IngredientItem {
  std::string slot;
  std::filesystem::path file;
  std::string label;
};

// The pictures of `ingredients` by slot, resolved as file inputs are.
std::vector<IngredientItem> ingredientItems(const ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  // Each slot may be a plain path or an object with a path and a label. The two forms are brought
  // to one map of paths, which then goes through fileArguments, so the same path rules hold here.
  const Json* given = findKey(arguments, "ingredients");
  if (given == nullptr || !given->is_object())
    throw ToolError("`ingredients` is an object: {person, outfit, prop, place}.");
  Json paths = Json::object();
  std::map<std::string, std::string> labels;
  for (auto it = given->begin(); it != given->end(); ++it) {
    // An unknown slot is refused rather than skipped, so a misspelt name doesn't quietly leave a
    // picture off the sheet.
    if (std::find(std::begin(kIngredientSlots), std::end(kIngredientSlots), it.key()) == std::end(kIngredientSlots))
      throw ToolError("No ingredient slot \u201C" + printable(it.key()) + "\u201D: use person, outfit, prop or place.");
    if (it->is_object()) {
      // An object without a path gives blank text, which fileArguments leaves out, so the slot
      // then counts as not given.
      paths[it.key()] = it->value("path", Json(""));
      if (const Json* label = findKey(*it, "label"); label != nullptr && label->is_string())
        labels[it.key()] = label->get<std::string>();
    } else {
      paths[it.key()] = *it;
    }
  }
  Json resolving = {{"files", std::move(paths)}};
  // The project goes along because relative picture paths are resolved against it.
  if (const Json* project = findKey(arguments, "project")) resolving["project"] = *project;
  std::vector<IngredientItem> items;
  // The items come in the map's order of slot names, not in the order of the call. Looking up a
  // slot without a label yields an empty one.
  for (const auto& [slot, file] : fileArguments(host, resolving, call)) items.push_back({slot, file, labels[slot]});
  return items;
}

// Gives the center only when its pods are the ones these tools use; otherwise its face and
// keep-others states would belong to another pod than the one reported.
GenerateCenter* centerOf(const ComfyToolServices& services) {
  GenerateCenter* center = services.center ? services.center() : nullptr;
  PodManager* pods = services.pods ? services.pods() : nullptr;
  // Only the center of the pod these tools report on.
  return center != nullptr && (pods == nullptr || pods == &center->pods()) ? center : nullptr;
}

GenerateCenter& needCenter(const ComfyToolServices& services) {
  GenerateCenter* center = centerOf(services);
  if (center == nullptr) throw ToolError("Remix can't run here: there's no generate center.");
  return *center;
}

// The settings the passes read their licences from, for as long as they run; none
// when the tools were given none (no licence accepted then).
Settings* lastingSettings(const ComfyToolServices& services) {
  // Unlike SettingsOf this never makes settings of its own: a pass may outlive the call, and
  // settings owned by the call would be gone by then.
  return services.settings ? services.settings() : nullptr;
}

// There is no pod for a flow. A Remix flow needs the Remix pod; any other flow also
// runs on a pod made with the person's RunPod key, which they add in Settings › AI as
// the Flows window asks, or on a ComfyUI server of theirs.
std::string noPodSentence(const ComfyToolServices& services, const ComfyFlow* flow) {
  // No flow means that a Remix tool asks, and those run on the pod alone, so the sentence offers
  // no other server.
  if (flow == nullptr || flow->id.starts_with("remix-")) return "There's no Remix pod; start one with remix_setup.";
  return "\u201C" + flow->title + "\u201D runs on a GPU: " +
         (hasRunPodKey(services) ? std::string("start a pod with remix_setup")
                                 : std::string("add your RunPod key in Settings \u203A AI and a pod is made for it")) +
         ", or pass `server`: \"local\" for ComfyUI on this computer, or a ComfyUI server's address.";
}

// The server a run goes to: the `server` argument ("pod", the default, is the Remix
// pod once it is ready), else a server as comfy_status takes it. `flow` is the flow
// the run is for; none for the Remix tools.
ComfyServer generationServer(const ComfyToolServices& services, const Json& arguments,
                             const ComfyFlow* flow = nullptr) {
  const std::string name(trimWhitespace(stringArgument(arguments, "server").value_or("pod")));
  // Anything but "pod" is handled by comfyServerFrom. A missing or blank name means the pod here,
  // while there a missing name means this computer.
  if (name != "pod") return comfyServerFrom(arguments, services.podAddressForm());
  PodManager* pods = services.pods ? services.pods() : nullptr;
  // A server is given only once the pod can be used. With none, the lines below choose between
  // "there is no pod" and "it isn't ready yet".
  if (pods != nullptr)
    if (const auto server = pods->server()) return *server;
  if (pods == nullptr || (!pods->record() && !pods->isStarting())) throw ToolError(noPodSentence(services, flow));
  // A pod from last time is taken over, so that it becomes ready for the next call.
  if (pods->phase().kind == PodManager::Phase::Kind::found) pods->startFollowing();
  throw ToolError("The pod isn't ready: " + pods->statusText() + ".");
}

// The elements of a points list that are two finite numbers; the rest left out.
std::vector<KeepOthersMath::Point> plainPoints(const Json& given) {
  std::vector<KeepOthersMath::Point> points;
  if (!given.is_array()) return points;
  for (const Json& element : given) {
    // An element that isn't a pair of numbers is skipped without an error, so [[10, 20], "x", [5]]
    // gives one point. Callers that must refuse such a list, as remixRun does, test it first.
    if (!element.is_array() || element.size() != 2 || !element[0].is_number() || !element[1].is_number()) continue;
    const double x = element[0].get<double>(), y = element[1].get<double>();
    if (std::isfinite(x) && std::isfinite(y)) points.push_back({x, y});
  }
  return points;
}

// Starts the flow's job on the runner (its values prepared by the generate center
// first when there is one) and, for a Remix flow, the passes that follow the swap;
// answers the job, the points given and how long a pass takes.
QCoro::Task<Json> startGeneration(ComfyToolServices services, ComfyFlow flow, RunValues values,
                                  std::map<std::string, std::filesystem::path> files, ComfyServer server,
                                  bool faceRefine, std::optional<bool> keepOthers) {
  FlowRunner& runner = runnerOf(services);
  GenerateCenter* center = centerOf(services);
  // A center that works with another runner can't prepare values or follow jobs for this one, so
  // it is left out and the job goes straight to the runner.
  if (center != nullptr && &center->runner() != &runner) center = nullptr;
  // Asked before the values are prepared, so that a busy runner is reported at once and not after
  // work that would be thrown away.
  if (runner.job() && runner.job()->underWay())
    throw ToolError(FlowRunner::RunnerError::busy(runner.job()->title).what());
  if (center != nullptr) {
    // Preparing may fail with many kinds of error. A ToolError is let through unchanged; the
    // others are turned into one, keeping their sentence.
    try {
      values = co_await center->preparedValues(flow, std::move(values), files);
    } catch (const ToolError&) {
      throw;
    } catch (const std::exception& e) {
      throw ToolError(e.what());
    }
  }
  // The runner hands back the job as it stands at the start; later progress is read from the
  // runner and not from this copy.
  const FlowRunner::Job job = runner.start(flow, values, files, server);
  PodManager* pods = services.pods ? services.pods() : nullptr;
  // Only a job that goes to the person's pod may keep it from being counted as idle; one on this
  // computer or another server leaves the pod's idle time running.
  if (pods != nullptr && pods->isPodServer(server.url)) {
    // The idle rule waits while the job runs; the runner's end of it notes the pod idle again.
    pods->setBusy(true);
    pods->markActivity();
  }
  const auto points = values.find("points");
  // Needs the center, because the passes after the swap are run and reported through it. Without
  // one the swap itself still runs.
  if (center != nullptr && flow.id.starts_with(flow_ids::remixPrefix)) {
    const RemixGraph::Presets& presets =
        flow.id == flow_ids::remixScail ? RemixGraph::scailPresets() : RemixGraph::wanPresets();
    // The points are in render pixels, so the size the graph will render at is needed to turn them
    // into shares of the frame, which the later pass works with.
    const auto [width, height] = RemixGraph::outputSize(values, presets);
    RemixFollowUp::Asked asked;
    asked.jobID = job.id;
    if (const auto video = files.find("video"); video != files.end()) asked.reference = video->second;
    if (const auto image = files.find("image"); image != files.end()) asked.picture = image->second;
    if (points != values.end())
      asked.points = KeepOthersVideo::normalizedPoints(plainPoints(points->second), static_cast<double>(width),
                                                       static_cast<double>(height));
    // Handed on as an optional: no value means that the caller left the choice open, which is not
    // the same as false.
    asked.keepOthers = keepOthers;
    asked.faceRefine = faceRefine;
    asked.server = server;
    RemixFollowUp::Environment environment;
    environment.faces = {lastingSettings(services), services.faces ? services.faces() : nullptr};
    environment.masks = services.personMasks ? services.personMasks() : KeepOthersVideo::PersonMasks{};
    RemixFollowUp::follow(*center, std::move(asked), std::move(environment));
  }
  Json answer = jobStatusObject(job);
  answer["server"] = server.label;
  if (points != values.end() && points->second.is_array()) answer["points"] = points->second;
  // Whole minutes are cut off and one is added: 150 s gives 2.5, then 2, and is told as about 3
  // min. The clamp keeps the cast to a whole number within range.
  const double minutes = std::isfinite(flow.estimatedSeconds) ? std::trunc(flow.estimatedSeconds / 60) : 0;
  answer["note"] = "Started. Follow with generate_status; about " +
                   std::to_string(static_cast<long long>(std::clamp(minutes, 0.0, 1e6)) + 1) +
                   " min a pass once models are loaded.";
  co_return answer;
}

// A run the tools started through the generate center: from the pod's readiness to
// its outputs, copied into the project when one was named.
struct CenterRun {
  std::string flow;
  std::string state = "preparing";  // preparing, done, failed, cancelled
  std::string message;
  // Filled in after the run, when the job is found in the runner's history; it stays empty if no
  // entry matches.
  std::optional<std::string> job;
  std::vector<std::string> outputs;
  std::vector<std::string> assets;
  // Empty fields are left out, so a run that is still preparing shows just its flow and state.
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

// Runs as a step of the center, after the tool call has already answered, and so reports through
// `runs` and not through a return value. The arguments are taken by value for that reason.
QCoro::Task<> runThroughCenter(GenerateCenter* center, ComfyFlow flow, RunValues values,
                               std::map<std::string, std::filesystem::path> files,
                               std::optional<std::filesystem::path> project, CenterRuns runs, std::uint64_t mark,
                               std::shared_ptr<std::uint64_t> latest, std::stop_token stop) {
  // A later call raises `latest` and puts its own record in `runs`. This run must then write
  // nothing, or its ending would appear under the newer flow.
  const auto ours = [&] { return *latest == mark && runs->has_value(); };
  try {
    const std::vector<std::filesystem::path> made =
        co_await center->run(flow, std::move(values), std::move(files), std::vector<std::string>{}, stop);
    // The record is looked at again after the wait, since another run may have taken its place in
    // the meantime.
    if (!ours()) co_return;
    CenterRun& run = **runs;
    // The center returns only the files, so the job is recognised by having the same files and the
    // same flow.
    for (const FlowRunner::Job& j : center->runner().history())
      if (j.files == made && j.flowID == flow.id) {
        run.job = j.id;
        break;
      }
    // The outputs are noted before they are copied. If a copy fails, the run ends as failed but
    // still names the files that were made.
    for (const auto& file : made) run.outputs.push_back(file.string());
    if (project)
      for (const auto& file : made) run.assets.push_back(copyGeneratedIntoAssets(file, *project).string());
    // Set last, so that "done" is never shown while the copies into the project are still being
    // made.
    run.state = "done";
  } catch (const RunCancelled&) {
    // A cancelled run is told apart from a failed one by its exception type, which is why this
    // handler stands before the general one.
    if (ours()) (*runs)->state = "cancelled";
  } catch (const std::exception& e) {
    if (!ours()) co_return;
    (*runs)->state = "failed";
    (*runs)->message = e.what();
  }
}

// Checks the flow, its licence and its files before anything that costs money, then takes one of
// three ways: through the center when the pod isn't ready, renting a pod through the manager
// alone, or straight to a server that is ready.
QCoro::Task<ToolValue> generateRun(const ToolHost& host, ComfyToolServices services, CenterRuns runs,
                                   std::shared_ptr<std::uint64_t> latest, Json arguments, ToolCallContext call) {
  FlowCatalogStore& catalog = catalogOf(services);
  const std::string id = stringArgument(arguments, "flow").value_or("");
  // Asked before the plain lookup so that a flow held back for a token gets this explanation and
  // not the sentence for an unknown id.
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
  // Passed on as a plain flag and not stored, so the acceptance holds for this call and the next
  // one has to state it again.
  const bool accept = boolArgument(arguments, "accept_licence").value_or(false);
  if (auto notice = modelLicenceNotice(*flow, accept, *settings)) throw ToolError(std::move(*notice));
  RunValues values;
  if (const Json* inputs = findKey(arguments, "inputs"); inputs != nullptr && inputs->is_object())
    for (auto it = inputs->begin(); it != inputs->end(); ++it) values[it.key()] = it.value();
  // Bad paths are refused here, before a pod is rented or a sheet is laid out.
  auto files = fileArguments(host, arguments, call);
  const auto sheetKey = flow->ingredientsInputKey();
  if (arguments.contains("ingredients")) {
    if (!sheetKey)
      throw ToolError("\u201C" + flow->title + "\u201D doesn't take ingredients; see its inputs in generate_flows.");
    // Either the stored confirmation or the argument is enough. The argument isn't saved here, so
    // without the setting each call has to carry it.
    if (!settings->boolean(kPersonAgreed, false) && !boolArgument(arguments, "person_agreed").value_or(false))
      throw ToolError(
          "Only the person themself or someone who agreed can be in it, never a public figure. Ask the person; if "
          "they confirm, call generate_run again with person_agreed: true.");
    std::vector<Ingredients::Item> items;
    // The slot lookup is used without a test because ingredientItems has already refused any name
    // outside the four.
    for (IngredientItem& given : ingredientItems(host, arguments, call))
      items.push_back({*Ingredients::slotNamed(given.slot), std::move(given.file), std::move(given.label)});
    // The sheet is laid out off the main thread, into the system's temporary folder
    // as the flow form does; the sound travels inside the rewritten prompt.
    const auto composing = [](std::vector<Ingredients::Item> pieces, ComfyFlow of,
                              RunValues with) -> std::variant<Ingredients::Composed, std::string> {
      try {
        return Ingredients::compose(pieces, std::filesystem::temp_directory_path(), of, with);
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
    // The lambda returns a failure as text in the variant, so no exception has to cross from the
    // worker thread; the text is thrown as a ToolError once back here.
    QFuture<std::variant<Ingredients::Composed, std::string>> laying =
        QtConcurrent::run(composing, std::move(items), *flow, values);
    std::variant<Ingredients::Composed, std::string> outcome = co_await laying;
    if (std::holds_alternative<std::string>(outcome)) throw ToolError(std::get<std::string>(outcome));
    Ingredients::Composed composed = std::move(std::get<Ingredients::Composed>(outcome));
    // The sheet takes the place of any file passed under the same key, and the values come back
    // with the rewritten prompt, so both must be taken over together.
    files[composed.key] = composed.sheet;
    values = std::move(composed.values);
  }
  // Tested after the ingredients are composed, because that is what fills this key when the caller
  // passed pictures instead of a finished sheet.
  if (sheetKey && !files.contains(*sheetKey))
    throw ToolError("\u201C" + flow->title +
                    "\u201D needs `ingredients` (a person, and optionally an outfit, a prop and a place) or a "
                    "ready-made sheet in files." +
                    *sheetKey + ".");
  const std::string serverName(trimWhitespace(stringArgument(arguments, "server").value_or("pod")));
  PodManager* pods = services.pods ? services.pods() : nullptr;
  GenerateCenter* center = services.center ? services.center() : nullptr;
  // This way is for a pod that isn't ready but can become so: one exists, is starting, or can be
  // rented with the person's key. A pod that is ready is used directly further down, and a center
  // with other pods is not asked.
  if (serverName == "pod" && center != nullptr && pods == &center->pods() && !pods->server() &&
      (pods->record() || pods->isStarting() || hasRunPodKey(services))) {
    // Through the generate center: the pod is made ready (rented when there is none),
    // the values prepared and the outputs copied into the project.
    std::optional<std::filesystem::path> project;
    if (arguments.contains("project")) project = resolveProject(host, arguments, call).url;
    // The center would wait for the pod first, so a job already under way is refused now instead
    // of failing in the background later.
    if (center->runner().job() && center->runner().job()->underWay())
      throw ToolError(FlowRunner::RunnerError::busy(center->runner().job()->title).what());
    // The state alone isn't enough: it also needs a step that is still running, so a record left
    // at "preparing" with no step behind it doesn't block new runs.
    if (*runs && (*runs)->state == "preparing" && center->runningSteps() > 0)
      throw ToolError("\u201C" + (*runs)->flow + "\u201D is still being prepared; follow it with generate_status.");
    // The number is raised and the new record stored before the step starts, so an older run that
    // ends from now on sees that the record is no longer its own.
    const std::uint64_t mark = ++*latest;
    CenterRun begun;
    begun.flow = flow->id;
    *runs = std::move(begun);
    // Everything is captured by value, because the step goes on after this call has returned and
    // its locals are gone.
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
  if (serverName == "pod" && pods != nullptr && !pods->server()) {
    // Without a center the tool doesn't wait for the pod. It sets the takeover going and asks for
    // another call, and the same holds below for a pod that is still starting.
    if (pods->phase().kind == PodManager::Phase::Kind::found) {
      pods->startFollowing();
      throw ToolError("Taking over the pod from last time (" + pods->statusText() +
                      "). Call generate_run again once generate_status shows the pod Ready.");
    }
    if (pods->record() || pods->isStarting())
      throw ToolError("The pod isn't ready: " + pods->statusText() +
                      ". Call generate_run again once generate_status shows the pod Ready.");
    // A flow that lists no model sets has nothing to set a pod up with, so none is rented for it
    // and the call ends in generationServer's error.
    if (!flow->modelSets.empty() && hasRunPodKey(services)) {
      // The flow needs a pod: one is rented, which takes minutes to set up.
      co_await pods->start(flow->modelSets, catalog.combined());
      Json answer = podStatusJson(pods);
      answer["note"] = "Starting a pod for \u201C" + flow->title +
                       "\u201D; it bills until it is deleted. Call generate_run again once generate_status shows "
                       "the pod Ready (set-up takes 10 to 30 minutes).";
      co_return Json{{"pod", std::move(answer)}};
    }
  }
  // By now the pod is ready, the caller named another server, or no pod can be had; in the last
  // case this throws the sentence that says what to do.
  const ComfyServer server = generationServer(services, arguments, &*flow);
  const std::optional<bool> keepOthers = flagArgument(arguments, "keep_others");
  // The face pass is on unless refused, while keep_others stays undecided when it isn't given.
  Json answer = co_await startGeneration(services, *flow, std::move(values), std::move(files), server,
                                         flagArgument(arguments, "face_refine").value_or(true), keepOthers);
  co_return answer;
}

// Puts together what the pod, the later passes, the center's run and the runner's job each report.
// With a project it also copies finished files, and for a finished song it loads the mastered
// takes.
QCoro::Task<ToolValue> generateStatus(const ToolHost& host, ComfyToolServices services, CenterRuns runs, Json arguments,
                                      ToolCallContext call) {
  FlowRunner& runner = runnerOf(services);
  Json answer = Json::object();
  answer["pod"] = podStatusJson(services.pods ? services.pods() : nullptr);
  // Each pass appears only once it has a state to report, so a missing key means that the pass
  // hasn't been started.
  if (const GenerateCenter* center = centerOf(services)) {
    if (const auto& face = center->faceRefine().get()) answer["faceRefine"] = face->dictionary();
    if (const auto& others = center->keepOthers().get()) answer["keepOthers"] = others->dictionary();
  }
  if (*runs) answer["run"] = (*runs)->toJson();
  // A copy is taken because the song loading below suspends this function, and the runner's
  // current job may be another one when it goes on.
  if (const auto& current = runner.job()) {
    const FlowRunner::Job job = *current;
    Json described = jobStatusObject(job, runner.record());
    // Both the copying and the song part need files that exist, so a job that ended without
    // outputs gets neither.
    const bool doneWithOutputs = job.phase == FlowRunner::Job::Phase::done && !job.files.empty();
    // With `project`, a finished job's outputs are copied into its assets; a copy
    // already there under its name is the one answered again.
    if (arguments.contains("project") && doneWithOutputs) {
      const std::filesystem::path project = resolveProject(host, arguments, call).url;
      Json copies = Json::array();
      for (const auto& file : job.files) {
        // The first copy that fails ends the whole call with its file name; copies made before it
        // stay in the project.
        try {
          copies.push_back(copyGeneratedIntoAssets(file, project).string());
        } catch (const std::exception& e) {
          throw ToolError("Couldn't copy " + printable(file.filename().string()) +
                          " into the project: " + printable(e.what()));
        }
      }
      described["inProject"] = std::move(copies);
    }
    // A finished song job: its takes mastered (once; the mastered files are the cache),
    // listed with what the song was made from.
    if (job.flowID == flow_ids::song && doneWithOutputs) {
      const SettingsOf read(services);
      SongLoading loading;
      // Whether the takes are ranked is the person's setting, read anew on each call.
      loading.rankTakes = SongLoading::rankTakesSetting(*read.settings);
      const SongResult result = co_await loadSongResult(runner.jobFolder(job.id), job.id, std::move(loading));
      const std::string note = "Two takes are ready. Ask which to keep; save it with save_song_take.";
      described["song"] = result.statusDictionary();
      described["note"] = note;
      // The song is given both inside the job and at the top of the answer, from the same object,
      // so the two can't differ.
      answer["song"] = described["song"];
      answer["note"] = note;
    }
    answer["job"] = std::move(described);
  }
  Json recent = Json::array();
  // At most five entries from the front of the history, described without the shared record that
  // the current job above is given.
  for (std::size_t i = 0; i < runner.history().size() && i < 5; ++i)
    recent.push_back(jobStatusObject(runner.history()[i]));
  answer["recent"] = std::move(recent);
  co_return answer;
}

QCoro::Task<ToolValue> generateCancel(ComfyToolServices services, CenterRuns runs, Json arguments) {
  FlowRunner& runner = runnerOf(services);
  // A run still waiting for its pod stops with its step; one whose job runs, below.
  if (GenerateCenter* center = services.center ? services.center() : nullptr) {
    // Read before the steps are cancelled, since cancelling may change the number of running
    // steps.
    const bool preparing = *runs && (*runs)->state == "preparing" && center->runningSteps() > 0;
    // Ends all of the center's steps, so a face or keep-others pass stops here as well as a run
    // that waits for its pod.
    center->cancelSteps();
    // When a job is already under way, the record isn't marked here: the run's own cancel handler
    // does that once the job has stopped.
    if (preparing && !(runner.job() && runner.job()->underWay())) (*runs)->state = "cancelled";
  }
  // Waits for the job to stop, giving it up to 15 s, before the pod is looked at, so a deletion
  // comes after the job has been told to end.
  if (runner.job() && runner.job()->underWay()) co_await runner.cancel(std::chrono::seconds(15));
  PodManager* pods = services.pods ? services.pods() : nullptr;
  if (flagArgument(arguments, "delete_pod").value_or(false)) {
    // A pod that can't be deleted keeps its own message in the pod's status.
    if (pods != nullptr && pods->record()) co_await pods->deletePod(std::string("asked"));
    co_return Json("Cancelled; the pod is deleted and nothing more is billed.");
  }
  // Without a pod manager there is no setting to read, and 10 minutes is used for the sentence.
  const double idle = pods != nullptr ? pods->idleMinutes() : 10.0;
  co_return Json("Cancelled. The pod keeps running until it's idle for " +
                 std::to_string(static_cast<long long>(std::trunc(idle))) + " minutes.");
}

// Answers with the existing pod when there is one, and otherwise checks that every engine can be
// installed before it rents. The order matters because billing starts with the pod.
QCoro::Task<ToolValue> remixSetup(ComfyToolServices services, Json arguments) {
  if (services.takeInProgress && services.takeInProgress()) throw ToolError("Not while a take is recording.");
  GenerateCenter& center = needCenter(services);
  PodManager& pods = center.pods();
  if (pods.record()) {
    // A pod is there already: nothing new is started, one from last time (or one
    // whose set-up failed) is followed again.
    const auto kind = pods.phase().kind;
    // Only a pod from last time or one with a failed set-up needs following again; one that is
    // starting or ready is simply reported.
    if (kind == PodManager::Phase::Kind::found || kind == PodManager::Phase::Kind::failed) pods.startFollowing();
    co_return podStatusJson(&pods);
  }
  std::vector<std::string> engines;
  if (const Json* given = findKey(arguments, "engines"); given != nullptr && given->is_array())
    for (const Json& engine : *given)
      if (engine.is_string()) engines.push_back(engine.get<std::string>());
  // A missing list and one without any text in it both mean wan.
  if (engines.empty()) engines.push_back("wan");
  std::vector<std::string> flowIDs;
  // The refiner is an extra: if the catalog has none, the pod is set up without it and no error is
  // given. A missing engine below does end the call.
  if (flagArgument(arguments, "face_refine").value_or(true))
    if (const auto refiner = FaceRefineStep::refinerFlow(center, lastingSettings(services)))
      flowIDs.push_back(refiner->id);
  for (const std::string& engine : engines) {
    // A pod is billed from the moment it is rented: none for an engine that couldn't run on it.
    const std::string id = flow_ids::remixFlow(engine);
    if (!center.catalog().flow(id)) throw ToolError("Remix (" + printable(id) + ") isn't in this app's flow catalog.");
    flowIDs.push_back(id);
  }
  const std::vector<std::string> sets = center.modelSets(flowIDs, flagArgument(arguments, "smooth").value_or(true));
  const FlowCatalog::Document catalog = center.catalog().combined();
  // The plan is made once beforehand just to see whether it is empty. A pod that nothing would be
  // installed on would cost money and run no flow.
  const auto plan = FlowCatalogStore::installPlan(sets, catalog, center.catalog().yoursExtraHosts());
  if (plan.models.empty() && plan.packs.empty())
    throw ToolError("This app's flow catalog has nothing for Remix to install, so no pod was rented.");
  // Left without a value unless community cloud is asked for, so the pod manager's own choice
  // applies otherwise.
  std::optional<bool> secure;
  if (flagArgument(arguments, "community").value_or(false)) secure = false;
  try {
    co_await pods.start(sets, catalog, secure);
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  Json answer = podStatusJson(&pods);
  answer["note"] = "Billing has started. Setup takes about 6\u20137 minutes; then use remix_run.";
  co_return answer;
}

// The files of a Remix tool: its path arguments under the flow's input keys, each
// resolved as generate_run's `files` are (absent or blank ones left out).
std::map<std::string, std::filesystem::path> remixFiles(const ToolHost& host, const Json& arguments,
                                                        const ToolCallContext& call,
                                                        const std::vector<std::pair<std::string, std::string>>& keys) {
  // Maps the tool's argument names to the flow's input keys, as with `character`, which the flow
  // calls `image`.
  Json files = Json::object();
  for (const auto& [key, argument] : keys) {
    const Json* given = findKey(arguments, argument);
    // Blank text stands for a missing argument, because fileArguments leaves blanks out; the
    // caller then sees only the keys that have a file.
    files[key] = given != nullptr ? *given : Json("");
  }
  Json resolving = {{"files", std::move(files)}};
  if (const Json* project = findKey(arguments, "project")) resolving["project"] = *project;
  return fileArguments(host, resolving, call);
}

// Turns the plain arguments into the flow's values, tests those the graph could fail on, and hands
// over to startGeneration, which also sets up the passes after the swap.
QCoro::Task<ToolValue> remixRun(const ToolHost& host, ComfyToolServices services, Json arguments,
                                ToolCallContext call) {
  FlowCatalogStore& catalog = catalogOf(services);
  const std::string id = flow_ids::remixFlow(trimWhitespace(stringArgument(arguments, "engine").value_or("wan")));
  const auto flow = catalog.flow(id);
  if (!flow) throw ToolError("Remix (" + printable(id) + ") isn't in this app's flow catalog.");
  RunValues values;
  values["interpolate"] = flagArgument(arguments, "smooth").value_or(true);
  if (const auto prompt = stringArgument(arguments, "prompt")) values["prompt"] = *prompt;
  if (const auto size = stringArgument(arguments, "size")) values["size"] = *size;
  // The number of passes is used only by a flow that declares such an input; for other engines it
  // is dropped without an error.
  const bool takesPasses =
      std::ranges::any_of(flow->inputs, [](const ComfyFlow::Input& in) { return in.key == "passes"; });
  if (const Json* passes = findKey(arguments, "passes"); passes != nullptr && passes->is_number() && takesPasses) {
    // Checked before anything is sent: a pass count the graph can't hold, or no number at all.
    const double whole = std::trunc(passes->get<double>());
    // The fraction is cut off first, so 2.9 counts as 2 and 0.5 becomes 0 and is refused. The
    // range is tested while the value is still a double, before the cast.
    if (!std::isfinite(whole) || whole < 1 || whole > static_cast<double>(RemixGraph::kMostPasses))
      throw ToolError(FlowError::badInput("passes", std::string(RemixGraph::kPassesMessage)).what());
    values["passes"] = static_cast<std::int64_t>(whole);
  }
  // One bad point refuses the whole list here, while plainPoints would drop it. The points decide
  // who is replaced, so a shortened list could pick someone else.
  if (const Json* points = findKey(arguments, "points")) {
    // Pixel points the graph can take, [[x, y], …], or none is sent at all.
    const bool plain = points->is_array() && std::ranges::all_of(*points, [](const Json& p) {
                         return p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number() &&
                                std::isfinite(p[0].get<double>()) && std::isfinite(p[1].get<double>());
                       });
    if (!plain) throw ToolError(FlowError::badInput("points", std::string(RemixGraph::kPointsMessage)).what());
    values["points"] = *points;
  }
  auto files = remixFiles(host, arguments, call, {{"video", "video"}, {"image", "character"}});
  // An empty object is passed in place of the arguments, so the name falls back to "pod": the
  // Remix tools run on the pod alone.
  const ComfyServer server = generationServer(services, Json::object());
  Json answer = co_await startGeneration(services, *flow, std::move(values), std::move(files), server,
                                         flagArgument(arguments, "face_refine").value_or(true),
                                         flagArgument(arguments, "keep_others"));
  co_return answer;
}

// Checks the video, the refiner, the pod's models and that nothing else is running, then starts
// the pass as a step of the center and returns without waiting for it.
QCoro::Task<ToolValue> faceRefineRun(const ToolHost& host, ComfyToolServices services, Json arguments,
                                     ToolCallContext call) {
  const auto files = remixFiles(host, arguments, call, {{"video", "video"}, {"image", "character"}});
  const auto video = files.find("video");
  if (video == files.end()) throw ToolError("No video.");
  GenerateCenter& center = needCenter(services);
  Settings* settings = lastingSettings(services);
  const auto flow = FaceRefineStep::refinerFlow(center, settings);
  if (!flow) throw ToolError("This app's flow catalog has no face refiner.");
  const auto& record = center.pods().record();
  // The pod's record lists the sets it was set up with. A refiner whose models aren't among them
  // would fail only after the face had been followed, so it is refused here.
  if (!record || !FaceRefineStep::hasModelSets(flow->modelSets, record->sets)) {
    std::string sets;
    for (const std::string& set : flow->modelSets) sets += (sets.empty() ? "" : ", ") + set;
    throw ToolError("The pod wasn't set up with the face refiner's models (" + sets + "); start one with remix_setup.");
  }
  using Kind = FaceRefineStatus::Stage::Kind;
  // The runner's job shows only work on the pod, while tracking and pasting are stages of the pass
  // itself, so both are asked before a new one starts.
  const auto& status = center.faceRefine().get();
  const bool sharpening = status && (status->stage.kind == Kind::tracking || status->stage.kind == Kind::refining ||
                                     status->stage.kind == Kind::pasting);
  if ((center.runner().job() && center.runner().job()->underWay()) || sharpening)
    throw ToolError("A generation is running; wait for it (generate_status).");
  const ComfyServer server = generationServer(services, Json::object());
  std::optional<std::filesystem::path> picture;
  if (const auto image = files.find("image"); image != files.end()) picture = image->second;
  FaceRefineStep::Environment environment{settings, services.faces ? services.faces() : nullptr};
  GenerateCenter* where = &center;
  // The step may begin after the center is gone. The weak flag tells it so before it touches the
  // plain pointer, and doesn't keep the center alive.
  const std::weak_ptr<bool> alive = center.aliveFlag();
  center.startStep(
      [where, alive, file = video->second, picture, server, environment](std::stop_token stop) -> QCoro::Task<> {
        if (alive.expired()) co_return;
        // The step publishes how it ends under faceRefine.
        co_await FaceRefineStep::run(*where, file, picture, server, environment, stop);
      });
  co_return Json{{"flow", flow->id}, {"note", "Started. Follow with generate_status (faceRefine)."}};
}

QCoro::Task<ToolValue> keepOthersRun(const ToolHost& host, ComfyToolServices services, Json arguments,
                                     ToolCallContext call) {
  const auto files = remixFiles(host, arguments, call, {{"video", "video"}, {"reference", "reference"}});
  const auto video = files.find("video");
  const auto reference = files.find("reference");
  // Both files are needed: the swapped video is what gets changed, and the reference is where the
  // original pixels come from.
  if (video == files.end() || reference == files.end())
    throw ToolError("Pass both the swapped video and its reference.");
  GenerateCenter& center = needCenter(services);
  // Only a pass of the same kind is in the way here; a job on the pod isn't, since this work is
  // done on this computer.
  if (const auto& status = center.keepOthers().get();
      status && status->stage.kind == KeepOthersStatus::Stage::Kind::working)
    throw ToolError("Keep others is already running; wait for it (generate_status).");
  const Json* given = findKey(arguments, "points");
  // Elements that aren't two finite numbers are dropped, and an empty list leaves the choice of
  // the person to the step.
  std::vector<KeepOthersMath::Point> points =
      given != nullptr ? plainPoints(*given) : std::vector<KeepOthersMath::Point>{};
  const bool keepBackground = flagArgument(arguments, "keep_background").value_or(false);
  // An empty set of masks is passed when the service has none, so the step itself has to deal with
  // that.
  KeepOthersVideo::PersonMasks masks = services.personMasks ? services.personMasks() : KeepOthersVideo::PersonMasks{};
  GenerateCenter* where = &center;
  const std::weak_ptr<bool> alive = center.aliveFlag();
  // The paths, points and masks are copied into the step, because the references into `files` end
  // with this call.
  center.startStep([where, alive, swapped = video->second, filmed = reference->second, points, keepBackground,
                    masks](std::stop_token stop) -> QCoro::Task<> {
    if (alive.expired()) co_return;
    // The step publishes how it ends under keepOthers.
    co_await KeepOthersStep::run(*where, swapped, filmed, points, keepBackground, masks, stop);
  });
  co_return Json{{"note", "Started on this computer. Follow with generate_status (keepOthers)."}};
}

// Rents a bare ComfyUI pod through the RunPod client and not through the pod manager, so nothing
// here registers it as the Remix pod.
QCoro::Task<ToolValue> runPodStart(ComfyToolServices services, Json arguments) {
  if (services.takeInProgress && services.takeInProgress()) throw ToolError("Not while a take is recording.");
  const RunPod client(services.runPod());
  // Only a missing type falls back to the default; any other text is passed on as it is.
  const std::string gpuType = stringArgument(arguments, "gpu").value_or(kPodGpu);
  const RunPod::Pod pod = co_await client.createPod(std::string("Brevanto ComfyUI"), gpuType,
                                                    flagArgument(arguments, "secure").value_or(false));
  Json whole = podJson(pod, services.podAddressForm());
  // A chosen few of podJson's fields are copied, so the price is null here too when RunPod names
  // none.
  Json answer = {{"id", whole["id"]},
                 {"status", whole["status"]},
                 {"gpu", whole["gpu"]},
                 {"perHour", whole["perHour"]},
                 {"url", whole["url"]}};
  answer["note"] = "Billing has started. ComfyUI answers at the url once it's up; stop it with runpod_stop_pod.";
  co_return answer;
}

QCoro::Task<ToolValue> runPodStop(ComfyToolServices services, Json arguments) {
  const std::optional<std::string> id = stringArgument(arguments, "id");
  if (!id) throw ToolError(std::string(kPassPodId));
  try {
    // The id is checked before a client is made, so a malformed one never becomes part of a
    // request; the failure is passed on in its own words.
    RunPod::checkPodID(*id);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  const RunPod client(services.runPod());
  // Deleting has to be asked for. Without it the pod is only stopped and its disk stays.
  const bool deleting = flagArgument(arguments, "delete").value_or(false);
  if (deleting)
    co_await client.deletePod(*id);
  else
    co_await client.stopPod(*id);
  // The Remix pod stopped or deleted here is no longer the pod manager's to offer or count.
  if (PodManager* pods = services.pods ? services.pods() : nullptr) pods->podStoppedElsewhere(*id);
  if (deleting) co_return Json("Deleted " + *id + "; nothing more is billed for it.");
  co_return Json("Stopped " + *id + "; GPU billing has ended (its disk is kept).");
}

}  // namespace

// Gives the sentence to show when the licence still has to be agreed to, and nothing when the run
// may go on. It only reads the settings, so `accepting` leaves no trace.
std::optional<std::string> modelLicenceNotice(const ComfyFlow& flow, bool accepting, Settings& settings) {
  if (accepting || !FlowLicences{settings}.needsAcceptance(flow.licence)) return std::nullopt;
  // A flow without a licence link gets the same sentence with that part left out.
  const auto link = FlowLicences::link(flow);
  return "\u201C" + flow.title + "\u201D uses a model under the " + flow.licence.name +
         " licence, which is opt-in: " + flow.licence.note.value_or("its conditions must be accepted first.") +
         (link ? " Licence: " + link->toString().toStdString() + "." : std::string()) +
         " Ask the person; if they agree, call generate_run again with accept_licence: true.";
}

// Builds the status from the runner's job and lets the shared record, when one is passed, replace
// the fields that both have. The id, the flow and the seconds come from the job in either case.
Json jobStatusObject(const FlowRunner::Job& job, const std::optional<Job>& record) {
  using Phase = FlowRunner::Job::Phase;
  // A job that hasn't finished is timed up to now. The seconds are held at 0 or more, so a clock
  // set back doesn't give a negative time.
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
  if (record) {
    // The record as windows and other tools read it, in the same words.
    using State = Job::State;
    // While running this is the phase, on success "Done", on failure the failure's own text, and
    // in the state that remains "Cancelled".
    j["status"] = record->state == State::running     ? record->phase
                  : record->state == State::succeeded ? std::string("Done")
                  : record->state == State::failed    ? record->failure
                                                      : std::string("Cancelled");
    j["running"] = record->running();
    j["percent"] = static_cast<long long>(std::lround(record->fraction.value_or(0) * 100));
    // The job's outputs are removed first, so they can't stay beside a record that failed or has
    // no result; the record's own list is added only after success.
    j.erase("outputs");
    if (record->state == State::succeeded && record->result.is_array() && !record->result.empty())
      j["outputs"] = record->result;
  }
  // Tested against the value in the object, which the record may have just replaced, so a finished
  // job doesn't show an old stage.
  if (job.stage && j["running"].get<bool>()) j["stage"] = *job.stage;
  return j;
}

// Decides by the form of the name: none or "local" is this computer, an http or https address is
// taken as a URL, and letters and digits alone are a pod id.
ComfyServer comfyServerFrom(const Json& arguments, const std::string& podAddressForm) {
  const std::optional<std::string> token = stringArgument(arguments, "token");
  const std::optional<std::string> name = stringArgument(arguments, "server");
  // The token isn't used here, as the local server is made without one.
  if (!name || *name == "local") return ComfyServer::local();
  if (name->starts_with("http://") || name->starts_with("https://")) {
    // Strict mode refuses an address with stray characters instead of mending it, so the server
    // asked is the one that was written.
    const QUrl url(QString::fromStdString(*name), QUrl::StrictMode);
    // An address without a host ("https://") names no server to ask.
    if (!url.isValid() || url.host().isEmpty()) throw ToolError("That isn't a URL.");
    // The label is the host alone: never the path, a query or any user part, where a token could be.
    return {url, token, url.host(QUrl::FullyEncoded).toStdString()};
  }
  // Keeps slashes, dots and the like out of the pod id before the address form is filled in with
  // it.
  if (!lettersAndDigits(*name)) throw ToolError("Pass local, a RunPod pod id, or a URL.");
  try {
    return ComfyServer::runPod(*name, token, podAddressForm);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
}

Json podJson(const RunPod::Pod& pod, const std::string& podAddressForm) {
  // Stays empty when the id can't be turned into an address, so such a pod is still listed, only
  // without a url.
  std::string url;
  try {
    url = ComfyServer::runPod(pod.id, std::nullopt, podAddressForm).url.toString(QUrl::FullyEncoded).toStdString();
  } catch (const Error&) {
    // An id RunPod itself gave that isn't letters and digits has no proxy address.
  }
  return {{"id", pod.id},
          {"name", pod.name},
          {"status", pod.status},
          {"gpu", pod.gpu.value_or("")},
          // A price RunPod didn't name is unknown, never free.
          {"perHour", pod.costPerHour && std::isfinite(*pod.costPerHour) ? Json(*pod.costPerHour) : Json(nullptr)},
          {"comfyui", pod.image && pod.image->find("comfyui") != std::string::npos},
          {"url", url}};
}

// A null manager and a manager without a pod both give just a status, so the presence of `id`
// tells whether there is a pod.
Json podStatusJson(const PodManager* pods) {
  if (pods == nullptr) return {{"status", "No pod"}};
  Json j = {{"status", pods->statusText()}};
  const auto& record = pods->record();
  if (!record) return j;
  // Money and progress are rounded alike: 1.237 becomes 1.24 and a progress of 0.333 becomes 0.33.
  const auto twoPlaces = [](double v) { return std::round(v * 100) / 100; };
  j["id"] = record->id;
  j["perHour"] = record->ratePerHour;
  j["gpu"] = record->gpu.value_or("");
  j["spent"] = twoPlaces(pods->spentSoFar());
  j["sets"] = record->sets;
  j["setupProgress"] = twoPlaces(pods->setupProgress());
  j["cap"] = pods->sessionCap();
  // The time is given only while a deadline is set, as local time in the short form of the
  // system's language, for reading and not for reckoning.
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
  // Filled in once here; each closure below then holds its own copy, so the tools don't depend on
  // the argument staying alive.
  services = completed(std::move(services));
  AgentTool status;
  status.name = "comfy_status";
  status.pod = true;
  status.title = "ComfyUI status";
  status.description =
      "What a ComfyUI server reports: version, GPU(s) and memory, how many nodes are installed (custom ones "
      "included), whether video nodes are there, and its queue. `server`: \"local\" (this computer, 127.0.0.1:8188, "
      "the "
      "default), a RunPod pod id, or a URL; `token` if the server needs one. A new pod answers 502 for a few minutes "
      "while it starts.";
  status.declare({param::string("server", "local, a RunPod pod id, or a URL"),
                  param::string("token", "Bearer token, if the server needs one")});
  status.remote = true;
  status.readOnly = true;
  status.run = [services](Json arguments, ToolCallContext) { return comfyStatus(services, std::move(arguments)); };

  AgentTool account;
  account.name = "runpod_account";
  account.pod = true;
  account.title = "RunPod account";
  account.description =
      "The person's RunPod balance, what they're spending an hour, and their pods (id, status, GPU, price an hour, "
      "whether it's a ComfyUI pod). Free to call.";
  account.remote = true;
  account.declare({});
  account.readOnly = true;
  account.run = [services](Json, ToolCallContext) { return runPodAccount(services); };

  AgentTool start;
  start.name = "runpod_start_comfyui";
  start.pod = true;
  start.title = "Start a ComfyUI pod on RunPod";
  start.description =
      "Starts a GPU pod running RunPod's ComfyUI image (runpod/comfyui:latest) on the person's account. It bills "
      "every hour until stopped (an RTX 4090 is well under a dollar an hour); the first start can take many minutes "
      "before ComfyUI answers (check with comfy_status). `gpu`: a RunPod GPU type id. Stop it with runpod_stop_pod "
      "when done.";
  start.declare({param::string("gpu", "RunPod GPU type id").defaultsTo(kPodGpu),
                 param::boolean("secure", "Secure cloud (pricier) instead of community cloud")});
  // Renting costs money from the first moment, so this tool is marked to be confirmed; the two
  // that only read are marked read-only instead.
  start.confirm = true;
  start.remote = true;
  start.run = [services](Json arguments, ToolCallContext) { return runPodStart(services, std::move(arguments)); };

  AgentTool stop;
  stop.name = "runpod_stop_pod";
  stop.pod = true;
  stop.title = "Stop or delete a RunPod pod";
  stop.description =
      "Stops a pod (GPU billing ends; its disk is kept and billed a little) or, with `delete: true`, deletes it and "
      "its disk (nothing more is billed).";
  stop.declare({param::string("id", "Pod id").needed().whenMissing(std::string(kPassPodId)),
                param::boolean("delete", "Delete it and its disk")});
  stop.confirm = true;
  stop.remote = true;
  stop.run = [services](Json arguments, ToolCallContext) { return runPodStop(services, std::move(arguments)); };
  return {std::move(status), std::move(account), std::move(start), std::move(stop)};
}

namespace {

// The person's flows as list_my_flows answers them: id, title, output, whether it can
// run, its credit line and whether it waits for the person's approval of its node
// packs or model files.
Json myFlowsAnswer(const FlowCatalogStore& catalog) {
  // The flows come in the store's order, drafts among them, so this list can be longer than what
  // generate_flows offers.
  Json list = Json::array();
  for (const UserFlow& f : catalog.yours().flows()) list.push_back(WorkflowService::flowSummary(f));
  return list;
}

// What one workflow tool call works with; the fetcher is kept alive by `holder`.
struct ServiceCall {
  // The bindings hold only a plain pointer to the fetcher, so this must live as long as they are
  // used. Keeping both in one struct ties them together across an await.
  std::shared_ptr<CommunityFetching> holder;
  WorkflowService::Bindings bindings;
};

// Gathers what the workflow service needs for one call. The catalog is captured by reference, so
// it has to outlive the call that uses these bindings.
ServiceCall serviceFor(const ComfyToolServices& services, FlowCatalogStore& catalog) {
  ServiceCall call;
  GenerateCenter* center = services.center ? services.center() : nullptr;
  // The tools' own fetcher comes first, then the one the importer uses, and a live one is made
  // only when neither is there.
  if (services.fetcher) call.holder = services.fetcher();
  if (!call.holder && center != nullptr) call.holder = center->importer().environment().fetcher;
  if (!call.holder) call.holder = std::make_shared<LiveFetcher>();
  WorkflowService::Bindings& b = call.bindings;
  b.store = &catalog.yours();
  b.fetcher = call.holder.get();
  b.library = [&catalog] { return catalog.flows(); };
  // The function is copied out so that the closure doesn't hold a reference to `services`. The
  // token is read each time it is asked for, so one saved later is noticed.
  const auto hf = services.huggingFaceToken;
  b.hfToken = [hf] { return hf ? hf() : SecretStore::shared().huggingFaceToken(); };
  const auto civitai = services.civitaiToken;
  b.civitaiToken = [civitai] { return civitai ? civitai() : SecretStore::shared().string("civitai.token"); };
  // Only a center can tell what nodes a pod has. Without one this stays unset and the service
  // works without the pod's definitions.
  if (center != nullptr) b.info = [center]() { return center->importer().nodeInfo(); };
  b.extraHosts = catalog.yoursExtraHosts();
  return call;
}

// A service failure as the assistant reads it: the error's own sentence.
[[noreturn]] void rethrowAsToolError(const std::exception& e) { throw ToolError(e.what()); }

QCoro::Task<ToolValue> searchWorkflows(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  // Without a catalog there is nothing to search, and the answer is an empty object and not an
  // error.
  if (catalog == nullptr) co_return Json::object();
  ServiceCall call = serviceFor(services, *catalog);
  // A source that is named replaces the templates; a missing or unknown name leaves the search
  // with the templates alone.
  std::vector<CommunityItem::Source> sources{CommunityItem::Source::templates};
  if (const auto named = CommunityItem::sourceNamed(stringArgument(arguments, "source").value_or("")))
    sources = {*named};
  co_return co_await WorkflowService::findWorkflows(call.bindings, stringArgument(arguments, "query").value_or(""),
                                                    std::move(sources));
}

// Turns a model name or link and a task into search words. A link is inspected first, because its
// address is a poor search text and the base model behind it a good one.
QCoro::Task<ToolValue> findWorkflowsTool(ComfyToolServices services, Json arguments) {
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  ServiceCall call = serviceFor(services, *catalog);
  std::vector<CommunityItem::Source> sources{CommunityItem::Source::templates};
  if (flagArgument(arguments, "include_civitai").value_or(false)) sources.push_back(CommunityItem::Source::civitai);
  const std::string task = stringArgument(arguments, "task").value_or("");
  const std::optional<std::string> model = stringArgument(arguments, "for_model");
  std::string request = task;
  // Starts with the plain words, which stay in use if the inspection fails, and replaces them only
  // when it names base models.
  if (model && model->starts_with("https://")) {
    request = *model + " " + task;
    try {
      const Json link = co_await WorkflowService::inspectModelLink(call.bindings, *model);
      if (const Json* bases = findKey(link, "baseModels"); bases != nullptr && bases->is_array()) {
        ModelLink::Info info;
        for (const Json& b : *bases)
          if (b.is_string()) info.baseModels.push_back(b.get<std::string>());
        // Only the first base model key is searched for. If none is recognised, the task alone is
        // used, without the link.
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
  // Declared outside the try block because the result is assigned there and returned after it;
  // every failure leaves through the rethrow.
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
  // The first of them given as text that isn't blank, trimmed.
  std::optional<std::string> source;
  // The order is the order of preference: with both `url` and `path` given, the path is not read.
  for (const char* key : {"url", "path", "json"})
    if (!source) source = stringArgument(arguments, key);
  if (!source) throw ToolError("Pass `url`, `path` or `json`.");
  ServiceCall call = serviceFor(services, *catalog);
  std::optional<Json> report;
  try {
    // The service works out for itself whether the text is a link, a path or the workflow's JSON,
    // so the three arguments end in one call.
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
    // Works on the store directly and without a fetcher, since approving only records the consent;
    // the packs and files are fetched for a pod later.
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
  // One element that isn't an object makes the whole list count as empty, so no part of a
  // malformed list of edits is applied.
  if (const Json* given = findKey(arguments, "ops");
      given != nullptr && given->is_array() && std::ranges::all_of(*given, [](const Json& e) { return e.is_object(); }))
    ops.assign(given->begin(), given->end());
  ServiceCall call = serviceFor(services, *catalog);
  std::optional<Json> report;
  try {
    // `id`, `base` and `title` stay optional, because a missing one has a meaning of its own: no
    // `id` starts a new flow and no `base` starts it empty.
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
    // The whole argument object is passed, so the service can tell a field that is missing from
    // one that is set to blank.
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
  if (!id) throw ToolError(std::string(kPassId));
  FlowCatalogStore* catalog = services.catalog ? services.catalog() : nullptr;
  if (catalog == nullptr) co_return Json::object();
  std::optional<std::int64_t> modelBytes;
  // A Library flow isn't found here and skips the readiness test; its model size then stays
  // unknown and the estimate uses a fixed time.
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
  // The rate is read before the branches, so the estimate for a pod still to be rented and for one
  // already running is made the same way.
  const double rate = PodPricing::of(pods).ratePerHour;
  const bool render = boolArgument(arguments, "render").value_or(false);
  // A render is taken as a quarter of the flow's usual time but at least 30 s: 200 s gives 50 and
  // 60 s gives 30. A check without a render counts as 10 s.
  const double seconds = render ? std::max(0.25 * flow->estimatedSeconds, 30.0) : 10.0;
  double setup = 0;
  // The download is reckoned at 100,000,000 bytes a second plus 360 s of set-up. At 10,000,000,000
  // bytes and 0.60 an hour that is 460 s, or about 0.077. With no size known, 560 s is used.
  if (!record)
    setup = modelBytes && *modelBytes > 0 ? rate * (static_cast<double>(*modelBytes) / 100'000'000 + 360) / 3600
                                          : rate * 560 / 3600;
  const double estimate = rate * seconds / 3600 + setup;
  // Priced by itself: the dispatch doesn't price test_flow. The person's own calls and
  // the editor's go free, an outside agent's never.
  const bool budgeted = !AgentBudget::exempt(context);
  // The room is tested for the whole estimate before a pod is rented or a render is sent, but
  // nothing is booked until the work has started or is about to.
  if (budgeted) AgentBudget::requireRoom(estimate, *settings);

  GenerateCenter* center = services.center ? services.center() : nullptr;
  const std::vector<std::string> sets = center != nullptr ? center->modelSets({*id}) : flow->modelSets;
  if (!record) {
    // If starting fails it throws here, so the set-up cost on the next line is booked only for a
    // pod that was really begun.
    co_await pods->start(sets, catalog->combined());
    if (budgeted) AgentBudget::spend(setup);
    Json answer = {{"estimate", estimate},
                   {"pod", pods->statusText()},
                   {"note",
                    "A pod set up for this flow is starting (billing from now). Call test_flow again when "
                    "generate_status shows the pod Ready."}};
    co_return answer;
  }
  // The models are put on a pod when it is set up, so a flow whose sets are missing from its
  // record can't be tested on it. This is found before the server is asked.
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
  // The graph can't be built with empty file inputs, so each gets a name that stands for a file.
  // Values the caller gave are kept.
  for (const ComfyFlow::Input& in : flow->inputs)
    if (isFileKind(in.kind) && !preflight.contains(in.key)) preflight[in.key] = std::string(kTestImage);
  ApiGraph graph;
  try {
    graph = flow->apiGraph(preflight);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  // The check compares the graph with the nodes the pod itself reports, so a pack that failed to
  // install shows up here before a render is paid for.
  const Json objectInfo = co_await server->objectInfo();
  const std::vector<std::string> problems = ComfyServer::graphProblems(graph, objectInfo);
  Json answer = {{"estimate", estimate}};
  answer["preflight"] = problems.empty() ? Json("ok") : Json(problems);
  // Problems end the call even when a render was asked for, and a plain check ends here too;
  // neither books anything for the agent.
  if (!problems.empty() || !render) {
    answer["note"] = problems.empty() ? "The pod has every node and input this flow uses."
                                      : "Fix these with compose_flow (or the pod lacks a pack).";
    co_return answer;
  }

  // The render: sizes halved down to 512 px (whole multiples of 16, at least 256), at
  // most 17 frames.
  RunValues values = objectValues(arguments, "inputs");
  // Holds the values with the flow's defaults filled in, just to learn the size and length. If
  // that fails it stays empty and the caller's own values are rendered unreduced.
  RunValues resolved;
  try {
    resolved = flow->resolvedValues(preflight);
  } catch (const std::exception&) {
  }
  for (const char* side : {"width", "height"})
    if (const auto it = resolved.find(side); it != resolved.end() && it->second.is_number())
      values[side] = testRenderSide(it->second.get<double>());
  if (const auto it = resolved.find("length"); it != resolved.end() && it->second.is_number())
    values["length"] = testRenderLength(it->second.get<double>());
  std::map<std::string, std::filesystem::path> files;
  if (const Json* given = findKey(arguments, "files"); given != nullptr && given->is_object())
    for (auto it = given->begin(); it != given->end(); ++it) {
      if (!it->is_string()) continue;
      std::string path = it->get<std::string>();
      if (path.starts_with("~")) path = qEnvironmentVariable("HOME").toStdString() + path.substr(1);
      files[it.key()] = path;
    }
  // Tested after the graph has been checked, as only a render needs real files. An input with a
  // default isn't asked for unless the flow requires it.
  for (const ComfyFlow::Input& in : flow->inputs)
    if (isFileKind(in.kind) && in.required.value_or(!in.defaultValue.has_value()) && !files.contains(in.key))
      throw ToolError("The render needs `files." + in.key + "` (an absolute path).");
  // Booked just before the job starts. A pod was already there on this way, so `setup` is 0 and
  // only the render's time is added.
  if (budgeted) AgentBudget::spend(rate * seconds / 3600 + setup);
  const FlowRunner::Job job = runnerOf(services).start(*flow, values, files, *server);
  // Marks the pod as in use so that its idle time doesn't run out while the test renders.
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
  // An ImportError is read as "no such flow"; other failures, such as one from the disk, keep
  // their own text.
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
  // Starts as true so that a call without a flow, or one whose flow waits for the page to load,
  // isn't reported as a failure.
  bool flowOpened = true;
  if (const std::optional<std::string> flow = stringArgument(arguments, "flow")) {
    // The id is tested for its form before it is looked up, because it may become a folder name.
    if (!UserFlow::isFolderSafeID(*flow) || !center->catalog().yours().flow(*flow))
      throw ToolError("No flow " + printable(*flow) + " in Yours.");
    if (bridge.page() && center->pods().server())
      flowOpened = co_await bridge.open(*flow);
    else
      bridge.setPendingFlow(*flow);
  }
  // The bridge's line says why the pod has neither saved nor loaded the flow.
  const std::string whyNot = bridge.message().value_or("The pod didn't take the flow.");
  // The window can be opened only where the app has set this function. Elsewhere the person is
  // asked to do it, and a flow left waiting is still there when the page loads.
  if (!bridge.openWindow) {
    if (!flowOpened) throw ToolError(whyNot);
    co_return Json("Ask the person to open Flows \u203A Open ComfyUI.");
  }
  bridge.openWindow();
  // Thrown after the window has opened, so the caller learns both that the window is there and
  // that the flow isn't.
  if (!flowOpened) throw ToolError("Opened ComfyUI on the pod, but the flow didn't open there: " + whyNot);
  co_return Json(center->pods().server() ? "Opened ComfyUI on the pod."
                                         : "Opened. No pod is running: the window offers to start one.");
}

}  // namespace

// Halves the side, caps it at 512, rounds to a multiple of 16 and raises it to 256 at least. So
// 1280 gives 512, 720 gives 360 and then 368, and 400 gives 208 and then 256.
double testRenderSide(double pixels) {
  const double halved = std::min(pixels * 0.5, 512.0);
  return std::max(std::round(halved / 16) * 16, 256.0);
}

// Long clips are cut to 17 frames, while a shorter length such as 9 stays as it is.
double testRenderLength(double frames) { return std::min(17.0, frames); }

Json approveSpendAnswer(const Json& arguments, const Settings& settings) {
  // Only a JSON number is an amount; a Boolean, text or nothing adds 0.
  const Json* given = findKey(arguments, "amount");
  const double amount = given != nullptr && given->is_number() ? given->get<double>() : 0.0;
  // The answer tells what was really added, which the budget decides and which can differ from the
  // amount asked for.
  const double added = AgentBudget::approve(amount);
  return Json(fmt::format("Budget raised by ${:.2f}; ${:.2f} left this session.", added, AgentBudget::room(settings)));
}

AgentTool approveSpendTool(const ComfyToolServices& services) {
  // Read when the tool is built, so the amount in the description is fixed from then on. The run
  // function reads the settings again for the room that is left.
  const SettingsOf read(services);
  const double cap = AgentBudget::spendCap(*read.settings);
  AgentTool spend;
  spend.name = "approve_spend";
  spend.title = "Raise the agent's GPU budget";
  spend.description =
      "The person agrees to spend more on the GPU pod in this session than the agent budget allows (Settings: $" +
      std::to_string(static_cast<long long>(std::trunc(std::min(cap, 1e15)))) +
      " by default). Pass the amount in dollars (at most 50); the person approves it in Brevanto, and it's not "
      "available through a tunnel.";
  spend.declare({param::number("amount", "Dollars to add").needed()});
  spend.confirm = true;
  spend.run = [services](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    const SettingsOf current(services);
    co_return approveSpendAnswer(arguments, *current.settings);
  };
  return spend;
}

std::vector<AgentTool> workflowTools(ComfyToolServices services) {
  // The copies in the closures below all come from this completed set, and approveSpendTool is
  // given it too, so it needs no filling in of its own.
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
  // Deleting can't be taken back through these tools, so the tool is marked as destructive as well
  // as open to remote callers.
  remove.destructive = true;
  remove.title = "Delete one of the person's flows";
  remove.description = "Deletes a flow from Flows \u203A Yours (and its saved original). Only the person's own flows.";
  remove.declare({param::string("id", "Flow id (yours-\u2026)").needed()});
  remove.remote = true;
  remove.run = [services](Json arguments, ToolCallContext) { return deleteMyFlow(services, std::move(arguments)); };

  AgentTool open;
  open.name = "open_comfyui";
  open.title = "Open ComfyUI on the pod";
  open.description =
      "Opens the pod's own ComfyUI editor in an Brevanto window (no pod: the window offers to start one, with the "
      "price). `flow`: a Yours flow to load there. The person can then edit it and press Bring it back, which saves "
      "the graph to Yours through the review.";
  open.declare({param::string("flow", "A Yours flow to load")});
  // Not marked as remote, unlike most of its neighbours: it opens a window in front of the person
  // at this computer.
  open.run = [services](Json arguments, ToolCallContext) { return openComfyUI(services, std::move(arguments)); };

  AgentTool search;
  search.name = "search_workflows";
  search.title = "Search ComfyUI workflows";
  search.description =
      "Searches the Library (Brevanto's tested flows), the person's own flows (Yours) and community ComfyUI "
      "workflows: Comfy-Org templates (MIT), Civitai (needs the person's Civitai key) and the Comfy Hub. Each "
      "community result has its author, page, licence, models and packs. Prefer a Library or Yours flow "
      "(generate_run) over importing.";
  search.declare(
      {param::string("query", "Words: a task, model or style (\"wan image to video\", \"relight\")").needed(),
       param::string("source", "One community source")
           .defaultsTo("templates")
           .suggesting({"templates", "civitai", "hub"})});
  search.readOnly = true;
  search.remote = true;
  search.run = [services](Json arguments, ToolCallContext) { return searchWorkflows(services, std::move(arguments)); };

  AgentTool find;
  find.name = "find_workflows";
  find.title = "Find workflows for a model or task";
  find.description =
      "Finds flows and community workflows for a model (`for_model`: a name like \"Wan 2.2\" or a Hugging "
      "Face/Civitai link) or a task (\"image to video with lip-sync\"). Library and Yours first, then Comfy-Org "
      "templates and, with `include_civitai`, Civitai.";
  find.declare({param::string("for_model", "A model name or link"), param::string("task", "What the person wants made"),
                param::boolean("include_civitai", "Also search Civitai (the person's key)")});
  find.readOnly = true;
  find.remote = true;
  find.run = [services](Json arguments, ToolCallContext) { return findWorkflowsTool(services, std::move(arguments)); };

  AgentTool inspect;
  inspect.name = "inspect_model_link";
  inspect.title = "Inspect a model link";
  inspect.description =
      "What a Hugging Face or Civitai model link is: each weight file's kind (checkpoint, diffusion_model, lora, vae, "
      "text_encoder, clip_vision, upscaler, controlnet, audio), the ComfyUI folder it goes in, its size and URL; the "
      "licence; whether it's gated and whether the person's Hugging Face token gets through; the base model; and "
      "Library flows and community workflows that use that base.";
  inspect.declare({param::string("url", "A model (or file) link on huggingface.co or civitai.com").needed()});
  inspect.readOnly = true;
  inspect.remote = true;
  inspect.run = [services](Json arguments, ToolCallContext) {
    return inspectModelLinkTool(services, std::move(arguments));
  };

  AgentTool import;
  import.name = "import_workflow";
  import.title = "Import a ComfyUI workflow";
  import.description =
      "Imports a ComfyUI workflow into the person's flows (Yours) as a draft: a link (GitHub, Hugging Face, "
      "comfy.org, Civitai), a file path (.json, or a PNG/WebP/video ComfyUI made), or the JSON itself (UI or API "
      "format). Returns the inputs it detected, node packs (pinned commits, run on the pod only), model files with "
      "sources, sizes and licences, issues, and the next step. The source is credited (author, link, commit, "
      "licence).";
  import.declare({param::string("url", "A link to the workflow or a picture carrying it"),
                  param::string("path", "A local file"), param::string("json", "The workflow JSON"),
                  param::string("title", "A title for the flow")});
  import.run = [services](Json arguments, ToolCallContext) { return importWorkflowTool(services, std::move(arguments));
};

AgentTool approve;
approve.name = "approve_flow_install";
approve.title = "Approve a flow's packs and downloads";
approve.description =
    "The person approves installing a flow's node packs (their code runs on the rented pod only, at the pinned "
    "commits) and downloading its model files. Show them the list, the sizes and the licences first. After this the "
    "flow is in generate_flows.";
approve.declare({param::string("id", "Flow id (yours-\u2026)").needed()});
// Marked to be confirmed because a call lets other people's code be installed on the pod; without
// it the call alone would count as the person's consent.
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
// Marked as remote but not to be confirmed: a call only changes a flow of the person's own, and
// renting or installing takes other tools.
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
// The allowed categories come from the enum's own table, so a category added there is offered here
// without a second list to keep in step.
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
test.declare({param::string("id", "Flow id").needed().whenMissing(std::string(kPassId)),
              param::boolean("render", "Also make one small render").defaultsTo(false),
              param::object("inputs", "Values for the render"),
              param::object("files", "File inputs by key (absolute paths)")});
test.confirm = true;
// The call's context is passed on, unlike in the tools above, because the budget needs it to tell
// an outside agent from the person.
test.run = [services](Json arguments, ToolCallContext context) {
  return testFlow(services, std::move(arguments), std::move(context));
};
AgentTool spend = approveSpendTool(services);
// The names stand in the order the caller sees them, not in the order they were built; each is
// moved, so none may be used after this line.
return {std::move(search),  std::move(find), std::move(import),  std::move(inspect),
        std::move(compose), std::move(save), std::move(approve), std::move(list),
        std::move(remove),  std::move(test), std::move(spend),   std::move(open)};
}  // namespace brevanto

std::vector<AgentTool> generateTools(ToolHost& host, ComfyToolServices services) {
  services = completed(std::move(services));
  AgentTool flows;
  flows.name = "generate_flows";
  flows.title = "Generation flows";
  flows.description =
      "The ComfyUI generation flows Brevanto can run on the person's GPU pod (Remix: swap the person for a "
      "character; and whatever else the flow catalog offers), each with its category, its output (`hasSound`: the "
      "video comes with its own sound, as LTX-2.5 makes it), its inputs as a JSON schema (text inputs may list "
      "`examples`), the model sets its pod needs, its licence and rough GPU seconds. Run one with generate_run. Flows "
      "with `gated: true` download gated Hugging Face models (LTX-2.5); while the person has no Hugging Face token "
      "saved they're listed with `needsToken: true` and can't run: ask the person to add the token in Settings "
      "\u203A AI (and accept each model's licence on huggingface.co).";
  flows.declare({});
  flows.readOnly = true;
  flows.remote = true;
  flows.run = [services](Json, ToolCallContext) { return generateFlows(services); };

  AgentTool run;
  run.name = "generate_run";
  run.costed = true;
  run.title = "Run a generation flow";
  run.description =
      "Starts a flow from generate_flows on the Remix pod (remix_setup first) or another ComfyUI server, and returns "
      "at once with a job id; renders take minutes, follow with generate_status. `inputs`: the flow's non-file "
      "inputs. `files`: file inputs by key, each an absolute path or a path inside `project` (e.g. "
      "assets/clip.mp4); a mask is a white-on-black PNG the size of its `paintOn` input's frame. For flows that take "
      "`points`, leaving them out finds the main person on this computer. Flows whose licence is `optIn` (and not yet "
      "accepted by the person in the app) are refused with the licence note: show the person the note, and only "
      "with their agreement pass `accept_licence: true` (it covers this run only). Flows whose sheet input says "
      "`assist: \"ingredients\"` take `ingredients` instead of that file: pictures by slot (person required; outfit, "
      "prop, place optional), each a path or {path, label} with a short label (\"red bomber jacket\"); Brevanto lays "
      "them out on the reference sheet and rewrites `inputs.prompt` (plain words like \"me wearing this jacket, "
      "dancing in this street\") and `inputs.sound` into the positional prompt the model needs. The person in it "
      "must be the person themself or someone who agreed (never a public figure): ask, and pass `person_agreed: "
      "true` only when they confirm.";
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
       param::boolean("accept_licence", "The person accepts the flow's opt-in licence for this run").defaultsTo(false),
       param::boolean("face_refine", "Remix flows: sharpen the face after the swap (see face_refine)").defaultsTo(true),
       param::boolean("keep_others",
                      "Remix flows: put everyone but the swapped person back as filmed (default: on when the "
                      "reference shows more than one person; see keep_others)"),
       param::project(),
       param::string("server", "\"pod\" (default: the Remix pod), \"local\", a RunPod pod id, or a URL")});
  // One record shared by generate_run, generate_status and generate_cancel. The closures hold it
  // together, so it lasts as long as any of them or a step still running.
  auto runs = std::make_shared<std::optional<CenterRun>>();
  // Counts the runs begun through the center. Each step keeps its own number and compares it with
  // this to see whether it is still the newest.
  auto latest = std::make_shared<std::uint64_t>(0);
  // The host is held by reference and has to outlive the tools; the rest is copied or shared.
  run.run = [&host, services, runs, latest](Json arguments, ToolCallContext call) {
    return generateRun(host, services, runs, latest, std::move(arguments), std::move(call));
  };

  AgentTool jobStatus;
  jobStatus.name = "generate_status";
  jobStatus.title = "Generation status";
  jobStatus.description =
      "The current or last generation job (phase, percent, output files; for a Song job, its two takes with paths "
      "and seconds, and the lyrics, style, BPM and key) and the Remix pod (setup step, price an hour, spent so far, "
      "when it deletes itself if idle). With `project`, a finished job's videos are copied into that project's "
      "assets and their paths returned, ready for add_clip.";
  // The tool isn't marked read-only, because a call with a project copies files into it.
  jobStatus.declare({param::project()});
  jobStatus.remote = true;
  jobStatus.run = [&host, services, runs](Json arguments, ToolCallContext call) {
    return generateStatus(host, services, runs, std::move(arguments), std::move(call));
  };

  AgentTool cancel;
  cancel.name = "generate_cancel";
  cancel.title = "Cancel generation";
  cancel.description =
      "Stops the running generation job. `delete_pod: true` also deletes the Remix pod (nothing more is billed).";
  cancel.declare({param::boolean("delete_pod", "Also delete the pod").defaultsTo(false)});
  cancel.remote = true;
  // Needs the shared record, since a run that still waits for its pod has no job that the runner
  // could cancel.
  cancel.run = [services, runs](Json arguments, ToolCallContext) {
    return generateCancel(services, runs, std::move(arguments));
  };
  AgentTool setup;
  setup.name = "remix_setup";
  setup.costed = true;
  setup.title = "Start the Remix GPU pod";
  setup.description =
      "Starts a GPU pod on the person's RunPod account for Remix (and other flows), or re-attaches to one from "
      "earlier. It bills from now (A40: about $0.59 an hour on secure cloud, $0.44 community) and takes ~6\u20137 "
      "minutes to set up; follow with generate_status. It deletes itself after 10 idle minutes (Settings) and at the "
      "session spending cap. `engines`: wan (talking, default) and/or scail (full body). `smooth`: FILM 32 fps.";
  setup.declare(
      {param::strings("engines", "Engines to install", {"wan", "scail"}),
       param::boolean("smooth", "Install FILM for 32 fps").defaultsTo(true),
       param::boolean("face_refine", "Install the face refiner Remix runs after a swap").defaultsTo(true),
       param::boolean("community", "Community cloud (cheaper, 48 GB cards often unavailable) instead of secure")});
  // Asked for because billing begins with the call. generate_run, which may rent a pod too, is
  // marked as costed but not to be confirmed here.
  setup.confirm = true;
  setup.remote = true;
  setup.run = [services](Json arguments, ToolCallContext) { return remixSetup(services, std::move(arguments)); };

  AgentTool remix;
  remix.name = "remix_run";
  remix.title = "Remix a video";
  remix.description =
      "Swaps the person in a video for a character from a picture, on the Remix pod (remix_setup first). Returns a "
      "job id at once; follow with generate_status (pass `project` there to put the result in the project). engine "
      "wan (talking to camera, default) or scail (full body / dance); passes: 1 = 4.8 s, each more adds ~4.5 s (wan "
      "only); size 480p (\u22482 min a pass) or 720p (\u22483\u00D7 longer). Only people who agreed; never real public "
      "figures or trademarked characters.";
  remix.declare(
      {param::string("video", "The reference video: absolute path or a path inside project").needed(),
       param::string("character", "The character picture: absolute path or a path inside project").needed(),
       param::string("prompt", "Who the character is and where"), param::string("engine", "Engine", {"wan", "scail"}),
       param::string("size", "Size", {"480p", "720p"}), param::integer("passes", "Length in passes (wan)"),
       param::boolean("smooth", "FILM 32 fps").defaultsTo(true),
       param::boolean("face_refine",
                      "Sharpen the face after the swap: a close-up of the face is re-rendered on the pod and put "
                      "back; generate_status shows it under faceRefine")
           .defaultsTo(true),
       param::boolean("keep_others",
                      "Keep everyone else as filmed (default: on when the reference shows more than one person): "
                      "other people's original pixels go back over the swap on this computer, so a second dancer "
                      "isn't redrawn; generate_status shows it under keepOthers"),
       param::list(
           "points",
           "Who to replace: [[x, y], \u2026] in render pixels (default: the main person, found on this computer)",
           {{"type", "array"}, {"items", {{"type", "number"}}}}),
       param::project()});
  // Takes the host for paths inside the project, and not the shared run record: this tool needs a
  // ready pod and never waits for one.
  remix.run = [&host, services](Json arguments, ToolCallContext call) {
    return remixRun(host, services, std::move(arguments), std::move(call));
  };

  AgentTool sharpen;
  sharpen.name = "face_refine";
  sharpen.title = "Sharpen the faces in a video";
  sharpen.description =
      "Remix's face refine on its own, for a swap that's already made: follows the face on this computer, "
      "re-renders a close-up of it on the Remix pod (LTX-2.5 Refine-Details with the character's face as reference "
      "when a Hugging Face token is saved and the LTX licence accepted, else Wan 2.2 at low denoise), and pastes "
      "only the face back. Returns at once; follow with generate_status (`faceRefine`: status and the output path, "
      "saved beside the video as <name>-sharp.mp4). Needs a pod set up with the refiner's models (remix_setup "
      "installs them by default).";
  // The character is optional here, unlike in remix_run: without it the face is refined with no
  // picture to go by.
  sharpen.declare(
      {param::string("video", "The swapped video: absolute path or a path inside project").needed(),
       param::string("character", "The character picture (the face to keep): absolute path or a path inside project"),
       param::project()});
  sharpen.run = [&host, services](Json arguments, ToolCallContext call) {
    return faceRefineRun(host, services, std::move(arguments), std::move(call));
  };

  AgentTool others;
  others.name = "keep_others";
  others.title = "Keep everyone else as filmed";
  others.description =
      "For a Remix swap that's already made: puts every person except the swapped one back as filmed, from the "
      "reference video, on this computer (no GPU, no cost). Swap models redraw the whole frame, so a second person "
      "comes back distorted; this pastes their original pixels over the swap with a feathered mask and the swap's "
      "lighting at the seam, while the swapped person (and, by default, the background) stay as generated. People "
      "are found with this computer's person masks and the swapped one is followed through the clip; frames where it "
      "can't be told apart stay as generated. Returns at once; follow with generate_status (`keepOthers`: status, "
      "frames kept, output saved beside the video as <name>-others.mp4). Run it before face_refine.";
  // The points are shares of the frame here and render pixels in remix_run: on a render 480 wide
  // and 832 high, [240, 208] there is [0.5, 0.25] here.
  others.declare(
      {param::string("video", "The swapped video: absolute path or a path inside project").needed(),
       param::string("reference", "The reference video the swap was made from: absolute path or a path inside project")
           .needed(),
       param::list("points",
                   "Where the swapped person is on the first frame, [[x, y], \u2026] as 0\u20131 of the frame from the "
                   "top left (remix_run's points divided by the render size). Default: the largest person, found "
                   "on this computer",
                   {{"type", "array"}, {"items", {{"type", "number"}}}}),
       param::boolean("keep_background",
                      "Also put the background back as filmed (the swap's background can differ in perspective)")
           .defaultsTo(false),
       param::project()});
  others.run = [&host, services](Json arguments, ToolCallContext call) {
    return keepOthersRun(host, services, std::move(arguments), std::move(call));
  };
  // The closures made above moved along with their tools, so the shared record stays connected
  // after this function has returned.
  return {std::move(flows), std::move(run),   std::move(jobStatus), std::move(cancel),
          std::move(setup), std::move(remix), std::move(sharpen),   std::move(others)};
}

}  // namespace brevanto
