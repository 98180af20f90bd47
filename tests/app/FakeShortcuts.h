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

  std::optional<QKeyCombination> shortcut(ShortcutName name) const override {
    if (unassigned.contains(name.name)) return std::nullopt;
    return defaultKeys(name);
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
