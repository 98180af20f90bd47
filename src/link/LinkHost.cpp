/*
 * Picks the one host string that phones are given to dial. thisLinkHost() gathers the live routing
 * table and interface addresses and passes them to linkHost(), which decides from its arguments
 * alone. What cannot be read turns into an empty list instead of an error, so the choice moves on
 * to the next kind of address and ends at loopback.
 */
#include "link/LinkHost.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace brevanto {

namespace {

constexpr const char* kRouteTable = "/proc/net/route";
constexpr std::string_view kLoopback = "127.0.0.1";

bool linkLocal(std::string_view address) { return address.starts_with("169.254."); }

}  // namespace

std::string linkHost(const std::optional<std::string>& published, const std::vector<InterfaceAddress>& addresses,
                     const std::vector<std::string>& routeInterfaces) {
  if (published && !published->empty()) return *published;
  for (const std::string& route : routeInterfaces)
    for (const InterfaceAddress& a : addresses)
      if (a.interface == route && !a.loopback && !linkLocal(a.address)) return a.address;
  // The first pass takes ordinary addresses on any interface, the second link-local ones,
  // including those the route loop passed over.
  for (const bool wantLinkLocal : {false, true})
    for (const InterfaceAddress& a : addresses)
      if (!a.loopback && linkLocal(a.address) == wantLinkLocal) return a.address;
  return std::string(kLoopback);
}

std::vector<std::string> defaultRouteInterfaces(std::string_view routeTable) {
  constexpr unsigned long kUp = 0x1;  // RTF_UP
  std::vector<std::pair<unsigned long, std::string>> routes;
  std::istringstream lines{std::string(routeTable)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    // A line with fewer than eight columns is skipped.
    if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
    try {
      // Both columns are hexadecimal, and comparing with zero works whatever their byte order.
      // Text that is no number throws, which drops this line only.
      if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0) continue;
      if ((std::stoul(flags, nullptr, 16) & kUp) == 0) continue;
      // The metric is decimal, unlike the columns above.
      routes.emplace_back(std::stoul(metric), name);
    } catch (const std::exception&) {
      continue;
    }
  }
  // Stable, so routes of equal metric keep the table's order.
  std::ranges::stable_sort(routes, {}, [](const auto& r) { return r.first; });
  std::vector<std::string> out;
  // An interface with several default routes keeps the place of its lowest metric: eth0 100, wlan0
  // 600, eth0 700 gives eth0, wlan0.
  for (auto& [metric, name] : routes)
    if (std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
  return out;
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* at = list; at; at = at->ifa_next) {
    // ifa_addr is null for an interface without an address, so it is tested before its family is
    // read. An interface with two IPv4 addresses yields two entries.
    if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET || !(at->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(at->ifa_addr);
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    out.push_back({at->ifa_name ? at->ifa_name : "", text, (at->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return out;
}

std::string thisLinkHost(const std::optional<std::string>& published) {
  if (published && !published->empty()) return *published;
  std::ifstream file(kRouteTable);
  std::ostringstream table;
  // A file that does not open leaves the table empty, which gives no route interfaces.
  if (file) table << file.rdbuf();
  // At most the first 262144 characters of the table are parsed.
  return linkHost(std::nullopt, interfaceAddresses(), defaultRouteInterfaces(table.str().substr(0, 256 * 1024)));
}

}  // namespace brevanto
