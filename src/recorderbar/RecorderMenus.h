#pragma once
// Thread: main. The recorder bar's controls as data: each control's face (symbol,
// text, tooltip, lit, enabled, badge) and each menu's tree of entries, built from
// the models as they stand. The bar turns them into buttons and QMenus when a menu
// opens, so every menu shows the models' current state; tests read the trees.
// Entries' actions go straight to the models, which keep every choice.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/devices/Permissions.h"
#include "capture/recorder/RecorderModel.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

class CompanionService;
class PrompterModel;
class ScriptLibrary;

struct MenuEntry {
  enum class Kind { button, toggle, section, submenu, divider, text };
  Kind kind = Kind::button;
  std::string title;  // a section's heading; empty: none
  std::string icon;
  std::string help;
  bool checked = false;  // toggles
  bool enabled = true;
  std::vector<MenuEntry> children;  // sections and submenus
  // Buttons get false; toggles get their new state.
  std::function<void(bool)> act;

  // The first entry with this title, depth first; none when absent.
  const MenuEntry* find(std::string_view title) const;
  // The titles of the children ("---" for a divider): what a test compares.
  std::vector<std::string> titles() const;
  // The titles of the checked toggles among the children.
  std::vector<std::string> checkedTitles() const;
};

// A whole menu is a root entry of kind submenu.
using Menu = MenuEntry;

struct ControlFace {
  std::string icon;
  std::string text;
  std::string tooltip;
  bool lit = false;
  bool enabled = true;
  std::optional<int> badge;
  bool operator==(const ControlFace&) const = default;
};

namespace RecorderMenus {

// The shortcut of a key-map command as the bar's tooltips show it ("Ctrl+Shift+M").
std::string shortcutText(std::string_view action);
inline constexpr std::string_view kRecordAction = "recorder.toggleRecording";
inline constexpr std::string_view kMarkAction = "recorder.addMarker";
inline constexpr std::string_view kPauseAction = "recorder.togglePause";

// ---- source ----
ControlFace sourceFace(const RecorderModel& recorder);
Menu sourceMenu(RecorderModel& recorder, std::function<void()> selectArea);

// ---- camera ----
struct CameraInputs {
  RecorderModel& recorder;
  PermissionState permission;
  CompanionService& companion;
  std::function<void()> openCoach;
  std::function<void()> requestAccess;
};
int extraCameraCount(const RecorderModel& recorder, const CompanionService& companion);
ControlFace cameraFace(const CameraInputs& in);
Menu cameraMenu(const CameraInputs& in);

// ---- microphone and system audio ----
struct MicrophoneInputs {
  RecorderModel& recorder;
  PermissionState permission;
  std::optional<std::string> preferredMicrophoneID;
  std::function<void()> requestAccess;
};
std::string automaticMicrophoneLabel(const std::vector<DeviceOption>& microphones,
                                     const std::optional<std::string>& preferredID);
ControlFace microphoneFace(const MicrophoneInputs& in);
Menu microphoneMenu(const MicrophoneInputs& in);
ControlFace systemAudioFace(const RecorderModel& recorder);
void toggleSystemAudio(RecorderModel& recorder);

// ---- preset ----
std::string_view presetDescription(RecordingPreset preset);
std::string_view cameraFilesName(CameraFiles files);
// What a minute takes at this preset and camera-file setting, as the menu shows it.
std::string minuteEstimate(const RecorderModel& recorder, RecordingPreset preset, CameraFiles files);
ControlFace presetFace(const RecorderModel& recorder);
Menu presetMenu(RecorderModel& recorder);

// ---- shape ----
// `apply` replaces the canvas style and keeps it (the application model's setter).
ControlFace shapeFace(const CanvasStyle& style, const RecorderModel::Phase& phase);
Menu shapeMenu(const CanvasStyle& style, std::function<void(const CanvasStyle&)> apply);

// ---- record button and the in-take buttons ----
ControlFace recordFace(const RecorderModel& recorder);
bool isActive(const RecorderModel::Phase& phase);
ControlFace markFace(const RecorderModel& recorder);
ControlFace pauseFace(const RecorderModel& recorder);
// A marker without a label, only while recording.
void markRetake(RecorderModel& recorder);
// Recording <-> paused, the phase first so the bar switches at once; else nothing.
void togglePause(RecorderModel& recorder);

}  // namespace RecorderMenus

// The script menu, with the one thing it keeps: the message of the last failure,
// shown in its alert until dismissed.
class ScriptMenuModel {
 public:
  static constexpr std::string_view kAlertTitle = "Couldn't open the script";
  static constexpr std::string_view kNewTitle = "Untitled video";
  static const std::string_view kTemplate;

  struct Hooks {
    std::function<std::optional<std::string>()> clipboardText;
    std::function<std::optional<std::filesystem::path>()> chooseScript;  // none: cancelled
    std::function<void(const std::filesystem::path&)> openEditor;
    std::function<bool()> mainWindowFullScreen;
  };

  ScriptMenuModel(PrompterModel& prompter, const ScriptLibrary& library, Hooks hooks);

  ControlFace face() const;
  Menu menu();
  const std::optional<std::string>& error() const { return error_; }
  void dismissError() { error_.reset(); }
  // Called when a failure sets the error, to present the alert.
  std::function<void()> onError;

  void newScript();
  void openScript();
  void pasteScript();
  void openRecent(const std::filesystem::path& file);
  void showPrompter();

 private:
  void open(bool inEditor, const std::function<std::filesystem::path()>& file);

  PrompterModel& prompter_;
  const ScriptLibrary& library_;
  Hooks hooks_;
  std::optional<std::string> error_;
};

}  // namespace brevanto
