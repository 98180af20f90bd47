// voiceover_options and make_voiceover: the voiceover maker run for a tool call. The
// voice goes onto a project's timeline as one sound at the asked edit time (through
// add_sound, as the assistant), or becomes the microphone track of a new film whose
// transcript is the spoken lines, captions on, so the edit tools work on it at once.
// The open engine runs on the person's GPU machine: when it is not ready the call
// starts it (or says why it can't) and speaks nothing.
#include "tools/VoiceoverTools.h"

#include <cmath>

#include <QString>

#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowIDs.h"
#include "generate/GenerateCenter.h"
#include "generate/writing/film/FilmMaker.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"
#include "voice/MacVoices.h"
#include "voice/VoiceoverFilm.h"
#include "voice/VoiceoverMaker.h"
#include "voice/VoiceoverModel.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// One id ties the flow catalogue, the pod's model sets, the loaded check in loadsVoiceover and the
// result history together, so all of them must go on using this constant.
constexpr std::string_view kFlowID = flow_ids::voiceover;
// Shown both by the declared parameter when `script` is absent and by readVoiceoverAsk, so the two
// refusals read alike.
constexpr std::string_view kNoScript = "Pass `script`: the words, or a brief with polish: true.";
// Thrown when a pod start is asked for without a generate centre, and given as the note when no
// pod is starting.
constexpr std::string_view kNoGPU = "No GPU is connected. Use engine mac (free) or connect RunPod in Flows.";
constexpr std::string_view kNext =
    "Add full-frame graphics per line (add_composition at the line times), b-roll (add_clip), music (add_music).";
// Used both as the declared default and in readVoiceoverAsk; the tool's stated default stays true
// only while both use it.
constexpr std::string_view kDefaultStyle = "warm, confident";
// The open engine's seed when the call gives none: the same seed speaks with the same voice.
constexpr int kDefaultSeed = 7;
// GPU seconds before a pod is useful, and before the voiceover model is loaded on it.
constexpr double kPodSetUpSeconds = 390, kModelLoadSeconds = 120;
// Dollars per GPU hour. The secure rate also stands in when there is no generate centre to ask.
constexpr double kCommunityRate = 0.44, kSecureRate = 0.59;
// Cap on the voices listed for each engine in voiceover_options. It limits only the list:
// chosenVoice takes an id that was not shown.
constexpr std::size_t kVoicesShown = 12;

// Everything a call uses, the program's own in place of what was not given.
struct Reach {
  VoiceoverToolServices services;
  // After completeReach each function makeVoiceover calls here is set, so it calls them without
  // testing. voiceoverOptions is also open to callers with unfilled surroundings and tests first.
  VoiceoverSurroundings around;
};

// Arguments are built outside the coroutines: GCC 12 cannot compile braced JSON
// lists inside them.
Json soundArguments(const fs::path& project, const fs::path& file, double outputMs) {
  return {{"project", project.string()}, {"file", file.string()}, {"output_ms", outputMs}, {"volume", 1}};
}
Json captionsOn(const fs::path& project) { return {{"project", project.string()}, {"on", true}}; }
// The base of the answer, for a spoken voiceover and for a pod still starting. It names the engine
// that was settled on, which can differ from the word the caller passed.
Json startAnswer(VoiceoverEngine engine, const VoiceLanguage& language) {
  return {{"engine", std::string(rawValue(engine))}, {"language", language.name}};
}
Json lineJSON(const VoiceScript::Placement& line);

// Half away from zero to one decimal.
double oneDecimal(double value) { return std::round(value * 10) / 10; }

// Whole milliseconds with the fraction dropped: 1234.9 gives 1234 and -0.6 gives 0. Casting NaN,
// an infinity or a value outside the 64-bit range is undefined in C++, so the first two become 0
// and the rest is clamped before the cast.
std::int64_t cutToward0(double ms) {
  if (!std::isfinite(ms)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(ms, -9.0e15, 9.0e15)));
}

// False without a pod as well as for a pod that lacks the model, so openSeconds adds the load time
// in both cases.
bool loadsVoiceover(const std::optional<PodManager::Record>& pod) {
  return pod && std::ranges::find(pod->loaded, kFlowID) != pod->loaded.end();
}

// GPU seconds the open engine would take for the lines.
double openSeconds(std::span<const VoiceScript::Line> lines, const std::optional<PodManager::Record>& pod) {
  // Six seconds a line, counting at least one line, plus 0.3 seconds for each second spoken. Five
  // lines of 20 spoken seconds take 30 + 6 = 36 on a pod with the model loaded, 156 when it must
  // load, and 546 when the pod must be set up too.
  double seconds = 6 * double(std::max<std::size_t>(lines.size(), 1)) +
                   0.3 * VoiceScript::estimatedSeconds(lines, VoiceScript::Pace::natural);
  if (!loadsVoiceover(pod)) seconds += kModelLoadSeconds;
  if (!pod) seconds += kPodSetUpSeconds;
  return seconds;
}

// Shared by readVoiceoverAsk and voiceoverCost, so the engine priced is the engine used as long as
// both get the same arguments and keys.
VoiceoverEngine engineOf(const Json& arguments, const VoiceLanguage& language, const VoiceoverKeys& keys) {
  // Only the exact raw value names an engine; anything else takes the suggested one.
  if (const auto named = arguments.find("engine"); named != arguments.end() && named->is_string())
    if (const auto engine = voiceoverEngineFromRaw(named->get<std::string>())) return *engine;
  return suggestedEngine(language.code, keys.runPod, keys.sarvam);
}

// The type is tested before boolArgument is asked, so a text such as "true" counts as false, as
// does an absent argument. Polishing and film making are therefore not switched on by a stray
// string.
bool trueArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !(it->is_boolean() || it->is_number())) return false;
  return boolArgument(arguments, key).value_or(false);
}

Json lineJSON(const VoiceScript::Placement& line) {
  return {{"text", line.text}, {"start_ms", cutToward0(line.startMs)}, {"end_ms", cutToward0(line.endMs)}};
}

Json voiceJSON(const VoiceChoice& voice) {
  return {{"id", voice.id}, {"name", voice.name}, {"sound", voice.sample}, {"mine", voice.isMine}};
}

// Empty text means no clone, either because there are no settings to read or because none is
// stored; engineVoices turns it into an empty list.
std::string myVoiceID(const VoiceToolServices& voice) {
  if (!voice.settings) return {};
  return voice.settings()->text(voice_settings::myVoiceID, "");
}

// The order of the list matters: chosenVoice takes the first entry as the default for the open,
// mac and ElevenLabs engines. The tests on openFlow and macVoices let voiceoverOptions run with
// surroundings that lack them.
std::vector<VoiceChoice> engineVoices(const VoiceoverSurroundings& around, const VoiceToolServices& voice,
                                      VoiceoverEngine engine, const VoiceLanguage& language) {
  switch (engine) {
    case VoiceoverEngine::open: {
      const std::optional<ComfyFlow> flow = around.openFlow ? around.openFlow() : std::nullopt;
      // The pointer is into the local optional, which lives until the call returns; null tells
      // openVoices that there is no flow to read.
      return VoiceChoice::openVoices(flow ? &*flow : nullptr);
    }
    case VoiceoverEngine::mac:
      return around.macVoices ? around.macVoices(language) : std::vector<VoiceChoice>{};
    case VoiceoverEngine::elevenLabs: {
      const std::string mine = myVoiceID(voice);
      // Without a clone ElevenLabs offers nothing here, which leads chosenVoice to ask for a clone
      // or an explicit voice.
      if (mine.empty()) return {};
      return {VoiceChoice{mine, "My voice", "the person's clone", true}};
    }
    case VoiceoverEngine::sarvam:
      return VoiceChoice::sarvamVoices();
  }
  // Reached only by a value outside the four engines, since each case above returns.
  return {};
}

// The figures shown by voiceover_options, worked out at the natural pace and before anything runs.
// The currency differs by engine, so amounts from two engines can't be compared or added directly;
// voiceoverCost is the one that brings them to dollars.
VoiceoverEstimate estimateFor(VoiceoverEngine engine, std::span<const VoiceScript::Line> lines,
                              const std::optional<PodManager::Record>& pod) {
  const double n = double(lines.size());
  const double characters = double(VoiceScript::characterCount(lines));
  const double spoken = VoiceScript::estimatedSeconds(lines, VoiceScript::Pace::natural);
  switch (engine) {
    case VoiceoverEngine::open: {
      // Priced at the community rate whatever the pod costs: 546 seconds come to 546 / 3600 *
      // 0.44, about 0.067 dollars.
      const double t = openSeconds(lines, pod);
      return {VoiceoverEstimate::Currency::usd, t, t / 3600 * kCommunityRate};
    }
    case VoiceoverEngine::mac:
      // A twentieth of the spoken time, but at least one second: 60 spoken seconds give 3, and 10
      // give 1 rather than 0.5.
      return {VoiceoverEstimate::Currency::free, std::max(spoken / 20, 1.0), 0};
    case VoiceoverEngine::elevenLabs:
      // Time follows the number of lines, price the number of characters. Eight lines with 600
      // characters take 1.5 * 8 + 2 = 14 seconds and cost 0.06 dollars.
      return {VoiceoverEstimate::Currency::usd, 1.5 * n + 2, characters / 1000 * 0.10};
    case VoiceoverEngine::sarvam:
      // The amount is in rupees: 600 characters cost 600 / 10000 * 30 = 1.8.
      return {VoiceoverEstimate::Currency::inr, 1.5 * n + 2, characters / 10000 * 30};
  }
  return {};
}

// Fills in only the functions that were not given, so a caller can replace any one of them and
// keep the rest. The defaults look up the generate centre each time they are called, so a centre
// that appears or goes away later is noticed.
Reach completeReach(ToolHost& host, VoiceoverToolServices given, VoiceoverSurroundings services) {
  if (!given.voice.client || !given.voice.settings) given.voice = completeVoiceServices(std::move(given.voice));
  if (!services.keys) services.keys = [] { return VoiceoverModel::storedKeys(SecretStore::shared()); };
  if (!services.macVoices)
    services.macVoices = [](const VoiceLanguage& language) { return MacVoices::choices(language.code); };
  // The closures below outlive this call and keep this pointer, so the host must outlive whatever
  // holds the returned Reach.
  ToolHost* h = &host;
  if (!services.openFlow)
    services.openFlow = [h]() -> std::optional<ComfyFlow> {
      GenerateCenter* center = h->generateCenter();
      if (!center) return std::nullopt;
      return center->catalog().flow(std::string(kFlowID));
    };
  // A reference into services, so the functions set through it leave with services at the return.
  VoiceoverPod& pod = services.pod;
  if (!pod.record)
    pod.record = [h]() -> std::optional<PodManager::Record> {
      GenerateCenter* center = h->generateCenter();
      return center ? center->pods().record() : std::nullopt;
    };
  if (!pod.ready)
    pod.ready = [h] {
      GenerateCenter* center = h->generateCenter();
      // The phase alone is not enough: makerEnvironment needs the server to build the open voice,
      // so both must be there.
      return center && center->pods().server() && center->pods().phase().kind == PodManager::Phase::Kind::ready;
    };
  if (!pod.statusText)
    pod.statusText = [h] {
      GenerateCenter* center = h->generateCenter();
      return center ? center->pods().statusText() : std::string("No pod");
    };
  if (!pod.start)
    pod.start = [h]() -> QCoro::Task<> {
      GenerateCenter* center = h->generateCenter();
      if (!center) throw ToolError(std::string(kNoGPU));
      std::vector<std::string> sets = center->modelSets({std::string(kFlowID)}, false);
      co_await center->pods().start(std::move(sets), center->catalog().combined());
    };
  if (!pod.rate)
    pod.rate = [h] {
      GenerateCenter* center = h->generateCenter();
      // The condition groups as (centre and not secure cloud), so having no centre gives the
      // higher secure rate.
      return center && !center->pods().secureCloud() ? kCommunityRate : kSecureRate;
    };
  if (!services.polish)
    services.polish = [](std::string script, std::string language,
                         std::string style) -> QCoro::Task<ScriptPolisher::Polished> {
      co_return co_await ScriptPolisher::polish(std::move(script), std::move(language), std::move(style), std::nullopt);
    };
  return {std::move(given), std::move(services)};
}

// The open engine without a ready pod: the pod is started when there is none and a
// RunPod key, and the answer says whether it is starting.
QCoro::Task<Json> openEngineStarting(ToolHost& host, VoiceoverSurroundings& services, const VoiceoverKeys& keys,
                                     Json answer) {
  // A pod that exists but is not ready is left to carry on; starting happens only with no record
  // and a RunPod key. Without either, the call falls through to the answer that no GPU is
  // connected.
  if (!services.pod.record() && keys.runPod) {
    // Tested just before the start, so no pod begins during a take. A pod that is already on its
    // way is still reported while recording.
    if (host.takeInProgress()) throw ToolError("Not while a take is recording.");
    co_await services.pod.start();
  }
  // Read again after the await, so it is true both for a pod started by this call and for one that
  // was there before.
  const bool starting = services.pod.record().has_value();
  answer["podStarting"] = starting;
  // Nothing is queued for later: the script is not kept, which is why the note asks the caller to
  // pass it again.
  answer["note"] = starting ? "The GPU pod is starting (" + services.pod.statusText() +
                                  "; ~6\u20137 min, billed from now, deletes itself when idle). Call make_voiceover "
                                  "again with this script when generate_status says it's ready, or use engine mac "
                                  "now."
                            : std::string(kNoGPU);
  co_return answer;
}

// Refuses an engine that is not set up, or that does not speak the language.
void checkEngine(VoiceoverEngine engine, const VoiceoverAsk& ask, const VoiceoverKeys& keys) {
  // The open engine is left out because makeVoiceover has already found its pod ready. The hint
  // has to read as the start of a sentence, since " to use " and the engine's title are put after
  // it.
  if (engine != VoiceoverEngine::open)
    if (const auto hint = setupHint(engine, keys))
      throw ToolError(*hint + " to use " + std::string(title(engine)) + ".");
  if (!supports(engine, ask.language.code)) {
    // Suggested from the same keys as the default engine, so the advice matches what the call
    // would choose if no engine were named.
    const VoiceoverEngine suggested = suggestedEngine(ask.language.code, keys.runPod, keys.sarvam);
    throw ToolError(std::string(title(engine)) + " doesn't speak " + ask.language.name + ". Try " +
                    std::string(title(suggested)) + ".");
  }
}

// The voice asked for, else the engine's first; refused when there is none.
std::string chosenVoice(const Reach& reach, VoiceoverEngine engine, const VoiceoverAsk& ask) {
  // A voice that was passed is used as it stands, without looking it up among the engine's voices.
  std::string voice = ask.voice.value_or("");
  if (voice.empty()) {
    const std::vector<VoiceChoice> offered = engineVoices(reach.around, reach.services.voice, engine, ask.language);
    // This computer's voices: never the person's own for them.
    for (const VoiceChoice& v : offered)
      if (engine != VoiceoverEngine::mac || !v.isMine) {
        voice = v.id;
        break;
      }
    // Sarvam has a fixed default, which replaces whatever the loop took from the list.
    if (engine == VoiceoverEngine::sarvam) voice = "shubh";
  }
  // Still empty when no voice was passed and the engine offered none, such as ElevenLabs without a
  // clone or a computer with no voice for the language.
  if (voice.empty()) {
    if (engine == VoiceoverEngine::elevenLabs)
      throw ToolError("Clone the voice with clone_my_voice, or pass an ElevenLabs `voice`.");
    throw ToolError("No voice for " + std::string(title(engine)) + "; see voiceover_options.");
  }
  return voice;
}

// What the maker speaks with: the client, the folders, this computer's voice, the
// call's stop and, for the open engine, the pod's server.
VoiceoverMaker::Environment makerEnvironment(ToolHost& host, const Reach& reach, VoiceoverEngine engine,
                                             const VoiceoverKeys& keys, VoiceClient* client,
                                             const ToolCallContext& call) {
  VoiceoverMaker::Environment environment;
  // Borrowed, not owned: makeVoiceover holds the client and must keep it until the maker has
  // finished.
  environment.client = client;
  // The keys are copied into the closure, so it does not depend on the caller's variable.
  environment.hasRunPodKey = [keys] { return keys.runPod; };
  environment.voiceovers =
      reach.services.voiceovers.empty() ? VoiceoverMaker::standardVoiceovers() : reach.services.voiceovers;
  environment.synthesizer = reach.services.synthesizer;
  environment.stop = call.stop;
  // The open voice works in a "Generate" folder beside the voiceovers folder, so
  // environment.voiceovers must be set before this point. If the centre or its server is gone by
  // now, environment.open keeps its default.
  if (engine == VoiceoverEngine::open)
    if (GenerateCenter* center = host.generateCenter())
      if (const auto server = center->pods().server())
        environment.open =
            VoiceoverMaker::openVoice(*center, *server, environment.voiceovers.parent_path() / "Generate");
  return environment;
}

// The files made, the length and the timed lines.
void addMadeFiles(Json& answer, const VoiceoverResult& made) {
  answer["file"] = made.audio.string();
  answer["captions"] = made.captions.string();
  answer["timings"] = made.timingFile.string();
  // The whole length is in seconds to one decimal, while the lines below carry whole milliseconds.
  answer["seconds"] = oneDecimal(made.timing.totalMs / 1000);
  Json lines = Json::array();
  for (const auto& line : made.timing.lines) lines.push_back(lineJSON(line));
  answer["lines"] = std::move(lines);
}

// The voice as one sound on the project's timeline, at the asked time or the playhead.
QCoro::Task<std::string> addedToProject(ToolHost& host, ToolRegistry& registry, const VoiceoverResult& made,
                                        const Json& arguments, const ToolCallContext& call) {
  // This coroutine takes its inputs by reference. That holds because makeVoiceover awaits it at
  // once and its own frame keeps them alive until then.
  const ProjectContext context = projectContext(host, arguments, call);
  // A given output_ms wins, 0 included; otherwise the sound goes to this project's playhead, or to
  // the start when the host knows no playhead for it.
  double outputMs = 0;
  if (const auto at = numberArgument(arguments, "output_ms"))
    outputMs = *at;
  else
    outputMs = host.playheadMs(context.bundle.url).value_or(0.0);
  Json sound = soundArguments(context.bundle.url, made.audio, outputMs);
  const ToolResult added = co_await registry.call("add_sound", std::move(sound), ToolCallContext::assistant());
  // A refusal by add_sound ends the whole call with its own words, so a new film asked for in the
  // same call is not begun.
  if (!added.ok) throw ToolError(added.text);
  co_return added.text;
}

// A new film of the voice, its captions on; the project's folder.
QCoro::Task<fs::path> narratedFilm(ToolHost& host, ToolRegistry& registry, const VoiceoverResult& made,
                                   const Json& arguments) {
  FilmMaker::FilmRequest film;
  film.parent = ProjectBundle::defaultFolder(host.videosFolder());
  // Taken from the call's title, or from the first spoken line through narratedFilmTitle.
  film.title = narratedFilmTitle(stringArgument(arguments, "title"), made.timing);
  // The script comes from the maker's result rather than from the arguments, which may hold only
  // the brief that was polished.
  film.markdown = made.script;
  film.shape = FilmMaker::shapeNamed(stringArgument(arguments, "shape").value_or("wide"));
  film.stage = FilmMaker::stageColour("dark");
  QCoro::Task<ProjectBundle> making = filmOfVoiceover(made, film);
  const ProjectBundle bundle = co_await std::move(making);
  (void)co_await registry.call("set_captions", captionsOn(bundle.url), ToolCallContext::person());
  // The result of set_captions above is dropped, so a result that is not ok still leaves the film
  // to be listed and returned.
  host.refreshLibrary();
  co_return bundle.url;
}

// Settles the ask, leaves early if the open engine's pod is not ready, then checks, polishes,
// speaks, records the result and places it. Reach, arguments and call are taken by value because
// the coroutine can outlive the closure that started it. A project and a new film may both be
// asked for; the project is served first.
QCoro::Task<ToolValue> makeVoiceover(ToolHost& host, ToolRegistry* registry, Reach reach, Json arguments,
                                     ToolCallContext call) {
  if (!registry) co_return Json::object();
  VoiceoverSurroundings& services = reach.around;
  // Read once, so the choice of engine, the checks and the maker all go by the same keys even if
  // the stored ones change meanwhile.
  const VoiceoverKeys keys = services.keys();
  const VoiceoverAsk ask = readVoiceoverAsk(arguments, keys);
  const VoiceoverEngine engine = ask.engine;
  Json answer = startAnswer(engine, ask.language);

  // Comes before polishing, so a call that can't speak yet does not spend a rewrite on the script.
  if (engine == VoiceoverEngine::open && !services.pod.ready())
    co_return co_await openEngineStarting(host, services, keys, std::move(answer));
  checkEngine(engine, ask, keys);

  std::string script = ask.script;
  if (ask.polish) {
    const ScriptPolisher::Polished polished = co_await services.polish(script, ask.language.name, ask.style);
    script = polished.script;
    // The rewritten words go back to the caller, who otherwise has only the brief.
    answer["script"] = polished.script;
    answer["polish_note"] = polished.note;
  }
  std::string voice = chosenVoice(reach, engine, ask);

  VoiceoverRequest request;
  request.engine = engine;
  request.script = script;
  request.voice = voice;
  request.style = ask.style;
  request.language = ask.language;
  request.pace = ask.pace;
  request.seed = ask.seed;
  // Held here because the environment carries only the bare pointer; it must live past the await
  // of the maker below.
  std::unique_ptr<VoiceClient> client = reach.services.voice.client();
  VoiceoverMaker::Environment environment = makerEnvironment(host, reach, engine, keys, client.get(), call);
  VoiceoverResult made;
  try {
    // Request and environment are moved into the maker and must not be read after this.
    auto making = VoiceoverMaker::make(std::move(request), std::move(environment));
    made = co_await std::move(making);
  } catch (const std::exception& e) {
    // Whatever standard exception the maker raises reaches the caller as a ToolError with the same
    // text.
    throw ToolError(e.what());
  }
  // Recorded as soon as the audio exists and before the timeline or film work, so a failure there
  // still leaves the voice in the history.
  if (reach.services.voice.settings) {
    const std::unique_ptr<Settings> settings = reach.services.voice.settings();
    FlowResultHistory{*settings}.add({made.audio}, std::string(kFlowID), std::nullopt,
                                     std::chrono::system_clock::now());
  }
  addMadeFiles(answer, made);

  // Naming a project is what asks for the timeline: output_ms alone places nothing.
  if (stringArgument(arguments, "project"))
    answer["added"] = co_await addedToProject(host, *registry, made, arguments, call);
  if (ask.newFilm) {
    answer["film"] = (co_await narratedFilm(host, *registry, made, arguments)).string();
    answer["next"] = std::string(kNext);
  }
  co_return answer;
}

}  // namespace

// Turns loose arguments into a complete ask. An absent script is refused here, while an unknown
// engine or pace falls back to a default.
VoiceoverAsk readVoiceoverAsk(const Json& arguments, const VoiceoverKeys& keys) {
  VoiceoverAsk ask;
  const auto script = stringArgument(arguments, "script");
  if (!script) throw ToolError(std::string(kNoScript));
  ask.script = *script;
  // The language has to be settled before the engine, because the suggested engine depends on it.
  ask.language = VoiceLanguage::find(stringArgument(arguments, "language"));
  ask.engine = engineOf(arguments, ask.language, keys);
  ask.style = stringArgument(arguments, "style").value_or(std::string(kDefaultStyle));
  // An unknown pace word becomes natural; an absent or non-text pace leaves the default that
  // VoiceoverAsk sets itself.
  if (const auto pace = arguments.find("pace"); pace != arguments.end() && pace->is_string())
    ask.pace = VoiceScript::paceFromRaw(pace->get<std::string>()).value_or(VoiceScript::Pace::natural);
  ask.polish = trueArgument(arguments, "polish");
  // Left unset when not given; chosenVoice picks the default later, once the engine has been
  // checked.
  ask.voice = stringArgument(arguments, "voice");
  ask.seed = intArgument(arguments, "seed").value_or(kDefaultSeed);
  ask.newFilm = trueArgument(arguments, "new_film");
  return ask;
}

// Only looks things up: it reads the pod's record for the estimate but starts no pod. Lines,
// seconds, cost and time appear only when the script yields lines.
Json voiceoverOptions(const VoiceoverSurroundings& services, const VoiceToolServices& voice,
                      const std::optional<std::string>& script, const std::optional<std::string>& language) {
  const VoiceLanguage& resolved = VoiceLanguage::find(language);
  const std::vector<VoiceScript::Line> lines = VoiceScript::lines(script.value_or(""));
  const VoiceoverKeys keys = services.keys ? services.keys() : VoiceoverKeys{};
  const std::optional<PodManager::Record> pod = services.pod.record ? services.pod.record() : std::nullopt;
  Json engines = Json::array();
  // Engines that aren't set up or don't speak the language are listed as well; `missing` and
  // `speaks` tell the caller so.
  for (const VoiceoverEngine engine : kVoiceoverEngines) {
    Json spoken = Json::array();
    for (const VoiceLanguage& l : VoiceLanguage::all())
      if (supports(engine, l.code)) spoken.push_back(l.name);
    Json object = {{"engine", std::string(rawValue(engine))},
                   {"title", std::string(title(engine))},
                   {"speaks", supports(engine, resolved.code)},
                   {"languages", std::move(spoken)}};
    if (const auto hint = setupHint(engine, keys)) object["missing"] = *hint;
    Json voices = Json::array();
    for (const VoiceChoice& choice : engineVoices(services, voice, engine, resolved)) {
      // Stops once twelve voices are in the list, leaving the first ones, among them the one a
      // default is taken from.
      if (voices.size() == kVoicesShown) break;
      voices.push_back(voiceJSON(choice));
    }
    object["voices"] = std::move(voices);
    if (!lines.empty()) {
      const VoiceoverEstimate estimate = estimateFor(engine, lines, pod);
      object["cost"] = estimate.priceLabel();
      object["time"] = estimate.timeLabel();
    }
    engines.push_back(std::move(object));
  }
  // `suggested` comes from the same function and keys as engineOf, so it names the engine
  // make_voiceover takes when none is passed.
  Json answer = {{"engines", std::move(engines)},
                 {"language", resolved.name},
                 {"suggested", std::string(rawValue(suggestedEngine(resolved.code, keys.runPod, keys.sarvam)))}};
  if (!lines.empty()) {
    answer["lines"] = std::int64_t(lines.size());
    answer["seconds"] = oneDecimal(VoiceScript::estimatedSeconds(lines, VoiceScript::Pace::natural));
  }
  return answer;
}

// The price in dollars of a make_voiceover call, from its raw arguments. Unlike readVoiceoverAsk
// it does not refuse an absent or non-text script but prices it as empty.
double voiceoverCost(const Json& arguments, const VoiceoverKeys& keys, const std::optional<PodManager::Record>& pod,
                     double ratePerHour) {
  const auto scriptArgument = arguments.find("script");
  const std::string script =
      scriptArgument != arguments.end() && scriptArgument->is_string() ? scriptArgument->get<std::string>() : "";
  const std::vector<VoiceScript::Line> lines = VoiceScript::lines(script);
  // The larger of the spoken characters and the raw script's length in UTF-16 units. With 620
  // characters in the lines and 700 in the raw text, 700 are priced, so marks and blank lines can
  // raise the figure but not lower it.
  const double characters = double(
      std::max<std::size_t>(VoiceScript::characterCount(lines), std::size_t(QString::fromStdString(script).size())));
  const VoiceLanguage& language = VoiceLanguage::find(stringArgument(arguments, "language"));
  // A pod that exists is priced at its own rate; the passed rate is for one still to be started.
  const double rate = pod ? pod->ratePerHour : ratePerHour;
  double cost = 0;
  switch (engineOf(arguments, language, keys)) {
    case VoiceoverEngine::open:
      // Includes setting up the pod and loading the model when they are still to come: 546 seconds
      // at 0.59 an hour are about 0.089 dollars.
      cost = rate * openSeconds(lines, pod) / 3600;
      break;
    case VoiceoverEngine::mac:
      cost = 0;
      break;
    case VoiceoverEngine::elevenLabs:
      cost = characters / 1000 * 0.10;
      break;
    case VoiceoverEngine::sarvam:
      // The rupee price of estimateFor divided by 85 to give dollars like the other cases: 10,000
      // characters are 30 rupees, about 0.35 dollars.
      cost = characters / 10000 * 30 / 85;
      break;
  }
  // A rate that is infinite or not a number would spoil the result, so such a cost is given as 0.
  return std::isfinite(cost) ? cost : 0;
}

double voiceoverCost(const ToolHost& host, const Json& arguments) {
  // completeReach wants a host it may change, because its pod.start can start a pod. Only the
  // keys, record and rate functions are called here.
  ToolHost& h = const_cast<ToolHost&>(host);
  const Reach reach = completeReach(h, {}, {});
  return voiceoverCost(arguments, reach.around.keys(), reach.around.pod.record(), reach.around.pod.rate());
}

std::string narratedFilmTitle(const std::optional<std::string>& title, const VoiceScript::Timing& timing) {
  // A given title is used whole; the cut to 40 UTF-16 units applies only to a title taken from the
  // first line.
  if (title) return *title;
  if (timing.lines.empty()) return "Voiceover";
  return QString::fromStdString(timing.lines.front().text).left(40).toStdString();
}

std::vector<AgentTool> voiceoverTools(ToolHost& host, ToolRegistry& registry, VoiceoverToolServices given,
                                      VoiceoverSurroundings surroundings) {
  // Completed once and then copied into both tools, so they work with the same functions.
  const Reach services = completeReach(host, std::move(given), std::move(surroundings));
  // The tools keep these bare pointers, so the host and the registry must both outlive them.
  ToolHost* h = &host;
  ToolRegistry* r = &registry;
  std::vector<std::string> engines;
  for (const VoiceoverEngine engine : kVoiceoverEngines) engines.emplace_back(rawValue(engine));

  AgentTool options;
  options.name = "voiceover_options";
  options.title = "Voiceover options";
  options.description =
      "What make_voiceover can use: each engine (open: VoxCPM2 on the person's GPU; mac: Apple voices, free and "
      "offline; elevenlabs; sarvam: Indian languages) with `missing` (a key or GPU), its languages, the voices for "
      "`language`, and for `script` the lines, spoken length and each engine's cost and time.";
  options.declare({param::string("script", "A script to estimate (optional)"),
                   param::string("language", "Language name or code, e.g. Telugu or te-IN").defaultsTo("English")});
  options.readOnly = true;
  options.remote = true;
  // The body never awaits, so the captured services are used up before run returns and the closure
  // need not stay alive afterwards.
  options.run = [services](Json arguments) -> QCoro::Task<ToolValue> {
    co_return voiceoverOptions(services.around, services.services.voice, stringArgument(arguments, "script"),
                               stringArgument(arguments, "language"));
  };

  AgentTool tool;
  tool.name = "make_voiceover";
  tool.costed = true;
  tool.title = "Voiceover";
  tool.description =
      "Speak a script as a natural voiceover for a product video or explainer, line by line with room tone between "
      "lines, and return the audio (.m4a), per-line timings and captions (.srt). For \"write and voice a 30-second "
      "explainer for \u2026\": pass the brief as `script` with `polish: true` (Claude rewrites it for the ear: short "
      "spoken lines, (direction) marks, *stress*, blank lines for pauses). `engine`: open (VoxCPM2 on the person's "
      "GPU, 30 languages incl. Hindi, ~$0.01\u20130.05), mac (free, instant, offline; Telugu, Tamil, Kannada, "
      "Bengali where installed), elevenlabs (premium, the person's clone by default), sarvam (Indian languages incl. "
      "Telugu, Tamil, Kannada, Malayalam, Bengali). Default: the suggested engine for the language "
      "(voiceover_options). `voice`: an id from voiceover_options. `project` (+ `output_ms`, default the playhead) "
      "puts it on that project's timeline; `new_film: true` makes a new project narrated by it, captions on. Ask "
      "before using a paid engine. Only clone the person's own voice.";
  // The engine and pace words are shown but not held to: any other text takes the
  // suggested engine and the natural pace.
  tool.declare(
      {param::string("script", "The script, or a brief to polish").needed().whenMissing(std::string(kNoScript)),
       param::string("engine", "Who speaks").suggesting(engines),
       param::string("voice", "Voice id (voiceover_options); default the engine's first"),
       param::string("style", "Direction: \"warm, confident\", \"calm explainer\", \"energetic launch\"")
           .defaultsTo(std::string(kDefaultStyle)),
       param::string("language", "Language name or code").defaultsTo("English"),
       param::string("pace", "Pace").suggesting({"Slower", "Natural", "Faster"}).defaultsTo("Natural"),
       param::boolean("polish", "Rewrite for the ear first (Claude Opus 5.5)").defaultsTo(false),
       param::string("project", "Add it to this project's timeline (path, name or \"latest\")"),
       param::number("output_ms", "Where on the edited timeline (default: the playhead)"),
       param::boolean("new_film", "Make a new film project narrated by it (captions on)"),
       param::string("title", "The film's name (with new_film)"),
       param::integer("seed", "Open engine: same seed, same voice").defaultsTo(kDefaultSeed),
       param::string("shape", "With new_film: the frame shape", {"wide", "vertical", "square"})});
  tool.confirm = true;
  tool.remote = false;
  // A plain function, not a coroutine: it passes a copy of services into makeVoiceover's own
  // frame, so the call can stay suspended even if this closure is destroyed.
  tool.run = [h, r, services](Json arguments, ToolCallContext call) {
    return makeVoiceover(*h, r, services, std::move(arguments), std::move(call));
  };
  return {options, tool};
}

}  // namespace brevanto
