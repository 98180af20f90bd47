// The iPhone link with the desktop's keyring (a private GNOME Keyring, unlocked, made
// by run-with-keyring.sh present): a phone pairs over QUIC, and after a restart of
// the companion the computer has the same pin and key and still lists the phone;
// none of the secrets sits in a file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <QCoreApplication>
#include <QSettings>

#include "config/KeychainSecretBackend.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Base64.h"
#include "link/CompanionService.h"
#include "link/QuicLink.h"
#include "link/RemoteClient.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

bool anyFileHolds(const std::string& text) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(std::getenv("BV_PRIVATE_ROOT"),
                                                  fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(LinkKeyring, KeepsThePinAndThePairedPhoneAcrossARestart) {
  ASSERT_TRUE(secretServiceAvailable());
  const fs::path conf = fs::path(std::getenv("HOME")) / "link.conf";
  Settings settings(std::make_unique<QSettings>(QString::fromStdString(conf.string()), QSettings::IniFormat));
  settings.set("companionEnabled", true);
  auto companion = std::make_unique<CompanionService>(settings, CompanionService::SecretsOpener{}, 0);
  ASSERT_TRUE(companion->isRunning()) << companion->error().value_or("");
  const auto code = companion->newPairingCode();
  ASSERT_TRUE(code);

  // A phone on this computer pairs over QUIC with the code's link.
  SecretStore phoneSecrets(std::make_unique<MemorySecretBackend>(), settings);
  LinkStore phoneStore(phoneSecrets, settings);
  RemoteClient phone("Keyring phone", "phone.", phoneStore, settings);
  const auto parsed = PairingCode::parse(code->link());
  ASSERT_TRUE(parsed);
  LinkThread thread;
  std::mutex mutex;
  std::condition_variable changed;
  bool paired = false;
  QuicEndpoint::ClientEvents on;
  on.received = [&](std::string_view bytes) {
    for (const auto& event : phone.received(bytes))
      if (event.kind == RemoteClient::Event::Kind::paired) {
        const std::scoped_lock lock(mutex);
        paired = true;
        changed.notify_all();
      }
  };
  auto dialled = QuicEndpoint::dial(thread, "127.0.0.1", parsed->port, parsed->pin, on);
  dialled->send(phone.beginPairing(*parsed));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return paired; }));
  }
  dialled.reset();

  companion.reset();
  companion = std::make_unique<CompanionService>(settings, CompanionService::SecretsOpener{}, 0);
  ASSERT_TRUE(companion->isRunning()) << companion->error().value_or("");
  const auto again = companion->newPairingCode();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pin, code->pin) << "the certificate was kept";
  EXPECT_EQ(again->machineID, code->machineID);
  ASSERT_EQ(companion->devices().size(), 1u);
  EXPECT_EQ(companion->devices()[0].id, phone.deviceID());
  EXPECT_EQ(companion->devices()[0].name, "Keyring phone");

  // The keys live in the keyring only.
  EXPECT_FALSE(anyFileHolds("BEGIN PRIVATE KEY"));
  EXPECT_FALSE(anyFileHolds(base64Encode(companion->devices()[0].signingKey.data)));
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
