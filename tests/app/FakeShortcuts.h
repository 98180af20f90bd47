#pragma once
// A registrar of global shortcuts for tests: the handlers are kept for the test to
// run, and any name can be left without a combination.

#include <map>
#include <set>

#include "app/GlobalShortcuts.h"

namespace brevanto::testing {

class FakeShortcuts : public GlobalShortcuts {
 public:
  std::set<std::string_view> unassigned;
  std::map<std::string_view, QKeyCombination> assigned;
  // What assign() answers for a combination other than the name's own.
  Assignment answer = Assignment::assigned;

  std::optional<QKeyCombination> shortcut(ShortcutName name) const override {
    if (unassigned.contains(name.name)) return std::nullopt;
    if (const auto it = assigned.find(name.name); it != assigned.end()) return it->second;
    return defaultKeys(name);
  }
  Assignment assign(ShortcutName name, QKeyCombination keys) override {
    if (answer == Assignment::assigned) {
      assigned[name.name] = keys;
      unassigned.erase(name.name);
    }
    return answer;
  }
  void onKeyUp(ShortcutName name, std::function<void()> handler) override { handlers[name.name] = std::move(handler); }
  // The key of `name` released.
  void release(ShortcutName name) {
    if (const auto it = handlers.find(name.name); it != handlers.end() && it->second) it->second();
  }
  void refuse(ShortcutName name) {
    unassigned.insert(name.name);
    reportProblem(takenSentence(name, defaultKeys(name)));
  }

  std::map<std::string_view, std::function<void()>> handlers;
};

}  // namespace brevanto::testing
