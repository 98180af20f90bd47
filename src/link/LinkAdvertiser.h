#pragma once
// Thread: its owner's (the companion service's).
//
// Announces the link's listener on the local network so phones can find this
// computer: the service type "_brevanto._udp" under this computer's name, with the
// TXT keys "id" (the machine id), "host" and "port". Through Avahi's daemon; where no
// daemon answers, a log line says so and the link goes on listening (phones reach it
// with the pairing code's host and port, then one of this computer's addresses).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Uuid.h"

namespace brevanto {

class LinkAdvertiser {
 public:
  static constexpr std::string_view kServiceType = "_brevanto._udp";

  struct Service {
    std::string name;
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;
    bool operator==(const Service&) const = default;
  };
  // The service of a listener: its TXT record as phones read it.
  static Service serviceFor(const std::string& machineName, const Uuid& machineID, const std::string& host,
                            std::uint16_t port);
  // Avahi's, as the program uses it.
  static std::unique_ptr<LinkAdvertiser> avahi();

  virtual ~LinkAdvertiser() = default;
  virtual void advertise(const Service& service) = 0;
  virtual void withdraw() = 0;
  // The name the responder publishes for this computer ("desk.local", or the name it
  // settled on after a clash); none where no responder answers.
  virtual std::optional<std::string> publishedHostName() = 0;
};

}  // namespace brevanto
