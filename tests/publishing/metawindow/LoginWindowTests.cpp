/*
 * Checks that the sign-in window reports its outcome exactly once, either the redirect's
 * parameters or an empty outcome when it is closed first. The tests call navigationAllowed
 * directly with the addresses a page would go to, so no network is needed, and collect what the
 * callback receives.
 */
#include <QApplication>
#include <QTest>

#include "platform/web/WebTesting.h"
#include "publishing/meta/MetaProvider.h"
#include "publishing/metawindow/LoginWindow.h"

namespace brevanto {
namespace {

using web::startQt;

constexpr const char* kRedirect = "https://www.facebook.com/connect/login_success.html";

TEST(LoginWindow, TheRedirectIsCaughtAndALaterCloseSaysNothingMore) {
  startQt();
  std::vector<LoginWindow::Outcome> outcomes;
  LoginWindow window(QUrl("about:blank"), kRedirect, [&](LoginWindow::Outcome o) { outcomes.push_back(o); });
  window.show();
  EXPECT_EQ(window.windowTitle(), "Connect Facebook and Instagram");
  EXPECT_EQ(window.size(), QSize(520, 680));
  EXPECT_TRUE(window.navigationAllowed(QUrl("https://www.facebook.com/v24.0/dialog/oauth?client_id=1")));
  EXPECT_TRUE(window.navigationAllowed(QUrl()));
  // The parameters stand after the # and are percent-decoded: t%2B1 arrives as t+1. False means
  // that the page itself is not loaded, since its address already holds all that is needed.
  EXPECT_FALSE(window.navigationAllowed(QUrl(QString(kRedirect) + "#access_token=t%2B1&state=s")));
  window.close();
  EXPECT_FALSE(window.navigationAllowed(QUrl(QString(kRedirect) + "#access_token=other&state=s")));
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(*outcomes[0], (std::map<std::string, std::string>{{"access_token", "t+1"}, {"state", "s"}}));
  EXPECT_FALSE(window.isVisible());
}

TEST(LoginWindow, ClosingItFirstFailsTheSignInOnce) {
  startQt();
  std::vector<LoginWindow::Outcome> outcomes;
  LoginWindow window(QUrl("about:blank"), kRedirect, [&](LoginWindow::Outcome o) { outcomes.push_back(o); });
  window.show();
  window.close();
  window.close();
  EXPECT_FALSE(window.navigationAllowed(QUrl(QString(kRedirect) + "#access_token=t&state=s")))
      << "the redirect is still not followed";
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0]) << "closed";
}

}  // namespace
}  // namespace brevanto
