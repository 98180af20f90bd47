#pragma once
// Thread: main. The registrar of global keyboard shortcuts: each shortcut name
// (app/KeyMap.h) has a combination that works everywhere on the computer, and its
// handler runs when the combination's key is released. A combination another
// program already holds is not assigned: the name then has no shortcut, and the
// registrar says so in a sentence for the person. A combination the person
// recorded is kept in the settings under the name and used from then on.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QKeyCombination>
#include <QObject>

#include "app/KeyMap.h"

namespace brevanto {

class Settings;

// Where a recorded combination is kept: this prefix and the name, the value its
// portable text ("Ctrl+Alt+R"). Nothing is stored while the default holds.
inline constexpr std::string_view kShortcutSettingPrefix = "globalShortcut.";
std::string shortcutSettingKey(ShortcutName name);
// The combination recorded for the name, else its default (also for a stored text
// that is no single combination).
QKeyCombination storedShortcut(const Settings& settings, ShortcutName name);
// Why `keys` can't be the name's global shortcut, in a sentence for the person:
// no Ctrl, Alt or Super, a key the registrars can't grab, or a combination another
// global shortcut or one of the program's own commands has. None when it can.
std::optional<std::string> shortcutRefusal(const Settings& settings, ShortcutName name, QKeyCombination keys);

class GlobalShortcuts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The combination each name starts with.
  using Combinations = std::function<QKeyCombination(ShortcutName)>;

  // The combination assigned to a name now; none when none is.
  virtual std::optional<QKeyCombination> shortcut(ShortcutName name) const = 0;
  // The handler run when the name's combination is released (replacing any earlier).
  virtual void onKeyUp(ShortcutName name, std::function<void()> handler) = 0;

  enum class Assignment {
    assigned,        // the combination works from now on
    taken,           // another program holds it: the name keeps what it had
    unavailable,     // this desktop has no global shortcuts at all
    desktopManaged,  // the desktop binds them in its own settings, not here
  };
  // Gives the name another combination, letting the old one go.
  virtual Assignment assign(ShortcutName name, QKeyCombination keys) = 0;
  // The sentences about combinations that could not be had, in the order found.
  const std::vector<std::string>& problems() const { return problems_; }

  // "Ctrl+Alt+R is used by another program, so ..." for a name whose combination
  // another program holds.
  static std::string takenSentence(ShortcutName name, QKeyCombination keys);

 signals:
  void problemFound(const QString& sentence);

 protected:
  void reportProblem(std::string sentence);

 private:
  std::vector<std::string> problems_;
};

}  // namespace brevanto
