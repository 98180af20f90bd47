/*
 * Checks what a secret store answers when its cache, the keyring and the settings may disagree.
 * Each test drives the store through the fixture, then compares the answers with the items and
 * call counts of a fake keyring that the test can also edit directly. Editing an item behind the
 * store shows what is cached, and the refusal switches show what survives a failed call.
 * Relaunching replaces only the store, so whatever still holds afterwards came from the keyring or
 * the settings.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include "config/SecretStore.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::FakeKeyring;
using testing::Keyring;

class SecretStoreTest : public ::testing::Test {
 protected:
  SecretStoreTest()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()),
                                             QSettings::IniFormat)) {
    relaunch();
  }
  // A new launch of the program: an empty cache over the same keyring and settings.
  void relaunch() { store = std::make_unique<SecretStore>(std::make_unique<FakeKeyring>(keyring), settings); }

  // The order of these members matters: the settings file lies in the scratch folder, so the
  // folder is made first, and the store is destroyed before the settings and keyring it works on.
  testing::ScratchFolder scratch;
  Settings settings;
  Keyring keyring;
  std::unique_ptr<SecretStore> store;
};

TEST_F(SecretStoreTest, ReadsAreCachedIncludingAbsence) {
  EXPECT_EQ(store->string("relay.key"), std::nullopt);
  EXPECT_EQ(store->string("relay.key"), std::nullopt);
  EXPECT_EQ(keyring.reads, 1) << "the second read is served from the cache";

  keyring.items["pexels.apiKey"] = "abc";
  EXPECT_EQ(store->string("pexels.apiKey"), "abc");
  keyring.items["pexels.apiKey"] = "changed by another program";
  EXPECT_EQ(store->string("pexels.apiKey"), "abc") << "not seen until the next launch";
  EXPECT_EQ(store->readItem("pexels.apiKey").value, "changed by another program");
  // Three reads: one for the absent relay.key, one for the first look at pexels.apiKey, and one
  // for readItem, which goes past the cache.
  EXPECT_EQ(keyring.reads, 3);

  keyring.items["klipy.apiKey"] = "";
  EXPECT_EQ(store->string("klipy.apiKey"), "") << "an empty text is returned as stored";
}

TEST_F(SecretStoreTest, SettingAnEmptyTextDeletes) {
  ASSERT_TRUE(store->set("token-1", "civitai.token"));
  EXPECT_EQ(keyring.items.at("civitai.token"), "token-1");
  EXPECT_EQ(store->string("civitai.token"), "token-1");
  EXPECT_EQ(keyring.reads, 0) << "a value just set is cached";

  EXPECT_TRUE(store->set("", "civitai.token"));
  EXPECT_FALSE(keyring.items.contains("civitai.token"));
  EXPECT_EQ(store->string("civitai.token"), std::nullopt);
  EXPECT_TRUE(store->set(std::nullopt, "civitai.token"));  // nothing to delete is fine
  // Still no read: after a delete the absence itself is cached, just as a set value is.
  EXPECT_EQ(keyring.reads, 0);
}

TEST_F(SecretStoreTest, ARefusedWriteKeepsTheOldKey) {
  ASSERT_TRUE(store->set("old", "runpod.apiKey"));
  keyring.refuseWrites = true;
  EXPECT_FALSE(store->set("new", "runpod.apiKey"));
  EXPECT_EQ(keyring.items.at("runpod.apiKey"), "old");
  EXPECT_EQ(keyring.removes, 0) << "no delete before the write";
  // Counted after the refused write, so the difference below is the read by string() alone. The
  // refusal must drop the cached value, or that read would not reach the keyring.
  const int before = keyring.reads;
  EXPECT_EQ(store->string("runpod.apiKey"), "old");
  EXPECT_EQ(keyring.reads, before + 1) << "the next read asks the keyring";
}

TEST_F(SecretStoreTest, ARefusedDeleteIsNotReportedAsDone) {
  ASSERT_TRUE(store->set("passcode", "agentServer.localToken"));
  keyring.refuseRemoves = true;
  EXPECT_FALSE(store->set("", "agentServer.localToken"));
  EXPECT_EQ(store->string("agentServer.localToken"), "passcode");
}

TEST_F(SecretStoreTest, AnUnreadableKeyringIsReportedAndNotCached) {
  keyring.items["agentServer.localToken"] = "passcode";
  keyring.unreadable = true;
  const auto first = store->lookup("agentServer.localToken");
  EXPECT_EQ(first.state, SecretStore::Lookup::State::unavailable) << "not \"no key here\"";
  // string() gives nullopt for an unavailable keyring as well as for an absent key; only lookup()
  // tells the two apart.
  EXPECT_EQ(store->string("agentServer.localToken"), std::nullopt);
  keyring.unreadable = false;  // unlocked
  EXPECT_EQ(store->string("agentServer.localToken"), "passcode");
  // Both failed attempts and the successful one reached the keyring, because a failure leaves
  // nothing in the cache.
  EXPECT_EQ(keyring.reads, 3);
  EXPECT_EQ(store->lookup("missing").state, SecretStore::Lookup::State::absent);
}

TEST_F(SecretStoreTest, AdoptionSavesEachKeyAnewOnce) {
  const std::string flag = "keychain.adopted.runpod.apiKey";
  store->adopt("runpod.apiKey");  // no item: tried again later
  EXPECT_FALSE(settings.contains(flag));

  keyring.items["runpod.apiKey"] = "rp-key";
  // Drops whatever the store remembered from the time when the item was absent.
  relaunch();
  keyring.refuseWrites = true;
  store->adopt("runpod.apiKey");
  EXPECT_FALSE(settings.contains(flag)) << "a refused save leaves the flag unset";
  EXPECT_EQ(keyring.items.at("runpod.apiKey"), "rp-key");

  keyring.refuseWrites = false;
  // Taken after the refused attempt, so it makes no difference whether the fake counts refused
  // writes.
  const int writes = keyring.writes;
  store->adopt("runpod.apiKey");
  EXPECT_EQ(keyring.writes, writes + 1);
  EXPECT_EQ(keyring.items.at("runpod.apiKey"), "rp-key");
  EXPECT_TRUE(settings.boolean(flag, false));

  // With the cache gone, only the flag in the settings can hold back a second save.
  relaunch();
  store->adopt("runpod.apiKey");
  EXPECT_EQ(keyring.writes, writes + 1) << "once per key, across launches";

  // An item holding an empty text is deleted by its adoption, which then counts as done.
  keyring.items["huggingface.token"] = "";
  EXPECT_EQ(store->huggingFaceToken(), std::nullopt);
  EXPECT_FALSE(keyring.items.contains("huggingface.token"));
  EXPECT_TRUE(settings.boolean("keychain.adopted.huggingface.token", false));
}

TEST_F(SecretStoreTest, HuggingFaceTokenIsAdoptedThenRead) {
  keyring.items["huggingface.token"] = "hf_abc";
  EXPECT_EQ(store->huggingFaceToken(), "hf_abc");
  EXPECT_TRUE(settings.boolean("keychain.adopted.huggingface.token", false));
  // One read serves both the adoption and the answer; the second call adds none.
  EXPECT_EQ(keyring.reads, 1);
  EXPECT_EQ(store->huggingFaceToken(), "hf_abc");
  EXPECT_EQ(keyring.reads, 1);
  EXPECT_EQ(huggingFaceTokensPage(), "https://huggingface.co/settings/tokens");
  // The parentheses around Query keep the macro from splitting its argument at the comma inside
  // the braces.
  EXPECT_EQ(SecretStore::query("relay.key"), (SecretStore::Query{"com.morvalen.Brevanto", "relay.key"}));
}

}  // namespace
}  // namespace brevanto
