#pragma once
// Thread: main (the requests go through the thread's network access). The person's
// RunPod account: its balance and spend from the GraphQL API, and its pods, listed,
// created, stopped and deleted through the REST API, every call through one
// authorised request with the key from the secret store.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {

class SecretStore;
class Settings;

namespace runpod_settings {
// The hosts of RunPod's two APIs (scheme and host, no path); absent or empty: the
// built-in ones.
inline constexpr std::string_view graphQLHost = "runpod.graphQLHost";
inline constexpr std::string_view kDefaultGraphQLHost = "https://api.runpod.io";
inline constexpr std::string_view restHost = "runpod.restHost";
inline constexpr std::string_view kDefaultRestHost = "https://rest.runpod.io";
}  // namespace runpod_settings

class RunPod {
 public:
  static constexpr std::string_view kUserAgent = "Brevanto-remix/1.0";
  static constexpr std::chrono::milliseconds kTimeout{30'000};
  static constexpr long long kLargestAnswer = 16LL * 1024 * 1024;
  static constexpr std::size_t kErrorBodyBytes = 300;
  static constexpr std::string_view kComfyImage = "runpod/comfyui:latest";
  static constexpr std::string_view kAccountQuery = "query { myself { clientBalance currentSpendPerHr } }";

  struct Pod {
    std::string id;
    std::string name;
    std::string status;  // the pod's desired status: RUNNING, EXITED …
    std::optional<std::string> gpu;
    std::optional<double> costPerHour;  // dollars; none unless RunPod names a finite price of 0 or more
    std::optional<std::string> image;
    bool operator==(const Pod&) const = default;
    // Never fails: what is missing stays empty.
    static Pod fromJson(const Json& j);
    Json toJson() const;
  };

  // A figure RunPod gives as something other than a finite number of 0 or more is
  // none: it is not passed on as fact.
  struct Account {
    std::optional<double> balance;       // dollars
    std::optional<double> spendPerHour;  // dollars an hour
    bool operator==(const Account&) const = default;
  };

  class RunPodError : public Error {
   public:
    enum class Case { http, noKey, unexpected };
    static RunPodError http(int status, std::string body);  // "RunPod answered 401: …"
    static RunPodError noKey();                             // "Add your RunPod API key in Settings › AI › ComfyUI."
    static RunPodError unexpected();                        // "RunPod answered in a way Brevanto didn't expect."
    Case which() const { return case_; }
    int status() const { return status_; }

   private:
    RunPodError(Case c, std::string sentence, int status) : Error(std::move(sentence)), case_(c), status_(status) {}
    Case case_;
    int status_ = 0;
  };

  // Where the calls go and the key they carry (read on each call).
  struct Environment {
    std::string graphQLHost{runpod_settings::kDefaultGraphQLHost};
    std::string restHost{runpod_settings::kDefaultRestHost};
    std::function<std::optional<std::string>()> apiKey;
    std::chrono::milliseconds timeout{kTimeout};
  };
  // The person's settings and the secret store's "runpod.apiKey" (adopted first),
  // which must outlive the client.
  static Environment standard(Settings& settings, SecretStore& secrets);

  explicit RunPod(Environment environment) : environment_(std::move(environment)) {}

  const Environment& environment() const { return environment_; }
  std::string graphQLEndpoint() const;
  std::string podsEndpoint() const;  // ".../v1/pods"

  // The one way to RunPod: throws noKey before sending without a key; http for a
  // status outside 2xx (with the first 300 bytes of the body); Error for a network
  // failure, a time-out, an address a key may not go to or too large an answer. An
  // empty 2xx body is an empty object; one that isn't JSON, or nests too deep to
  // read, is RunPodError unexpected.
  QCoro::Task<Json> request(std::string address, std::string method, std::optional<Json> body = std::nullopt) const;

  // An answer without "data" › "myself" (a GraphQL error answer) is RunPodError
  // unexpected.
  QCoro::Task<Account> account() const;
  // An answer that is not an array of objects is RunPodError unexpected: no list
  // is made up of it.
  QCoro::Task<std::vector<Pod>> listPods() const;
  QCoro::Task<Pod> createPod(std::string name, std::string gpuTypeID, bool secure) const;
  // Creates a pod from a whole request body. An answer that is no object with a
  // non-empty text "id" is RunPodError unexpected.
  QCoro::Task<Pod> createPod(Json body) const;
  // Any 2xx answer is success; its body is not read.
  QCoro::Task<> stopPod(std::string id) const;
  QCoro::Task<> deletePod(std::string id) const;

  // The body createPod sends.
  static Json createBody(std::string_view name, std::string_view gpuTypeID, bool secure);
  // Throws Error unless the id is letters and digits, as RunPod's are.
  static void checkPodID(std::string_view id);

 private:
  // The request, with the 2xx body as it came.
  QCoro::Task<QByteArray> exchange(std::string address, std::string method, std::optional<Json> body) const;

  Environment environment_;
};

}  // namespace brevanto
