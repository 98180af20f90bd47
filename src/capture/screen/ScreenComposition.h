#pragma once
// Thread: any (plain values). The screen's picture without some of its top-level
// windows, planned from their stacking order alone: the patch, where those windows
// show on the screen (less what covers them), and what to draw there instead,
// bottom to top, each clipped to the part of the patch it shows in: the root's
// background, then every other window. The rest of the picture is the screen as it
// shows. The X11 stream draws the plan on the server (X11Compositor.h).

#include <cstdint>
#include <vector>

namespace brevanto {

// Whole pixels of the root window.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const ScreenRect&) const = default;
};

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b);
// `a` less `b`: up to four rectangles, added to `out`.
void subtract(const ScreenRect& a, const ScreenRect& b, std::vector<ScreenRect>& out);
// The parts of `area` inside `with`, and those outside it.
std::vector<ScreenRect> intersect(const std::vector<ScreenRect>& area, const std::vector<ScreenRect>& with);
std::vector<ScreenRect> subtract(const std::vector<ScreenRect>& area, const std::vector<ScreenRect>& cut);

// One child of the root window, mapped.
struct StackedWindow {
  std::uint32_t id = 0;
  ScreenRect outer;               // its border included
  std::vector<ScreenRect> shape;  // where it shows, in root pixels; empty: all of `outer`
  bool leftOut = false;           // never drawn
  bool opaque = true;             // hides what lies beneath it (a window without alpha)
  bool operator==(const StackedWindow&) const = default;
};

struct ScreenCompositionPlan {
  static constexpr std::uint32_t kBackground = 0;
  struct Layer {
    std::uint32_t window = kBackground;
    std::vector<ScreenRect> clip;  // in root pixels, inside the patch
    bool operator==(const Layer&) const = default;
  };
  std::vector<ScreenRect> patch;  // in root pixels, inside the region; none apart
  std::vector<Layer> layers;      // bottom to top
  bool operator==(const ScreenCompositionPlan&) const = default;
};

// `bottomToTop`: the root's mapped children in stacking order. Nothing to patch
// when no left-out window shows in `region`.
ScreenCompositionPlan planComposition(const std::vector<StackedWindow>& bottomToTop, const ScreenRect& region);

}  // namespace brevanto
