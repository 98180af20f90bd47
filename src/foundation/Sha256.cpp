/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, at once for bytes in memory or piece
 * by piece with Sha256Hasher. sha256OfFile reads a file through one hasher, so memory use does not
 * grow with the file. OpenSSL failures become an Error, file failures a std::system_error.
 */
#include "foundation/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "foundation/Error.h"

namespace brevanto {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    throw Error("Could not compute a SHA-256 digest.");
  return digest;
}

// The context is held as a void pointer, which keeps OpenSSL's types out of the header; the
// deleter casts it back.
Sha256Hasher::Sha256Hasher()
    : context_(EVP_MD_CTX_new(), [](void* c) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(c)); }) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_.get()), EVP_sha256(), nullptr) != 1)
    throw Error("Could not compute a SHA-256 digest.");
}

void Sha256Hasher::update(std::string_view bytes) {
  // The context is null in a hasher that was moved from, and using one throws.
  if (!context_ || EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_.get()), bytes.data(), bytes.size()) != 1)
    throw Error("Could not compute a SHA-256 digest.");
}

Sha256Digest Sha256Hasher::finish() {
  auto* context = static_cast<EVP_MD_CTX*>(context_.get());
  Sha256Digest digest{};
  unsigned int length = 0;
  // A finished context takes no more data, so it is initialised again before the digest is
  // returned.
  if (!context || EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size() ||
      EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
    throw Error("Could not compute a SHA-256 digest.");
  return digest;
}

Sha256Digest sha256OfFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
  // Closes the descriptor on every way out, including when the hasher or the buffer throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256Hasher hasher;
  std::vector<char> piece(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0) {
      // A signal interrupted the read before any byte came; nothing is lost by reading again.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), file.string());
    }
    if (got == 0) break;
    hasher.update({piece.data(), static_cast<std::size_t>(got)});
  }
  return hasher.finish();
}

std::string sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High half first: 0xA7 gives digit 10, "a", then digit 7, "7".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

}  // namespace brevanto
