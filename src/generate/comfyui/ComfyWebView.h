#pragma once
// Thread: main. The ComfyUI page of the person's ready pod, shown inside the program:
// an off-the-record profile (cookies, storage and caches live as long as the view), the
// pod's token added to the pod's own requests only, every navigation kept on the pod's
// host (a clicked link elsewhere goes to the browser, anything else leaving is
// cancelled), and the bridge pointed at the page so that flows open in it once it has
// loaded.

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "generate/ComfyUIBridge.h"

class QWebEngineProfile;

namespace brevanto {

namespace ComfyNavigation {
struct Decision {
  bool allow = false;
  std::optional<QUrl> toBrowser;  // a clicked link that leaves the pod
  bool operator==(const Decision&) const = default;
};
// The host as a navigation compares it: percent-encoded; none when the address has none.
std::optional<QString> hostOf(const QUrl& url);
// http or https (any letter case) with a host; none otherwise.
std::optional<QUrl> browserURL(const QUrl& url);
Decision decide(const QUrl& target, const std::optional<QString>& podHost, bool linkActivation);
}  // namespace ComfyNavigation

// Opens a page in the person's browser (QDesktopServices in the program).
using LinkOpener = std::function<void(const QUrl&)>;

class ComfyWebView : public QWebEngineView {
  Q_OBJECT
 public:
  // How long after a page load a pending flow opens.
  static constexpr int kPendingDelayMs = 2000;

  ComfyWebView(QUrl address, std::optional<std::string> token, ComfyUIBridge& bridge, LinkOpener opener,
               QWidget* parent = nullptr);
  ~ComfyWebView() override;

  // Loads the address again only when its host differs from the page's.
  void setAddress(const QUrl& address);
  const std::optional<QString>& podHost() const { return host_; }
  QWebEngineProfile* profile() const { return profile_; }

 private:
  class Page;
  class Interceptor;
  class Scripts;
  void load(const QUrl& address);
  void pageLoaded(bool ok);

  ComfyUIBridge& bridge_;
  std::optional<QString> host_;
  QUrl address_;
  QWebEngineProfile* profile_ = nullptr;
  Interceptor* interceptor_ = nullptr;
  Scripts* scripts_ = nullptr;
};

}  // namespace brevanto
