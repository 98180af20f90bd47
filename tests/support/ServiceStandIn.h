#pragma once
// An outside service played on 127.0.0.1 over https (the lumasto library, KLIPY and
// the other media sources): answers scripted per path, every request logged. While
// it lives, its certificate is one more authority this process's TLS trusts (the
// default configuration every request starts from), so the clients under test talk
// to it as to the real service, with their checks switched on.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSslConfiguration>

#include "support/TlsStandIn.h"

namespace brevanto::testing {

class ServiceStandIn {
 public:
  using Route = std::function<TlsAnswer(const TlsRequest&)>;

  // Made once the application is there (the server runs an event loop of its own).
  ServiceStandIn();
  ~ServiceStandIn();
  ServiceStandIn(const ServiceStandIn&) = delete;
  ServiceStandIn& operator=(const ServiceStandIn&) = delete;

  // Requests whose path (query included) begins with `prefix` get the route's
  // answer; the route given last wins among those that match. Unrouted paths: 404.
  void answer(std::string prefix, Route route);
  void answer(std::string prefix, TlsAnswer fixed);
  // A fixed JSON answer.
  void json(std::string prefix, std::string body, int status = 200);

  // "https://127.0.0.1:PORT" followed by the path.
  std::string address(const std::string& path = "") const;
  // The certificate in PEM form, for a program of its own to trust.
  const std::string& caCertificatePem() const;
  std::vector<TlsRequest> requests() const;
  std::vector<TlsRequest> requestsTo(const std::string& prefix) const;
  int earlyCloses() const;

 private:
  struct Routes;
  std::shared_ptr<Routes> routes_;
  std::unique_ptr<TlsStandIn> server_;
  QSslConfiguration before_;
};

}  // namespace brevanto::testing
