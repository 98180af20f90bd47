/*
 * Builds the agent tools that write song lyrics, make a song on a GPU pod and keep a finished
 * take, plus the settings-based writer functions handed to the song form's side. Tool arguments
 * become a brief, the writer turns the brief into a song through a language model, and the song
 * becomes either a JSON reply or values for the Song flow. Each handler takes its collaborators
 * from SongToolServices where a hook is set and otherwise from the host. Nothing is remembered
 * here between calls, so a caller told that a pod is starting must call again with the lyrics it
 * was given.
 */
#include "tools/SongTools.h"

#include <algorithm>
#include <cmath>

#include <QStandardPaths>

#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/StructuredAnswer.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowIDs.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "generate/SongTakes.h"
#include "model/project/ProjectBundle.h"
#include "tools/ComfyTools.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Joined to the end of two tool descriptions and to the style parameter's text. The ten names
// match those in songStyleNames(), so a change to one list needs the same change in the other.
constexpr std::string_view kStylesHelp =
    "Styles: Pop (catchy, bright, radio), Hip-hop (808s, rap or sung hooks), Rock (guitars, anthem), EDM (drop, "
    "festival), Lo-fi (mellow, study/late night), Country (storytelling, acoustic + steel), R&B (smooth, soulful), "
    "Acoustic (intimate folk), K-pop (glossy dance pop), Jingle / ad (short, cheerful, brand hook: use 30\u201345 s).";

// Read by the model that picks tools, so the field names quoted here have to stay equal to the
// keys songLyricsReply() writes. The closing space matters because kStylesHelp is appended
// directly after it.
constexpr std::string_view kWriteLyricsDescription =
    "Writes song lyrics for the Song flow, or revises them, and checks on-device that the words fit the beat. Use it "
    "when the person wants to see or shape lyrics before making the song, or asks to change them. Modes: (1) a brief "
    "(about, style, voice, mood, language, tradition, seconds, bpm) \u2192 new lyrics; (2) `lyrics` + `revision` "
    "\u2192 revised lyrics, untouched parts kept word for word; (3) `lyrics` + `line` \u2192 that line rewritten, "
    "with lineOptions and rhymes. The writer drafts (hook options, a plan, the lyrics), then the app checks every "
    "line (syllables, stress on strong beats, rhyme, title in the chorus, script, length for the duration) and sends "
    "only failing lines back for a minimal rewrite. Returns title, lyrics with [Intro]/[Verse 1]/[Pre-Chorus]/"
    "[Chorus]/[Bridge]/[Outro] sections, a style, tags (genre+mood \u2192 vocals \u2192 instruments \u2192 mix), "
    "bpm, key and seconds (pass them straight to make_song); `fit` (0\u2013100) with `lineScores` (each line's score "
    "and named defects) and `checks`; `gloss` (line-by-line English for non-English songs, `unsure` lines flagged "
    "for a native speaker); `rubricScore`. If it returns `needsAnswer` instead (an unclear dialect or sacred "
    "context), ask the person that question and call again with the answer in `about`. Uses model calls on their AI "
    "key; no GPU. ";

constexpr std::string_view kLyricsNext =
    "Show the lyrics (and the gloss for non-English, pointing out unsure lines). Mention the fit score and any line "
    "under 60 and why. When the person is happy, call make_song with lyrics, style, tags, bpm, key and seconds.";

// A JSON number's integer part, its fraction dropped; nothing for any other value.
std::optional<int> wholeNumber(const Json& arguments, std::string_view key) {
  // The fraction is cut toward zero, so 95.9 gives 95 and -2.5 gives -2. The clamp comes before
  // the cast because converting a double that doesn't fit in an int is undefined: 3e12 ends up as
  // 1000000000.
  const std::optional<double> value = numberArgument(arguments, key);
  if (!value) return std::nullopt;
  return static_cast<int>(std::clamp(std::trunc(*value), -1e9, 1e9));
}

// A hook that is set decides alone: if it returns null, the host's generate center is not tried.
// Null therefore means there is no catalog by the chosen route, and callers have to check for it.
// runnerOf() and podsOf() follow the same rule.
FlowCatalogStore* catalogOf(ToolHost& host, const SongToolServices& services) {
  if (services.catalog) return services.catalog();
  GenerateCenter* center = host.generateCenter();
  return center != nullptr ? &center->catalog() : nullptr;
}

// Empty both when there is no catalog and when the catalog has no Song flow. The handlers turn
// either case into the same error, while songTools() carries on with its built-in lists.
std::optional<ComfyFlow> songFlow(ToolHost& host, const SongToolServices& services) {
  FlowCatalogStore* catalog = catalogOf(host, services);
  if (catalog == nullptr) return std::nullopt;
  return catalog->flow(std::string(flow_ids::song));
}

// A missing flow, an unknown input and an input without options all give an empty list, so a
// caller can't tell them apart. songTools() relies on this to know when to use its fallback names.
std::vector<std::string> optionsOf(const std::optional<ComfyFlow>& flow, std::string_view input) {
  if (!flow) return {};
  for (const ComfyFlow::Input& in : flow->inputs)
    if (in.key == input) return in.options.value_or(std::vector<std::string>{});
  return {};
}

// Tries the hook, then the host's settings, then the standard settings. The result may hold no
// client, so each caller tests `client` before wrapping it in an AppModelCall, which dereferences
// it without a check.
StoredLLMClient chosenModel(ToolHost& host, const SongToolServices& services) {
  if (services.model) return services.model();
  if (Settings* settings = host.appSettings())
    return songWritingModel(LLMProviderSettings::load(*settings), std::string(kLLMAppTitle));
  return songWritingModel(LLMProviderSettings::load(*Settings::standard()), std::string(kLLMAppTitle));
}

// A named coroutine with value parameters, so the brief and lists live in its own frame. Were the
// lambda in settingsSongWriter() itself the coroutine, its captures would vanish with the lambda
// object while the write was still suspended. `settings` is used before the await and not after
// it.
QCoro::Task<SongWriter::Song> writeWithSettings(Settings* settings, SongWriter::Brief brief,
                                                std::vector<std::string> styles, std::vector<std::string> keys) {
  const StoredLLMClient chosen = songWritingModel(LLMProviderSettings::load(*settings), std::string(kLLMAppTitle));
  if (!chosen.client) throw SongWriter::WriterError::noModel();
  auto model = std::make_shared<AppModelCall>(chosen);
  co_return co_await SongWriter::write(std::move(brief), std::move(styles), std::move(keys), 2, std::move(model));
}

// The flow and the model are both checked before the writer starts, so a setup problem is reported
// without spending a model call. A song that comes back with a question instead of lyrics is not
// an error: songLyricsReply() turns it into a `needsAnswer` reply.
QCoro::Task<ToolValue> writeSongLyrics(ToolHost& host, SongToolServices services, Json arguments) {
  const std::optional<ComfyFlow> flow = songFlow(host, services);
  if (!flow) throw ToolError("This app's flow catalog has no Song flow.");
  const SongWriter::Brief brief = songBriefFromArguments(arguments);
  const StoredLLMClient chosen = chosenModel(host, services);
  if (!chosen.client) throw SongWriter::WriterError::noModel();
  auto model = std::make_shared<AppModelCall>(chosen);
  const SongWriter::Song song =
      co_await SongWriter::write(brief, optionsOf(flow, "style"), optionsOf(flow, "key"), 2, std::move(model));
  Json reply = songLyricsReply(song);
  co_return reply;
}

// Shared by the handler's own check and the two parameter declarations, so a missing job or take
// reads the same wherever it is noticed.
constexpr std::string_view kPassJobAndTake = "Pass job and take.";

constexpr std::string_view kSaveTakeDescription =
    "Keeps one take of a finished Song job: `take` is the letter generate_status gave it (A\u2013D). With `project`, "
    "copies it into that project's assets (ready for add_music); otherwise into the person's song library "
    "(~/Music/Brevanto Songs). Until then takes stay in the temporary results folder.";

// Sent as `next` both when a run starts and when a take is saved, since the take's path is what
// the following flow needs.
constexpr std::string_view kMusicVideoNext =
    "Music video next (make_song \u2192 dance_to_song): generate_run flow \"dance_to_song\" with files {song: the "
    "take's path, photo: a photo of the person or someone who agreed (never a public figure); full body is best, and "
    "from a selfie a full-body picture is made first} and inputs {style: Latin | K-pop | Street | Chinese classical | "
    "Tap, length: \"5 s\"\u2013\"30 s\", start: seconds into the song, e.g. the chorus}. ~12 min of GPU for 10 s.";

// Its closing space separates it from kStylesHelp, which songTools() appends. The reply keys it
// names, such as `podStarting`, are written by makeSong().
constexpr std::string_view kMakeSongDescription =
    "Makes a complete song with sung vocals (Song flow: ACE-Step 1.5 XL, MIT) in one call: writes lyrics when none "
    "are given, picks the style, and starts a run that returns two takes (A and B) to choose from. Use it for \"make "
    "me a song about \u2026\"; to iterate on words first, use write_song_lyrics and pass its lyrics/style/tags/bpm/key "
    "here. Returns at once with the job id, the lyrics and style; a song renders in ~2\u20134 min on a ready pod: "
    "follow with generate_status, whose `song` lists both takes (paths, seconds). Then tell the person two versions "
    "are ready and ask which to keep; save it with save_song_take. Costs ~$0.05\u20130.10 of GPU on the person's "
    "RunPod pod; with no pod, it starts one (A40 ~$0.59/h, ~6\u20137 min setup, deletes itself when idle) and "
    "returns `podStarting` with the lyrics: call make_song again with those lyrics when generate_status says the pod "
    "is ready. ";

FlowRunner* runnerOf(ToolHost& host, const SongToolServices& services) {
  if (services.runner) return services.runner();
  GenerateCenter* center = host.generateCenter();
  return center != nullptr ? &center->runner() : nullptr;
}

PodManager* podsOf(ToolHost& host, const SongToolServices& services) {
  if (services.pods) return services.pods();
  GenerateCenter* center = host.generateCenter();
  return center != nullptr ? &center->pods() : nullptr;
}

std::string joinedSets(const std::vector<std::string>& sets) {
  std::string out;
  for (const std::string& s : sets) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Works in stages: licence check, flow values, lyrics if needed, validation, then one of three
// endings. A ready pod gets a run, a pod that is known but not ready gives `podStarting`, and with
// no pod one is started. The lyrics are put in the reply before the endings split, so a caller
// sent away to wait can repeat the call with the same words. `host` is used after awaits and must
// outlive the task.
QCoro::Task<ToolValue> makeSong(ToolHost& host, SongToolServices services, Json arguments) {
  const std::optional<ComfyFlow> flow = songFlow(host, services);
  if (!flow) throw ToolError("This app's flow catalog has no Song flow.");
  {
    // Owns the standard settings when neither the hook nor the host supplies any; `settings` then
    // points into it. Both are needed just for the licence check, so the block ends them before
    // the first await.
    std::unique_ptr<Settings> own;
    Settings* settings = services.settings ? services.settings() : host.appSettings();
    if (settings == nullptr) {
      own = Settings::standard();
      settings = own.get();
    }
    if (auto notice = modelLicenceNotice(*flow, false, *settings)) throw ToolError(std::move(*notice));
  }
  // songBriefFromArguments() fills in voice and language, so these two are set on every call, as
  // \"Female\" and \"English\" when the caller gave neither.
  const SongWriter::Brief brief = songBriefFromArguments(arguments);
  RunValues values;
  values["voice"] = brief.voice;
  values["language"] = brief.language;
  if (!brief.about.empty()) values["about"] = brief.about;
  // Text is trimmed, and a blank value is treated as not given. That matters further down, where a
  // key that is absent here can still be filled by the writer: a style of \"  \" doesn't block the
  // writer's own choice.
  for (const char* key : {"style", "tags", "key"})
    if (const Json* v = findKey(arguments, key); v != nullptr && v->is_string())
      if (const std::string text(trimWhitespace(v->get<std::string>())); !text.empty()) values[key] = text;
  // A tradition that isn't exactly one of the flow's options is kept out of the flow values. The
  // brief still carries it to the writer, so it can shape the words without being passed to the
  // flow.
  if (brief.tradition) {
    const std::vector<std::string> traditions = optionsOf(flow, "tradition");
    if (std::ranges::find(traditions, *brief.tradition) != traditions.end()) values["tradition"] = *brief.tradition;
  }
  for (const char* key : {"seconds", "bpm", "seed"})
    if (const auto n = wholeNumber(arguments, key)) values[key] = *n;
  // Stays empty when the caller brought lyrics or asked for an instrumental, and the reply then
  // has no title or tags of its own.
  std::optional<SongWriter::Song> written;
  // Lyrics from the caller are used as they stand and no model is looked up, so this path works
  // without any language model set up. An instrumental with no lyrics skips both branches and
  // leaves `lyrics` unset.
  if (const auto lyrics = stringArgument(arguments, "lyrics")) {
    values["lyrics"] = *lyrics;
  } else if (brief.voice != "Instrumental") {
    // The argument reader also picks up `revision` and `line`, though make_song doesn't declare
    // them. Clearing them, with `lyrics`, makes the writer start a new song rather than treat the
    // call as an edit.
    SongWriter::Brief fresh = brief;
    fresh.lyrics.reset();
    fresh.revision.reset();
    fresh.line.reset();
    const StoredLLMClient chosen = chosenModel(host, services);
    if (!chosen.client) throw SongWriter::WriterError::noModel();
    SongWriter::Song song = co_await SongWriter::write(fresh, optionsOf(flow, "style"), optionsOf(flow, "key"), 2,
                                                       std::make_shared<AppModelCall>(chosen));
    // Returns before any pod or run is touched, so an open question costs no GPU time. The caller
    // answers by calling again, and the song is then written afresh.
    if (song.needsAnswer) {
      Json asked = {{"needsAnswer", *song.needsAnswer},
                    {"note",
                     "Ask the person this, then call make_song again with their answer added to `about` (or the "
                     "dialect in `tradition`)."}};
      co_return asked;
    }
    // What the caller gave wins over the writer's; the words are always the writer's.
    for (auto& [key, value] : songFlowValues(song))
      if (key == "lyrics" || !values.contains(key)) values[key] = value;
    // For example, with a caller's bpm of 90 and a writer's 120, the merge above leaves 90 while
    // the writer's lyrics go in regardless. The song is moved only after its values and title have
    // been read.
    values["song_title"] = song.title;
    written = std::move(song);
  }
  // The words come from the values actually bound for the flow, whoever supplied them, so the
  // reply shows what would be sung.
  Json reply = Json::object();
  if (const auto l = values.find("lyrics"); l != values.end() && l->second.is_string()) reply["lyrics"] = l->second;
  if (written) {
    reply["title"] = written->title;
    reply["tags"] = written->tags;
  }
  // Used to check the input and to report the settled style, voice, bpm, key and seconds. The run
  // itself is given `values`, not this copy. Resolving now means a value the flow rejects stops
  // the call before a pod is started, with the flow's message passed on as a ToolError.
  RunValues resolved;
  try {
    resolved = flow->resolvedValues(values);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  for (const char* key : {"style", "voice", "bpm", "key", "seconds"})
    if (const auto v = resolved.find(key); v != resolved.end()) reply[key] = v->second;

  PodManager* pods = podsOf(host, services);
  // All three conditions are needed, because the run below dereferences the server. A pod in the
  // ready phase without a server falls through to the waiting or starting branches.
  if (pods != nullptr && pods->server() && pods->phase().kind == PodManager::Phase::Kind::ready) {
    // Model sets are compared only when the pod has a record. One set missing is enough to refuse,
    // and the message lists every set the flow needs, not just the missing one.
    if (const auto& record = pods->record())
      for (const std::string& set : flow->modelSets)
        if (std::ranges::find(record->sets, set) == record->sets.end())
          throw ToolError("The running pod was set up without the Song models (" + joinedSets(flow->modelSets) +
                          "). Delete it with generate_cancel delete_pod: true, then call make_song again to start "
                          "one with them.");
    // Looked up only once a pod is ready, so a host without a runner can still get as far as
    // starting a pod.
    FlowRunner* runner = runnerOf(host, services);
    if (runner == nullptr) throw ToolError("Flows can't run here: there's no flow runner.");
    // The takes' seeds and the caption made of the style, voice and tradition tags, as
    // the generate center gives every song run.
    const FlowRunner::Job job =
        runner->start(*flow, GenerateCenter::songTakeValues(*flow, values), {}, *pods->server());
    // The idle rule waits while the job runs; the generate center notes its end.
    pods->setBusy(true);
    pods->markActivity();
    Json started = jobStatusObject(job);
    started["note"] =
        "Started: two takes (A and B), ~2\u20134 min. Follow with generate_status; its `song` lists both takes. Then "
        "ask which to keep and save it with save_song_take.";
    started["next"] = std::string(kMusicVideoNext);
    // The job's fields are laid over the song's, so where both have a key the job's value stays.
    for (auto& [key, value] : started.items()) reply[key] = value;
    co_return reply;
  }
  // A recorded pod that isn't ready must be waited for. Returning here is what keeps repeated
  // calls from starting a second, separately billed pod while the first is being set up.
  if (pods != nullptr && pods->record()) {
    // A pod from last time is taken over, so that it becomes ready for the next call.
    if (pods->phase().kind == PodManager::Phase::Kind::found) pods->startFollowing();
    reply["podStarting"] = true;
    reply["note"] = "The pod isn't ready yet (" + pods->statusText() +
                    "). When generate_status says it's ready, call make_song again with these lyrics.";
    co_return reply;
  }
  // This guards only the start of a new pod; a run on a ready pod has already returned above and
  // isn't held back by a recording.
  if (host.takeInProgress()) throw ToolError("Not while a take is recording.");
  if (pods == nullptr) throw ToolError("Songs can't be made here: there's no GPU pod manager.");
  // Used without a null check because the flow found at the top came through this same lookup,
  // which gives no flow when there is no catalog.
  FlowCatalogStore* catalog = catalogOf(host, services);
  co_await pods->start(flow->modelSets, catalog->combined());
  reply["podStarting"] = true;
  // Read after the await, so it reflects the pod as the start left it. The rate is 0.0 when there
  // is no record yet, which stands for \"not known\" rather than free.
  reply["pod"] = {{"status", pods->statusText()}, {"perHour", pods->record() ? pods->record()->ratePerHour : 0.0}};
  reply["note"] =
      "No GPU pod was running, so one is starting (billed from now, ~6\u20137 min setup; it deletes itself when "
      "idle). When generate_status says it's ready, call make_song again with these lyrics, style, bpm and key.";
  co_return reply;
}

// Unlike the other lookups, this throws instead of returning null, so callers can use the path
// directly. The job name goes in unchecked here; saveSongTake() tests it first.
std::filesystem::path jobFolderOf(ToolHost& host, const SongToolServices& services, const std::string& job) {
  if (services.jobFolder) return services.jobFolder(job);
  GenerateCenter* center = host.generateCenter();
  if (center == nullptr) throw ToolError("Songs can't be kept here: there's no flow runner.");
  return center->runner().jobFolder(job);
}

std::filesystem::path songLibraryOf(const SongToolServices& services) {
  if (services.songLibrary) return services.songLibrary();
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  return std::filesystem::path(music.toStdString()) / "Brevanto Songs";
}

// The job name is tested before any folder is derived from it, and both branches depend on that
// order. `take` is handed on as given, leaving SongTakes to match it to a file.
QCoro::Task<ToolValue> saveSongTake(ToolHost& host, SongToolServices services, Json arguments, ToolCallContext call) {
  const std::optional<std::string> job = stringArgument(arguments, "job");
  const std::optional<std::string> take = stringArgument(arguments, "take");
  if (!job || !take) throw ToolError(std::string(kPassJobAndTake));
  // A job names one folder among the jobs, never a path that leads elsewhere.
  if (!isPlainJobName(*job) || job->find("..") != std::string::npos) throw SongTakes::SaveError::noTake(*take, *job);
  std::filesystem::path saved;
  std::string where;
  // The presence of the key picks the branch, not its value, so even an odd `project` goes to
  // resolveProject() rather than quietly ending up in the song library.
  if (arguments.contains("project")) {
    const ProjectBundle bundle = resolveProject(host, arguments, call);
    // The take is located before the assets folder is created, so a failure to find it leaves the
    // project's folders as they were.
    const std::filesystem::path source = SongTakes::takeFile(*take, *job, jobFolderOf(host, services, *job));
    const std::filesystem::path assets = bundle.url / std::string(ProjectBundle::assetsFolder);
    // Does nothing if the folder already exists, and throws if it can't be made.
    std::filesystem::create_directories(assets);
    std::string extension = source.extension().string();
    // extension() keeps its leading dot, as in \".wav\", while the copy is passed the bare
    // \"wav\". A file without an extension stays with an empty one, since erasing from it would
    // have nothing to remove.
    if (!extension.empty()) extension.erase(0, 1);
    // A source named \"x.wav\" gives \"generated-x\" as the text to be cleaned. If cleaning leaves
    // nothing usable, the fixed name takes over, so the copy always has a stem.
    const std::string stem =
        SongTakes::nonBlank(SongTakes::safeName("generated-" + source.stem().string(), 200)).value_or("generated-take");
    // The reply reports the path returned from the copy rather than one rebuilt from the stem and
    // extension.
    saved = SongTakes::copyExclusively(source, assets, stem, SongTakes::safeName(extension, 8));
    where = "project assets";
  } else {
    saved = SongTakes::save(*take, *job, jobFolderOf(host, services, *job), songLibraryOf(services));
    where = "song library";
  }
  Json reply = {{"saved", saved.string()}, {"where", where}, {"next", std::string(kMusicVideoNext)}};
  co_return reply;
}

}  // namespace

// Fallback for when the flow lists no styles. The list is built once, on first use, and the
// returned reference stays valid for the rest of the program.
const std::vector<std::string>& songStyleNames() {
  static const std::vector<std::string> names{"Pop",     "Hip-hop", "Rock",     "EDM",   "Lo-fi",
                                              "Country", "R&B",     "Acoustic", "K-pop", "Jingle / ad"};
  return names;
}

// Fallback for when the flow lists no voices. The spelling \"Instrumental\" carries meaning:
// makeSong() compares against it to skip writing lyrics. \"Female\" is the default in both the
// brief and the declared parameter.
const std::vector<std::string>& songVoiceNames() {
  static const std::vector<std::string> names{"Female", "Male", "Duet", "Choir", "Instrumental"};
  return names;
}

// Offered whatever the flow says, unlike styles and voices, which come from the flow when it has
// them. \"English\" must stay, being the default used by the brief and the parameter.
const std::vector<std::string>& songLanguageNames() {
  static const std::vector<std::string> names{"English",
                                              "Spanish",
                                              "Portuguese",
                                              "Italian",
                                              "French",
                                              "Russian",
                                              "Arabic",
                                              "Chinese (Mandarin)",
                                              "Cantonese",
                                              "Hindi",
                                              "Urdu",
                                              "Tamil",
                                              "Telugu",
                                              "Kannada (beta)",
                                              "Malayalam (beta)",
                                              "Punjabi",
                                              "Bengali",
                                              "Marathi (beta)",
                                              "German",
                                              "Japanese",
                                              "Korean"};
  return names;
}

const std::vector<std::string>& takeLetters() {
  static const std::vector<std::string> letters{"A", "B", "C", "D"};
  return letters;
}

// Tries Anthropic with the song-writing model first, even when the person's saved choice is
// another provider, and uses it if a client can be made. Otherwise the saved settings decide, and
// a different provider keeps its own saved model. The result has no client when both attempts
// fail.
StoredLLMClient songWritingModel(const LLMProviderSettings& saved, const std::string& appTitle) {
  // A copy, so that the fallback below still sees the saved provider and model unchanged.
  LLMProviderSettings preferred = saved;
  preferred.preset = LLMProviderPreset::anthropic;
  preferred.modelId = std::string(kSongWritingModel);
  if (StoredLLMClient chosen = storedLLMClient(preferred, appTitle); chosen.client) {
    chosen.model = std::string(kSongWritingModel);
    return chosen;
  }
  StoredLLMClient own = storedLLMClient(saved, appTitle);
  // kSongWritingModel is forced only for Anthropic, as the name would mean nothing to another
  // provider.
  if (own.client && saved.preset == LLMProviderPreset::anthropic) own.model = std::string(kSongWritingModel);
  return own;
}

// Sends the instructions as the system message and the request as the user message, in that order.
// `chosen_.client` must not be null, which the places here that build an AppModelCall check
// beforehand.
QCoro::Task<std::string> AppModelCall::askJSON(std::string system, std::string prompt, std::string name,
                                               std::string schema) {
  std::vector<LLMMessage> messages(2);
  messages[0].role = LLMRole::system;
  messages[0].content = std::move(system);
  messages[1].role = LLMRole::user;
  messages[1].content = std::move(prompt);
  // The namespace is spelled out because the member function of the same name would otherwise hide
  // the free one.
  co_return co_await brevanto::askJSON(*chosen_.client, chosen_.model, std::move(messages), std::move(name),
                                       std::move(schema));
}

// The free-text counterpart of askJSON(): the same two messages, but with no schema, so the answer
// comes back as the model wrote it.
QCoro::Task<std::string> AppModelCall::ask(std::string system, std::string prompt) {
  std::vector<LLMMessage> messages(2);
  messages[0].role = LLMRole::system;
  messages[0].content = std::move(system);
  messages[1].role = LLMRole::user;
  messages[1].content = std::move(prompt);
  co_return co_await chosen_.client->complete(std::move(messages), chosen_.model);
}

// Fields the caller left out stay empty, so the writer can tell \"not given\" from a value. The
// exceptions are `about`, which becomes an empty string, and voice and language, whose defaults
// must agree with those declared in songBriefParameters().
SongWriter::Brief songBriefFromArguments(const Json& arguments) {
  SongWriter::Brief brief;
  brief.about = stringArgument(arguments, "about").value_or("");
  brief.style = stringArgument(arguments, "style");
  brief.voice = stringArgument(arguments, "voice").value_or("Female");
  brief.language = stringArgument(arguments, "language").value_or("English");
  brief.seconds = wholeNumber(arguments, "seconds");
  brief.mood = stringArgument(arguments, "mood");
  brief.tradition = stringArgument(arguments, "tradition");
  brief.lyrics = stringArgument(arguments, "lyrics");
  brief.revision = stringArgument(arguments, "revision");
  brief.line = stringArgument(arguments, "line");
  brief.bpm = wholeNumber(arguments, "bpm");
  return brief;
}

// The common base for both song tools; each adds its own parameters after these. The names have to
// match the keys that songBriefFromArguments() reads.
std::vector<ToolParameter> songBriefParameters(const std::vector<std::string>& styles,
                                               const std::vector<std::string>& voices) {
  return {
      param::string("about", "What the song is about, in the person's words (story, who it's for, words to include)"),
      param::string("style",
                    "Style from the Song gallery (leave out to let the writer pick). " + std::string(kStylesHelp),
                    styles),
      param::string("voice", "Who sings. Instrumental: no lyrics.", voices).defaultsTo("Female"),
      param::string("mood", "Mood words, e.g. \"bittersweet\", \"triumphant\""),
      param::string("language", "Language. Lyrics come in its own script.", songLanguageNames()).defaultsTo("English"),
      param::string("tradition",
                    "Optional songwriting tradition within the language, by its name in the Song form's Tradition "
                    "list, e.g. \"Tollywood mass song\", \"Carnatic kriti\", \"Fado\"; it sets the meter, prosody "
                    "rules and care notes"),
      param::integer("seconds", "Length, 30\u2013240 (30\u201360 for a social clip or a jingle)").defaultsTo(120),
  };
}

// Adds what editing needs. `lyrics` with `revision` reworks the song and `lyrics` with `line`
// changes one line, but all of them are optional here, so the pairing is stated only in the
// descriptions.
std::vector<ToolParameter> writeSongLyricsParameters(const std::vector<std::string>& styles,
                                                     const std::vector<std::string>& voices) {
  std::vector<ToolParameter> parameters = songBriefParameters(styles, voices);
  parameters.push_back(
      param::string("lyrics", "Existing lyrics to revise (with `revision`) or to change one line of (with `line`)"));
  parameters.push_back(
      param::string("revision", "What to change, e.g. \"make the chorus catchier\", \"shorter second verse\""));
  parameters.push_back(param::string("line", "The exact line to rewrite; returns lineOptions and rhymes too"));
  parameters.push_back(param::integer("bpm", "Tempo the person set, 50\u2013200 (leave out to let the writer pick)"));
  return parameters;
}

namespace {

// Keyed by parameter name, so if two parameters shared a name the later one would replace the
// earlier.
Json propertiesOf(const std::vector<ToolParameter>& parameters) {
  Json properties = Json::object();
  for (const ToolParameter& p : parameters) properties[p.name] = p.schema();
  return properties;
}

}  // namespace

// Leaves out `revision` and `line`, since this tool either takes finished lyrics or has new ones
// written.
std::vector<ToolParameter> makeSongParameters(const std::vector<std::string>& styles,
                                              const std::vector<std::string>& voices) {
  std::vector<ToolParameter> parameters = songBriefParameters(styles, voices);
  parameters.push_back(param::string(
      "lyrics",
      "Lyrics the person approved, with [Verse 1]/[Chorus]/[Bridge] sections (leave out to have them written)"));
  parameters.push_back(param::string("tags", "Extra ACE-Step style tags (from write_song_lyrics)"));
  parameters.push_back(param::integer("bpm", "Tempo, 50\u2013200 (default: the style's)"));
  parameters.push_back(param::string("key", "Key, e.g. \"A minor\" (default: the style's)"));
  parameters.push_back(param::integer("seed", "Seed (take B uses seed + 1)"));
  return parameters;
}

// The keys are the Song flow's input names, which differ from the reply's in places:
// `time_signature` here is `timeSignature` in songLyricsReply().
RunValues songFlowValues(const SongWriter::Song& song) {
  RunValues values{{"lyrics", song.lyrics}, {"style", song.style}, {"tags", song.tags},
                   {"bpm", song.bpm},       {"key", song.key},     {"seconds", song.seconds}};
  // A signature of \"4\" is treated as the ordinary case and left out, as is an absent one; \"3\"
  // would be passed on. The lyrics reply follows the same rule.
  if (song.timeSignature && *song.timeSignature != "4") values["time_signature"] = *song.timeSignature;
  return values;
}

// Derived from the same parameter list the tools declare, so the two forms can't drift apart.
Json songBriefProperties(const std::vector<std::string>& styles, const std::vector<std::string>& voices) {
  return propertiesOf(songBriefParameters(styles, voices));
}

Json writeSongLyricsProperties(const std::vector<std::string>& styles, const std::vector<std::string>& voices) {
  return propertiesOf(writeSongLyricsParameters(styles, voices));
}

// `defects` is present only when the line has some, so a missing key means none were found.
Json lineScoreEntry(const LineReport& line) {
  Json entry = {{"line", line.text}, {"score", line.score}};
  if (!line.defects.empty()) {
    Json defects = Json::array();
    for (const Defect& defect : line.defects) defects.push_back(defect.message);
    entry["defects"] = std::move(defects);
  }
  return entry;
}

// A question from the writer replaces the whole reply, and no other field is filled. Otherwise the
// basic fields are always there and the optional ones appear only when the song has them, so
// readers must allow for missing keys.
Json songLyricsReply(const SongWriter::Song& song) {
  if (song.needsAnswer)
    return {{"needsAnswer", *song.needsAnswer},
            {"next",
             "Ask the person this one question, then call write_song_lyrics again with their answer added to "
             "`about`."}};
  Json reply = {{"title", song.title}, {"lyrics", song.lyrics}, {"style", song.style},     {"tags", song.tags},
                {"bpm", song.bpm},     {"key", song.key},       {"seconds", song.seconds}, {"language", song.language}};
  if (song.lineOptions && !song.lineOptions->empty()) reply["lineOptions"] = *song.lineOptions;
  if (song.rhymes && !song.rhymes->empty()) reply["rhymes"] = *song.rhymes;
  if (song.timeSignature && *song.timeSignature != "4") reply["timeSignature"] = *song.timeSignature;
  if (song.tradition) reply["tradition"] = *song.tradition;
  if (song.hookOptions) {
    // Starting from an array makes a list that is present but empty come out as [] rather than
    // null. Unlike `lineOptions` and `rhymes`, empty hook options are still reported.
    Json hooks = Json::array();
    for (const auto& hook : *song.hookOptions) hooks.push_back({{"text", hook.text}, {"score", hook.score}});
    reply["hookOptions"] = std::move(hooks);
  }
  if (song.gloss) {
    Json gloss = Json::array();
    for (const auto& line : *song.gloss)
      gloss.push_back({{"line", line.line}, {"english", line.english}, {"unsure", line.unsure}});
    reply["gloss"] = std::move(gloss);
  }
  if (song.rubricScore) reply["rubricScore"] = *song.rubricScore;
  // Score and line scores go together, while `checks` is added only if there are issues. Every
  // severity other than fail is labelled \"Note\", so an issue reads \"Fails: …\" or \"Note: …\".
  if (song.fit) {
    reply["fit"] = song.fit->score;
    Json scores = Json::array();
    for (const LineReport& line : song.fit->lines) scores.push_back(lineScoreEntry(line));
    reply["lineScores"] = std::move(scores);
    if (!song.fit->issues.empty()) {
      Json checks = Json::array();
      for (const CheckIssue& issue : song.fit->issues)
        checks.push_back(std::string(issue.severity == CheckIssue::Severity::fail ? "Fails" : "Note") + ": " +
                         issue.message);
      reply["checks"] = std::move(checks);
    }
  }
  reply["next"] = std::string(kLyricsNext);
  return reply;
}

// Style and voice choices are read once, here, and fixed into the declared parameters, whereas
// each handler looks the flow up again when it runs. If the catalog changes, the tools must be
// built again to offer the new choices.
std::vector<AgentTool> songTools(ToolHost& host, SongToolServices services) {
  const std::optional<ComfyFlow> flow = songFlow(host, services);
  std::vector<std::string> styles = optionsOf(flow, "style");
  if (styles.empty()) styles = songStyleNames();
  std::vector<std::string> voices = optionsOf(flow, "voice");
  if (voices.empty()) voices = songVoiceNames();

  AgentTool lyrics;
  lyrics.name = "write_song_lyrics";
  lyrics.title = "Write song lyrics";
  lyrics.description = std::string(kWriteLyricsDescription) + std::string(kStylesHelp);
  lyrics.readOnly = false;
  lyrics.confirm = true;
  lyrics.remote = false;
  lyrics.declare(writeSongLyricsParameters(styles, voices));
  // Captures the host by reference, so the host must outlive the tools. The lambda is no coroutine
  // itself: it passes a copy of the services into one, whose frame keeps that copy even if the
  // tool is destroyed during the write.
  lyrics.run = [&host, services](Json arguments) { return writeSongLyrics(host, services, std::move(arguments)); };
  AgentTool make;
  make.name = "make_song";
  make.costed = true;
  make.title = "Make a song";
  make.description = std::string(kMakeSongDescription) + std::string(kStylesHelp);
  make.readOnly = false;
  make.confirm = true;
  make.remote = false;
  make.declare(makeSongParameters(styles, voices));
  make.run = [&host, services](Json arguments) { return makeSong(host, services, std::move(arguments)); };
  AgentTool keep;
  keep.name = "save_song_take";
  keep.title = "Save a song take";
  keep.description = std::string(kSaveTakeDescription);
  keep.readOnly = false;
  keep.confirm = false;
  keep.remote = false;
  // Any letter reaches the handler, which finds the take whatever its case.
  keep.declare({param::string("job", "The Song job id (from make_song or generate_status)")
                    .needed()
                    .whenMissing(std::string(kPassJobAndTake)),
                param::string("take",
                              "Which take to keep, by its letter in generate_status (A\u2013D: with ranking on, the "
                              "best two of four can be C or D)")
                    .suggesting(takeLetters())
                    .needed()
                    .whenMissing(std::string(kPassJobAndTake)),
                param::project()});
  // Takes the call context as well, because resolving the `project` argument needs it.
  keep.run = [&host, services](Json arguments, ToolCallContext call) {
    return saveSongTake(host, services, std::move(arguments), std::move(call));
  };
  return {std::move(lyrics), std::move(make), std::move(keep)};
}

// Holds a pointer to the settings, which must therefore outlive the returned writer. They are
// loaded afresh on each write, so a changed provider or key takes effect without building a new
// writer.
SongRequests::Writer settingsSongWriter(Settings& settings) {
  return
      [settings = &settings](SongWriter::Brief brief, std::vector<std::string> styles, std::vector<std::string> keys) {
        return writeWithSettings(settings, std::move(brief), std::move(styles), std::move(keys));
      };
}

namespace {

// Gives the song's full JSON form, not the trimmed reply the lyrics tool sends. All values are
// taken by copy or move so that they last through the await.
QCoro::Task<Json> writtenSongJson(Settings* settings, ComfyFlow flow, RunValues values,
                                  std::optional<std::string> revision, std::optional<std::string> line) {
  const SongWriter::Song song = co_await SongRequests::writeSong(
      std::move(flow), std::move(values), std::move(revision), std::move(line), settingsSongWriter(*settings));
  co_return song.toJson();
}

}  // namespace

// The returned function is a plain lambda that hands over to a named coroutine, so it may be
// destroyed while a song is still being written. The settings may not: they are read when the
// writer runs.
GenerateCenter::SongWriting settingsSongWriting(Settings& settings) {
  return [settings = &settings](ComfyFlow flow, RunValues values, std::optional<std::string> revision,
                                std::optional<std::string> line) {
    return writtenSongJson(settings, std::move(flow), std::move(values), std::move(revision), std::move(line));
  };
}

}  // namespace brevanto
