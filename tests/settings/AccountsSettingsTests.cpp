/*
 * Drives the accounts tab through its widgets, found by object name, and compares what it shows
 * with the settings, the keyring and the program's account and post stores. The first fixture puts
 * accounts straight into the store and types into fields as a person would. The second adds a
 * local server that answers the sign-in requests. A sign-in finishes on the event loop, so those
 * tests wait for it before they look at the result.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "assistant/server/RelayClient.h"
#include "config/SecretStore.h"
#include "design/MiniSpinner.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostStore.h"
#include "settings/AccountsSettingsView.h"
#include "settings/SettingsTabTest.h"
#include "settings/SettingsTabs.h"
#include "settings/SettingsView.h"
#include "support/ServiceStandIn.h"

namespace brevanto {
namespace {

using Health = SocialAccount::Health;
using testing::TlsAnswer;
using testing::TlsRequest;

// The helpers here are shared by both fixtures. They find widgets by the object names the tab
// gives them, so renaming a widget in the tab breaks the lookups here.
class AccountsSettings : public testing::SettingsTabTest<AccountsSettingsView> {
 protected:
  // Name, handle and remote ID all come from `name`: "sam" gives "@sam" and the credential
  // "token-sam". Two accounts on one platform therefore need different names. Tests use the
  // returned account for its id and for the approval default it was stored with.
  SocialAccount add(SocialPlatform platform, std::string name, Health health = Health::active) {
    SocialAccount a = connectedAccount(platform, std::chrono::system_clock::now());
    a.name = name;
    a.handle = "@" + name;
    a.remoteID = name;
    a.health = health;
    SocialCredential credential;
    credential.accessToken = "token-" + name;
    return *app().accounts().upsert(a, credential);
  }
  // The tile's name is put together from the platform's raw value, as in tile.youtube, and the
  // state is read from a property of the tile and not from drawn text.
  QString status(SocialPlatform platform) {
    return part<QWidget>(QStringLiteral("tile.") + QString::fromUtf8(rawValue(platform).data()))
        ->property("status")
        .toString();
  }
  QPushButton* button(const char* platform) { return part<QPushButton>(QStringLiteral("connect.") + platform); }
  // Searches afresh on each call. Rows come and go with the accounts, so a list kept across a
  // disconnect may hold widgets that no longer exist.
  QList<QWidget*> rows() { return view->findChildren<QWidget*>(QStringLiteral("accountRow")); }
  // Selecting everything first makes the new text replace the old. An empty string would send no
  // key at all, so clearing takes a Backspace on the selection. Real key events make the field
  // emit textEdited, which setText() doesn't do.
  void type(const char* name, const QString& text) {
    auto* edit = part<QLineEdit>(QString::fromLatin1(name));
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, text);
  }
};

// Starts with an empty store and then adds four accounts on three platforms. Facebook's tile has
// to keep its own state when an Instagram account arrives, though the two share one form.
TEST_F(AccountsSettings, TheTilesTellWhatEachPlatformNeedsAndCountItsAccounts) {
  open();
  // isVisibleTo() asks whether the part would show if the view did, so the answer doesn't depend
  // on the view being on a screen.
  EXPECT_TRUE(part(QStringLiteral("noAccounts"))->isVisibleTo(view.get()));
  EXPECT_TRUE(rows().isEmpty());
  const std::pair<SocialPlatform, const char*> empty[] = {{SocialPlatform::youtube, "Needs your app"},
                                                          {SocialPlatform::instagram, "Needs your app"},
                                                          {SocialPlatform::x, "Needs your app"},
                                                          {SocialPlatform::facebook, "Needs your app"},
                                                          {SocialPlatform::bluesky, "Ready"},
                                                          {SocialPlatform::mastodon, "Ready"},
                                                          {SocialPlatform::vimeo, "Ready"},
                                                          {SocialPlatform::tiktok, "Not yet"},
                                                          {SocialPlatform::threads, "Not yet"},
                                                          {SocialPlatform::linkedin, "Not yet"}};
  for (const auto& [platform, text] : empty) EXPECT_EQ(status(platform), QString::fromUtf8(text)) << rawValue(platform);

  // The store changes outside the tab; the tiles follow, Instagram and Facebook apart.
  add(SocialPlatform::youtube, "first");
  // A second account on the same platform makes the tile count 2. With TikTok and Instagram added,
  // the list has to end at 4 rows.
  add(SocialPlatform::youtube, "second");
  add(SocialPlatform::tiktok, "dancer");
  add(SocialPlatform::instagram, "photos");
  EXPECT_EQ(status(SocialPlatform::youtube), QStringLiteral("Connected \u00b7 2"));
  EXPECT_EQ(status(SocialPlatform::tiktok), QStringLiteral("Connected \u00b7 1"));
  EXPECT_EQ(status(SocialPlatform::instagram), QStringLiteral("Connected \u00b7 1"));
  EXPECT_EQ(status(SocialPlatform::facebook), QStringLiteral("Needs your app"));
  // A platform not offered yet stays faded, connected or not.
  EXPECT_EQ(part(QStringLiteral("tile.tiktok"))->property("opacity").toDouble(), 0.6);
  EXPECT_EQ(part(QStringLiteral("tile.youtube"))->property("opacity").toDouble(), 1.0);
  EXPECT_FALSE(part(QStringLiteral("noAccounts"))->isVisibleTo(view.get()));
  EXPECT_EQ(rows().size(), 4);
}

TEST_F(AccountsSettings, RowsShowHealthAndKeepTheApprovalSwitch) {
  const auto active = add(SocialPlatform::bluesky, "calm");
  add(SocialPlatform::mastodon, "soon", Health::expiring);
  add(SocialPlatform::vimeo, "stale", Health::reconnect);
  open();
  const auto found = rows();
  ASSERT_EQ(found.size(), 3);
  // Row i is matched with entry i, so the test counts on the order Bluesky, Mastodon, Vimeo.
  // nullptr stands for an active account, whose row has no health label at all.
  const char* health[] = {nullptr, "Expiring", "Reconnect"};
  for (int i = 0; i < 3; ++i) {
    auto* label = found[i]->findChild<QLabel*>(QStringLiteral("accountHealth"));
    if (!health[i]) {
      EXPECT_EQ(label, nullptr);
      continue;
    }
    ASSERT_NE(label, nullptr);
    // The end of the text is compared, so a sign in front of the word may change without breaking
    // the test.
    EXPECT_TRUE(label->text().endsWith(QString::fromLatin1(health[i]))) << label->text().toStdString();
  }
  EXPECT_EQ(found[0]->findChild<QLabel*>(QStringLiteral("accountDetail"))->text(),
            QStringLiteral("Bluesky \u00b7 @calm"));
  auto* ask = found[0]->findChild<QCheckBox*>(QStringLiteral("askBeforePosting"));
  // Compared with the stored account and not with a fixed value, so the test holds whichever
  // default a new account gets.
  EXPECT_EQ(ask->isChecked(), active.requiresApproval);
  ask->click();
  // Read from the store again, because `active` is a copy from before the click.
  EXPECT_EQ(app().accounts().account(active.id)->requiresApproval, !active.requiresApproval);
}

// Three posts cover the cases: one still scheduled on the account that goes, one already live on
// it, and a draft of another account. Just the first may change.
TEST_F(AccountsSettings, DisconnectCancelsOnlyTheAccountsPostsStillToGo) {
  const auto account = add(SocialPlatform::bluesky, "sam");
  const auto other = add(SocialPlatform::vimeo, "kept");
  // Puts a post into the store directly and returns its id. The later checks look it up by that
  // id, since the local copy wouldn't show what the disconnect did to it.
  auto post = [&](const SocialAccount& a, SocialPost::Status s) {
    SocialPost p =
        SocialPost::make(a.id, a.platform, "/videos/talk.mp4", "Talk", "A talk", std::chrono::system_clock::now());
    p.status = s;
    app().publisher().posts().add(p);
    return p.id;
  };
  const auto scheduled = post(account, SocialPost::Status::scheduled);
  const auto live = post(account, SocialPost::Status::live);
  const auto othersDraft = post(other, SocialPost::Status::draft);
  open();
  ASSERT_EQ(rows().size(), 2);
  // The Bluesky row is expected first. A different row order would disconnect the Vimeo account
  // and fail the checks below.
  rows()[0]->findChild<QPushButton*>(QStringLiteral("disconnect"))->click();
  // The disconnect may end after the click returns, so the test runs the event loop until one row
  // is left before it reads the stores.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 5000));
  EXPECT_FALSE(app().accounts().account(account.id));
  const PostStore& posts = app().publisher().posts();
  EXPECT_EQ(posts.post(scheduled)->status, SocialPost::Status::canceled);
  EXPECT_EQ(posts.post(scheduled)->error, "The account was disconnected.");
  EXPECT_EQ(posts.post(live)->status, SocialPost::Status::live);
  EXPECT_EQ(posts.post(othersDraft)->status, SocialPost::Status::draft);
}

// The choice is kept in the settings under kChosenKey and not just in the widgets. That is why a
// new view starts with it, and why a direct write to the settings changes what chosen() returns.
TEST_F(AccountsSettings, ATileChoosesTheFormAndIsRememberedAcrossWindows) {
  open();
  EXPECT_EQ(view->chosen(), SocialPlatform::youtube);
  auto* forms = part<QStackedWidget>(QStringLiteral("platformForms"));
  EXPECT_EQ(forms->currentWidget()->objectName(), QStringLiteral("form.youtube"));
  const std::pair<const char*, const char*> notYet[] = {
      {"linkedin", "LinkedIn opens after LinkedIn's Share on LinkedIn product."},
      {"tiktok", "TikTok opens after TikTok's Content Posting audit."},
      {"threads",
       "Threads opens after media hosting on your Cloudflare relay (Threads only fetches videos from a link)."}};
  for (const auto& [platform, text] : notYet) {
    QTest::mouseClick(part(QStringLiteral("tile.") + platform), Qt::LeftButton);
    EXPECT_EQ(settings->text(AccountsSettingsView::kChosenKey, ""), platform);
    EXPECT_EQ(forms->currentWidget()->findChild<QLabel*>(QStringLiteral("notYet"))->text(), QString::fromUtf8(text));
    EXPECT_TRUE(forms->currentWidget()->findChildren<QPushButton*>().isEmpty()) << platform;
  }
  // Instagram and Facebook show the one Meta form.
  QTest::mouseClick(part(QStringLiteral("tile.instagram")), Qt::LeftButton);
  // Kept to compare pointers: the click on the other Meta tile has to leave this very widget in
  // front, not a second form that looks the same.
  QWidget* meta = forms->currentWidget();
  EXPECT_EQ(meta->objectName(), QStringLiteral("form.facebook"));
  QTest::mouseClick(part(QStringLiteral("tile.facebook")), Qt::LeftButton);
  EXPECT_EQ(forms->currentWidget(), meta);
  // The old view is destroyed by this assignment, once the new one is built. `forms` and `meta`
  // belonged to it and must not be used from here on.
  view = std::make_unique<AccountsSettingsView>(app());
  EXPECT_EQ(view->chosen(), SocialPlatform::facebook);
  // A stored value that names no platform reads as YouTube.
  settings->set(AccountsSettingsView::kChosenKey, QStringLiteral("YouTube"));
  EXPECT_EQ(view->chosen(), SocialPlatform::youtube);
}

// YouTube, X, Bluesky and Vimeo get short made-up values, which shows that their buttons ask for
// filled fields and not for valid ones. Mastodon's server is checked for its shape as well.
TEST_F(AccountsSettings, ConnectButtonsWaitForWhatTheirSignInNeeds) {
  open();
  EXPECT_FALSE(button("youtube")->isEnabled());
  type("googleClientID", QStringLiteral("1"));
  EXPECT_TRUE(button("youtube")->isEnabled());
  EXPECT_EQ(settings->text(publishing_settings::googleClientID, ""), "1") << "stored at once";
  type("googleClientID", QString());
  EXPECT_FALSE(button("youtube")->isEnabled());

  EXPECT_FALSE(button("x")->isEnabled());
  type("xClientID", QStringLiteral(" "));
  EXPECT_TRUE(button("x")->isEnabled()) << "a blank counts as typed";

  type("blueskyHandle", QStringLiteral("sam.bsky.social"));
  EXPECT_FALSE(button("bluesky")->isEnabled());
  type("blueskyPassword", QStringLiteral("abcd"));
  EXPECT_TRUE(button("bluesky")->isEnabled());

  EXPECT_FALSE(button("vimeo")->isEnabled());
  type("vimeoToken", QStringLiteral("t"));
  EXPECT_TRUE(button("vimeo")->isEnabled());

  const std::pair<const char*, bool> servers[] = {{"mastodon.social", true},         {"localhost", false},
                                                  {"mastodon.social:8443", true},    {"bad_host.social", false},
                                                  {"@sam@fosstodon.org", true},      {"@sam@no_dot", false},
                                                  {"https://mastodon.social", true}, {"", false}};
  for (const auto& [server, enabled] : servers) {
    type("mastodonServer", QString::fromUtf8(server));
    EXPECT_EQ(button("mastodon")->isEnabled(), enabled) << server;
    // What was typed is stored as it stands, even when the button stays off. The default "?" tells
    // a stored empty text from a key that was never written, which matters for the last entry.
    EXPECT_EQ(settings->text(AccountsSettingsView::kMastodonServerKey, "?"), server);
  }
  EXPECT_EQ(button("youtube")->text(), QStringLiteral("Sign In\u2026"));
  EXPECT_EQ(button("bluesky")->text(), QStringLiteral("Connect"));
}

// Goes through a write refused on Return, one refused on the sign-in button and at last one that
// works. The flag refuseWrites switches the keyring between them.
TEST_F(AccountsSettings, TheMetaSecretIsSavedOnlyWhenTheKeyringTakesIt) {
  open();
  view->choose(SocialPlatform::facebook);
  auto* label = part<QLabel>(QStringLiteral("metaSecretLabel"));
  EXPECT_EQ(label->text(), QStringLiteral("App secret"));
  type("metaAppID", QStringLiteral("1234"));
  EXPECT_FALSE(button("facebook")->isEnabled());
  keyring.refuseWrites = true;
  // The blanks around the secret are there for the trimming: the keyring has to end up with s3cret
  // alone.
  type("metaSecret", QStringLiteral("  s3cret  "));
  QTest::keyClick(part(QStringLiteral("metaSecret")), Qt::Key_Return);
  EXPECT_EQ(label->text(), QStringLiteral("App secret")) << "not saved";
  EXPECT_TRUE(part(QStringLiteral("metaSecretError"))->isVisibleTo(view.get()));
  EXPECT_FALSE(part<QLineEdit>(QStringLiteral("metaSecret"))->text().isEmpty()) << "the typed secret stays";
  // Sign In… tries to keep it first, and goes no further when it can't.
  button("facebook")->click();
  // The attempt has to end by itself. One that hung on the refused write would run into the five
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->working(); }, 5000));
  EXPECT_EQ(view->error(), part<QLabel>(QStringLiteral("metaSecretError"))->text());
  EXPECT_TRUE(app().accounts().accounts().empty());
  keyring.refuseWrites = false;
  QTest::keyClick(part(QStringLiteral("metaSecret")), Qt::Key_Return);
  EXPECT_EQ(label->text(), QStringLiteral("App secret (saved in your keyring)"));
  EXPECT_FALSE(part(QStringLiteral("metaSecretError"))->isVisibleTo(view.get()));
  EXPECT_TRUE(part<QLineEdit>(QStringLiteral("metaSecret"))->text().isEmpty());
  EXPECT_TRUE(button("facebook")->isEnabled());
  EXPECT_EQ(keyring.items.at(std::string(AccountsSettingsView::kMetaAppSecretKey)), "s3cret");
  // A tab made later knows the secret is there.
  view = std::make_unique<AccountsSettingsView>(app());
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("metaSecretLabel"))->text(),
            QStringLiteral("App secret (saved in your keyring)"));
}

// Two things decide whether the switch can be used: a relay with media, and the switch being on
// already. Of the states visited here, off without such a relay is the one that disables it, so
// nobody gets stuck with it turned on.
TEST_F(AccountsSettings, TheSchedulingSwitchNeedsARelayWithMediaButCanAlwaysBeTurnedOff) {
  open();
  auto* on = part<QCheckBox>(QStringLiteral("postFromRelay"));
  auto* footer = part<QLabel>(QStringLiteral("schedulingFooter"));
  EXPECT_FALSE(on->isChecked());
  EXPECT_FALSE(on->isEnabled());
  EXPECT_EQ(footer->text(), QString::fromUtf8(AccountsSettingsView::kRelayMissingFooter.data()));
  // A relay whose media storage is on.
  settings->set(RelayClient::kURLKey, QStringLiteral("https://relay.example.workers.dev"));
  // The tab is open already, so the switch has to follow these writes without being made again.
  // Address, key and media flag are all in place before it is checked.
  store.set("relay-key", secret_keys::relayKey);
  settings->set(RelayClient::kMediaKey, true);
  EXPECT_TRUE(on->isEnabled());
  EXPECT_EQ(footer->text(), QString::fromUtf8(AccountsSettingsView::kRelayReadyFooter.data()));
  on->click();
  // The default is the opposite of the expected value, so a key that was never written fails the
  // check. The read after the second click does the same with true.
  EXPECT_TRUE(settings->boolean(PostScheduler::kCloudSchedulerKey, false));
  // The relay goes: the switch stays on and may be turned off.
  settings->set(RelayClient::kMediaKey, false);
  EXPECT_TRUE(on->isEnabled());
  EXPECT_TRUE(on->isChecked());
  EXPECT_EQ(footer->text(), QString::fromUtf8(AccountsSettingsView::kRelayMissingFooter.data()));
  on->click();
  EXPECT_FALSE(settings->boolean(PostScheduler::kCloudSchedulerKey, true));
  EXPECT_FALSE(on->isEnabled());
}

// The rule is to store first and remove after: the plain value leaves the settings once the
// keyring has taken it. A refused write loses nothing, and the next start can try again.
TEST_F(AccountsSettings, AGoogleClientSecretLeftInTheSettingsMovesToTheKeyring) {
  settings->set(publishing_settings::googleClientSecret, QStringLiteral("plain-secret"));
  keyring.refuseWrites = true;
  // Called directly and before the first app(), because starting the program runs the move as
  // well.
  EXPECT_FALSE(moveGoogleClientSecret(*settings, store));
  EXPECT_TRUE(settings->contains(publishing_settings::googleClientSecret)) << "kept until the keyring has it";
  keyring.refuseWrites = false;
  app();  // the program moves it as it starts
  EXPECT_FALSE(settings->contains(publishing_settings::googleClientSecret));
  EXPECT_EQ(keyring.items.at(std::string(publishing_settings::googleClientSecret)), "plain-secret");
  EXPECT_EQ(googleClientSecret(*settings, &store), "plain-secret");
  // The tab's field writes the keyring, never the settings.
  open();
  type("googleClientSecret", QStringLiteral("new-secret"));
  QTest::keyClick(part(QStringLiteral("googleClientSecret")), Qt::Key_Return);
  EXPECT_EQ(keyring.items.at(std::string(publishing_settings::googleClientSecret)), "new-secret");
  EXPECT_FALSE(settings->contains(publishing_settings::googleClientSecret));
}

// The check is that the stored tab key opens the window on this tab. The rest leaves two
// screenshots, with the Bluesky form and with the one for X.
TEST_F(AccountsSettings, TheTabInTheWindow) {
  add(SocialPlatform::youtube, "Sam's Channel");
  add(SocialPlatform::mastodon, "sam", Health::expiring);
  settings->set(kSettingsTabKey, QStringLiteral("accounts"));
  settings->set(AccountsSettingsView::kChosenKey, QStringLiteral("bluesky"));
  SettingsView window(app());
  window.show();
  auto* tab = window.findChild<AccountsSettingsView*>();
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->isVisible());
  // Handling a layout event can post further ones, so a single round could leave the picture half
  // laid out.
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  testing::saveScreenshot(window, "settings-accounts");
  settings->set(AccountsSettingsView::kChosenKey, QStringLiteral("x"));
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  testing::saveScreenshot(window, "settings-accounts-x");
}

// Bluesky's sign-in as its XRPC documentation gives it, on 127.0.0.1.
class BlueskySignIn : public AccountsSettings {
 protected:
  // The server's address goes into the settings as the Bluesky entry point before a sign-in
  // starts, which sends the program's requests here and not to the public service.
  void SetUp() override {
    AccountsSettings::SetUp();
    service = std::make_unique<testing::ServiceStandIn>();
    settings->set(std::string(publishing_settings::endpointPrefix) + "bluesky.entry",
                  QString::fromStdString(service->address()));
    service->answer("/xrpc/com.atproto.server.createSession", [this](const TlsRequest&) {
      // Read at each request and not when the route is set up, so a test can change the answer or
      // its delay after SetUp().
      TlsAnswer a = signInAnswer;
      return a;
    });
    service->json("/xrpc/app.bsky.actor.getProfile",
                  R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "displayName": "Sam"})");
  }
  // The base takes the program side down first and the server goes last, so it outlives whatever
  // may still be talking to it.
  void TearDown() override {
    AccountsSettings::TearDown();
    service.reset();
  }
  // Runs the event loop until the view reports no sign-in, for at most 15 seconds. It needs a
  // living view. A failed ASSERT leaves this helper and not the test that called it.
  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->working(); }, 15000));
  }

  std::unique_ptr<testing::ServiceStandIn> service;
  // Begins as a successful sign-in. Tests replace it whole for a failure, or set delayMs to keep
  // the request open.
  TlsAnswer signInAnswer =
      TlsAnswer::json(R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "accessJwt": "a", "refreshJwt": "r"})");
};

TEST_F(BlueskySignIn, AConnectedAccountIsListedAndItsPasswordForgotten) {
  open();
  view->choose(SocialPlatform::bluesky);
  type("blueskyHandle", QStringLiteral("sam.bsky.social"));
  type("blueskyPassword", QStringLiteral("abcd-efgh-ijkl-mnop"));
  // Keeps the sign-in running long enough for the checks on the waiting buttons.
  signInAnswer.delayMs = 600;
  button("bluesky")->click();
  // One sign-in at a time: every button waits, only this one turns.
  EXPECT_EQ(view->working(), SocialPlatform::bluesky);
  // Without an ID the YouTube button would be off anyway, and the loop below would say nothing
  // about the running sign-in.
  type("googleClientID", QStringLiteral("id"));
  for (const char* other : {"youtube", "x", "mastodon", "vimeo", "facebook", "bluesky"})
    EXPECT_FALSE(button(other)->isEnabled()) << other;
  EXPECT_TRUE(button("bluesky")->findChild<MiniSpinner*>()->isVisibleTo(view.get()));
  EXPECT_FALSE(button("youtube")->findChild<MiniSpinner*>()->isVisibleTo(view.get()));
  waitIdle();
  // The text after << is evaluated when the check fails, so the empty optional isn't read on
  // success.
  EXPECT_FALSE(view->error()) << view->error()->toStdString();
  ASSERT_EQ(app().accounts().accounts().size(), 1u);
  EXPECT_EQ(app().accounts().accounts()[0].handle, "@sam.bsky.social");
  ASSERT_EQ(rows().size(), 1);
  EXPECT_EQ(status(SocialPlatform::bluesky), QStringLiteral("Connected \u00b7 1"));
  EXPECT_TRUE(part<QLineEdit>(QStringLiteral("blueskyPassword"))->text().isEmpty());
  EXPECT_EQ(part<QLineEdit>(QStringLiteral("blueskyHandle"))->text(), QStringLiteral("sam.bsky.social"));
  // Enabled by the ID typed while the sign-in was running.
  EXPECT_TRUE(button("youtube")->isEnabled());
}

TEST_F(BlueskySignIn, AFailedSignInShowsItsSentenceAndKeepsWhatWasTyped) {
  signInAnswer =
      TlsAnswer::json(R"({"error": "AuthenticationRequired", "message": "Invalid identifier or password"})", 401);
  open();
  view->choose(SocialPlatform::bluesky);
  type("blueskyHandle", QStringLiteral("sam.bsky.social"));
  type("blueskyPassword", QStringLiteral("wrong"));
  button("bluesky")->click();
  waitIdle();
  ASSERT_TRUE(view->error());
  // The view may put words of its own around the service's sentence, so the test looks for the
  // sentence inside the text.
  EXPECT_TRUE(view->error()->contains(QStringLiteral("Invalid identifier or password")))
      << view->error()->toStdString();
  EXPECT_TRUE(part(QStringLiteral("errorSection"))->isVisibleTo(view.get()));
  EXPECT_EQ(part<QLabel>(QStringLiteral("connectError"))->text(), *view->error());
  EXPECT_EQ(part<QLineEdit>(QStringLiteral("blueskyPassword"))->text(), QStringLiteral("wrong"));
  EXPECT_TRUE(app().accounts().accounts().empty());
  // The next attempt removes the section as it starts.
  signInAnswer.delayMs = 500;
  // The delay holds this attempt open, so the section is seen gone while it runs. The answer is
  // still the 401, which brings the error back at the end.
  button("bluesky")->click();
  EXPECT_FALSE(part(QStringLiteral("errorSection"))->isVisibleTo(view.get()));
  waitIdle();
  EXPECT_TRUE(view->error());
}

TEST_F(BlueskySignIn, ASignInThatOutlivesTheTabStillStoresTheAccount) {
  open();
  view->choose(SocialPlatform::bluesky);
  type("blueskyHandle", QStringLiteral("sam.bsky.social"));
  type("blueskyPassword", QStringLiteral("abcd-efgh-ijkl-mnop"));
  signInAnswer.delayMs = 400;
  button("bluesky")->click();
  // The view goes while its request still waits for the 400 ms answer. What remains of the sign-in
  // must not touch it and has to reach the account store through the program. `view` is null from
  // here, so waitIdle() can't be used.
  view.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app().accounts().accounts().size() == 1; }, 15000));
}

TEST_F(BlueskySignIn, AVimeoTokenIsForgottenOnceItConnects) {
  // Vimeo's /me as its API reference gives it, on the same stand-in.
  settings->set(std::string(publishing_settings::endpointPrefix) + "vimeo.api",
                QString::fromStdString(service->address()));
  service->json("/me", R"({"uri": "/users/4242", "name": "Sam Makes", "link": "https://vimeo.com/sammakes"})");
  open();
  view->choose(SocialPlatform::vimeo);
  type("vimeoToken", QStringLiteral("vimeo-token"));
  button("vimeo")->click();
  waitIdle();
  EXPECT_FALSE(view->error()) << view->error()->toStdString();
  EXPECT_TRUE(part<QLineEdit>(QStringLiteral("vimeoToken"))->text().isEmpty());
  ASSERT_EQ(rows().size(), 1);
  // The typed token has to travel unchanged, as a bearer token on the first request to /me.
  EXPECT_EQ(service->requestsTo("/me").at(0).header("authorization"), "Bearer vimeo-token");
}

}  // namespace
}  // namespace brevanto
