#pragma once
// Thread: main. The video plan tools: plan_video checks the agent's candidate
// storyboards against the recording, has the decision model score the valid ones
// and proposes one as the project's plan; get_plan and approve_plan follow it to
// the person's decision (only the person approves, on the storyboard card);
// apply_plan builds an approved plan into an edit session's draft: the cut, the
// canvas shape, template graphics and the end card, with notes on what is left.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/AgentTool.h"
#include "assistant/decisions/DecisionClient.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

namespace PlanText {
inline constexpr std::string_view noPlan = "No plan yet. Make one with plan_video.";
inline constexpr std::string_view unreadable = "Couldn't read the brief or candidates: ";
inline constexpr std::string_view seeShape = ". See plan_video's description for the shape.";
inline constexpr std::string_view candidateCount = "Pass 1–3 candidate storyboards (2–3 to compare).";
inline constexpr std::string_view nonePassed =
    "No candidate passed the checks; fix the problems and call plan_video again.";
inline constexpr std::string_view notScored =
    "Not scored: no decision model set up (Settings › AI). Pick the candidate that best fits the brief with `pick`.";
inline constexpr std::string_view scoringAbout =
    "Candidate storyboards for a product video cut from one screen recording. `spoken` is what is actually said in "
    "each part (from the transcript).";
inline constexpr std::string_view pickNext = "Call plan_video again with the same candidates and `pick`.";
inline constexpr std::string_view proposedNext =
    "Tell the person what you chose and why (one or two lines). They approve or change it on the storyboard card in "
    "the app; build only after get_plan says approved, with apply_plan.";
inline constexpr std::string_view proposedNote =
    "Waiting for the person: they approve the storyboard on the card in Brevanto's editor chat. Don't build until "
    "get_plan says approved.";
inline constexpr std::string_view approvedNote = "Approved. Build it with apply_plan.";
inline constexpr std::string_view appliedNote = "Already built. Make a new plan with plan_video to change it.";
inline constexpr std::string_view notApproved =
    "The person hasn't approved this plan yet. They approve it on the storyboard card in the app (approve_plan opens "
    "it).";
inline constexpr std::string_view alreadyBuilt =
    "This plan is already built. Make a new one with plan_video to change it.";
inline constexpr std::string_view noLongerFits = "The plan no longer fits the recording: ";
inline constexpr std::string_view builtNext =
    "Polish (custom graphics, music, captions), then timeline_check, review_edit_session and apply_edit_session.";
inline constexpr std::string_view endCardTitle = "End card";
// Graphic times handed on are held to a day, however large the plan's numbers.
inline constexpr double longestGraphicMs = 86'400'000;

inline constexpr std::string_view planVideoDescription =
    "Storyboard a whole product/promo video before editing. Pass `brief` {goal, audience, lengthSeconds, aspect "
    "(wide|vertical|square|portrait|source), tone: [words], mustInclude: [e.g. \"logo\", \"URL brevanto.app\", "
    "\"music\"], direction (the person's own, omit for freestyle)} and 2–3 `candidates`, each a storyboard {title, "
    "hook: {text (quote the transcript), range, onScreen?}, beats: [{purpose, ranges: [range], onScreen?: {text, "
    "template? (list_composition_templates id), variables?, durationSeconds?}, zoom?: {fromSeconds, toSeconds, "
    "scale, x, y}, layout? (pip|split|camera|screen|stack|facecam), transitionIn? (dissolve, dip-black, push-left, "
    "zoom…)}], "
    "music?: {mood, bpm, file?}, endCard?: {title, cta, handle, durationSeconds}}. A range is {fromSeconds, "
    "toSeconds} in recording time from get_transcript's words; screen-only moments add silent: true. Make every "
    "adjective a number. Code checks each candidate (ranges at word edges, no overlaps, kept length within ±10 % of "
    "the target, computed here), scores valid ones with the decision model if one is set up, and saves the best (or "
    "`pick`, 1-based) as a proposal. The person then approves it in the app; then apply_plan.";
inline constexpr std::string_view getPlanDescription =
    "The project's saved storyboard (plan.json): brief, hook, beats with source times and on-screen text, music, end "
    "card, kept length, and status (proposed, approved by the person, applied).";
inline constexpr std::string_view approvePlanDescription =
    "Plans are approved by the person, never by an agent: this opens the project so the storyboard card is in front "
    "of them (Approve or Change… in the editor's chat) and returns the plan's status. Call get_plan later to see "
    "whether it was approved.";
inline constexpr std::string_view applyPlanDescription =
    "Turn the person-approved storyboard into edits in an edit session (opens one if none): keeps only the planned "
    "source ranges in order, sets layouts, transitions, zooms and the canvas shape, adds template graphics and the "
    "end card. Custom graphics (no template) and music are listed in `todo` for you to add with add_composition / "
    "add_music / generate_music. Returns the session review; then polish, timeline_check, review_edit_session and "
    "apply_edit_session. Refuses plans the person hasn't approved.";
}  // namespace PlanText

// plan_video, get_plan, approve_plan and apply_plan, in that order. plan_video
// scores through `decisionClient` (the settings' decision model when empty).
std::vector<AgentTool> planTools(ToolHost& host, ToolRegistry& registry,
                                 std::function<std::optional<DecisionClient>()> decisionClient = {});

// One line on why a brief or storyboard did not decode: "missing `goal` at ",
// "wrong type at [0].hook", the reason and its place, or the error's own text.
std::string describeDecodingError(const std::exception& error);
// The todo line for music the plan names a file for.
std::string planMusicNote(const std::string& file, const std::string& description);

}  // namespace brevanto
