/*
 * Tests two decisions about the screen picture: which windows count as our own, and which patch
 * and layers paint over them. planComposition() is checked against a small model: screen() draws a
 * window stack as text per pixel, composed() applies the plan's layers on top of it, and the
 * result must equal screen() with the left-out windows skipped. Areas are counted as well, because
 * a right picture alone would not show that a pixel was painted twice or needlessly. Stacks run
 * bottom to top throughout.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/screen/OwnWindows.h"
#include "capture/screen/ScreenComposition.h"

namespace brevanto {
namespace {

TEST(OwnWindows, OursAreThoseOfTheProgramsClassInAnyProcessAndEveryWindowOfThisOne) {
  const auto self = static_cast<std::int32_t>(::getpid());
  const struct {
    const char* name;
    const char* windowClass;
    std::int32_t process;
    bool own;
  } cases[] = {
      {"the program's class, another process", "Brevanto", 4242, true},
      {"the program's class, no process named", "Brevanto", 0, true},
      {"this process, another class", "Capture-tests", self, true},
      {"this process, no class", "", self, true},
      {"another program", "Xmessage", 4242, false},
      {"the class in other letters", "brevanto", 4242, false},
      {"a window that says nothing", "", 0, false},
  };
  // Either sign is enough: the exact class name, compared with its case, or this process's id. An
  // empty class and a process of 0 match neither.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OwnWindows::isOwn(c.windowClass, c.process), c.own);
  }
}

// What a pixel shows, as text: "bg" for the root's background, a window's letter
// for an opaque window, "+" and its letter for a see-through one drawn over it.
using Picture = std::vector<std::string>;
constexpr ScreenRect kRegion{0, 0, 40, 30};

bool contains(const ScreenRect& r, int x, int y) { return x >= r.x && x < r.right() && y >= r.y && y < r.bottom(); }

// Shape rectangles are in screen coordinates like `outer`, not relative to it. An empty shape
// means an unshaped window that fills `outer`, not one with nothing to show.
bool shows(const StackedWindow& w, int x, int y) {
  if (!contains(w.outer, x, y)) return false;
  if (w.shape.empty()) return true;
  for (const auto& r : w.shape)
    if (contains(r, x, y)) return true;
  return false;
}

// Ids start at 1, which becomes A. Opaque replaces what was there and see-through appends, so C
// drawn see-through over A reads A+C and the order of drawing stays visible in the text.
std::string draw(const std::string& under, const StackedWindow& w) {
  const std::string name(1, static_cast<char>('A' + w.id - 1));
  return w.opaque ? name : under + "+" + name;
}

// The screen as the X server shows it, with or without the left-out windows.
Picture screen(const std::vector<StackedWindow>& stack, bool withLeftOut) {
  Picture p(static_cast<std::size_t>(kRegion.width * kRegion.height), "bg");
  for (int y = 0; y < kRegion.height; ++y)
    for (int x = 0; x < kRegion.width; ++x)
      for (const auto& w : stack)
        if ((withLeftOut || !w.leftOut) && shows(w, x, y)) {
          auto& at = p[static_cast<std::size_t>(y * kRegion.width + x)];
          at = draw(at, w);
        }
  return p;
}

// The plan drawn as the server draws it: the screen as it shows, then each layer
// inside its clip.
Picture composed(const std::vector<StackedWindow>& stack, const ScreenCompositionPlan& plan) {
  // Starting from the picture with our windows in it means that a pixel the plan forgets keeps our
  // letter and fails the comparison.
  Picture p = screen(stack, true);
  for (const auto& layer : plan.layers)
    for (int y = 0; y < kRegion.height; ++y)
      for (int x = 0; x < kRegion.width; ++x) {
        bool inClip = false;
        for (const auto& r : layer.clip) inClip = inClip || contains(r, x, y);
        if (!inClip) continue;
        auto& at = p[static_cast<std::size_t>(y * kRegion.width + x)];
        if (layer.window == ScreenCompositionPlan::kBackground) {
          at = "bg";
          continue;
        }
        // The window's own outline is not consulted, so a clip that reaches past its window paints
        // a letter the expected picture lacks.
        for (const auto& w : stack)
          if (w.id == layer.window) at = draw(at, w);
      }
  return p;
}

// Rectangles that overlap count twice here, so comparing the sum with a known pixel count also
// catches overlaps.
long area(const std::vector<ScreenRect>& rects) {
  long sum = 0;
  for (const auto& r : rects) sum += static_cast<long>(r.width) * r.height;
  return sum;
}

// The last two values are leftOut and opaque.
StackedWindow window(std::uint32_t id, ScreenRect outer) { return {id, outer, {}, false, true}; }
StackedWindow ours(std::uint32_t id, ScreenRect outer) { return {id, outer, {}, true, true}; }

TEST(ScreenComposition, TheComposedPictureShowsWhatLiesBehindOurWindowsAndOnlyThere) {
  StackedWindow shapedInFront = window(3, {12, 8, 12, 12});
  shapedInFront.shape = {{14, 8, 8, 12}};  // its left and right two columns cut away
  StackedWindow seeThrough = window(3, {12, 8, 20, 6});
  seeThrough.opaque = false;
  const struct {
    const char* name;
    std::vector<StackedWindow> stack;  // bottom to top
    long patched;                      // pixels drawn again
  } cases[] = {
      {"ours over the bare background", {ours(1, {10, 10, 10, 10})}, 100},
      {"ours over another program's window", {window(1, {0, 0, 30, 30}), ours(2, {10, 10, 10, 10})}, 100},
      {"ours across two windows and the background",
       {window(1, {0, 0, 15, 30}), window(3, {18, 0, 10, 12}), ours(2, {10, 10, 12, 6})},
       72},
      {"a window in front hides part of ours",
       {window(1, {0, 0, 30, 30}), ours(2, {10, 10, 10, 10}), window(3, {15, 5, 20, 20})},
       50},
      {"ours hidden whole", {ours(1, {10, 10, 10, 10}), window(2, {5, 5, 20, 20})}, 0},
      {"ours half off the region", {window(1, {0, 0, 40, 30}), ours(2, {35, 20, 10, 20})}, 50},
      {"ours off the region", {window(1, {0, 0, 40, 30}), ours(2, {45, 0, 10, 10})}, 0},
      {"a shaped window in front: ours shows through its cut-away sides",
       {window(1, {0, 0, 40, 30}), ours(2, {10, 10, 16, 6}), shapedInFront},
       96 - 48},
      {"a see-through window in front is drawn over what lies behind ours",
       {window(1, {0, 0, 40, 30}), ours(2, {10, 10, 16, 6}), seeThrough},
       96},
      {"two of ours, one over the other and over a window",
       {window(1, {0, 0, 20, 30}), ours(2, {10, 10, 10, 10}), ours(3, {15, 15, 10, 10})},
       175},
      {"none of ours", {window(1, {0, 0, 20, 30}), window(2, {10, 10, 10, 10})}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenCompositionPlan plan = planComposition(c.stack, kRegion);
    // Worked by hand: in the shaped case ours covers 16 by 6, or 96 pixels, and the shape covers
    // columns 14 to 21 of it, 8 by 6, leaving 48. For two of ours it is 100 + 100 less the shared
    // 5 by 5, so 175.
    EXPECT_EQ(area(plan.patch), c.patched);
    EXPECT_EQ(composed(c.stack, plan), screen(c.stack, false)) << "every pixel shows what it would without ours";
    // Nothing outside the patch is drawn, and nothing twice: each pixel of the patch
    // gets one opaque layer or the background, and see-through ones over it.
    long bases = 0;
    for (const auto& layer : plan.layers) {
      for (const auto& r : layer.clip) {
        // Cutting the clip to the region must take nothing off it, so each clip lies inside the
        // region.
        EXPECT_EQ(area({intersect(r, kRegion)}), area({r}));
        const bool base =
            layer.window == ScreenCompositionPlan::kBackground ||
            std::find_if(c.stack.begin(), c.stack.end(), [&](const auto& w) { return w.id == layer.window; })->opaque;
        if (base) bases += area({r});
      }
    }
    EXPECT_EQ(bases, c.patched);
    for (const auto& layer : plan.layers)
      for (const auto& w : c.stack) {
        if (w.id == layer.window) {
          EXPECT_FALSE(w.leftOut) << "ours are never drawn";
        }
      }
  }
}

}  // namespace
}  // namespace brevanto
