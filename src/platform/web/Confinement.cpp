/*
 * Limits a web page at three levels: an interceptor rules on each request by its scheme, the page
 * turns down permission requests and holds its main frame to one document, and the profile's
 * settings switch off storage and extras. The profile's settings let local pages read files, so
 * the folder limit rests on the interceptor, which the caller has to install on the profile
 * itself.
 */
#include "platform/web/Confinement.h"

#include <system_error>

#include <QAuthenticator>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

#include "foundation/Files.h"

namespace brevanto::web {

namespace fs = std::filesystem;

Confinement::Confinement(fs::path folder, bool allowHttps) : folder_(std::move(folder)), allowHttps_(allowHttps) {}

// Starts from refusal, so a scheme not named here is blocked. A file: address passes only with a
// folder set and its path inside it.
void Confinement::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme().toLower();
  bool allowed = scheme == "data" || scheme == "blob" || scheme == "about";
  if (scheme == "https") allowed = allowHttps_;
  if (scheme == "file") allowed = !folder_.empty() && liesInside(url.toLocalFile().toStdString(), folder_);
  if (!allowed) {
    info.block(true);
    // Relaxed order is enough, as the count guards no other data.
    refused_.fetch_add(1, std::memory_order_relaxed);
  }
}

// The page is given the profile but no parent, so its owner must destroy it before the profile.
ConfinedPage::ConfinedPage(QWebEngineProfile* profile, std::optional<QUrl> home)
    : QWebEnginePage(profile), home_(std::move(home)) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
    // The answer is given at once, so the request isn't left waiting for a user that an offscreen
    // page doesn't have.
    setFeaturePermission(origin, feature, PermissionDeniedByUser);
  });
  connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest r) { r.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest r) { r.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest r) { r.reject(); });
  // No credentials are given: the authenticator left as it is cancels the request.
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [](const QUrl&, QAuthenticator* a) { *a = QAuthenticator(); });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [](const QUrl&, QAuthenticator* a, const QString&) { *a = QAuthenticator(); });
}

// The fragment is cut from the requested address but not from home_, so home_ must carry none.
// With a home of page.html, page.html#two passes and page.html?x=1 doesn't, as the query still
// counts. Subframes pass here and are left to the interceptor, as is every navigation when there
// is no home.
bool ConfinedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  return !home_ || !isMainFrame || url.adjusted(QUrl::RemoveFragment) == *home_;
}

void confineProfile(QWebEngineProfile& profile) {
  profile.setHttpCacheType(QWebEngineProfile::NoCache);
  profile.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile.setSpellCheckEnabled(false);
  QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });
  auto* settings = profile.settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  // Scroll bars would otherwise be drawn into the pictures taken of the page.
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
}

}  // namespace brevanto::web
