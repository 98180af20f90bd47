#pragma once
// What the Posts window's and the publish sheet's tests share: settings and a keyring
// of their own, the accounts and posts in a scratch folder, and a scheduler whose
// clock stands still at noon in New York on Wednesday 4 March 2026 and whose videos
// all measure 40 seconds.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>
#include <QSettings>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "publishing/PostScheduler.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

inline const std::chrono::system_clock::time_point kPostsNow = std::chrono::system_clock::from_time_t(1'772'643'600);

class PostsFixture : public ::testing::Test {
 protected:
  using Connected = std::tuple<const char*, SocialPlatform, const char*>;  // id, platform, name

  explicit PostsFixture(std::initializer_list<Connected> connected)
      : settings(
            std::make_unique<QSettings>(QString::fromStdString((scratch / "s.conf").string()), QSettings::IniFormat)),
        secrets(std::make_unique<FakeKeyring>(keyring), settings),
        accounts(scratch / "Brevanto", settings, secrets),
        posts(scratch / "Brevanto"),
        scheduler(posts, accounts, environment()) {
    ensureOffscreenApplication();
    for (const auto& [id, platform, name] : connected) {
      SocialAccount a;
      a.id = id;
      a.platform = platform;
      a.name = name;
      a.remoteID = id;
      accounts.upsert(a, SocialCredential{"t", std::nullopt, std::nullopt, {}});
    }
  }
  static PostScheduler::Environment environment() {
    PostScheduler::Environment env;
    env.now = [] { return kPostsNow; };
    env.probe = [](const std::filesystem::path&) { return VideoProbe{40, 1920, 1080, 1000}; };
    return env;
  }

  ScratchFolder scratch;
  Keyring keyring;
  Settings settings;
  SecretStore secrets;
  AccountStore accounts;
  PostStore posts;
  PostScheduler scheduler;
};

}  // namespace brevanto::testing
