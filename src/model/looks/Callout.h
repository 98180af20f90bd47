#pragma once
// Thread: any (pure). The freeze-frame callout of a held segment: the speaker cut
// out of the frozen frame at a chosen size, over a new background, with a drop
// shadow and a white sticker stroke. The colour is kept as written and read only
// when drawing.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class JsonWriter;

struct Callout {
  enum class Background { color, halftone, mono };

  static constexpr double kSmallest = 0.5;
  static constexpr double kLargest = 1.4;

  Background background = Background::color;
  std::string color = "#FFD60A";
  double outline = 0;             // the person look's outline units: 0 for none, 1 for 22 px at 1080 lines
  std::optional<double> scale{};  // the person's size as filmed times this; none means 1

  bool operator==(const Callout&) const = default;

  // "background", "color" and "outline" are required; "scale" is written only when there.
  static Callout fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The scale as drawn: 1 when absent or not a number, else held within 0.5...1.4.
  double drawnScale() const;
};

template <>
struct EnumTable<Callout::Background> {
  using B = Callout::Background;
  static constexpr std::array<std::pair<B, std::string_view>, 3> entries{{
      {B::color, "color"},
      {B::halftone, "halftone"},
      {B::mono, "mono"},
  }};
};

}  // namespace brevanto
