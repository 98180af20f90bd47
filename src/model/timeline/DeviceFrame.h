#pragma once
// Thread: any. A phone or laptop drawn around an item's media.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/timeline/Picture.h"

namespace brevanto {

struct DeviceFrame {
  enum class Kind { phone, laptop };

  Kind kind = Kind::phone;
  std::optional<bool> grid;  // takes part in a grid of framed items

  bool operator==(const DeviceFrame&) const = default;
  static DeviceFrame fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The device's outer rectangle, as large as fits in `box` and centred on it.
  // `mediaAspect` is media width ÷ height; it only turns a phone on its side.
  static Rect fittedRect(Kind kind, const Rect& box, double mediaAspect);
  // The cells of `box` shared by `count` framed items, at most four; below two,
  // the whole box.
  static std::vector<Rect> gridCells(int count, const Rect& box);
};

template <>
struct EnumTable<DeviceFrame::Kind> {
  static constexpr std::array<std::pair<DeviceFrame::Kind, std::string_view>, 2> entries{{
      {DeviceFrame::Kind::phone, "phone"},
      {DeviceFrame::Kind::laptop, "laptop"},
  }};
};

}  // namespace brevanto
