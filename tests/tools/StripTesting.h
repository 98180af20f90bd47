#pragma once
// The strip's menus as a person meets them in a test: opened (filled from the project
// as it is now), with the entries that take a click.

#include <functional>
#include <vector>

#include <QAction>
#include <QMenu>

namespace brevanto::testing {

// The enabled entries of a menu and of its submenus, depth first, after it opened;
// with `disabledToo` the headers and greyed entries as well.
inline std::vector<QAction*> openedEntries(QMenu* menu, bool disabledToo = false) {
  emit menu->aboutToShow();
  std::vector<QAction*> out;
  const std::function<void(QMenu*)> walk = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      if (a->menu())
        walk(a->menu());
      else if ((disabledToo || a->isEnabled()) && !a->isSeparator())
        out.push_back(a);
    }
  };
  walk(menu);
  return out;
}

// The entry of that title, or null.
inline QAction* openedEntry(QMenu* menu, const QString& title, bool disabledToo = false) {
  for (QAction* a : openedEntries(menu, disabledToo))
    if (a->text() == title) return a;
  return nullptr;
}

}  // namespace brevanto::testing
