#pragma once
// Thread: main. Global shortcuts on X11: each combination is grabbed on the root
// window (once for every state of Caps Lock and Num Lock) over a connection of our
// own, read on the main thread's event loop, and acts when its key is released.
// Held keys repeat no action (XKB's detectable auto-repeat). A grab the server
// refuses (another program holds it) is reported. Without an X11 display (Wayland,
// no display) there are no global shortcuts, which is logged once.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/GlobalShortcuts.h"

namespace brevanto {

class X11GlobalShortcuts : public GlobalShortcuts {
  Q_OBJECT
 public:
  // Grabs every name's combination (its default unless told); empty `displayName`
  // is $DISPLAY.
  explicit X11GlobalShortcuts(std::string displayName = {}, QObject* parent = nullptr,
                              const Combinations& combinations = defaultKeys);
  ~X11GlobalShortcuts() override;

  std::optional<QKeyCombination> shortcut(ShortcutName name) const override;
  void onKeyUp(ShortcutName name, std::function<void()> handler) override;
  // Grabs the new combination before letting the old one go: a refused grab leaves
  // the name as it was.
  Assignment assign(ShortcutName name, QKeyCombination keys) override;
  bool isConnected() const;

  struct State;

 private:
  void readEvents();
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
