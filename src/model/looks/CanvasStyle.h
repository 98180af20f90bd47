#pragma once
// Thread: any. The project's canvas: what lies behind the screen recording, how far
// the screen is inset, its corners and shadow, the shape of the output frame, and
// the default arrangement for segments without one of their own.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/LayoutDesign.h"
#include "model/looks/SegmentLayout.h"

namespace brevanto {

// The sixteen built-in gradients.
enum class GradientPreset {
  dusk,
  ocean,
  mint,
  ember,
  graphite,
  sunset,
  peach,
  rose,
  candy,
  lavender,
  plum,
  midnight,
  sea,
  forest,
  citrus,
  steel,
};

// The procedural backdrops.
enum class BackdropArt {
  dots,
  grid,
  pinstripe,
  checks,
  paper,
  aurora,
  bloom,
  lagoon,
  spotlight,
  sunrise,
  grain,
  mesh,
  silk,
  liquid,
  bento,
};

struct CanvasStyle {
  enum class Aspect { source, wide, vertical, square, portrait };
  enum class ScreenFit { fill, fit };

  struct Backdrop {
    struct Gradient {
      GradientPreset preset = GradientPreset::dusk;
      bool operator==(const Gradient&) const = default;
    };
    struct Solid {
      double red = 0, green = 0, blue = 0;
      bool operator==(const Solid&) const = default;
    };
    struct Image {
      std::string path;
      bool operator==(const Image&) const = default;
    };
    struct Art {
      BackdropArt art = BackdropArt::dots;
      bool operator==(const Art&) const = default;
    };
    struct None {
      bool operator==(const None&) const = default;
    };

    std::variant<Gradient, Solid, Image, Art, None> value = Gradient{};

    bool operator==(const Backdrop&) const = default;
    bool isNone() const { return std::holds_alternative<None>(value); }
    static Backdrop fromJson(const Json& j);
    Json toJson() const;
    // The full textual description: equal texts mean equal values.
    std::string description() const;
  };

  struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };

  Backdrop backdrop;
  double padding = 0.06;
  double cornerRadius = 0.02;
  bool shadow = true;
  Aspect aspect = Aspect::source;
  std::optional<ScreenFit> screenFit;
  std::optional<SegmentLayout> defaultLayout;
  std::optional<LayoutDesign> defaultDesign;
  std::optional<LayoutDesign> tallDesign;

  bool operator==(const CanvasStyle&) const = default;
  static CanvasStyle fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The output canvas size for a source size.
  Size renderSize(Size forSource) const;
  // Where the screen picture sits on the canvas (top-left origin, y down).
  Rect screenFrame(Size source, Size canvas) const;

  // The full textual description of every field: equal texts mean equal styles.
  std::string description() const;

  // The short menu label of an aspect ("Shape", "16:9" ...).
  static std::string_view label(Aspect aspect);
};

template <>
struct EnumTable<GradientPreset> {
  using G = GradientPreset;
  static constexpr std::array<std::pair<G, std::string_view>, 16> entries{{
      {G::dusk, "dusk"},
      {G::ocean, "ocean"},
      {G::mint, "mint"},
      {G::ember, "ember"},
      {G::graphite, "graphite"},
      {G::sunset, "sunset"},
      {G::peach, "peach"},
      {G::rose, "rose"},
      {G::candy, "candy"},
      {G::lavender, "lavender"},
      {G::plum, "plum"},
      {G::midnight, "midnight"},
      {G::sea, "sea"},
      {G::forest, "forest"},
      {G::citrus, "citrus"},
      {G::steel, "steel"},
  }};
};

template <>
struct EnumTable<BackdropArt> {
  using A = BackdropArt;
  static constexpr std::array<std::pair<A, std::string_view>, 15> entries{{
      {A::dots, "dots"},
      {A::grid, "grid"},
      {A::pinstripe, "pinstripe"},
      {A::checks, "checks"},
      {A::paper, "paper"},
      {A::aurora, "aurora"},
      {A::bloom, "bloom"},
      {A::lagoon, "lagoon"},
      {A::spotlight, "spotlight"},
      {A::sunrise, "sunrise"},
      {A::grain, "grain"},
      {A::mesh, "mesh"},
      {A::silk, "silk"},
      {A::liquid, "liquid"},
      {A::bento, "bento"},
  }};
};

template <>
struct EnumTable<CanvasStyle::Aspect> {
  using A = CanvasStyle::Aspect;
  static constexpr std::array<std::pair<A, std::string_view>, 5> entries{{
      {A::source, "source"},
      {A::wide, "wide"},
      {A::vertical, "vertical"},
      {A::square, "square"},
      {A::portrait, "portrait"},
  }};
};

template <>
struct EnumTable<CanvasStyle::ScreenFit> {
  static constexpr std::array<std::pair<CanvasStyle::ScreenFit, std::string_view>, 2> entries{{
      {CanvasStyle::ScreenFit::fill, "fill"},
      {CanvasStyle::ScreenFit::fit, "fit"},
  }};
};

}  // namespace brevanto
