#pragma once
// Thread: main. A small client of Cloudflare's REST API (version 4), through which
// the relay is put on the person's own account and taken off it. Each call is given
// the token to send; the client keeps none. Rate limits, server errors and a few
// network failures are tried again with doubling pauses, and Cloudflare's answer
// envelope is unwrapped into its result or one error whose text the person sees.
//
// The base address and the pause are values of the client, so tests point it at a
// stand-in API on 127.0.0.1 and count the pauses instead of waiting them out.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Json.h"
#include "platform/net/Web.h"

namespace brevanto {

class SecretStore;

// What authenticates the calls: the account they address and the API token.
struct CloudflareCredential {
  std::string accountId;
  std::string token;
  bool operator==(const CloudflareCredential&) const = default;

  // The saved token and account (both trimmed), or none when either is missing.
  static std::optional<CloudflareCredential> saved(SecretStore& secrets);
};

class CloudflareAPIError : public std::runtime_error {
 public:
  enum class Kind { api, malformed };
  // Cloudflare refused: its HTTP status, its error code when it gave one, and its message.
  static CloudflareAPIError api(int status, std::optional<int> code, std::string message);
  static CloudflareAPIError malformed(std::string what);

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::optional<int>& code() const { return code_; }
  const std::string& message() const { return message_; }
  bool operator==(const CloudflareAPIError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && code_ == other.code_ && message_ == other.message_;
  }

 private:
  CloudflareAPIError(Kind kind, int status, std::optional<int> code, std::string message, const std::string& text)
      : std::runtime_error(text), kind_(kind), status_(status), code_(code), message_(std::move(message)) {}
  Kind kind_;
  int status_ = 0;
  std::optional<int> code_;
  std::string message_;
};

// A failure to reach the API at all, told in our own words (never with the address,
// which is the person's account). `code` decides whether it is tried again.
class CloudflareNetworkError : public std::runtime_error {
 public:
  CloudflareNetworkError(WebFailure code, const std::string& text) : std::runtime_error(text), code_(code) {}
  WebFailure code() const { return code_; }
  // Timed out, connection lost, refused, host not found, TLS failed.
  bool retryable() const;

 private:
  WebFailure code_;
};

// The caller asked the work to stop before it finished; whatever was in flight was
// aborted.
class RequestStopped : public std::runtime_error {
 public:
  RequestStopped() : std::runtime_error("Stopped before it finished.") {}
};

// The answer to the request, aborted when `stop` is requested (from any thread):
// throws RequestStopped then, whatever came.
QCoro::Task<WebAnswer> sendOrStop(WebRequest request, std::stop_token stop);
// A pause on the event loop that ends at once, with RequestStopped, on `stop`.
QCoro::Task<void> pauseOrStop(std::chrono::nanoseconds pause, std::stop_token stop);

// One HTTP answer: its status, its header fields (names lower-cased) and its body.
struct CloudflareHTTPReply {
  int status = 0;
  std::map<std::string, std::string, std::less<>> headers;
  QByteArray body;
};

// One finished request as the client sends it (its method and body are the request's own).
struct CloudflareHTTPRequest {
  WebRequest request;
};

class CloudflareHTTPTransport {
 public:
  virtual ~CloudflareHTTPTransport() = default;
  // The answer, whatever its status; throws CloudflareNetworkError when none came,
  // RequestStopped when `stop` was requested first.
  virtual QCoro::Task<CloudflareHTTPReply> send(CloudflareHTTPRequest request, std::stop_token stop) = 0;
};

// Over the program's one way out; bodies over 1,000,000 bytes are read from a device
// as they are sent instead of riding along with the request. An answer over
// kLargestAnswer bytes is not read (a malformed answer).
class NetworkCloudflareTransport : public CloudflareHTTPTransport {
 public:
  static constexpr std::size_t kStreamAbove = 1'000'000;
  static constexpr long long kLargestAnswer = 8LL * 1000 * 1000;
  QCoro::Task<CloudflareHTTPReply> send(CloudflareHTTPRequest request, std::stop_token stop) override;
  // How the last body was sent (for tests): from a device, or attached whole.
  bool lastStreamed() const { return lastStreamed_; }

 private:
  bool lastStreamed_ = false;
};

struct CloudflareRetryPolicy {
  int maxAttempts = 5;     // tries of one request, the first included
  double baseDelay = 1.0;  // seconds before the first retry; doubled for each further one
};

class CloudflareAPIClient {
 public:
  // Pauses between tries; tests replace it to count them. It should end early, with
  // RequestStopped, when the token is stopped.
  using Sleep = std::function<QCoro::Task<void>(std::chrono::nanoseconds, std::stop_token)>;

  // Cloudflare's API endpoint with "/client/v4".
  static QUrl defaultBaseURL();
  static constexpr int kDefaultTimeoutSeconds = 60;
  static constexpr double kLongestRetryAfter = 60.0;

  explicit CloudflareAPIClient(std::shared_ptr<CloudflareHTTPTransport> transport, CloudflareRetryPolicy retry = {},
                               QUrl baseURL = defaultBaseURL());

  CloudflareRetryPolicy retry;
  Sleep sleep;  // a timer on the event loop unless replaced

  struct Call {
    QByteArray method = "GET";
    std::string path;  // from "/", percent-encoded, below the base address
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<Json> json;
    std::optional<QByteArray> body;  // with contentType, when there is no JSON body
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::stop_token stop;  // held by the caller: the request (or the pause before a retry) ends on it
  };

  // The envelope's "result" (none when it carries none); throws CloudflareAPIError
  // or the transport's CloudflareNetworkError, or RequestStopped.
  QCoro::Task<std::optional<Json>> call(Call call, std::string token);
  // Sends a finished request under the retry policy, until `stop`.
  QCoro::Task<CloudflareHTTPReply> perform(CloudflareHTTPRequest request, std::stop_token stop = {});
  // The answer's result, none, or the error it stands for.
  static std::optional<Json> decode(const QByteArray& body, int status);

  const QUrl& baseURL() const { return baseURL_; }
  CloudflareHTTPTransport& transport() const { return *transport_; }

 private:
  std::shared_ptr<CloudflareHTTPTransport> transport_;
  QUrl baseURL_;
};

}  // namespace brevanto
