#pragma once
// Thread: any (the secret store's rule: calls wait for the keyring).
//
// The keys of the language-model providers and of the other services, one keyring
// item each under one service name, kept by the secret store (its cache, and
// memory for the run with a notice where no keyring answers). Statuses are signed
// 32-bit codes: 0 is success.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/SecretStore.h"

namespace brevanto {

class KeychainService {
 public:
  static constexpr std::string_view service = "com.morvalen.Brevanto.apikeys";

  // Fixed accounts besides the providers' (LLMProviderPreset::apiKeyAccount).
  struct Account {
    static constexpr std::string_view elevenLabs = "tessaran.tts.elevenlabs.apiKey";
  };

  static constexpr std::int32_t kSuccess = 0;
  static constexpr std::int32_t kItemNotFound = -25300;
  static constexpr std::int32_t kParameterError = -50;
  // The keyring could not be asked, is locked, or refused.
  static constexpr std::int32_t kNotAvailable = -25291;

  // The stored key, or nothing (also when the keyring cannot be read).
  static std::optional<std::string> read(std::string_view account);
  // The same, telling a keyring that cannot be read from one without the key.
  static SecretStore::Lookup lookup(std::string_view account);
  static bool exists(std::string_view account);
  // Stores the key, replacing the old one in one write (a refused save keeps it);
  // an empty key removes the item.
  static std::int32_t save(const std::string& key, std::string_view account);
  static bool saveSucceeds(const std::string& key, std::string_view account) { return save(key, account) == kSuccess; }
  // Removes the item; removing one that is not there succeeds.
  static std::int32_t remove(std::string_view account);
  static bool removeSucceeds(std::string_view account) { return remove(account) == kSuccess; }
  // The sentence shown for a status.
  static std::string errorMessage(std::int32_t status);

  // Set while keys are kept in memory only: show it where keys are entered.
  static const std::optional<std::string>& notice();

  // The store behind the service: the program's own (made on first use) unless
  // one is given; null gives the program's back.
  static void useStore(SecretStore* store);
};

}  // namespace brevanto
