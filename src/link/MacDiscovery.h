#pragma once
// Thread: its owner's, which runs an event loop.
//
// The phone's look, before each attempt at a connection, for the computer's current
// address: its announcement of "_brevanto._udp" in "local." whose TXT "id" is the
// wanted machine id gives the "host" and "port" to dial. Not found in time, the
// phone dials the address it stored; the pin still decides whether the peer found
// is the computer (see RemoteClient).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Uuid.h"
#include "link/LinkAdvertiser.h"

class QTimer;

namespace brevanto {

// What browses the local network for the link's announcements (Avahi's, or a fake).
class LinkBrowser {
 public:
  using Results = std::vector<LinkAdvertiser::Service>;
  struct Handlers {
    std::function<void(const Results&)> changed;  // the whole current set, at each change
    std::function<void()> failed;
  };
  // Avahi's, through its daemon; where none answers, `failed` is called.
  static std::unique_ptr<LinkBrowser> avahi();
  virtual ~LinkBrowser() = default;
  virtual void browse(Handlers handlers) = 0;
  virtual void cancel() = 0;
};

struct FoundMac {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const FoundMac&) const = default;
};

// The first announcement, in the set's order, whose TXT "id" is exactly the machine
// id in its canonical upper-case form, with a "host" and a "port" of 0 to 65535 in
// decimal; the host as announced (it is resolved when dialled).
std::optional<FoundMac> matchAdvertisement(const LinkBrowser::Results& results, const Uuid& machine);

class MacDiscovery {
 public:
  static constexpr std::chrono::milliseconds kLookTime{2000};

  explicit MacDiscovery(std::unique_ptr<LinkBrowser> browser);
  ~MacDiscovery();
  MacDiscovery(const MacDiscovery&) = delete;
  MacDiscovery& operator=(const MacDiscovery&) = delete;

  // Looks for the machine for at most `timeout`; `done` is called once, with the
  // address found, or with none when the browser failed or the time ran out. The
  // browser stops at the first match and when the time runs out. A new look ends an
  // earlier one still under way (with none).
  void discover(const Uuid& machine, std::chrono::milliseconds timeout,
                std::function<void(std::optional<FoundMac>)> done);

 private:
  void settle(std::optional<FoundMac> found);

  std::unique_ptr<LinkBrowser> browser_;
  std::unique_ptr<QTimer> timer_;
  std::function<void(std::optional<FoundMac>)> done_;
};

}  // namespace brevanto
