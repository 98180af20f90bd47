// set_clip_speed: a video clip on the tracks re-timed to a fixed speed, to the drone's
// clean slow motion, with a speed dip placed by the caller or found on the clip's
// reveal, or back to normal; one undo step. The reveal is found as the editor's drone
// section finds it. reframe_aerial: drone clips cropped for other shapes, following
// the scene, a subject or the centre, with a level horizon, as the inspector does.
// Before any Qt header, whose `slots` keyword would stand for the formats' slots.
#include "director/DroneSlots.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/EnumTable.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/edit/DocumentChange.h"
#include "model/timeline/AerialFrame.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneMove.h"
#include "model/timeline/Timeline.h"
#include "platform/async/OffMainThread.h"
#include "tools/DroneClips.h"
#include "tools/DroneEditingOnFiles.h"
#include "tools/DroneLibrary.h"
#include "tools/DroneTreatment.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Both defaults serve twice: placedRamp falls back to them, and the tool's schema announces them
// as the defaults of `hold_ms` and `ease_ms`. Changing them here keeps what the caller is told and
// what the code does in step.
constexpr double kRampHoldMs = 600;
constexpr double kRampEaseMs = 900;
// Handed back as the answer's `why` by slowMotion. A clip without drone facts is no error there:
// it goes to 1× and this says why.
constexpr std::string_view kNotDrone = "not a drone clip: no capture rate known";
// Longer media is refused before its time map is worked out.
constexpr double kLongestMediaMs = 48.0 * 3600 * 1000;

// Rounds to the nearest tenth: 1234 ms is 12.34 tenths, rounded to 12, shown as 1.2.
double tenthsOfSeconds(double ms) { return std::round(ms / 100) / 10; }

// Whole milliseconds cut toward zero; a value no integer holds is shown as it is.
std::string wholeMs(double ms) {
  // 1999.9 becomes 1999, so a bound printed in a message is not rounded up past the media that is
  // there.
  const double cut = std::trunc(ms);
  // The limit sits just under the largest 64-bit integer, about 9.22e18. Casting a larger value,
  // an infinity or NaN to an integer is undefined, so those are printed as doubles.
  if (!std::isfinite(cut) || std::fabs(cut) >= 9.2e18) return fmt::format("{}", ms);
  return fmt::format("{}", static_cast<std::int64_t>(cut));
}

// The media the item may play from its in point, before any change: the smaller of
// what the file holds after the in point and what the item shows now.
double playingBound(const TrackItem& item) {
  // With no known media length the bound is four times the item's length, which is what a clip at
  // the top speed of 4× would use up. An in point past the end of the file leaves 0, not a
  // negative length. With 10000 ms of media and an in point at 2000, 8000 ms are usable; an item
  // of 5000 ms without a time map shows 5000, and that smaller number is the result.
  const double usable = item.mediaDurationMs ? std::max(*item.mediaDurationMs - item.inMs, 0.0) : 4 * item.durationMs;
  const auto map = item.timemap();
  const double shown = map ? map->map(item.durationMs) : item.durationMs;
  return std::min(usable, shown);
}

// What each way of re-timing hands to setClipSpeed: a changed copy of the item, not yet written to
// the project, and the notes for the answer. `why` stays empty when there is nothing to explain.
struct SpeedChange {
  TrackItem item;
  std::optional<std::string> why;
  std::optional<ClipRamp> reported;  // the reveal's ramp, for the answer
};

// The drone's clean slow motion for the item, with the note naming the rates.
SpeedChange slowMotion(const TrackItem& item, double fps) {
  // No capture rate means no factor to work out, so the clip is put at normal speed without a ramp
  // and the answer carries the reason.
  if (!item.drone) return {item.settingSpeed(1, std::nullopt), std::string(kNotDrone), std::nullopt};
  // A clip with no slow motion factor plays at 1×. The cap holds a factor above the timeline's top
  // speed to that speed, because `auto` does not pass the range check that `speed` gets in
  // chosenChange.
  const double speed = std::min(item.drone->slowMotionFactor(fps).value_or(1.0), Timeline::fastestSpeed);
  return {item.settingSpeed(speed, std::nullopt), item.drone->frameRateNote(fps), std::nullopt};
}

// A dip the caller placed, at the item's current speed unless `speed` says otherwise.
SpeedChange placedRamp(const TrackItem& item, const Json& arguments) {
  // chosenChange has already made sure that `ramp` is there and is an object, so `at` finds it.
  // The position and the dip speed have no sensible default and must be given; hold and ease have
  // one.
  const Json& given = arguments.at("ramp");
  const auto at = numberArgument(given, "at_ms");
  const auto dip = numberArgument(given, "speed");
  if (given.empty() || !at || !dip) throw ToolError("`ramp` needs at_ms and speed (or \"reveal\").");
  ClipRamp ramp;
  ramp.atMs = *at;
  ramp.speed = *dip;
  ramp.holdMs = numberArgument(given, "hold_ms").value_or(kRampHoldMs);
  ramp.easeMs = numberArgument(given, "ease_ms").value_or(kRampEaseMs);
  // Two arguments are called `speed`: the one inside `ramp` is the speed at the bottom of the dip,
  // the outer one is the speed around it. With no outer one the item keeps the speed it has, or 1×
  // if it has none.
  const double base = numberArgument(arguments, "speed").value_or(item.speed.value_or(1.0));
  TrackItem changed = item.settingSpeed(base, ramp);
  // An item that comes back without its ramp is how a position outside the playing part shows
  // itself. The range in the message is measured on the item as it was before this change.
  if (!changed.ramp)
    throw ToolError("at_ms " + wholeMs(*at) + " is outside the part of the clip that plays (0\u2013" +
                    wholeMs(playingBound(item)) + " ms).");
  // `reported` stays empty because the caller already knows the ramp it asked for; the answer
  // repeats a ramp's numbers just for a reveal.
  return {std::move(changed), std::nullopt, std::nullopt};
}

// The change the arguments ask for, by the first rule that applies; the reveal is
// handled by the caller, which has to read the clip first.
SpeedChange chosenChange(const TrackItem& item, const Json& arguments, double fps) {
  // The order of these tests is the precedence: `off`, then a ramp object, then `auto`, then
  // `speed`. With `auto` true and `speed` 0.5 the drone's slow motion wins and 0.5 is not looked
  // at. Comparing with `true` lets a missing or false flag fall through to the next rule.
  if (boolArgument(arguments, "off") == true) return {item.settingSpeed(1, std::nullopt), std::nullopt, std::nullopt};
  if (arguments.contains("ramp") && arguments.at("ramp").is_object()) return placedRamp(item, arguments);
  if (boolArgument(arguments, "auto") == true) return slowMotion(item, fps);
  if (const auto speed = numberArgument(arguments, "speed")) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(*speed >= Timeline::slowestSpeed && *speed <= Timeline::fastestSpeed))
      throw ToolError("`speed` is 0.25 to 4.");
    return {item.settingSpeed(*speed, std::nullopt), std::nullopt, std::nullopt};
  }
  // Reached when no rule matched, for instance with `auto` false and nothing else, so a call that
  // asks for nothing leaves the project as it was.
  throw ToolError("Pass `speed`, `auto`, `ramp` or `off`.");
}

// Repeats the rule that `off` comes first: with `off` true and `ramp` "reveal" the clip is not
// read at all, and chosenChange resets it.
bool asksForReveal(const Json& arguments) {
  if (boolArgument(arguments, "off") == true) return false;
  const auto ramp = arguments.find("ramp");
  return ramp != arguments.end() && ramp->is_string() && ramp->get<std::string>() == "reveal";
}

// Gives the caller an item of its own to change; the document passed in stays as it is. None means
// the id is no longer on the tracks, which callers must expect after any wait.
std::optional<TrackItem> itemWithId(const EditDocument& document, const std::string& id) {
  for (TrackItem& item : document.allItems())
    if (item.id == id) return std::move(item);
  return std::nullopt;
}

// Runs as a coroutine, so `arguments` and `call` are taken by value and live as long as it does,
// while `host` is a reference and must outlive it. The work goes in three steps: find the item,
// work out the changed copy, then write it with changeProject. Errors thrown in the first two
// leave the project untouched.
QCoro::Task<ToolValue> setClipSpeed(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Held as a copy, not a reference into the document, because the reveal branch replaces
  // `context` while the item is still needed.
  const TrackItem item = DroneClips::items(arguments, context.document, true).front();
  // The limit is 172,800,000 ms. The first test is negated so that a NaN length is refused as
  // well; an unknown media length counts as 0 and passes.
  if (!(item.durationMs <= kLongestMediaMs) || item.mediaDurationMs.value_or(0) > kLongestMediaMs)
    throw ToolError(item.title + " is longer than 48 hours; it can't be re-timed.");
  const double fps = static_cast<double>(context.manifest.framesPerSecond);
  SpeedChange change;
  // Of the two ways, this one waits. The other runs straight through on the main thread, so the
  // item read above is still the current one and need not be fetched again.
  if (asksForReveal(arguments)) {
    // The clip is read on a worker; the ramp then lands on the item as the project
    // holds it by then, and only when it is still there.
    const fs::path folder = context.bundle.url;
    // Captures copies, since the worker must not touch the project's state on the main thread. The
    // empty position asks revealRamp to look for the reveal itself.
    auto finding = [item, folder, fps] { return DroneEditingOnFiles().revealRamp(item, folder, std::nullopt, fps); };
    RevealRamp found = co_await offMainThread(std::move(finding));
    context = projectContext(host, arguments, call);
    const auto current = itemWithId(context.document, item.id);
    if (!current) throw ToolError("The clip " + item.id + " was removed meanwhile; nothing was changed.");
    // The ramp was found on the item as first read but is set on the current copy, with 1× outside
    // the dip. Edits made to the item while the clip was being read are kept.
    change = {current->settingSpeed(1, found.ramp), std::move(found.description), found.ramp};
  } else {
    change = chosenChange(item, arguments, fps);
  }
  // Taken from the item as it was when the call began, also after a reveal, so `was_seconds` is
  // the length the caller knew.
  const double wasMs = item.durationMs;
  // Noted now because `change.item` is moved into the change list further down, before the undo
  // step's name is chosen.
  const bool ramped = change.item.ramp.has_value();
  // Built before the item is moved away, since its speed and new length are read from it.
  Json answer{{"clip", item.id},
              {"speed", change.item.speed.value_or(1.0)},
              {"seconds", tenthsOfSeconds(change.item.durationMs)},
              {"was_seconds", tenthsOfSeconds(wasMs)}};
  // `why` and `ramp` appear in the answer when there is something to say; a plain speed change has
  // neither.
  if (change.why) answer["why"] = *change.why;
  if (change.reported)
    answer["ramp"] = {{"at_ms", std::round(change.reported->atMs)},
                      {"speed", change.reported->speed},
                      {"hold_ms", change.reported->holdMs},
                      {"ease_ms", change.reported->easeMs}};
  std::vector<DocumentChange> changes{DocumentChange::SetItem{std::move(change.item), true}};
  co_await changeProject(std::move(changes), std::move(context),
                         ramped ? QStringLiteral("Speed Ramp") : QStringLiteral("Clip Speed"));
  co_return answer;
}

// The note for a clip where `subject` was asked for and the frame came back following something
// else.
constexpr std::string_view kNotTracked =
    "Nothing could be tracked as a subject; it follows the scene instead. Pass subject_box to pick one.";

// Leaving `follow` out means scene, but a value that is no string or no known name is an error. A
// misspelt choice is therefore not quietly replaced by the default.
AerialFrame::Follow followArgument(const Json& arguments) {
  if (!arguments.contains("follow")) return AerialFrame::Follow::scene;
  const auto text = stringArgument(arguments, "follow");
  const auto follow = text ? fromText<AerialFrame::Follow>(*text) : std::nullopt;
  if (!follow) throw ToolError("`follow` is subject, scene or center.");
  return *follow;
}

}  // namespace

std::optional<Box> DroneClips::subjectBox(const Json& arguments) {
  // A missing or unusable box gives none instead of an error, and the subject is then left for the
  // tracker to pick.
  const auto it = arguments.find("subject_box");
  if (it == arguments.end() || !it->is_array()) return std::nullopt;
  std::vector<double> numbers;
  for (const Json& element : *it)
    if (element.is_number()) numbers.push_back(element.get<double>());
  if (numbers.size() != 4) return std::nullopt;
  // Infinity and NaN are turned away before the clamping, because a NaN would pass through `clamp`
  // unchanged.
  for (const double n : numbers)
    if (!std::isfinite(n)) return std::nullopt;
  // Held to the picture; what is left of it outside has no area to track.
  const double left = std::clamp(numbers[0], 0.0, 1.0);
  const double top = std::clamp(numbers[1], 0.0, 1.0);
  const double right = std::clamp(numbers[0] + numbers[2], 0.0, 1.0);
  const double bottom = std::clamp(numbers[1] + numbers[3], 0.0, 1.0);
  // Catches a box wholly outside the picture, such as x 1.2 with w 0.3, whose edges both land on
  // 1, and one with a zero or negative width or height.
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  // Width and height are taken again from the held edges, so the part outside is cut off and the
  // box is not shifted. [0.8, 0.5, 0.4, 0.2] has its right edge at 1.2, held to 1, and becomes a
  // box 0.2 wide and 0.2 high at 0.8, 0.5.
  return Box{left, top, right - left, bottom - top};
}

Json DroneClips::rollRange(const AerialFrame& frame) {
  // `minmax` needs at least one element, so a frame without points has to be answered before it.
  if (frame.points.empty()) return Json::array({0, 0});
  const auto [low, high] = std::ranges::minmax(frame.points, {}, &AerialFrame::Point::roll);
  // 2.34 degrees becomes 23.4, then 23, then 2.3.
  const auto tenth = [](double roll) { return std::round(roll * 10) / 10; };
  return Json::array({tenth(low.roll), tenth(high.roll)});
}

namespace {

// Works in two phases. The first reads the clips one after another on a worker and collects their
// frames; the second writes the frames in one go. A clip that fails ends the call in the first
// phase, so the clips before it are not left changed.
QCoro::Task<ToolValue> reframeAerial(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::vector<TrackItem> clips = DroneClips::items(arguments, context.document, true);
  const bool off = boolArgument(arguments, "off").value_or(false);
  const AerialFrame::Follow follow = followArgument(arguments);
  const bool level = boolArgument(arguments, "level").value_or(true);
  // A box means something just when a subject is followed, so it is ignored otherwise. With
  // `all_drone` the same box is used for each clip.
  const std::optional<Box> box =
      follow == AerialFrame::Follow::subject ? DroneClips::subjectBox(arguments) : std::nullopt;

  Json entries = Json::array();
  // Keyed by item id, not by item, because the items may have changed by the time the frames are
  // written. An empty frame stands for taking the reframe off.
  std::vector<std::pair<std::string, std::optional<AerialFrame>>> frames;
  for (const TrackItem& clip : clips) {
    // Removing needs nothing from the media, so no worker is started and the clip's file may even
    // be missing.
    if (off) {
      entries.push_back(Json{{"clip", clip.id}, {"reframe", "off"}});
      frames.emplace_back(clip.id, std::nullopt);
      continue;
    }
    const fs::path folder = context.bundle.url;
    auto reading = [clip, folder, follow, level, box] {
      // The failure is turned into a ToolError on the worker, where it is thrown; its sentence
      // goes to the caller. Other exceptions pass on as they are.
      try {
        return DroneEditingOnFiles().reframe(clip, folder, follow, level, box);
      } catch (const DroneEditing::Failure& e) {
        throw ToolError(e.what());
      }
    };
    DroneEditing::Reframed reframed = co_await offMainThread(std::move(reading));
    // Describes the frame that was made, not the one asked for: `follow` is what was really
    // followed. It has to be filled in before the frame is moved into `frames`.
    Json entry{{"clip", clip.id},
               {"follow", std::string(toText(reframed.frame.follow))},
               {"level", level},
               {"points", reframed.frame.points.size()},
               {"roll_degrees", DroneClips::rollRange(reframed.frame)}};
    // The two differ when reframe found no subject to track and fell back to the scene.
    if (reframed.frame.follow != follow) entry["note"] = std::string(kNotTracked);
    entries.push_back(std::move(entry));
    frames.emplace_back(clip.id, std::move(reframed.frame));
  }

  // The frames land on the clips as the project holds them once every clip is read;
  // a clip removed meanwhile keeps its entry and gets no frame.
  if (!off && !clips.empty()) context = projectContext(host, arguments, call);
  std::vector<DocumentChange> changes;
  for (auto& [id, frame] : frames) {
    auto current = itemWithId(context.document, id);
    if (!current) continue;
    // Replaces just the reframe on the current copy; a trim or a new speed set during the reading
    // survives.
    current->aerial = std::move(frame);
    changes.push_back(DocumentChange::SetItem{std::move(*current), false});
  }
  // One call for the whole list, so the clips change together under one name in the undo history.
  co_await changeProject(std::move(changes), std::move(context),
                         off ? QStringLiteral("Remove Reframe") : QStringLiteral("Reframe Aerial"));
  co_return Json{{"reframed", std::move(entries)},
                 {"next", "Export a tall version (export_project with version \"9:16\") to see it."}};
}

// A shorter `duration_ms` is raised to this: 200 becomes 500.
constexpr double kShortestAerialMs = 500;
constexpr std::string_view kNoDroneClips =
    "No drone clips in the library yet. Bring them in with import_drone_clips (without `project`).";

// The start of an aerial the caller asks for and the anchor it keeps: recording time
// when `source_ms` is given, else edited-video time from 0.
std::pair<double, Anchor> aerialStart(const Json& arguments, const EditDocument& document) {
  // Wins over `output_ms` when both are given. The pair holds where that moment falls in the edit
  // now and an anchor that remembers the recording time itself.
  if (const auto source = numberArgument(arguments, "source_ms")) {
    const auto output = document.timeline.outputMs(*source);
    if (!output) throw ToolError("That moment of the recording is cut from the edit.");
    return {*output, Anchor::source(*source)};
  }
  double start = numberArgument(arguments, "output_ms").value_or(0);
  // Negated so that NaN goes to 0 along with negative starts; the anchor is made from the
  // corrected value.
  if (!(start > 0)) start = 0;
  return {start, Anchor::output(start)};
}

// Picks a clip, measures the project's camera, copies the clip into the project, treats it, and
// then places it. The project is read again after the last wait, since the library, camera and
// treatment steps each give others time to edit it. The start and anchor are settled first, so a
// moment that is cut from the edit fails before anything is copied.
QCoro::Task<ToolValue> addDroneClip(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto [startMs, anchor] = aerialStart(arguments, context.document);
  const double lengthMs = std::max(numberArgument(arguments, "duration_ms").value_or(4000), kShortestAerialMs);
  const auto moveText = stringArgument(arguments, "move");
  // A move that isn't recognised counts as none given; the ranking then uses `still`, and the
  // treatment uses the clip's own move.
  const std::optional<DroneMove> wanted = moveText ? droneMoveNamed(*moveText) : std::nullopt;

  // Must come before the project list is taken on the next line, so that the clips are looked up
  // in a fresh list.
  host.refreshLibrary();
  const std::vector<DroneEditing::LibraryClip> library = co_await DroneLibrary::clips(host.projects());
  if (library.empty()) throw ToolError(std::string(kNoDroneClips));
  // Points into `library`, which stays constant; the chosen clip is copied out once the choice is
  // made.
  const DroneEditing::LibraryClip* chosen = nullptr;
  if (const auto named = stringArgument(arguments, "drone")) {
    // The name or path is resolved to a project first and then compared by place, so different
    // spellings of one folder still match. A project that exists but isn't in the drone library is
    // refused.
    const ProjectBundle bundle = resolveProject(host, Json{{"project", *named}}, call);
    for (const auto& clip : library)
      if (samePlace(clip.url, bundle.url)) {
        chosen = &clip;
        break;
      }
    if (!chosen) throw ToolError(printable(*named) + " isn't a drone clip.");
  } else {
    // Without a named clip the candidates are ranked for the move and the length in seconds, 4000
    // ms being passed as 4, and the first one is taken.
    std::vector<DroneSlots::Candidate> ranked = DroneLibrary::candidates(library);
    DroneSlots::rank(ranked, wanted.value_or(DroneMove::still), {}, lengthMs / 1000);
    if (!ranked.empty()) chosen = DroneLibrary::clipWithId(library, ranked.front().id);
    if (!chosen) throw ToolError("No drone clip fits.");
  }
  const DroneEditing::LibraryClip clip = *chosen;

  // Shared because the worker's closure and the treatment both hold it; it lives until the last of
  // them is done.
  auto editing = std::make_shared<DroneEditingOnFiles>();
  std::optional<DroneEditing::Reference> reference;
  {
    // Takes copies of the manifest and document, so the worker measures a fixed state whatever
    // happens to the project meanwhile.
    auto referencing = [editing, folder = context.bundle.url, manifest = context.manifest,
                        document = context.document]() -> std::optional<DroneEditing::Reference> {
      try {
        return editing->cameraReference(folder, manifest, document);
      } catch (const std::exception&) {
        return std::nullopt;  // no A-camera: the aerial goes in without the colour match
      }
    };
    reference = co_await offMainThread(std::move(referencing));
  }
  // The file has to be inside the project before the treatment, as DroneEditingOnFiles refuses
  // media outside it. The id given here is provisional and is replaced at placing.
  const TrackItem laid =
      DroneLibrary::copyIntoAssets(clip, context.bundle.url, context.document.timeline.nextItemID(), startMs);

  DroneTreatment::Inputs inputs;
  // The move asked for comes first, then the one known for the clip; it can still be empty.
  inputs.wanted = wanted ? wanted : clip.move;
  inputs.bundle = context.bundle.url;
  inputs.reference = std::move(reference);
  // A project without a grade gives no look and full intensity.
  inputs.look = context.document.grade ? context.document.grade->look : std::nullopt;
  inputs.lookIntensity = context.document.grade ? context.document.grade->intensity : 1.0;
  inputs.lengthMs = lengthMs;
  inputs.projectFps = static_cast<double>(context.manifest.framesPerSecond);
  DroneTreatment::Treated treated = co_await DroneTreatment::treat(laid, std::move(inputs), editing);

  // Placed on the project as it is now, under an id nothing took meanwhile.
  context = projectContext(host, arguments, call);
  // Changed as a copy, so `context.document` stays the state before and the two can be compared
  // for the change list.
  EditDocument document = context.document;
  treated.item.id = document.timeline.nextItemID();
  treated.item.anchor = anchor;
  // The track is sought with the length the treated item really has, not the `duration_ms` asked
  // for.
  const std::size_t track = document.timeline.overlayTrack(startMs, treated.item.durationMs);
  // Copied, not moved, because the answer below still reads the item.
  document.timeline.tracks[track].items.push_back(treated.item);
  // Has to be worked out before `context` is moved into changeProject.
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Add Drone Clip"));
  co_return Json{{"clip", treated.item.id},
                 {"from", printable(clip.info.originalName)},
                 {"move", clip.move ? std::string(droneMoveValue(*clip.move)) : std::string("unknown")},
                 {"seconds", std::round(treated.item.durationMs / 100) / 10},
                 {"steps", treated.steps},
                 {"next",
                  "Music covers it (add_music), or the air bed is added by assemble_shoot; check with "
                  "timeline_check."}};
}

}  // namespace

// Builds the three tools and their schemas; the work happens later, when a tool's `run` is called.
// Each `run` keeps a plain pointer to the host, so the host must outlive the returned tools.
std::vector<AgentTool> droneEditTools(ToolHost& host) {
  AgentTool speed;
  speed.name = "set_clip_speed";
  speed.idempotent = true;
  speed.title = "Clip speed";
  speed.description =
      "Speed for a video clip on an overlay track (b-roll, drone, picture-in-picture): `speed` 0.25\u20134\u00D7 (the "
      "same part of the clip plays, so its length changes; the clip goes silent off 1\u00D7). `auto` true: drone slow "
      "motion, the clip at project fps / capture fps when it was shot at twice the project's rate or more (60 fps "
      "\u2192 0.5\u00D7), and left at 1\u00D7 when the drone already slowed the file or it's 30 fps. `ramp`: a smooth "
      "dip to `ramp.speed` around `ramp.at_ms` (clip ms from its in point) and back, with `hold_ms` and `ease_ms`; "
      "`ramp` \"reveal\" finds the reveal in the picture and slows it (40 %, or clean slow motion on a 60 fps clip), "
      "at 1\u00D7 outside. `off` true: 1\u00D7, no ramp. One undo step.";
  // `clip` is required here, while reframe_aerial leaves it optional because `all_drone` can take
  // its place.
  speed.declare({
      param::project(),
      param::string("clip", "The clip's item id").needed(),
      param::number("speed", "0.25\u20134"),
      param::boolean("auto", "Drone slow motion from the capture rate"),
      param::any("ramp", "\"reveal\", or {at_ms, speed, hold_ms?, ease_ms?}",
                 Json{{"anyOf", Json::array({Json{{"type", "string"}, {"enum", {"reveal"}}},
                                             Json{{"type", "object"},
                                                  {"properties",
                                                   {{"at_ms", {{"type", "number"}}},
                                                    {"speed", {{"type", "number"}}},
                                                    {"hold_ms", {{"type", "number"}, {"default", kRampHoldMs}}},
                                                    {"ease_ms", {{"type", "number"}, {"default", kRampEaseMs}}}}}}})}}),
      param::boolean("off", "Back to 1\u00D7 with no ramp"),
  });
  speed.remote = true;
  // The lambda is no coroutine itself: it hands its arguments to one and returns the task. Nothing
  // in the closure is therefore needed once the task is running, which would not hold if it used
  // `co_await` with its own captures.
  speed.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return setClipSpeed(*h, std::move(arguments), std::move(call));
  };
  AgentTool reframe;
  reframe.name = "reframe_aerial";
  reframe.title = "Reframe an aerial";
  reframe.description =
      "How a drone clip is cropped when it fills a shape it wasn't shot for (9:16 and 4:5 versions of a 16:9 aerial, "
      "or a level horizon in any shape): `follow` subject (tracked on this computer from `subject_box` [x, y, w, h], "
      "0\u20131 "
      "from the top-left, else the most salient object in the first frame), scene (where the eye goes, from attention "
      "saliency; the default) or center; `level` (default true) turns the picture up to 5\u00B0 to level the horizon "
      "found on this computer, zooming just enough to cover the corners. `clip` or `all_drone`. `off` removes it. "
      "Smoothed like "
      "a "
      "camera operator (dead zone, slow pans). Used by the player, exports and every saved version.";
  reframe.declare({
      param::project(),
      param::string("clip", "The clip's item id"),
      param::boolean("all_drone", "Every drone clip"),
      param::string("follow", "subject, scene or center")
          .suggesting({"subject", "scene", "center"})
          .defaultsTo("scene"),
      param::boolean("level", "Level the horizon").defaultsTo(true),
      param::numbers("subject_box", "[x, y, w, h], 0\u20131 from the top-left, in the clip's picture"),
      param::boolean("off", "Remove the reframe").defaultsTo(false),
  });
  reframe.remote = true;
  reframe.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return reframeAerial(*h, std::move(arguments), std::move(call));
  };
  AgentTool place;
  place.name = "add_drone_clip";
  place.title = "Add a drone clip";
  place.description =
      "Put one of the person's drone clips (a drone project from import_drone_clips; `drone` is its path or name, or "
      "leave it out to pick the best fit for `move`) into this project full frame at `output_ms` (or `source_ms`) for "
      "`duration_ms`, with the drone treatment: slow motion from its capture rate, a smooth ramp on its "
      "reveal when it has one, the part that fits, the scene colour match to this project's camera, the project's "
      "look, a level reframe for tall versions. Muted; music or an air bed should cover it. Returns the clip id and "
      "what was done.";
  // Built from the table of moves, so a move added there is offered here without another edit.
  std::vector<std::string> moves;
  for (const DroneMove move : kDroneMoves) moves.emplace_back(droneMoveValue(move));
  place.declare({
      param::project(),
      param::string("drone", "The drone clip's project (path or name)"),
      param::string("move", "The move wanted, to pick a clip and decide the ramp").suggesting(moves),
      param::number("output_ms", "Start, edited-video time").defaultsTo(0),
      param::number("source_ms", "Or start, recording time"),
      param::number("duration_ms", "How long").defaultsTo(4000),
  });
  place.remote = false;
  place.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addDroneClip(*h, std::move(arguments), std::move(call));
  };
  std::vector<AgentTool> tools;
  tools.push_back(std::move(speed));
  tools.push_back(std::move(reframe));
  tools.push_back(std::move(place));
  return tools;
}

}  // namespace brevanto
