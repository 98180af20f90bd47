/*
 * Checks how the privacy menu turns stored settings and window lists into picked apps, a locked
 * item, a list of offered apps and a summary phrase. Picks live in the settings as one
 * comma-separated text, so tests toggle them and read the key back. The summary is mostly given
 * plain structs and a hand-made list of running apps, and once the settings themselves.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/PrivacyMenuItems.h"
#include "capture/privacy/ListedWindows.h"
#include "config/Settings.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using P = PrivacyMenuItems;
using App = P::OfferedApp;
using Type = ShareableContent::WindowType;

using testing::listed;

class PrivacyItems : public testing::AppFixture {};

TEST_F(PrivacyItems, PickedAppsAreStoredInAscendingOrderWhateverTheOrderOfPicking) {
  P::togglePicked(*settings, "org.gnome.Gedit");
  P::togglePicked(*settings, "Firefox");
  EXPECT_EQ(settings->text(P::kSpotlightKey, {}), "Firefox,org.gnome.Gedit");
  EXPECT_TRUE(P::isPicked(*settings, "Firefox"));
  P::togglePicked(*settings, "Firefox");
  P::togglePicked(*settings, "org.gnome.Gedit");
  // The fallback "unset" differs from the expected text, so an empty result shows the key is still
  // stored, not removed.
  EXPECT_EQ(settings->text(P::kSpotlightKey, "unset"), "") << "the last one unpicked leaves the empty text";
  // A hand-edited value is read the same way.
  settings->set(P::kSpotlightKey, QString("b,,a"));
  // Toggling rewrites the whole list: "b,,a" is read as b and a, the empty entry is dropped, c
  // joins and the result is sorted.
  P::togglePicked(*settings, "c");
  EXPECT_EQ(settings->text(P::kSpotlightKey, {}), "a,b,c");
}

TEST_F(PrivacyItems, TheOnScreenCoverCannotChangeWhileTheIconsStayIn) {
  settings->set(P::kOnScreenKey, true);
  P::flip(*settings, P::kOnScreenKey);
  EXPECT_TRUE(settings->boolean(P::kOnScreenKey, false)) << "its stored value stays";
  // Index 2 is the on-screen cover, so the order of the toggles matters here.
  EXPECT_FALSE(P::toggles(*settings)[2].enabled);
}

TEST_F(PrivacyItems, OfferedAppsAreTheOrdinaryOnesSortedByName) {
  RecordingPrivacy::setOwnBundleID("com.example.self");
  ShareableContent content;
  // Windows 4 and 8 share a process and a name and must give one entry.
  content.windows = {listed(1, static_cast<std::int32_t>(::getpid()), "brevanto"),  // this program
                     listed(2, 10, "zeal"),
                     listed(3, 11, "Xfce4-panel", Type::dock),
                     listed(4, 12, "Alpha"),
                     listed(5, 13, ""),  // says nothing about itself
                     listed(6, 14, "beta"),
                     listed(7, 15, "Xmessage", Type::notification),
                     listed(8, 12, "Alpha")};
  EXPECT_EQ(P::offeredApps(content), (std::vector<App>{{"Alpha", "Alpha"}, {"beta", "beta"}, {"zeal", "zeal"}}));
}

TEST_F(PrivacyItems, TheSummarySaysWhatRecordingsHide) {
  const std::vector<App> running{{"Alpha", "Alpha"}, {"beta", "Beta"}, {"zeal", "Zeal"}};
  // A spotlight outranks the icon flag. Its phrase follows the running list, not the stored order,
  // and drops "gone", which isn't running.
  const struct {
    const char* name;
    RecordingPrivacy::Settings settings;
    std::string phrase;
  } cases[] = {
      {"nothing", {}, "nothing"},
      {"the cover plays no part", {.hideOnScreen = true}, "nothing"},
      {"icons", {.hideDesktopIcons = true}, "desktop icons"},
      {"both", {.hideDesktopIcons = true, .hideNotifications = true}, "desktop icons and notifications"},
      {"spotlight names the running picked apps in list order",
       {.hideDesktopIcons = true, .spotlightApp = "zeal,Alpha,gone"},
       "everything but Alpha, Zeal"},
      {"spotlight on apps none of which runs", {.spotlightApp = "gone"}, "everything but the picked apps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(P::summary(c.settings, running), c.phrase);
  }
  // Where notifications can't be told apart, the summary doesn't promise them.
  EXPECT_EQ(P::summary({.hideNotifications = true}, running, false),
            "notifications (notifications can't be told apart on this desktop)");
  EXPECT_EQ(P::summary({.spotlightApp = "beta"}, running, false),
            "everything but Beta (notifications can't be told apart on this desktop)");
  // Icons alone don't depend on telling notifications apart, so no note is added.
  EXPECT_EQ(P::summary({.hideDesktopIcons = true}, running, false), "desktop icons");
  settings->set(P::kIconsKey, true);
  EXPECT_EQ(P::summary(*settings), "desktop icons") << "read from the settings";
}

}  // namespace
}  // namespace brevanto
