#pragma once
// Thread: main. What the tray item shows and offers: its label (whether a take is
// recording or paused, and for how long) and its menu, rebuilt from the recorder's
// phase each time it is asked for; triggering an entry runs its action. The view
// (scenes/MenuBarItem.h) only draws this; tests read it without showing it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QKeyCombination>
#include <QObject>

namespace brevanto {

class AppModel;

class MenuBarModel : public QObject {
  Q_OBJECT
 public:
  // The entries' texts, word for word.
  static constexpr std::string_view kStartRecording = "Start Recording";
  static constexpr std::string_view kSelectArea = "Select Area…";
  static constexpr std::string_view kStartNow = "Start Now";
  static constexpr std::string_view kCancel = "Cancel";
  static constexpr std::string_view kStopRecording = "Stop Recording";
  static constexpr std::string_view kPause = "Pause";
  static constexpr std::string_view kResume = "Resume";
  static constexpr std::string_view kAddMarker = "Add Marker";
  static constexpr std::string_view kSaving = "Saving…";
  static constexpr std::string_view kHideFromRecording = "Hide From Recording";
  static constexpr std::string_view kOpenLibrary = "Open Library";
  static constexpr std::string_view kShowBrevanto = "Show Brevanto";
  static constexpr std::string_view kSettings = "Settings…";
  static constexpr std::string_view kQuit = "Quit Brevanto";
  // The label's symbols.
  static constexpr std::string_view kRecordingSymbol = "record.circle.fill";
  static constexpr std::string_view kPausedSymbol = "pause.circle.fill";
  static constexpr std::string_view kIdleSymbol = "record.circle";

  struct Entry {
    enum class Kind { action, toggle, text, divider, submenu };
    Kind kind = Kind::action;
    std::string id;  // what trigger() takes: the title for actions, the setting's key for toggles
    std::string title;
    bool enabled = true;
    bool checked = false;  // toggles
    std::optional<QKeyCombination> keys;
    std::vector<Entry> children;  // submenus
    bool operator==(const Entry&) const = default;
  };

  struct Label {
    std::string_view symbol;
    std::optional<std::string> elapsed;  // while recording or paused
    bool operator==(const Label&) const = default;
  };

  // What the menu opens: windows by scene id, the settings, and the quit request
  // (the quit sequence decides).
  struct Actions {
    std::function<void(std::string_view sceneID)> openWindow;
    std::function<void()> quit;
  };

  MenuBarModel(AppModel& app, Actions actions, QObject* parent = nullptr);

  Label label() const;
  std::vector<Entry> entries() const;
  // Runs the action of the entry with that id; nothing for an unknown or disabled one.
  void trigger(std::string_view id);

 signals:
  // The label or the menu changed: the phase, or the elapsed time of a take.
  void changed();

 private:
  AppModel& app_;
  Actions actions_;
};

}  // namespace brevanto
