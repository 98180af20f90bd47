#include "assistant/server/RelayDeployer.h"

#include <sys/random.h>

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>
#include <cerrno>

#include "foundation/Error.h"
#include "platform/net/WebForm.h"

namespace brevanto {

namespace {

constexpr int kNotFound = 10007;
constexpr int kBucketExists = 10004;
constexpr int kSubdomainTaken = 10031;
// The health check reads only the status; its body is held to a little.
constexpr long long kLargestHealthAnswer = 64 * 1024;

std::string_view deployText(RelayDeployError::Kind kind) {
  switch (kind) {
    case RelayDeployError::Kind::noAccount:
      return "That Cloudflare token can't see an account. Make a token with Workers Scripts: Edit.";
    case RelayDeployError::Kind::missingWorkerSource:
      return "Brevanto's relay code is missing from the app. Reinstall Brevanto.";
    case RelayDeployError::Kind::subdomainUnavailable:
      return "No workers.dev address could be set up on your Cloudflare account. Choose a workers.dev subdomain in "
             "the Cloudflare dashboard, then try again.";
    case RelayDeployError::Kind::notServing:
      return "The relay is deployed but isn't answering yet. Try again in a minute.";
  }
  return {};
}

bool failsWith(const CloudflareAPIError& error, int code) {
  return error.kind() == CloudflareAPIError::Kind::api && error.code() == code;
}

}  // namespace

RelayDeployError::RelayDeployError(Kind kind) : std::runtime_error(std::string(deployText(kind))), kind_(kind) {}

RelayDeployer::RelayDeployer(CloudflareCredential credentialIn, CloudflareAPIClient apiIn)
    : credential(std::move(credentialIn)),
      api(std::move(apiIn)),
      workerAddress([](const std::string& subdomain) {
        return QUrl(QString::fromStdString("https://" + std::string(kScriptName) + "." + subdomain + "." +
                                           std::string(kWorkersDomain)),
                    QUrl::StrictMode);
      }),
      workerSource(bundledWorkerSource),
      healthPause(pauseOrStop) {}

CloudflareAPIClient::Call RelayDeployer::call(QByteArray method, std::string path, std::stop_token stop) {
  CloudflareAPIClient::Call c;
  c.method = std::move(method);
  c.path = std::move(path);
  c.stop = std::move(stop);
  return c;
}

std::optional<std::string> RelayDeployer::bundledWorkerSource() {
  QFile file(QStringLiteral(":/relay/relay-worker.js"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError()) return std::nullopt;
  return text.toStdString();
}

std::string RelayDeployer::randomKey(std::size_t length) {
  // Bytes at or above the largest multiple of 36 are drawn again, so every
  // character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kKeyAlphabet.size();
  std::string out;
  out.reserve(length);
  unsigned char buffer[64];
  while (out.size() < length) {
    const ssize_t got = ::getrandom(buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("The system's random source could not be read.");
    }
    for (ssize_t i = 0; i < got && out.size() < length; ++i)
      if (buffer[i] < kLimit) out += kKeyAlphabet[buffer[i] % kKeyAlphabet.size()];
  }
  return out;
}

std::optional<std::string> RelayDeployer::slug(std::string_view name) {
  // Characters, not bytes: one non-ASCII letter is one "-".
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
  std::string out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size()) ++i;
    const char16_t u = c.unicode();
    const bool wordCharacter = u < 128 && ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'));
    if (wordCharacter)
      out += static_cast<char>(u);
    else if (out.empty() || out.back() != '-')
      out += '-';
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return std::nullopt;
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  if (out.size() > 50) out.resize(50);
  return out;
}

Json RelayDeployer::metadata(std::string_view relayKey, bool includeMigrations, bool bucket) {
  Json bindings = Json::array();
  bindings.push_back({{"type", "durable_object_namespace"}, {"name", "RELAY"}, {"class_name", "Relay"}});
  bindings.push_back({{"type", "secret_text"}, {"name", "RELAY_KEY"}, {"text", relayKey}});
  if (bucket) bindings.push_back({{"type", "r2_bucket"}, {"name", "MEDIA"}, {"bucket_name", kBucket}});
  Json meta = {{"main_module", kMainModule}, {"compatibility_date", kCompatibilityDate}, {"bindings", bindings}};
  if (includeMigrations) meta["migrations"] = {{"new_tag", "v1"}, {"new_sqlite_classes", {"Relay"}}};
  return meta;
}

QCoro::Task<bool> RelayDeployer::scriptExists(std::stop_token stop) {
  try {
    auto check = call("GET", accountPath() + "/workers/scripts/brevanto-relay/settings", stop);
    co_await api.call(std::move(check), credential.token);
    co_return true;
  } catch (const CloudflareAPIError& error) {
    if (!failsWith(error, kNotFound)) throw;
  }
  co_return false;
}

QCoro::Task<bool> RelayDeployer::ensureBucket(std::stop_token stop) {
  auto c = call("POST", accountPath() + "/r2/buckets", stop);
  c.json = Json{{"name", kBucket}};
  try {
    co_await api.call(std::move(c), credential.token);
    co_return true;
  } catch (const CloudflareAPIError& error) {
    co_return failsWith(error, kBucketExists);
  } catch (const RequestStopped&) {
    throw;
  } catch (const std::exception&) {
    // Without R2 (or without the right to it) the relay still carries requests.
  }
  co_return false;
}

QCoro::Task<void> RelayDeployer::enableWorkersDev(std::stop_token stop) {
  auto c = call("POST", accountPath() + "/workers/scripts/brevanto-relay/subdomain", stop);
  c.json = Json{{"enabled", true}, {"previews_enabled", false}};
  c.headers = {{"Cloudflare-Workers-Script-Api-Date", std::string(kScriptApiDate)}};
  co_await api.call(std::move(c), credential.token);
}

QCoro::Task<std::string> RelayDeployer::accountSubdomain(std::string preferredName, std::stop_token stop) {
  try {
    auto lookup = call("GET", accountPath() + "/workers/subdomain", stop);
    const auto result = co_await api.call(std::move(lookup), credential.token);
    if (result && result->is_object())
      if (const auto s = result->find("subdomain");
          s != result->end() && s->is_string() && !s->get<std::string>().empty())
        co_return s->get<std::string>();
  } catch (const CloudflareAPIError& error) {
    if (!failsWith(error, kNotFound)) throw;
  }
  const std::string base = slug(preferredName).value_or(std::string(kFallbackSubdomain));
  const std::string candidates[] = {base, base + "-" + randomKey(4), base + "-" + randomKey(4)};
  for (const auto& candidate : candidates) {
    auto c = call("PUT", accountPath() + "/workers/subdomain", stop);
    c.json = Json{{"subdomain", candidate}};
    try {
      const auto result = co_await api.call(std::move(c), credential.token);
      if (result && result->is_object())
        if (const auto s = result->find("subdomain"); s != result->end() && s->is_string())
          co_return s->get<std::string>();
      co_return candidate;
    } catch (const CloudflareAPIError& error) {
      if (!failsWith(error, kSubdomainTaken)) throw;
    }
  }
  throw RelayDeployError(RelayDeployError::Kind::subdomainUnavailable);
}

QCoro::Task<void> RelayDeployer::waitUntilServing(QUrl url, std::stop_token stop) {
  QString path = url.path();
  if (!path.endsWith('/')) path += '/';
  url.setPath(path + QStringLiteral("health"));
  for (int attempt = 0; attempt < kHealthTries; ++attempt) {
    WebRequest request;
    request.url = url;
    request.idleTimeout = std::chrono::seconds(CloudflareAPIClient::kDefaultTimeoutSeconds);
    request.largestAnswer = kLargestHealthAnswer;
    const WebAnswer reply = co_await sendOrStop(std::move(request), stop);
    if (reply.status == 200) co_return;
    co_await healthPause(std::chrono::seconds(kHealthPauseSeconds), stop);
  }
  throw RelayDeployError(RelayDeployError::Kind::notServing);
}

QCoro::Task<RelayDeployer::Deployed> RelayDeployer::deploy(std::string relayKey, std::string preferredName,
                                                           Progress progress, std::stop_token stop) {
  const auto source = workerSource ? workerSource() : std::nullopt;
  if (!source) throw RelayDeployError(RelayDeployError::Kind::missingWorkerSource);
  progress("Uploading the relay\u2026");
  const bool exists = co_await scriptExists(stop);
  progress("Making a media bucket\u2026");
  const bool media = co_await ensureBucket(stop);

  // The metadata first, then the module it names.
  WebForm form("brevanto-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
  form.field("metadata", QByteArray::fromStdString(metadata(relayKey, !exists, media).dump()), "application/json");
  form.heldFile(QByteArray(kMainModule.data(), qsizetype(kMainModule.size())), QByteArray::fromStdString(*source),
                QByteArray(kMainModule.data(), qsizetype(kMainModule.size())), "application/javascript+module");
  auto upload = call("PUT", accountPath() + "/workers/scripts/brevanto-relay", stop);
  upload.body = form.whole();
  upload.contentType = "multipart/form-data; boundary=" + form.boundary().toStdString();
  upload.timeoutSeconds = 120;
  co_await api.call(std::move(upload), credential.token);

  progress("Turning on its web address\u2026");
  co_await enableWorkersDev(stop);
  const std::string subdomain = co_await accountSubdomain(std::move(preferredName), stop);
  const QUrl url = workerAddress(subdomain);
  if (!url.isValid() || url.host().isEmpty()) throw RelayDeployError(RelayDeployError::Kind::subdomainUnavailable);

  progress("Waiting for it to come online\u2026");
  co_await waitUntilServing(url, stop);
  co_return Deployed{url, std::move(relayKey), media};
}

QCoro::Task<void> RelayDeployer::remove(std::stop_token stop) {
  auto c = call("DELETE", accountPath() + "/workers/scripts/brevanto-relay", stop);
  c.query = {{"force", "true"}};
  co_await api.call(std::move(c), credential.token);
}

QCoro::Task<std::string> RelayDeployer::accountID(std::string token, CloudflareAPIClient api, std::stop_token stop) {
  CloudflareAPIClient::Call c;
  c.path = "/accounts";
  c.stop = std::move(stop);
  const auto result = co_await api.call(std::move(c), std::move(token));
  if (result && !result->is_array()) throw CloudflareAPIError::malformed("could not decode response");
  if (result)
    for (const auto& account : *result)
      if (!account.is_object() || !account.contains("id") || !account["id"].is_string())
        throw CloudflareAPIError::malformed("could not decode response");
  if (!result || result->empty()) throw RelayDeployError(RelayDeployError::Kind::noAccount);
  co_return (*result)[0]["id"].get<std::string>();
}

}  // namespace brevanto
