/*
 * Keeps secrets in a map behind one mutex, so calls from several threads take turns and a read
 * copies out a whole value.
 */
#include "config/SecretBackend.h"

namespace brevanto {

SecretBackend::Read MemorySecretBackend::read(const std::string& account) {
  const std::lock_guard lock(mutex_);
  const auto it = items_.find(account);
  if (it == items_.end()) return {Status::notFound, {}};
  return {Status::ok, it->second};
}

SecretBackend::Status MemorySecretBackend::write(const std::string& account, const std::string& value) {
  const std::lock_guard lock(mutex_);
  items_.insert_or_assign(account, value);
  return Status::ok;
}

SecretBackend::Status MemorySecretBackend::remove(const std::string& account) {
  const std::lock_guard lock(mutex_);
  // erase gives the number of entries removed, 0 or 1 here.
  return items_.erase(account) ? Status::ok : Status::notFound;
}

}  // namespace brevanto
