#include "model/directions/Direction.h"

#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kSlotFields =
    std::tuple{field("role", &Direction::BeatSlot::role), field("camera", &Direction::BeatSlot::camera)};
const auto kDirectionFields = std::tuple{field("beatTemplate", &Direction::beatTemplate)};

}  // namespace

std::optional<SegmentLayout> Direction::BeatSlot::layout(bool vertical) const {
  if (!camera) return std::nullopt;
  if (*camera == "none") return SegmentLayout::screen;
  if (*camera == "bubble") return SegmentLayout::pip;
  if (*camera == "split") return vertical ? SegmentLayout::stack : SegmentLayout::split;
  if (*camera == "full") return SegmentLayout::camera;
  return std::nullopt;
}

Direction::BeatSlot Direction::BeatSlot::fromJson(const Json& j) { return decodeFields<BeatSlot>(j, kSlotFields); }
Json Direction::BeatSlot::toJson() const { return encodeFields(*this, kSlotFields); }
Direction Direction::fromJson(const Json& j) { return decodeFields<Direction>(j, kDirectionFields); }
Json Direction::toJson() const { return encodeFields(*this, kDirectionFields); }

}  // namespace brevanto
