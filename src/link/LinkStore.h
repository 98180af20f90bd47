#pragma once
// Thread: any; calls wait for the keyring.
//
// What the link keeps across launches. The signing key and the trusted phones live in
// the keyring under the service "com.morvalen.brevanto.companion" (the key as base64
// text of its raw 32 bytes, the list as canonical JSON); this computer's id lives in
// the settings. Only an item the keyring says is not there counts as absent: a locked
// or failing keyring stops the start with kKeyringLocked, and nothing is written, so
// the key the phones know is never replaced by a new one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "link/Ed25519.h"
#include "link/Pairing.h"

namespace brevanto {

class SecretStore;
class Settings;

class LinkStore {
 public:
  static constexpr std::string_view kService = "com.morvalen.brevanto.companion";
  static constexpr std::string_view kKeyringLocked =
      "The keyring is locked. Unlock it, then turn the iPhone link off and on.";
  // Where an unreadable trusted list is moved, so that the next save does not lose it.
  static constexpr std::string_view kSetAsideSuffix = ".unreadable";

  // Raised when the keyring cannot be read or written; its text is kKeyringLocked.
  class Locked : public Error {
   public:
    Locked() : Error(std::string(kKeyringLocked)) {}
  };

  LinkStore(SecretStore& secrets, Settings& settings) : secrets_(secrets), settings_(settings) {}

  // The key under the account: the stored one, or a new one saved there when there
  // is none or it is not a key. Throws Locked.
  SigningKey signingKey(const std::string& account);
  // The trusted phones: none when there is no item; an item that does not decode is
  // moved aside and reads as none. Throws Locked.
  std::vector<TrustedDevice> trustedDevices(const std::string& account);
  // Replaces the whole list in one write; false when the keyring refused (the list it
  // held stays).
  bool saveTrustedDevices(const std::string& account, const std::vector<TrustedDevice>& devices);

  // A text item of the link; nothing when there is none. Throws Locked.
  std::optional<std::string> readText(const std::string& account);
  // Replaces the item in one write; false when the keyring refused.
  bool writeText(const std::string& account, const std::string& text);

  // The id under the settings key, either letter case; nothing when absent or not a UUID.
  std::optional<Uuid> existingUUID(std::string_view key) const;
  // The stored id, or a new one written under the key in upper case.
  Uuid storedUUID(std::string_view key);

 private:
  SecretStore& secrets_;
  Settings& settings_;
};

}  // namespace brevanto
