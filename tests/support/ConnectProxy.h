#pragma once
// A test-only web proxy on 127.0.0.1 that answers CONNECT for a fixed set of host
// names by tunnelling to one local port (an https stand-in whose certificate names
// them), so that a client using real host names, their TLS names and redirects
// between them never leaves this computer. Any other request or host is refused with
// 403 and remembered: a test asserts that nothing tried to get out. It runs on the
// event loop of the thread that made it.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace brevanto::testing {

class ConnectProxy {
 public:
  ConnectProxy(std::set<std::string> hosts, int targetPort);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // The proxy to set on a client's network access manager.
  QNetworkProxy proxy() const;
  // "host:port" of every CONNECT that was tunnelled, in order.
  std::vector<std::string> tunnelled() const;
  // What was refused: a host outside the set, or a request that isn't CONNECT.
  std::vector<std::string> refused() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends the whole process's requests through the proxy while it lives (the program's
// one request layer has no proxy of its own), then puts back what was there.
class ThroughProxy {
 public:
  explicit ThroughProxy(const ConnectProxy& proxy)
      : before_(QNetworkProxy::applicationProxy()), system_(QNetworkProxyFactory::usesSystemConfiguration()) {
    QNetworkProxy::setApplicationProxy(proxy.proxy());
  }
  ~ThroughProxy() {
    QNetworkProxy::setApplicationProxy(before_);
    QNetworkProxyFactory::setUseSystemConfiguration(system_);
  }
  ThroughProxy(const ThroughProxy&) = delete;
  ThroughProxy& operator=(const ThroughProxy&) = delete;

 private:
  QNetworkProxy before_;
  bool system_;
};

}  // namespace brevanto::testing
