// The host pairing codes send phones to: the responder's name when one publishes it,
// else this computer's address on the network of its default route, and the default
// routes as the kernel's routing table lists them.
#include <gtest/gtest.h>

#include "link/LinkHost.h"

namespace brevanto {
namespace {

TEST(PairingHost, TheResponderNameElseTheAddressPhonesShare) {
  // The third member marks a loopback address. The rest leave it out and count as reachable from
  // the network.
  const InterfaceAddress lo{"lo", "127.0.0.1", true};
  const InterfaceAddress docker{"docker0", "172.17.0.1"};
  const InterfaceAddress wired{"eth0", "192.168.1.20"};
  const InterfaceAddress wireless{"wlan0", "10.0.0.5"};
  const InterfaceAddress selfAssigned{"eth1", "169.254.3.4"};
  struct Case {
    const char* what;
    std::optional<std::string> published;
    std::vector<InterfaceAddress> addresses;
    std::vector<std::string> routes;
    std::string host;
  };
  // The order of choice: a published name that is not empty, the address of the first default
  // route, another address, a self-assigned 169.254 one, and last 127.0.0.1. A route does not
  // rescue a self-assigned address: with eth1 as the default route, docker0 is still taken.
  const Case cases[] = {
      {"a responder's name", "desk.local", {lo, wired}, {"eth0"}, "desk.local"},
      {"an empty name is none", "", {lo, wired}, {"eth0"}, "192.168.1.20"},
      {"the default route's, not the first listed", std::nullopt, {lo, docker, wired}, {"eth0"}, "192.168.1.20"},
      {"the first default route's", std::nullopt, {lo, wired, wireless}, {"wlan0", "eth0"}, "10.0.0.5"},
      {"no default route: the first other", std::nullopt, {lo, selfAssigned, wireless}, {}, "10.0.0.5"},
      {"a route on a self-assigned address only", std::nullopt, {lo, selfAssigned, docker}, {"eth1"}, "172.17.0.1"},
      {"self-assigned when nothing else", std::nullopt, {lo, selfAssigned}, {"eth1"}, "169.254.3.4"},
      {"only loopback: this computer itself", std::nullopt, {lo}, {}, "127.0.0.1"},
      {"no addresses at all", std::nullopt, {}, {"eth0"}, "127.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(linkHost(c.published, c.addresses, c.routes), c.host) << c.what;
}

TEST(PairingHost, TheDefaultRoutesOfTheRoutingTableLowestMetricFirst) {
  // A default route has destination and mask zero. The lowest bit of the flags says that the route
  // is up; tun0 lacks it and would otherwise come first with its metric of 0. The cut line for
  // eth1 is skipped without spoiling the lines after it.
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"  // its own network
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "tun0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n"  // not up
      "eth1\t00000000\tnothex\t0003\t0\t0\n"                          // cut short
      "wlan0\t00000000\t0200000A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n";
  // The metrics that count are 100 for eth0 and 600 and 700 for wlan0. Sorted, they put eth0 first
  // although wlan0 is listed first, and wlan0 appears once.
  EXPECT_EQ(defaultRouteInterfaces(table), (std::vector<std::string>{"eth0", "wlan0"}));
  EXPECT_TRUE(defaultRouteInterfaces("").empty());
  EXPECT_TRUE(defaultRouteInterfaces("Iface\tDestination\n").empty());
}

}  // namespace
}  // namespace brevanto
