#pragma once
// Thread: any. The JSON value type, declared without the JSON library: record
// headers declare their codecs against it, and only the .cpp files that read or
// write JSON include foundation/Json.h.

#include <nlohmann/json_fwd.hpp>

namespace brevanto {

using Json = nlohmann::json;

class StoredJson;
class JsonWriter;
template <class Tag>
struct JsonStandIn;

}  // namespace brevanto
