#include <gtest/gtest.h>

#include <QSettings>

#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

// A keyring that can be made to refuse or to be unreadable.
struct Keyring final : SecretBackend {
  std::map<std::string, std::string> items;
  bool refuseWrites = false, refuseRemoves = false, unreadable = false;
  std::vector<std::string> calls;
  Read read(const std::string& account) override {
    if (unreadable) return {Status::failed, {}};
    const auto it = items.find(account);
    return it == items.end() ? Read{Status::notFound, {}} : Read{Status::ok, it->second};
  }
  Status write(const std::string& account, const std::string& value) override {
    calls.push_back("write " + account);
    if (refuseWrites) return Status::failed;
    items[account] = value;
    return Status::ok;
  }
  Status remove(const std::string& account) override {
    calls.push_back("remove " + account);
    if (refuseRemoves) return Status::failed;
    return items.erase(account) ? Status::ok : Status::notFound;
  }
};

class KeychainServiceTest : public testing::ScratchTest {
 protected:
  KeychainServiceTest() {
    auto backend = std::make_unique<Keyring>();
    keyring = backend.get();
    store = std::make_unique<SecretStore>(std::move(backend), settings);
    KeychainService::useStore(store.get());
  }
  ~KeychainServiceTest() override { KeychainService::useStore(nullptr); }

  Settings settings{
      std::make_unique<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::IniFormat)};
  Keyring* keyring;
  std::unique_ptr<SecretStore> store;
  const std::string account = *LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount();
};

TEST_F(KeychainServiceTest, SavingReplacesReadingFindsAndAnEmptyKeyRemoves) {
  EXPECT_EQ(KeychainService::read(account), std::nullopt);
  EXPECT_FALSE(KeychainService::exists(account));
  EXPECT_EQ(KeychainService::save("sk-one", account), 0);
  EXPECT_EQ(KeychainService::save("sk-two", account), 0);
  EXPECT_EQ(KeychainService::read(account), "sk-two");
  EXPECT_EQ(keyring->items.size(), 1u);
  EXPECT_EQ(KeychainService::save("", account), 0);
  EXPECT_FALSE(KeychainService::exists(account));
  EXPECT_EQ(KeychainService::save("", account), 0) << "removing what is not there succeeds";
  EXPECT_TRUE(KeychainService::removeSucceeds(account));
  EXPECT_EQ(KeychainService::save(std::string("bad\xff", 4), account), KeychainService::kParameterError);
}

TEST_F(KeychainServiceTest, ARefusedSaveKeepsTheOldKey) {
  ASSERT_TRUE(KeychainService::saveSucceeds("sk-old", account));
  keyring->calls.clear();
  keyring->refuseWrites = true;
  EXPECT_EQ(KeychainService::save("sk-new", account), KeychainService::kNotAvailable);
  EXPECT_EQ(keyring->calls, std::vector<std::string>{"write " + account}) << "nothing is removed before the write";
  EXPECT_EQ(KeychainService::read(account), "sk-old");
  keyring->refuseRemoves = true;
  EXPECT_EQ(KeychainService::remove(account), KeychainService::kNotAvailable);
  EXPECT_EQ(KeychainService::read(account), "sk-old");
}

TEST_F(KeychainServiceTest, AKeyringThatCannotBeReadIsToldApartFromNoKey) {
  keyring->unreadable = true;
  EXPECT_EQ(KeychainService::lookup(account).state, SecretStore::Lookup::State::unavailable);
  EXPECT_EQ(KeychainService::read(account), std::nullopt);
}

TEST(KeychainServiceText, StatusesReadAsSentences) {
  EXPECT_EQ(KeychainService::errorMessage(-25300), "The key was not found in the keyring (status -25300)");
  EXPECT_EQ(KeychainService::errorMessage(-25291),
            "The keyring could not be reached, is locked, or refused the change (status -25291)");
  EXPECT_EQ(KeychainService::errorMessage(-99999), "Keyring error (status -99999)");
  EXPECT_EQ(KeychainService::Account::elevenLabs, "tessaran.tts.elevenlabs.apiKey");
}

}  // namespace
}  // namespace brevanto
