/*
 * Reads and writes the camera bubble's look in two ways. The strict reading goes through one field
 * table, which the writer shares, and throws on a bad value. The forgiving reading tries the
 * strict one first and, if that throws, picks up each field separately over the defaults.
 * Documents and settings come in through the codec, which uses the forgiving reading.
 */
#include "model/looks/BubbleLook.h"

#include <cmath>
#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// The key record reads itself into an optional; a look that holds an unreadable one
// does not read.
struct StrictKey {
  static ChromaKey decode(const Json& j) {
    if (auto key = ChromaKey::fromJson(j)) return *key;
    throw DecodingError::typeMismatch("a chroma key {screen, tolerance, softness}");
  }
  static Json encode(const ChromaKey& key) { return key.toJson(); }
};

struct StrictBackground {
  static CameraBackground decode(const Json& j) { return CameraBackground::fromJson(j); }
  static Json encode(const CameraBackground& b) { return b.toJson(); }
};

const auto kFields = std::tuple{
    field("shape", &BubbleLook::shape),
    field("size", &BubbleLook::size),
    field("corner", &BubbleLook::corner),
    field("mirrored", &BubbleLook::mirrored),
    field("background", &BubbleLook::background, StrictBackground{}),
    field("chromaKey", &BubbleLook::chromaKey, StrictKey{}),
    field("facecamScale", &BubbleLook::facecamScale),
    field("facecamX", &BubbleLook::facecamX),
    field("facecamEdge", &BubbleLook::facecamEdge),
};

// The type is checked before the text is taken, because asking a JSON number for a string
// reference throws. Text that names no enumerator also gives the fallback.
template <class E>
E enumOr(const Json& j, const char* key, E fallback) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  return fromText<E>(it->get_ref<const std::string&>()).value_or(fallback);
}

std::optional<double> numberOf(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

}  // namespace

BubbleLook BubbleLook::fromJson(const Json& j) {
  // forgiving() has already turned non-objects away, so this check matters to direct callers.
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  return decodeFields<BubbleLook>(j, kFields);
}

Json BubbleLook::toJson() const { return encodeFields(*this, kFields); }

BubbleLook BubbleLook::forgiving(const Json& j) {
  if (!j.is_object()) return {};
  try {
    return fromJson(j);
  } catch (const JsonError&) {
  }
  // Starts again from the defaults, since a throw leaves nothing of the strict attempt. For
  // example, {"shape": "circle", "size": "huge"} gives a circle of medium size, mirrored, in the
  // bottom-right corner.
  BubbleLook look;
  look.shape = enumOr(j, "shape", look.shape);
  look.size = enumOr(j, "size", look.size);
  look.corner = enumOr(j, "corner", look.corner);
  if (const auto it = j.find("mirrored"); it != j.end() && it->is_boolean()) look.mirrored = it->get<bool>();
  // This reader and the next get the whole look rather than one value, as they look up their own
  // key.
  look.background = CameraBackground::ofLook(j);
  look.chromaKey = ChromaKey::ofLook(j);
  look.facecamScale = numberOf(j, "facecamScale");
  look.facecamX = numberOf(j, "facecamX");
  if (const auto it = j.find("facecamEdge"); it != j.end() && it->is_string())
    look.facecamEdge = it->get<std::string>();
  return look;
}

// Reading is forgiving but writing is not partial: a damaged look that is read and saved again is
// stored with defaults in place of the fields that could not be read.
BubbleLook JsonCodec<BubbleLook>::decode(const Json& j) { return BubbleLook::forgiving(j); }
Json JsonCodec<BubbleLook>::encode(const BubbleLook& look) { return look.toJson(); }

BubbleLook withCorner(BubbleLook look, BubbleCorner corner) {
  look.corner = corner;
  return look;
}

}  // namespace brevanto
