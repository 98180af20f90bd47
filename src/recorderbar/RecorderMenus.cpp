/*
 * Turns the state of the recorder, the companion, the canvas style and the prompter into plain
 * data: ControlFace values for buttons and MenuEntry trees for menus, without making any widget.
 * Face functions only read. Menu functions also read, but their entries carry functions that write
 * a pick back through references, so a menu must not outlive its models. Ticks are fixed when a
 * menu is built, so it has to be built anew to show a change. ScriptMenuModel works the same way
 * for scripts and sends every load through open, which handles failure in one place.
 */
#include "recorderbar/RecorderMenus.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <unicode/coll.h>

#include <QKeySequence>

#include "app/KeyMap.h"
#include "foundation/Error.h"
#include "foundation/Formatting.h"
#include "foundation/Text.h"
#include "link/CompanionService.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptLibrary.h"

namespace brevanto {

namespace {

using Kind = MenuEntry::Kind;

// Base of the builders below; fields not set here keep MenuEntry's own defaults.
MenuEntry entry(Kind kind, std::string title = {}) {
  MenuEntry e;
  e.kind = kind;
  e.title = std::move(title);
  return e;
}
MenuEntry divider() { return entry(Kind::divider); }
MenuEntry section(std::string title, std::vector<MenuEntry> children) {
  auto e = entry(Kind::section, std::move(title));
  e.children = std::move(children);
  return e;
}
// Fits an action without arguments to the bool signature that entries share. The bool is dropped,
// and an empty function gives an entry that does nothing when picked.
MenuEntry button(std::string title, std::function<void()> act) {
  auto e = entry(Kind::button, std::move(title));
  e.act = [act = std::move(act)](bool) {
    if (act) act();
  };
  return e;
}
// Hands the new state to act unchanged. Rows that form a single choice ignore false themselves, so
// clicking the ticked row again leaves the model as it was.
MenuEntry toggle(std::string title, bool on, std::function<void(bool)> act) {
  auto e = entry(Kind::toggle, std::move(title));
  e.checked = on;
  e.act = std::move(act);
  return e;
}
MenuEntry text(std::string title) {
  auto e = entry(Kind::text, std::move(title));
  e.enabled = false;
  return e;
}
// The root is an untitled submenu entry; fillMenu reads only its children, so its own kind never
// shows.
Menu menu(std::vector<MenuEntry> children) {
  auto e = entry(Kind::submenu);
  e.children = std::move(children);
  return e;
}

// Leaves text and badge unset; the callers that need them fill them in afterwards.
ControlFace face(std::string icon, std::string tooltip, bool enabled, bool lit = false) {
  ControlFace f;
  f.icon = std::move(icon);
  f.tooltip = std::move(tooltip);
  f.enabled = enabled;
  f.lit = lit;
  return f;
}

// Rounds to the nearest whole number, so 1919.6 becomes "1920", where a plain cast would give
// 1919.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::lround(v))); }

// The source, camera, microphone, system sound and quality faces pass this as their enabled flag,
// which locks those choices as soon as the recorder leaves idle.
bool idle(const RecorderModel& recorder) { return recorder.phase().isIdle(); }

}  // namespace

// Searches depth first, testing an entry before its children, and returns the first hit.
// sourceMenu has a submenu inside a section of the same title, so a search for that title reaches
// the section before the submenu. The pointer leads into this tree and is valid only while the
// tree lives unchanged.
const MenuEntry* MenuEntry::find(std::string_view wanted) const {
  for (const auto& child : children) {
    if (child.title == wanted && child.kind != Kind::divider) return &child;
    if (const auto* hit = child.find(wanted)) return hit;
  }
  return nullptr;
}

// Covers the direct children only; a section gives its heading, not its rows, and a divider gives
// "---".
std::vector<std::string> MenuEntry::titles() const {
  std::vector<std::string> out;
  for (const auto& c : children) out.push_back(c.kind == Kind::divider ? "---" : c.title);
  return out;
}

// Looks at direct children only, so ticks inside a section have to be asked of that section.
std::vector<std::string> MenuEntry::checkedTitles() const {
  std::vector<std::string> out;
  for (const auto& c : children)
    if (c.kind == Kind::toggle && c.checked) out.push_back(c.title);
  return out;
}

namespace RecorderMenus {

// Empty when the key map has no keys for the action. NativeText writes keys the platform's way,
// with symbols on macOS and names such as Ctrl elsewhere.
std::string shortcutText(std::string_view action) {
  const auto keys = keysFor(action);
  if (!keys) return {};
  return QKeySequence(*keys).toString(QKeySequence::NativeText).toStdString();
}

// A paused take is still active, so the mark and pause buttons stay on the bar while it is on
// hold. Saving is not.
bool isActive(const RecorderModel::Phase& phase) {
  using K = RecorderModel::Phase::Kind;
  return phase.kind == K::recording || phase.kind == K::paused;
}

// ---- source ----

ControlFace sourceFace(const RecorderModel& recorder) {
  auto f = face("display", "What to record", idle(recorder));
  f.text = recorder.targetDescription();
  // The display icon set above stays for a display and also when there is no target at all; only a
  // window or an area replaces it.
  if (const auto target = recorder.effectiveTarget()) {
    if (std::holds_alternative<CaptureTarget::Window>(target->value)) f.icon = "macwindow";
    if (std::holds_alternative<CaptureTarget::Area>(target->value)) f.icon = "rectangle.dashed";
  }
  return f;
}

Menu sourceMenu(RecorderModel& recorder, std::function<void()> selectArea) {
  // Ticks follow the effective target rather than the stored one, so the menu marks the same
  // source that sourceFace shows an icon for.
  const auto resolved = recorder.effectiveTarget();
  auto isDisplay = [&](std::uint32_t id) {
    // get_if gives null when the target is of another kind, so ids are compared only within one
    // kind: with window 5 as the target, display 5 is not ticked.
    const auto* d = resolved ? std::get_if<CaptureTarget::Display>(&resolved->value) : nullptr;
    return d && d->id == id;
  };
  auto isWindow = [&](std::uint32_t id) {
    const auto* w = resolved ? std::get_if<CaptureTarget::Window>(&resolved->value) : nullptr;
    return w && w->id == id;
  };
  // Turning the chosen one off does nothing.
  auto choose = [&recorder](CaptureTarget target) {
    // The target is copied into the returned function because the loops that call choose have
    // ended by the time of a click. The recorder is held by reference.
    return [&recorder, target](bool on) {
      if (on) recorder.setTarget(target);
    };
  };

  std::vector<MenuEntry> displays;
  // A display of 2560 by 1440 pixels reads as its name followed by "· 2560×1440".
  for (const auto& d : recorder.displays())
    displays.push_back(toggle(d.name + " \u00B7 " + whole(d.pixels.width) + "\u00D7" + whole(d.pixels.height),
                              isDisplay(d.id), choose(CaptureTarget{CaptureTarget::Display{d.id}})));

  auto windows = entry(Kind::submenu, std::string(RecorderModel::kWindowName));
  if (recorder.windows().empty()) {
    windows.children.push_back(text("No windows to record"));
  } else {
    // Groups the windows by application. Each name is collected once and sorted with standardLess,
    // while the windows of one application keep the recorder's order. With windows of B, A, B the
    // sections are A with one row and B with two.
    std::vector<std::string> apps;
    for (const auto& w : recorder.windows())
      if (std::ranges::find(apps, w.appName) == apps.end()) apps.push_back(w.appName);
    std::ranges::stable_sort(apps, standardLess);
    for (const auto& app : apps) {
      std::vector<MenuEntry> rows;
      for (const auto& w : recorder.windows())
        if (w.appName == app)
          rows.push_back(toggle(w.title.empty() ? w.appName : w.title, isWindow(w.id),
                                choose(CaptureTarget{CaptureTarget::Window{w.id}})));
      // One section per application inside the submenu. A window without a title is listed under
      // its application's name, so no row is blank.
      windows.children.push_back(section(app, std::move(rows)));
    }
  }
  auto area = button("Select Area\u2026", std::move(selectArea));
  area.icon = "rectangle.dashed";
  return menu({section(std::string(RecorderModel::kDisplayName), std::move(displays)),
               section(std::string(RecorderModel::kWindowName), {std::move(windows)}), divider(), std::move(area)});
}

// ---- camera ----

int extraCameraCount(const RecorderModel& recorder, const CompanionService& companion) {
  // Counts only what can really be recorded now. With main camera A, extras A, B and C, and only A
  // and B connected, A is passed over as the main one and C as absent, so B gives 1. One selected
  // phone that the companion still lists makes it 2.
  int count = 0;
  for (const auto& id : recorder.extraCameraIDs()) {
    if (recorder.cameraID() && id == *recorder.cameraID()) continue;
    if (std::ranges::any_of(recorder.cameras(), [&](const DeviceOption& c) { return c.id == id; })) ++count;
  }
  for (const auto& id : companion.selectedCameras())
    if (companion.cameras().contains(id)) ++count;
  return count;
}

namespace {
// A chosen camera without permission counts as off, so cameraFace shows the crossed-out symbol
// although the choice is kept.
bool cameraOn(const CameraInputs& in) {
  return in.recorder.cameraID().has_value() && in.permission == PermissionState::granted;
}
}  // namespace

ControlFace cameraFace(const CameraInputs& in) {
  const bool on = cameraOn(in);
  auto f = face(on ? "video" : "video.slash", "Camera off", idle(in.recorder), on);
  if (!on) return f;
  const int extra = extraCameraCount(in.recorder, in.companion);
  const auto camera = in.recorder.selectedCamera();
  f.tooltip = "Camera: " + (camera ? camera->name : std::string());
  if (extra >= 1) {
    f.tooltip += " + " + std::to_string(extra) + " more";
    // The badge counts the main camera too, while the tooltip counts only the others: with 2
    // extras the tooltip ends in "+ 2 more" and the badge reads 3. A lone camera gets no badge.
    f.badge = extra + 1;
  }
  return f;
}

Menu cameraMenu(const CameraInputs& in) {
  RecorderModel& recorder = in.recorder;
  const auto& chosen = recorder.cameraID();

  // No camera is a choice like the others and is ticked while no id is set. It stays in the menu
  // even when there are no cameras to list.
  std::vector<MenuEntry> picker{toggle("No camera", !chosen, [&recorder](bool on) {
    if (on) recorder.setCameraID(std::nullopt);
  })};
  if (!recorder.cameras().empty()) picker.push_back(divider());
  for (const auto& c : recorder.cameras())
    picker.push_back(toggle(c.name, chosen == c.id, [&recorder, id = c.id](bool on) {
      if (on) recorder.setCameraID(id);
    }));
  std::vector<MenuEntry> items{section("Camera", std::move(picker))};

  std::vector<MenuEntry> others;
  // An empty choice differs from every id, so with no main camera this collects all of them; the
  // test of chosen below keeps that list out of the menu.
  for (const auto& c : recorder.cameras())
    if (chosen != c.id) {
      const auto& extras = recorder.extraCameraIDs();
      others.push_back(toggle(c.name, std::ranges::find(extras, c.id) != extras.end(), [&recorder, id = c.id](bool on) {
        // Reads the list at the time of the click, not when the menu was built. Removing the id
        // before adding it prevents duplicates: from [B, C], ticking D gives [B, C, D] and
        // unticking B gives [C].
        auto ids = recorder.extraCameraIDs();
        std::erase(ids, id);
        if (on) ids.push_back(id);
        recorder.setExtraCameraIDs(std::move(ids));
      }));
    }
  if (chosen && !others.empty()) {
    items.push_back(section("Also record", std::move(others)));
  } else if (!chosen && recorder.cameras().size() >= 2) {
    items.push_back(section("Also record", {text("Pick a camera above, then tick more here")}));
  }

  // Copied out of the map, whose order follows the ids, so that the phones can be sorted by name.
  std::vector<CompanionService::CameraAngle> angles;
  for (const auto& [id, angle] : in.companion.cameras()) angles.push_back(angle);
  // Code-point order of the UTF-8 bytes, not the locale's.
  std::ranges::stable_sort(angles, {}, &CompanionService::CameraAngle::name);
  if (!angles.empty()) {
    std::vector<MenuEntry> phones;
    // Each row shows the angle's detail line, or its status label when there is none. These are
    // independent ticks, so both on and off are passed to the companion.
    for (const auto& a : angles)
      phones.push_back(toggle(a.name + " \u00B7 " + a.detailLine().value_or(a.statusLabel()),
                              in.companion.selectedCameras().contains(a.id),
                              [&companion = in.companion, id = a.id](bool on) { companion.setCamera(id, on); }));
    items.push_back(section("Also record from iPhone", std::move(phones)));
  }

  // The same condition as cameraOn: a check of the setup is offered only when there is a chosen
  // camera that may be used.
  if (chosen && in.permission == PermissionState::granted) {
    items.push_back(divider());
    auto check = button("Check Setup\u2026", in.openCoach);
    check.help = "Where to put the iPhone, webcam and light, and a live check of each camera";
    items.push_back(std::move(check));
  }
  if (in.permission != PermissionState::granted) {
    items.push_back(divider());
    items.push_back(button("Allow Camera\u2026", in.requestAccess));
  }
  return menu(std::move(items));
}

// ---- microphone and system audio ----

std::string automaticMicrophoneLabel(const std::vector<DeviceOption>& microphones,
                                     const std::optional<std::string>& preferredID) {
  // Names the device only if the preferred id is in the list. An id that no listed microphone has
  // falls through to the plain label.
  if (preferredID)
    for (const auto& m : microphones)
      if (m.id == *preferredID) return "Automatic (" + m.name + ")";
  return "Automatic";
}

ControlFace microphoneFace(const MicrophoneInputs& in) {
  // Permission counts as well as the setting, so with recording switched on but access not granted
  // the face still reads "Microphone off".
  const bool on = in.permission == PermissionState::granted && in.recorder.captureMicrophone();
  auto f = face(on ? "mic" : "mic.slash", "Microphone off", idle(in.recorder), on);
  if (on) {
    const auto mic = in.recorder.selectedMicrophone();
    f.tooltip = "Microphone: " + (mic ? mic->name : std::string("default"));
  }
  return f;
}

Menu microphoneMenu(const MicrophoneInputs& in) {
  RecorderModel& recorder = in.recorder;
  const bool granted = in.permission == PermissionState::granted;
  // A real switch, unlike the rows below it: off is passed on as well as on.
  auto record = toggle("Record microphone", recorder.captureMicrophone(),
                       [&recorder](bool on) { recorder.setCaptureMicrophone(on); });
  record.enabled = granted;

  const auto& chosen = recorder.microphoneID();
  // The automatic row stands for having no chosen id, so picking it clears the id instead of
  // storing the device it names.
  std::vector<MenuEntry> rows{
      toggle(automaticMicrophoneLabel(recorder.microphones(), in.preferredMicrophoneID), !chosen, [&recorder](bool on) {
        if (on) recorder.setMicrophoneID(std::nullopt);
      })};
  for (const auto& m : recorder.microphones())
    rows.push_back(
        toggle(m.isBluetooth ? m.name + " \u00B7 Bluetooth" : m.name, chosen == m.id, [&recorder, id = m.id](bool on) {
          if (on) recorder.setMicrophoneID(id);
        }));
  // The rows are disabled as well as their section, so code that reads an entry directly sees the
  // same state that fillMenu would give the action.
  for (auto& r : rows) r.enabled = granted;
  auto list = section("Microphone", std::move(rows));
  list.enabled = granted;

  std::vector<MenuEntry> items{std::move(record), divider(), std::move(list)};
  if (!granted) {
    items.push_back(divider());
    items.push_back(button("Allow Microphone\u2026", in.requestAccess));
  }
  return menu(std::move(items));
}

ControlFace systemAudioFace(const RecorderModel& recorder) {
  const bool on = recorder.captureSystemAudio();
  return face(on ? "speaker.wave.2" : "speaker.slash", on ? "System audio on" : "System audio off", idle(recorder), on);
}

void toggleSystemAudio(RecorderModel& recorder) {
  // Checked here too, so a call that does not come through the disabled button can't change the
  // sound in the middle of a take.
  if (!idle(recorder)) return;
  recorder.setCaptureSystemAudio(!recorder.captureSystemAudio());
}

// ---- preset ----

std::string_view presetDescription(RecordingPreset preset) {
  switch (preset) {
    case RecordingPreset::compact:
      return "1080p \u00B7 30 fps \u00B7 small files";
    case RecordingPreset::high:
      return "Native resolution \u00B7 60 fps";
    case RecordingPreset::master:
      return "ProRes \u00B7 for editing in other video editors (large files)";
  }
  return {};
}

std::string_view cameraFilesName(CameraFiles files) {
  switch (files) {
    case CameraFiles::bestQuality:
      return "Best quality";
    case CameraFiles::balanced:
      return "Balanced";
    case CameraFiles::smallest:
      return "Smallest files";
  }
  return {};
}

std::string minuteEstimate(const RecorderModel& recorder, RecordingPreset preset, CameraFiles files) {
  // The rate depends on the current capture spec and target size as well as the two arguments, so
  // the same preset can show another figure after a change of source.
  const double bits = estimatedBitRate(preset, recorder.captureSpec(), files, recorder.targetPixelSize());
  // Bits a second times 0.125 are bytes a second, and times 60 bytes a minute: 8,000,000 bits a
  // second come to 60,000,000 bytes. The cast drops any fraction of a byte.
  return formatByteCount(static_cast<std::int64_t>(bits * 0.125 * 60));
}

ControlFace presetFace(const RecorderModel& recorder) {
  auto f = face({}, "Quality and file size", idle(recorder));
  f.text = std::string(displayName(recorder.preset()));
  return f;
}

Menu presetMenu(RecorderModel& recorder) {
  // Each row is estimated with the camera file setting now in force, so the figures differ by
  // preset alone. The camera rows below do the reverse and hold the preset fixed.
  std::vector<MenuEntry> quality;
  for (const auto p : {RecordingPreset::compact, RecordingPreset::high, RecordingPreset::master})
    quality.push_back(toggle(std::string(displayName(p)) + " \u2014 " + std::string(presetDescription(p)) +
                                 " \u00B7 \u2248 " + minuteEstimate(recorder, p, recorder.cameraFiles()) + "/min",
                             recorder.preset() == p, [&recorder, p](bool on) {
                               if (on) recorder.setPreset(p);
                             }));
  std::vector<MenuEntry> items{section("Quality", std::move(quality))};
  // The master preset has no choice of camera files in this menu; the stored setting is left
  // untouched and shows again with another preset.
  if (recorder.preset() != RecordingPreset::master) {
    std::vector<MenuEntry> files;
    for (const auto f : {CameraFiles::bestQuality, CameraFiles::balanced, CameraFiles::smallest})
      files.push_back(toggle(
          std::string(cameraFilesName(f)) + " \u00B7 \u2248 " + minuteEstimate(recorder, recorder.preset(), f) + "/min",
          recorder.cameraFiles() == f, [&recorder, f](bool on) {
            if (on) recorder.setCameraFiles(f);
          }));
    items.push_back(section("Camera files", std::move(files)));
  }
  return menu(std::move(items));
}

// ---- shape ----

namespace {

using Aspect = CanvasStyle::Aspect;

// The texts are views into string literals, so the table can be constexpr and nothing has to own
// them.
struct AspectTexts {
  Aspect aspect;
  std::string_view icon;
  std::string_view tooltip;
  std::string_view row;
};
// The order here is the order of the rows in the shape menu.
constexpr std::array kAspects{
    AspectTexts{Aspect::source, "display", "Same as recording", "Same as screen"},
    AspectTexts{Aspect::wide, "rectangle.ratio.16.to.9", "16:9", "16:9 \u00B7 YouTube"},
    AspectTexts{Aspect::vertical, "rectangle.ratio.9.to.16", "9:16", "9:16 \u00B7 TikTok, Reels, Shorts"},
    AspectTexts{Aspect::square, "square", "1:1", "1:1 \u00B7 Feed"},
    AspectTexts{Aspect::portrait, "rectangle.portrait", "4:5", "4:5 \u00B7 Instagram feed"},
};
// Dereferences the result without a test, so each Aspect value needs a row in kAspects; a new
// shape has to be added there before it can be shown.
const AspectTexts& texts(Aspect aspect) { return *std::ranges::find(kAspects, aspect, &AspectTexts::aspect); }

}  // namespace

// Takes the phase instead of the recorder, because the style comes from elsewhere and only the
// idle test concerns the take.
ControlFace shapeFace(const CanvasStyle& style, const RecorderModel::Phase& phase) {
  const auto& t = texts(style.aspect);
  return face(std::string(t.icon), "Shape: " + std::string(t.tooltip), phase.isIdle());
}

// The entries call apply without testing it, so it must not be empty. The sections depend on the
// shape: a source shape shows only the first, a wide or square one adds the screen fit, and a
// vertical or portrait one adds the layout as well.
Menu shapeMenu(const CanvasStyle& style, std::function<void(const CanvasStyle&)> apply) {
  // Turns a small edit into a full act: on a pick it copies the style, edits the copy and applies
  // the whole of it. The style is the one from when the menu was built, so an old menu would write
  // back old values in the other fields.
  auto change = [style, apply](auto edit) {
    return [style, apply, edit](bool on) {
      if (!on) return;
      CanvasStyle next = style;
      edit(next);
      apply(next);
    };
  };
  std::vector<MenuEntry> shapes;
  for (const auto& t : kAspects)
    shapes.push_back(
        toggle(std::string(t.row), style.aspect == t.aspect, change([a = t.aspect](CanvasStyle& s) { s.aspect = a; })));
  std::vector<MenuEntry> items{section("Shape", std::move(shapes))};

  if (style.aspect != Aspect::source) {
    // A style without a stored fit is shown as fit, so one row is ticked even before a choice has
    // been made.
    const auto fit = style.screenFit.value_or(CanvasStyle::ScreenFit::fit);
    std::vector<MenuEntry> rows;
    for (const auto& [value, title] : {std::pair{CanvasStyle::ScreenFit::fill, "Fill, follow the cursor"},
                                       std::pair{CanvasStyle::ScreenFit::fit, "Fit the whole screen"}})
      rows.push_back(toggle(title, fit == value, change([value](CanvasStyle& s) { s.screenFit = value; })));
    items.push_back(section("Screen", std::move(rows)));
  }
  if (style.aspect == Aspect::vertical || style.aspect == Aspect::portrait) {
    // Bubble is the ticked row when the style stores no layout.
    const auto layout = style.defaultLayout.value_or(SegmentLayout::pip);
    std::vector<MenuEntry> rows;
    for (const auto& [value, title] :
         {std::pair{SegmentLayout::pip, "Bubble"}, std::pair{SegmentLayout::stack, "Stacked"},
          std::pair{SegmentLayout::facecam, "Facecam"}, std::pair{SegmentLayout::screen, "Screen only"}})
      rows.push_back(toggle(title, layout == value, change([value](CanvasStyle& s) {
                              s.defaultLayout = value;
                              // Goes in the same edit as the layout, so the style is applied once,
                              // with the new layout and without the earlier tallDesign.
                              s.tallDesign.reset();
                            })));
    items.push_back(section("You and your screen", std::move(rows)));
  }
  return menu(std::move(items));
}

// ---- record button and in-take buttons ----

ControlFace recordFace(const RecorderModel& recorder) {
  // Any phase other than idle reads as Stop, paused included. Without an effective target the
  // button is disabled in either state.
  const bool isIdle = idle(recorder);
  const std::string keys = " (" + shortcutText(kRecordAction) + ")";
  auto f = face(isIdle ? "record.circle" : "stop.fill", (isIdle ? "Start recording" : "Stop recording") + keys,
                recorder.effectiveTarget().has_value());
  f.text = isIdle ? "Record" : "Stop";
  return f;
}

// Enabled only while recording, which matches the test in markRetake; during a pause the button
// stays visible but cannot be pressed.
ControlFace markFace(const RecorderModel& recorder) {
  return face("bookmark", "Mark a retake (" + shortcutText(kMarkAction) + ")",
              recorder.phase().kind == RecorderModel::Phase::Kind::recording);
}

// Lit while the take is paused, when the symbol and text already offer the opposite action. It is
// always enabled because refresh shows the button only for an active take.
ControlFace pauseFace(const RecorderModel& recorder) {
  const bool paused = recorder.phase().kind == RecorderModel::Phase::Kind::paused;
  return face(paused ? "play" : "pause",
              std::string(paused ? "Resume" : "Pause") + " (" + shortcutText(kPauseAction) + ")", true, paused);
}

void markRetake(RecorderModel& recorder) {
  // Repeats the condition of markFace, so a press that arrives after the phase has changed adds no
  // marker.
  if (recorder.phase().kind == RecorderModel::Phase::Kind::recording) recorder.addMarker(std::nullopt);
}

// The phase seen on entry decides, so one press makes one change: recording becomes paused, or
// paused becomes recording. The phase and the paused flag have to move together, and in phases
// other than these two nothing happens.
void togglePause(RecorderModel& recorder) {
  using K = RecorderModel::Phase::Kind;
  if (recorder.phase().kind == K::recording) {
    recorder.setPhase(RecorderModel::Phase::paused());
    recorder.setPaused(true);
  } else if (recorder.phase().kind == K::paused) {
    recorder.setPhase(RecorderModel::Phase::recording());
    recorder.setPaused(false);
  }
}

}  // namespace RecorderMenus

// ---- script menu ----

const std::string_view ScriptMenuModel::kTemplate =
    "# Untitled video\n"
    "\n"
    "## \U0001F3AC Hook\n"
    "> Say the one thing that makes people stay.\n"
    "\n"
    "## Main\n"
    "Talk it through here. Paragraphs and list items are read aloud; **bold** words get stressed; // is a pause.\n"
    "\n"
    "[[SCREEN]]\n"
    "\n"
    "## Wrap\n"
    "> Tell them what to do next.";

// Keeps references to the prompter and the library, so both must outlive this object; the hooks
// are its own.
ScriptMenuModel::ScriptMenuModel(PrompterModel& prompter, const ScriptLibrary& library, Hooks hooks)
    : prompter_(prompter), library_(library), hooks_(std::move(hooks)) {}

ControlFace ScriptMenuModel::face() const {
  // The namespace is spelled out because the member function of the same name hides the helper;
  // menu() needs the same at its end. The face is always enabled, so a script can be changed
  // during a take as well.
  return brevanto::face(
      "text.alignleft",
      prompter_.script() ? "Prompter: " + prompter_.scriptTitle() : "Prompter: read a script while you record", true,
      prompter_.isShown());
}

Menu ScriptMenuModel::menu() {
  std::vector<MenuEntry> items;
  // The entries for a loaded script, under its title, come first and only while there is one; the
  // ways to get a script follow in either case.
  if (prompter_.script()) {
    std::vector<MenuEntry> loaded{button("Show Prompter", [this] { showPrompter(); }),
                                  button("Show as Pill", [this] { prompter_.showPill(); })};
    // The path is copied into the entry, which edits the script that was loaded when the menu was
    // built.
    if (const auto source = prompter_.script())
      loaded.push_back(button("Edit Script", [this, file = *source] {
        if (hooks_.openEditor) hooks_.openEditor(file);
      }));
    loaded.push_back(button("Close Script", [this] { prompter_.closeScript(); }));
    items.push_back(section(prompter_.scriptTitle(), std::move(loaded)));
    items.push_back(divider());
  }
  items.push_back(button("New Script", [this] { newScript(); }));
  items.push_back(button("Open Script\u2026", [this] { openScript(); }));
  items.push_back(button("Paste Script", [this] { pasteScript(); }));
  if (!prompter_.recentScripts().empty()) {
    auto recent = entry(Kind::submenu, "Recent");
    // Shows the file name without folder and extension, so "talks/intro.md" reads "intro". The
    // entry keeps its own copy of the path and does not depend on the list of recent scripts after
    // this.
    for (const auto& file : prompter_.recentScripts())
      recent.children.push_back(button(file.stem().string(), [this, file] { openRecent(file); }));
    items.push_back(std::move(recent));
  }
  return brevanto::menu(std::move(items));
}

// The common path of the script actions. The file comes from a function so that saving it also
// runs inside the try: an exception from saving, loading or opening the editor ends up in error_,
// and the prompter is then not shown.
void ScriptMenuModel::open(bool inEditor, const std::function<std::filesystem::path()>& file) {
  try {
    const auto url = file();
    prompter_.load(url);
    if (inEditor && hooks_.openEditor) hooks_.openEditor(url);
  } catch (const std::exception& e) {
    // Stored before onError is called, because the handler reads the text through error().
    error_ = e.what();
    if (onError) onError();
    return;
  }
  // A prompter that is already a pill stays one; otherwise loading a script would open the window
  // over it.
  if (prompter_.isPill()) return;
  showPrompter();
}

// The template is saved as a file first, so the prompter and the editor both work on a real path.
// Only a new script opens the editor as well.
void ScriptMenuModel::newScript() {
  open(true, [this] { return library_.save(kNewTitle, kTemplate); });
}

void ScriptMenuModel::openScript() {
  // No hook and a cancelled dialog both give no path, and the prompter keeps the script it has.
  const auto chosen = hooks_.chooseScript ? hooks_.chooseScript() : std::nullopt;
  if (!chosen) return;
  open(false, [&] { return *chosen; });
}

void ScriptMenuModel::pasteScript() {
  // Without a clipboard hook the library gets no text at all. If it throws, open reports that like
  // any other failure.
  open(false,
       [this] { return library_.saveFromClipboard(hooks_.clipboardText ? hooks_.clipboardText() : std::nullopt); });
}

void ScriptMenuModel::openRecent(const std::filesystem::path& file) {
  // Capturing by reference is enough, since open calls the function before it returns.
  open(false, [&] { return file; });
}

// A main window in full screen gets the pill instead of the prompter's window. Otherwise the
// window is opened if the prompter has a function for it, and nothing happens if it has none.
void ScriptMenuModel::showPrompter() {
  if (hooks_.mainWindowFullScreen && hooks_.mainWindowFullScreen())
    prompter_.showPill();
  else if (prompter_.openWindow)
    prompter_.openWindow();
}

}  // namespace brevanto
