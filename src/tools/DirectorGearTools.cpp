// gear_plan and call_sheet: what to pack for a shoot, with the person's ticks kept
// on the shoot, and the shoot day's call sheet written as PDF and CSV files.
#include <algorithm>
#include <set>

#include "director/CallSheet.h"
#include "director/CallSheetPdf.h"
#include "director/DirectorModel.h"
#include "director/GearPlan.h"
#include "foundation/Files.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "tools/DirectorTools.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGearDescription =
    "The shoot's gear checklist from its cameras, people and places (indoor or outdoor): tripods, gimbal, a lav per "
    "person with a windscreen outdoors (DJI Mic class), 10 s of room tone per location, light, power and storage (GB "
    "the takes need), permits to print, and the drone pre-flight (Part 107, LAANC, Remote ID, batteries, wind) when "
    "the shoot flies. `tick` / `untick` item ids (or `owned`: what the person has) are saved on the shoot.";

constexpr std::string_view kSheetDescription =
    "The shoot day's call sheet: locations in the order of the day with call times from the sun (a place is pushed "
    "back when the one before wraps late, counting the move) and wrap times, the light, warnings, permit and drone "
    "lines, every shot per setup in shooting order with an estimated time, the gear checklist, people and permit "
    "notes. `format` pdf, csv or both; files go to `folder` (default the shoots folder). Needs a day and "
    "places (suggest_locations, set_location).";

using director::modelOf;

// The catalog is a local, so the pointer given to make is good only during that call; without a
// catalog for the city, make gets null.
GearPlan gearOf(const Shoot& shoot) {
  const auto catalog = LocationCatalog::forCity(shoot);
  return GearPlan::make(shoot, catalog ? &*catalog : nullptr);
}

// Works the plan out again from the shoot it is given, so after a change it has to be passed the
// saved shoot to show the new ticks.
Json gearAnswer(const Shoot& shoot) {
  const GearPlan plan = gearOf(shoot);
  Json groups = Json::array();
  for (const auto& [group, items] : plan.grouped()) {
    Json listed = Json::array();
    for (const auto& item : items)
      listed.push_back({{"id", item.id}, {"title", item.title}, {"why", item.why}, {"ticked", item.ticked}});
    groups.push_back({{"group", std::string(GearPlan::groupTitle(group))}, {"items", std::move(listed)}});
  }
  return {{"shoot", shoot.id},
          {"outdoor", plan.outdoor},
          {"storage_gb", plan.storageGB},
          {"packed", plan.tickedCount()},
          {"items_count", plan.items.size()},
          {"groups", std::move(groups)}};
}

// With no ids given this only reads and saves nothing. Otherwise every id is checked first, the
// ticks are changed on a local copy of the shoot, and the copy is saved once at the end.
Json gearPlan(ToolHost& host, const Json& arguments) {
  DirectorModel& model = modelOf(host);
  Shoot shoot = director::resolveShoot(model, arguments);
  std::vector<std::string> ticks = stringListArgument(arguments, "tick");
  // `owned` is just another way to tick: its ids join the `tick` list and are checked and saved
  // alike.
  for (auto& id : stringListArgument(arguments, "owned")) ticks.push_back(std::move(id));
  const std::vector<std::string> unticks = stringListArgument(arguments, "untick");
  if (ticks.empty() && unticks.empty()) return gearAnswer(shoot);

  const GearPlan plan = gearOf(shoot);
  // A set, so the ids offered in the error below come out sorted and without repeats.
  std::set<std::string> ids;
  for (const auto& item : plan.items) ids.insert(item.id);
  // Unknown ids from both lists are gathered before throwing, so one error names them all. A
  // single unknown id refuses the whole call, leaving the saved ticks as they were.
  std::vector<std::string> unknown;
  for (const std::vector<std::string>* list : std::initializer_list<const std::vector<std::string>*>{&ticks, &unticks})
    for (const auto& id : *list)
      if (!ids.contains(id)) unknown.push_back(printable(id));
  if (!unknown.empty())
    throw ToolError("No gear item " + joinedTexts(unknown, ", ") +
                    ". Ids: " + joinedTexts(std::vector<std::string>(ids.begin(), ids.end()), ", ") + ".");

  // Starts from the shoot's present coach record, so its other contents survive the save; a shoot
  // without one gets a fresh record.
  ShootCoach coach = shoot.coach.value_or(ShootCoach{});
  // Earlier ticks are carried over even for items the present plan no longer lists, since only the
  // ids in this call are checked against the plan.
  std::set<std::string> kept(coach.gearTicks.begin(), coach.gearTicks.end());
  kept.insert(ticks.begin(), ticks.end());
  // Unticking comes last and wins over a tick in the same call: with c saved, ticking a and b and
  // unticking b leaves a and c.
  for (const auto& id : unticks) kept.erase(id);
  coach.gearTicks.assign(kept.begin(), kept.end());
  shoot.coach = std::move(coach);
  // Answers from the shoot that saving returns, not from the local copy.
  return gearAnswer(model.saveKeepingProgress(shoot));
}

// Picks the folder and checks it but doesn't create it; callSheet does that later. Without
// `folder` it is the model's own folder, and a relative path is refused.
fs::path sheetFolder(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  DirectorModel& model = modelOf(host);
  const fs::path shoots = model.folder();
  const auto given = stringArgument(arguments, "folder");
  if (!given) return shoots;
  const fs::path folder = expandedPath(*given);
  if (!folder.is_absolute()) throw ToolError("folder is an absolute path (or starts with ~/).");
  if (call.remote) {
    // A caller through the relay writes where shoots live, nowhere else on this computer.
    const fs::path base = fs::weakly_canonical(shoots), wanted = fs::weakly_canonical(folder);
    // Compares whole path components after links and ".." are resolved. With shoots in /a/Shoots,
    // /a/Shoots/day1 passes, while /a/Shoots2 and /a/Shoots/../b don't, because the base path must
    // be used up completely.
    const auto [end, rest] = std::mismatch(base.begin(), base.end(), wanted.begin(), wanted.end());
    if (end != base.end())
      throw ToolError("Remote callers write call sheets to the Shoots folder only; leave out `folder`.");
  }
  return folder;
}

// The setups are flattened into one list of shots, each as its time and id, in the order the sheet
// holds them.
Json stopRecord(const CallSheet::Stop& stop) {
  Json shots = Json::array();
  for (const auto& setup : stop.setups)
    for (const auto& shot : setup.shots) shots.push_back(shot.at + " " + shot.id);
  return {{"role", stop.role},   {"place", stop.place},       {"call", stop.call},         {"wrap", stop.wrap},
          {"best", stop.best},   {"lighting", stop.lighting}, {"warnings", stop.warnings}, {"permit", stop.permit},
          {"drone", stop.drone}, {"shots", std::move(shots)}};
}

// The shoot, sheet, folder and PDF are all settled before the disk is touched; each failure on the
// way becomes a ToolError. The answer describes the whole day, whichever files were asked for.
Json callSheet(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  DirectorModel& model = modelOf(host);
  const Shoot shoot = director::resolveShoot(model, arguments);
  const std::string format = stringArgument(arguments, "format").value_or("pdf");
  // Compared exactly: any other word writes nothing, and the rest of the answer stands.
  const bool pdfToo = format == "pdf" || format == "both";
  const bool csvToo = format == "csv" || format == "both";
  // Has to stay alive through CallSheet::make, which is given a pointer into it, or null when the
  // city has no catalog.
  const auto catalog = LocationCatalog::forCity(shoot);
  CallSheet sheet;
  try {
    sheet = CallSheet::make(shoot, catalog ? &*catalog : nullptr);
  } catch (const CallSheet::MakeError& e) {
    throw ToolError(e.what());
  }
  const fs::path folder = sheetFolder(host, arguments, call);

  // Everything is made before anything is written: a PDF that can't be made leaves
  // no file behind, and an earlier sheet of the day stays as it was.
  QByteArray pdf;
  // An empty byte array is how a failed rendering shows, so it is checked before the folder is
  // created.
  if (pdfToo) {
    pdf = CallSheetPdf::render(sheet);
    if (pdf.isEmpty()) throw ToolError("The call sheet's PDF couldn't be made; nothing was written.");
  }
  try {
    // A folder that already exists is no error here.
    fs::create_directories(folder);
  } catch (const fs::filesystem_error& e) {
    throw ToolError("Couldn't make the folder " + printable(folder.string()) + ": " + e.code().message() + ".");
  }
  // The Shoots folder is the program's own: a sheet of the same day there is the
  // one it wrote before, and is replaced. In a folder the caller names, a file
  // already there keeps its bytes: the sheet takes the next free number, the PDF
  // and the CSV the same one.
  const bool given = arguments.contains("folder") && stringArgument(arguments, "folder");
  // The order matters: names come back to be used by position, and the writes below take them PDF
  // first, then CSV. For csv alone, the CSV takes the first name.
  std::vector<std::string> endings;
  if (pdfToo) endings.push_back(".pdf");
  if (csvToo) endings.push_back(".csv");
  // Takes off the four characters of ".pdf", so both files share one stem: "day.pdf" gives "day".
  const std::string stem = sheet.fileName("pdf").substr(0, sheet.fileName("pdf").size() - 4);
  std::vector<OutputName> names =
      outputNames(folder, stem, endings, given ? takenRule(arguments, call) : WhenTaken::replaced);
  Json files = Json::array();
  // Lists a file only once its write has succeeded, and reads the path from the name after
  // writing. Errors are rethrown as ToolError so the caller gets their sentence.
  const auto write = [&](OutputName& name, std::string_view bytes) {
    try {
      writeOutputFile(name, bytes);
    } catch (const Error& e) {
      throw ToolError(e.what());
    }
    files.push_back(name.path().string());
  };
  std::size_t next = 0;
  // The size is passed along because PDF bytes can contain zeros, where a plain C string would end
  // early.
  if (pdfToo) write(names[next++], std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
  if (csvToo) write(names[next++], sheet.csv());

  Json stops = Json::array();
  for (const auto& stop : sheet.stops) stops.push_back(stopRecord(stop));
  Json permits = Json::array();
  for (const auto& permit : sheet.permits) permits.push_back(permit.name);
  return {{"files", std::move(files)},    {"date", sheet.dateLine},      {"sunrise", sheet.sunrise},
          {"sunset", sheet.sunset},       {"golden_hour", sheet.golden}, {"stops", std::move(stops)},
          {"permits", std::move(permits)}};
}

}  // namespace

namespace director {

// Both handlers keep a bare pointer to the host, which must outlive the tools.
std::vector<AgentTool> gearTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool gear = coreFamilyTool("gear_plan", "Gear plan", std::string(kGearDescription), false);
  gear.declare({param::string("shoot", "Shoot id or \"latest\""), param::strings("tick", "Item ids to tick"),
                param::strings("untick", "Item ids to untick"),
                param::strings("owned", "Item ids the person already has (ticked)")});
  gear.run = [h](Json arguments) -> QCoro::Task<ToolValue> { co_return gearPlan(*h, arguments); };

  AgentTool sheet = coreFamilyTool("call_sheet", "Call sheet", std::string(kSheetDescription), false);
  // The overwrite choice matters only together with `folder`: without one, callSheet replaces the
  // day's earlier sheet whatever was asked.
  sheet.declare({param::string("shoot", "Shoot id or \"latest\""),
                 param::string("format", "pdf, csv or both").suggesting({"pdf", "csv", "both"}).defaultsTo("pdf"),
                 param::string("folder", "Where to write the files (absolute path)"),
                 overwriteParameter("the files already in `folder`")});
  // The call context goes along because callSheet needs it twice: to hold remote callers to the
  // shoots folder, and to settle what happens to names already taken.
  sheet.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    co_return callSheet(*h, arguments, call);
  };
  return {std::move(gear), std::move(sheet)};
}

}  // namespace director

}  // namespace brevanto
