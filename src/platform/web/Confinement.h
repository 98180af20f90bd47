#pragma once
// Thread: the GUI thread of the process that runs Chromium (the interceptor's
// check runs on Chromium's IO thread and reads only what it was made with). What
// every offscreen page may reach: local files inside one folder, in-page data,
// and (for pages read from the web) https; never plain http or sockets.

#include <atomic>
#include <filesystem>
#include <optional>

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

namespace brevanto::web {

// Refuses every request but data:, blob: and about: ones, file: ones inside the
// folder (none without a folder) and, when allowed, https: ones. Plain http, ws and
// wss are always refused.
class Confinement : public QWebEngineUrlRequestInterceptor {
 public:
  Confinement(std::filesystem::path folder, bool allowHttps);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  int refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  const std::filesystem::path folder_;
  const bool allowHttps_;
  std::atomic<int> refused_{0};
};

// A page that opens no windows or pop-ups, says nothing on the console, takes no
// download and is granted no permission (camera, location, notifications, full
// screen, files, protocol handlers, credentials). With a home, the main frame
// stays on that document.
class ConfinedPage : public QWebEnginePage {
 public:
  ConfinedPage(QWebEngineProfile* profile, std::optional<QUrl> home);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  std::optional<QUrl> home_;
};

// Settings shared by every offscreen profile: no cache or stored cookies, no
// plug-ins, no window opening, no error pages, no prefetch, no spell check; local
// pages may read files (the confinement picks which) but not remote addresses.
void confineProfile(QWebEngineProfile& profile);

}  // namespace brevanto::web
