#pragma once
// A keyring that counts what it is asked and can be made to refuse. Its items
// outlive a store, as the real keyring outlives a launch of the program.

#include <map>
#include <string>

#include "config/SecretBackend.h"

namespace brevanto::testing {

struct Keyring {
  std::map<std::string, std::string> items;
  int reads = 0, writes = 0, removes = 0;
  bool refuseWrites = false, refuseRemoves = false, unreadable = false;
};

class FakeKeyring final : public SecretBackend {
 public:
  explicit FakeKeyring(Keyring& k) : k_(k) {}
  Read read(const std::string& account) override {
    ++k_.reads;
    if (k_.unreadable) return {Status::failed, {}};
    const auto it = k_.items.find(account);
    return it == k_.items.end() ? Read{Status::notFound, {}} : Read{Status::ok, it->second};
  }
  Status write(const std::string& account, const std::string& value) override {
    ++k_.writes;
    if (k_.refuseWrites) return Status::failed;
    k_.items[account] = value;
    return Status::ok;
  }
  Status remove(const std::string& account) override {
    ++k_.removes;
    if (k_.refuseRemoves) return Status::failed;
    return k_.items.erase(account) ? Status::ok : Status::notFound;
  }

 private:
  Keyring& k_;
};

}  // namespace brevanto::testing
