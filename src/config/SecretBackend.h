#pragma once
// Thread: any. Where the secret store keeps its items: the desktop's keyring, or
// memory for the run when no keyring answers. One item per account name.

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace brevanto {

class SecretBackend {
 public:
  // failed: the keyring could not be asked or refused (locked, no answer, an
  // error). Never to be taken for "no item here".
  enum class Status { ok, notFound, failed };
  struct Read {
    Status status = Status::failed;
    std::string value;  // with ok
  };

  virtual ~SecretBackend() = default;
  virtual Read read(const std::string& account) = 0;
  // Stores the value, replacing the account's item in one step: a refused write
  // leaves the old item as it was.
  virtual Status write(const std::string& account, const std::string& value) = 0;
  // notFound when there was no item.
  virtual Status remove(const std::string& account) = 0;
  // Calls `changed` (on any thread) whenever an item may have changed by another
  // hand than this backend's: another program saved or removed a key. Once, before
  // any read; a backend that nothing else can change never calls it.
  virtual void watch(std::function<void()> changed) { (void)changed; }
};

// Items kept in this process's memory only; gone when the program quits.
class MemorySecretBackend final : public SecretBackend {
 public:
  Read read(const std::string& account) override;
  Status write(const std::string& account, const std::string& value) override;
  Status remove(const std::string& account) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

}  // namespace brevanto
