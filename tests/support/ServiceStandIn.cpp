/*
 * Answers https requests from a list of path prefixes that a test may extend while the server
 * runs. The server's handler and this object share that list under a mutex. Construction also adds
 * the server's certificate to the process-wide default TLS configuration, and destruction puts the
 * earlier one back, so objects whose lives overlap must go in the reverse order of their making.
 */
#include "support/ServiceStandIn.h"

#include <mutex>
#include <utility>

#include <QSslCertificate>

namespace brevanto::testing {

struct ServiceStandIn::Routes {
  std::mutex mutex;
  std::vector<std::pair<std::string, Route>> list;
};

ServiceStandIn::ServiceStandIn() : routes_(std::make_shared<Routes>()) {
  server_ = std::make_unique<TlsStandIn>([routes = routes_](const TlsRequest& request) {
    // The route is copied under the lock and called after its release, so a route may itself call
    // answer(). The search runs from the newest entry back: with "/a" given first and "/a/b"
    // second, "/a/b?x=1" gets the second; given the other way round, it gets "/a".
    Route chosen;
    {
      std::lock_guard lock(routes->mutex);
      for (auto it = routes->list.rbegin(); it != routes->list.rend() && !chosen; ++it)
        if (request.target.starts_with(it->first)) chosen = it->second;
    }
    return chosen ? chosen(request) : TlsAnswer::json(R"({"error": "not here"})", 404);
  });
  before_ = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusted = before_;
  trusted.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server_->caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(trusted);
}

ServiceStandIn::~ServiceStandIn() {
  QSslConfiguration::setDefaultConfiguration(before_);
  server_.reset();
}

void ServiceStandIn::answer(std::string prefix, Route route) {
  std::lock_guard lock(routes_->mutex);
  routes_->list.emplace_back(std::move(prefix), std::move(route));
}

void ServiceStandIn::answer(std::string prefix, TlsAnswer fixed) {
  answer(std::move(prefix), [fixed = std::move(fixed)](const TlsRequest&) { return fixed; });
}

void ServiceStandIn::json(std::string prefix, std::string body, int status) {
  answer(std::move(prefix), TlsAnswer::json(std::move(body), status));
}

const std::string& ServiceStandIn::caCertificatePem() const { return server_->caCertificatePem(); }

std::string ServiceStandIn::address(const std::string& path) const {
  std::string base = server_->address("/");
  base.pop_back();
  return base + path;
}

std::vector<TlsRequest> ServiceStandIn::requests() const { return server_->requests(); }

std::vector<TlsRequest> ServiceStandIn::requestsTo(const std::string& prefix) const {
  std::vector<TlsRequest> out;
  for (auto& r : server_->requests())
    if (r.target.starts_with(prefix)) out.push_back(std::move(r));
  return out;
}

int ServiceStandIn::earlyCloses() const { return server_->earlyCloses(); }

}  // namespace brevanto::testing
