/*
 * Sends authenticated calls to Cloudflare's API and turns each answer into a JSON result or an
 * exception. A call becomes a web request, perform() sends it through the transport under the
 * retry policy, and decode() opens the reply. The transport hands back a reply whatever its HTTP
 * status, so trying again by status is perform()'s work and turning a bad status into an error is
 * decode()'s. The stop token goes down into the request and the pauses, and a stop leaves as
 * RequestStopped, which the retry loop does not catch.
 */
#include "assistant/server/CloudflareClient.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QUrlQuery>

#include "config/SecretStore.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Returns its own copy, because callers pass temporaries that a view would outlive.
std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

// A "Retry-After" of whole or fractional seconds; a date or anything else is none.
std::optional<double> retryAfterOf(const CloudflareHTTPReply& reply) {
  // Found in lower case because the transport lower-cases the names it stores.
  const auto found = reply.headers.find("retry-after");
  if (found == reply.headers.end()) return std::nullopt;
  return retryAfterSeconds(found->second);
}

// The envelope, when the body is one; members of the wrong type make it none.
struct Envelope {
  std::optional<bool> success;
  std::optional<Json> firstError;
  std::optional<Json> result;
};

// A null member counts as absent. One badly typed member, or one bad entry anywhere in "errors",
// voids the whole envelope, so decode() can rely on the shapes it finds.
std::optional<Envelope> readEnvelope(const QByteArray& body) {
  const std::optional<Json> read = tryParseJson(std::string_view(body.constData(), std::size_t(body.size())));
  if (!read || !read->is_object()) return std::nullopt;
  const Json& parsed = *read;
  Envelope out;
  if (const auto s = parsed.find("success"); s != parsed.end() && !s->is_null()) {
    if (!s->is_boolean()) return std::nullopt;
    out.success = s->get<bool>();
  }
  if (const auto e = parsed.find("errors"); e != parsed.end() && !e->is_null()) {
    if (!e->is_array()) return std::nullopt;
    for (const auto& item : *e) {
      if (!item.is_object()) return std::nullopt;
      if (const auto c = item.find("code"); c != item.end() && !c->is_null() && !c->is_number_integer())
        return std::nullopt;
      if (const auto m = item.find("message"); m != item.end() && !m->is_null() && !m->is_string()) return std::nullopt;
    }
    // Only the first error is kept, since the exception carries one code and one message; an empty
    // list leaves none.
    if (!e->empty()) out.firstError = e->front();
  }
  if (const auto r = parsed.find("result"); r != parsed.end() && !r->is_null()) out.result = *r;
  return out;
}

}  // namespace

// ---- credential and errors -------------------------------------------------------

std::optional<CloudflareCredential> CloudflareCredential::saved(SecretStore& secrets) {
  // A value of nothing but white space counts as missing, as the trim leaves it empty.
  const std::string token = trimmed(secrets.string(secret_keys::cloudflareApiToken).value_or(""));
  if (token.empty()) return std::nullopt;
  const std::string account = trimmed(secrets.string(secret_keys::cloudflareApiTokenAccountId).value_or(""));
  if (account.empty()) return std::nullopt;
  return CloudflareCredential{account, token};
}

// The text is put together before the message is moved into the error. With status 400, code 12
// and message "bad name" it reads "Cloudflare: bad name (code 12) [HTTP 400]"; without a code the
// bracketed part for it is left out.
CloudflareAPIError CloudflareAPIError::api(int status, std::optional<int> code, std::string message) {
  std::string text = "Cloudflare: " + message;
  if (code) text += " (code " + std::to_string(*code) + ")";
  text += " [HTTP " + std::to_string(status) + "]";
  return CloudflareAPIError(Kind::api, status, code, std::move(message), text);
}

CloudflareAPIError CloudflareAPIError::malformed(std::string what) {
  const std::string text = "Cloudflare: unexpected response \u2014 " + what;
  return CloudflareAPIError(Kind::malformed, 0, std::nullopt, std::move(what), text);
}

// These failures can pass on their own, so perform() may try again; the rest are thrown at once.
bool CloudflareNetworkError::retryable() const {
  switch (code_) {
    case WebFailure::timedOut:
    case WebFailure::connectionClosed:
    case WebFailure::networkLost:
    case WebFailure::connectionRefused:
    case WebFailure::hostNotFound:
    case WebFailure::untrusted:
      return true;
    default:
      return false;
  }
}

// ---- stopping -------------------------------------------------------------------------

QCoro::Task<WebAnswer> sendOrStop(WebRequest request, std::stop_token stop) {
  if (stop.stop_requested()) throw RequestStopped();
  request.stop = stop;
  WebAnswer answer = co_await sendWebRequest(std::move(request));
  // The token is looked at again because a stop may come while the answer is on its way; a
  // complete answer is then dropped too.
  if (stop.stop_requested() || answer.failure == WebFailure::stopped) throw RequestStopped();
  co_return answer;
}

QCoro::Task<void> pauseOrStop(std::chrono::nanoseconds pause, std::stop_token stop) {
  if (stop.stop_requested()) throw RequestStopped();
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(pause));
  {
    // A stopped QTimer never fires; restarting it at zero wakes the wait at once.
    std::stop_callback onStop(stop, [&timer] {
      // The callback runs on whichever thread asks for the stop, but a QTimer may only be started
      // from its own, hence the queued call. The callback object lives in the inner block, so it
      // is gone before the timer is, and a call still queued is discarded with the timer.
      QMetaObject::invokeMethod(
          &timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    co_await timer;
  }
  if (stop.stop_requested()) throw RequestStopped();
}

// ---- transport ----------------------------------------------------------------------

QCoro::Task<CloudflareHTTPReply> NetworkCloudflareTransport::send(CloudflareHTTPRequest request, std::stop_token stop) {
  WebRequest& r = request.request;
  // Measured before the body is moved away below. A body of exactly 1,000,000 bytes is still
  // attached whole.
  lastStreamed_ = static_cast<std::size_t>(r.body.size()) > kStreamAbove;
  if (lastStreamed_) {
    // The closure owns the bytes and makes a fresh buffer at each call, so a body can be read from
    // its start more than once.
    r.bodySource = [body = std::move(r.body)]() -> std::unique_ptr<QIODevice> {
      auto device = std::make_unique<QBuffer>();
      device->setData(body);
      device->open(QIODevice::ReadOnly);
      return device;
    };
    r.body.clear();
  }
  r.largestAnswer = kLargestAnswer;
  const WebAnswer answer = co_await sendOrStop(std::move(r), stop);
  // Thrown as an API error, not a network one, so perform() does not ask for the same large answer
  // again.
  if (answer.tooLarge) throw CloudflareAPIError::malformed("the answer was too large");
  // No status means no HTTP answer came at all. A 404 or 500 does have one and goes back as an
  // ordinary reply.
  if (!answer.status) {
    const bool timedOut = answer.failure == WebFailure::timedOut;
    throw CloudflareNetworkError(answer.failure,
                                 timedOut ? "Cloudflare didn't answer in time." : "Cloudflare couldn't be reached.");
  }
  CloudflareHTTPReply out;
  out.status = *answer.status;
  // When a field name repeats, the last value wins.
  for (const auto& [name, value] : answer.headers) out.headers[name.toLower().toStdString()] = value.toStdString();
  out.body = answer.body;
  co_return out;
}

// ---- client -------------------------------------------------------------------------

QUrl CloudflareAPIClient::defaultBaseURL() {
  static const QUrl base(QStringLiteral("https://api.cloudflare.com/client/v4"));
  return base;
}

CloudflareAPIClient::CloudflareAPIClient(std::shared_ptr<CloudflareHTTPTransport> transport,
                                         CloudflareRetryPolicy retryPolicy, QUrl baseURL)
    : retry(retryPolicy), sleep(pauseOrStop), transport_(std::move(transport)), baseURL_(std::move(baseURL)) {}

QCoro::Task<std::optional<Json>> CloudflareAPIClient::call(Call call, std::string token) {
  QUrl url = baseURL_;
  const QString path = QString::fromStdString(call.path);
  // The path is appended to the base's as text, so without the slash "zones" would give
  // "/client/v4zones".
  if (!path.startsWith('/')) throw CloudflareAPIError::malformed("bad path");
  // Both parts are joined in encoded form, so an escape such as %2F inside a segment stays one.
  // Strict mode makes a badly encoded path an invalid URL, which the check below turns into an
  // error.
  url.setPath(url.path(QUrl::FullyEncoded) + path, QUrl::StrictMode);
  if (!call.query.empty()) {
    QUrlQuery query;
    for (const auto& [name, value] : call.query)
      query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
    url.setQuery(query);
  }
  if (!url.isValid()) throw CloudflareAPIError::malformed("bad path");

  CloudflareHTTPRequest request;
  WebRequest& r = request.request;
  r.method = call.method;
  r.url = url;
  r.idleTimeout = std::chrono::seconds(call.timeoutSeconds);
  r.bearer(token);
  // A JSON body takes precedence; the raw body is used only when there is none.
  if (call.json) {
    r.body = QByteArray::fromStdString(call.json->dump());
    r.header("Content-Type", "application/json");
  } else if (call.body) {
    r.body = *call.body;
    r.header("Content-Type", QByteArray::fromStdString(call.contentType));
  }
  for (const auto& [name, value] : call.headers)
    r.header(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

  const CloudflareHTTPReply reply = co_await perform(std::move(request), call.stop);
  co_return decode(reply.body, reply.status);
}

// With the default policy the pauses are 1, 2, 4 and 8 seconds between five tries. The last try's
// reply is returned even when it is a 429 or 5xx, for decode() to turn into an error. At least one
// try is made, even if maxAttempts is 0.
QCoro::Task<CloudflareHTTPReply> CloudflareAPIClient::perform(CloudflareHTTPRequest request, std::stop_token stop) {
  for (int attempt = 0;; ++attempt) {
    if (stop.stop_requested()) throw RequestStopped();
    const bool lastTry = attempt + 1 >= retry.maxAttempts;
    double pause = retry.baseDelay * std::pow(2.0, attempt);
    try {
      // Passed as a copy, since the transport empties the request it is given and the next try
      // needs it whole.
      CloudflareHTTPReply reply = co_await transport_->send(request, stop);
      const bool retryable = reply.status == 429 || (reply.status >= 500 && reply.status <= 599);
      if (!retryable || lastTry) co_return reply;
      // The server's wish can lengthen the pause but not shorten it, and is capped: before the
      // second retry, 30 gives 30 seconds, 300 gives 60 and 1 leaves 2. A base delay of zero
      // ignores it, so such a client does not pause.
      if (retry.baseDelay > 0)
        if (const auto asked = retryAfterOf(reply)) pause = std::max(pause, std::min(*asked, kLongestRetryAfter));
    } catch (const CloudflareNetworkError& error) {
      if (!error.retryable() || lastTry) throw;
    }
    // Stands outside the handler because C++ allows no co_await inside a catch block.
    if (pause > 0) co_await sleep(std::chrono::nanoseconds(static_cast<std::int64_t>(pause * 1e9)), stop);
  }
}

std::optional<Json> CloudflareAPIClient::decode(const QByteArray& body, int status) {
  const auto envelope = readEnvelope(body);
  if (status >= 200 && status <= 299) {
    if (!envelope) {
      // A success with an empty body is a result of none, not a malformed answer.
      if (body.isEmpty()) return std::nullopt;
      throw CloudflareAPIError::malformed("could not decode response");
    }
    // A missing "success" counts as true. An explicit false falls through to the error below, even
    // under HTTP 200.
    if (envelope->success.value_or(true)) return envelope->result;
  }
  std::optional<int> code;
  std::string message = "request failed";
  if (envelope && envelope->firstError) {
    const Json& item = *envelope->firstError;
    if (const auto c = item.find("code"); c != item.end() && c->is_number_integer()) code = c->get<int>();
    if (const auto m = item.find("message"); m != item.end() && m->is_string()) message = m->get<std::string>();
  }
  throw CloudflareAPIError::api(status, code, std::move(message));
}

}  // namespace brevanto
