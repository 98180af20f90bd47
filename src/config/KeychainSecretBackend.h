#pragma once
// Thread: any caller but the keyring thread. The desktop's keyring (the Secret
// Service: GNOME Keyring, KWallet) through QtKeychain. Its jobs run on one
// process-wide thread (QtKeychain queues them on an object of the thread that first
// uses it, so that thread lives as long as the application object, and ends, its
// events handled, before that goes); each call waits for its job, at most the
// time-out, and a job that does not answer in time counts as failed. Needs a
// QCoreApplication, one a process. Items are QtKeychain's generic passwords: service
// and account ("server" and "user" to secret-tool). The Secret Service's signals of
// items made, changed and deleted, by any program, are followed on the application's
// thread, while its event loop runs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/SecretBackend.h"

namespace brevanto {

class KeychainSecretBackend final : public SecretBackend {
 public:
  explicit KeychainSecretBackend(std::string service, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  Read read(const std::string& account) override;
  Status write(const std::string& account, const std::string& value) override;
  Status remove(const std::string& account) override;
  void watch(std::function<void()> changed) override;
  ~KeychainSecretBackend() override;

 private:
  template <class Job, class Prepare>
  Read run(const std::string& account, Prepare prepare);

  std::string service_;
  std::chrono::milliseconds timeout_;
  std::optional<std::uint64_t> watching_;  // its number among the watchers
};

// Whether a Secret Service answers on the session bus: running, or startable by
// the bus. False without a session bus.
bool secretServiceAvailable();

}  // namespace brevanto
