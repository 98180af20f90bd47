#pragma once
// Thread: any. A screen-and-camera layout design: where the recorded screen and the
// camera sit in the output frame (shares of the frame, top-left origin), what fills
// the rest, and an optional device mock-up for the screen.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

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
    std::string scene;
    double sceneWidth = 0, sceneHeight = 0;
    std::vector<double> quad;  // x0, y0 ... x3, y3: top left, top right, bottom right, bottom left

    bool operator==(const Mockup&) const = default;
    static Mockup fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  std::string id;
  std::string name;
  std::string summary;
  Stage stage = Stage::dark;
  Arrangement tall;
  std::optional<Arrangement> wide;
  std::optional<Mockup> mockup;

  bool operator==(const LayoutDesign&) const = default;
  static LayoutDesign fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The nine built-in designs, in menu order.
  static const std::vector<LayoutDesign>& builtins();
  // A built-in design by identifier.
  static const LayoutDesign* builtin(std::string_view id);
};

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
