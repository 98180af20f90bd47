#pragma once
// Thread: any. SHA-256 digests (OpenSSL) and their usual hexadecimal text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevanto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest's bytes in order, each as two lower-case hexadecimal digits (a byte
// below 16 keeps its leading zero): the 64-character text.
std::string sha256Hex(const Sha256Digest& digest);

}  // namespace brevanto
