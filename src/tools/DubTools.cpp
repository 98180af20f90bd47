// The dubbing tools hand the work to the dub centre (one job per project and
// language) and shape what it saved into reports: the plan, every line with how
// its translation fits its time, and a dub's summary.
#include "tools/DubTools.h"

#include <cmath>
#include <set>

#include "assistant/ToolRegistry.h"
#include "assistant/llm/LLMClients.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/StructuredAnswer.h"
#include "config/Settings.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubCost.h"
#include "dubbing/DubError.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubLineCache.h"
#include "dubbing/DubText.h"
#include "foundation/Joined.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "session/ProjectSession.h"
#include "tools/ProjectContext.h"
#include "tools/SongTools.h"
#include "tools/ToolHost.h"
#include "voice/ElevenLabs.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Used both as the thrown error and as the parameter's own message for a word outside the list, so
// the two can't drift apart.
constexpr std::string_view kVoiceWords = "`voice` is my_voice, indian or eleven_stock.";

constexpr std::string_view kPassLine = "Pass `line`.";
constexpr std::string_view kPassVoiceID = "Pass `voice_id` (list_voices has them).";

constexpr std::string_view kDefaultLanguage = "te";
// The longest dub_plan waits for a transcript that isn't ready yet.
constexpr auto kTranscriptWait = std::chrono::seconds(180);
// Rupees are counted against the agents' dollar budget at this rate.
constexpr double kRupeesPerDollar = 85;

// What a handler needs besides its arguments. It is copied into each tool's closure, but the host
// is only referred to, so the host must outlive the tools.
struct Call {
  ToolHost& host;
  VoiceToolServices services;
};

std::string language(const Json& arguments) {
  return stringArgument(arguments, "language").value_or(std::string(kDefaultLanguage));
}

std::optional<int> lineArgument(const Json& arguments) {
  const auto it = arguments.find("line");
  if (it == arguments.end() || !it->is_number()) return std::nullopt;
  return int(std::trunc(it->get<double>()));
}

// These words are part of the tools' contract: the description of dub_translate explains them to
// the model that reads the report.
std::string verdictName(DubFitVerdict v) {
  switch (v) {
    case DubFitVerdict::fits:
      return "fits";
    case DubFitVerdict::stretched:
      return "stretched";
    case DubFitVerdict::usesPause:
      return "uses_pause";
    case DubFitVerdict::tooLong:
      return "too_long";
  }
  // Reached only by a value outside the enum; the switch covers the named ones.
  return "fits";
}

// ---- arguments ------------------------------------------------------------------------------

std::optional<DubVoice> voiceArgument(const Json& arguments, const std::string& target, Settings& settings) {
  // No voice given returns none, which leaves the choice to the centre's plan. Any word that isn't
  // one of the three kinds throws at the end.
  const auto voice = stringArgument(arguments, "voice");
  if (!voice) return std::nullopt;
  // The id may be empty here when no clone is stored. That isn't an error at this point: the plan
  // can still be made, and its report says that a clone is needed.
  if (*voice == "my_voice")
    return DubVoice{DubVoiceKind::myVoice, settings.text(voice_settings::myVoiceID, ""), "Your voice", "eleven_v4"};
  if (*voice == "indian") {
    // The language is checked before the speaker, since no choice of speaker could help with a
    // language the service doesn't speak.
    if (!Sarvam::speaks(DubLanguages::dubCode(target)))
      throw ToolError(Sarvam::doesNotSpeak(DubLanguages::nameOf(target)) +
                      "; it speaks Bengali, English, Gujarati, Hindi, Kannada, Malayalam, Marathi, Odia, Punjabi, "
                      "Tamil and Telugu.");
    // Lowercased before the lookup, so "Kavya" finds kavya. The name shown to the person is
    // capitalized again below.
    const std::string speaker = lowercased(stringArgument(arguments, "voice_id").value_or("shubh"));
    const std::vector<std::string> speakers(std::begin(Sarvam::kSpeakers), std::end(Sarvam::kSpeakers));
    if (std::ranges::find(speakers, speaker) == speakers.end())
      throw ToolError("Unknown Bulbul speaker " + speaker + ". Pick one of: " + joinedTexts(speakers, ", ") + ".");
    return DubVoice{DubVoiceKind::indian, speaker, capitalizedWords(speaker), "bulbul:v3"};
  }
  if (*voice == "eleven_stock") {
    const auto id = stringArgument(arguments, "voice_id");
    // There is no default stock voice, so an id is required. It isn't looked up here; without a
    // `voice_name` the id doubles as the name.
    if (!id) throw ToolError(std::string(kPassVoiceID));
    return DubVoice{DubVoiceKind::elevenStock, *id, stringArgument(arguments, "voice_name").value_or(*id), "eleven_v4"};
  }
  throw ToolError(std::string(kVoiceWords));
}

// An unknown word gives none, just as a missing one does, and the plan's translator is kept.
std::optional<DubTranslator> translatorArgument(const Json& arguments) {
  const auto t = stringArgument(arguments, "translator");
  if (t == "sarvam") return DubTranslator::sarvam;
  if (t == "language_model") return DubTranslator::languageModel;
  if (t == "automatic") return DubTranslator::automatic;
  return std::nullopt;
}

// "a, b,,c" gives a, b and c; a lone comma gives none.
std::vector<std::string> keptTerms(const std::string& text) {
  std::vector<std::string> terms;
  std::size_t from = 0;
  // The bound includes the end of the text, so the term after the last comma is taken too. When no
  // comma is left, `from` moves one past the end and the loop finishes.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string term(trimHorizontalWhitespace(std::string_view(text).substr(from, comma - from)));
    if (!term.empty()) terms.push_back(term);
    from = comma + 1;
  }
  return terms;
}

// ---- reports --------------------------------------------------------------------------------

std::set<int> cachedLineIDs(const DubScript& s, const fs::path& bundle) {
  return DubLineCache::cachedLineIDs(s, bundle);
}

// Each provider bills in its own unit, so only the units an item has are written. Credits are
// rounded to whole ones, dollars to a thousandth and rupees to a hundredth: 0.01234 dollars is
// reported as 0.012.
Json costItemJson(const DubCost::Item& item) {
  Json j = {{"what", item.what}};
  if (item.credits) j["elevenlabs_credits"] = std::llround(*item.credits);
  if (item.usd) j["usd"] = std::round(*item.usd * 1000) / 1000;
  if (item.inr) j["inr"] = std::round(*item.inr * 100) / 100;
  return j;
}

Json voiceJson(const DubVoice& v) {
  return {{"kind", std::string(toText(v.kind))}, {"id", v.id}, {"name", v.name}, {"model", v.model}};
}

// `rate` is the speaking rate in characters per second. Without a translation the line carries no
// fit fields at all, which tells a reader that there is nothing to judge yet.
Json lineReport(const DubLine& line, double rate) {
  Json j = {{"id", line.id},
            {"start_ms", std::int64_t(line.sourceStartMs)},
            {"end_ms", std::int64_t(line.sourceEndMs)},
            {"pause_after_ms", std::int64_t(line.pauseAfterMs)},
            {"original", line.original},
            {"pace", line.pace},
            {"spoken", line.hasCurrentTake()}};
  if (line.translation) {
    j["translation"] = *line.translation;
    const double slot = line.sourceEndMs - line.sourceStartMs;
    // Thirty characters at 15 a second are expected to take 2000 ms. The floor of 0.5 keeps a zero
    // rate from dividing by zero.
    const double estimateMs = double(characterCount(trimWhitespace(*line.translation))) / std::max(0.5, rate) * 1000;
    // A take that still matches the line has a measured placement, which is used as it is. Before
    // that the verdict is a forecast from the expected length, the line's own time and the pause
    // after it.
    const DubFitVerdict verdict = line.hasCurrentTake() ? line.take->placement.verdict
                                                        : DubFit::place(estimateMs, slot, line.pauseAfterMs).verdict;
    j["fit"] = verdictName(verdict);
    j["expected_ms"] = std::int64_t(line.take ? line.take->spokenMs : estimateMs);
    if (verdict == DubFitVerdict::tooLong) {
      // The time available is the slot plus the pause less 80 ms, stretched by the fastest allowed
      // pace. A pause of 50 ms adds nothing, as the difference is held at 0.
      const double excess = estimateMs - DubFit::kFastest * (slot + std::max(0.0, line.pauseAfterMs - 80));
      // An excess of 400 ms at 15 characters a second asks for about 6 fewer characters, rounded
      // up. The verdict may come from a spoken take while the excess comes from the estimate, so a
      // line can be too long with 0 to cut.
      j["cut_about_characters"] = excess > 0 ? std::int64_t(std::ceil(excess / 1000 * rate)) : 0;
    }
  }
  if (line.warning) j["warning"] = *line.warning;
  return j;
}

// Shared by dub_generate, which passes the version it just made, and dub_status, which passes
// none.
Json summary(const DubScript& s, const std::optional<EditVersion>& version) {
  Json tooLong = Json::array();
  for (const auto& l : s.tooLongLines()) tooLong.push_back(l.id);
  Json j = {{"language", s.targetLanguage},
            {"voice", s.voice.name},
            {"model", s.voice.model},
            {"translator", std::string(toText(s.translator))},
            {"lines", s.lines.size()},
            {"translated", s.translatedLineCount()},
            {"spoken", s.spokenLineCount()},
            {"too_long", tooLong},
            {"billed",
             {{"translated_characters", s.billed.translatedCharacters},
              {"spoken_characters", s.billed.spokenCharacters},
              {"dubbed_seconds", s.billed.dubbedSeconds},
              {"lines_from_cache", s.billed.cachedLines}}}};
  // Without a version at hand the name is built from the language, and only if the script says
  // that a version was made. The list of versions isn't read for this, so a renamed version still
  // shows under the built name.
  if (version)
    j["version"] = version->name;
  else if (s.versionID)
    j["version"] = DubLanguages::nameOf(s.targetLanguage) + " dub";
  if (!tooLong.empty())
    j["note"] = std::to_string(tooLong.size()) +
                " line(s) don't fit their time: shorten them (dub_update_line shorten) or slow nothing down; they're "
                "cut short with a fade where the next line starts.";
  return j;
}

Json planReportBody(const DubScript& s, const fs::path& bundle, Settings& settings);

// What a dub leaves to pay, with the ElevenLabs credit left when the account tells
// it and where Sarvam's is seen; a credit that can't be read is left out.
QCoro::Task<Json> planReport(DubScript s, fs::path bundle, VoiceToolServices services) {
  // The script, bundle and services are taken by value because they must last across the credit
  // request. The body is built first without waiting, so a failed request costs only the credit
  // fields.
  auto settings = services.settings();
  Json j = planReportBody(s, bundle, *settings);
  const std::unique_ptr<VoiceClient> client = services.client();
  // The account is asked only when there is a client and a key, so a person using another provider
  // causes no request.
  if (client && client->hasKey(VoiceServiceID::elevenLabs)) {
    std::optional<ElevenLabs::Credit> credit;
    try {
      QCoro::Task<ElevenLabs::Credit> asking = ElevenLabs::credit(*client);
      credit = co_await std::move(asking);
    } catch (const std::exception&) {
      // The report goes on without it.
    }
    if (credit) {
      // Held at 0, so an account that used 10,500 of 10,000 credits reports none left rather than
      // a negative number.
      const std::int64_t left = std::max<std::int64_t>(0, credit->limit - credit->used);
      j["elevenlabs_credit_left"] = left;
      // Both sides are in ElevenLabs credits. The estimate is told which lines are already cached,
      // so the comparison matches the cost shown in the same report.
      if (DubCost::elevenLabsCredits(DubCost::estimate(s, cachedLineIDs(s, bundle))) > double(left))
        j["warning"] = "Not enough ElevenLabs credit for this dub (" + std::to_string(left) + " left).";
    }
  }
  if (client && client->hasKey(VoiceServiceID::sarvam))
    j["sarvam_credit"] =
        "Sarvam doesn't report credit through its API; see " + std::string(keyPage(VoiceServiceID::sarvam)) + ".";
  co_return j;
}

// Builds the part of the plan's report that needs no network: the script's choices, its cost and
// what would leave the computer. The settings are read only to learn whether a cloned voice is
// stored.
Json planReportBody(const DubScript& s, const fs::path& bundle, Settings& settings) {
  // True only when the person's own voice is chosen and no clone id is stored. It shapes the
  // sharing notes as well as the advice at the end.
  const bool needsClone = s.voice.kind == DubVoiceKind::myVoice && !settings.contains(voice_settings::myVoiceID);
  // Measured from the first line's start to the last line's end, pauses included, so the lines
  // must be in time order. Lines running from 2000 to 62,000 ms give 60 seconds; the check for no
  // lines guards `front` and `back`.
  const double seconds = s.lines.empty() ? 0 : (s.lines.back().sourceEndMs - s.lines.front().sourceStartMs) / 1000;
  Json leaves = Json::array();
  for (const auto& note : DubCost::dataSharingNotes(s, needsClone)) leaves.push_back(note);
  Json keep = Json::array();
  for (const auto& k : s.keepAsIs) keep.push_back(k);
  // Passing the cached lines lets the estimate tell work already done from work still to be paid
  // for.
  const auto items = DubCost::estimate(s, cachedLineIDs(s, bundle));
  Json costItems = Json::array();
  for (const auto& item : items) costItems.push_back(costItemJson(item));
  Json j = {{"language", s.targetLanguage},
            {"language_name", DubLanguages::nameOf(s.targetLanguage)},
            {"source_language", s.sourceLanguage},
            {"voice", voiceJson(s.voice)},
            {"translator", std::string(toText(s.translator))},
            {"keep", keep},
            {"background", std::string(toText(s.background))},
            {"lines", s.lines.size()},
            {"seconds", seconds},
            {"cost", DubCost::priceLine(items)},
            {"cost_items", costItems},
            {"leaves_mac", leaves},
            {"needs_clone", needsClone}};
  if (needsClone)
    j["clone_note"] =
        "The person's voice isn't cloned yet: they clone it in the Dub sheet (with consent), or pick voice indian / "
        "eleven_stock.";
  return j;
}

ProjectContext contextFor(const Call& call, const Json& arguments, const ToolCallContext& asked) {
  // Who asked comes from the call itself, never from an argument a caller could write.
  ProjectContext context = projectContext(call.host, arguments, asked);
  context.caller = asked.caller;
  return context;
}

// ---- handlers -------------------------------------------------------------------------------

QCoro::Task<ToolValue> dubPlan(Call call, Json arguments, ToolCallContext asked) {
  // Makes or renews the plan for one language and reports it. The centre does the planning and
  // keeps the script; this handler only turns the arguments into choices, where a missing one is
  // passed on as none, and adds the background setting afterwards.
  const ProjectContext context = contextFor(call, arguments, asked);
  // The plan is built from the transcript, so nothing can go on until it is there.
  const Transcript transcript = co_await waitForTranscript(call.host, context, kTranscriptWait);
  const std::string target = language(arguments);
  // A language without a folder code has nowhere to be saved, so it is refused here with the list
  // of codes that work.
  if (!DubLanguages::folderCode(target)) {
    std::vector<std::string> codes;
    for (const auto& l : DubLanguages::all()) codes.emplace_back(l.code);
    throw ToolError("Pick one of: " + joinedTexts(codes, ", ") + ".");
  }
  // Unset and empty differ: no `keep` argument passes none to the plan, while a lone comma passes
  // an empty list of terms.
  std::optional<std::vector<std::string>> keep;
  if (const auto given = stringArgument(arguments, "keep")) keep = keptTerms(*given);
  auto settings = call.services.settings();
  const auto voice = voiceArgument(arguments, target, *settings);
  DubCenter& center = dubCenter(call.services);
  // Filled by the plan when it has something to tell about an earlier script. It is added to the
  // answer as a note, and left out when empty.
  std::string setAside;
  DubScript script = center.plan(context.bundle.url, context.document, transcript, target, voice,
                                 translatorArgument(arguments), keep, &setAside);
  const auto background = stringArgument(arguments, "background");
  // The plan call takes no background, so it is applied to the script afterwards. At most one
  // value matches the word; an unknown word, or the value already set, causes no save.
  for (const DubBackground b : {DubBackground::kept, DubBackground::quieter, DubBackground::off})
    if (background == toText(b) && script.background != b) {
      script.background = b;
      script.save(context.bundle.url);
      // Raised after the save, so whoever reacts to the new revision reads the changed script from
      // disk.
      center.raiseRevision();
    }
  QCoro::Task<Json> report = planReport(std::move(script), context.bundle.url, call.services);
  Json answer = co_await std::move(report);
  if (!setAside.empty()) answer["note"] = setAside;
  co_return answer;
}

// Runs the translation as a job of the centre, keyed by project and language, and reports each
// line with its fit. The job hands back the finished script, so the report isn't pieced together
// from a second load.
QCoro::Task<ToolValue> dubTranslate(Call call, Json arguments, ToolCallContext asked) {
  const ProjectContext context = contextFor(call, arguments, asked);
  const std::string target = language(arguments);
  const bool again = boolArgument(arguments, "again").value_or(false);
  std::optional<Sarvam::Gender> gender;
  // Only the exact words female and male count; anything else passes no gender.
  if (const auto given = stringArgument(arguments, "gender"); given == "female")
    gender = Sarvam::Gender::female;
  else if (given == "male")
    gender = Sarvam::Gender::male;
  DubCenter& center = dubCenter(call.services);
  const fs::path bundle = context.bundle.url;
  // The closure owns copies of the bundle and target, since the job may run after other work in
  // its queue. Holding the centre by reference is fine because it lives as long as the process.
  QCoro::Task<DubScript> job = center.startJob(bundle, target, [&center, bundle, target, again, gender](auto cancel) {
    return center.translate(bundle, target, again, cancel, gender);
  });
  const DubScript script = co_await std::move(job);
  // One rate for the whole script, worked out once, so the expected lengths of the lines can be
  // compared with each other.
  const double rate = script.speakingRate();
  Json lines = Json::array();
  for (const auto& l : script.lines) lines.push_back(lineReport(l, rate));
  co_return Json{{"lines", lines}, {"estimate", DubCost::priceLine(DubCost::estimate(script, {}))}};
}

// Changes the text, the pace or both, then shortens if asked, and reports the one line. An
// argument that isn't given is passed on as none.
QCoro::Task<ToolValue> dubUpdateLine(Call call, Json arguments, ToolCallContext asked) {
  const ProjectContext context = contextFor(call, arguments, asked);
  const std::string target = language(arguments);
  const auto line = lineArgument(arguments);
  if (!line) throw ToolError(std::string(kPassLine));
  const auto text = stringArgument(arguments, "text");
  std::optional<double> pace;
  // Only a JSON number is taken. No range is checked here, so the value reaches the centre as it
  // was given.
  if (const auto it = arguments.find("pace"); it != arguments.end() && it->is_number()) pace = it->get<double>();
  const bool shorten = boolArgument(arguments, "shorten").value_or(false);
  DubCenter& center = dubCenter(call.services);
  const fs::path bundle = context.bundle.url;
  // Through the key's queue: a translation running now never writes over this edit.
  QCoro::Task<DubScript> job = center.startJob(
      bundle, target, [&center, bundle, target, id = *line, text, pace](auto) -> QCoro::Task<DubScript> {
        co_return center.updateLine(bundle, target, id, text, pace);
      });
  DubScript script = co_await std::move(job);
  // Done after the update has been awaited, so it is the new text that gets shortened, and the
  // report shows the shortened line.
  if (shorten) {
    QCoro::Task<DubScript> shortening = center.shortenLine(bundle, target, *line);
    script = co_await std::move(shortening);
  }
  // The line is searched for again in the script the job returned, because its translation and fit
  // may have changed. An id that isn't there falls through to the error.
  for (const auto& l : script.lines)
    if (l.id == *line) co_return lineReport(l, script.speakingRate());
  throw ToolError("No line " + std::to_string(*line) + ".");
}

// The shared path of dub_generate and dub_regenerate_line. `only` is none for the whole dub or one
// line's id. The references must stay valid until the task ends, which holds as both callers keep
// the values in their own frames and await it.
QCoro::Task<DubScript> makeJob(const Call& call, const ProjectContext& context, const std::string& target,
                               std::optional<int> only, std::shared_ptr<std::optional<EditVersion>> made) {
  DubCenter& center = dubCenter(call.services);
  const fs::path bundle = context.bundle.url;
  // The manifest keeps seconds and the centre takes milliseconds, so 12.5 becomes 12,500.
  const double lengthMs = context.manifest.duration * 1000;
  const EditDocument document = context.document;
  // `made` is shared between the caller and the job: the centre can put the new version there
  // while the task's own result stays the script. The caller may read it only after the await.
  QCoro::Task<DubScript> job =
      center.startJob(bundle, target, [&center, bundle, target, lengthMs, only, document, made](auto cancel) {
        return center.make(bundle, target, lengthMs, only, document, made, cancel);
      });
  co_return co_await std::move(job);
}

QCoro::Task<ToolValue> dubGenerate(Call call, Json arguments, ToolCallContext asked) {
  const ProjectContext context = contextFor(call, arguments, asked);
  const std::string target = language(arguments);
  auto made = std::make_shared<std::optional<EditVersion>>();
  QCoro::Task<DubScript> job = makeJob(call, context, target, std::nullopt, made);
  const DubScript script = co_await std::move(job);
  // The job can end without an error and still have made no version. This check comes before any
  // use of `made`, which is dereferenced below.
  if (!*made) throw DubError::noDub(DubLanguages::nameOf(target));
  // The dub opens unless `open` is false or 0. A value of another type counts as not given.
  const auto open = arguments.find("open");
  const bool opens = open == arguments.end() || !(open->is_boolean() || open->is_number()) ||
                     (open->is_boolean() ? open->get<bool>() : open->get<double>() != 0);
  if (opens) {
    // Must come before the edit is replaced: the change below puts the dub's whole document in
    // place of the open one, and the original would otherwise have no saved version to return to.
    DubCenter::keepOriginal(context.document, context.bundle.url, script.sourceLanguage);
    // The dub's edit takes the place of the whole edit, as a version restored does.
    std::vector<DocumentChange> opening{DocumentChange::ReplaceEdit{(*made)->document}};
    QCoro::Task<std::string> editing =
        changeProject(std::move(opening), context, QString::fromStdString("Open " + (*made)->name));
    co_await std::move(editing);
  }
  co_return summary(script, *made);
}

// Reports from the saved scripts and the centre's running jobs. It needs only the project's
// folder, not its open edit, so it doesn't build a full context.
QCoro::Task<ToolValue> dubStatus(Call call, Json arguments, ToolCallContext asked) {
  const ProjectBundle bundle = resolveProject(call.host, arguments, asked);
  const auto only = stringArgument(arguments, "language");
  DubCenter& center = dubCenter(call.services);
  Json dubs = Json::array();
  std::vector<std::string> notes;
  // `notes` collects what the loading has to say about scripts, and is passed on to the caller
  // only when there is something in it.
  for (const DubScript& s : DubScript::savedLanguages(bundle.url, &notes)) {
    // Both codes are brought to the same form before they are compared, so two spellings of one
    // language match.
    if (only && DubLanguages::dubCode(*only) != DubLanguages::dubCode(s.targetLanguage)) continue;
    Json entry = summary(s, std::nullopt);
    // Present only while a job for this language runs, so a missing `running` field means that
    // nothing is in progress.
    if (const auto p = center.progressOf(bundle.url, s.targetLanguage))
      entry["running"] = {{"phase", p->phase}, {"done", p->done}, {"total", p->total}};
    entry["remaining_cost"] = DubCost::priceLine(DubCost::estimate(s, {}));
    dubs.push_back(std::move(entry));
  }
  Json answer{{"dubs", dubs}};
  if (!notes.empty()) answer["notes"] = notes;
  co_return answer;
}

// Checks that the script and line exist, marks the line for a new take if wanted, then runs the
// same job as dub_generate for that line alone. The checks come first so that a wrong id changes
// nothing on disk.
QCoro::Task<ToolValue> dubRegenerateLine(Call call, Json arguments, ToolCallContext asked) {
  const ProjectContext context = contextFor(call, arguments, asked);
  const std::string target = language(arguments);
  const auto line = lineArgument(arguments);
  if (!line) throw ToolError(std::string(kPassLine));
  auto script = DubScript::load(context.bundle.url, target);
  // Asked before the plain check for a missing script, so that the person gets the note on why it
  // was set aside rather than hearing only that there is no dub.
  if (script.wasSetAside()) throw DubError::setAside(DubLanguages::nameOf(target), script.note());
  if (!script) throw DubError::noDub(DubLanguages::nameOf(target));
  const auto it = std::ranges::find_if(script->lines, [&](const DubLine& l) { return l.id == *line; });
  if (it == script->lines.end()) throw DubError::noLine(*line);
  // Without the argument, a line whose take is current gets a new one. A line just edited has no
  // current take, so it will be spoken anyway and keeps its variant.
  const bool fresh = boolArgument(arguments, "fresh_take").value_or(it->hasCurrentTake());
  if (fresh) {
    // The job is given the bundle and language, not this script, so the new variant reaches it
    // only through the file. The save must therefore come before the job starts.
    ++it->variant;
    script->save(context.bundle.url);
    dubCenter(call.services).raiseRevision();
  }
  auto made = std::make_shared<std::optional<EditVersion>>();
  QCoro::Task<DubScript> job = makeJob(call, context, target, *line, made);
  const DubScript dub = co_await std::move(job);
  if (!*made) throw DubError::noDub(DubLanguages::nameOf(target));
  // When the open edit is this very dub, its sound has changed under the same document, so the
  // session is told to take up the new media. A project that isn't open has no session, and
  // nothing needs telling.
  if (context.document.dub && context.document.dub->language == dub.targetLanguage)
    if (ProjectSession* open = call.host.session(context.bundle.url)) open->mediaChanged();
  for (const auto& l : dub.lines)
    if (l.id == *line) {
      Json report = lineReport(l, dub.speakingRate());
      // Added here because a line's report knows nothing of versions.
      report["version"] = (*made)->name;
      co_return report;
    }
  throw ToolError("No line " + std::to_string(*line) + ".");
}

// A tool that `spends` the person's credit asks an outside agent's call first and is always priced.
AgentTool dubTool(std::string name, std::string title, std::string description, std::vector<ToolParameter> parameters,
                  bool spends, bool readOnly = false) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  // Put in front of the others, so each dub tool takes the project as its first parameter.
  parameters.insert(parameters.begin(), param::project());
  tool.declare(std::move(parameters));
  // Asking and pricing go together through one flag, so a tool can't spend credit with only half
  // of the guard.
  tool.confirm = spends;
  tool.costed = spends;
  // Open to outside agents by default; export_dub turns this off again after it is built.
  tool.remote = true;
  tool.readOnly = readOnly;
  return tool;
}

// One that works with the translator or the voice service.
AgentTool reachingOut(AgentTool tool) {
  tool.openWorld = true;
  return tool;
}

// Its default must stay the same as `kDefaultLanguage`: this one is what callers are told, that
// one is what the handlers fall back on.
ToolParameter languageParameter() {
  return param::string("language",
                       "Target language: te, hi, ta, kn, ml, bn, mr, gu, pa, or, as, ur, ne, en, es, fr, de, ja\u2026")
      .defaultsTo("te");
}

}  // namespace

// Prices a call before it runs, in dollars, from the saved script. It answers 0 whenever there is
// nothing to price: no project, no script, or a line that is missing or untranslated.
double estimateDubCost(const ToolHost& host, std::string_view tool, const Json& arguments) {
  try {
    const fs::path bundle = resolveProject(host, arguments, ToolCallContext{}).url;
    const auto script = DubScript::load(bundle, language(arguments));
    if (!script) return 0;
    std::vector<DubCost::Item> items;
    // One line is priced as speech alone, from its present translation and the planned voice.
    if (tool == "dub_regenerate_line") {
      const auto id = lineArgument(arguments);
      // Without an id the test fails for each line, so the search ends at the end and the price is
      // 0.
      const auto line = std::ranges::find_if(script->lines, [&](const DubLine& l) { return id && l.id == *id; });
      if (line == script->lines.end() || !line->translation) return 0;
      items = DubCost::speechItems(*line->translation, script->voice);
    } else if (tool == "dub_translate") {
      // Translation items are known only by how their label starts, so rewording those labels in
      // the cost code would make this price 0.
      for (auto& item : DubCost::estimate(*script, {}))
        if (item.what.starts_with("Translat")) items.push_back(std::move(item));
    } else {
      // Tools that make the whole dub are priced with the cached lines known.
      items = DubCost::estimate(*script, cachedLineIDs(*script, bundle));
    }
    // One dollar and 170 rupees come to 1 + 170 / 85 = 3 dollars.
    return DubCost::totalUSD(items) + DubCost::totalINR(items) / kRupeesPerDollar;
  } catch (const std::exception&) {
    return 0;  // no project: nothing to price
  }
}

DubCenter& dubCenter(const VoiceToolServices& given) {
  // One center for the process, since it holds the running dubs. It reaches the
  // services of the latest call, never those captured at its first: a registry made
  // for the first call may be gone by the next.
  static VoiceToolServices current;
  // Set on each call, also after the centre exists. The closures below name this static directly
  // instead of capturing a copy, which is how they see the newest services.
  current = completeVoiceServices(given);
  // Built once and never deleted, so jobs may hold a plain reference to it until the process ends.
  static DubCenter* center = [] {
    DubCenter::Environment e;
    e.voices = [] { return current.client(); };
    // None when no clone is stored, so the centre can tell that from an id.
    e.cloneID = []() -> std::optional<std::string> {
      auto s = current.settings();
      if (!s->contains(voice_settings::myVoiceID)) return std::nullopt;
      return s->text(voice_settings::myVoiceID, "");
    };
    // The dub's text goes to the model songs are written with: Opus whenever an
    // Anthropic key is at hand, else the person's own.
    const auto model = [] {
      // The settings are loaded anew each time, so a key or model changed between two requests
      // counts for the next one without restarting.
      return songWritingModel(LLMProviderSettings::load(*current.settings()), std::string(kLLMAppTitle));
    };
    e.hasLanguageModel = [model] { return model().client != nullptr; };
    // The one way dub text reaches a language model. Translating and shortening both get a copy of
    // it, so they share the choice of model, the schema and the handling of the answer.
    const DubText::Ask ask = [model](std::string system, std::string prompt) -> QCoro::Task<std::string> {
      const StoredLLMClient chosen = model();
      // The centre can ask `hasLanguageModel` beforehand, but the key may be gone by the time the
      // request is made, so it is checked again here.
      if (!chosen.client) throw DubNoModel();
      std::vector<LLMMessage> messages(2);
      messages[0].role = LLMRole::system;
      messages[0].content = std::move(system);
      // Only the first message has its role set; the prompt goes with the default one.
      messages[1].content = std::move(prompt);
      QCoro::Task<std::string> asking = askJSON(*chosen.client, chosen.model, std::move(messages),
                                                std::string(DubText::kSchemaName), std::string(DubText::kSchema));
      // Copied into a string of its own, because the awaited answer is a temporary that ends with
      // this statement.
      co_return std::string(answerBody(co_await std::move(asking)));
    };
    e.translateWithModel = [ask](std::vector<DubLine> lines, std::string source, std::string target,
                                 std::vector<std::string> keep) {
      return DubText::translate(std::move(lines), std::move(source), std::move(target), std::move(keep), ask);
    };
    e.shortenWithModel = [ask](DubLine line, std::string language, int most, std::vector<std::string> keep) {
      return DubText::shorten(std::move(line), std::move(language), most, std::move(keep), ask);
    };
    return new DubCenter(std::move(e));
  }();
  return *center;
}

// Builds the dub tools for one host. Each is a description with its parameters, joined to a
// handler above; the registry argument isn't used.
std::vector<AgentTool> dubTools(ToolHost& host, ToolRegistry*, VoiceToolServices services) {
  // Completed once before the copies are made, so that the handlers find a full set of services.
  services = completeVoiceServices(std::move(services));
  const Call call{host, services};
  std::vector<AgentTool> tools;
  // Gives the tool a closure with its own copy of the call, so the tool stays usable after this
  // function returns. The handler's type is left open, which lets both functions and lambdas be
  // passed.
  const auto add = [&](AgentTool tool, auto handler) {
    tool.run = [call, handler](Json arguments, ToolCallContext asked) {
      return handler(call, std::move(arguments), std::move(asked));
    };
    tools.push_back(std::move(tool));
  };
  // Marked as not spending, since planning neither translates nor speaks. It still reaches out,
  // because the report asks ElevenLabs for the credit left.
  add(reachingOut(dubTool(
          "dub_plan", "Plan a dub",
          "Plan dubbing the edited video into `language`: picks the voice (my_voice: the person's ElevenLabs "
          "clone; indian: a Sarvam Bulbul voice; eleven_stock with `voice_id`) and translator (sarvam, "
          "language_model, automatic = ElevenLabs end to end) unless given, splits the speech into sentences, "
          "and returns the cost in each provider's units, the ElevenLabs credit left, and exactly what would leave the "
          "computer. Nothing is translated or spoken. Show the person the cost and "
          "the `leaves_mac` lines before dub_translate.",
          {languageParameter(),
           param::string("voice", "Who speaks", {"my_voice", "indian", "eleven_stock"})
               .whenOutside(std::string(kVoiceWords)),
           param::string("voice_id",
                         "indian: a Bulbul speaker (shubh, kavya, \u2026); eleven_stock: an ElevenLabs voice id from "
                         "list_voices"),
           // Another word (such as "Sarvam") keeps the plan's translator, and another
           // background the plan's background.
           param::string("translator", "Who translates").suggesting({"sarvam", "language_model", "automatic"}),
           param::string("keep", "Names, brands and terms to keep as they are, comma-separated"),
           param::string("background", "Music and room sound under the dub").suggesting({"kept", "quieter", "off"})},
          false)),
      dubPlan);
  // Spends, so an outside agent's call is confirmed and priced by the translation items of the
  // saved plan.
  add(reachingOut(
          dubTool("dub_translate", "Translate the dub",
                  "Translate the planned dub's sentences (dub_plan first). Sends the sentences' text to the translator "
                  "chosen in the plan; costs a little (see dub_plan). Returns every line: id, its time span, the "
                  "original, the translation, and `fit` (fits / stretched / uses_pause / too_long: how the "
                  "translation's expected spoken length compares with the time the original took). Show the person "
                  "the lines; fix with dub_update_line. `again` re-translates the lines the person didn't edit. "
                  "`gender` (male/female) is the speaker's, which Telugu and Hindi verbs agree with.",
                  {languageParameter(), param::boolean("again", "Re-translate lines that weren't edited by hand"),
                   // Another word (such as "Male") passes no gender.
                   param::string("gender", "The speaker's gender, for verb agreement").suggesting({"male", "female"})},
                  true)),
      dubTranslate);
  // The line id is required here and checked again in the handler, with the same words in both
  // places.
  add(reachingOut(dubTool(
          "dub_update_line", "Fix a dub line",
          "Change one dub line (`line`: its id from dub_translate): `text` replaces the translation, `pace` sets "
          "how fast it's spoken (1 normal; slower 0.85 \u2026 faster 1.15 for Eleven v4, 0.5\u20132 Bulbul), "
          "`shorten: true` rewrites it shorter with the language model so it fits. Free until the line is spoken "
          "(dub_generate or dub_regenerate_line).",
          {languageParameter(), param::integer("line", "Line id").needed().whenMissing(std::string(kPassLine)),
           param::string("text", "New translation"), param::number("pace", "Speaking pace"),
           param::boolean("shorten", "Rewrite it shorter to fit")},
          false)),
      dubUpdateLine);
  // Confirmed and priced like the translation, but with the full estimate less what the cache
  // already holds.
  add(reachingOut(dubTool(
          "dub_generate", "Make the dub",
          "Speak every translated line in the planned voice, fit each to its time (a small stretch, then the "
          "pause after it; lines that can't fit are flagged, never sped up past natural), mix it over the "
          "recording's own background, and save it as the \"<Language> dub\" version with captions in that "
          "language. Spends the person's ElevenLabs or Sarvam credit (dub_plan has the cost); lines already made are "
          "never paid for again, and a "
          "stopped run carries on where it stopped. `open` switches the editor to the dub; the "
          "original is kept as a version.",
          {languageParameter(), param::boolean("open", "Switch to the dub version when done").defaultsTo(true)}, true)),
      dubGenerate);
  // Reads only what is saved or running on this computer, hence read-only and not wrapped as
  // reaching out. Its language has no default, unlike the other tools': leaving it out lists all
  // dubs instead of the Telugu one.
  add(dubTool("dub_status", "Dub status",
              "Where the project's dubs are: for each language (or `language`), the voice, translator, lines "
              "translated and spoken, lines that don't fit, the version it made, what's been billed, a run in "
              "progress, and the cost of what's left.",
              {param::string("language", "One language (default: all)")}, false, true),
      dubStatus);
  // Spends too, though its price covers just the one line.
  add(reachingOut(
          dubTool("dub_regenerate_line", "Redo a dub line",
                  "Speak one dub line (`line`) again and re-mix: a fresh take of the same words (`fresh_take`, default "
                  "true), or the line as changed with dub_update_line. Costs only that line (nothing when the same "
                  "words, voice and pace were made before).",
                  {languageParameter(), param::integer("line", "Line id").needed().whenMissing(std::string(kPassLine)),
                   param::boolean("fresh_take", "A new take of the same words").defaultsTo(true)},
                  true)),
      dubRegenerateLine);
  // Declared as not spending, since it renders and copies dubs that are already made. It is kept
  // in a variable so that it can be changed before it is added.
  AgentTool exporting = dubTool(
      "export_dub", "Export the dub",
      "Export the dubbed video for each of `languages` (comma-separated; default every dub the project has) "
      "and, with `multitrack`, one MP4 with the original voice plus every dub as "
      "language-tagged audio tracks (for YouTube's multi-language audio). Also writes each dub's subtitles "
      "(.srt, .vtt). Returns the files.",
      {param::string("languages", "e.g. te,hi (default: all dubs)"),
       param::boolean("multitrack", "Also the multi-language MP4").defaultsTo(true),
       param::string("preset", "universal1080, youtube4K, small1080").defaultsTo(std::string(kDubExportPreset))},
      false);
  // It writes files where the person keeps theirs: for callers on this computer only.
  exporting.remote = false;
  // The export takes the host alone, so this small adapter unpacks it from the call to fit the
  // shape of the other handlers.
  add(std::move(exporting), [](const Call& made, Json arguments, ToolCallContext asked) {
    return exportDub(made.host, std::move(arguments), std::move(asked));
  });
  return tools;
}

}  // namespace brevanto
