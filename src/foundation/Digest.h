#pragma once
// Thread: any. Digests as text.

#include <cstdint>
#include <span>
#include <string>

namespace brevanto {

// A finished SHA-256 digest as 64 lower-case hexadecimal digits, its bytes in order.
inline std::string sha256Hex(std::span<const std::uint8_t, 32> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace brevanto
