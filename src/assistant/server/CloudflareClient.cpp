#include "assistant/server/CloudflareClient.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QBuffer>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTimer>
#include <QUrlQuery>

#include "config/SecretStore.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

// A "Retry-After" of whole or fractional seconds; a date or anything else is none.
std::optional<double> retryAfterSeconds(const CloudflareHTTPReply& reply) {
  const auto found = reply.headers.find("retry-after");
  if (found == reply.headers.end()) return std::nullopt;
  const std::string text = trimmed(found->second);
  if (text.empty()) return std::nullopt;
  bool dot = false;
  for (const char c : text) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
  }
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The envelope, when the body is one; members of the wrong type make it none.
struct Envelope {
  std::optional<bool> success;
  std::optional<Json> firstError;
  std::optional<Json> result;
};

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
    if (!e->empty()) out.firstError = e->front();
  }
  if (const auto r = parsed.find("result"); r != parsed.end() && !r->is_null()) out.result = *r;
  return out;
}

}  // namespace

// ---- credential and errors -------------------------------------------------------

std::optional<CloudflareCredential> CloudflareCredential::saved(SecretStore& secrets) {
  const std::string token = trimmed(secrets.string(secret_keys::cloudflareApiToken).value_or(""));
  if (token.empty()) return std::nullopt;
  const std::string account = trimmed(secrets.string(secret_keys::cloudflareApiTokenAccountId).value_or(""));
  if (account.empty()) return std::nullopt;
  return CloudflareCredential{account, token};
}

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

bool CloudflareNetworkError::retryable() const {
  switch (code_) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
      return true;
    default:
      return false;
  }
}

// ---- stopping -------------------------------------------------------------------------

QCoro::Task<void> finishOrStop(QNetworkReply* reply, std::stop_token stop) {
  if (stop.stop_requested()) {
    reply->abort();
    throw RequestStopped();
  }
  {
    // The stop may come from another thread, so the abort is posted to the reply's
    // own; a reply deleted meanwhile drops it. The callback is gone before the
    // caller can delete the reply.
    std::stop_callback onStop(
        stop, [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });
    co_await reply;
  }
  if (stop.stop_requested()) throw RequestStopped();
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
      QMetaObject::invokeMethod(
          &timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    co_await timer;
  }
  if (stop.stop_requested()) throw RequestStopped();
}

// ---- transport ----------------------------------------------------------------------

QNetworkAccessManager& sharedNetwork() {
  static QNetworkAccessManager* made = new QNetworkAccessManager;
  return *made;
}

QCoro::Task<CloudflareHTTPReply> NetworkCloudflareTransport::send(CloudflareHTTPRequest request, std::stop_token stop) {
  QNetworkReply* reply = nullptr;
  QBuffer* device = nullptr;
  lastStreamed_ = static_cast<std::size_t>(request.body.size()) > kStreamAbove;
  if (lastStreamed_) {
    device = new QBuffer;
    device->setData(std::move(request.body));
    device->open(QIODevice::ReadOnly);
    reply = network_.sendCustomRequest(request.request, request.method, device);
    device->setParent(reply);
  } else {
    reply = network_.sendCustomRequest(request.request, request.method, request.body);
  }
  const auto release = qScopeGuard([reply] { reply->deleteLater(); });
  co_await finishOrStop(reply, stop);
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    const auto code = reply->error();
    const bool timedOut = code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError;
    throw CloudflareNetworkError(timedOut ? QNetworkReply::TimeoutError : code,
                                 timedOut ? "Cloudflare didn't answer in time." : "Cloudflare couldn't be reached.");
  }
  CloudflareHTTPReply out;
  out.status = status.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs())
    out.headers[name.toLower().toStdString()] = value.toStdString();
  out.body = reply->readAll();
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
  if (!path.startsWith('/')) throw CloudflareAPIError::malformed("bad path");
  url.setPath(url.path(QUrl::FullyEncoded) + path, QUrl::StrictMode);
  if (!call.query.empty()) {
    QUrlQuery query;
    for (const auto& [name, value] : call.query)
      query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
    url.setQuery(query);
  }
  if (!url.isValid()) throw CloudflareAPIError::malformed("bad path");

  CloudflareHTTPRequest request;
  request.method = call.method;
  request.request = QNetworkRequest(url);
  request.request.setTransferTimeout(call.timeoutSeconds * 1000);
  request.request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
  if (call.json) {
    request.body = QByteArray::fromStdString(call.json->dump());
    request.request.setRawHeader("Content-Type", "application/json");
  } else if (call.body) {
    request.body = *call.body;
    request.request.setRawHeader("Content-Type", QByteArray::fromStdString(call.contentType));
  }
  for (const auto& [name, value] : call.headers)
    request.request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

  const CloudflareHTTPReply reply = co_await perform(std::move(request), call.stop);
  co_return decode(reply.body, reply.status);
}

QCoro::Task<CloudflareHTTPReply> CloudflareAPIClient::perform(CloudflareHTTPRequest request, std::stop_token stop) {
  for (int attempt = 0;; ++attempt) {
    if (stop.stop_requested()) throw RequestStopped();
    const bool lastTry = attempt + 1 >= retry.maxAttempts;
    double pause = retry.baseDelay * std::pow(2.0, attempt);
    try {
      CloudflareHTTPReply reply = co_await transport_->send(request, stop);
      const bool retryable = reply.status == 429 || (reply.status >= 500 && reply.status <= 599);
      if (!retryable || lastTry) co_return reply;
      if (retry.baseDelay > 0)
        if (const auto asked = retryAfterSeconds(reply)) pause = std::max(pause, std::min(*asked, kLongestRetryAfter));
    } catch (const CloudflareNetworkError& error) {
      if (!error.retryable() || lastTry) throw;
    }
    if (pause > 0) co_await sleep(std::chrono::nanoseconds(static_cast<std::int64_t>(pause * 1e9)), stop);
  }
}

std::optional<Json> CloudflareAPIClient::decode(const QByteArray& body, int status) {
  const auto envelope = readEnvelope(body);
  if (status >= 200 && status <= 299) {
    if (!envelope) {
      if (body.isEmpty()) return std::nullopt;
      throw CloudflareAPIError::malformed("could not decode response");
    }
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
