#pragma once
// Thread: any (the map is constant). Every keyboard shortcut of the program in one
// table, so that two features can never claim the same combination unnoticed:
// keyConflicts() lists each pair whose scopes overlap, and a test keeps the list
// empty. Combinations are Linux ones: Command becomes Ctrl and Option becomes Alt.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QKeyCombination>

namespace brevanto {

// The names of the global shortcuts: the registrar grabs each name's combination
// system-wide and calls the name's handler when its key is released.
struct ShortcutName {
  std::string_view name;
  bool operator==(const ShortcutName&) const = default;

  static const ShortcutName toggleRecording;  // stop the running take, or start one
  static const ShortcutName togglePause;      // pause or resume the take
  static const ShortcutName addMarker;        // a marker without a label in the running take
  static const ShortcutName selectArea;       // pick a screen area and record it

  static const std::array<ShortcutName, 4> all;
};

inline constexpr ShortcutName ShortcutName::toggleRecording{"toggleRecording"};
inline constexpr ShortcutName ShortcutName::togglePause{"togglePause"};
inline constexpr ShortcutName ShortcutName::addMarker{"addMarker"};
inline constexpr ShortcutName ShortcutName::selectArea{"selectArea"};
inline constexpr std::array<ShortcutName, 4> ShortcutName::all{toggleRecording, togglePause, addMarker, selectArea};

// Where a combination acts: everywhere on the computer (grabbed by the registrar),
// in every window of the program (menu commands), or in one window only.
enum class ShortcutScope { global, application, window };

struct KeyBinding {
  std::string_view action;  // a ShortcutName's name, or the command's own name
  ShortcutScope scope;
  std::string_view window;         // the window's scene id, for ShortcutScope::window
  QKeyCombination keys;            // the combination help texts name
  QKeyCombination alternate = {};  // a second combination of the command; empty: none
  // A panel of the window whose focused widgets take the combination before the
  // window does (the chat, the transcript); empty: the window's own key. A panel's
  // key and a window key of the same combination do not clash.
  std::string_view panel = {};

  // The binding's combinations: keys, then the alternate when it has one.
  std::vector<QKeyCombination> combinations() const;
};

// The program's shortcuts with their default combinations.
std::span<const KeyBinding> keyMap();

// The default combination of a global shortcut.
QKeyCombination defaultKeys(ShortcutName name);

// The combination of a command of the map; none when it has no shortcut.
std::optional<QKeyCombination> keysFor(std::string_view action);
// Every combination of a command of the map, the one help texts name first; empty
// when it has no shortcut.
std::vector<QKeyCombination> allKeysFor(std::string_view action);

// Two bindings with one combination whose scopes overlap (a global or application
// shortcut overlaps everything; window shortcuts only those of the same window and
// panel).
struct KeyConflict {
  const KeyBinding* first;
  const KeyBinding* second;
};
std::vector<KeyConflict> keyConflicts(std::span<const KeyBinding> bindings);

}  // namespace brevanto
