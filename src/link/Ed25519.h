#pragma once
// Thread: any. Ed25519 signing keys (RFC 8032) in their raw 32-byte forms, through
// OpenSSL. A key's text is never logged.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

class SigningKey {
 public:
  // A new random key.
  static SigningKey generate();
  // The key of raw private bytes; nothing unless they are 32 bytes.
  static std::optional<SigningKey> fromRaw(std::string_view privateBytes);

  const std::string& raw() const { return raw_; }
  // The public half, raw (32 bytes).
  const std::string& publicKey() const { return public_; }
  // A 64-byte signature over the bytes.
  std::string sign(std::string_view message) const;

 private:
  SigningKey() = default;
  std::string raw_;
  std::string public_;
  std::shared_ptr<void> key_;  // the EVP_PKEY
};

// Whether the signature is valid for the bytes under a raw 32-byte public key; false
// for a key or signature of any other length.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace brevanto
