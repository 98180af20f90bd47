/*
 * Shows a pod's web page in a widget and lets the bridge run scripts in it. One host, taken from
 * the address at construction, decides both which navigations stay in the view and which requests
 * carry the token. Requests pass through the interceptor on the view's own profile, navigations
 * through the page's decision, with clicked web links to other hosts handed to the opener. Scripts
 * travel from the bridge through an adapter that polls for the answer. After a load, a flow
 * waiting in the bridge is opened following a short delay.
 */
#include "generate/comfyui/ComfyWebView.h"

#include <memory>

#include <QCoro/QCoroTimer>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

namespace brevanto {

namespace ComfyNavigation {

// An empty host becomes nullopt, so callers can tell a URL without a host, such as "about:blank",
// from one that names a host.
std::optional<QString> hostOf(const QUrl& url) {
  const QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty()) return std::nullopt;
  return host;
}

std::optional<QUrl> browserURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if ((scheme != u"https" && scheme != u"http") || !hostOf(url)) return std::nullopt;
  return url;
}

// The order matters: the pod's host is tested first, so a clicked link to it stays in the view.
// With a pod host set, a clicked "mailto:" link matches neither host nor scheme and gives {false,
// nullopt}: refused here and opened nowhere.
Decision decide(const QUrl& target, const std::optional<QString>& podHost, bool linkActivation) {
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
    // Without a token or a host the request goes out unchanged, as does one for another host, such
    // as a third-party script on the pod's page.
    if (!token_ || !host_ || ComfyNavigation::hostOf(url) != host_) return;
    // Plain http and ws are left out because the header would cross the network unencrypted; wss
    // covers the page's WebSocket connections.
    if (scheme != u"https" && scheme != u"wss") return;
    info.setHttpHeader("Authorization", "Bearer " + QByteArray::fromStdString(*token_));
  }

 private:
  std::optional<QString> host_;
  std::optional<std::string> token_;
};

// The bridge's way into the page.
class ComfyWebView::Scripts : public ComfyPage {
 public:
  Scripts(QWebEnginePage* page, QObject* parent) : ComfyPage(parent), page_(page) {}
  QCoro::Task<std::optional<QVariant>> runScript(QString script) override {
    struct State {
      bool done = false;
      QVariant value;
    };
    // Shared with the callback, which may still run after the wait has timed out and this
    // coroutine's frame is gone.
    auto state = std::make_shared<State>();
    // A local copy, so that nothing after a suspension touches this object, which the view's
    // destructor may have deleted meanwhile.
    QPointer<QWebEnginePage> page = page_;
    if (!page) co_return std::nullopt;
    page->runJavaScript(script, [state](const QVariant& v) {
      state->value = v;
      state->done = true;
    });
    // The page answers on this thread's event loop; a page that goes away answers nothing.
    for (int waited = 0; !state->done && page && waited < 30'000; waited += 10)
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // Nullopt stands for a timeout (3,000 waits of 10 ms), a vanished page and a script whose
    // result is an invalid variant, such as undefined; callers can't tell these apart.
    if (!state->done || !state->value.isValid()) co_return std::nullopt;
    co_return state->value;
  }

 private:
  QPointer<QWebEnginePage> page_;
};

ComfyWebView::ComfyWebView(QUrl address, std::optional<std::string> token, ComfyUIBridge& bridge, LinkOpener opener,
                           QWidget* parent)
    : QWebEngineView(parent), bridge_(bridge), host_(ComfyNavigation::hostOf(address)) {
  // No storage name: an off-the-record profile, nothing written to disk.
  profile_ = new QWebEngineProfile(this);
  interceptor_ = new Interceptor(host_, std::move(token), this);
  // Must be in place before load() below, or the first request would go out without the token.
  profile_->setUrlRequestInterceptor(interceptor_);
  auto* page = new Page(profile_, host_, std::move(opener), this);
  setPage(page);
  scripts_ = new Scripts(page, this);
  bridge_.setPage(scripts_);
  connect(page, &QWebEnginePage::loadFinished, this, &ComfyWebView::pageLoaded);
  load(address);
}

ComfyWebView::~ComfyWebView() {
  // Cleared only if the bridge still points at this view's adapter; a page set since by another
  // view stays. The bridge must therefore outlive the view.
  if (bridge_.page() == scripts_) bridge_.setPage(nullptr);
  // The page goes before its profile, which the view's children would delete first.
  delete scripts_;
  delete page();
}

void ComfyWebView::load(const QUrl& address) {
  address_ = address;
  QWebEngineView::load(address);
}

// Compares hosts only, so a new path or query on the same host doesn't reload the page and lose
// its state.
void ComfyWebView::setAddress(const QUrl& address) {
  if (ComfyNavigation::hostOf(url()) != ComfyNavigation::hostOf(address)) load(address);
}

void ComfyWebView::pageLoaded(bool) {
  // The view is the timer's context object, so destroying it during the delay cancels the call. A
  // failed load gets here too, since the result flag is ignored.
  QTimer::singleShot(kPendingDelayMs, this, [this] {
    const auto pending = bridge_.pendingFlow();
    if (!pending) return;
    // Cleared before opening, so a further finished load doesn't open the same flow twice;
    // `pending` is a copy and stays valid.
    bridge_.setPendingFlow(std::nullopt);
    bridge_.open(*pending);
  });
}

}  // namespace brevanto
