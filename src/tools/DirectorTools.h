#pragma once
// Thread: main. The Director's planning tools (list_formats, shoot_questions,
// plan_shoot, update_shot, list_shoot) and the records all Director tools answer
// with: the shoot a call names, a shoot, a setup group, a shot, a format and a line
// of the list of saved shoots.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "director/LocationCard.h"
#include "director/Shoot.h"
#include "director/ShootAssembly.h"
#include "director/ShootSession.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

class DirectorModel;
class ToolHost;
class ToolRegistry;

// A record as the JSON value of a tool's answer; null when any number in it is not
// finite (such a record has no JSON of its own).
Json recordJson(const Json& encoded);
template <class Record>
Json recordJson(const Record& record) {
  try {
    return recordJson(record.toJson());
  } catch (const std::exception&) {
    return nullptr;
  }
}

namespace director {

// The host's shoot plans; throws ToolError "Shoot plans aren't kept here." without them.
DirectorModel& modelOf(ToolHost& host);

// The shoots of the folder read again into the model, then the shoot `shoot`
// names: an id, or "latest" (exact) and no value for the newest. Throws ToolError
// "No shoot <id>; see list_shoot." or "No shoots yet; make one with plan_shoot.".
Shoot resolveShoot(DirectorModel& model, const Json& arguments);

// Lengths in answers: tenths, halves away from zero.
double tenths(double seconds);

Json shotRecord(const ShootShot& shot, const Shoot& shoot);
Json setupGroupRecord(const Shoot::SetupGroup& group, const Shoot& shoot);
// "shooting" gives the setup groups under "shooting_order"; any other order the
// shots in story order under "shots".
Json shootRecord(const Shoot& shoot, const std::string& order);
Json shootSummary(const Shoot& shoot);
// A format's record, at `seconds` or its own length.
Json formatRecord(const Direction& format, std::optional<double> seconds = std::nullopt);
// A place's card as the location tools answer it: the place, its sun times in the
// place's own zone (day times as "6:42 am", windows and plans as "06:42"), light,
// warnings, permit and drone; the catalogue names the drone's alternatives.
Json locationCardRecord(const LocationCard& card, const LocationCatalog* catalog);

// The catalogues the in-app model suggested this run, by city name lower-cased (not
// trimmed); suggest_locations adds to it, set_location reads it. Main thread only.
std::map<std::string, LocationCatalog>& suggestedCatalogs();
// The roles, in their order, that the coach has no place for.
std::vector<std::string> unplacedRoles(const std::vector<std::string>& roles, const ShootCoach& coach);
// gear_plan and call_sheet, which follow the two location tools.
std::vector<AgentTool> gearTools(ToolHost& host);

// A readable regular picture file of at most 32 MiB whose contents are what its
// extension says; "~" stands for the home folder. Returns its absolute path.
// Throws ToolError "No readable file at <path>." or "<name> isn't an image (png,
// jpg, heic, gif, webp, svg).".
std::string checkImageFile(const std::string& path);
inline constexpr std::uintmax_t kLargestImageBytes = 32ull * 1024 * 1024;

// The filming progress of a shoot: counts, places one may leave, every take.
Json shootProgressRecord(const Shoot& shoot);
// "ready", "recording" with its take, "review" with its take, project and choices,
// "done".
Json stageRecord(const ShootSession::Stage& stage);
// How to film the shot, step by step, for an outside agent.
std::vector<std::string> shotSteps(const ShootShot& shot, const Shoot& shoot);
// next_shot and shot_done for a Director shoot (their `shoot` argument given): the
// shot to film set up on the session, recorder and prompter; a take filed on its
// shot (or the shot skipped), judged, saved, and the session moved on. Throw
// ToolError.
Json nextShot(ToolHost& host, const Json& arguments);
Json shotDone(ToolHost& host, const Json& arguments, const ToolCallContext& call);
// shot_done's refusal of a Director shoot's call that names none of its shots.
inline constexpr std::string_view kPassShootShot = "Pass `shot` (an id from list_shoot).";

}  // namespace director

// shoot_status, end_shooting, assemble_shoot (with a registry to call the editing
// tools through) and shoot_report, in that order.
std::vector<AgentTool> directorShootTools(ToolHost& host, ToolRegistry* registry = nullptr);
namespace director {
// The assembled cut for another output aspect: each segment in its shot's layout
// for that frame (tall for vertical and portrait), the canvas's aspect changed and
// the overlay items refitted from the old frame to the new one.
EditDocument aspectVersion(EditDocument document, const std::vector<ShootAssembly::Piece>& pieces, const Shoot& shoot,
                           CanvasStyle::Aspect aspect, double sourceWidth, double sourceHeight);
// The teaser of an assembled cut: the cut's stretches of each teaser shot in the
// teaser's order, segments "t1", "t2" … without transitions, items that fill the
// edit as long as the teaser, no markers.
EditDocument teaserDocument(EditDocument document, const std::vector<ShootAssembly::Piece>& pieces,
                            const std::vector<std::pair<std::string, double>>& cut);
}  // namespace director

namespace director {
// A picked take's media for the assembly, read through its project context. A take
// folder without a manifest is looked for in the library by its folder name (the
// take moved to another storage; the library is asked to look again, not waited
// for); a take with a microphone waits for its transcript. Throws ToolError "The
// take <folder> isn't there any more." or the context's and transcript's sentences.
QCoro::Task<ShootAssembly::TakeMedia> loadTake(ToolHost& host, ShootShot::Take take);
// A gap covered by part of another of the person's recordings the story board
// finds, as a full-frame cutaway without its sound; never one of `avoiding`. The
// line saying what now covers it, or none.
QCoro::Task<std::optional<std::string>> fillFromOwnFootage(ToolRegistry& registry, ShootAssembly::Gap gap,
                                                           std::string project, std::set<std::string> avoiding);
// A gap covered by a stock clip whose title or tags fit its query; the line, or none.
QCoro::Task<std::optional<std::string>> fillFromStock(ToolRegistry& registry, ShootAssembly::Gap gap,
                                                      std::string project);
// A piece of the cut in assemble_shoot's answer.
Json pieceRecord(const ShootAssembly::Piece& piece);
// The review card's line for an aerial placed over the cut: "Drone <shot>: <from>;
// " and its treatment steps joined with ", ".
std::string aerialCardLine(const Json& placement);
// The review card's line for the sound put under the aerials: "Under the aerials: "
// and the sentences joined with ", "; none without sentences.
std::optional<std::string> aerialSoundCardLine(const std::vector<std::string>& sentences);
}  // namespace director

// assemble_shoot: a filmed shoot's kept takes joined into a new project, cut and
// finished in an edit session for the person to review. Not offered to remote
// callers.
AgentTool assembleShootTool(ToolHost& host, ToolRegistry& registry);

// The five planning tools in their order. Each needs the host's DirectorModel; a
// host without one refuses them.
std::vector<AgentTool> directorTools(ToolHost& host);
// suggest_locations and set_location: places per setup with their cards, and the
// place of one setup written into the shoot's coach; then gear_plan, the packing
// list with its ticks, and call_sheet, the day written as PDF and CSV.
std::vector<AgentTool> directorCoachTools(ToolHost& host);

}  // namespace brevanto
