/*
 * Makes random UUID text and wraps UUIDs in a value type. Apart from the nil default, every Uuid
 * built here comes through parse, which checks the shape and raises the letters to upper case, so
 * comparing and hashing the plain text treats both spellings of an id as equal.
 */
#include "foundation/Uuid.h"

#include <array>
#include <cstdint>
#include <random>

namespace brevanto {

std::string randomUUID() {
  // random_device reads the kernel's random source; one per call keeps this safe
  // from any thread without a lock.
  std::random_device source;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // Only the high half is replaced: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each byte gives two digits, so byte 4 starts at digit 8.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace brevanto

namespace brevanto {

Uuid::Uuid() : text_("00000000-0000-0000-0000-000000000000") {}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
    } else if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return std::nullopt;
    }
  }
  return Uuid(std::move(out));
}

// The dereference relies on randomUUID's text always having the shape parse accepts.
Uuid Uuid::random() { return *parse(randomUUID()); }

Uuid Uuid::fromJson(const Json& j) {
  if (!j.is_string()) throw DecodingError::typeMismatch("a string");
  if (auto u = parse(j.get_ref<const std::string&>())) return *u;
  throw DecodingError::typeMismatch("a UUID");
}

}  // namespace brevanto
