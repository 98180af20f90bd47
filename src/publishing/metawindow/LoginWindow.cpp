/*
 * Shows a sign-in page in a web view and hands its result to one callback. The page class passes
 * each navigation request to the window, which lets it go on unless it is the awaited redirect.
 * The redirect and the closing of the window both end in the same finishing step, and whichever
 * comes first decides the outcome.
 */
#include "publishing/metawindow/LoginWindow.h"

#include <QCloseEvent>
#include <QNetworkRequest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "publishing/meta/MetaProvider.h"

namespace brevanto {

namespace {

class WatchedPage final : public QWebEnginePage {
 public:
  WatchedPage(QWebEngineProfile* profile, LoginWindow* window) : QWebEnginePage(profile, window), window_(window) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return window_->navigationAllowed(url);
  }

 private:
  LoginWindow* window_;
};

}  // namespace

LoginWindow::LoginWindow(QUrl dialog, std::string redirectURI, std::function<void(Outcome)> done)
    : redirectURI_(std::move(redirectURI)), done_(std::move(done)) {
  setWindowTitle(QString::fromUtf8(MetaLogin::kWindowTitle.data(), qsizetype(MetaLogin::kWindowTitle.size())));
  setFixedSize(MetaLogin::kWindowWidth, MetaLogin::kWindowHeight);
  // A profile without a storage name is off the record: nothing is kept on disk.
  profile_ = new QWebEngineProfile(this);
  web_ = new QWebEngineView(this);
  web_->setPage(new WatchedPage(profile_, this));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(web_);
  web_->load(dialog);
}

LoginWindow::~LoginWindow() {
  // The page goes before its profile.
  delete web_;
  web_ = nullptr;
}

bool LoginWindow::navigationAllowed(const QUrl& address) {
  // An empty address goes on without being compared with the redirect.
  if (address.isEmpty() || !MetaLogin::isRedirect(address, redirectURI_)) return true;
  finish(MetaLogin::redirectParameters(address));
  // Refusing the navigation keeps the redirect's own page from loading.
  return false;
}

void LoginWindow::finish(Outcome outcome) {
  if (!done_) return;
  // The callback is emptied before it runs, because close() leads to closeEvent, which calls
  // finish again with no outcome; that second call then returns at once.
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(outcome));
  close();
}

void LoginWindow::closeEvent(QCloseEvent* event) {
  finish(std::nullopt);
  event->accept();
}

}  // namespace brevanto
