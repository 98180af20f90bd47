/*
 * Answers key lookups from a mutex-guarded cache and goes to the backend on a miss. lookup() is
 * the cached path that string(), adopt() and huggingFaceToken() build on, while readItem() asks
 * the backend directly. set() changes the backend first and then brings the cache in line, through
 * remember() on success or forget() on failure. The backend's watcher calls changedElsewhere(),
 * possibly from another thread, to empty the cache.
 */
#include "config/SecretStore.h"

#include "config/KeychainSecretBackend.h"
#include "log/Log.h"

namespace brevanto {

SecretStore::SecretStore(std::unique_ptr<SecretBackend> backend, Settings& settings, std::optional<std::string> notice)
    : backend_(std::move(backend)), settings_(settings), notice_(std::move(notice)) {
  // Registered in the body, when the cache, mutex and generation already exist, since the call may
  // come from another thread at once.
  backend_->watch([this] { changedElsewhere(); });
}

// The backend first: it stops calling this store before the cache goes.
SecretStore::~SecretStore() { backend_.reset(); }

SecretStore& SecretStore::shared() {
  static SecretStore* store = [] {
    static const auto settings = Settings::standard();
    return open(std::string(kService), *settings).release();
  }();
  return *store;
}

std::unique_ptr<SecretStore> SecretStore::open(std::string service, Settings& settings) {
  if (secretServiceAvailable())
    return std::make_unique<SecretStore>(std::make_unique<KeychainSecretBackend>(std::move(service)), settings);
  // The %s needs a terminating null, which a string_view need not have; this one views a whole
  // literal, so data() has it.
  qCWarning(Log::app, "%s", kNoKeyringNotice.data());
  return std::make_unique<SecretStore>(std::make_unique<MemorySecretBackend>(), settings,
                                       std::string(kNoKeyringNotice));
}

SecretStore::Query SecretStore::query(std::string_view key) { return {std::string(kService), std::string(key)}; }

SecretStore::Lookup SecretStore::readItem(std::string_view key) {
  const auto read = backend_->read(std::string(key));
  switch (read.status) {
    case SecretBackend::Status::ok:
      return {Lookup::State::found, read.value};
    case SecretBackend::Status::notFound:
      return {Lookup::State::absent, std::nullopt};
    case SecretBackend::Status::failed:
      break;
  }
  return {Lookup::State::unavailable, std::nullopt};
}

SecretStore::Lookup SecretStore::lookup(std::string_view key) {
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = cache_.find(key); it != cache_.end())
      return it->second ? Lookup{Lookup::State::found, it->second} : Lookup{Lookup::State::absent, std::nullopt};
    // Taken under the same lock as the miss: if it is 4 here and changedElsewhere() makes it 5
    // during the read, the result is returned but not kept.
    generation = generation_;
  }
  // Two threads that miss together both ask; both store what the keyring held,
  // unless the keyring changed meanwhile: what they read may be the old value.
  Lookup result = readItem(key);
  if (result.state != Lookup::State::unavailable) {
    const std::lock_guard lock(mutex_);
    if (generation == generation_) cache_.insert_or_assign(std::string(key), result.value);
  }
  return result;
}

std::optional<std::string> SecretStore::string(std::string_view key) { return lookup(key).value; }

bool SecretStore::set(const std::optional<std::string>& value, std::string_view key) {
  const std::string account(key);
  if (!value || value->empty()) {
    const auto status = backend_->remove(account);
    if (status == SecretBackend::Status::failed) {
      forget(key);  // it may still be there
      return false;
    }
    // Both ok and notFound arrive here, as either leaves no item; the cached nullopt lets the next
    // lookup answer absent without asking the backend.
    remember(key, std::nullopt);
    return true;
  }
  // The new value replaces the item in one write: no delete first, so a refused
  // write cannot lose the old one.
  if (backend_->write(account, *value) != SecretBackend::Status::ok) {
    forget(key);
    return false;
  }
  remember(key, *value);
  return true;
}

void SecretStore::adopt(std::string_view key) {
  const std::string flag = std::string(kAdoptedPrefix) + std::string(key);
  if (settings_.boolean(flag, false)) return;
  const auto value = string(key);
  // An empty stored text still counts as a value here: set() then deletes the item and, if that
  // succeeds, the flag is set.
  if (!value) return;
  if (set(value, key)) settings_.set(flag, true);
}

std::optional<std::string> SecretStore::huggingFaceToken() {
  adopt(secret_keys::huggingFaceToken);
  auto token = string(secret_keys::huggingFaceToken);
  if (token && token->empty()) return std::nullopt;
  return token;
}

void SecretStore::remember(std::string_view key, std::optional<std::string> value) {
  const std::lock_guard lock(mutex_);
  cache_.insert_or_assign(std::string(key), std::move(value));
}

void SecretStore::forget(std::string_view key) {
  const std::lock_guard lock(mutex_);
  if (const auto it = cache_.find(key); it != cache_.end()) cache_.erase(it);
}

void SecretStore::changedElsewhere() {
  const std::lock_guard lock(mutex_);
  cache_.clear();
  // Clearing alone would not do: a lookup() already past its miss could put the old value back.
  ++generation_;
}

std::string_view huggingFaceTokensPage() { return "https://huggingface.co/settings/tokens"; }

}  // namespace brevanto
