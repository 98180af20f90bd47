#pragma once
// Thread: any. The host that pairing codes and the link's announcement give phones
// to dial. A ".local" name resolves only where an mDNS responder publishes it; where
// none runs, phones are given one of this computer's own addresses instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// An IPv4 address of one of this computer's interfaces.
struct InterfaceAddress {
  std::string interface;
  std::string address;  // dotted
  bool loopback = false;
  bool operator==(const InterfaceAddress&) const = default;
};

// The name the responder publishes, when there is one. Otherwise the first address
// of the first interface that carries a default route (that is the network phones
// share), else the first address of another interface, link-local ones (169.254/16)
// last, else "127.0.0.1", which still reaches this computer from itself.
std::string linkHost(const std::optional<std::string>& published, const std::vector<InterfaceAddress>& addresses,
                     const std::vector<std::string>& routeInterfaces);

// The interfaces of the default routes (destination and mask 0, up) in a routing
// table as /proc/net/route gives it, lowest metric first.
std::vector<std::string> defaultRouteInterfaces(std::string_view routeTable);

// The IPv4 addresses of this computer's interfaces that are up, in the system's order.
std::vector<InterfaceAddress> interfaceAddresses();

// linkHost for this computer as it is now.
std::string thisLinkHost(const std::optional<std::string>& published);

}  // namespace brevanto
