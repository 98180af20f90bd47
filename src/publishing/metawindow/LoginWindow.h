#pragma once
// Thread: GUI. The window in which the person signs in to Facebook and Instagram:
// Meta's login dialog in a web view of 520 × 680 with an off-the-record profile (no
// cookies or site data survive it or reach another view), watching every
// navigation, redirects included, for Meta's login-success page. Its outcome comes
// once: the redirect's parameters, or none when the person closed the window first.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QUrl>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

namespace brevanto {

class LoginWindow final : public QWidget {
  Q_OBJECT
 public:
  using Outcome = std::optional<std::map<std::string, std::string>>;  // none: closed
  LoginWindow(QUrl dialog, std::string redirectURI, std::function<void(Outcome)> done);
  ~LoginWindow() override;

  // Hands the outcome over, the first time only, and closes the window.
  void finish(Outcome outcome);
  // Whether the navigation to `address` goes on (false: it was the redirect).
  bool navigationAllowed(const QUrl& address);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string redirectURI_;
  std::function<void(Outcome)> done_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* web_ = nullptr;
};

}  // namespace brevanto
