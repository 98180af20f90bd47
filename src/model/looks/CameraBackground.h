#pragma once
// Thread: any. What the camera bubble puts behind the person: nothing, a blur of
// the real background, a flat colour, one of the built-in gradients, or a picture.
// Stored as an object with one case key ({"none": {}}, {"blur": {}},
// {"color": {"red": r, "green": g, "blue": b}}, {"gradient": {"_0": "dusk"}},
// {"image": {"path": "/..."}}).

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "foundation/JsonFwd.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

struct CameraBackground {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Blur {
    bool operator==(const Blur&) const = default;
  };
  struct Colour {
    double red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
  };
  struct Gradient {
    GradientPreset preset = GradientPreset::dusk;
    bool operator==(const Gradient&) const = default;
  };
  struct Image {
    std::string path;
    bool operator==(const Image&) const = default;
  };
  std::variant<None, Blur, Colour, Gradient, Image> value;

  // Same case with equal values; colours compare numerically, so 0 equals -0 and
  // a component that is not a number equals nothing.
  bool operator==(const CameraBackground&) const = default;
  bool isNone() const { return std::holds_alternative<None>(value); }

  // The stored form, strictly: exactly one case key, its values present and of their
  // types; anything else is a DecodingError.
  static CameraBackground fromJson(const Json& j);
  Json toJson() const;

  // A forgiving reading for drawing: also the bare case names ("none", "blur") and
  // colours clamped to 0..1; anything unreadable is none.
  static CameraBackground forgiving(const Json& j);
  // The "background" of a look object, forgivingly.
  static CameraBackground ofLook(const Json& look);

  // "None", "Blur", "Color", the gradient's name, or the picture's file name without
  // its extension.
  std::string label() const;
};

// A preset's name as shown: its stored name with a capital first letter (Dusk).
std::string displayName(GradientPreset preset);

}  // namespace brevanto

template <>
struct std::hash<brevanto::CameraBackground> {
  std::size_t operator()(const brevanto::CameraBackground& b) const noexcept;
};
