/*
 * Shows a pod's page in a web engine view and holds it to one host. That host is read from the
 * settings' address at construction and copied to two gatekeepers: the page subclass asks decide()
 * about each navigation, and the interceptor on the profile looks at each request to see whether
 * the token goes with it. Interceptor, page and load signal are in place before the first load,
 * and the page is deleted before the profile it uses.
 */
#include "generatewindows/comfypage/ComfyWebView.h"

#include <memory>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace brevanto {

namespace ComfyNavigation {

std::optional<QString> hostOf(const QUrl& url) {
  // The encoded form gives an international name its ASCII spelling, so both sides of a comparison
  // are written alike.
  const QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty()) return std::nullopt;
  return host;
}

std::optional<QUrl> browserURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if ((scheme != u"https" && scheme != u"http") || !hostOf(url)) return std::nullopt;
  return url;
}

// With a pod host set, a clicked https link to another host is refused and handed to the browser,
// the same address reached by a redirect is just refused, and a clicked mailto link is refused
// with nothing to open, since browserURL() gives none.
Decision decide(const QUrl& target, const std::optional<QString>& podHost, bool linkActivation) {
  // Comes before the comparison, as an empty target has no host and two absent hosts compare
  // equal.
  if (target.isEmpty()) return {};
  if (hostOf(target) == podHost) return {true, std::nullopt};
  const QString scheme = target.scheme();
  if (scheme == u"about" || scheme == u"blob" || scheme == u"data") return {true, std::nullopt};
  if (linkActivation) return {false, browserURL(target)};
  return {};
}

}  // namespace ComfyNavigation

class ComfyWebView::Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, std::optional<QString> host, LinkOpener opener, QObject* parent)
      : QWebEnginePage(profile, parent), host_(std::move(host)), opener_(std::move(opener)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
    // Only a click counts as a link activation; redirects, forms and reloads come with other types
    // and never open the browser.
    const auto decision = ComfyNavigation::decide(url, host_, type == NavigationTypeLinkClicked);
    if (decision.toBrowser && opener_) opener_(*decision.toBrowser);
    return decision.allow;
  }
  // A page that asks for a new window gets none: its links are decided above.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  std::optional<QString> host_;
  LinkOpener opener_;
};

// Adds the pod's token to requests for the pod's own host over https, and to no other.
class ComfyWebView::Interceptor : public QWebEngineUrlRequestInterceptor {
 public:
  Interceptor(std::optional<QString> host, std::optional<std::string> token, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), host_(std::move(host)), token_(std::move(token)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme().toLower();
    if (!token_ || !host_ || ComfyNavigation::hostOf(url) != host_) return;
    if (scheme != u"https" && scheme != u"wss") return;
    info.setHttpHeader("Authorization", "Bearer " + QByteArray::fromStdString(*token_));
  }

 private:
  std::optional<QString> host_;
  std::optional<std::string> token_;
};

ComfyWebView::ComfyWebView(ComfyPageSettings settings, QWidget* parent)
    : QWebEngineView(parent), host_(ComfyNavigation::hostOf(settings.address)) {
  // No storage name: an off-the-record profile, nothing written to disk.
  profile_ = new QWebEngineProfile(this);
  interceptor_ = new Interceptor(host_, std::move(settings.token), this);
  profile_->setUrlRequestInterceptor(interceptor_);
  auto* page = new Page(profile_, host_, std::move(settings.opener), this);
  setPage(page);
  // The callback is looked up when the signal comes, not now, so the owner can set it after the
  // constructor returns.
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (loaded) loaded(ok);
  });
  load(settings.address);
}

ComfyWebView::~ComfyWebView() {
  // The page goes before its profile, which the view's children would delete first.
  delete page();
}

void ComfyWebView::setAddress(const QUrl& address) {
  if (ComfyNavigation::hostOf(url()) != ComfyNavigation::hostOf(address)) load(address);
}

bool ComfyWebView::isOffTheRecord() const { return profile_->isOffTheRecord(); }

void ComfyWebView::runScript(const QString& script, std::function<void(const QVariant&)> done) {
  page()->runJavaScript(script, [done = std::move(done)](const QVariant& value) {
    if (done) done(value);
  });
}

std::unique_ptr<ComfyPageView> makeComfyWebView(ComfyPageSettings settings) {
  return std::make_unique<ComfyWebView>(std::move(settings));
}

}  // namespace brevanto
