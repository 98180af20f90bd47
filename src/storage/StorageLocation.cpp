/*
 * Turns a storage location and its bookmark into JSON and back, and hashes a location for use as a
 * key. One field table serves both directions, while the hash lists its fields by hand, so a new
 * field must be added to each separately.
 */
#include "storage/StorageLocation.h"

#include <tuple>

#include "foundation/Base64.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kLocationFields = std::tuple{
    field("id", &StorageLocation::id),
    field("name", &StorageLocation::name),
    field("bookmark", &StorageLocation::bookmark),
    field("path", &StorageLocation::path),
    field("volumeUUID", &StorageLocation::volumeUUID),
    field("remountURL", &StorageLocation::remountURL),
    field("mode", &StorageLocation::mode),
    field("measuredBytesPerSecond", &StorageLocation::measuredBytesPerSecond),
};

template <class T>
void mix(std::size_t& seed, const T& value) {
  // The shifted seed makes the result depend on order, so swapping name and path normally changes
  // the hash.
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

BookmarkData BookmarkData::fromJson(const Json& j) {
  // Checked before get_ref, which needs a string; wrong type and bad Base64 both end as
  // DecodingError.
  if (!j.is_string()) throw DecodingError::typeMismatch("a string");
  auto bytes = base64Decode(j.get_ref<const std::string&>());
  if (!bytes) throw DecodingError::typeMismatch("Base64 text");
  return {std::move(*bytes)};
}

Json BookmarkData::toJson() const { return Json(base64Encode(bytes)); }

const Uuid& StorageLocation::builtInID() {
  // Parsed once, on the first call; the dereference relies on the literal being a valid UUID.
  static const Uuid id = *Uuid::parse("00000000-0000-0000-0000-00000000EC0D");
  return id;
}

StorageLocation StorageLocation::fromJson(const Json& j) { return decodeFields<StorageLocation>(j, kLocationFields); }

Json StorageLocation::toJson() const { return encodeFields(*this, kLocationFields); }

}  // namespace brevanto

std::size_t std::hash<brevanto::StorageLocation>::operator()(const brevanto::StorageLocation& l) const noexcept {
  std::size_t seed = 0;
  brevanto::mix(seed, l.id);
  brevanto::mix(seed, l.name);
  // The marker keeps a missing bookmark apart from one with empty bytes.
  brevanto::mix(seed, l.bookmark ? l.bookmark->bytes : std::string("\x01none"));
  brevanto::mix(seed, l.path);
  brevanto::mix(seed, l.volumeUUID.value_or("\x01none"));
  brevanto::mix(seed, l.remountURL.value_or("\x01none"));
  brevanto::mix(seed, static_cast<int>(l.mode));
  brevanto::mix(seed, l.measuredBytesPerSecond.value_or(-1.0));
  return seed;
}
