// recorder_status, recorder_sources, recorder_configure, recorder_start,
// recorder_control and recorder_stop: the one recorder driven by the assistant and
// outside agents, so that an agent can run a whole take and get its project.
#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoro/QCoroTimer>

#include "assistant/AgentTool.h"
#include "capture/camera/CameraHub.h"
#include "capture/devices/Permissions.h"
#include "capture/recorder/RecorderModel.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "prompter/PrompterModel.h"
#include "tools/CameraKind.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

using Phase = RecorderModel::Phase;

// recorder_control's refusal of an action left out or of none of its words.
constexpr std::string_view kControlWords = "action must be pause, resume or marker.";
// Caps only what recorder_sources lists; the title search in `configure` still looks through the
// model's whole window list.
constexpr std::size_t kListedWindows = 60;
// Together with `kPoll` this bounds the wait in `start`: 100 sleeps of 100 ms are 10 seconds,
// which also has to cover a countdown.
constexpr int kStartPolls = 100;
// The same arithmetic for `stop`: 600 sleeps of 100 ms give a save up to 60 seconds.
constexpr int kStopPolls = 600;
constexpr std::chrono::milliseconds kPoll{100};
constexpr std::chrono::milliseconds kControlSettle{150};
// Ceiling for `after_seconds`; a larger request is cut to this and not refused.
constexpr double kLongestExtraSeconds = 600;
constexpr double kSmallestAreaSide = 64;
// Sides beyond this are no screen's: refused before they reach an integer.
constexpr double kLargestAreaSide = 32'768;
constexpr std::string_view kNoRecorder =
    "Recording needs the Brevanto app: start it and call the recorder tools through its agent server.";

// These words go out as the `phase` of the status, so agents match on them: changing one changes
// what the tools answer.
std::string phaseName(const Phase& phase) {
  switch (phase.kind) {
    case Phase::Kind::idle:
      return "idle";
    case Phase::Kind::countdown:
      return "countdown";
    case Phase::Kind::recording:
      return "recording";
    case Phase::Kind::paused:
      return "paused";
    case Phase::Kind::saving:
      return "saving";
  }
  // Reached only if `kind` holds a value outside the enum, since each named kind returns above.
  return "idle";
}

// A countdown with the seconds it has left, as a refusal names it.
std::string phaseText(const Phase& phase) {
  // With 2 seconds left this gives "countdown(2)"; the other phases have no number and keep their
  // plain name.
  if (phase.kind == Phase::Kind::countdown) return "countdown(" + std::to_string(phase.secondsLeft) + ")";
  return phaseName(phase);
}

// Each tool comes through here first, so a host without a recorder ends in a ToolError and not in
// a null reference. The reference says nothing about lifetime: `start`, `control` and `stop` also
// hold a QPointer, because the model may go away while they sleep.
RecorderModel& recorderOf(ToolHost& host) {
  RecorderModel* recorder = host.recorder();
  if (!recorder) throw ToolError(std::string(kNoRecorder));
  return *recorder;
}

// Builds the answer shared by all tools except recorder_sources. Devices appear by name for
// reading; the ids that can be passed back to `configure` are in recorder_sources.
Json statusJSON(ToolHost& host, RecorderModel& r) {
  const auto camera = r.selectedCamera();
  std::string microphone = "none";
  if (r.captureMicrophone()) {
    const auto mic = r.selectedMicrophone();
    // Capturing with no particular microphone selected is reported as "default", which is
    // different from "none", where nothing is captured.
    microphone = mic ? mic->name : "default";
  }
  std::string prompter = "closed";
  // Three answers are possible: "closed" for no prompter or a hidden one, the script's title, or a
  // note that it is open without a script.
  if (const PrompterModel* p = host.prompter(); p && p->isShown())
    prompter = p->script() ? p->scriptTitle() : "open, no script";
  // Whole seconds, cut and not rounded: 61.9 seconds read as 61.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(r.stats().elapsed).count();
  return Json{{"phase", phaseName(r.phase())},
              {"elapsedSeconds", elapsed},
              {"bytes", r.stats().bytesWritten},
              {"markers", r.markerCount()},
              {"source", r.targetDescription()},
              {"preset", std::string(toText(r.preset()))},
              {"camera", camera ? camera->name : "none"},
              {"microphone", microphone},
              {"systemAudio", r.captureSystemAudio()},
              {"lastProject", r.lastRecording() ? Json(r.lastRecording()->url.string()) : Json(nullptr)},
              {"error", r.errorMessage() ? Json(*r.errorMessage()) : Json(nullptr)},
              {"prompter", prompter}};
}

// A display or window number; a number no display or window can have is refused.
std::uint32_t idArgument(double value, std::string_view argument) {
  // The test is written as a negated "in range" so that NaN, which fails both comparisons, is
  // refused too. It has to come before the cast, because converting an out-of-range double to an
  // integer is undefined.
  if (!(value >= 0 && value <= double(std::numeric_limits<std::uint32_t>::max())))
    throw ToolError("`" + std::string(argument) + "` is a number from recorder_sources.");
  // A fraction is dropped, so 7.9 becomes 7.
  return static_cast<std::uint32_t>(value);
}

// Applies the choices in their fixed order; the first refusal ends it, and what was
// applied before it stays.
void configure(RecorderModel& r, const Json& arguments) {
  // Every setter below relies on this check; `start` makes its own beforehand to give a refusal
  // that names the phase.
  if (!r.phase().isIdle()) throw ToolError("Can't change sources while recording.");
  // The display is settled before the source is looked at, because both "display" and "area" use
  // it. The order is the number passed, the main display, the first one listed, and 0 if none is
  // known.
  const auto displayNumber = doubleArgument(arguments, "display");
  std::uint32_t display = 0;
  if (displayNumber)
    display = idArgument(*displayNumber, "display");
  else if (const auto main = r.mainDisplay())
    display = *main;
  else if (!r.displays().empty())
    display = r.displays().front().id;

  if (const auto source = stringArgument(arguments, "source")) {
    if (*source == "display") {
      const auto& displays = r.displays();
      // The id is compared with the known displays only when there are some; with an empty list
      // there is nothing to compare it with and it is passed on as it is.
      if (!displays.empty() &&
          std::ranges::none_of(displays, [&](const RecorderModel::DisplayOption& d) { return d.id == display; }))
        throw ToolError("No display " + std::to_string(display) + ".");
      r.setTarget(CaptureTarget{CaptureTarget::Display{display}});
    } else if (*source == "window") {
      // A `window` number wins over `window_title`, which is then not read. If neither yields an
      // id, the refusal below ends the call before the target is touched.
      std::optional<std::uint32_t> window;
      if (const auto number = doubleArgument(arguments, "window")) {
        window = idArgument(*number, "window");
      } else if (const auto title = stringArgument(arguments, "window_title")) {
        // Both sides are lowercased and the text may sit anywhere in the title or the app's name,
        // so "note" finds "Meeting Notes". The first match in the model's order is taken, even if
        // later windows match as well.
        const std::string wanted = lowercased(*title);
        for (const auto& w : r.windows())
          if (lowercased(w.title).find(wanted) != std::string::npos ||
              lowercased(w.appName).find(wanted) != std::string::npos) {
            window = w.id;
            break;
          }
      }
      if (!window)
        throw ToolError("Pass `window` (an id from recorder_sources) or a `window_title` that matches an open window.");
      r.setTarget(CaptureTarget{CaptureTarget::Window{*window}});
    } else if (*source == "area") {
      const auto area = arguments.find("area");
      // Gives no value when `area` is missing or is not an object, so these cases end in the same
      // refusal as a missing side.
      const auto side = [&](const char* key) -> std::optional<double> {
        if (area == arguments.end() || !area->is_object()) return std::nullopt;
        return doubleArgument(*area, key);
      };
      const auto x = side("x"), y = side("y"), width = side("width"), height = side("height");
      constexpr std::string_view refusal = "`area` needs x, y, width and height (at least 64\u00D764 points).";
      // The sizes are tested as "not at least 64" so that NaN is refused. The position may be
      // negative, so it has no lower limit here and needs the separate finite test. An infinite
      // size passes this test and is stopped by the upper limit below.
      if (!x || !y || !width || !height || !std::isfinite(*x) || !std::isfinite(*y) || !(*width >= kSmallestAreaSide) ||
          !(*height >= kSmallestAreaSide))
        throw ToolError(std::string(refusal));
      if (*width > kLargestAreaSide || *height > kLargestAreaSide || std::abs(*x) > kLargestAreaSide ||
          std::abs(*y) > kLargestAreaSide)
        throw ToolError("`area` is larger than any screen: at most 32768 points a side.");
      r.setTarget(CaptureTarget{CaptureTarget::Area{display, {*x, *y, *width, *height}}});
    } else {
      throw ToolError("Unknown source " + *source + ": use display, window or area.");
    }
  }

  if (const auto preset = stringArgument(arguments, "preset")) {
    // The words offered in the parameter list are only suggestions, so the text is checked here;
    // an unknown one leaves the preset as it was.
    const auto chosen = fromText<RecordingPreset>(*preset);
    if (!chosen) throw ToolError(R"(preset must be one of ["compact", "high", "master"].)");
    r.setPreset(*chosen);
  }
  if (const auto camera = stringArgument(arguments, "camera")) {
    if (*camera == "none") {
      r.setCameraID(std::nullopt);
    } else if (*camera == "default") {
      // "default" means the first camera in the model's list at this moment, stored by its id.
      // With no cameras it comes to the same as "none".
      r.setCameraID(r.cameras().empty() ? std::nullopt : std::optional(r.cameras().front().id));
    } else {
      if (std::ranges::none_of(r.cameras(), [&](const DeviceOption& d) { return d.id == *camera; }))
        throw ToolError("No camera " + *camera + "; see recorder_sources.");
      r.setCameraID(*camera);
    }
  }
  // Anything but a list made only of strings is passed over and the extra cameras stay as they
  // were. An empty list passes the test, since `all_of` holds for no elements, and so clears them.
  if (const auto extras = arguments.find("extra_cameras");
      extras != arguments.end() && extras->is_array() && std::ranges::all_of(*extras, &Json::is_string)) {
    std::vector<std::string> ids = stringListArgument(arguments, "extra_cameras");
    std::string unknown;
    // All unknown ids are gathered before refusing, so one answer names them together, as in "No
    // camera a, b". The model's list changes only if each id was found.
    for (const auto& id : ids)
      if (std::ranges::none_of(r.cameras(), [&](const DeviceOption& d) { return d.id == id; }))
        unknown += (unknown.empty() ? "" : ", ") + id;
    if (!unknown.empty()) throw ToolError("No camera " + unknown + "; see recorder_sources.");
    r.setExtraCameraIDs(std::move(ids));
  }
  // Two settings work together here: whether a microphone is captured, and which one. "none"
  // switches only the first and leaves the chosen id, while "default" captures and clears the id.
  // A named microphone is looked up before either setting changes.
  if (const auto microphone = stringArgument(arguments, "microphone")) {
    if (*microphone == "none") {
      r.setCaptureMicrophone(false);
    } else if (*microphone == "default") {
      r.setCaptureMicrophone(true);
      r.setMicrophoneID(std::nullopt);
    } else {
      if (std::ranges::none_of(r.microphones(), [&](const DeviceOption& d) { return d.id == *microphone; }))
        throw ToolError("No microphone " + *microphone + "; see recorder_sources.");
      r.setCaptureMicrophone(true);
      r.setMicrophoneID(*microphone);
    }
  }
  if (const auto systemAudio = boolArgument(arguments, "system_audio")) r.setCaptureSystemAudio(*systemAudio);
}

Json presetSummary(const RecorderModel& r, RecordingPreset preset) {
  // The estimate follows the present source, camera files and target size, so the same preset can
  // show another figure after recorder_configure.
  const double bits = estimatedBitRate(preset, r.captureSpec(), r.cameraFiles(), r.targetPixelSize());
  // Bits a second to megabytes a minute: 8,100,000 bits are 1,012,500 bytes a second, or 60.75 MB
  // a minute, shown as 60.
  const double megabytes = std::trunc(bits * 0.125 * 60 / 1'000'000);
  // Zero stands first in `std::max` on purpose for odd values: a negative result becomes 0, and so
  // does NaN, as the comparison with it is false.
  return Json{{"id", std::string(toText(preset))},
              {"title", std::string(displayName(preset))},
              {"megabytesPerMinute", static_cast<std::int64_t>(std::max(0.0, megabytes))}};
}

QCoro::Task<ToolValue> sources(ToolHost* host) {
  RecorderModel& r = recorderOf(*host);
  // The refresh comes before any list is read, so that the ids handed out are current. `configure`
  // does not refresh; it checks ids against whatever lists the model holds then.
  co_await r.refreshSources();
  Json displays = Json::array();
  for (const auto& d : r.displays())
    displays.push_back(Json{{"id", d.id}, {"name", d.name}, {"width", d.pixels.width}, {"height", d.pixels.height}});
  Json windows = Json::array();
  for (std::size_t i = 0; i < r.windows().size() && i < kListedWindows; ++i) {
    const auto& w = r.windows()[i];
    windows.push_back(Json{{"id", w.id}, {"title", w.title}, {"app", w.appName}});
  }
  Json cameras = Json::array();
  for (const auto& c : r.cameras())
    cameras.push_back(Json{{"id", c.id}, {"name", c.name}, {"kind", cameraKindLabel(r.camera().system(), c.id)}});
  Json microphones = Json::array();
  for (const auto& m : r.microphones()) microphones.push_back(Json{{"id", m.id}, {"name", m.name}});
  Json presets = Json::array();
  for (const auto preset : {RecordingPreset::compact, RecordingPreset::high, RecordingPreset::master})
    presets.push_back(presetSummary(r, preset));
  // Here the microphone and camera are given as ids, with the same "none" and "default" words
  // `configure` accepts, so that the current choices can be sent back unchanged.
  std::string microphone = !r.captureMicrophone() ? "none" : r.microphoneID().value_or("default");
  Json current{{"source", r.targetDescription()},
               {"preset", std::string(toText(r.preset()))},
               {"camera", r.cameraID().value_or("none")},
               {"microphone", microphone},
               {"systemAudio", r.captureSystemAudio()}};
  co_return Json{{"displays", std::move(displays)},       {"windows", std::move(windows)},
                 {"cameras", std::move(cameras)},         {"extra_cameras", r.extraCameraIDs()},
                 {"microphones", std::move(microphones)}, {"presets", std::move(presets)},
                 {"current", std::move(current)}};
}

QCoro::Task<ToolValue> configureTool(ToolHost* host, Json arguments) {
  RecorderModel& r = recorderOf(*host);
  configure(r, arguments);
  co_return statusJSON(*host, r);
}

// Configures, starts, then polls until the model reports recording. The arguments are taken by
// value because the coroutine outlives the caller's expression once it sleeps.
QCoro::Task<ToolValue> start(ToolHost* host, Json arguments) {
  RecorderModel& r = recorderOf(*host);
  if (!r.phase().isIdle()) throw ToolError("Already " + phaseText(r.phase()) + ". Stop it first.");
  configure(r, arguments);
  // Qt clears this pointer when the model is destroyed, which can happen during any sleep below;
  // `r` must not be used after the first one.
  QPointer<RecorderModel> recorder(&r);
  const bool countdownBefore = r.countdownEnabled();
  // The countdown setting is put back however the call ends.
  struct Restore {
    QPointer<RecorderModel> recorder;
    bool value;
    // Runs when the coroutine ends, by return or by exception. By a normal return the countdown
    // has already been and gone, so restoring the setting does not touch this take.
    ~Restore() {
      if (recorder) recorder->setCountdownEnabled(value);
    }
  } restore{recorder, countdownBefore};
  // `configure` does not read `countdown`; it is applied here, after the old value has been saved.
  if (const auto countdown = boolArgument(arguments, "countdown")) r.setCountdownEnabled(*countdown);
  const PermissionsModel* permissions = host->permissions();
  // A host without a permissions model counts as having both permissions. With one, only `granted`
  // will do, and any other state is passed to the recorder as a no.
  const bool microphone = !permissions || permissions->microphone() == PermissionState::granted;
  const bool camera = !permissions || permissions->camera() == PermissionState::granted;
  r.start(microphone, camera);
  // The loop looks 101 times but sleeps 100 times. As no sleep follows the last look, the pointer
  // checked in that round is still good for the message after the loop.
  for (int poll = 0; poll <= kStartPolls; ++poll) {
    if (!recorder) throw ToolError("The recorder is gone.");
    const Phase phase = recorder->phase();
    if (phase.kind == Phase::Kind::recording) co_return statusJSON(*host, *recorder);
    // Idle alone is not a failure, since the model may not have left that phase yet; only idle
    // together with an error ends the wait early.
    if (phase.isIdle() && recorder->errorMessage()) throw ToolError("Couldn't start: " + *recorder->errorMessage());
    if (poll < kStartPolls) co_await QCoro::sleepFor(kPoll);
  }
  throw ToolError("Recording didn't start: " + recorder->errorMessage().value_or(phaseText(recorder->phase())));
}

QCoro::Task<ToolValue> control(ToolHost* host, Json arguments) {
  RecorderModel& r = recorderOf(*host);
  // A missing action is an empty optional, which equals none of the words, so it falls through to
  // the same refusal as an unknown one.
  const auto action = stringArgument(arguments, "action");
  const Phase::Kind kind = r.phase().kind;
  if (action == "pause") {
    if (kind != Phase::Kind::recording) throw ToolError("Not recording.");
    r.setPaused(true);
  } else if (action == "resume") {
    if (kind != Phase::Kind::paused) throw ToolError("Not paused.");
    r.setPaused(false);
  } else if (action == "marker") {
    // Markers are taken only while recording; a paused take refuses them.
    if (kind != Phase::Kind::recording) throw ToolError("Not recording.");
    r.addMarker(std::nullopt);
  } else {
    throw ToolError(std::string(kControlWords));
  }
  QPointer<RecorderModel> recorder(&r);
  // The status is read 150 ms after the change and not at once. The model can disappear in that
  // time, hence the pointer taken before and tested after.
  co_await QCoro::sleepFor(kControlSettle);
  if (!recorder) throw ToolError("The recorder is gone.");
  co_return statusJSON(*host, *recorder);
}

QCoro::Task<ToolValue> stop(ToolHost* host, Json arguments) {
  RecorderModel& r = recorderOf(*host);
  QPointer<RecorderModel> recorder(&r);
  // Dereferences the pointer without a test, so after each sleep the null check must come before
  // this is called.
  const auto going = [&] {
    const auto k = recorder->phase().kind;
    return k == Phase::Kind::recording || k == Phase::Kind::paused;
  };
  // A take that is already being saved is accepted: the call then skips `stop()` further down and
  // just waits for that save to finish.
  if (!going() && recorder->phase().kind != Phase::Kind::saving) throw ToolError("Not recording.");
  // A yes reads as one second, as the other numbers and flags pass for each other.
  const double extra = doubleArgument(arguments, "after_seconds").value_or(0);
  if (extra > 0) {
    // The limit is applied before the conversion, so a huge number can't overflow the integer: 2.5
    // gives 2500 ms and 1e300 gives 600,000 ms. NaN never gets here, because it is not greater
    // than 0.
    const auto wait =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min(extra, kLongestExtraSeconds) * 1000));
    co_await QCoro::sleepFor(wait);
    if (!recorder) throw ToolError("The recorder is gone.");
    // Someone else may have stopped the take during the wait, so the phase is looked at again
    // before going on.
    if (!going()) throw ToolError("The recording already stopped.");
  }
  if (recorder->phase().kind != Phase::Kind::saving) recorder->stop();
  // The pointer is tested before the phase in each round, since the sleep in the body is where the
  // model can vanish.
  for (int poll = 0; poll < kStopPolls && recorder && !recorder->phase().isIdle(); ++poll)
    co_await QCoro::sleepFor(kPoll);
  if (!recorder) throw ToolError("The recorder is gone.");
  if (!recorder->phase().isIdle() || !recorder->lastRecording())
    throw ToolError(recorder->errorMessage().value_or("The recording wasn't saved."));
  // The status already carries this path as `lastProject`; `project` repeats it under the key that
  // belongs to this tool's result.
  Json out = statusJSON(*host, *recorder);
  out["project"] = recorder->lastRecording()->url.string();
  co_return out;
}

// Shared by recorder_configure and recorder_start so that the two accept the same arguments. A
// name added here has no effect until `configure` or `start` reads it.
std::vector<ToolParameter> configureParameters() {
  return {
      param::string("source", "What to record").suggesting({"display", "window", "area"}),
      param::integer("display", "Display id from recorder_sources (default: the main display)"),
      param::integer("window", "Window id from recorder_sources, for source=window"),
      param::string("window_title", "Or part of a window's title or app name, for source=window"),
      param::object("area", "For source=area: {x, y, width, height} in points from the display's top-left"),
      param::string("preset", "Quality").suggesting({"compact", "high", "master"}),
      param::string("camera", "A camera id from recorder_sources, \"default\", or \"none\""),
      param::strings("extra_cameras",
                     "Other cameras to record alongside the main one, each to its own file (multi-camera: an iPhone, "
                     "its Desk View, a webcam); [] for none"),
      param::string("microphone", "A microphone id from recorder_sources, \"default\", or \"none\""),
      param::boolean("system_audio", "Also record the computer's sound"),
      param::boolean("countdown", "3-2-1 before recording (default as in Settings)"),
  };
}

}  // namespace

// The tools keep a plain pointer to the host, so it must outlive them. The last argument of
// `coreFamilyTool` is true for the two tools that only report and false for the four that act on
// the recorder.
std::vector<AgentTool> recorderTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool status = coreFamilyTool(
      "recorder_status", "Recorder status",
      "Whether it's recording (idle, countdown, recording, paused, saving), elapsed time, size so far, markers, what's "
      "set to record, and the last recording's project.",
      true);
  // This lambda is itself a coroutine, and its capture lives in the lambda, not in the coroutine's
  // frame. That holds here because nothing is awaited; the tools that sleep pass `h` as a
  // parameter to a free function instead.
  status.run = [h](Json) -> QCoro::Task<ToolValue> {
    Json out = statusJSON(*h, recorderOf(*h));
    co_return out;
  };

  AgentTool list = coreFamilyTool(
      "recorder_sources", "What can be recorded",
      "Displays, windows, cameras and microphones (with ids), quality presets with their size per minute, and the "
      "current choices.",
      true);
  list.run = [h](Json) { return sources(h); };

  AgentTool setUp = coreFamilyTool(
      "recorder_configure", "Choose what to record",
      "Set the source, quality, camera, microphone and system audio for the next recording without starting it.",
      false);
  setUp.declare(configureParameters());
  setUp.run = [h](Json arguments) { return configureTool(h, std::move(arguments)); };

  AgentTool begin = coreFamilyTool(
      "recorder_start", "Start recording",
      "Start a recording, optionally choosing what to record first (same arguments as recorder_configure). Returns "
      "once it's recording. If the prompter is open with a script, it reads along.",
      false);
  // The only tool here that sets `confirm`.
  begin.confirm = true;
  begin.declare(configureParameters());
  begin.run = [h](Json arguments) { return start(h, std::move(arguments)); };

  AgentTool act = coreFamilyTool(
      "recorder_control", "Pause, resume or mark",
      "pause, resume, or marker (a retake marker on the timeline at this moment: keep_last_takes and the editor use "
      "them).",
      false);
  // Uses the same sentence as the refusal in `control`, so a missing action and a wrong one read
  // alike.
  act.declare({param::string("action", "What to do")
                   .suggesting({"pause", "resume", "marker"})
                   .needed()
                   .whenMissing(std::string(kControlWords))});
  act.run = [h](Json arguments) { return control(h, std::move(arguments)); };

  AgentTool end = coreFamilyTool(
      "recorder_stop", "Stop recording",
      "Stop and save. Waits until the project is saved and returns its path; transcription starts by itself. "
      "`after_seconds` keeps recording that much longer first (for agents without a timer; up to 600).",
      false);
  end.declare({param::number("after_seconds", "Keep recording this long before stopping")});
  end.run = [h](Json arguments) { return stop(h, std::move(arguments)); };

  return {std::move(status), std::move(list), std::move(setUp), std::move(begin), std::move(act), std::move(end)};
}

}  // namespace brevanto
