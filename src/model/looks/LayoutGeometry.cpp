// The geometry of layout designs for an output size, the checks of a new design and
// the designs that stand for classic layouts.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "model/looks/LayoutDesign.h"

namespace brevanto {

namespace {

using Slot = LayoutDesign::Slot;
using Arrangement = LayoutDesign::Arrangement;

// Both sides above zero (a NaN is not).
bool hasSize(double width, double height) { return width > 0 && height > 0; }

// A rectangle in output pixels from the top left corner; fractions are kept, not rounded.
struct PixelRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The rectangle a slot is drawn in: its own, or the centred square on its shorter side.
PixelRect drawnRect(const Slot& s, double width, double height) {
  PixelRect r{s.x * width, s.y * height, s.w * width, s.h * height};
  // For a slot of 756 × 844.8 pixels at y 537.6 the side is 756, and y moves down by 44.4 to 582.
  if (s.isSquare()) {
    const double side = std::min(r.w, r.h);
    r.x += (r.w - side) / 2;
    r.y += (r.h - side) / 2;
    r.w = side;
    r.h = side;
  }
  return r;
}

// Allows half a percent of slack at either edge; a slot reaching past the frame also counts as
// full width.
bool isFullWidth(const Slot& s) { return s.x < 0.005 && s.x + s.w > 0.995; }

// How far apart two edges may be, as a share of the frame, and still count as meeting: 9.6 pixels
// in a height of 1920.
constexpr double kNear = 0.005;

// Spaces and tabs only: a name of line breaks is still a name.
bool isBlankName(std::string_view name) { return name.find_first_not_of(" \t") == std::string_view::npos; }

// Appends to `out` without clearing it, so the sentences of both arrangements collect in one list.
// One slot can add both the size and the frame sentence.
void checkArrangement(const Arrangement& a, std::string_view label, std::vector<std::string>& out) {
  if (!a.screen && !a.camera) out.push_back(fmt::format(fmt::runtime(layout_problems::noSlot), label));
  const std::pair<const std::optional<Slot>*, std::string_view> slots[] = {{&a.screen, "screen"},
                                                                           {&a.camera, "camera"}};
  for (const auto& [slot, slotLabel] : slots) {
    if (!*slot) continue;
    const Slot& s = **slot;
    if (s.w <= 0.02 || s.h <= 0.02)
      out.push_back(fmt::format(fmt::runtime(layout_problems::tooSmall), label, slotLabel));
    // The slack of 0.001 keeps rounding in sums such as x + w from failing a slot that ends
    // exactly at the frame's edge.
    if (s.x < -0.001 || s.y < -0.001 || s.x + s.w > 1.001 || s.y + s.h > 1.001)
      out.push_back(fmt::format(fmt::runtime(layout_problems::pastFrame), label, slotLabel));
  }
}

}  // namespace

double Slot::cornerRadius(double width, double height) const {
  const PixelRect r = drawnRect(*this, width, height);
  // At 0.5 the radius is half the shorter side, which makes a square slot a circle.
  return std::min(r.w, r.h) * std::clamp(radius, 0.0, 0.5);
}

Slot Slot::movingSplit(double from, double to) const {
  if (!isFullWidth(*this)) return *this;
  Slot s = *this;
  // The lower band must also reach the bottom of the frame, and it still does after the move: from
  // 0.5 to 0.6 turns y 0.5, h 0.5 into y 0.6, h 0.4.
  if (std::abs(y - from) < kNear && std::abs(y + h - 1) < kNear) {
    s.y = to;
    s.h = 1 - to;
  } else if (std::abs(y + h - from) < kNear) {
    // The upper band keeps its top and only its height changes. `to` is not held to a range here,
    // so the caller must pass a sensible share.
    s.h = to - y;
  }
  return s;
}

std::optional<std::array<LayoutDesign::Mockup::Point, 4>> LayoutDesign::Mockup::corners(double width,
                                                                                        double height) const {
  if (quad.size() != 8 || !hasSize(sceneWidth, sceneHeight)) return std::nullopt;
  // The larger ratio fills the frame and lets the other direction spill over. A 1000 × 1000 scene
  // in 1080 × 1920 gets scale 1.92 and offsetX -420, so a quad x of 0.25 lands at 60 pixels;
  // corners may lie outside the frame.
  const double scale = std::max(width / sceneWidth, height / sceneHeight);
  const double offsetX = (width - sceneWidth * scale) / 2;
  const double offsetY = (height - sceneHeight * scale) / 2;
  std::array<Point, 4> out;
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = {quad[2 * i] * sceneWidth * scale + offsetX, quad[2 * i + 1] * sceneHeight * scale + offsetY};
  return out;
}

std::optional<LayoutDesign> LayoutDesign::classic(SegmentLayout layout, double width, double height, double padding,
                                                  double split) {
  if (!hasSize(width, height)) return std::nullopt;
  const double p = std::max(0.03, padding);
  // With p 0.03 at 1920 × 1080, q is about 0.053, and both margins come to 57.6 pixels.
  const double q = p * width / height;  // the same margin in pixels on all four sides
  // The screen takes 62% of the width left after the margins and the 0.02 gap: 0.5704 for p 0.03,
  // leaving 0.3496 for the camera.
  const double e = 0.62 * (1 - 2 * p - 0.02);
  const double s = std::min(0.9, std::max(0.1, split));
  using F = Slot::Fit;

  // Only the tall arrangement is filled; with no wide one, arrangement() returns it for every
  // frame shape.
  LayoutDesign d;
  d.id = "classic-" + std::string(toText(layout));
  d.tall.cameraOnTop = true;
  switch (layout) {
    case SegmentLayout::pip:
      d.name = "Bubble";
      d.stage = Stage::backdrop;
      d.tall.screen = Slot::at(0, 0, 1, 1, 0, F::fit);
      d.tall.camera = Slot::at(0.7, 0.7, 0.26, 0.26, 0.5, F::fill);
      d.tall.camera->square = true;
      return d;
    case SegmentLayout::split:
      d.name = "Side by side";
      // A frame higher than wide has no room side by side, so it breaks out to the stacked bands
      // below but keeps its own name and identifier.
      if (width >= height) {
        d.stage = Stage::backdrop;
        d.tall.screen = Slot::at(p, q, e, 1 - 2 * q, 0.04, F::fit);
        d.tall.camera = Slot::at(p + e + 0.02, q, 1 - 2 * p - e - 0.02, 1 - 2 * q, 0.04, F::fill);
        return d;
      }
      break;
    case SegmentLayout::stack:
      d.name = "Stacked";
      break;
    case SegmentLayout::camera:
    case SegmentLayout::screen:
    case SegmentLayout::facecam:
      return std::nullopt;
  }
  // Stacked bands: the screen above, the camera below.
  d.stage = Stage::dark;
  d.tall.screen = Slot::at(0, 0, 1, s, 0, F::fill);
  d.tall.camera = Slot::at(0, s, 1, 1 - s, 0, F::fill);
  return d;
}

const LayoutDesign::Arrangement& LayoutDesign::arrangement(double width, double height) const {
  // The reference points into this design, so it must not outlive it. A square frame takes the
  // tall arrangement.
  return width > height && wide ? *wide : tall;
}

std::vector<std::string> LayoutDesign::problems() const {
  std::vector<std::string> out;
  if (isBlankName(name)) out.emplace_back(layout_problems::noName);
  checkArrangement(tall, "tall", out);
  if (wide) checkArrangement(*wide, "wide", out);
  return out;
}

std::optional<LayoutDesign::Area> LayoutDesign::stageBox(double width, double height) const {
  if (!hasSize(width, height)) return std::nullopt;
  const auto& camera = arrangement(width, height).camera;
  if (!camera || camera->w * camera->h > 0.9) return std::nullopt;

  // Measures from the drawn rectangle, so the space a centred square leaves free in its slot
  // counts as open.
  const PixelRect r = drawnRect(*camera, width, height);
  const double left = r.x / width;
  const double top = r.y / height;
  const double right = (r.x + r.w) / width;
  const double bottom = (r.y + r.h) / height;
  const double m = camera->w > 0.98 ? 0.06 : 0.02;

  const Area bands[] = {
      {0, 0, 1, top - m},                  // above
      {0, bottom + m, 1, 1 - bottom - m},  // below
      {0, 0, left - m, 1},                 // left
      {right + m, 0, 1 - right - m, 1},    // right
  };
  // Bands of the same area in exact arithmetic can differ in the last bit here; a
  // later band must be larger by more than that to win, so ties go to the earlier.
  constexpr double kTie = 1e-9;
  std::optional<Area> best;
  for (const Area& band : bands) {
    // Bands can come out with a negative size when the camera touches an edge; this drops them
    // along with those too small to use.
    if (!(band.w > 0.2 && band.h > 0.15)) continue;
    if (!best || band.w * band.h > best->w * best->h + kTie) best = band;
  }
  if (!best) return std::nullopt;
  // Turns the top left corner into a centre. The tall "card" camera starts at 0.56, so the band
  // above is 0.54 high and its centre is 0.5, 0.27.
  return Area{best->x + best->w / 2, best->y + best->h / 2, best->w, best->h};
}

std::optional<double> LayoutDesign::splitPosition(double width, double height) const {
  if (!(height > width)) return std::nullopt;
  std::vector<const Slot*> bands;
  // Leaves out a slot covering nearly the whole frame, such as a camera behind a floating screen,
  // as its edges are not a split.
  for (const auto* slot : {&tall.screen, &tall.camera})
    if (*slot && isFullWidth(**slot) && !((*slot)->w * (*slot)->h > 0.9)) bands.push_back(&**slot);
  // The band at the bottom decides first, by its top edge; the band at the top is asked only when
  // there is none. A band touching neither edge, like the one of "cinema", gives no split.
  for (const Slot* s : bands)
    if (std::abs(s->y + s->h - 1) < kNear && s->y > 0.05) return s->y;
  for (const Slot* s : bands)
    if (s->y < kNear && s->h < 0.95) return s->h;
  return std::nullopt;
}

}  // namespace brevanto
