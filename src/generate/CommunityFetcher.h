#pragma once
// Thread: main. The one network door for community catalogues, registry and model-hub
// lookups, Civitai answers and workflow links: https only, to a fixed list of hosts;
// a redirect is followed (at most 10 hops) only to a listed host or to a sub-domain
// of the site that sent it, and the person's "Authorization" and "Cookie" never go
// along to another host; at most a fixed number of body bytes is collected, a
// declared length above it refused before reading. Status codes are the caller's to
// judge. Every request says "User-Agent: Brevanto-remix/1.0".

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace brevanto {

class Settings;

namespace community_settings {
// The hosts a community fetch may name (a list).
inline constexpr std::string_view hosts = "community.hosts";
// The hosts a workflow link may name (a list).
inline constexpr std::string_view workflowHosts = "community.workflowHosts";
// Which sub-domains a site may redirect to: a list of entries "origin origin… = .suffix
// .suffix…", e.g. "huggingface.co = .huggingface.co .hf.co".
inline constexpr std::string_view siteDomains = "community.siteDomains";
}  // namespace community_settings

// The hosts the fetcher and the workflow importer reach, from the settings above;
// a key not set keeps the built-in list. Names are trimmed and lower-cased; one with
// a scheme, port, path or space is dropped, and so is a suffix of a single label
// (".com"), which would hand a redirect to a whole top-level domain.
struct CommunityHosts {
  struct Site {
    std::set<std::string> origins;
    std::vector<std::string> suffixes;  // each starting "."
    bool operator==(const Site&) const = default;
  };
  std::set<std::string> fetcher;
  std::vector<std::string> workflow;
  std::vector<Site> sites;

  static const CommunityHosts& builtIn();
  static CommunityHosts from(const Settings& settings);
  // One "origins = suffixes" entry; none when no origin or suffix is left.
  static std::optional<Site> site(std::string_view entry);
};

struct FetchResponse {
  QByteArray data;                             // empty for HEAD
  int status = 0;                              // 0 when the answer was not an HTTP answer
  std::map<std::string, std::string> headers;  // names lower-cased
  QUrl url;                                    // the address that finally answered
};

class CommunityFetching {
 public:
  virtual ~CommunityFetching() = default;
  // Throws ImportError hostNotAllowed or tooLarge, or Error with the transport's sentence.
  virtual QCoro::Task<FetchResponse> fetch(QUrl url, std::string method,
                                           std::map<std::string, std::string> headers) = 0;
};

namespace RedirectGuard {
// Whether a redirect from `from` may go to `target`: https with a host, and the host
// listed or a sub-domain the sending site may hand over to.
bool allows(const QUrl& target, const QUrl& from, const std::set<std::string>& hosts,
            const std::vector<CommunityHosts::Site>& sites = CommunityHosts::builtIn().sites);
}  // namespace RedirectGuard

class LiveFetcher : public CommunityFetching {
 public:
  static constexpr long long kLargestBody = 31'457'280;
  static constexpr std::string_view kUserAgent = "Brevanto-remix/1.0";
  static constexpr int kMostRedirects = 10;

  struct Environment {
    // Authorities trusted besides the system's (a test's own).
    QList<QSslCertificate> extraAuthorities;
    // The hosts to reach (the built-in ones unless the settings name others).
    CommunityHosts hosts = CommunityHosts::builtIn();
  };

  LiveFetcher() : LiveFetcher(Environment{}) {}
  explicit LiveFetcher(Environment environment, long long maxBytes = kLargestBody)
      : environment_(std::move(environment)), maxBytes_(maxBytes) {}

  // The nine hosts a fetch may name by default: the registry's API, GitHub's API, raw
  // files and site, gists' raw files, Hugging Face, Civitai and the ComfyUI project's site.
  static const std::set<std::string>& allowedHosts();
  const CommunityHosts& hosts() const { return environment_.hosts; }

  QCoro::Task<FetchResponse> fetch(QUrl url, std::string method, std::map<std::string, std::string> headers) override;

  // One request with the redirect rules of `hosts`, the body capped at `maxBytes`
  // (the importer's downloads use it with their own hosts and cap).
  QCoro::Task<FetchResponse> send(QUrl url, std::string method, std::map<std::string, std::string> headers,
                                  std::set<std::string> hosts, long long maxBytes, std::chrono::seconds timeout);

 private:
  Environment environment_;
  long long maxBytes_;
};

}  // namespace brevanto
