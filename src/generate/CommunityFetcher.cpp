/*
 * Fetches web addresses over https from a configured set of hosts and decides itself, hop by hop,
 * which redirects to follow. The host rules start from built-in lists that settings may replace
 * part by part. A fetch checks its first address against the fetcher hosts, then hands over to the
 * shared sending loop, which asks RedirectGuard about each redirect target. Refused first
 * addresses, oversized bodies and transport failures throw, while HTTP statuses, including a
 * redirect that isn't followed, go back to the caller as a response.
 */
#include "generate/CommunityFetcher.h"

#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/ImportError.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

// The encoded form spells international names in ASCII, so they compare byte for byte with the
// lower-cased lists.
std::string hostOf(const QUrl& url) { return url.host(QUrl::FullyEncoded).toLower().toStdString(); }

// A host name as a setting may give it: trimmed, lower-cased, nothing but the name.
std::optional<std::string> plainHost(QString name) {
  name = name.trimmed().toLower();
  if (name.isEmpty()) return std::nullopt;
  for (const QChar c : name)
    if (c.isSpace() || c == u'/' || c == u':' || c == u'@' || c == u'?' || c == u'#' || c == u'\\') return std::nullopt;
  return name.toStdString();
}

// None means the key isn't set and the built-in list stays. A key that is set but has no usable
// entry gives an empty list, which replaces the built-in one and so names no host at all.
std::optional<std::vector<std::string>> storedList(const Settings& settings, std::string_view key) {
  if (!settings.contains(key)) return std::nullopt;
  std::vector<std::string> kept;
  // The first of several equal names is kept, and the order of the setting with it.
  for (const QString& entry : settings.value(key).toStringList())
    if (auto host = plainHost(entry); host && std::ranges::find(kept, *host) == kept.end()) kept.push_back(*host);
  return kept;
}

}  // namespace

// Built once on first use and never changed, so references to it stay valid. In each site row the
// first list names who may send a redirect and the second where to; the leading dot keeps ".hf.co"
// from matching a host like "nothf.co".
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

// For "huggingface.co = .hf.co .com" this gives one origin and the one suffix ".hf.co". Unusable
// words are skipped singly; the entry fails only without an equals sign or when either side ends
// up empty.
std::optional<CommunityHosts::Site> CommunityHosts::site(std::string_view entry) {
  const QString text = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
  const qsizetype equals = text.indexOf(u'=');
  if (equals < 0) return std::nullopt;
  Site site;
  for (const QString& word : text.left(equals).split(u' ', Qt::SkipEmptyParts))
    if (auto host = plainHost(word)) site.origins.insert(*host);
  for (const QString& word : text.mid(equals + 1).split(u' ', Qt::SkipEmptyParts)) {
    const auto suffix = plainHost(word);
    // A suffix needs a leading dot, another dot further in and no dot at the end: ".hf.co" passes,
    // while "hf.co", ".com" and ".com." are skipped.
    if (!suffix || !suffix->starts_with('.') || suffix->find('.', 1) == std::string::npos || suffix->ends_with('.'))
      continue;
    site.suffixes.push_back(*suffix);
  }
  if (site.origins.empty() || site.suffixes.empty()) return std::nullopt;
  return site;
}

CommunityHosts CommunityHosts::from(const Settings& settings) {
  // Each key that is set replaces its own part completely and adds nothing to the built-in one;
  // the other parts stay as they are.
  CommunityHosts hosts = builtIn();
  if (auto listed = storedList(settings, community_settings::hosts))
    hosts.fetcher = std::set<std::string>(listed->begin(), listed->end());
  if (auto listed = storedList(settings, community_settings::workflowHosts)) hosts.workflow = std::move(*listed);
  if (settings.contains(community_settings::siteDomains)) {
    // Cleared before reading, so a key without a usable entry leaves no sub-domain redirects, only
    // those to listed hosts.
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
  // A listed host is accepted whichever site sent the redirect; the site rows matter only for
  // hosts outside the list.
  if (hosts.contains(host)) return true;
  const std::string origin = hostOf(from);
  // The origin is the host that sent this very redirect, not the one the fetch began with. With
  // the built-in rows github.com may hand over to "x.githubusercontent.com", but that host is no
  // origin itself and can't pass on to another unlisted sub-domain.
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
  // The first address is checked here because send() judges redirect targets only; code calling
  // send() directly has to vouch for its own first address.
  if (url.scheme() != QStringLiteral("https") || url.host().isEmpty() || !allowed.contains(hostOf(url)))
    throw ImportError::hostNotAllowed(url.host().isEmpty() ? url.toString(QUrl::FullyEncoded).toStdString()
                                                           : url.host(QUrl::FullyEncoded).toStdString());
  co_return co_await send(std::move(url), std::move(method), std::move(headers), allowed, maxBytes_,
                          std::chrono::seconds(20));
}

QCoro::Task<FetchResponse> LiveFetcher::send(QUrl url, std::string method, std::map<std::string, std::string> headers,
                                             std::set<std::string> hosts, long long maxBytes,
                                             std::chrono::seconds timeout) {
  // The default User-Agent goes in first so that a caller's own can replace it. Names are compared
  // without regard to case, as HTTP does: a given "user-agent" removes "User-Agent" instead of
  // being sent beside it.
  std::map<std::string, std::string> sent{{"User-Agent", std::string(kUserAgent)}};
  for (const auto& given : headers) {
    const QString name = QString::fromStdString(given.first);
    std::erase_if(sent, [&name](const auto& h) {
      return QString::fromStdString(h.first).compare(name, Qt::CaseInsensitive) == 0;
    });
    sent[given.first] = given.second;
  }
  // Hop 0 is the original request, so up to ten redirects are followed in at most eleven requests;
  // a redirect answering the eleventh is returned as it is. The method stays the same on every
  // hop.
  for (int hop = 0;; ++hop) {
    WebRequest request;
    request.method = QByteArray::fromStdString(method);
    request.url = url;
    // Each redirect is judged here against the host rules, never followed by the layer.
    request.redirects = WebRequest::Redirects::answer;
    request.idleTimeout = timeout;
    request.largestAnswer = maxBytes;
    request.authorities = environment_.extraAuthorities;
    for (const auto& [name, value] : sent)
      request.header(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    const WebAnswer answer = co_await sendWebRequest(std::move(request));
    if (answer.tooLarge) throw ImportError::tooLarge();
    // Throws only when no status arrived at all; a 404 or 500 is an answer and is left to the
    // caller.
    if (!answer.status && answer.failure != WebFailure::none)
      throw Error("Couldn't reach " + printable(hostOf(url)) + ": " +
                  printable(answer.transportFailure.value_or(webFailureText(answer.failure))) + ".");
    FetchResponse response;
    response.status = answer.status.value_or(0);
    // Lower-cased names let callers look headers up in one spelling; of several with the same name
    // the last one stays.
    for (const auto& [name, value] : answer.headers)
      response.headers[name.toLower().toStdString()] = value.toStdString();
    response.url = url;
    response.data = method == "HEAD" ? QByteArray() : answer.body;
    const auto locationHeader = answer.header("location");
    const QUrl location = locationHeader ? QUrl(QString::fromUtf8(*locationHeader)) : QUrl();
    // A 3xx without a usable Location, such as 304, ends here as a plain response.
    if (response.status < 300 || response.status > 399 || location.isEmpty() || hop >= kMostRedirects)
      co_return response;
    const QUrl target = url.resolved(location);
    // A redirect the rules refuse is answered as the redirect it is.
    if (!RedirectGuard::allows(target, url, hosts, environment_.hosts.sites)) co_return response;
    // The headers leave `sent` for good, so they don't return even if a later hop leads back to
    // the first host. A redirect within the same host keeps them.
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
