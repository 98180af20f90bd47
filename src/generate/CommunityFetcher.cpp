#include "generate/CommunityFetcher.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/ImportError.h"

namespace brevanto {

namespace {

std::string hostOf(const QUrl& url) { return url.host(QUrl::FullyEncoded).toLower().toStdString(); }

// A host name as a setting may give it: trimmed, lower-cased, nothing but the name.
std::optional<std::string> plainHost(QString name) {
  name = name.trimmed().toLower();
  if (name.isEmpty()) return std::nullopt;
  for (const QChar c : name)
    if (c.isSpace() || c == u'/' || c == u':' || c == u'@' || c == u'?' || c == u'#' || c == u'\\') return std::nullopt;
  return name.toStdString();
}

std::optional<std::vector<std::string>> storedList(const Settings& settings, std::string_view key) {
  if (!settings.contains(key)) return std::nullopt;
  std::vector<std::string> kept;
  for (const QString& entry : settings.value(key).toStringList())
    if (auto host = plainHost(entry); host && std::ranges::find(kept, *host) == kept.end()) kept.push_back(*host);
  return kept;
}

// The authorities named by SSL_CERT_FILE, which OpenSSL's own programs (curl among
// them) trust besides the system's: a company's own authority, or a test's server.
const QList<QSslCertificate>& authoritiesFromEnvironment() {
  static const QList<QSslCertificate> loaded = [] {
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    if (file.isEmpty()) return QList<QSslCertificate>();
    return QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
  }();
  return loaded;
}

// The program's own network for community fetches, through the proxy https_proxy
// names (as curl would) when one is set.
QNetworkAccessManager& programNetwork() {
  static QNetworkAccessManager* network = [] {
    auto* made = new QNetworkAccessManager();
    const QUrl proxy(QString::fromLocal8Bit(qgetenv("https_proxy")));
    if (proxy.isValid() && !proxy.host().isEmpty() && proxy.port() > 0)
      made->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), static_cast<quint16>(proxy.port())));
    return made;
  }();
  return *network;
}

}  // namespace

const CommunityHosts& CommunityHosts::builtIn() {
  static const CommunityHosts hosts{
      LiveFetcher::allowedHosts(),
      {"github.com", "raw.githubusercontent.com", "gist.githubusercontent.com", "huggingface.co", "comfy.org",
       "www.comfy.org", "civitai.com", "api.comfy.org", "registry.comfy.org"},
      {{{"huggingface.co"}, {".huggingface.co", ".hf.co"}},
       {{"github.com", "raw.githubusercontent.com", "gist.githubusercontent.com"}, {".githubusercontent.com"}},
       {{"civitai.com"}, {".civitai.com", ".cloudflarestorage.com"}}}};
  return hosts;
}

std::optional<CommunityHosts::Site> CommunityHosts::site(std::string_view entry) {
  const QString text = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
  const qsizetype equals = text.indexOf(u'=');
  if (equals < 0) return std::nullopt;
  Site site;
  for (const QString& word : text.left(equals).split(u' ', Qt::SkipEmptyParts))
    if (auto host = plainHost(word)) site.origins.insert(*host);
  for (const QString& word : text.mid(equals + 1).split(u' ', Qt::SkipEmptyParts)) {
    const auto suffix = plainHost(word);
    if (!suffix || !suffix->starts_with('.') || suffix->find('.', 1) == std::string::npos || suffix->ends_with('.'))
      continue;
    site.suffixes.push_back(*suffix);
  }
  if (site.origins.empty() || site.suffixes.empty()) return std::nullopt;
  return site;
}

CommunityHosts CommunityHosts::from(const Settings& settings) {
  CommunityHosts hosts = builtIn();
  if (auto listed = storedList(settings, community_settings::hosts))
    hosts.fetcher = std::set<std::string>(listed->begin(), listed->end());
  if (auto listed = storedList(settings, community_settings::workflowHosts)) hosts.workflow = std::move(*listed);
  if (settings.contains(community_settings::siteDomains)) {
    hosts.sites.clear();
    for (const QString& entry : settings.value(community_settings::siteDomains).toStringList())
      if (auto site = CommunityHosts::site(entry.toStdString())) hosts.sites.push_back(std::move(*site));
  }
  return hosts;
}

bool RedirectGuard::allows(const QUrl& target, const QUrl& from, const std::set<std::string>& hosts,
                           const std::vector<CommunityHosts::Site>& sites) {
  if (target.scheme().toLower() != QStringLiteral("https")) return false;
  const std::string host = hostOf(target);
  if (host.empty()) return false;
  if (hosts.contains(host)) return true;
  const std::string origin = hostOf(from);
  for (const CommunityHosts::Site& row : sites)
    if (row.origins.contains(origin))
      for (const std::string& suffix : row.suffixes)
        if (host.ends_with(suffix)) return true;
  return false;
}

const std::set<std::string>& LiveFetcher::allowedHosts() {
  static const std::set<std::string> hosts{"api.comfy.org",
                                           "api.github.com",
                                           "raw.githubusercontent.com",
                                           "github.com",
                                           "gist.githubusercontent.com",
                                           "huggingface.co",
                                           "civitai.com",
                                           "comfy.org",
                                           "www.comfy.org"};
  return hosts;
}

QCoro::Task<FetchResponse> LiveFetcher::fetch(QUrl url, std::string method,
                                              std::map<std::string, std::string> headers) {
  const std::set<std::string>& allowed = environment_.hosts.fetcher;
  if (url.scheme() != QStringLiteral("https") || url.host().isEmpty() || !allowed.contains(hostOf(url)))
    throw ImportError::hostNotAllowed(url.host().isEmpty() ? url.toString(QUrl::FullyEncoded).toStdString()
                                                           : url.host(QUrl::FullyEncoded).toStdString());
  co_return co_await send(std::move(url), std::move(method), std::move(headers), allowed, maxBytes_,
                          std::chrono::seconds(20));
}

QCoro::Task<FetchResponse> LiveFetcher::send(QUrl url, std::string method, std::map<std::string, std::string> headers,
                                             std::set<std::string> hosts, long long maxBytes,
                                             std::chrono::seconds timeout) {
  QNetworkAccessManager& network = environment_.network != nullptr ? *environment_.network : programNetwork();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!environment_.extraAuthorities.empty()) tls.addCaCertificates(environment_.extraAuthorities);
  if (environment_.network == nullptr && !authoritiesFromEnvironment().isEmpty())
    tls.addCaCertificates(authoritiesFromEnvironment());
  std::map<std::string, std::string> sent{{"User-Agent", std::string(kUserAgent)}};
  for (const auto& given : headers) {
    const QString name = QString::fromStdString(given.first);
    std::erase_if(sent, [&name](const auto& h) {
      return QString::fromStdString(h.first).compare(name, Qt::CaseInsensitive) == 0;
    });
    sent[given.first] = given.second;
  }
  for (int hop = 0;; ++hop) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(timeout).count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(tls);
    for (const auto& [name, value] : sent)
      request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    QNetworkReply* reply = network.sendCustomRequest(request, QByteArray::fromStdString(method));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
    // No read-buffer limit: every readyRead drains the reply into `body`, and a limit
    // stalls the answer for good once it fills behind an HTTP proxy's tunnel.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto take = [reply, body, tooLarge, maxBytes] {
      if (*tooLarge || !reply->isOpen()) return;
      const QByteArray chunk = reply->readAll();
      if (body->size() + chunk.size() > maxBytes) {
        *tooLarge = true;
        body->clear();
        reply->abort();
        return;
      }
      body->append(chunk);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, body, maxBytes] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > maxBytes) {
        *tooLarge = true;
        reply->abort();
      } else if (length.isValid() && length.toLongLong() > 0) {
        body->reserve(static_cast<qsizetype>(length.toLongLong()));
      }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    if (!reply->isFinished()) co_await qCoro(reply).waitForFinished();
    take();
    if (*tooLarge) throw ImportError::tooLarge();
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid() && reply->error() != QNetworkReply::NoError)
      throw Error("Couldn't reach " + printable(hostOf(url)) + ": " + printable(reply->errorString().toStdString()) +
                  ".");
    FetchResponse response;
    response.status = code.isValid() ? code.toInt() : 0;
    for (const auto& [name, value] : reply->rawHeaderPairs())
      response.headers[name.toLower().toStdString()] = value.toStdString();
    response.url = url;
    response.data = method == "HEAD" ? QByteArray() : *body;
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (response.status < 300 || response.status > 399 || location.isEmpty() || hop >= kMostRedirects)
      co_return response;
    const QUrl target = url.resolved(location);
    // A redirect the rules refuse is answered as the redirect it is.
    if (!RedirectGuard::allows(target, url, hosts, environment_.hosts.sites)) co_return response;
    if (hostOf(target) != hostOf(url))
      std::erase_if(sent, [](const auto& h) {
        const QString name = QString::fromStdString(h.first);
        return name.compare("Authorization", Qt::CaseInsensitive) == 0 ||
               name.compare("Cookie", Qt::CaseInsensitive) == 0;
      });
    url = target;
  }
}

}  // namespace brevanto
