#pragma once
// One https stand-in for the community services, reached by their real host names
// through the test-only CONNECT proxy, with the community fetcher pointed at it.

#include <string>
#include <variant>

#include <QSslCertificate>

#include "generate/CommunityFetcher.h"
#include "support/ConnectProxy.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"

namespace brevanto::testing {

struct CommunityNet {
  TlsStandIn standIn;
  ConnectProxy proxy;
  ThroughProxy through;
  LiveFetcher fetcher;

  explicit CommunityNet(TlsStandIn::Handler handler)
      : standIn(std::move(handler), std::string::npos,
                {"github.com", "raw.githubusercontent.com", "huggingface.co", "*.huggingface.co", "civitai.com",
                 "comfy.org", "api.comfy.org", "api.github.com"}),
        proxy({"github.com", "raw.githubusercontent.com", "huggingface.co", "cdn-lfs.huggingface.co", "civitai.com",
               "comfy.org", "api.comfy.org", "api.github.com"},
              standIn.port()),
        through(proxy),
        fetcher(environment()) {}

  LiveFetcher::Environment environment() {
    return {{QSslCertificate(QByteArray::fromStdString(standIn.caCertificatePem()), QSsl::Pem)}};
  }
};

}  // namespace brevanto::testing
