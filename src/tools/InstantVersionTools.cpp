/*
 * Builds ready edits of a take by calling the program's other tools in a scratch session, and
 * saves each result as a named version. makeInstantVersions waits for the transcript, picks the
 * take's moments once and then runs buildVersion for one kind after another. Each build opens its
 * own session, and a Build carries that session's key and the notes through the steps. The opening
 * steps run first, then those of the kind, and the stored draft is what gets saved. A step whose
 * result isn't ok leaves a note and the build goes on.
 */
#include "tools/InstantVersionTools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "assistant/AgentTool.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/edit/EditVersion.h"
#include "session/EditDrafts.h"
#include "stock/Lumasto.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

using Kind = InstantVersions::Kind;

// The hook title stays up as long as the hook is spoken, held between these two lengths.
constexpr double kHookShortestMs = 1500;
constexpr double kHookLongestMs = 2500;
constexpr double kBigWordsMs = 1800;
constexpr double kStoryCardMs = 3000;
// Added to the draft's length when asking for music, so a track that fits runs past the end of the
// edit.
constexpr double kMusicTailMs = 2000;
// The least track length asked for when the scratch session can't be found and there is no
// timeline to measure.
constexpr double kMusicWithoutSessionMs = 62000;

bool hasTrack(const Manifest& manifest, ProjectBundle::Track track) {
  return std::ranges::find(manifest.tracks, track) != manifest.tracks.end();
}

// Tests a word index from the moments before it is used to subscript `words`.
bool holds(std::span<const Word> words, int index) { return index >= 0 && std::size_t(index) < words.size(); }

// What one build works with; its notes are shared by every step.
struct Build {
  // The pointers and the span below are borrowed and not owned. They stay valid because
  // makeInstantVersions holds what they point to and awaits each build to its end.
  ToolHost* host = nullptr;
  ToolRegistry* registry = nullptr;
  const InstantMusicPicker* music = nullptr;
  Kind kind = Kind::clean;
  // The project as it was read before the build; the steps change the scratch draft and not this.
  const ProjectContext* context = nullptr;
  const TakeMoments* moments = nullptr;
  std::span<const Word> words;
  std::string path;
  std::string key;
  bool hasCamera = false;
  bool hasScreen = false;
  bool tall = false;
  std::vector<std::string> notes;
};

// One step: the tool called in the build's scratch session, as a local call of the
// assistant; a failure only adds its note. Tools are named by literals.
QCoro::Task<ToolResult> runStep(Build& build, std::string_view tool, Json arguments) {
  // Set here for every step, so callers leave it out; they pass an object, an empty one when the
  // tool needs nothing else.
  arguments["project"] = build.path;
  ToolCallContext context = ToolCallContext::assistant();
  // The key of the session opened in buildVersion, which ties the call to this build's draft.
  context.scratchSession = build.key;
  ToolResult result = co_await build.registry->call(std::string(tool), std::move(arguments), context);
  if (!result.ok) build.notes.push_back(stepNote(tool, result.text));
  co_return result;
}

// Null when the host has no drafts or the session is gone. Callers look it up again when they need
// it and don't keep the pointer across an awaited step, during which the session may change or
// close.
const EditSession* session(const Build& build) {
  const EditDrafts* drafts = build.host->drafts();
  return drafts ? drafts->find(build.key) : nullptr;
}

// The stretches' layouts written into the scratch session's draft, one step of its list.
void applyLayouts(const Build& build, const std::vector<InstantVersions::Span>& spans) {
  // No spans means no step in the session's list, so an empty change isn't recorded.
  if (spans.empty()) return;
  const EditSession* s = session(build);
  if (!s) return;
  // A copy, because submit() below is given both the draft as it is and the changed one.
  EditDocument laid = s->draft;
  laid.timeline = InstantVersions::apply(spans, laid.timeline);
  // The program's own step on its scratch draft.
  build.host->drafts()->submit(build.key, s->draft, std::move(laid),
                               "Layouts for " + std::to_string(spans.size()) + " stretches", EditRights::all);
}

// Adds one track at the given level below the voice. With no picker or no fitting track it ends
// without a note, so the answer doesn't list music as skipped; only a failed add_music does that.
QCoro::Task<> musicStep(Build& build, double belowVoiceDb) {
  // Two tests: the pointer may be null, and the std::function it points to may be empty.
  if (!build.music || !*build.music) co_return;
  const EditSession* s = session(build);
  // Measured on the draft at this moment, so the place of this step among the others matters. A
  // draft of 58 s asks for a track of at least 60 s.
  const double least = s ? s->draft.timeline.durationMs() + kMusicTailMs : kMusicWithoutSessionMs;
  // The seed is the project's path with the kind's name, so it is the same each time for one
  // project and kind and differs between kinds.
  const auto track = (*build.music)(instantMusicTaste(build.kind),
                                    build.path + std::string(InstantVersions::rawText(build.kind)), least);
  if (!track) co_return;
  {
    Json step = Json{{"track_id", *track}, {"below_voice_db", belowVoiceDb}};
    co_await runStep(build, "add_music", std::move(step));
  }
}

// The steps that clean the speech and set captions, with music for two of the kinds. They run
// before the kind's own steps, which then work on the cleaned draft.
QCoro::Task<> openingSteps(Build& build) {
  switch (build.kind) {
    case Kind::clean: {
      Json step = Json{{"rhythm", "clean"}};
      co_await runStep(build, "clean_up", std::move(step));
    }
      {
        Json step = Json{{"on", true}};
        co_await runStep(build, "set_captions", std::move(step));
      }
      break;
    case Kind::kinetic:
      // Before clean_up, so the music is chosen for the length the draft has before that step.
      co_await musicStep(build, 20);
      {
        Json step = Json{{"rhythm", "kinetic"}};
        co_await runStep(build, "clean_up", std::move(step));
      }
      {
        Json step = Json{{"on", true}, {"look", "bold"}, {"words", 2}};
        co_await runStep(build, "set_captions", std::move(step));
      }
      break;
    case Kind::story: {
      Json step = Json{{"rhythm", "story"}};
      co_await runStep(build, "clean_up", std::move(step));
    }
      // After clean_up, so here the length asked for is that of the cleaned edit.
      co_await musicStep(build, 22);
      {
        Json step = Json{{"on", true}};
        co_await runStep(build, "set_captions", std::move(step));
      }
      break;
  }
}

QCoro::Task<> cleanSteps(Build& build) {
  // Focus pulls need a camera track and auto zoom a screen track; a take with both gets both.
  if (build.hasCamera) {
    Json step = Json{{"key_phrases", true}};
    co_await runStep(build, "focus_pull", std::move(step));
  }
  if (build.hasScreen) co_await runStep(build, "auto_zoom", Json::object());
  // The project's own edit decides, not the draft.
  if (build.context->document.multicam) co_await runStep(build, "multicam_autocut", Json::object());
}

// Layouts, punch-ins and fog come first, then the hook title, then one effect for each beat. The
// spotlights are gathered on the way and sent in one call after the loop.
QCoro::Task<> kineticSteps(Build& build) {
  const TakeMoments& moments = *build.moments;
  const auto words = build.words;
  if (build.hasCamera) applyLayouts(build, InstantVersions::sectionSpans(moments, words, build.hasScreen, build.tall));
  // Punch-ins are added only when the take has both tracks.
  if (build.hasCamera && build.hasScreen) {
    Json step = Json{{"per_minute", 2}};
    co_await runStep(build, "punch_ins", std::move(step));
  }
  if (build.hasCamera) {
    Json step = Json{{"fog", 0.35}};
    co_await runStep(build, "set_atmosphere", std::move(step));
  }

  // The hook's words as a title; the beats start after it whether it was added or not.
  double notBefore = 0;
  // The hook is optional, and its range may lie outside the words or run backwards; in those cases
  // there is no title and the beats may start at 0.
  if (moments.hook && holds(words, moments.hook->words.first) && holds(words, moments.hook->words.last) &&
      moments.hook->words.first <= moments.hook->words.last) {
    std::string text;
    for (int i = moments.hook->words.first; i <= moments.hook->words.last; ++i)
      text += (text.empty() ? "" : " ") + words[std::size_t(i)].text;
    const double start = words[std::size_t(moments.hook->words.first)].startMs;
    const double end = words[std::size_t(moments.hook->words.last)].endMs;
    // A hook spoken in 900 ms is shown for 1500, one of 4000 ms for 2500.
    const double length = std::clamp(end - start, kHookShortestMs, kHookLongestMs);
    // With a start of 2000 and a length cut to 2500, beats begin after 4500 ms, though the hook
    // itself is spoken until 6000.
    notBefore = start + length;
    Json title{{"template", "kinetic-type"},
               {"source_ms", start},
               {"duration_ms", length},
               {"variables", {{"text", text}}},
               {"behind_person", build.hasCamera},
               {"title", "Hook"}};
    co_await runStep(build, "add_composition", std::move(title));
  }

  // Runs parallel to keyPhrases, one span for each phrase, because a beat's `phrase` is used below
  // as an index into keyPhrases.
  std::vector<KineticEmphasis::PhraseSpan> spans;
  for (const auto& p : moments.keyPhrases)
    if (holds(words, p.words.first) && holds(words, p.words.last))
      spans.push_back({words[std::size_t(p.words.first)].startMs, words[std::size_t(p.words.last)].endMs});
    else
      spans.push_back({NAN, NAN});  // keeps its index, never taken
  const auto beats = KineticEmphasis::beatsAfter(notBefore, spans, build.hasCamera);
  Json spotlight = Json::array();
  for (const auto& beat : beats) {
    const std::string& text = moments.keyPhrases[std::size_t(beat.phrase)].text;
    switch (beat.effect) {
      case KineticEmphasis::Effect::bigWords: {
        // The big words start with the phrase and stay 1800 ms, however long it takes to say.
        Json bigWords{{"template", "kinetic-type"},
                      {"source_ms", beat.fromMs},
                      {"duration_ms", static_cast<int>(kBigWordsMs)},
                      {"variables", {{"text", text}, {"accent", text}}},
                      {"behind_person", build.hasCamera},
                      {"title", text}};
        co_await runStep(build, "add_composition", std::move(bigWords));
        break;
      }
      case KineticEmphasis::Effect::callout: {
        // Placed at the end of the phrase, unlike the big words, so it comes once the phrase has
        // been said.
        Json step = Json{{"source_ms", beat.toMs}, {"text", text}, {"accent", text}};
        co_await runStep(build, "add_callout", std::move(step));
      } break;
      case KineticEmphasis::Effect::spotlight:
        // Collected and not sent at once; this tool takes seconds, so 4500 ms becomes 4.5.
        spotlight.push_back({{"from_s", beat.fromMs / 1000}, {"to_s", beat.toMs / 1000}});
        break;
    }
  }
  // A spotlight falls on the person, so without a camera track there is no call.
  if (build.hasCamera && !spotlight.empty()) {
    Json step = Json{{"spotlight", std::move(spotlight)}};
    co_await runStep(build, "set_person_look", std::move(step));
  }
  if (build.hasCamera) {
    Json step = Json{{"style", "kinetic"}};
    co_await runStep(build, "add_reactions", std::move(step));
  }
}

// Outline and layouts come first, then a card for each mention, then the reactions.
QCoro::Task<> storySteps(Build& build) {
  if (build.hasCamera) {
    Json step = Json{{"outline", 0.45}};
    co_await runStep(build, "set_person_look", std::move(step));
  }
  if (build.hasCamera)
    if (const EditSession* s = session(build)) {
      // Taken from the draft after the opening steps, so the layouts fit the cleaned timeline. It
      // is copied out because applyLayouts then submits a new draft to the same session.
      const auto segments = s->draft.timeline.segments;
      applyLayouts(build, InstantVersions::mentionSpans(*build.moments, build.words, segments));
    }
  for (const auto& mention : build.moments->mentions) {
    // storyCard subscripts the words without checking, so a mention with either end out of range
    // is dropped here, without a note.
    if (!holds(build.words, mention.words.first) || !holds(build.words, mention.words.last)) continue;
    co_await runStep(build, "add_composition", storyCard(mention, build.words, build.hasCamera));
  }
  if (build.hasCamera) {
    Json step = Json{{"style", "story"}};
    co_await runStep(build, "add_reactions", std::move(step));
  }
}

struct Built {
  EditDocument draft;
  std::vector<std::string> notes;
};

// Runs one build from opening the session to its stored draft. Context, moments and words are held
// by reference across every await, so the caller must keep them until the task is done.
QCoro::Task<Built> buildVersion(ToolHost& host, ToolRegistry& registry, const InstantMusicPicker& music, Kind kind,
                                const ProjectContext& context, const TakeMoments& moments,
                                std::span<const Word> words) {
  Build build;
  build.host = &host;
  build.registry = &registry;
  build.music = &music;
  build.kind = kind;
  build.context = &context;
  build.moments = &moments;
  build.words = words;
  build.path = context.bundle.url.string();
  // Must come before any step, since each one finds the draft through this key.
  build.key = beginScratchSession(host, build.path, "Instant version: " + instantTitle(kind), "Instant versions");
  build.hasCamera = hasTrack(context.manifest, ProjectBundle::Track::camera);
  build.hasScreen = hasTrack(context.manifest, ProjectBundle::Track::screen);
  // Read from the project's document once, before the steps run; vertical and portrait both count
  // as tall.
  const auto aspect = context.document.canvas.aspect;
  build.tall = aspect == CanvasStyle::Aspect::vertical || aspect == CanvasStyle::Aspect::portrait;

  co_await openingSteps(build);
  switch (kind) {
    case Kind::clean:
      co_await cleanSteps(build);
      break;
    case Kind::kinetic:
      co_await kineticSteps(build);
      break;
    case Kind::story:
      co_await storySteps(build);
      break;
  }

  // Empty when the session is gone. The error then ends the whole call, but versions saved by
  // earlier builds stay saved.
  auto draft = storeSessionDraft(host, build.key);
  if (!draft) throw ToolError("The session for " + instantTitle(kind) + " closed before it finished.");
  if (!build.notes.empty()) {
    std::string joined;
    for (const auto& note : build.notes) joined += (joined.empty() ? "" : "; ") + note;
    qCInfo(Log::ai(), "Instant %s skipped: %s", std::string(InstantVersions::rawText(kind)).c_str(), joined.c_str());
  }
  co_return Built{std::move(*draft), std::move(build.notes)};
}

// Every kind, in the order a call that names none gets them.
constexpr std::array kAllKinds{Kind::clean, Kind::kinetic, Kind::story};

// The kinds' names: the words `versions` may hold, and what it stands for when left out.
std::vector<std::string> kindWords() {
  std::vector<std::string> words;
  for (const Kind kind : kAllKinds) words.emplace_back(InstantVersions::rawText(kind));
  return words;
}

// The kinds asked for: a list of strings gives its kinds in order (others dropped,
// repeats kept); anything else all three.
std::vector<Kind> askedKinds(const Json& arguments) {
  const std::vector<Kind> all(kAllKinds.begin(), kAllKinds.end());
  const auto found = arguments.find("versions");
  if (found == arguments.end() || !found->is_array()) return all;
  // One entry that isn't a string makes the whole list count as not given. ["story", "other",
  // "story"] gives story twice, and an empty list passes this test and gives no versions at all.
  if (!std::ranges::all_of(*found, [](const Json& v) { return v.is_string(); })) return all;
  std::vector<Kind> out;
  for (const auto& v : *found)
    if (const auto kind = InstantVersions::kindNamed(v.get_ref<const std::string&>())) out.push_back(*kind);
  return out;
}

// The moments as the answer shows them: texts only, without word indices. A take without a hook
// has an empty string there.
Json momentsAnswer(const TakeMoments& moments) {
  Json keyPhrases = Json::array();
  for (const auto& p : moments.keyPhrases) keyPhrases.push_back(p.text);
  Json mentions = Json::array();
  for (const auto& m : moments.mentions) mentions.push_back(m.text);
  // Two section starts are answered as three sections, and none as one.
  return {{"picker", moments.picker},
          {"hook", moments.hook ? moments.hook->text : std::string()},
          {"keyPhrases", std::move(keyPhrases)},
          {"mentions", std::move(mentions)},
          {"sections", static_cast<std::int64_t>(moments.sectionStarts.size()) + 1}};
}

// The take's moments: the rules', replaced by the local model's checked draft when
// a model is set up on this computer and the take has at most 3000 words. The model
// is awaited, so the window goes on drawing while it thinks; a failed answer leaves
// the rules' moments and one log line.
QCoro::Task<TakeMoments> pickedMoments(std::span<const Word> words, const InstantMomentsModel& momentsModel) {
  if (words.empty()) co_return TakeMoments{};
  // Worked out even when a model is used: the rules' moments are the fallback, and fromDraft takes
  // them too.
  TakeMoments rules = TakeMoments::byRules(words);
  if (words.size() > MomentsRequest::kMostWords) co_return rules;
  // An injected source of the model wins; an empty one means the model from the settings, loaded
  // anew on each call.
  const LocalModel model = momentsModel ? momentsModel() : LocalModel(LLMProviderSettings::load(*Settings::standard()));
  if (!model.isAvailable()) co_return rules;
  const std::vector<WordRange> sentences = momentSentences(words);
  std::string failure;
  try {
    const Json answer =
        co_await model.respond(std::string(MomentsRequest::kInstructions), MomentsRequest::prompt(words, sentences),
                               MomentsRequest::draftSchema(), "MomentsDraft");
    // Inside the try, so an answer that can't be turned into a draft falls back to the rules just
    // like a failed request.
    co_return TakeMoments::fromDraft(MomentsRequest::draftFromJson(answer), words, sentences, rules);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  qCCritical(Log::ai(), "%s%s", std::string(MomentsRequest::kFellBack).c_str(), printable(failure).c_str());
  co_return rules;
}

QCoro::Task<ToolValue> makeInstantVersions(ToolHost& host, ToolRegistry& registry,
                                           std::shared_ptr<const InstantMusicPicker> music,
                                           std::shared_ptr<const InstantMomentsModel> momentsModel, Json arguments,
                                           ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Tested before the transcript is awaited, so the refusal comes at once and no scratch session
  // has been opened.
  if (context.inSession) throw ToolError(std::string(InstantVersionText::sessionOpen));
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  if (transcript.words.size() < InstantVersionText::leastWords)
    throw ToolError(std::string(InstantVersionText::tooLittleSpeech));
  const std::vector<Kind> kinds = askedKinds(arguments);
  // Picked once before the loop, so the model is asked at most once and all versions are built on
  // the same moments.
  const TakeMoments moments = co_await pickedMoments(transcript.words, *momentsModel);

  Json versions = Json::array();
  // The builds run one after another, each awaited and saved before the next opens its session.
  for (const Kind kind : kinds) {
    const Built built = co_await buildVersion(host, registry, *music, kind, context, moments, transcript.words);
    // Saved straight after its build, so a failure in a later kind doesn't lose this version.
    const EditVersion saved =
        EditVersion::save(built.draft, std::string(InstantVersionText::namePrefix) + instantTitle(kind),
                          context.bundle.url, std::nullopt, std::chrono::system_clock::now());
    Json entry{{"version", saved.id}, {"name", saved.name}, {"summary", saved.summary()}, {"what", instantWhat(kind)}};
    // Present only when some step left a note, so a missing "skipped" means no step reported a
    // failure.
    if (!built.notes.empty()) entry["skipped"] = built.notes;
    versions.push_back(std::move(entry));
  }
  co_return Json{
      {"versions", std::move(versions)}, {"moments", momentsAnswer(moments)}, {"note", InstantVersionText::note}};
}

// Keeps the digits and full stops of a word, in order.
std::string numberCharacters(std::string_view text) {
  std::string out;
  // A signed 32-bit offset, as ICU's UTF-8 macros work with.
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past one whole character and sets `c` to a negative value for malformed bytes,
    // which the next line then drops.
    U8_NEXT(text.data(), i, length, c);
    // "$1,200.50" gives "1200.50" and "50%" gives "50". Digits of other scripts are kept too, but
    // decimal() can't read those.
    if (c == '.' || (c >= 0 && u_isdigit(c))) out.append(text.substr(std::size_t(start), std::size_t(i - start)));
  }
  return out;
}

std::optional<double> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  // The fixed format takes no exponent. "200." reads as 200, so a full stop after a number does no
  // harm.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text has to be used up: "1.2.3" reads as 1.2 with ".3" left over and so gives
  // nothing.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string instantTitle(Kind kind) {
  std::string title(InstantVersions::rawText(kind));
  // Plain ASCII arithmetic, so the name must not be empty and must start with a letter from a to
  // z: 's' becomes 'S'.
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::string_view instantWhat(Kind kind) { return InstantVersions::description(kind); }

// Story takes the cinematic profile, the other kinds the upbeat one.
InstantMusicTaste instantMusicTaste(Kind kind) {
  const auto& profile = kind == Kind::story ? LumastoLibrary::cinematicProfile() : LumastoLibrary::upbeatProfile();
  return {{profile.genres.begin(), profile.genres.end()},
          {profile.energies.begin(), profile.energies.end()},
          {profile.moods.begin(), profile.moods.end()}};
}

// The tool's name and the start of its message; the text is cut so that a long error doesn't fill
// the answer.
std::string stepNote(std::string_view tool, std::string_view text) {
  return std::string(tool) + ": " + std::string(firstCharacters(text, InstantVersionText::noteCharacters));
}

// Makes the add_composition arguments for one mention. Both of its word indices must lie inside
// `words`; storySteps checks that before calling.
Json storyCard(const TakeMoments::Mention& mention, std::span<const Word> words, bool onStage) {
  const Word& first = words[std::size_t(mention.words.first)];
  Json card{{"source_ms", first.startMs}, {"duration_ms", static_cast<int>(kStoryCardMs)}, {"title", mention.text}};
  if (onStage) card["region"] = "stage";
  // A number that can't be read as a decimal, such as one written out in letters, falls through to
  // the title card below.
  if (mention.kind == TakeMoments::Mention::Kind::number)
    if (const auto value = decimal(numberCharacters(first.text))) {
      const bool several = mention.words.last > mention.words.first;
      card["template"] = "big-number";
      // "300 people," gives value 300 and label "people"; "40%" alone gives 40, an empty label and
      // the suffix "%". Only the first word is read for the value and only the last for the label.
      card["variables"] = {
          {"value", *value},
          {"label", several ? std::string(trimPunctuation(words[std::size_t(mention.words.last)].text)) : ""},
          {"suffix", first.text.find('%') != std::string::npos ? "%" : ""}};
      return card;
    }
  std::vector<std::string> parts;
  std::string_view rest = mention.text;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const auto part = rest.substr(0, space);
    // Two spaces in a row give an empty part, which is dropped so that it can't become the accent.
    if (!part.empty()) parts.emplace_back(part);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  std::string text;
  // Joins all but the last word, which becomes the accent: "Never give up" gives "Never give" and
  // "up". A single word leaves the text empty. Writing i + 1 < size keeps an empty list from
  // wrapping below zero.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) text += (i ? " " : "") + parts[i];
  card["template"] = "accent-title";
  card["variables"] = {{"text", text}, {"accent", parts.empty() ? std::string() : parts.back()}};
  return card;
}

std::vector<AgentTool> instantVersionTools(ToolHost& host, ToolRegistry& registry, InstantMusicPicker music,
                                           InstantMomentsModel momentsModel) {
  AgentTool tool;
  tool.name = "make_instant_versions";
  tool.heavy = true;
  tool.title = "Make instant versions";
  tool.description =
      "Build three ready edits of the take and save them as named versions: Clean (cleanup, usual captions, zooms on "
      "clicks), Kinetic (the hook and key phrases as big words behind the speaker, punch-ins, layout changing at each "
      "section) and Story (a card above the speaker for each number, name or quote). Moments are picked on device "
      "(a local model when one is set up, else rules). The current edit doesn't change; restore one with "
      "versions(action: restore). Takes a few seconds.";
  tool.declare({param::project(),
                // Words of no kind are dropped from the list.
                param::strings("versions", "Which to make (default all three)")
                    .suggesting(kindWords())
                    .defaultsTo(kindWords())});
  tool.remote = true;
  tool.toolset = "core";
  // The tool keeps bare pointers to the host and the registry, so both must outlive it and its
  // running builds.
  ToolHost* h = &host;
  ToolRegistry* r = &registry;
  // The catalogue the program carries; without one there is no music step.
  if (!music)
    music = [](const InstantMusicTaste& taste, const std::string& seed, double leastMs) -> std::optional<std::string> {
      const LumastoLibrary::MusicProfile profile{{taste.genres.begin(), taste.genres.end()},
                                                 {taste.energies.begin(), taste.energies.end()},
                                                 {taste.moods.begin(), taste.moods.end()}};
      // No track that fits gives nullopt, and musicStep then goes on without music.
      const auto track = LumastoLibrary::bestMusic(profile, seed, LumastoCatalog::bundled().music, leastMs);
      return track ? std::optional(track->id) : std::nullopt;
    };
  // Shared and const, so each running task holds its own reference and the picker stays alive
  // across the awaits even if the tool is destroyed.
  auto picker = std::make_shared<const InstantMusicPicker>(std::move(music));
  // The pointer is never null, so it can be dereferenced without a test; the function inside may
  // be empty, which pickedMoments checks.
  auto model = std::make_shared<const InstantMomentsModel>(std::move(momentsModel));
  tool.run = [h, r, picker, model](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return makeInstantVersions(*h, *r, picker, model, std::move(arguments), std::move(call));
  };
  return {std::move(tool)};
}

}  // namespace brevanto
