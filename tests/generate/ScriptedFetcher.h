#pragma once
// A community fetcher that answers from a script keyed by method and address, and
// logs every request in order. A request the script doesn't hold fails the test and
// is answered 599, so a stray call to an outside service shows at once.

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "generate/CommunityFetcher.h"

namespace brevanto::testing {

class ScriptedFetcher : public CommunityFetching {
 public:
  struct Request {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
  };

  // "GET https://host/path?query" to its answer.
  void answer(const std::string& methodAndURL, int status, std::string body = {},
              std::map<std::string, std::string> headers = {}) {
    FetchResponse r;
    r.status = status;
    r.data = QByteArray::fromStdString(body);
    r.headers = std::move(headers);
    script_[methodAndURL] = std::move(r);
  }
  // The request fails as the network does (the fetcher throws).
  void fail(const std::string& methodAndURL) { failing_.insert(methodAndURL); }

  QCoro::Task<FetchResponse> fetch(QUrl url, std::string method, std::map<std::string, std::string> headers) override {
    const std::string key = method + " " + url.toString(QUrl::FullyEncoded).toStdString();
    log.push_back({method, url.toString(QUrl::FullyEncoded).toStdString(), std::move(headers)});
    if (failing_.contains(key)) throw std::runtime_error("the network is down");
    const auto it = script_.find(key);
    if (it == script_.end()) {
      ADD_FAILURE() << "unexpected request " << key;
      FetchResponse none;
      none.status = 599;
      co_return none;
    }
    FetchResponse r = it->second;
    r.url = url;
    co_return r;
  }

  // Method and address of each request, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const Request& r : log) out.push_back(r.method + " " + r.url);
    return out;
  }

  std::vector<Request> log;

 private:
  std::map<std::string, FetchResponse> script_;
  std::set<std::string> failing_;
};

}  // namespace brevanto::testing
