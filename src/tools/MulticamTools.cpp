// The camera angles of a multi-camera take: list_angles reads them, set_angle and set_angle_offset switch
// and nudge a camera by hand, multicam_autocut cuts between the take's cameras along
// what is said, match_colors evens out their colours by the face, and clear_angles
// takes the cuts away again, back to one camera.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <QString>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/cameras/AutoSwitch.h"
#include "model/looks/CanvasStyle.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/FaceColorMatch.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// How far one camera's picture may be shifted against the others, either way.
constexpr double kLargestOffsetMs = 2000;
// In setAngleOffset zero means no entry at all, so this fallback clears the camera's shift.
constexpr double kNoOffsetMs = 0;
// What the switches are when a call leaves them out.
constexpr bool kMatchColoursAfterCutting = false;
constexpr bool kClearColoursToo = false;
// A plain match_colors call measures; the matching is removed only when `off` is passed as true.
constexpr bool kMatchingOff = false;
constexpr bool kSkipOneCamera = false;
constexpr std::string_view kOneCamera = "The main camera shows throughout.";

// Gains that bring each angle's colour to the reference camera's, measured on the
// person's face at moments both cameras show one; the reference and Desk View
// angles keep their colour, and so does an angle that cannot be read or never shows
// a face when the main camera does. Without the face detector nothing is measured.
std::map<std::string, Multicam::ColorFix> matchedColours(const fs::path& project,
                                                         const std::vector<Multicam::Angle>& angles,
                                                         const std::string& reference, double durationSeconds) {
  // Keyed by the angle's file as the manifest names it, not by the resolved path, because callers
  // put these entries straight into Multicam::color.
  std::map<std::string, Multicam::ColorFix> out;
  const auto main = EditDocument::resolveMediaPath(reference, project);
  // The reference picture is one side of each comparison, so without its file no angle can be
  // measured and the table stays empty.
  if (!main || !fs::is_regular_file(*main)) return out;
  const auto detector = HaarFaceDetector::shared();
  if (!detector) return out;
  for (const auto& angle : angles) {
    if (angle.isDeskView || angle.file == reference) continue;
    const auto file = EditDocument::resolveMediaPath(angle.file, project);
    // An angle without a resolvable file is passed over, and the ones after it are still measured.
    if (!file) continue;
    try {
      // The try sits inside the loop, so a failure costs only this angle its entry; around the
      // loop it would also lose the angles still to come.
      if (const auto fix = FaceColorMatch::colorFix(*main, *file, durationSeconds, *detector)) out[angle.file] = *fix;
    } catch (const Error&) {
      // An angle that cannot be read keeps its colour.
    }
  }
  return out;
}

// Waits for the transcript, lets autoSwitch choose the cuts and, when asked, measures the colours
// off the main thread. Cuts and gains go into one Multicam and one changeProject call, which is
// what makes them a single undo step.
QCoro::Task<ToolValue> autoCut(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::vector<Multicam::Angle> angles = Multicam::angles(context.manifest);
  if (angles.size() < 2) {
    // With `if_several` the one-camera case becomes an ordinary answer with zero cuts, so a recipe
    // can go on to its next step. Without it the same take is an error.
    if (boolArgument(arguments, "if_several").value_or(kSkipOneCamera))
      co_return Json{{"cuts", 0}, {"skipped", "one camera"}};
    throw ToolError("This take has one camera. Record with Also record in the camera menu for more angles.");
  }
  // A preset not known by its exact name cuts as the default does.
  const std::string presetName = stringArgument(arguments, "preset").value_or(std::string(Multicam::defaultPreset));
  // value_or evaluates its argument even when the asked name is known, so the default is looked up
  // and dereferenced on each call. Multicam::defaultPreset must therefore stay the name of an
  // existing preset.
  const auto preset =
      Multicam::AutoCutPreset::named(presetName).value_or(*Multicam::AutoCutPreset::named(Multicam::defaultPreset));
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // An empty transcript after the wait is refused, so earlier cuts are not replaced by a draft
  // made without words.
  if (transcript.words.empty()) throw ToolError("No transcript yet; try again once it's transcribed.");

  // The ranges are in recording time, one per segment, in timeline order. Segments covering 0 to
  // 4000 and 6000 to 9000 give two ranges, and the step from 4000 to 6000 is where the edit jumps.
  std::vector<MsRange> kept;
  for (const auto& s : context.document.timeline.segments) kept.push_back({s.sourceStartMs, s.sourceEndMs});
  const std::vector<Multicam::Switch> cuts = autoSwitch(transcript.words, angles, kept, preset);

  // Starts from the stored plan so that sync shifts survive, and earlier colour gains too when no
  // matching is done. Only the switches are replaced outright.
  Multicam plan = context.document.multicam.value_or(Multicam{});
  plan.switches = cuts;
  const bool matchColours = boolArgument(arguments, "match_colors").value_or(kMatchColoursAfterCutting);
  // With no cuts there is no change of camera to even out, so the slow measuring is skipped even
  // when it was asked for.
  if (matchColours && !cuts.empty()) {
    const fs::path folder = context.bundle.url;
    const double duration = context.manifest.duration;
    // The work runs on another thread, so it holds its own copies of the folder, angles, reference
    // and duration and touches neither the context nor the document.
    auto measure = [folder, angles, reference = Multicam::referenceFile(context.manifest), duration] {
      return matchedColours(folder, angles, reference, duration);
    };
    // The gains measured now are the table: an angle that gave none keeps no older one.
    plan.color = co_await offMainThread(std::move(measure));
  }
  const auto count = static_cast<std::int64_t>(cuts.size());
  // The new cuts replace the earlier ones also when there are none, so that the edit
  // holds the cuts the answer counts.
  const bool hadCuts = context.document.multicam && !context.document.multicam->switches.empty();
  // With neither new nor earlier cuts the project is left alone, so the call adds no empty undo
  // step.
  if (count > 0 || hadCuts) {
    std::optional<Multicam> stored = std::move(plan);
    // A plan holding no switches, gains or shifts is stored as none. clearAngles keeps the same
    // rule, so an edit without camera work does not carry an empty record.
    if (stored->switches.empty() && stored->color.empty() && (!stored->offsets || stored->offsets->empty()))
      stored.reset();
    std::vector<DocumentChange> changes{DocumentChange::SetMulticam{std::move(stored)}};
    // Plan and context are moved away here; the answer below may only use the values taken out
    // before, such as `count`, `angles` and `preset`.
    co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Auto-cut Angles"));
  }
  Json files = Json::array();
  for (const auto& angle : angles) files.push_back(angle.file);
  // `matchedColors` says that matching was asked for and there were cuts. It does not promise that
  // an angle got gains, since measuring may have found none.
  co_return Json{{"cuts", count},
                 {"angles", std::move(files)},
                 {"cameras", static_cast<std::int64_t>(angles.size())},
                 {"preset", preset.name},
                 {"matchedColors", matchColours && count > 0}};
}

// The answer is the same sentence whether cuts were removed or there were none, because it
// describes the state afterwards.
QCoro::Task<ToolValue> clearAngles(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  std::optional<Multicam> multicam = context.document.multicam;
  const bool colours = boolArgument(arguments, "colours").value_or(kClearColoursToo);
  // Nothing is written when there is nothing to remove. With no switches but one stored gain, a
  // plain call stops here, while one with `colours` goes on and clears the gain.
  if (!multicam || (multicam->switches.empty() && (!colours || multicam->color.empty())))
    co_return Json(std::string(kOneCamera));
  multicam->switches.clear();
  if (colours) multicam->color.clear();
  // Sync shifts are kept: they say how the recordings line up, whatever is cut.
  const auto& offsets = multicam->offsets;
  // `offsets` refers into the Multicam, so it has to be read before the reset destroys what it
  // refers to.
  if (multicam->color.empty() && (!offsets || offsets->empty())) multicam.reset();
  std::vector<DocumentChange> changes{DocumentChange::SetMulticam{std::move(multicam)}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Clear Angles"));
  co_return Json(std::string(kOneCamera));
}

// A camera of the take by its file, else the first whose name holds the words asked
// (any case); the main camera's file always names it. An empty name names none.
// The file must be in the bundle.
std::string resolveAngle(const ProjectContext& context, const std::string& asked) {
  // The attempts run from the strictest to the loosest, and each is skipped once a camera is
  // found. An exact file thus wins over a name that merely contains the same words.
  std::optional<std::string> found;
  // Accepted without looking at the camera list, so it also works for a take whose manifest lists
  // no cameras.
  if (asked == Multicam::mainFile) found = asked;
  const auto& cameras = context.manifest.cameras;
  if (!found && cameras)
    for (const auto& camera : *cameras)
      if (camera.file == asked) {
        found = camera.file;
        break;
      }
  // The first match in manifest order wins: with cameras "Front" and "Front wide", "front" gives
  // the first and "wide" the second. The check for empty text is needed because QString::contains
  // finds an empty string in any name, which would pick the first camera.
  if (!found && cameras && !asked.empty()) {
    const QString words = QString::fromStdString(asked);
    for (const auto& camera : *cameras)
      if (QString::fromStdString(camera.name).contains(words, Qt::CaseInsensitive)) {
        found = camera.file;
        break;
      }
  }
  // For an empty name this reads "No camera  in this take" with two spaces. `noCamera` in
  // multicamTools repeats that sentence by hand, so the two have to be changed together.
  if (!found) throw ToolError("No camera " + asked + " in this take; see list_angles.");
  const auto file = EditDocument::resolveMediaPath(*found, context.bundle.url);
  // The error code overload keeps a failing file lookup from throwing a filesystem error; the
  // caller gets the sentence about the missing file instead.
  std::error_code ec;
  if (!file || !fs::is_regular_file(*file, ec))
    throw ToolError("The camera file " + *found + " is missing from this take, so it cannot be shown.");
  // Returns the file as the manifest names it, not the resolved path. Switches, sync shifts and
  // gains are all keyed by that name.
  return *found;
}

// Milliseconds as a whole number, the fraction dropped; a time past what the answer
// can hold is held at its ends first, so no conversion overflows.
std::int64_t wholeMs(double ms) {
  // Just below the largest 64-bit integer, about 9.22e18. That limit itself has no exact double
  // and would round up to a value that no longer fits. Within the bounds 1234.9 becomes 1234 and
  // -0.5 becomes 0.
  constexpr double kLargestWholeMs = 9.0e18;
  return static_cast<std::int64_t>(std::trunc(std::clamp(ms, -kLargestWholeMs, kLargestWholeMs)));
}

// A count of whole pixels; none for a side that is not a finite number.
std::optional<std::int64_t> wholePixels(double side) {
  // Checked before the clamp, because std::clamp hands a NaN through unchanged and converting it
  // to an integer is undefined. Finite sides are rounded: 1079.6 gives 1080, and -3 gives 0.
  if (!std::isfinite(side)) return std::nullopt;
  return static_cast<std::int64_t>(std::round(std::clamp(side, 0.0, 9.0e18)));
}

// Joins an angle with the manifest's camera entry of the same file. An angle without an entry is
// still described, from the manifest's own camera name and the edit's size.
Json angleJSON(const Multicam::Angle& angle, const ProjectContext& context) {
  const Manifest& manifest = context.manifest;
  // Points into the manifest held by the context, so it is valid only as long as the context is.
  const Manifest::CameraInfo* camera = nullptr;
  if (manifest.cameras)
    for (const auto& c : *manifest.cameras)
      if (c.file == angle.file) {
        camera = &c;
        break;
      }
  std::string name = camera ? camera->name : manifest.cameraName.value_or("Camera");
  // Desk View is tested first, so such an angle is reported as that even when its camera is also
  // marked as a continuity one.
  const char* kind = angle.isDeskView ? "Desk View" : camera && camera->isContinuity ? "iPhone" : "camera";
  Json stalls = Json::array();
  // Each stall becomes a pair of start and end, so one from 12.5 to 14 is written as [12.5, 14].
  for (const auto& stall : angle.stalls) stalls.push_back(Json::array({stall.start, stall.end}));
  // A camera whose size was not recorded shows at the edit's own size.
  Json size = nullptr;
  if (camera && camera->size.width > 0 && camera->size.height > 0) {
    size = Json{{"width", camera->size.width}, {"height", camera->size.height}};
  } else {
    const CanvasStyle::Size output = context.document.canvas.renderSize(
        {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)});
    const auto width = wholePixels(output.width), height = wholePixels(output.height);
    // Both sides must be usable; otherwise `size` stays null instead of giving half a size.
    if (width && height) size = Json{{"width", *width}, {"height", *height}};
  }
  return Json{{"file", angle.file},   {"name", std::move(name)}, {"kind", kind},
              {"main", angle.isMain}, {"size", std::move(size)}, {"stalls", std::move(stalls)}};
}

Json cutJSON(const Multicam::Switch& cut, const Timeline& timeline) {
  Json out{{"source_ms", wholeMs(cut.sourceMs)}, {"camera", cut.camera}};
  // `with` and `pair` appear together or not at all. Any pairing other than inset is reported as
  // sideBySide.
  if (cut.partner) {
    out["with"] = *cut.partner;
    out["pair"] = cut.pair == Multicam::Pair::inset ? "inset" : "sideBySide";
  }
  // Switches are kept in recording time, so the edited time is worked out on each call. The field
  // is left out when the timeline has no output time for that moment.
  if (const auto at = timeline.outputMs(cut.sourceMs)) out["output_ms"] = wholeMs(*at);
  return out;
}

QCoro::Task<ToolValue> listAngles(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  Json angles = Json::array();
  for (const auto& angle : Multicam::angles(context.manifest)) angles.push_back(angleJSON(angle, context));
  Json cuts = Json::array();
  // The lists and the offsets object are created before the plan is looked at, so the answer has
  // the same shape, with empty members, for an edit that has no camera plan.
  Json matched = Json::array();
  Json offsets = Json::object();
  if (const auto& multicam = context.document.multicam) {
    for (const auto& cut : multicam->switches) cuts.push_back(cutJSON(cut, context.document.timeline));
    // Only the files are listed here; the gains themselves are in the answer of match_colors.
    for (const auto& [file, fix] : multicam->color) matched.push_back(file);
    if (multicam->offsets)
      for (const auto& [file, ms] : *multicam->offsets) offsets[file] = ms;
  }
  co_return Json{{"angles", std::move(angles)},
                 {"cuts", std::move(cuts)},
                 {"colour_matched", std::move(matched)},
                 {"offsets_ms", std::move(offsets)}};
}

QCoro::Task<ToolValue> setAngle(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // A missing camera is passed on as empty text, which resolveAngle refuses, so no separate check
  // is needed.
  const std::string camera = resolveAngle(context, stringArgument(arguments, "camera").value_or(""));
  const auto& timeline = context.document.timeline;
  std::optional<double> start = doubleArgument(arguments, "source_ms");
  // A number too large for the reader (1e400) arrives as infinity, which the edit
  // file cannot hold: it would come back as nothing and the edit no longer open.
  if (start && !std::isfinite(*start)) throw ToolError("`source_ms` must be a number of milliseconds.");
  // `source_ms` wins when both are given. An output time is turned into recording time, because
  // switches are stored that way: with segments of 0 to 4000 and 6000 to 9000 at normal speed,
  // output 5000 is source 7000.
  if (!start)
    if (const auto at = doubleArgument(arguments, "output_ms"))
      if (const auto position = timeline.sourcePosition(*at)) start = position->sourceMs;
  // Also reached when `output_ms` was given but the timeline has no position for it.
  if (!start) throw ToolError("Pass `output_ms` or `source_ms`.");
  std::optional<double> end;
  // An end the timeline cannot place is dropped, and the switch is then made without one, as if
  // `until_output_ms` had been left out.
  if (const auto until = doubleArgument(arguments, "until_output_ms"))
    if (const auto position = timeline.sourcePosition(*until)) end = position->sourceMs;
  std::optional<std::string> partner;
  // An unknown second camera fails the whole call, whereas an unknown `pair` word below just
  // leaves the pairing unset.
  if (const auto with = stringArgument(arguments, "with")) partner = resolveAngle(context, *with);
  std::optional<Multicam::Pair> pair;
  if (const auto how = stringArgument(arguments, "pair")) pair = fromText<Multicam::Pair>(*how);

  Multicam plan = context.document.multicam.value_or(Multicam{});
  // Works on a copy of the stored plan, so gains and sync shifts stay as they were, and the
  // document changes only through changeProject.
  plan.switchAngle(*start, camera, end, partner, pair);
  std::vector<DocumentChange> changes{DocumentChange::SetMulticam{std::move(plan)}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Switch Angle"));
  std::string answer = "Showing " + camera;
  // An unset pairing compares unequal to inset and is therefore announced as sideBySide, as
  // cutJSON does.
  if (partner) answer += " with " + *partner + " (" + (pair == Multicam::Pair::inset ? "inset" : "sideBySide") + ")";
  answer += " from " + std::to_string(wholeMs(*start)) + " ms";
  if (end) answer += " to " + std::to_string(wholeMs(*end)) + " ms";
  co_return Json(answer + ".");
}

QCoro::Task<ToolValue> setAngleOffset(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::string camera = resolveAngle(context, stringArgument(arguments, "camera").value_or(""));
  // Shifts are relative to the reference camera, so it can have none of its own. The test comes
  // after resolving, so it also catches the main camera when it is asked for by name.
  if (camera == Multicam::referenceFile(context.manifest))
    throw ToolError("The main camera is the reference; nudge the other angles.");
  double offset = doubleArgument(arguments, "offset_ms").value_or(kNoOffsetMs);
  // Has to come before the clamp, which would turn infinity into a plausible 2000 and let a NaN
  // through.
  if (!std::isfinite(offset)) throw ToolError("`offset_ms` must be a number of milliseconds.");
  // A shift outside the range is held at its end instead of refused: 3500 becomes 2000 and -2500
  // becomes -2000.
  offset = std::clamp(offset, -kLargestOffsetMs, kLargestOffsetMs);

  Multicam plan = context.document.multicam.value_or(Multicam{});
  auto offsets = plan.offsets.value_or(std::map<std::string, double>{});
  // Zero is stored as no entry, and when the last entry goes the whole table becomes none. A reset
  // thus leaves the same plan as a camera that was not nudged.
  if (offset != 0)
    offsets[camera] = offset;
  else
    offsets.erase(camera);
  plan.offsets = offsets.empty() ? std::nullopt : std::optional(std::move(offsets));
  std::vector<DocumentChange> changes{DocumentChange::SetMulticam{std::move(plan)}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Nudge Camera Sync"));
  // Reports the shift after clamping, so the caller sees what was stored, less any fraction of a
  // millisecond.
  co_return Json(camera + " is " + std::to_string(wholeMs(offset)) + " ms off the main camera.");
}

Json colourTable(const std::map<std::string, Multicam::ColorFix>& table) {
  Json out = Json::array();
  for (const auto& [file, fix] : table)
    out.push_back(Json{{"camera", file}, {"red", fix.red}, {"green", fix.green}, {"blue", fix.blue}});
  return out;
}

// Measures off the main thread, reads the project again and merges the gains into the plan as it
// stands then. With `off` nothing is measured and the whole table is emptied.
QCoro::Task<ToolValue> matchColours(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const bool off = boolArgument(arguments, "off").value_or(kMatchingOff);
  std::map<std::string, Multicam::ColorFix> fresh;
  if (!off) {
    const fs::path folder = context.bundle.url;
    const std::vector<Multicam::Angle> angles = Multicam::angles(context.manifest);
    const double duration = context.manifest.duration;
    // Captures copies only, since it runs on another thread while the project may be edited on
    // this one.
    auto measure = [folder, angles, reference = Multicam::referenceFile(context.manifest), duration] {
      return matchedColours(folder, angles, reference, duration);
    };
    fresh = co_await offMainThread(std::move(measure));
    // The person may have edited while the cameras were measured.
    context = projectContext(host, arguments, call);
  }
  // Has to be read from the renewed context: a plan taken before the measuring would overwrite
  // camera edits made in the meantime.
  Multicam plan = context.document.multicam.value_or(Multicam{});
  // Fresh gains are merged in, so an angle that could not be measured this time keeps its earlier
  // ones. autoCut replaces the whole table instead.
  if (off)
    plan.color.clear();
  else
    for (auto& [file, fix] : fresh) plan.color[file] = fix;
  // Built before the plan is moved into the change. It lists the full table as stored, including
  // gains from earlier calls, and is empty after `off`.
  Json answer{{"matched", colourTable(plan.color)}};
  std::vector<DocumentChange> changes{DocumentChange::SetMulticam{std::move(plan)}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Match Colours"));
  co_return answer;
}

}  // namespace

std::vector<AgentTool> multicamTools(ToolHost& host) {
  // Copied into each handler below, so the host must outlive the tools.
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  AgentTool list = editingTool(
      "list_angles", "Camera angles",
      "The cameras recorded in a take (file, name, iPhone/Desk View/webcam, size, main or not, seconds when it "
      "stalled) and the current angle cuts (output_ms, source_ms, camera). Single-camera takes have one angle.",
      {param::project()});
  list.readOnly = true;
  list.run = [h](Json arguments, ToolCallContext call) {
    return listAngles(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(list));

  // A camera left out names no camera, in the sentence the handler gives a blank one.
  const std::string noCamera = "No camera  in this take; see list_angles.";
  // Neither time is marked as needed, because either one will do; setAngle itself refuses a call
  // that has neither.
  AgentTool angle = editingTool(
      "set_angle", "Switch camera angle",
      "Shows `camera` (a file or name from list_angles) from `output_ms` (or `source_ms`) on, until the next cut, or "
      "only until `until_output_ms` and then back. Use it for a reaction shot, a Desk View moment, or to fix an "
      "auto-cut choice. With `with` (another camera), both share the frame: `pair` sideBySide (stacked in 9:16) or "
      "inset (`with` small in the corner, e.g. Desk View with the face inset).",
      {param::project(), param::string("camera", "Camera file or name").needed().whenMissing(noCamera),
       param::number("output_ms", "From here (edited-video time)"),
       param::number("source_ms", "Or from here (recording time)"),
       param::number("until_output_ms", "Optional end, then back to what showed before"),
       param::string("with", "Optional second camera sharing the frame"),
       // Any other word counts as none given.
       param::string("pair", "How the two share it").suggesting({"sideBySide", "inset"})});
  angle.idempotent = true;
  angle.run = [h](Json arguments, ToolCallContext call) { return setAngle(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(angle));

  // The range in the schema comes from the same constant that setAngleOffset clamps with, so the
  // limits told and kept agree. The description of `offset_ms` spells the numbers out by hand and
  // has to follow a change.
  AgentTool nudge = editingTool(
      "set_angle_offset", "Nudge camera sync",
      "Shifts one camera's picture against the others by `offset_ms` (+ = its picture was late, so it's taken from "
      "later; a frame is about 33 ms). For an angle that looks out of sync with the sound. 0 resets. Never re-times "
      "the file.",
      {param::project(),
       param::string("camera", "Camera file or name (not the main camera)").needed().whenMissing(noCamera),
       param::number("offset_ms", "Shift in ms, −2000…2000")
           .range(-kLargestOffsetMs, kLargestOffsetMs, "ms")
           .clamped()
           .needed()});
  nudge.idempotent = true;
  nudge.run = [h](Json arguments, ToolCallContext call) {
    return setAngleOffset(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(nudge));

  AgentTool cut = editingTool(
      "multicam_autocut", "Auto-cut between cameras",
      "Drafts the cuts between a take's cameras for one speaker: holds the main camera, cuts away to the other angle "
      "at sentence ends and pauses now and then, to Desk View when the words point at something, never into a "
      "stalled camera. `preset`: calm (long holds), lively (more cuts, shorts) or tutorial (more Desk View). Where "
      "the edit jumps (a retake or long pause cut out) it changes camera, so run it again after cutting. Replaces "
      "earlier cuts; adjust with set_angle. Needs the transcript.",
      {param::project(),
       // A name of no preset cuts as calm does.
       param::string("preset", "calm, lively or tutorial")
           .suggesting({"calm", "lively", "tutorial"})
           .defaultsTo(Multicam::defaultPreset),
       param::boolean("match_colors", "Also match the cameras' colours, in the same undo step")
           .defaultsTo(kMatchColoursAfterCutting),
       param::boolean("if_several", "On a one-camera take, do nothing instead of failing (for recipes)")
           .defaultsTo(kSkipOneCamera)});
  // Marked like match_colors: both can measure faces across the camera files, and this one may
  // first wait for the transcript.
  cut.heavy = true;
  cut.run = [h](Json arguments, ToolCallContext call) { return autoCut(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(cut));

  AgentTool match = editingTool(
      "match_colors", "Match camera colours",
      "Makes every other angle's skin colour match the main camera's (sampled from a few moments where both show the "
      "face), so cuts between a webcam and an iPhone don't jump in colour. `off` removes the matching.",
      {param::project(), param::boolean("off", "Remove colour matching").defaultsTo(kMatchingOff)});
  match.heavy = true;
  match.run = [h](Json arguments, ToolCallContext call) {
    return matchColours(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(match));

  AgentTool clear = editingTool(
      "clear_angles", "Back to one camera",
      "Removes every angle cut, so the main camera shows throughout (colour matching stays unless `colours` is true).",
      {param::project(), param::boolean("colours", "Also remove colour matching").defaultsTo(kClearColoursToo)});
  // Set because the cuts are removed as a whole, hand-made ones included, and with `colours` the
  // gains go too.
  clear.destructive = true;
  clear.run = [h](Json arguments, ToolCallContext call) {
    return clearAngles(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(clear));
  return tools;
}

}  // namespace brevanto
