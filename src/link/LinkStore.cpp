#include "link/LinkStore.h"

#include <QString>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Base64.h"

namespace brevanto {

using State = SecretStore::Lookup::State;

SigningKey LinkStore::signingKey(const std::string& account) {
  const auto item = secrets_.readItem(account);
  if (item.state == State::unavailable) throw Locked();
  if (item.state == State::found && item.value)
    if (const auto raw = base64Decode(*item.value))
      if (auto key = SigningKey::fromRaw(*raw)) return std::move(*key);
  SigningKey fresh = SigningKey::generate();
  // Not kept means a new key next launch, and phones pair again; the key still
  // serves this run.
  secrets_.set(base64Encode(fresh.raw()), account);
  return fresh;
}

std::vector<TrustedDevice> LinkStore::trustedDevices(const std::string& account) {
  const auto item = secrets_.readItem(account);
  if (item.state == State::unavailable) throw Locked();
  if (item.state == State::absent || !item.value) return {};
  try {
    return decodeLinkText<std::vector<TrustedDevice>>(*item.value);
  } catch (const LinkCodingError&) {
    if (!secrets_.set(*item.value, account + std::string(kSetAsideSuffix))) throw Locked();
    return {};
  }
}

bool LinkStore::saveTrustedDevices(const std::string& account, const std::vector<TrustedDevice>& devices) {
  std::string text;
  try {
    text = encodeLinkText(devices);
  } catch (const LinkCodingError&) {
    return false;
  }
  return secrets_.set(text, account);
}

std::optional<std::string> LinkStore::readText(const std::string& account) {
  const auto item = secrets_.readItem(account);
  if (item.state == State::unavailable) throw Locked();
  if (item.state == State::absent) return std::nullopt;
  return item.value;
}

bool LinkStore::writeText(const std::string& account, const std::string& text) { return secrets_.set(text, account); }

std::optional<Uuid> LinkStore::existingUUID(std::string_view key) const {
  const QVariant stored = settings_.value(key);
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  return Uuid::parse(stored.toString().toStdString());
}

Uuid LinkStore::storedUUID(std::string_view key) {
  if (auto id = existingUUID(key)) return *id;
  const Uuid fresh = Uuid::random();
  settings_.set(key, QString::fromStdString(fresh.text()));
  return fresh;
}

}  // namespace brevanto
