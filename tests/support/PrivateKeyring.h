#pragma once
// A session bus of the test's own with GNOME Keyring on it, and secret-tool to look
// at its items from outside, as any other program on the desktop would.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "config/SecretStore.h"
#include "support/Processes.h"

namespace brevanto::testing {

// A session bus of the test's own with GNOME Keyring on it, unlocked, keeping its
// keyrings in the program's home: the keys stored there by one run of the program
// are read by the next, and the person's own keyring is never touched.
class PrivateKeyring {
 public:
  PrivateKeyring(const std::filesystem::path& folder, const std::filesystem::path& home) {
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const auto bus = runCommand({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                                 "--address=unix:path=" + (folder / "bus").string()});
    std::istringstream lines(bus.out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    busPid_ = std::atoi(pid.c_str());
    const std::string environment = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' XDG_RUNTIME_DIR='" +
                                    (folder / "run").string() + "' HOME='" + home.string() + "' XDG_DATA_HOME='" +
                                    (home / ".local/share").string() + "'";
    runCommand({"sh", "-c",
                "printf %s test-keyring | env " + environment +
                    " gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1"});
  }
  ~PrivateKeyring() {
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);  // its keyring daemon leaves with it
  }
  bool ready() const { return busPid_ > 0 && !address_.empty(); }
  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  const std::string& address() const { return address_; }
  // Puts a key of the program's in the keyring from outside, as secret-tool does for
  // any program: an item with the attributes the program's own items carry.
  bool store(const std::string& key, const std::string& value) const {
    const std::string service(SecretStore::kService);
    return runCommand({"sh", "-c",
                       "printf %s '" + value + "' | env DBUS_SESSION_BUS_ADDRESS='" + address_ +
                           "' secret-tool store --label='" + service + "' user '" + key + "' server '" + service +
                           "' type plaintext"})
               .status == 0;
  }
  // The value of a key of the program's in the keyring, read from outside; none when
  // there is no such item.
  std::optional<std::string> lookup(const std::string& key) const {
    const std::string service(SecretStore::kService);
    const auto found = runCommand(
        {"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "secret-tool", "lookup", "user", key, "server", service});
    if (found.status != 0) return std::nullopt;
    return found.out;
  }

 private:
  std::string address_;
  int busPid_ = -1;
};

}  // namespace brevanto::testing
