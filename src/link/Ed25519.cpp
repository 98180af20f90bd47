/*
 * Wraps OpenSSL's EVP calls for Ed25519. generate and fromRaw each fill a SigningKey with the key
 * object and both raw halves, and sign works from the key object alone. Verification needs only
 * raw bytes and builds a temporary key. Failing to generate, read out or sign throws, whereas
 * unusable input to fromRaw or verifyEd25519 gives an empty result or false.
 */
#include "link/Ed25519.h"

#include <openssl/evp.h>

#include "foundation/Error.h"

namespace brevanto {

namespace {

// Takes ownership of the key. Copies of a SigningKey share this one object, and the last to go
// frees it through the typed deleter.
std::shared_ptr<void> holdKey(EVP_PKEY* key) {
  return {key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); }};
}

std::string rawOf(EVP_PKEY* key, bool isPrivate) {
  std::string out(32, '\0');
  // OpenSSL reads this as the room available and writes back the length used, hence the check
  // afterwards.
  std::size_t size = out.size();
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  const int ok =
      isPrivate ? EVP_PKEY_get_raw_private_key(key, bytes, &size) : EVP_PKEY_get_raw_public_key(key, bytes, &size);
  if (ok != 1 || size != 32) throw Error("The signing key could not be read.");
  return out;
}

}  // namespace

SigningKey SigningKey::generate() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  const bool ok = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1;
  EVP_PKEY_CTX_free(context);
  if (!ok) throw Error("A new signing key could not be made.");
  SigningKey out;
  // Held before rawOf runs, so the key is still freed if that throws.
  out.key_ = holdKey(key);
  out.raw_ = rawOf(key, true);
  out.public_ = rawOf(key, false);
  return out;
}

std::optional<SigningKey> SigningKey::fromRaw(std::string_view privateBytes) {
  if (privateBytes.size() != 32) return std::nullopt;
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(privateBytes.data()), 32);
  if (!key) return std::nullopt;
  SigningKey out;
  out.key_ = holdKey(key);
  out.raw_ = std::string(privateBytes);
  // OpenSSL derives the public half from the private bytes, so the two match.
  out.public_ = rawOf(key, false);
  return out;
}

std::string SigningKey::sign(std::string_view message) const {
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing, and the message is signed in
  // one call since the scheme takes no piecewise updates.
  const bool ok = context &&
                  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_.get())) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok || size != 64) throw Error("The message could not be signed.");
  return signature;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  // The calls below pass fixed lengths of 32 and 64, so a shorter view would be read past its end
  // without this test.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(publicKey.data()), 32);
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Compared with 1 because a failed call may return a negative number, which would otherwise
  // count as true.
  const bool ok = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), 64,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace brevanto
