#pragma once
// Thread: any. SHA-256 digests (OpenSSL) and their usual hexadecimal text.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brevanto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// A digest taken piece by piece, as the bytes come: the same digest as sha256 of all
// the pieces one after the other. Moves, never copies.
class Sha256Hasher {
 public:
  Sha256Hasher();
  void update(std::string_view bytes);
  // The digest of everything given so far; the hasher starts again from nothing.
  Sha256Digest finish();

 private:
  std::unique_ptr<void, void (*)(void*)> context_;
};

// The digest of a file's bytes, read in 1 MiB pieces. Throws std::system_error when
// the file cannot be opened or read.
Sha256Digest sha256OfFile(const std::filesystem::path& file);

// The digest's bytes in order, each as two lower-case hexadecimal digits (a byte
// below 16 keeps its leading zero): the 64-character text.
std::string sha256Hex(const Sha256Digest& digest);

}  // namespace brevanto
