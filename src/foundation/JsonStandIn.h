#pragma once
// Thread: any. A record of another area that is only stored, copied and compared
// here: kept as its JSON object, written back exactly as read, compared by value.
// Each such record is its own type (the tag), so the area that owns it can replace
// the stand-in with the real record without touching its users.

#include "foundation/Json.h"

namespace brevanto {

template <class Tag>
struct JsonStandIn {
  Json value = Json::object();

  bool operator==(const JsonStandIn&) const = default;

  static JsonStandIn fromJson(const Json& j) {
    requireObject(j);
    return JsonStandIn{JsonCodec<Json>::decode(j)};
  }
  Json toJson() const { return JsonCodec<Json>::encode(value); }
};

}  // namespace brevanto
