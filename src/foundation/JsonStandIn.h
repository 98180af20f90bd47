#pragma once
// Thread: any. A record of another area that is only stored, copied and compared
// here: kept as its JSON object, written back exactly as read, compared by value.
// Each such record is its own type (the tag), so the area that owns it can replace
// the stand-in with the real record without touching its users. Read and written
// through JsonCodec (foundation/Json.h), which refuses anything but an object.

#include "foundation/StoredJson.h"

namespace brevanto {

template <class Tag>
struct JsonStandIn {
  StoredJson value;

  bool operator==(const JsonStandIn&) const = default;
};

}  // namespace brevanto
