// plan_video, get_plan, approve_plan and apply_plan: a whole product video
// storyboarded from one recording, proposed to the person, approved by them on the
// storyboard card and then built into an edit session's draft.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "assistant/decisions/PlanScoring.h"
#include "compositor/BuiltInTemplates.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "layouts/OverlayAspects.h"
#include "model/composition/CompositionTemplate.h"
#include "model/plans/PlanCheck.h"
#include "model/plans/PlanEdits.h"
#include "model/plans/PlanTable.h"
#include "model/plans/VideoPlan.h"
#include "platform/async/OffMainThread.h"
#include "session/EditDrafts.h"
#include "tools/PlanTools.h"

#include "model/directions/CustomDirections.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// A call may bring one to this many storyboards; planVideo refuses an empty list or a longer one
// before it waits for the transcript.
constexpr std::size_t kMostCandidates = 3;
constexpr std::size_t kSessionTitle = 60;
// Counts only the on-screen text inside a graphic's title; the part label and ": " come on top, so
// addedByPlan can still match the label however long the text is.
constexpr std::size_t kGraphicTitle = 40;
// Added to a part's start, so its graphic comes in just after the cut: a beat starting at 12000 ms
// gets its graphic at 12300 ms.
constexpr double kGraphicDelayMs = 300;
// Length of an end card whose storyboard gives no duration of its own.
constexpr double kEndCardMs = 4000;

// ---- reading and saving the plan --------------------------------------------------

// A plan.json that does not read is set aside; `note` then says where.
std::optional<VideoPlan> savedPlan(ToolHost& host, const fs::path& bundle, std::string* note = nullptr) {
  // When the host keeps a plan table, reads go through it, as saves do in savePlan; the file in
  // the bundle is read directly only without one. Both functions must choose the same way, or a
  // plan saved through one route would be looked up through the other.
  if (PlanTable* table = host.videoPlans()) return table->plan(bundle, note);
  auto read = VideoPlan::load(bundle);
  if (note && read.wasSetAside()) *note = read.note();
  return std::move(read.content);
}

// The sentence of an earlier plan.json that did not read and was set aside; empty otherwise.
std::string savePlan(ToolHost& host, const VideoPlan& plan, const fs::path& bundle) {
  if (PlanTable* table = host.videoPlans()) return table->save(plan, bundle);
  return plan.save(bundle);
}

// Gives the tools that need an existing plan either that plan or a ToolError. If a plan file was
// there but could not be read, the error opens with the note saying where it was set aside, so the
// caller can tell a damaged plan from one never made.
VideoPlan requirePlan(ToolHost& host, const fs::path& bundle) {
  std::string setAside;
  auto plan = savedPlan(host, bundle, &setAside);
  if (!plan)
    throw ToolError(setAside.empty() ? std::string(PlanText::noPlan) : setAside + " " + std::string(PlanText::noPlan));
  return std::move(*plan);
}

// ---- plan_video -------------------------------------------------------------------

Json objectArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  // A missing key and an explicit null both become an empty object, so the decoder reports what is
  // missing. Any other value passes through unchanged, even one of the wrong type, and is left for
  // the decoder to reject.
  return it == arguments.end() || it->is_null() ? Json::object() : *it;
}

Json listArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  return it == arguments.end() || it->is_null() ? Json::array() : *it;
}

// Decodes every storyboard or none: the first bad one ends the call.
std::vector<Storyboard> decodeCandidates(const Json& list) {
  if (!list.is_array()) throw DecodingError::typeMismatch("a list");
  std::vector<Storyboard> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      out.push_back(Storyboard::fromJson(list[i]));
    } catch (JsonError& e) {
      // Puts the list position in front of the error's path, so the message says which candidate
      // is wrong. The bare throw passes on the same object with its dynamic type, which
      // describeDecodingError needs for its casts.
      e.prependIndex(i);
      throw;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(separator)) + p;
  return out;
}

// Rounds to two decimals for the answer only, so 0.4567 is shown as 0.46. Ranking uses the
// unrounded composite, so two rows can show the same score and still have a definite order.
double rounded2(double value) { return std::round(value * 100) / 100; }

// The single number candidates are ranked by. The four weights add up to 1, and must-include
// coverage then scales the sum. Hook 0.8, fit 0.6, story 0.6 and pacing 0.5 give 0.24 + 0.15 +
// 0.15 + 0.1 = 0.64; with coverage 0.5 the factor is 0.75 and the result 0.48.
double composite(const PlanScoring::Scores& s) {
  // Zero coverage halves the score rather than wiping it out, and a brief without must-include
  // points has no coverage score and loses nothing.
  const double m = s.mustInclude ? 0.5 + 0.5 * *s.mustInclude : 1.0;
  return (0.3 * s.hook + 0.25 * s.fit + 0.25 * s.story + 0.2 * s.pacing) * m;
}

std::set<std::string> builtInTemplateIds() {
  std::set<std::string> ids;
  for (const auto& t : builtInTemplates()) ids.insert(t.id);
  return ids;
}

// Picks the brief's fields the decision model gets to see. A brief without a direction is sent as
// "freestyle", so the field is there in every request.
Json briefForScoring(const VideoBrief& brief) {
  return {
      {"goal", brief.goal}, {"audience", brief.audience},       {"lengthSeconds", brief.lengthSeconds},
      {"tone", brief.tone}, {"mustInclude", brief.mustInclude}, {"direction", brief.direction.value_or("freestyle")}};
}

// The decision model's scores of the candidates that passed their checks, with a note
// when none passed, none could be asked or the scoring failed.
struct CandidateScores {
  // One slot per candidate, in the order submitted. A slot stays empty for a candidate that failed
  // its checks or got no scores, so it can be indexed with the same number as the checks.
  std::vector<std::optional<PlanScoring::Scores>> scores;
  std::optional<std::string> note;
};

// Asks the decision model about all valid candidates in one request. The parameters are references
// held across the await, so the caller must keep them alive until the task ends; planVideo does so
// by awaiting it at once.
QCoro::Task<CandidateScores> scoreCandidates(const VideoBrief& brief, const std::vector<PlanCheck::Result>& checks,
                                             const std::vector<std::size_t>& valid, const Transcript& transcript,
                                             const std::function<std::optional<DecisionClient>()>& decisionClient) {
  CandidateScores out{std::vector<std::optional<PlanScoring::Scores>>(checks.size()), std::nullopt};
  auto& scores = out.scores;
  auto& note = out.note;
  if (valid.empty()) {
    note = PlanText::nonePassed;
  } else if (const std::optional<DecisionClient> client = decisionClient()) {
    const bool hasMust = !brief.mustInclude.empty();
    Json summaries = Json::array();
    std::map<std::string, DecisionClient::Question> questions;
    // Here j is the position among the valid candidates, not the candidate's own index. With three
    // candidates of which the second failed, valid is {0, 2}, so the questions for j = 1 are about
    // candidate 2. Summaries, questions and the reading of answers below must all use this
    // numbering.
    for (std::size_t j = 0; j < valid.size(); ++j) {
      const PlanCheck::Result& check = checks[valid[j]];
      // Summarises the storyboard that came out of the check, the same one that is saved if this
      // candidate is chosen.
      summaries.push_back(PlanScoring::summary(check.storyboard, transcript.words, check.keptSeconds));
      questions.merge(PlanScoring::questions(static_cast<int>(j), hasMust));
    }
    Json state{{"about", std::string(PlanText::scoringAbout)},
               {"brief", briefForScoring(brief)},
               {"candidates", std::move(summaries)}};
    try {
      const auto answers = co_await client->ask(std::move(state), std::move(questions));
      for (std::size_t j = 0; j < valid.size(); ++j)
        scores[valid[j]] = PlanScoring::scores(answers, static_cast<int>(j), hasMust);
    } catch (const std::exception& e) {
      // A failed request does not fail plan_video: the note goes into the answer, and the caller
      // can still call again with `pick`.
      note = "Scoring failed (" + std::string(e.what()) + "); pick a candidate yourself with `pick`.";
    }
  } else {
    note = PlanText::notScored;
  }
  co_return out;
}

// One row per candidate in ranked order: its checks, and its scores when it has them.
Json rankedRows(const std::vector<Storyboard>& candidates, const std::vector<PlanCheck::Result>& checks,
                const std::vector<std::optional<PlanScoring::Scores>>& scores, const std::vector<std::size_t>& ranked) {
  Json rows = Json::array();
  for (const std::size_t i : ranked) {
    // Numbered from 1, as `pick` expects, and by submitted position rather than rank, so a caller
    // can copy this number straight into `pick`.
    Json row{{"candidate", i + 1},
             {"title", candidates[i].title},
             {"valid", checks[i].problems.empty()},
             {"problems", checks[i].problems},
             {"keptSeconds", checks[i].keptSeconds},
             {"targetSeconds", checks[i].targetSeconds}};
    // Rows without scores leave out both score fields instead of showing zeros, which would read
    // as a bad rating.
    if (const auto& s = scores[i]) {
      row["score"] = rounded2(composite(*s));
      Json parts{{"hook", rounded2(s->hook)},
                 {"fit", rounded2(s->fit)},
                 {"story", rounded2(s->story)},
                 {"pacing", rounded2(s->pacing)}};
      if (s->mustInclude) parts["coversMustInclude"] = rounded2(*s->mustInclude);
      row["scores"] = std::move(parts);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The candidate the call picks, or else the best ranked valid one when there is a
// single valid one or any were scored.
std::optional<std::size_t> chosenCandidate(const Json& arguments, const std::vector<PlanCheck::Result>& checks,
                                           const std::vector<std::optional<PlanScoring::Scores>>& scores,
                                           const std::vector<std::size_t>& valid,
                                           const std::vector<std::size_t>& ranked) {
  // A number however large or small: compared as a double, never converted raw.
  if (const auto pick = numberArgument(arguments, "pick")) {
    // Fractions are cut off before the range check, so 2.7 means candidate 2, at index 1, and 0.9
    // becomes 0 and is refused.
    const double p = std::trunc(*pick);
    if (p < 1 || p > static_cast<double>(checks.size()))
      throw ToolError("`pick` is 1–" + std::to_string(checks.size()) + ".");
    const auto index = static_cast<std::size_t>(p) - 1;
    // An explicit pick overrides the ranking but not the checks: a candidate with problems is
    // refused and its problems are listed in the error.
    if (!checks[index].problems.empty())
      throw ToolError("Candidate " + std::to_string(index + 1) +
                      " has problems: " + joined(checks[index].problems, " "));
    return index;
  }
  // Without a pick, something must justify the choice. Two valid candidates and no scores give
  // nullopt and leave the choice to the caller; a single valid one needs no scores. Ranked puts
  // the highest score first, so the first candidate without problems is the winner.
  const bool anyScored = std::ranges::any_of(scores, [](const auto& s) { return s.has_value(); });
  if (valid.size() == 1 || anyScored)
    for (const std::size_t i : ranked)
      if (checks[i].problems.empty()) return i;
  return std::nullopt;
}

// Runs in the order decode, check, score, rank, choose, save. A plan is saved only once a
// candidate is chosen, so every earlier exit, by error or with just the ranking, leaves the stored
// plan as it was. The arguments and call context are taken by value because they are used across
// awaits.
QCoro::Task<ToolValue> planVideo(ToolHost& host, ToolRegistry& registry,
                                 std::function<std::optional<DecisionClient>()> decisionClient, Json arguments,
                                 ToolCallContext call) {
  VideoBrief brief;
  std::vector<Storyboard> candidates;
  try {
    brief = VideoBrief::fromJson(objectArgument(arguments, "brief"));
    candidates = decodeCandidates(listArgument(arguments, "candidates"));
  } catch (const std::exception& e) {
    // Decoding errors of any kind are turned into one ToolError that names the place and ends with
    // a pointer to the expected shape.
    throw ToolError(std::string(PlanText::unreadable) + describeDecodingError(e) + std::string(PlanText::seeShape));
  }
  if (candidates.empty() || candidates.size() > kMostCandidates) throw ToolError(std::string(PlanText::candidateCount));

  const ProjectContext context = projectContext(host, arguments, call);
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // Given to the check so that it knows which template ids exist. applyPlan passes nullopt
  // instead, and a template it cannot find there becomes a to-do.
  const auto templates = std::optional(builtInTemplateIds());
  const double durationMs = context.document.timeline.sourceDurationMs;

  std::vector<PlanCheck::Result> checks;
  std::vector<std::size_t> valid;  // candidate indices, in scoring order
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Each candidate adds exactly one result, so checks[i] and candidates[i] belong together; the
    // index lists valid and ranked both rely on that.
    checks.push_back(candidates[i].validate(brief, transcript.words, templates, durationMs));
    if (checks.back().problems.empty()) valid.push_back(i);
  }

  const CandidateScores scored = co_await scoreCandidates(brief, checks, valid, transcript, decisionClient);
  const auto& scores = scored.scores;
  const auto& note = scored.note;
  // Sort key with three bands: scored candidates by composite, then valid but unscored ones at -1,
  // then those with problems at -2. The stable sort keeps the submitted order within a tie, so
  // with no scores at all the valid candidates stay in the order they came.
  const auto key = [&](std::size_t i) {
    if (!checks[i].problems.empty()) return -2.0;
    return scores[i] ? composite(*scores[i]) : -1.0;
  };
  std::vector<std::size_t> ranked(candidates.size());
  std::iota(ranked.begin(), ranked.end(), 0);
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });

  Json rows = rankedRows(candidates, checks, scores, ranked);
  const std::optional<std::size_t> chosen = chosenCandidate(arguments, checks, scores, valid, ranked);

  Json answer{{"ranked", std::move(rows)}};
  if (note) answer["note"] = *note;
  // Nothing is saved here. The caller gets the ranking and, if at least one candidate is valid,
  // the hint to call again with a pick.
  if (!chosen) {
    if (!valid.empty()) answer["next"] = std::string(PlanText::pickNext);
    co_return answer;
  }
  VideoPlan plan;
  plan.id = lowercased(randomUUID().substr(0, 8));
  plan.status = VideoPlan::Status::proposed;
  plan.brief = brief;
  // Saves the checked storyboard from the result, not the decoded input, so that it goes with the
  // keptSeconds of the same check.
  plan.storyboard = checks[*chosen].storyboard;
  plan.keptSeconds = checks[*chosen].keptSeconds;
  plan.created = planSeconds(registry.now());
  // The sentence is non-empty when an earlier unreadable plan was set aside, and the caller is
  // told about it under "kept".
  if (const std::string kept = savePlan(host, plan, context.bundle.url); !kept.empty()) answer["kept"] = kept;
  answer["proposed"] = *chosen + 1;
  answer["status"] = "proposed";
  answer["next"] = std::string(PlanText::proposedNext);
  co_return answer;
}

// ---- get_plan and approve_plan ----------------------------------------------------

QCoro::Task<ToolValue> getPlan(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const VideoPlan plan = requirePlan(host, bundle.url);
  Json value;
  try {
    value = plan.toJson();
    value["created"] = plan.created;
  } catch (const std::exception&) {
    // If the plan cannot be turned into JSON, the answer is null rather than an error.
    value = nullptr;
  }
  co_return value;
}

// Reads the plan's status and never changes it: an approved or applied plan is only reported, and
// a proposed one gets its project opened for the person. Calling it again therefore does no harm,
// which is why planTools marks it read-only and idempotent.
QCoro::Task<ToolValue> approvePlan(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const VideoPlan plan = requirePlan(host, bundle.url);
  switch (plan.status) {
    case VideoPlan::Status::approved:
      co_return Json{{"status", "approved"}, {"note", std::string(PlanText::approvedNote)}};
    case VideoPlan::Status::applied:
      co_return Json{{"status", "applied"}, {"note", std::string(PlanText::appliedNote)}};
    case VideoPlan::Status::proposed:
      break;
  }
  // A remote caller never puts a window on the person's screen.
  if (!call.remote && !host.editorOpen(bundle.url)) host.openProject(bundle);
  co_return Json{{"status", "proposed"}, {"note", std::string(PlanText::proposedNote)}};
}

// ---- apply_plan -------------------------------------------------------------------

CanvasStyle::Size sourceSize(const Manifest& manifest) {
  return {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)};
}

// A stretch of the storyboard that can carry a graphic. The label goes into the graphic's title
// and into the to-do lines, and is how a later build recognises the graphic.
struct PlanPart {
  std::string label;
  std::optional<PlanOnScreen> onScreen;
  // Milliseconds in the finished cut, not in the recording; stays 0 when the cut gave no start for
  // the part.
  double startMs = 0;
};

// Lists the hook first and then the beats, the order in which the starts are expected: starts[0]
// is the hook's and starts[2] belongs to "Beat 2". A list that is too short or has an empty entry
// leaves that part at 0.
std::vector<PlanPart> planParts(const Storyboard& storyboard, const std::vector<std::optional<double>>& starts) {
  std::vector<PlanPart> parts;
  parts.push_back({"Hook", storyboard.hook.onScreen, 0});
  for (std::size_t i = 0; i < storyboard.beats.size(); ++i)
    parts.push_back({"Beat " + std::to_string(i + 1), storyboard.beats[i].onScreen, 0});
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (k < starts.size() && starts[k]) parts[k].startMs = *starts[k];
  return parts;
}

// The label that names the graphic an earlier build of the plan added ("Hook: …",
// "Beat 2: …", "End card").
bool addedByPlan(const TrackItem& item, const std::vector<PlanPart>& parts) {
  if (item.kind != TrackItem::Kind::composition) return false;
  if (item.title == PlanText::endCardTitle) return true;
  // The ": " after the label matters: without it "Beat 1" would also match the title "Beat 10: …".
  // addPlanGraphics writes titles in this form, so the two must change together.
  return std::ranges::any_of(parts, [&](const PlanPart& p) { return item.title.starts_with(p.label + ": "); });
}

// A build that stopped part-way left graphics in the draft: they go before the
// graphics are added again, so the session never holds two of one.
QCoro::Task<> removeEarlierGraphics(ToolHost& host, const Json& arguments, const ToolCallContext& call,
                                    const std::vector<PlanPart>& parts) {
  // Reads the project afresh, as the cut and the new shape have changed the timeline since
  // applyPlan last held a context.
  ProjectContext context = projectContext(host, arguments, call);
  std::vector<DocumentChange> changes;
  for (const auto& track : context.document.timeline.tracks)
    for (const auto& item : track.items)
      if (addedByPlan(item, parts)) changes.emplace_back(DocumentChange::RemoveItem{item.id});
  // All removals go in as one change, and with nothing to remove no change is recorded.
  if (changes.empty()) co_return;
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Storyboard Graphics Removed"));
}

double clampedMs(double ms) { return std::clamp(ms, 0.0, PlanText::longestGraphicMs); }

struct GraphicsOutcome {
  std::vector<std::string> graphics;
  std::vector<std::string> todo;
};

// Adds what the storyboard shows on screen by calling the add_composition tool, once per graphic.
// A graphic that fails does not stop the rest: it becomes a to-do line for the agent. Must run
// after the cut, since the starts are times in the cut timeline.
QCoro::Task<GraphicsOutcome> addPlanGraphics(ToolHost& host, ToolRegistry& registry, const Storyboard& storyboard,
                                             const std::vector<std::optional<double>>& starts, const std::string& path,
                                             const Json& arguments, const ToolCallContext& call) {
  GraphicsOutcome out;
  const auto parts = planParts(storyboard, starts);
  co_await removeEarlierGraphics(host, arguments, call, parts);
  for (const PlanPart& part : parts) {
    if (!part.onScreen || part.onScreen->text.empty()) continue;
    const PlanOnScreen& shown = *part.onScreen;
    const CompositionTemplate* chosen =
        shown.templateName ? CompositionTemplate::named(builtInTemplates(), *shown.templateName) : nullptr;
    // No template named, or none found under that name, means a custom graphic: the agent gets the
    // text and the output time in seconds, so a start of 12300 ms reads "12.3 s".
    if (!chosen) {
      out.todo.push_back(fmt::format("{}: custom graphic “{}” at {:.1f} s (output) with add_composition html.",
                                     part.label, shown.text, part.startMs / 1000));
      continue;
    }
    // The template's first string variable, in declaration order, is offered as the place for the
    // on-screen text. It stays empty if the template has no string variable.
    std::optional<std::string> textKey;
    for (const auto& v : chosen->variables)
      if (v.type == "string") {
        textKey = v.id;
        break;
      }
    Json variables = Json::object();
    for (const auto& [k, v] : planTemplateVariables(shown.text, shown.variables, textKey)) variables[k] = v;
    Json graphic{{"project", path},
                 {"template", chosen->id},
                 {"title", part.label + ": " + std::string(firstCharacters(shown.text, kGraphicTitle))},
                 {"variables", std::move(variables)},
                 {"output_ms", clampedMs(part.startMs + kGraphicDelayMs)}};
    // Left out when the storyboard gives no duration, so add_composition decides the length.
    if (shown.durationSeconds) graphic["duration_ms"] = clampedMs(*shown.durationSeconds * 1000);
    const ToolResult added =
        co_await registry.call("add_composition", std::move(graphic), ToolCallContext::assistant());
    if (added.ok)
      out.graphics.push_back(part.label + ": " + chosen->id);
    else
      out.todo.push_back(part.label + ": " + chosen->id + " failed (" + added.text + "); add it yourself.");
  }

  if (const auto& card = storyboard.endCard) {
    // Read again so that the total length is that of the timeline as it stands after the graphics
    // above were added.
    const ProjectContext context = projectContext(host, arguments, call);
    const double total = context.document.timeline.durationMs();
    const double length = card->durationSeconds ? clampedMs(*card->durationSeconds * 1000) : kEndCardMs;
    Json variables{{"title", card->title}};
    if (card->cta) variables["cta"] = *card->cta;
    if (card->handle) variables["handle"] = *card->handle;
    Json graphic{{"project", path},
                 {"template", "end-card"},
                 {"title", std::string(PlanText::endCardTitle)},
                 {"variables", std::move(variables)},
                 {"output_ms", std::max(0.0, total - length)},
                 {"duration_ms", length}};
    const ToolResult added =
        co_await registry.call("add_composition", std::move(graphic), ToolCallContext::assistant());
    if (added.ok)
      out.graphics.emplace_back(PlanText::endCardTitle);
    else
      out.todo.push_back("End card failed (" + added.text + ").");
  }

  // Music is not added here; the agent gets a line with the mood, the tempo if given, and either
  // the file to use or how to find one.
  if (const auto& music = storyboard.music) {
    std::string description = music->mood;
    if (music->bpm) description += ", " + std::to_string(*music->bpm) + " BPM";
    if (music->file)
      out.todo.push_back(planMusicNote(*music->file, description));
    else
      out.todo.push_back("Music: " + description + "; find it with library_search or generate_music, then add_music.");
  }
  co_return out;
}

// Builds an approved plan in the order session, cut, canvas shape, graphics, status, review.
// Checks that can refuse the plan come before the session is opened, so a plan that no longer fits
// leaves no draft behind. The project is read again before each editing step because the previous
// one changed it.
QCoro::Task<ToolValue> applyPlan(ToolHost& host, ToolRegistry& registry, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const std::string path = bundle.url.string();
  VideoPlan plan = requirePlan(host, bundle.url);
  if (plan.status == VideoPlan::Status::proposed) throw ToolError(std::string(PlanText::notApproved));
  if (plan.status == VideoPlan::Status::applied) throw ToolError(std::string(PlanText::alreadyBuilt));

  ProjectContext context = projectContext(host, arguments, call);
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // The plan may be older than the project, so it is checked again against the current transcript
  // and recording length.
  const PlanCheck::Result check =
      plan.storyboard.validate(plan.brief, transcript.words, std::nullopt, context.document.timeline.sourceDurationMs);
  std::vector<std::string> blocking;
  for (const auto& problem : check.problems)
    if (!problem.starts_with(PlanCheck::keepsPrefix)) blocking.push_back(problem);
  if (!blocking.empty()) throw ToolError(std::string(PlanText::noLongerFits) + joined(blocking, " "));

  // A working copy: the direction's layouts go into the cut and the graphics, while the plan saved
  // at the end keeps its storyboard as approved.
  Storyboard working = plan.storyboard;
  if (plan.brief.direction)
    if (const auto direction = ReferenceAnalyzer::findDirection(ReferenceAnalyzer::directionsURL(host.supportFolder()),
                                                                *plan.brief.direction)) {
      // Chooses the direction's layouts for upright or wide video. The brief's aspect decides if
      // it has one, otherwise the size the canvas renders at now; a square canvas counts as not
      // tall.
      bool tall = false;
      if (const auto aspect = plan.brief.aspect) {
        tall = *aspect == CanvasStyle::Aspect::vertical || *aspect == CanvasStyle::Aspect::portrait;
      } else {
        const auto size = context.document.canvas.renderSize(sourceSize(context.manifest));
        tall = size.height > size.width;
      }
      working = working.applyingDirectionLayouts(*direction, tall);
    }

  EditDrafts* drafts = host.drafts();
  // A draft already open for this path is reused, so a build that stopped part-way carries on in
  // the same session instead of opening another.
  if (!drafts || !drafts->contains(path)) {
    const std::string title = std::string(firstCharacters("Storyboard: " + plan.storyboard.title, kSessionTitle));
    Json begin{{"project", path},
               {"title", title},
               {"agent", stringArgument(arguments, "agent").value_or(std::string("Agent"))}};
    const std::string tool = "begin_edit_session";
    const ToolResult begun = co_await registry.call(tool, std::move(begin), ToolCallContext::assistant());
    if (!begun.ok) throw ToolError(begun.text);
  }

  // The context from before may predate the session, so the cut is computed from the timeline read
  // now.
  context = projectContext(host, arguments, call);
  // Yields both the edit operations and partStarts, the output time of each part, which
  // addPlanGraphics needs later to place the graphics.
  const PlanEdits::Result cut = VideoPlan::buildCut(working, context.document.timeline, transcript.words);
  const QString cutTitle = QStringLiteral("Storyboard cut");
  const Json cutSummary = co_await applyOps(cut.ops, std::move(context), cutTitle);

  if (const auto aspect = plan.brief.aspect) {
    ProjectContext shaped = projectContext(host, arguments, call);
    // Skipped when the canvas already has the brief's shape, so no empty change is recorded.
    if (shaped.document.canvas.aspect != *aspect) {
      EditDocument document = shaped.document;
      // Named work: a temporary in the awaited expression would be destroyed twice (g++ 12).
      auto measure = [timeline = document.timeline, folder = shaped.bundle.url] {
        // The lambda holds its own copies of the timeline and the folder, so the work off the main
        // thread shares nothing with the document.
        return overlayAspects(timeline, folder);
      };
      const Timeline::AspectTable aspects = co_await offMainThread(std::move(measure));
      // The project may have changed during the wait, so both copies are taken again; writing back
      // the earlier one could undo such a change.
      shaped = projectContext(host, arguments, call);
      document = shaped.document;
      const auto source = sourceSize(shaped.manifest);
      // Has to be taken before the aspect is set. Overlays are fitted from the old frame size to
      // the new one, and measuring afterwards would make the two sizes equal.
      const auto from = document.canvas.renderSize(source);
      document.canvas.aspect = *aspect;
      const auto to = document.canvas.renderSize(source);
      document.timeline.fitOverlayItems(aspects, from.width, from.height, to.width, to.height);
      const QString title = QString::fromStdString("Storyboard shape " + std::string(planAspectLabel(*aspect)));
      // Compares the two documents while shaped still holds the old one; the next line moves it
      // away.
      std::vector<DocumentChange> changes = DocumentChange::between(shaped.document, document);
      co_await changeProject(std::move(changes), std::move(shaped), title);
    }
  }

  // Comes after the reshaping, so the new graphics are placed in the final canvas and are not
  // refitted with the older overlays.
  const GraphicsOutcome look = co_await addPlanGraphics(host, registry, working, cut.partStarts, path, arguments, call);

  // Set only once the build has come through. An exception before this leaves the plan approved
  // and apply_plan can be called again; from here on a second call is refused. Graphics that ended
  // up as to-dos do not hold it back.
  plan.status = VideoPlan::Status::applied;
  savePlan(host, plan, bundle.url);

  const std::string reviewTool = "review_edit_session";
  Json reviewArguments{{"project", path}};
  const ToolResult review =
      co_await registry.call(reviewTool, std::move(reviewArguments), ToolCallContext::assistant());
  // The build already stands at this point, so a failed review does not fail the call: its message
  // text takes the place of the structured result.
  Json reviewValue = review.ok && review.structured ? *review.structured : Json(review.text);
  co_return Json{{"cut", cutSummary},
                 {"graphics", look.graphics},
                 {"todo", look.todo},
                 {"keptSeconds", check.keptSeconds},
                 {"review", std::move(reviewValue)},
                 {"next", std::string(PlanText::builtNext)}};
}

// Shared set-up of the four tools. Each takes the project as its first parameter, ahead of its
// own, and each can be called remotely; approvePlan therefore looks at call.remote itself before
// opening anything.
AgentTool planTool(std::string name, std::string title, std::string description, std::vector<ToolParameter> more,
                   bool readOnly) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  std::vector<ToolParameter> parameters{param::project()};
  for (auto& p : more) parameters.push_back(std::move(p));
  tool.declare(std::move(parameters));
  tool.readOnly = readOnly;
  tool.remote = true;
  return tool;
}

}  // namespace

std::string describeDecodingError(const std::exception& error) {
  const auto* json = dynamic_cast<const JsonError*>(&error);
  // Only an error that is both a JsonError and a DecodingError has a path and reason worth
  // rewording; others give their own message.
  if (!json || !dynamic_cast<const DecodingError*>(&error)) return error.what();
  const std::string& path = json->path();
  const std::string& reason = json->reason();
  if (reason == "is missing") {
    // The path ends with the missing key; what comes before it is where it is missing.
    const auto dot = path.rfind('.');
    const auto bracket = path.rfind(']');
    std::size_t cut = std::string::npos;
    // Splits at the last dot only if no bracket follows it. "[1].title" becomes "missing `title`
    // at [1]". In "[2]" the missing thing is a list entry without a name, so it skips the return
    // below and reads "is missing at [2]".
    if (dot != std::string::npos && (bracket == std::string::npos || dot > bracket)) cut = dot;
    const std::string key = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::string at = cut == std::string::npos ? "" : path.substr(0, cut);
    if (!key.empty() && key.front() != '[') return "missing `" + key + "` at " + at;
  }
  // A reason such as "should be a number" is shortened to "wrong type", but one that begins
  // "should be from " keeps its words, because the limits in it tell the caller what to change.
  if (reason.starts_with("should be ") && !reason.starts_with("should be from ")) return "wrong type at " + path;
  return reason + " at " + path;
}

std::string planMusicNote(const std::string& file, const std::string& description) {
  return "Music: add_music with file " + file + " (" + description + ").";
}

// The tools keep plain pointers to the host and the registry, so both must outlive them.
std::vector<AgentTool> planTools(ToolHost& host, ToolRegistry& registry,
                                 std::function<std::optional<DecisionClient>()> decisionClient) {
  // Without a supplier from the caller, the configured client is used. The supplier is called
  // during each plan_video call that has a valid candidate, not once here.
  if (!decisionClient) decisionClient = configuredDecisionClient;
  ToolHost* h = &host;
  ToolRegistry* r = &registry;

  AgentTool plan = planTool(
      "plan_video", "Plan a video", std::string(PlanText::planVideoDescription),
      {param::object("brief", "The brief")
           .needed()
           .whenMissing(std::string(PlanText::unreadable) + "missing `goal` at " + std::string(PlanText::seeShape)),
       param::list("candidates", "2–3 storyboards", Json{{"type", "object"}})
           .needed()
           .whenMissing(std::string(PlanText::candidateCount)),
       param::integer("pick", "Which candidate to propose (1-based); default the best scored")},
      false);
  // The lambda is not a coroutine itself: it passes everything on as parameters, which the
  // coroutine keeps in its own frame, so the running task does not depend on the lambda's
  // captures.
  plan.run = [h, r, decisionClient](Json arguments, ToolCallContext call) {
    return planVideo(*h, *r, decisionClient, std::move(arguments), std::move(call));
  };

  AgentTool get = planTool("get_plan", "The video plan", std::string(PlanText::getPlanDescription), {}, true);
  get.run = [h](Json arguments, ToolCallContext call) { return getPlan(*h, std::move(arguments), std::move(call)); };

  AgentTool approve =
      planTool("approve_plan", "Ask to approve the plan", std::string(PlanText::approvePlanDescription), {}, true);
  approve.idempotent = true;
  approve.run = [h](Json arguments, ToolCallContext call) {
    return approvePlan(*h, std::move(arguments), std::move(call));
  };

  AgentTool apply = planTool("apply_plan", "Build the approved plan", std::string(PlanText::applyPlanDescription),
                             {param::string("agent", "Your name")}, false);
  apply.run = [h, r](Json arguments, ToolCallContext call) {
    return applyPlan(*h, *r, std::move(arguments), std::move(call));
  };
  return {std::move(plan), std::move(get), std::move(approve), std::move(apply)};
}

}  // namespace brevanto
