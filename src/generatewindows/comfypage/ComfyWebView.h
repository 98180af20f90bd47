#pragma once
// Thread: main. The ComfyUI page of the person's ready pod, shown inside the program:
// an off-the-record profile (cookies, storage and caches live as long as the view), the
// pod's token added to the pod's own requests only, and every navigation kept on the
// pod's host (a clicked link elsewhere goes to the browser, anything else leaving is
// cancelled). The program loads it as a module (brevanto-comfy-page.so), which links
// only Qt and the web engine and never calls back into the program.

#include <optional>
#include <string>

#include <QUrl>
#include <QWebEngineView>

#include "generatewindows/comfyui/ComfyPageView.h"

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

class ComfyWebView : public QWebEngineView, public ComfyPageView {
  Q_OBJECT
 public:
  explicit ComfyWebView(ComfyPageSettings settings, QWidget* parent = nullptr);
  ~ComfyWebView() override;

  QWidget* widget() override { return this; }
  void setAddress(const QUrl& address) override;
  QUrl url() const override { return QWebEngineView::url(); }
  bool isOffTheRecord() const override;
  void runScript(const QString& script, std::function<void(const QVariant&)> done) override;

  const std::optional<QString>& podHost() const { return host_; }
  QWebEngineProfile* profile() const { return profile_; }

 private:
  class Page;
  class Interceptor;

  std::optional<QString> host_;
  QWebEngineProfile* profile_ = nullptr;
  Interceptor* interceptor_ = nullptr;
};

// The page as the program's factory makes it (the module's entry calls this).
std::unique_ptr<ComfyPageView> makeComfyWebView(ComfyPageSettings settings);

}  // namespace brevanto
