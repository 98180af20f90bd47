// Before any Qt header, whose `slots` keyword would stand for the formats' slots.
#include "director/DroneSlots.h"

#include "tools/DroneAerials.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <set>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "audio/DroneAudio.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "tools/DroneEditingOnFiles.h"
#include "tools/DroneLibrary.h"
#include "tools/DroneTreatment.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto::DroneAerials {

namespace {

// Fade-out in milliseconds, set only on aerials whose slot plays over the beat's start.
constexpr double kOverFadeMs = 250;
// How far a drone item's start may lie from a slot's start and still count as that slot's; the
// test is strict, so a slot at 12000 matches an item at 12049 but not one at 12050.
constexpr double kSlotNearMs = 50;

// Rounds to one decimal for the report: 3456 ms reaches here as 3.456 and comes out as 3.5.
double tenths(double value) { return std::round(value * 10) / 10; }

// Taken just before add_clip runs, so that placedItemID can tell a new item from one already in
// the project.
std::vector<std::string> itemIDs(const EditDocument& document) {
  std::vector<std::string> ids;
  for (const TrackItem& item : document.allItems()) ids.push_back(item.id);
  return ids;
}

std::string emptySlotLine(const std::string& shot) {
  return "Drone " + shot +
         ": no drone clip in your library and no stock aerial found; the slot shows the cut underneath.";
}

std::string failureLine(const std::string& why) { return "Aerials weren't placed: " + why; }

// Throws when the project can't be opened, so callers catch it. They call it again after a tool or
// a save has changed the project, because the context they hold keeps the older document.
ProjectContext openProject(ToolHost& host, const std::string& project) {
  return projectContext(host, Json{{"project", project}}, ToolCallContext::assistant());
}

}  // namespace

std::optional<std::string> placedItemID(const ToolResult& added, const std::vector<std::string>& before) {
  std::optional<std::string> id;
  // A structured id wins over the text. One that isn't a string is passed over and the text is
  // scanned; an empty string still counts as found, so the text isn't read and the result is none.
  if (added.structured && added.structured->is_object()) {
    const auto found = added.structured->find("id");
    if (found != added.structured->end() && found->is_string()) id = found->get<std::string>();
  }
  if (!id) {
    // The last "(id WORD)" of the text: an earlier one may come from a title.
    const std::string& text = added.text;
    // Each match overwrites the one before, so "Added Lake (id old) (id c12)" ends with c12.
    for (std::size_t at = text.find("(id "); at != std::string::npos; at = text.find("(id ", at + 1)) {
      std::size_t end = at + 4;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      // The word must be non-empty, made of letters, digits and underscores, and closed by a
      // parenthesis right after it: "(id )" and "(id a-b)" are both passed over.
      if (end > at + 4 && end < text.size() && text[end] == ')') id = text.substr(at + 4, end - at - 4);
    }
  }
  if (!id || id->empty() || std::ranges::find(before, *id) != before.end()) return std::nullopt;
  return id;
}

// Tries the queries in order and offers each hit to add_clip until one yields a new item id. A
// search that fails or returns something other than a JSON array moves on to the next query; a
// project that can't be opened ends the attempt.
QCoro::Task<std::optional<std::pair<std::string, std::string>>> placeStockAerial(ToolHost& host, ToolRegistry& registry,
                                                                                 std::string project, double startMs,
                                                                                 double durationMs) {
  const std::vector<std::string> queries{"drone footage", "aerial"};
  for (const std::string& query : queries) {
    Json search = Json::object();
    search["kind"] = std::string("video");
    search["q"] = query;
    search["limit"] = 6;
    const ToolResult found =
        co_await registry.call(std::string("library_search"), std::move(search), ToolCallContext::assistant());
    if (!found.ok) continue;
    Json hits;
    try {
      hits = parseJson(found.text);
    } catch (const std::exception&) {
      continue;
    }
    if (!hits.is_array()) continue;
    for (const Json& hit : hits) {
      if (!hit.is_object() || !hit.contains("id") || !hit.at("id").is_string()) continue;
      // Read afresh for each hit, since the add_clip call of an earlier hit may have changed the
      // project.
      std::vector<std::string> before;
      try {
        before = itemIDs(openProject(host, project).document);
      } catch (const std::exception&) {
        co_return std::nullopt;
      }
      Json clip = Json::object();
      clip["project"] = project;
      clip["clip_id"] = hit.at("id");
      clip["output_ms"] = startMs;
      clip["duration_ms"] = durationMs;
      clip["placement"] = std::string("full");
      const ToolResult added =
          co_await registry.call(std::string("add_clip"), std::move(clip), ToolCallContext::assistant());
      if (!added.ok) continue;
      const auto id = placedItemID(added, before);
      if (!id) continue;
      std::string title;
      if (hit.contains("title") && hit.at("title").is_string()) title = printable(hit.at("title").get<std::string>());
      co_return std::pair(*id, title.empty() ? std::string("Stock aerial") : title);
    }
  }
  co_return std::nullopt;
}

namespace {

// The camera's footage of the project as the reference the aerials are matched to, read off the main thread.
QCoro::Task<std::optional<DroneEditing::Reference>> cameraReference(std::shared_ptr<DroneEditingOnFiles> editing,
                                                                    const ProjectContext& context) {
  // The job holds its own copies of the folder, manifest and document, and a share of the editor,
  // so it doesn't depend on the caller's context while it runs on another thread.
  auto referencing = [editing, folder = context.bundle.url, manifest = context.manifest,
                      document = context.document]() -> std::optional<DroneEditing::Reference> {
    try {
      return editing->cameraReference(folder, manifest, document);
    } catch (const std::exception&) {
      // A reference that can't be read doesn't stop the call: the aerials are then treated with no
      // reference.
      return std::nullopt;
    }
  };
  co_return co_await offMainThread(std::move(referencing));
}

// The person's own clip for a slot: the shot's take, else (unless the slot asks for
// stock) the best-ranked drone clip not yet used; `from` says which.
const DroneEditing::LibraryClip* ownClip(const ShootAssembly::DroneSlot& slot,
                                         const std::vector<DroneEditing::LibraryClip>& library,
                                         const std::set<std::string>& used, std::string& from) {
  // Points into the caller's library, which must outlive the result and stay unchanged while it is
  // used.
  const DroneEditing::LibraryClip* chosen = nullptr;
  // The shot's own take is chosen even if an earlier slot used it, and even if the slot asks for
  // stock; a take not found in the library falls through to the ranking below.
  if (slot.take)
    for (const auto& clip : library)
      if (samePlace(clip.url, *slot.take)) {
        chosen = &clip;
        from = "the shot's clip " + printable(clip.info.originalName);
        break;
      }
  if (!chosen && slot.fill != "stock") {
    std::vector<DroneSlots::Candidate> ranked = DroneLibrary::candidates(library);
    // The slot's length goes in as seconds, so 4000 ms is ranked as 4.
    DroneSlots::rank(ranked, slot.move, used, slot.durationMs / 1000);
    // Only the front of the ranking is considered: if that clip is already used, none is chosen
    // and the slot goes on to stock.
    if (!ranked.empty() && !used.contains(ranked.front().id))
      if ((chosen = DroneLibrary::clipWithId(library, ranked.front().id)))
        from = "your drone clip " + printable(chosen->info.originalName) + " (" +
               (chosen->move ? std::string(droneMoveValue(*chosen->move)) : std::string("move unknown")) + ")";
  }
  return chosen;
}

// A stock aerial placed by the stock tools on the project as saved, then taken back
// off its track to be treated like the person's own; none when no stock was placed.
QCoro::Task<std::optional<TrackItem>> stockItem(ToolHost& host, ToolRegistry& registry, const std::string& project,
                                                const ShootAssembly::DroneSlot& slot, ProjectContext& context,
                                                EditDocument& working, std::string& from) {
  // The caller has just saved its working document, so both context and working restart from the
  // saved project. They agree with it even when no stock aerial is found and the caller goes on to
  // the next slot.
  context = openProject(host, project);
  working = context.document;
  const auto stock = co_await placeStockAerial(host, registry, project, slot.startMs, slot.durationMs);
  if (!stock) co_return std::nullopt;
  // add_clip changed the project, so it is read again to find the new item.
  context = openProject(host, project);
  working = context.document;
  const auto at = working.timeline.locateItem(stock->first);
  if (!at) co_return std::nullopt;
  Track& track = working.timeline.tracks[at->track];
  TrackItem placed = track.items[at->item];
  // Removed from working only, after the copy above was made. The context's document still has the
  // item, so the next diff between the two takes it off its old track and adds the treated one.
  track.items.erase(track.items.begin() + static_cast<std::ptrdiff_t>(at->item));
  // Drone facts mark the item as an aerial; addSound skips items without them.
  DroneInfo facts;
  facts.originalName = stock->second;
  placed.drone = facts;
  from = "stock: " + stock->second;
  co_return placed;
}

// What the call reports of a filled slot.
Json filledRecord(const ShootAssembly::DroneSlot& slot, const DroneTreatment::Treated& treated,
                  const std::string& from) {
  // The "clip" key is what marks a record as filled: place counts it and its stop handler looks
  // for it. The length is the treated item's, not the slot's.
  return Json{{"shot", slot.shotID},
              {"clip", treated.item.id},
              {"from", from},
              {"start", tenths(slot.startMs / 1000)},
              {"seconds", tenths(treated.item.durationMs / 1000)},
              {"plays", slot.over ? "over the beat's start" : "its own time"},
              {"steps", treated.steps}};
}

}  // namespace

// Aerials gather in working, while context.document stays at the last state read from the project;
// the difference between them is what gets saved. Own clips wait there until a slot needs stock or
// the loop ends, so one save can carry several aerials.
QCoro::Task<Placement> place(ToolHost& host, ToolRegistry& registry, std::vector<ShootAssembly::DroneSlot> droneSlots,
                             std::string project) {
  Placement out;
  if (droneSlots.empty()) co_return out;
  ProjectContext context;
  try {
    context = openProject(host, project);
  } catch (const std::exception& e) {
    out.lines.push_back(failureLine(e.what()));
    co_return out;
  }
  auto editing = std::make_shared<DroneEditingOnFiles>();
  const std::optional<DroneEditing::Reference> reference = co_await cameraReference(editing, context);
  host.refreshLibrary();
  const std::vector<DroneEditing::LibraryClip> library = co_await DroneLibrary::clips(host.projects());
  const double fps = static_cast<double>(context.manifest.framesPerSecond);

  EditDocument working = context.document;
  // Holds the paths of own clips placed in this call, which ownClip compares with candidate ids so
  // that the ranking doesn't give the same clip twice.
  std::set<std::string> used;
  std::size_t applied = 0;  // records whose aerials are in the project
  // Records of aerials not yet applied read as empty slots when the call stops.
  const auto stop = [&](const std::string& why) {
    // With three filled records and applied at 2, the first two stay and the third becomes empty.
    // Records that are already empty are left as they are.
    for (std::size_t i = applied; i < out.records.size(); ++i)
      if (out.records[i].contains("clip"))
        out.records[i] = Json{{"shot", out.records[i].at("shot")}, {"filled", nullptr}};
    out.lines.push_back(failureLine(why));
  };

  for (const ShootAssembly::DroneSlot& slot : droneSlots) {
    try {
      std::optional<TrackItem> item;
      std::string from;
      if (const DroneEditing::LibraryClip* chosen = ownClip(slot, library, used, from)) {
        used.insert(chosen->url.string());
        // The id comes from working, not from the context's document, because aerials placed for
        // earlier slots may exist only there.
        item = DroneLibrary::copyIntoAssets(*chosen, context.bundle.url, working.timeline.nextItemID(), slot.startMs);
      } else {
        // The stock tools work on the project as saved: what is placed so far goes
        // first, and the rest goes onto the project as it is then.
        std::vector<DocumentChange> soFar = DocumentChange::between(context.document, working);
        co_await changeProject(std::move(soFar), context, QStringLiteral("Aerials"));
        // Raised only once the save has gone through; if it throws, the count stays put and the
        // catch below turns the unsaved records into empty ones.
        applied = out.records.size();
        item = co_await stockItem(host, registry, project, slot, context, working, from);
        if (!item) {
          out.lines.push_back(emptySlotLine(slot.shotID));
          out.records.push_back(Json{{"shot", slot.shotID}, {"filled", nullptr}});
          continue;
        }
      }

      DroneTreatment::Inputs inputs;
      inputs.wanted = slot.move;
      inputs.bundle = context.bundle.url;
      inputs.reference = reference;
      // The treatment gets the project's own grade; without one there is no look and the intensity
      // is 1.0.
      inputs.look = working.grade ? working.grade->look : std::nullopt;
      inputs.lookIntensity = working.grade ? working.grade->intensity : 1.0;
      inputs.lengthMs = slot.durationMs;
      inputs.projectFps = fps;
      DroneTreatment::Treated treated = co_await DroneTreatment::treat(std::move(*item), std::move(inputs), editing);
      // Position and fade are set after the treatment, on the item it returned, and the track is
      // chosen with that item's length.
      treated.item.anchor = Anchor::output(slot.startMs);
      if (slot.over) treated.item.fadeOutMs = kOverFadeMs;
      const std::size_t track = working.timeline.overlayTrack(slot.startMs, treated.item.durationMs);
      working.timeline.tracks[track].items.push_back(treated.item);
      out.records.push_back(filledRecord(slot, treated, from));
    } catch (const std::exception& e) {
      stop(e.what());
      co_return out;
    }
  }
  // Counts the filled records of the whole call, including aerials already saved before a stock
  // search: five records with two empty ones read "Aerials: 3 drone shots".
  std::size_t filled = 0;
  for (const Json& record : out.records) filled += record.contains("clip") ? 1 : 0;
  try {
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, working);
    // The context can be moved here because nothing reads it afterwards.
    co_await changeProject(std::move(changes), std::move(context),
                           QString::fromStdString("Aerials: " + std::to_string(filled) + " drone shots"));
  } catch (const std::exception& e) {
    // Aerials saved earlier in the loop keep their records; only those in this last save are
    // reported as empty.
    stop(e.what());
  }
  co_return out;
}

// Opens the project itself and works from the drone clips found on its tracks, so it must run
// after place has saved them.
QCoro::Task<std::vector<std::string>> addSound(ToolHost& host, std::vector<ShootAssembly::DroneSlot> droneSlots,
                                               std::string project, bool musicUnder) {
  if (droneSlots.empty()) co_return std::vector<std::string>{};
  try {
    ProjectContext context = openProject(host, project);
    // Refers into context, so it must not be used once context is moved into the save below.
    const Timeline& timeline = context.document.timeline;
    std::vector<DroneAudio::Aerial> aerials;
    for (const TrackItem& item : context.document.allItems()) {
      if (!item.drone || item.kind != TrackItem::Kind::video) continue;
      const auto span = item.outputRange(timeline);
      if (!span) continue;
      // An aerial with no slot near its start keeps these defaults, no known move and not voiced,
      // and is still passed on for sound.
      DroneAudio::Aerial aerial{span->start, span->end - span->start, std::nullopt, false};
      // The first slot near enough wins, in the order given.
      for (const ShootAssembly::DroneSlot& slot : droneSlots)
        if (std::fabs(slot.startMs - span->start) < kSlotNearMs) {
          aerial.move = slot.move;
          aerial.voiced = slot.over;
          break;
        }
      aerials.push_back(aerial);
    }
    const std::vector<DroneAudio::Placement> placements = DroneAudio::placements(aerials, musicUnder);
    if (placements.empty()) co_return std::vector<std::string>{};
    // Sound is laid on a copy, so the untouched document remains as the base of the diff.
    EditDocument changed = context.document;
    std::vector<std::string> lines = DroneAudio::lay(changed.timeline, placements, context.bundle.url);
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, changed);
    co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Aerial sound"));
    co_return lines;
  } catch (const std::exception& e) {
    // A failure becomes the one returned line instead of an exception.
    co_return std::vector<std::string>{"Aerial sound wasn't added: " + printable(e.what())};
  }
}

}  // namespace brevanto::DroneAerials
