#pragma once
// Thread: any. A phone or laptop drawn around an item's media.

#include <array>
#include <optional>
#include <string_view>

#include "foundation/Json.h"

namespace brevanto {

struct DeviceFrame {
  enum class Kind { phone, laptop };

  Kind kind = Kind::phone;
  std::optional<bool> grid;  // takes part in a grid of framed items

  bool operator==(const DeviceFrame&) const = default;
  static DeviceFrame fromJson(const Json& j);
  Json toJson() const;
};

template <>
struct EnumTable<DeviceFrame::Kind> {
  static constexpr std::array<std::pair<DeviceFrame::Kind, std::string_view>, 2> entries{{
      {DeviceFrame::Kind::phone, "phone"},
      {DeviceFrame::Kind::laptop, "laptop"},
  }};
};

}  // namespace brevanto
