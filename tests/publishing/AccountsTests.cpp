/*
 * Checks how connected social accounts are kept: their descriptions go to a JSON file and their
 * sign-in tokens to a keyring, both reached through AccountStore. The fixture owns the folder, the
 * settings, the keyring contents and the clock, so they outlive any one store. A test changes
 * accounts through the store, or damages the file or keyring behind its back, then calls
 * relaunch() to see what a newly started program would load. The last two tests need no accounts:
 * they cover the fallback of publishing settings and the text form of platform names.
 */
#include <fstream>

#include <QSettings>

#include "config/SecretStore.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "publishing/SocialAccounts.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::FakeKeyring;
using testing::Keyring;
namespace fs = std::filesystem;

class AccountsTest : public ::testing::Test {
 protected:
  AccountsTest()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()),
                                             QSettings::IniFormat)) {
    relaunch();
  }
  // Rebuilds both stores over the same folder, settings and keyring, so whatever survives must
  // have been saved and not just held in memory. The secrets come first because the account store
  // is built on them. The clock lambda reads the member on each call, so it follows a change to
  // now.
  void relaunch() {
    secrets = std::make_unique<SecretStore>(std::make_unique<FakeKeyring>(keyring), settings);
    store = std::make_unique<AccountStore>(folder(), settings, *secrets, [this] { return now; });
  }
  fs::path folder() const { return scratch / "Brevanto"; }
  fs::path file() const { return folder() / "accounts.json"; }

  // Approval is required by default here, so a test that sets it to false can tell a kept setting
  // from an overwritten one.
  static SocialAccount account(std::string id, SocialPlatform platform, std::optional<std::string> remote) {
    SocialAccount a;
    a.id = std::move(id);
    a.platform = platform;
    a.handle = "@sam";
    a.name = "Sam";
    a.remoteID = std::move(remote);
    a.connectedAt = std::chrono::system_clock::from_time_t(1'700'000'000);
    a.requiresApproval = true;
    return a;
  }
  static SocialCredential credential(std::string token) {
    SocialCredential c;
    c.accessToken = std::move(token);
    c.refreshToken = "refresh";
    c.expiresAt = std::chrono::system_clock::from_time_t(1'800'000'000);
    return c;
  }

  // Members are built in this order and destroyed in reverse: the settings path needs the scratch
  // folder, and the account store must go before the secrets it refers to.
  testing::ScratchFolder scratch;
  Settings settings;
  Keyring keyring;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<AccountStore> store;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'767'225'600);
};

// An account is replaced only when platform and remote id both match. Two accounts without a
// remote id stay separate, although two empty optionals compare equal.
TEST_F(AccountsTest, UpsertsMatchByPlatformAndRemoteIdOnly) {
  struct Case {
    const char* name;
    SocialPlatform secondPlatform;
    std::optional<std::string> firstRemote, secondRemote;
    // Accounts expected from the first and second upsert together; the unrelated OTHER account is
    // counted on top.
    std::size_t count;
  };
  const Case cases[] = {
      {"same channel twice", SocialPlatform::youtube, "UC1", "UC1", 1},
      {"same remote id on another platform", SocialPlatform::x, "UC1", "UC1", 2},
      {"no remote id", SocialPlatform::youtube, std::nullopt, std::nullopt, 2},
      {"different channel", SocialPlatform::youtube, "UC1", "UC2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from nothing: the file and the keyring are emptied before the relaunch, or
    // accounts from the case before would be loaded again.
    fs::remove_all(folder());
    keyring.items.clear();
    relaunch();
    auto first = account("A", SocialPlatform::youtube, c.firstRemote);
    first.requiresApproval = false;
    ASSERT_TRUE(store->upsert(first, credential("one")));
    // Sits between the two upserts so that order can be seen: a replaced account has to move
    // behind this one to be last.
    store->upsert(account("OTHER", SocialPlatform::bluesky, "B"), credential("b"));
    auto second = account("B", c.secondPlatform, c.secondRemote);
    second.name = "Sam again";
    const auto stored = store->upsert(second, credential("two"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(store->accounts().size(), c.count + 1);
    EXPECT_EQ(store->accounts().back().name, "Sam again") << "the connected account goes to the end";
    if (c.count == 1) {
      EXPECT_EQ(stored->id, "A") << "a reconnected account keeps its id";
      EXPECT_FALSE(stored->requiresApproval) << "and its approval setting";
      EXPECT_EQ(store->credential("A")->accessToken, "two");
    } else {
      EXPECT_EQ(stored->id, "B");
      EXPECT_EQ(store->credential("A")->accessToken, "one");
    }
  }
}

TEST_F(AccountsTest, TheFileHoldsDescriptionsAndTheKeyringTheTokens) {
  store->upsert(account("A", SocialPlatform::youtube, std::nullopt), credential("secret-token"));
  const std::string text = readFile(file());
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  const Json j = parseJson(text);
  ASSERT_TRUE(j.is_array());
  EXPECT_FALSE(j[0].contains("remoteID")) << "absent values are left out";
  EXPECT_FALSE(j[0].contains("avatarURL"));
  EXPECT_EQ(j[0]["platform"], "youtube");
  // Times are written as seconds from 1 January 2001, which is 978,307,200 s after the Unix epoch,
  // so 1,700,000,000 becomes 721,692,800.
  EXPECT_DOUBLE_EQ(j[0]["connectedAt"].get<double>(), 1'700'000'000 - 978'307'200.0) << "seconds since 2001";
  const Json stored = Json::parse(keyring.items.at("social.A"));
  EXPECT_EQ(stored["accessToken"], "secret-token");
  EXPECT_TRUE(stored["extra"].is_object());
  EXPECT_DOUBLE_EQ(stored["expiresAt"].get<double>(), 1'800'000'000 - 978'307'200.0);
  relaunch();
  ASSERT_EQ(store->accounts().size(), 1u);
  EXPECT_EQ(store->accounts()[0], account("A", SocialPlatform::youtube, std::nullopt)) << "reads back whole";
  EXPECT_EQ(*store->credential("A"), credential("secret-token"));
}

TEST_F(AccountsTest, ChangesToAnUnknownAccountWriteNothingButRemoveStillSaves) {
  store->upsert(account("A", SocialPlatform::x, "1"), credential("t"));
  // With the file deleted, its return is the sign that a call saved the list. The two setters
  // leave it missing for an unknown id, while remove() writes it again.
  fs::remove(file());
  store->markNeedsReconnect("nobody");
  store->setRequiresApproval(false, "nobody");
  EXPECT_FALSE(fs::exists(file()));
  store->remove("nobody");
  EXPECT_TRUE(fs::exists(file()));
  store->markNeedsReconnect("A");
  EXPECT_EQ(store->account("A")->health, SocialAccount::Health::reconnect);
  EXPECT_TRUE(store->remove("A"));
  EXPECT_TRUE(store->accounts().empty());
  EXPECT_FALSE(keyring.items.contains("social.A"));
  EXPECT_FALSE(store->credentialSavedAt("A"));
}

TEST_F(AccountsTest, AnUnreadableFileLoadsEmptyAndIsSetAsideBeforeTheFirstSave) {
  // One bad record is enough to make the whole list unreadable: an unknown health value, text that
  // isn't JSON, and a record lacking required members are treated alike.
  for (const char* text : {R"([{"id": "A", "platform": "youtube", "handle": "h", "name": "n", "health": "sleepy",
                               "connectedAt": 1, "requiresApproval": true}])",
                           "not json", R"([{"id": "A"}])"}) {
    SCOPED_TRACE(text);
    fs::remove_all(folder());
    fs::create_directories(folder());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // relaunch reads it.
    std::ofstream(file()) << text;
    relaunch();
    EXPECT_TRUE(store->accounts().empty());
    store->upsert(account("B", SocialPlatform::x, "2"), credential("t"));
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(folder()))
      if (e.path().filename().string().starts_with("accounts-unreadable-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << "the unreadable list is kept";
    EXPECT_EQ(readFile(kept[0]), text);
    // Loading once more shows that the save after setting the old list aside left a readable file
    // with just the new account.
    relaunch();
    EXPECT_EQ(store->accounts().size(), 1u);
  }
}

TEST_F(AccountsTest, ARefusedCredentialKeepsTheOldOneAndItsTime) {
  ASSERT_TRUE(store->upsert(account("A", SocialPlatform::youtube, "UC"), credential("old")));
  const auto savedAt = store->credentialSavedAt("A");
  ASSERT_TRUE(savedAt);
  EXPECT_EQ(std::chrono::time_point_cast<std::chrono::seconds>(*savedAt), now);
  keyring.refuseWrites = true;
  // The time passed in is an hour later than the first save, so a time updated in spite of the
  // refusal would show below.
  EXPECT_FALSE(store->saveCredential(credential("new"), "A", now + std::chrono::hours(1)));
  EXPECT_EQ(store->credential("A")->accessToken, "old") << "written in place: the old one stays";
  EXPECT_EQ(store->credentialSavedAt("A"), savedAt) << "the time follows a save that worked only";
  EXPECT_FALSE(store->upsert(account("C", SocialPlatform::x, "9"), credential("c")))
      << "an account whose sign-in can't be kept isn't added";
  EXPECT_FALSE(store->account("C"));
}

// A keyring that can't be read gives "unavailable", which must stay distinct from "absent": the
// credential may still be there, as the second lookup shows.
TEST_F(AccountsTest, AnUnreadableKeyringIsNotTakenForAMissingCredential) {
  store->upsert(account("A", SocialPlatform::youtube, "UC"), credential("t"));
  keyring.unreadable = true;
  relaunch();
  EXPECT_EQ(store->credentialLookup("A").state, CredentialLookup::State::unavailable);
  keyring.unreadable = false;
  EXPECT_EQ(store->credentialLookup("A").state, CredentialLookup::State::found) << "asked again, not cached";
  keyring.items["social.A"] = R"({"accessToken": "t"})";
  // Fresh stores are needed to read the altered item, as the old ones have already found a
  // credential for this account.
  relaunch();
  EXPECT_EQ(store->credentialLookup("A").state, CredentialLookup::State::absent) << "no extra: not a credential";
}

TEST_F(AccountsTest, TheUsableAccountIsTheFirstThatNeedNotReconnect) {
  EXPECT_FALSE(store->usableAccount(SocialPlatform::youtube));
  store->upsert(account("A", SocialPlatform::youtube, "UC1"), credential("a"));
  store->upsert(account("B", SocialPlatform::youtube, "UC2"), credential("b"));
  store->upsert(account("X", SocialPlatform::x, "1"), credential("x"));
  EXPECT_EQ(store->usableAccount(SocialPlatform::youtube)->account.id, "A");
  store->markNeedsReconnect("A");
  const auto usable = store->usableAccount(SocialPlatform::youtube);
  ASSERT_TRUE(usable);
  EXPECT_EQ(usable->account.id, "B");
  EXPECT_EQ(usable->credential.accessToken, "b");
  // Leaves B listed in the file but without its token. A is marked for reconnecting and X is on
  // another platform, so no YouTube account is left to offer.
  keyring.items.erase("social.B");
  relaunch();
  EXPECT_FALSE(store->usableAccount(SocialPlatform::youtube)) << "without its sign-in it can't be used";
}

// A value of only blanks counts as unset and gives way to the built-in one; an empty built-in
// value gives no setting at all.
TEST_F(AccountsTest, PublishingSettingsTrimAndFallBack) {
  EXPECT_EQ(publishingSetting(settings, publishing_settings::xClientID, ""), std::nullopt);
  EXPECT_EQ(publishingSetting(settings, publishing_settings::xClientID, "built-in"), "built-in");
  settings.set(publishing_settings::xClientID, "   ");
  EXPECT_EQ(publishingSetting(settings, publishing_settings::xClientID, "built-in"), "built-in");
  settings.set(publishing_settings::xClientID, " \tmine\t ");
  EXPECT_EQ(publishingSetting(settings, publishing_settings::xClientID, "built-in"), "mine");
}

// Reading is case-sensitive, so the display form "YouTube" isn't accepted in place of the raw
// "youtube".
TEST(SocialPlatforms, RawValuesReadBackExactly) {
  for (const auto p : kAllSocialPlatforms) EXPECT_EQ(socialPlatform(rawValue(p)), p);
  EXPECT_FALSE(socialPlatform("YouTube"));
  EXPECT_EQ(displayName(SocialPlatform::linkedin), "LinkedIn");
}

}  // namespace
}  // namespace brevanto
