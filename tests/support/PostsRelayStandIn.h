#pragma once
// The person's relay as the post scheduler meets it, played over https on
// 127.0.0.1: POST posts keeps a hand-off (or answers a scripted status), GET posts
// lists what it keeps with the credentials it "renewed", DELETE posts/<id> forgets
// one, POST posts/credentials keeps the last body. Every request is logged.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ServiceStandIn.h"

namespace brevanto::testing {

class PostsRelayStandIn {
 public:
  PostsRelayStandIn() {
    standIn.answer("/posts", [this](const TlsRequest& r) { return answer(r); });
  }

  // The relay's records by post id, as GET posts lists them (status and the rest
  // may be changed by the test to play the relay's progress).
  std::map<std::string, nlohmann::json> records;
  nlohmann::json credentials = nlohmann::json::object();
  std::optional<nlohmann::json> lastCredentialBody;
  // The next answers of POST posts and DELETE posts/<id>, when scripted, first one first.
  std::vector<int> postStatuses, deleteStatuses;
  int listStatus = 200;
  std::mutex mutex;

  std::string address() const { return standIn.address(""); }
  std::vector<TlsRequest> requestsTo(const std::string& prefix) const { return standIn.requestsTo(prefix); }
  std::vector<TlsRequest> requests() const { return standIn.requests(); }

 private:
  TlsAnswer answer(const TlsRequest& r) {
    std::lock_guard lock(mutex);
    auto json = [](const nlohmann::json& body, int status = 200) {
      TlsAnswer a;
      a.status = status;
      a.headers = {{"Content-Type", "application/json"}};
      a.body = body.dump();
      return a;
    };
    auto scripted = [](std::vector<int>& statuses) -> std::optional<int> {
      if (statuses.empty()) return std::nullopt;
      const int s = statuses.front();
      statuses.erase(statuses.begin());
      return s;
    };
    if (r.header("authorization") != "Bearer relay-key")
      return json({{"error", {{"message", "Wrong relay key."}}}}, 401);
    if (r.method == "POST" && r.target == "/posts/credentials") {
      lastCredentialBody = nlohmann::json::parse(r.body);
      return json({{"ok", true}});
    }
    if (r.method == "POST" && r.target == "/posts") {
      if (auto s = scripted(postStatuses); s && *s != 200)
        return json({{"error", {{"message", "Scripted " + std::to_string(*s) + "."}}}}, *s);
      const auto body = nlohmann::json::parse(r.body);
      records[body["id"]] = {{"id", body["id"]}, {"platform", body["platform"]}, {"accountID", body["accountID"]},
                             {"at", body["at"]}, {"status", "scheduled"},        {"stage", "start"},
                             {"attempts", 0}};
      return json({{"ok", true}});
    }
    if (r.method == "GET" && r.target == "/posts") {
      if (listStatus != 200) return json({{"error", {{"message", "Listing refused."}}}}, listStatus);
      nlohmann::json posts = nlohmann::json::array();
      for (const auto& [id, record] : records) posts.push_back(record);
      return json({{"posts", posts}, {"credentials", credentials}});
    }
    if (r.method == "DELETE" && r.target.starts_with("/posts/")) {
      if (auto s = scripted(deleteStatuses); s && *s != 200)
        return json({{"error", {{"message", "Scripted " + std::to_string(*s) + "."}}}}, *s);
      records.erase(r.target.substr(7));
      return json({{"ok", true}});
    }
    return json({{"error", {{"message", "no route"}}}}, 404);
  }

  ServiceStandIn standIn;
};

}  // namespace brevanto::testing
