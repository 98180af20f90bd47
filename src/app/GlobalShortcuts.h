#pragma once
// Thread: main. The registrar of global keyboard shortcuts: each shortcut name
// (app/KeyMap.h) has a combination that works everywhere on the computer, and its
// handler runs when the combination's key is released. A combination another
// program already holds is not assigned: the name then has no shortcut, and the
// registrar says so in a sentence for the person.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QKeyCombination>
#include <QObject>

#include "app/KeyMap.h"

namespace brevanto {

class GlobalShortcuts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The combination assigned to a name now; none when none is.
  virtual std::optional<QKeyCombination> shortcut(ShortcutName name) const = 0;
  // The handler run when the name's combination is released (replacing any earlier).
  virtual void onKeyUp(ShortcutName name, std::function<void()> handler) = 0;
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
