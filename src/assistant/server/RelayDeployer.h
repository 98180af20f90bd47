#pragma once
// Thread: main. Puts the relay worker on the person's own Cloudflare account and
// takes it off again: uploads the script (with its Durable Object, the relay key as
// a secret and, when the account has R2, the media bucket), switches on its public
// address under the account's workers subdomain (registering one when the account
// has none) and waits until it answers. The relay key is passed to Cloudflare only
// inside the upload's metadata; it is never stored or logged here.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QUrl>

#include "assistant/server/CloudflareClient.h"

namespace brevanto {

class RelayDeployError : public std::runtime_error {
 public:
  enum class Kind { noAccount, missingWorkerSource, subdomainUnavailable, notServing };
  explicit RelayDeployError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class RelayDeployer {
 public:
  static constexpr std::string_view kScriptName = "brevanto-relay";
  static constexpr std::string_view kMainModule = "relay-worker.js";
  static constexpr std::string_view kModuleType = "application/javascript+module";
  static constexpr std::string_view kCompatibilityDate = "2026-10-20";
  static constexpr std::string_view kBucket = "brevanto-media";
  static constexpr std::string_view kWorkersDomain = "workers.dev";
  static constexpr std::string_view kScriptApiDate = "2025-08-01";
  static constexpr std::string_view kFallbackSubdomain = "brevanto";
  static constexpr std::string_view kKeyAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr int kHealthTries = 30;
  static constexpr int kHealthPauseSeconds = 2;

  struct Deployed {
    QUrl url;
    std::string relayKey;
    bool hasMedia = false;
    bool operator==(const Deployed&) const = default;
  };
  using Progress = std::function<void(const std::string&)>;

  RelayDeployer(CloudflareCredential credential, CloudflareAPIClient api);

  CloudflareCredential credential;
  CloudflareAPIClient api;
  // The worker's public address for an account subdomain (tests point it at 127.0.0.1).
  std::function<QUrl(const std::string& subdomain)> workerAddress;
  // The worker's code to upload; none when the program lacks it.
  std::function<std::optional<std::string>()> workerSource;
  // The pause between health checks (tests shorten it).
  CloudflareAPIClient::Sleep healthPause;

  // Each step ends early with RequestStopped once `stop` is requested: the request in
  // flight is aborted and a pause cut short.
  QCoro::Task<Deployed> deploy(std::string relayKey, std::string preferredName, Progress progress,
                               std::stop_token stop = {});
  QCoro::Task<void> remove(std::stop_token stop = {});

  static QCoro::Task<std::string> accountID(std::string token, CloudflareAPIClient api, std::stop_token stop = {});
  // `length` characters drawn uniformly from kKeyAlphabet by the kernel's random source.
  static std::string randomKey(std::size_t length);
  // The program's own relay code, from its resources.
  static std::optional<std::string> bundledWorkerSource();
  // A name as a subdomain: lower-case ASCII letters and digits, runs of anything
  // else as one "-", none at either end, at most 50 characters; none when empty.
  static std::optional<std::string> slug(std::string_view name);
  static Json metadata(std::string_view relayKey, bool includeMigrations, bool bucket);

  std::string accountPath() const { return "/accounts/" + credential.accountId; }
  QCoro::Task<bool> scriptExists(std::stop_token stop = {});
  QCoro::Task<bool> ensureBucket(std::stop_token stop = {});
  QCoro::Task<void> enableWorkersDev(std::stop_token stop = {});
  QCoro::Task<std::string> accountSubdomain(std::string preferredName, std::stop_token stop = {});
  QCoro::Task<void> waitUntilServing(QUrl url, std::stop_token stop = {});

 private:
  static CloudflareAPIClient::Call call(QByteArray method, std::string path, std::stop_token stop);
};

}  // namespace brevanto
