#include "assistant/llm/KeychainService.h"

#include <atomic>

#include <QUtf8StringView>

#include <fmt/format.h>

#include "config/Settings.h"

namespace brevanto {

namespace {

std::atomic<SecretStore*> given{nullptr};

SecretStore& store() {
  if (SecretStore* store = given.load()) return *store;
  static SecretStore* made = [] {
    static const auto settings = Settings::standard();
    return SecretStore::open(std::string(KeychainService::service), *settings).release();
  }();
  return *made;
}

}  // namespace

void KeychainService::useStore(SecretStore* store) { given.store(store); }

SecretStore::Lookup KeychainService::lookup(std::string_view account) { return store().lookup(account); }

std::optional<std::string> KeychainService::read(std::string_view account) {
  auto found = lookup(account);
  if (found.state != SecretStore::Lookup::State::found) return std::nullopt;
  return found.value;
}

bool KeychainService::exists(std::string_view account) {
  return lookup(account).state == SecretStore::Lookup::State::found;
}

std::int32_t KeychainService::save(const std::string& key, std::string_view account) {
  if (key.empty()) return remove(account);
  if (!QUtf8StringView(key).isValidUtf8()) return kParameterError;
  return store().set(key, account) ? kSuccess : kNotAvailable;
}

std::int32_t KeychainService::remove(std::string_view account) {
  return store().set(std::nullopt, account) ? kSuccess : kNotAvailable;
}

std::string KeychainService::errorMessage(std::int32_t status) {
  std::string_view message;
  switch (status) {
    case kSuccess:
      message = "No error";
      break;
    case kItemNotFound:
      message = "The key was not found in the keyring";
      break;
    case kParameterError:
      message = "The key is not valid text";
      break;
    case kNotAvailable:
      message = "The keyring could not be reached, is locked, or refused the change";
      break;
    default:
      message = "Keyring error";
      break;
  }
  return fmt::format("{} (status {})", message, status);
}

const std::optional<std::string>& KeychainService::notice() { return store().notice(); }

}  // namespace brevanto
