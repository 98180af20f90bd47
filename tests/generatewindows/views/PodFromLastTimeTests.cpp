// A pod left running from last time, met through the pod footer against the RunPod
// stand-in: "Use it" follows its set-up until it is ready; "Delete now" deletes it
// from the account.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/PodManager.h"
#include "generate/ReadyPod.h"
#include "generatewindows/views/PodFooter.h"
#include "support/FakeKeyring.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Kind = PodManager::Phase::Kind;

// Sets up a pod left over from an earlier run and drives the footer's two offers against a
// scripted RunPod account. LeftPod puts the record on disk and a pod of the same id on the account
// before it makes the PodManager, so the manager meets both as soon as it exists. The tests then
// click the footer's buttons and check three sides of the result: the manager's phase, the
// footer's line and buttons, and the account's count of deletes. The work goes on in the event
// loop, so each outcome is waited for with qWaitFor before it is checked.
struct LeftPod {
  bool app = [] {
    testing::ensureOffscreenApplication();
    return true;
  }();
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  testing::ServiceStandIn service;
  std::shared_ptr<testing::RunPodAccount> account = testing::scriptRunPodAccount(service, [] {
    testing::RunPodScript script;
    // The pod reports installing before ready, so following it has to go through a set-up that
    // isn't finished yet.
    script.statusLines = {"installing", "ready"};
    return script;
  }());
  // The footer is built on a reference to this manager. Declared later, it is destroyed first.
  std::unique_ptr<PodManager> pods;
  int setups = 0;
  std::unique_ptr<PodFooter> footer;

  LeftPod() {
    testing::ensureOffscreenApplication();
    keyring.items["runpod.apiKey"] = "rp_key";
    // The same token stands in the keyring, in the record and on the account's pod below; a change
    // to one needs the others changed too.
    keyring.items["runpod.podToken.left1"] = "t0ken";
    // What an earlier run left: the record on disk, the pod on the account.
    PodManager::Record r;
    r.id = "left1";
    r.gpu = "NVIDIA GeForce RTX 4090";
    r.ratePerHour = 0.59;
    // Created now at $0.59 an hour: half a cent takes about 30 seconds, so the first test still
    // reads $0.00 so far.
    r.createdAt = r.lastActivity = std::chrono::system_clock::now();
    r.sets = {"set"};
    r.token = "t0ken";
    const auto state = dir / "support" / "remix-pod.json";
    std::filesystem::create_directories(state.parent_path());
    writeFileAtomically(state, r.toJson().dump());
    account->addPod("left1", "brevanto-remix-aaaaaaaa", "t0ken");
    auto api = testing::standInRunPodAPI(service);
    const PodManager::Timing timing = testing::quickPodTiming();
    // The record and the account's pod must be in place by now, because the tests expect
    // Kind::found right after construction, without waiting.
    pods = std::make_unique<PodManager>(
        state, [] { return std::optional<std::string>("#!/bin/bash\n"); }, std::vector<std::chrono::seconds>{}, api,
        settings.get(), PodManager::Secrets{{}, {}, &secrets}, timing,
        [this] { return service.address("/{pod}-{port}"); });
    footer = std::make_unique<PodFooter>(*pods, secrets, [this] { ++setups; });
    footer->resize(900, 28);
    footer->show();
  }
  // Gives nullptr for a button that exists but is hidden, so the tests can check that an action
  // isn't offered.
  QPushButton* button(const char* text) const {
    for (QPushButton* b : footer->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(text) && b->isVisible()) return b;
    return nullptr;
  }
};

TEST(PodFromLastTime, UseItFollowsTheLeftPodUntilItIsReady) {
  LeftPod p;
  ASSERT_EQ(p.pods->phase().kind, Kind::found) << p.pods->statusText();
  EXPECT_EQ(p.footer->shownLine().toStdString(),
            "GPU \u00B7 GeForce RTX 4090 \u00B7 a pod from last time is still running \u00B7 $0.00 so far");
  ASSERT_NE(p.button(PodFooter::kUseIt), nullptr);
  ASSERT_NE(p.button(PodFooter::kDeleteNow), nullptr);
  EXPECT_EQ(p.button(PodFooter::kSettings), nullptr) << "with a pod, no GPU settings link";
  testing::saveScreenshot(*p.footer, "pod-footer-found");
  QTest::mouseClick(p.button(PodFooter::kUseIt), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.pods->phase().kind == Kind::ready; }, 15000)) << p.pods->statusText();
  // The footer's line is waited for separately, since it may change later than the manager's
  // phase.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.footer->shownLine().contains(QStringLiteral(" \u00B7 ready \u00B7 ")); }));
  EXPECT_TRUE(p.footer->shownLine().endsWith(QStringLiteral("deletes after 10 min idle")))
      << p.footer->shownLine().toStdString();
  EXPECT_EQ(p.button(PodFooter::kUseIt), nullptr) << "a followed pod is no longer offered";
  EXPECT_NE(p.button(PodFooter::kDeleteNow), nullptr);
  EXPECT_EQ(p.account->deletes(), 0);
}

TEST(PodFromLastTime, DeleteNowDeletesTheLeftPod) {
  LeftPod p;
  ASSERT_EQ(p.pods->phase().kind, Kind::found);
  ASSERT_NE(p.button(PodFooter::kDeleteNow), nullptr);
  EXPECT_EQ(p.button(PodFooter::kDeleteNow)->accessibleName(), QString::fromUtf8(PodFooter::kDeleteNowAccessible));
  QTest::mouseClick(p.button(PodFooter::kDeleteNow), Qt::LeftButton);
  // Deleting is over only when the phase is none and the record is gone too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.pods->phase().kind == Kind::none && !p.pods->record(); }, 15000))
      << p.pods->statusText();
  EXPECT_EQ(p.account->deletes(), 1);
  EXPECT_TRUE(p.account->pods().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.button(PodFooter::kSettings) != nullptr; }));
  EXPECT_EQ(p.button(PodFooter::kDeleteNow), nullptr);
  // The API key is still in the keyring, so the line promises a new pod and doesn't say that
  // RunPod isn't connected.
  EXPECT_EQ(p.footer->shownLine().toStdString(),
            "Your GPU \u00B7 starts when you make something \u00B7 deletes after 10 min idle");
}

}  // namespace
}  // namespace brevanto
