/*
 * Stores a freeze-frame callout through one field table and bounds its scale only when asked for
 * the drawn value, so the stored number stays as written.
 */
#include "model/looks/Callout.h"

#include <algorithm>
#include <cmath>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kCalloutFields = std::tuple{
    field("background", &Callout::background),
    field("color", &Callout::color),
    field("outline", &Callout::outline),
    field("scale", &Callout::scale),
};

}  // namespace

Callout Callout::fromJson(const Json& j) { return decodeFields<Callout>(j, kCalloutFields); }
Json Callout::toJson() const { return encodeFields(*this, kCalloutFields); }
void Callout::writeJson(JsonWriter& out) const { writeFields(out, *this, kCalloutFields); }

double Callout::drawnScale() const {
  // std::clamp would pass a NaN through unchanged, so it is caught here; an infinite scale is
  // simply clamped.
  if (!scale || std::isnan(*scale)) return 1;
  return std::clamp(*scale, kSmallest, kLargest);
}

}  // namespace brevanto
