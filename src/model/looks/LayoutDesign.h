#pragma once
// Thread: any. A screen-and-camera layout design: where the recorded screen and the
// camera sit in the output frame (shares of the frame, top-left origin), what fills
// the rest, and an optional device mock-up for the screen; and its geometry for an
// output size (LayoutGeometry.cpp). W and H below are the output size in pixels.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/SegmentLayout.h"

namespace brevanto {

struct LayoutDesign {
  enum class Stage { dark, light, backdrop, blur };

  struct Slot {
    enum class Fit { fill, fit };
    double x = 0, y = 0, w = 0, h = 0;  // left, top, width, height
    double radius = 0.08;               // share of the slot's shorter side
    Fit fit = Fit::fill;
    std::optional<bool> square;

    bool operator==(const Slot&) const = default;
    static Slot fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;

    // A slot at x, y (its top left corner), w × h.
    static Slot at(double x, double y, double w, double h, double radius = 0.08, Fit fit = Fit::fill) {
      Slot s;
      s.x = x;
      s.y = y;
      s.w = w;
      s.h = h;
      s.radius = radius;
      s.fit = fit;
      return s;
    }
    bool isSquare() const { return square.value_or(false); }
    // The corner radius in pixels: the shorter side of the drawn rectangle (the
    // centred square when square) times `radius` held to 0...0.5.
    double cornerRadius(double width, double height) const;
    // The slot with its edge at the split `from` moved to `to` (shares of the
    // frame's height): the band below the split starts at `to`, the band ending at
    // it ends there. A slot that is not full width comes back unchanged.
    Slot movingSplit(double from, double to) const;
  };

  struct Arrangement {
    std::optional<Slot> screen;
    std::optional<Slot> camera;
    bool cameraOnTop = true;

    bool operator==(const Arrangement&) const = default;
    static Arrangement fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  struct Mockup {
    struct Point {
      double x = 0, y = 0;
      bool operator==(const Point&) const = default;
    };

    std::string scene;
    double sceneWidth = 0, sceneHeight = 0;
    std::vector<double> quad;  // x0, y0 ... x3, y3: top left, top right, bottom right, bottom left

    bool operator==(const Mockup&) const = default;
    static Mockup fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;

    // The screen's four corners in output pixels, in the quad's order, with the
    // scene scaled to fill the frame and centred; nothing unless the quad holds 8
    // numbers and the scene has a size.
    std::optional<std::array<Point, 4>> corners(double width, double height) const;
  };

  // A stretch of the frame as centre x, centre y, width and height (shares).
  struct Area {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Area&) const = default;
  };

  std::string id;
  std::string name;
  std::string summary;
  Stage stage = Stage::dark;
  Arrangement tall;
  std::optional<Arrangement> wide;
  std::optional<Mockup> mockup;

  bool operator==(const LayoutDesign&) const = default;
  // Only "id" is required: the keys left out take the values of the built-in design
  // of that identifier, else a new design's defaults.
  static LayoutDesign fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The nine built-in designs, in menu order.
  static const std::vector<LayoutDesign>& builtins();
  // A built-in design by identifier.
  static const LayoutDesign* builtin(std::string_view id);

  // The design that stands for a classic layout at this size, with the canvas
  // padding and the split fraction of stacked bands; nothing for camera, screen
  // and facecam, or an empty size. Side by side depends on the size, so callers
  // make it again for every size they need.
  static std::optional<LayoutDesign> classic(SegmentLayout layout, double width, double height, double padding,
                                             double split);

  // The slots for a frame: wide when the frame is wider than high and there is a
  // wide arrangement, else tall.
  const Arrangement& arrangement(double width, double height) const;

  // What keeps the design from being saved, one sentence each; empty when nothing.
  std::vector<std::string> problems() const;

  // The open area beside the camera slot, where graphics placed beside the person
  // go; nothing without a camera slot, for a camera covering nearly the whole
  // frame, or when no band beside it is large enough.
  std::optional<Area> stageBox(double width, double height) const;

  // Where two stacked full-width bands of a tall frame meet (share of the height);
  // nothing for frames that are not taller than wide or without such bands.
  std::optional<double> splitPosition(double width, double height) const;
};

// What one segment shows: a classic layout or a design.
struct SegmentShown {
  std::variant<SegmentLayout, LayoutDesign> value;

  static SegmentShown classic(SegmentLayout layout) { return {layout}; }
  static SegmentShown designed(LayoutDesign design) { return {std::move(design)}; }
  const SegmentLayout* layout() const { return std::get_if<SegmentLayout>(&value); }
  const LayoutDesign* design() const { return std::get_if<LayoutDesign>(&value); }

  bool operator==(const SegmentShown&) const = default;
};

// The sentences of LayoutDesign::problems, formatted with the arrangement ("tall"
// or "wide") and then the slot ("screen" or "camera").
namespace layout_problems {
inline constexpr std::string_view noName = "Give it a name.";
inline constexpr std::string_view noSlot = "The {} arrangement needs a screen or camera slot.";
inline constexpr std::string_view tooSmall = "The {} {} slot is too small.";
inline constexpr std::string_view pastFrame = "The {} {} slot goes past the frame: keep x+w and y+h within 0–1.";
}  // namespace layout_problems

template <>
struct EnumTable<LayoutDesign::Stage> {
  using S = LayoutDesign::Stage;
  static constexpr std::array<std::pair<S, std::string_view>, 4> entries{{
      {S::dark, "dark"},
      {S::light, "light"},
      {S::backdrop, "backdrop"},
      {S::blur, "blur"},
  }};
};

template <>
struct EnumTable<LayoutDesign::Slot::Fit> {
  using F = LayoutDesign::Slot::Fit;
  static constexpr std::array<std::pair<F, std::string_view>, 2> entries{{
      {F::fill, "fill"},
      {F::fit, "fit"},
  }};
};

}  // namespace brevanto
