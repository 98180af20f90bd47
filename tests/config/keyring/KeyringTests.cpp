// The secret store against the desktop's keyring, run by run-with-keyring.sh with a
// private bus and home: "present" talks to a real GNOME Keyring; "absent" and
// "bus-only" have no keyring service and must keep keys in memory only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>

#include "config/KeychainSecretBackend.h"
#include "config/SecretStore.h"
#include "foundation/Files.h"
#include "foundation/Sha256.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

std::string mode() {
  const char* m = std::getenv("BV_SECRET_SERVICE");
  return m ? m : "";
}

fs::path privateRoot() { return std::getenv("BV_PRIVATE_ROOT"); }

// A secret no file could hold by chance.
std::string freshSecret(const std::string& name) {
  return "bv-" + name + "-" +
         sha256Hex(sha256(name + std::to_string(QCoreApplication::applicationPid()))).substr(0, 16);
}

// Every file under the run's private root that holds the text.
std::vector<fs::path> filesHolding(const std::string& text) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(privateRoot(), fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

// What secret-tool finds for a key of the program: the stored text, or none.
std::optional<std::string> secretTool(const std::string& key) {
  QProcess tool;
  tool.start("secret-tool",
             {"lookup", "server", QString::fromUtf8(SecretStore::kService.data(), SecretStore::kService.size()), "user",
              QString::fromStdString(key)});
  if (!tool.waitForFinished(10'000) || tool.exitStatus() != QProcess::NormalExit) return std::nullopt;
  if (tool.exitCode() != 0) return std::nullopt;
  return tool.readAllStandardOutput().toStdString();
}

std::unique_ptr<SecretStore> launch(Settings& settings) {
  return std::make_unique<SecretStore>(std::make_unique<KeychainSecretBackend>(std::string(SecretStore::kService)),
                                       settings);
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mode() != "present") GTEST_SKIP() << "needs run-with-keyring.sh present";
  }
  Settings settings{std::make_unique<QSettings>(QString::fromStdString((privateRoot() / "settings.conf").string()),
                                                QSettings::IniFormat)};
};

TEST_F(Keyring, StoreReadAndDeleteThroughTheKeyring) {
  ASSERT_TRUE(secretServiceAvailable());
  const std::string key = "agentServer.localToken";
  const std::string secret = freshSecret("passcode");
  auto store = launch(settings);
  EXPECT_EQ(store->lookup(key).state, SecretStore::Lookup::State::absent);

  ASSERT_TRUE(store->set(secret, key));
  EXPECT_EQ(secretTool(key), secret) << "an item of the program's service, one account per key";
  EXPECT_EQ(launch(settings)->string(key), secret) << "the next launch reads it from the keyring";

  const std::string replaced = freshSecret("replaced");
  ASSERT_TRUE(store->set(replaced, key));
  EXPECT_EQ(secretTool(key), replaced);

  ASSERT_TRUE(store->set("", key));
  EXPECT_EQ(secretTool(key), std::nullopt);
  EXPECT_EQ(launch(settings)->lookup(key).state, SecretStore::Lookup::State::absent);
  EXPECT_TRUE(filesHolding(secret).empty() && filesHolding(replaced).empty()) << "the keyring file is encrypted";
}

// Waits (at most 10 s, handling events: the keyring's signals come through them)
// until the store reads `wanted` for the key.
bool readsSoon(SecretStore& store, const std::string& key, const std::optional<std::string>& wanted) {
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    QCoreApplication::processEvents();
    if (store.string(key) == wanted) return true;
  }
  return false;
}

// A key saved or removed by another program (`brevanto llm key` while the program
// runs) is read anew: a new key is used, a removed one no longer sent.
TEST_F(Keyring, AChangeByAnotherProgramIsSeenWhileRunning) {
  const std::string key = "pexels.apiKey";
  auto store = launch(settings);
  ASSERT_TRUE(store->set(freshSecret("first"), key));
  EXPECT_EQ(store->string(key), freshSecret("first"));
  KeychainSecretBackend otherProgram{std::string(SecretStore::kService)};
  ASSERT_EQ(otherProgram.write(key, freshSecret("second")), SecretBackend::Status::ok);
  EXPECT_TRUE(readsSoon(*store, key, freshSecret("second")));
  // Removed by a program of another kind altogether.
  QProcess tool;
  tool.start("secret-tool",
             {"clear", "server", QString::fromUtf8(SecretStore::kService.data(), SecretStore::kService.size()), "user",
              QString::fromStdString(key)});
  ASSERT_TRUE(tool.waitForFinished(10'000));
  ASSERT_EQ(secretTool(key), std::nullopt);
  EXPECT_TRUE(readsSoon(*store, key, std::nullopt)) << "a removed key is no longer read";
}

TEST_F(Keyring, AdoptionResavesTheItemOnce) {
  const std::string key = "runpod.apiKey";
  KeychainSecretBackend earlierInstall{std::string(SecretStore::kService)};
  ASSERT_EQ(earlierInstall.write(key, freshSecret("runpod")), SecretBackend::Status::ok);
  auto store = launch(settings);
  store->adopt(key);
  EXPECT_TRUE(settings.boolean("keychain.adopted.runpod.apiKey", false));
  EXPECT_EQ(secretTool(key), freshSecret("runpod"));
  store->set(std::nullopt, key);
}

class NoKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mode() != "absent" && mode() != "bus-only") GTEST_SKIP() << "needs run-with-keyring.sh absent or bus-only";
  }
};

std::vector<std::string> warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg) warnings.push_back(message.toStdString());
}

TEST_F(NoKeyring, KeysStayInMemoryWithANoticeAndNeverInAFile) {
  EXPECT_FALSE(secretServiceAvailable());
  const auto previous = qInstallMessageHandler(keepWarnings);
  SecretStore& store = SecretStore::shared();
  SecretStore::shared();
  qInstallMessageHandler(previous);
  EXPECT_EQ(store.notice(), std::string(SecretStore::kNoKeyringNotice));
  EXPECT_EQ(warnings, std::vector<std::string>{std::string(SecretStore::kNoKeyringNotice)}) << "logged once";

  const std::string secret = freshSecret("memory");
  ASSERT_TRUE(store.set(secret, "cloudflare.apiToken"));
  EXPECT_EQ(store.readItem("cloudflare.apiToken").value, secret);
  store.adopt("cloudflare.apiToken");  // writes its flag into the settings file
  QCoreApplication::processEvents();   // QSettings writes its file from the event loop
  EXPECT_TRUE(fs::exists(privateRoot() / "home/.config" / Settings::relativeFile()));
  for (const auto& file : filesHolding(secret)) ADD_FAILURE() << file << " holds the secret";
}

TEST_F(NoKeyring, TheKeyringBackendFailsRatherThanFindingNothing) {
  KeychainSecretBackend keyring{std::string(SecretStore::kService)};
  EXPECT_EQ(keyring.read("relay.key").status, SecretBackend::Status::failed);
  EXPECT_EQ(keyring.write("relay.key", "x"), SecretBackend::Status::failed);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
