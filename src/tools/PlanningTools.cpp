// New cuts planned from a take's transcript, for the assistant: make_shorts (tall
// clips of whole sentences, each exported, the project's edit untouched) and
// punch_ins (short hard cuts to the camera on emphasised words, one undo step).
// Both hand the planning to the same model entry points as the command line.
#include <algorithm>
#include <cmath>
#include <stop_token>

#include "assistant/AgentTool.h"
#include "assistant/decisions/Judges.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "export/ExportCheck.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/edit/EditVersion.h"
#include "model/exportpresets/ExportPreset.h"
#include "model/planning/Condense.h"
#include "model/planning/PunchIns.h"
#include "model/planning/ShortMaker.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/FaceTrackMeasure.h"
#include "tools/HighlightTools.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoCamera = "This recording has no camera to punch in on.";
// Thrown by punch_ins, which doesn't wait for a transcript; make_shorts and condense await
// waitForTranscript instead.
constexpr std::string_view kNoTranscript = "No transcript yet; try again once it's transcribed.";
constexpr std::string_view kNoMoment = "No run of whole sentences 15\u201360 s long in this edit to make a short from.";
// Starts with a full stop because it is joined straight onto "Unknown preset" and the printed
// name.
constexpr std::string_view kPresetNames = ". Use universal1080, youtube4K, small1080, tiny720 or proRes.";
// These three feed both the declared `count` parameter and shortsCount, so the range the tool
// advertises and the one the code enforces stay the same.
constexpr int kDefaultShorts = 3;
constexpr int kFewestShorts = 1;
constexpr int kMostShorts = 10;
constexpr std::string_view kDefaultShortLayout = "auto";
constexpr std::string_view kDefaultShortPreset = "universal1080";
// Given to the export and again to the check of the written file. Both must use the same figure,
// or the check would measure a short against a level it wasn't made for.
constexpr double kShortLoudness = -14;

bool hasTrack(const Manifest& manifest, ProjectBundle::Track track) {
  return std::ranges::find(manifest.tracks, track) != manifest.tracks.end();
}

// Seconds to one decimal, halves away from zero.
double tenths(double ms) { return std::round(ms / 100) / 10; }

// Plans on the words and the current timeline, then hands the difference to changeProject as one
// titled change. Missing camera, missing words and an empty plan all leave before anything is
// changed.
QCoro::Task<ToolValue> punchIns(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  if (!hasTrack(context.manifest, ProjectBundle::Track::camera)) throw ToolError(std::string(kNoCamera));
  if (!context.transcript || context.transcript->words.empty()) throw ToolError(std::string(kNoTranscript));

  // Stays at the default when `per_minute` is absent, not a number, or not finite.
  double perMinute = PunchIns::defaultPerMinute;
  if (arguments.contains("per_minute") && arguments["per_minute"].is_number()) {
    const double given = arguments["per_minute"].get<double>();
    if (std::isfinite(given)) perMinute = given;
  }
  const auto made = PunchIns::make(context.document, context.transcript->words, perMinute);
  // Finding no moment is an ordinary answer with a note, not an error, and the project isn't
  // touched.
  if (made.count == 0) co_return Json{{"added", 0}, {"note", PunchIns::noMoments}};

  Json at = Json::array();
  // Start times are cut to whole milliseconds, not rounded: 1234.9 is reported as 1234.
  for (const auto& moment : made.planned) at.push_back(static_cast<std::int64_t>(std::trunc(moment.startMs)));
  // The plan goes into a copy, so that the untouched context.document is still there to compare
  // with. Only the timeline is replaced, so the changes passed on can concern nothing else in the
  // document.
  EditDocument changed = context.document;
  changed.timeline = made.timeline;
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, changed);
  const std::string note = co_await changeProject(std::move(changes), context, QString::fromLatin1("Punch-Ins"));
  Json answer = {{"added", made.count}, {"at_ms", std::move(at)}};
  if (!note.empty()) answer["note"] = note;
  co_return answer;
}

// Runs of up to eight sentences, 15 to 60 s, rated on all three questions.
constexpr HighlightAsk kShortsAsk{8, false, ShortMaker::shortestMs, ShortMaker::longestMs, {}};

// Moments come from the first source that yields any: the caller's own, then the decision model,
// then talking pace and length. Each chosen moment becomes its own edit document, which is
// face-measured, exported and checked before the next one starts. The project's own document is
// only read.
QCoro::Task<ToolValue> makeShorts(ToolHost& host, Json arguments,
                                  std::function<std::optional<DecisionClient>()> decisionClient, ToolCallContext call) {
  const std::stop_token stop = call.stop;
  ProjectContext context = projectContext(host, arguments, call);
  context.transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // A reference into `context`, which lives in this coroutine's frame and so stays valid across
  // the awaits below. Work sent to another thread takes its own copy.
  const Manifest& manifest = context.manifest;
  const std::vector<Manifest::CameraInfo> cameras = manifest.cameras.value_or(std::vector<Manifest::CameraInfo>{});

  const int count = shortsCount(arguments);
  const std::string layout = stringArgument(arguments, "layout").value_or(std::string(kDefaultShortLayout));
  const bool camera = hasTrack(manifest, ProjectBundle::Track::camera);
  const bool cameraFull = shortsCameraFull(layout, manifest);

  // Doubles as a flag: while it still says "given" and there are no given moments, nothing has
  // chosen yet, and the pace and length step further down takes over.
  std::string pickedBy = "given";
  GivenShortMoments given = givenShortMoments(arguments);
  ShortMaker::Shorts planned = ShortMaker::plan(context.document, given.moments, cameras, cameraFull);
  // `offered` is true once the caller passed at least one object, even an unusable one. The model
  // is then not asked, and if no usable moment was among them, pace and length choose. The
  // function itself may be empty and may also return no client, hence both tests.
  if (given.moments.empty() && !given.offered && decisionClient && decisionClient()) {
    // The decision model's best moments; when it cannot give any, pace and length decide.
    std::vector<Highlight> judged;
    try {
      // Any failure here is swallowed on purpose: the list is emptied, `best` stays empty, and the
      // choice falls through to pace and length instead of failing the call.
      judged = co_await judgeHighlights(host, arguments, call, decisionClient, kShortsAsk);
    } catch (const std::exception&) {
      judged.clear();
    }
    std::vector<ShortMaker::Moment> best;
    for (const auto& h : HighlightJudge::top(std::move(judged), count))
      best.push_back({h.sourceFromMs, h.sourceToMs, h.text, h.score});
    // The label and the plan change together, and only when the model gave something, so
    // `picked_by` names the source the shorts really came from.
    if (!best.empty()) {
      pickedBy = "decision model";
      planned = ShortMaker::plan(context.document, std::move(best), cameras, cameraFull);
    }
  }
  // Reached with nothing given and nothing judged. Unlike the two plans above, this one works from
  // the transcript's words and needs `count`, since no ready list of moments limits it.
  if (given.moments.empty() && pickedBy == "given") {
    pickedBy = "pace and length";
    planned = ShortMaker::plan(context.document, context.transcript->words, cameras, count, cameraFull);
  }
  if (planned.shorts.empty() && planned.refused.empty()) throw ToolError(std::string(kNoMoment));

  const std::string presetText = stringArgument(arguments, "preset").value_or(std::string(kDefaultShortPreset));
  const auto preset = shortsPreset(presetText);
  // Settled before the loop, so an unknown name is refused before any face measuring or export is
  // spent on it.
  if (!preset) throw ToolError("Unknown preset " + printable(presetText) + std::string(kPresetNames));

  const std::string stem = projectDisplayName(context.bundle, manifest);
  const std::string extension = ShortMaker::fileExtension(*preset);
  Json shorts = Json::array();
  // Numbered by the moment's place, so a moment that held nothing leaves its number out.
  for (const auto& made : planned.shorts) {
    const int k = made.number;
    // Looked at before each short begins; during an export the same token is passed along in the
    // options, so a stop request reaches both places.
    if (stop.stop_requested()) throw ToolError("The export was stopped.");
    // Refers into `planned`, which outlives the loop. The lambdas below capture it by value, so
    // each gets a whole copy of the document for its own thread.
    const EditDocument& document = made.document;
    // The composition frames each camera on its face from the stored face track;
    // measure the angles this short shows over its moment first.
    if (camera) {
      for (const auto& range : ShortMaker::faceRanges(document, made.moment.fromMs, made.moment.toMs)) {
        auto measure = [range, folder = context.bundle.url] {
          // Without a detector the measuring is skipped and the short is still exported.
          if (const auto detector = HaarFaceDetector::shared())
            measureFaceTrack(range.file, folder, {{range.fromMs, range.toMs}}, *detector);
          return true;
        };
        // Awaited one range at a time, so the measuring for this short has finished before its
        // export begins.
        co_await offMainThread(std::move(measure));
      }
    }
    // No plan means there is nothing to export for this short, and the call ends with the
    // empty-edit message.
    const auto plan = ShortMaker::exportPlan(document, manifest, *preset);
    if (!plan) throw ToolError(std::string(ExportError::kCannotWrite) + Exporter::kEmptyEdit + ".");

    // Must stay alive until the export has finished, because the render lambda holds its address
    // rather than a copy. It does, since the export is awaited within the same pass of the loop.
    OutputName destination = exportDestination(host, Json::object(), call, ShortMaker::fileName(stem, k), extension);
    auto render = [bundle = context.bundle, manifest, document, preset = *preset, plan = *plan, held = &destination,
                   stop] {
      ExportOptions options;
      options.name = held;
      options.stop = stop;
      // The progress callback does nothing: this tool reports only once all shorts are done.
      return Exporter::exportProject(
          bundle, manifest, document, preset, plan, false, kShortLoudness, held->path(), [](double) {}, options);
    };
    ExportedProject exported = co_await offMainThread(std::move(render));
    const fs::path written = exported.file;
    // Copied out of the context so that the check can own one. The pointer handed to
    // ExportCheck::run refers to the lambda's captured copy, which lives as long as the lambda
    // does.
    const Transcript transcript = *context.transcript;
    auto look = [written, document, manifest, transcript] {
      return ExportCheck::run(written, document, manifest, &transcript, kShortLoudness, false);
    };
    ExportCheck check = co_await offMainThread(std::move(look));
    // What the export had to leave out is known only from its result, so it is added to the check
    // before that is turned into JSON.
    check.addLeftOut(exported.leftOut);
    // `fromSeconds` and `toSeconds` are the moment's bounds, while `durationSeconds` is the length
    // of the short's own timeline, so it needn't equal their difference when the edit has cuts
    // inside the moment.
    shorts.push_back({{"file", written.string()},
                      {"fromSeconds", tenths(made.moment.fromMs)},
                      {"toSeconds", tenths(made.moment.toMs)},
                      {"durationSeconds", tenths(document.timeline.durationMs())},
                      {"text", made.moment.text},
                      {"check", check.toolJSON()}});
  }
  const auto upright = ShortMaker::uprightCamera(cameras);
  co_return Json{{"shorts", std::move(shorts)},
                 {"picked_by", pickedBy},
                 {"camera", upright ? "portrait " + *upright : std::string("cropped to the face")}};
}

// ---- condense ---------------------------------------------------------------------

constexpr double kDefaultCondenseMinutes = 20;
// Used as the declared minimum of `target_minutes` and as the floor in condenseTool, so the two
// agree.
constexpr double kShortestCondenseMinutes = 1;
constexpr bool kCleanUpFirst = true;
constexpr bool kJudgeByDefault = true;
constexpr bool kApplyByDefault = false;
// Two passages whose starts lie less than this apart are taken for the same one when ratings are
// matched back.
constexpr double kRatingMatchMs = 300;
// Limits the kept list and the dropped list separately; the counts in the answer are not limited.
constexpr std::size_t kListedPassages = 40;
constexpr std::string_view kByRules = "rules";
constexpr std::string_view kByRulesAndModel = "rules + decision model";
constexpr std::string_view kChangedWhileCondensing =
    "The project's edit changed while it was being condensed, so it was left as it is; run condense again.";

// Only a number or a boolean counts; anything else is as if it were absent.
std::optional<bool> switchArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end()) return std::nullopt;
  if (it->is_boolean()) return it->get<bool>();
  // Zero is off and every other number is on, so 1 and -2 both switch the option on. Text such as
  // "true" gives no value, and the caller's default applies.
  if (it->is_number()) return it->get<double>() != 0;
  return std::nullopt;
}

// Tenths, halves away from zero.
double tenthsOf(double value) { return std::round(value * 10) / 10; }

// Describes one passage briefly: its times, its score to two decimals and its first twelve words
// instead of the full text.
Json passageSummary(const Condense::Passage& p) {
  std::string opening;
  int words = 0;
  std::size_t at = 0;
  while (words < 12 && at < p.text.size()) {
    // With no further space, find returns npos, and the minimum turns that into the end of the
    // text, so the last word is taken too.
    const std::size_t end = std::min(p.text.find(' ', at), p.text.size());
    // Two spaces in a row give an empty piece, which is neither added nor counted. In "so  we" the
    // pieces are 0–2 "so", 3–3 empty and 4–6 "we", giving "so we" and a count of two.
    if (end > at) {
      if (!opening.empty()) opening += ' ';
      opening += p.text.substr(at, end - at);
      ++words;
    }
    at = end + 1;
  }
  // `section` counts from zero and `topic` from one, so section 0 is shown as topic 1.
  Json out = {{"fromSeconds", tenths(p.startMs)},
              {"toSeconds", tenths(p.endMs)},
              {"score", std::round(p.score * 100) / 100},
              {"opening", opening},
              {"topic", p.section + 1}};
  if (p.note) out["note"] = *p.note;
  if (p.locked) out["locked"] = true;
  return out;
}

// The one-click clean-up with every option at its default, cuts a protected word
// holds back left out; it lives only inside the condensed edit.
QCoro::Task<Timeline> cleanedUp(ToolHost& host, const ProjectContext& context, ToolCallContext call) {
  // `context` is held by reference across the await below. That works because condenseTool awaits
  // this coroutine at once and keeps the context in its own frame; don't start it and let the
  // caller go on.
  const Transcript& transcript = *context.transcript;
  const Timeline& before = context.document.timeline;
  Timeline working = before;
  Json project = Json::object();
  // Names the project by its folder, so the clean-up looks at the same project this call resolved.
  // Nothing else is passed, which is what leaves the options at their defaults.
  project["project"] = context.bundle.url.string();
  const CleanupFound found = co_await cleanupCuts(host, std::move(project), call);
  std::vector<CleanupCut> open;
  for (const auto& cut : found.cuts)
    if (!cut.protectedBy) open.push_back(cut);
  // With no cut left to make, `working` is still the copy of the original timeline and is returned
  // as it is.
  if (!open.empty())
    working =
        EditApplier::apply(chosenCutsOperations(open, transcript.words, before), working, context.transcript).timeline;
  co_return working;
}

// The condensed plan, and whether the rules alone or the rules and the model judged it.
struct JudgedPlan {
  // Holds the condensed timeline and also the selection, from which condenseSummary reads the
  // passages and their scores.
  Condense::Plan plan;
  std::string judgedBy;
};

// The rules first; the passages they found are then rated by the decision model,
// and the plan made again with the rated scores.
QCoro::Task<JudgedPlan> judgedPlan(const Timeline& working, const Transcript& transcript,
                                   std::optional<std::string_view> locale, double targetMs, bool rate,
                                   const std::function<std::optional<DecisionClient>()>& judge) {
  std::vector<RetakeJudge::Sentence> sentences;
  std::vector<Condense::Passage> found;
  // Condense calls this with the sentences and passages it found. They are copied out because the
  // span owns nothing, and the rating below needs them after condense has returned. The scores are
  // left alone, so this first plan follows the rules only.
  const auto keep = [&](std::span<const RetakeJudge::Sentence> s, std::vector<Condense::Passage>& p) {
    sentences.assign(s.begin(), s.end());
    found = p;
  };
  Condense::Plan plan;
  try {
    plan = Condense::condense(working, transcript.words, locale, targetMs, keep, false);
  } catch (const Error& e) {
    // Rethrown as a ToolError with the same text, as the tools here report their failures.
    throw ToolError(e.what());
  }
  std::string judgedBy(kByRules);
  // The client is asked for only when rating is wanted and a source for it exists; otherwise it
  // stays empty and the rules' plan stands.
  std::optional<DecisionClient> client = rate && judge ? judge() : std::nullopt;
  if (client && !found.empty()) {
    std::vector<HighlightJudge::Candidate> candidates;
    // One candidate for each passage, with the passage's own bounds, so the ratings that come back
    // can be matched to passages by start time.
    for (const auto& p : found) candidates.push_back({p.from, p.to});
    std::vector<Highlight> rated;
    try {
      rated = co_await HighlightJudge::find(sentences, candidates, *client, false, HighlightJudge::Weights{},
                                            HighlightJudge::toolWindow);
    } catch (const std::exception&) {
      rated.clear();  // the rules alone decide
    }
    // No ratings, whether from a failure or an empty reply, leaves the first plan and the label
    // "rules" in place.
    if (!rated.empty()) {
      judgedBy = kByRulesAndModel;
      const auto blend = [&rated](std::span<const RetakeJudge::Sentence>, std::vector<Condense::Passage>& passages) {
        for (auto& p : passages) {
          const auto match = std::find_if(rated.begin(), rated.end(), [&](const Highlight& h) {
            // Compares start times instead of relying on the order or number of ratings. The
            // difference must be under 300 ms: starts at 60,000 and 60,250 match, 60,000 and
            // 60,300 don't.
            return std::abs(h.sourceFromMs - p.startMs) < kRatingMatchMs;
          });
          // The plain average of both scores: 0.6 by the rules and 0.8 by the model give 0.7. A
          // passage without a matching rating keeps its rule score.
          if (match != rated.end()) p.score = (p.score + match->score) / 2;
        }
      };
      try {
        // Runs on the same timeline, words and target as the first time, with only the scores
        // changed by `blend`. A whole new run is needed because the first plan chose its passages
        // with the old scores.
        plan = Condense::condense(working, transcript.words, locale, targetMs, blend, false);
      } catch (const Error& e) {
        throw ToolError(e.what());
      }
    }
  }
  co_return JudgedPlan{std::move(plan), std::move(judgedBy)};
}

// What the call answers: the lengths before and after, the passages kept and
// dropped, and who judged them.
Json condenseSummary(const Timeline& before, const Condense::Plan& plan, const std::string& judgedBy) {
  const auto& selection = plan.selection;
  int topics = 0;
  // The highest section number plus one, so sections 0, 1 and 2 give three topics; no passages
  // give zero.
  for (const auto& p : selection.passages) topics = std::max(topics, p.section + 1);
  Json kept = Json::array();
  Json dropped = Json::array();
  for (std::size_t i = 0; i < selection.passages.size(); ++i) {
    // `kept` holds indices into `passages`, and the binary search relies on them being in
    // ascending order. If that order were lost, kept passages could be listed as dropped.
    const bool isKept = std::binary_search(selection.kept.begin(), selection.kept.end(), static_cast<int>(i));
    Json& list = isKept ? kept : dropped;
    // Further passages are left off the list in their order, not by score. With 50 kept, the first
    // 40 are listed while `passagesKept` still says 50.
    if (list.size() < kListedPassages) list.push_back(passageSummary(selection.passages[i]));
  }
  return {{"minutesBefore", tenthsOf(before.durationMs() / 60000)},
          {"minutesAfter", tenthsOf(plan.condensed.durationMs() / 60000)},
          {"passagesKept", selection.kept.size()},
          {"passages", selection.passages.size()},
          {"judgedBy", judgedBy},
          {"topics", topics},
          {"kept", std::move(kept)},
          {"dropped", std::move(dropped)}};
}

// Works on copies throughout: an optional clean-up, then the condensed plan, then the lock check,
// and only at the end either a change to the project or a saved version. The summary is the same
// for both endings.
QCoro::Task<ToolValue> condenseTool(ToolHost& host, Json arguments,
                                    std::function<std::optional<DecisionClient>()> judge, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  context.transcript = co_await waitForTranscript(host, context, kTranscriptWait);

  double minutes = kDefaultCondenseMinutes;
  if (const auto it = arguments.find("target_minutes"); it != arguments.end() && it->is_number())
    minutes = it->get<double>();
  // Gives the number used in the undo title and the version name; a length it can't turn into one
  // is refused here, before the clean-up and the model are run.
  const auto whole = Condense::wholeMinutes(minutes);
  if (!whole) throw ToolError("Pass target_minutes as a number of minutes.");
  // A smaller request is raised to one minute, so 0.5 becomes 1 and the target is never below
  // 60,000 ms.
  minutes = std::max(kShortestCondenseMinutes, minutes);
  const double targetMs = minutes * 60000;
  const bool cleanUp = switchArgument(arguments, "cleanup").value_or(kCleanUpFirst);
  const bool rate = switchArgument(arguments, "judge").value_or(kJudgeByDefault);
  const bool apply = switchArgument(arguments, "apply").value_or(kApplyByDefault);

  const Transcript& transcript = *context.transcript;
  // An empty locale is passed on as no locale at all. The view points into the transcript held by
  // `context`, so it stays valid while the plan is awaited.
  const auto locale = transcript.locale.empty() ? std::nullopt : std::optional<std::string_view>(transcript.locale);
  // Kept apart from `working` so that `minutesBefore` is the length of the project's edit as it
  // stands, before the clean-up.
  const Timeline& before = context.document.timeline;

  Timeline working = before;
  if (cleanUp) working = co_await cleanedUp(host, context, call);
  const JudgedPlan judged = co_await judgedPlan(working, transcript, locale, targetMs, rate, judge);
  const Condense::Plan& plan = judged.plan;

  // Starts from the whole document, so everything but the timeline is carried over unchanged into
  // the applied edit or the saved version.
  EditDocument condensed = context.document;
  condensed.timeline = plan.condensed;
  // Compares the original with the condensed edit ahead of both endings, so neither the project
  // nor a version is written before the locks have been looked at.
  checkLocks(context.document, condensed, context);

  Json answer = condenseSummary(before, plan, judged.judgedBy);
  if (apply) {
    // The condensed edit was cut from the edit as it stood when the call began; the
    // waits above may have let the person (or another tool) change it. Replacing the
    // edit now would drop those changes, so they win and the call is refused.
    if (projectContext(host, arguments, call).document != context.document)
      throw ToolError(std::string(kChangedWhileCondensing));
    const QString title = QString::fromStdString("Condense to " + std::to_string(*whole) + " min");
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, condensed);
    co_await changeProject(std::move(changes), context, title);
    answer["applied"] = true;
  } else {
    const std::string name = Condense::versionName(*whole);
    // The answer quotes the name the save returned rather than the one asked for, since that is
    // the name to restore by.
    const EditVersion saved =
        EditVersion::save(condensed, name, context.bundle.url, std::nullopt, std::chrono::system_clock::now());
    answer["version"] = saved.name;
    answer["note"] =
        "The project's edit is unchanged. Restore it with versions(action: restore, version: \"" + saved.name + "\").";
  }
  co_return answer;
}

}  // namespace

// Turns `count` into a usable number whatever was sent: 2.9 becomes 2, 0 becomes 1 and 25 becomes
// 10, while a missing, non-numeric or infinite value gives the default of 3.
int shortsCount(const Json& arguments) {
  const auto it = arguments.find("count");
  if (it == arguments.end() || !it->is_number()) return kDefaultShorts;
  const double n = it->get<double>();
  if (!std::isfinite(n)) return kDefaultShorts;
  // Clamped while still a double, because converting a number too large for an int would be
  // undefined; 1e12 becomes 10 first.
  return static_cast<int>(std::clamp(std::trunc(n), double(kFewestShorts), double(kMostShorts)));
}

// Reads the caller's moments one by one and skips bad entries instead of failing the call. An
// entry from 12.5 to 40 seconds becomes 12,500 to 40,000 ms, with no text and a score of 1.
GivenShortMoments givenShortMoments(const Json& arguments) {
  GivenShortMoments out;
  const auto list = arguments.find("moments");
  if (list == arguments.end() || !list->is_array()) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    // Set before the times are looked at, so an object with unusable times still counts as offered
    // and makeShorts won't ask the model. Entries that aren't objects don't set it.
    out.offered = true;
    const auto from = item.find("from_seconds");
    const auto to = item.find("to_seconds");
    if (from == item.end() || to == item.end() || !from->is_number() || !to->is_number()) continue;
    const double fromMs = from->get<double>() * 1000;
    const double toMs = to->get<double>() * 1000;
    // Tested after the conversion, so a product that overflows to infinity is caught too. Empty
    // and reversed moments are dropped as well.
    if (!std::isfinite(fromMs) || !std::isfinite(toMs) || !(toMs > fromMs)) continue;
    out.moments.push_back({fromMs, toMs, "", 1.0});
  }
  return out;
}

bool shortsCameraFull(const std::string& layout, const Manifest& manifest) {
  if (!hasTrack(manifest, ProjectBundle::Track::camera)) return false;
  // A manifest without a camera list counts as zero cameras, so "auto" then keeps each part's
  // layout even when there is a camera track.
  const std::size_t cameras = manifest.cameras ? manifest.cameras->size() : 0;
  // "camera" needs only the camera track checked above; "auto" also needs two listed cameras. Any
  // other text, "keep" included, gives false.
  return layout == "camera" || (layout == "auto" && cameras >= 2);
}

// The name must equal a standard preset's id exactly, case included; otherwise the caller gets
// nothing and words the error itself.
std::optional<ExportPreset> shortsPreset(const std::string& name) {
  for (const auto& preset : ExportPreset::standard())
    if (preset.id() == name) return preset;
  return std::nullopt;
}

// Fills in the description of a tool but no parameters and no `run`; whoever calls it must add
// what the tool needs before it can be used.
AgentTool coreFamilyTool(std::string name, std::string title, std::string description, bool readOnly, bool remote) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.readOnly = readOnly;
  tool.remote = remote;
  tool.toolset = "core";
  return tool;
}

// Like coreFamilyTool, but declares the parameters and sets `remote` itself, leaving `readOnly` at
// AgentTool's default. `run` is still for the caller to set.
AgentTool editingTool(std::string name, std::string title, std::string description,
                      std::vector<ToolParameter> parameters) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.declare(std::move(parameters));
  tool.remote = true;
  tool.toolset = "core";
  return tool;
}

std::vector<AgentTool> punchInTools(ToolHost& host) {
  // The lambda keeps this pointer, not a copy of the host, so the host must outlive the returned
  // tools.
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "punch_ins", "Punch in on key words",
      "Cut to the camera full frame for about a second on the words that land a point (an exclamation, a sentence's "
      "last word, a number, a strong word), then cut back: emphasis for explainers on a split or card layout. "
      "`per_minute` (1\u20138), at least 6 s apart, none in the first 2 s or a video under 15 s. Hard cuts "
      "in and out, no fades. One undo step. Needs the transcript and a camera.",
      {param::project(), param::number("per_minute", "How many a minute")
                             .range(PunchIns::fewestPerMinute, PunchIns::mostPerMinute)
                             .clamped()
                             .defaultsTo(PunchIns::defaultPerMinute)});
  tool.run = [h](Json arguments, ToolCallContext call) { return punchIns(*h, std::move(arguments), std::move(call)); };
  return {std::move(tool)};
}

// Reads the settings each time it is called, so a model chosen after the tools were built is found
// by the next call that asks.
std::optional<DecisionClient> configuredDecisionClient() {
  const auto settings = Settings::standard();
  return DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared());
}

std::vector<AgentTool> shortsTools(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient) {
  ToolHost* h = &host;
  AgentTool condense = editingTool(
      "condense", "Condense a long recording",
      "Turns a long recording (a livestream, a long call or talk) into a shorter long-form video: it cleans up first "
      "(fillers, pauses; protected words stay), splits the talk into passages of 20\u201390 s at natural pauses, "
      "scores each (talking density, content, stream chatter like \"can you hear me\" or reading chat, fillers; plus "
      "the decision model's rating when one is set up), finds topic sections (about one per 8 min, where the "
      "vocabulary changes), and keeps the intro, each topic's best passage, then the best of the rest, in their "
      "original order up to `target_minutes`. Locked stretches always stay. Saved as the version \"Condensed \u00b7 N "
      "min\" (the project's edit is unchanged) unless `apply` is true. Returns what was kept and dropped with times, "
      "so you can restore a passage with restore_range. For clips afterwards, make_shorts on the result.",
      {param::project(),
       param::number("target_minutes", "Length to aim for")
           .atLeast(kShortestCondenseMinutes, "min")
           .clamped()
           .defaultsTo(kDefaultCondenseMinutes),
       param::boolean("cleanup", "Clean up fillers and pauses first").defaultsTo(kCleanUpFirst),
       param::boolean("judge", "Also ask the decision model to rate passages when one is set up")
           .defaultsTo(kJudgeByDefault),
       param::boolean("apply", "Make it the project's edit instead of saving a version").defaultsTo(kApplyByDefault)});
  condense.heavy = true;
  // Must come before both lambdas, as each captures its own copy: set later, `condense` would keep
  // an empty function and never ask a model.
  if (!decisionClient) decisionClient = configuredDecisionClient;
  condense.run = [h, decisionClient](Json arguments, ToolCallContext call) {
    return condenseTool(*h, std::move(arguments), decisionClient, std::move(call));
  };
  AgentTool tool = editingTool(
      "make_shorts", "Make shorts",
      "Makes 9:16 shorts from a take and exports them: each is one moment (whole sentences, 15\u201360 s) cut from the "
      "edit, with captions, the camera framed on the face (a portrait iPhone angle is used as-is when the take has "
      "one; multi-camera cutaways stay), without the long version's overlays. Pass `moments` [{from_seconds, "
      "to_seconds}] (recording time, e.g. from find_highlights) or let it pick `count` (1\u201310): with "
      "the decision model when there's a Varnex key, else by talking pace and length. `layout`: auto (camera full "
      "frame when the take has 2+ cameras, else each part keeps its layout, re-laid tall), camera, or keep. Returns "
      "each file; give them to draft_posts to schedule. Leaves the project's own edit unchanged.",
      {param::project(),
       param::integer("count", "How many shorts")
           .range(kFewestShorts, kMostShorts)
           .clamped()
           .defaultsTo(kDefaultShorts),
       param::list("moments", "Optional [{from_seconds, to_seconds}] in recording time",
                   {{"type", "object"}, {"description", "A moment"}}),
       param::string("layout", "auto, camera or keep", {"auto", "camera", "keep"}).defaultsTo(kDefaultShortLayout),
       param::string("preset", "Export preset").defaultsTo(kDefaultShortPreset)});
  tool.heavy = true;
  tool.run = [h, decisionClient](Json arguments, ToolCallContext call) {
    return makeShorts(*h, std::move(arguments), decisionClient, std::move(call));
  };
  return {std::move(condense), std::move(tool)};
}

}  // namespace brevanto
