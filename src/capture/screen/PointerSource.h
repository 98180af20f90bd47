#pragma once
// Thread: start() and stop() from the owner's thread; the handler and
// currentCursor() run on the source's own thread. Where a cursor recorder gets the
// pointer from: its presses, releases, moves and scrolls anywhere on the screen,
// and the cursor's picture at that moment.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/Timebase.h"
#include "capture/tracks/CursorImage.h"

namespace brevanto {

struct PointerEvent {
  enum class Type { down, up, move, scroll };
  Type type = Type::move;
  HostTime time{};
  double x = 0, y = 0;    // root-window pixels
  int button = 0;         // down and up: 0 primary, 1 secondary, 2 middle, 3 and above the others
  bool dragging = false;  // move: some button is held
  double dx = 0, dy = 0;  // scroll: steps, positive up and left
};

struct CursorShape {
  CursorImage image;
  double hotX = 0, hotY = 0;  // from the picture's top left, in its pixels
};

class PointerSource {
 public:
  virtual ~PointerSource() = default;
  // Starts calling `handler` with every pointer event, in order, on a thread of
  // the source's own. False when the pointer can't be watched.
  virtual bool start(std::function<void(const PointerEvent&)> handler) = 0;
  // No call of the handler is under way or follows once this returns. Calling it
  // again does nothing.
  virtual void stop() = 0;
  // The cursor shown on screen now, whichever program set it. Called from the handler.
  virtual std::optional<CursorShape> currentCursor() = 0;
};

// The X server's pointer (XInput2 raw events on the root window, XFixes cursor
// pictures), on the display named like $DISPLAY (the environment's when empty).
std::unique_ptr<PointerSource> makeX11PointerSource(const std::string& displayName = {});

}  // namespace brevanto
