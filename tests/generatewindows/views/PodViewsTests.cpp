// The GPU set-up sheet and the pod footer, offscreen: the footer's line, dot and
// actions for each pod state, and the sheet's key saving against a keyring that can
// refuse, with its pickers on the pod manager's settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "generate/PodManager.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "generatewindows/views/PodFooter.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Kind = PodManager::Phase::Kind;
using State = PodFooter::State;
using Action = PodFooter::Action;

// Checks the footer and the GPU set-up sheet without a real pod or a real keyring. The footer's
// line, dot and actions are tried first through its static functions, on states built by hand with
// pod and noPod. The widget tests then use the Pods fixture, where one FakeKeyring lies behind the
// SecretStore and can be told to refuse writes or reads, and where NoPodAPI gives the manager an
// account with nothing on it. The sheet and the footer take the same manager and secrets, so a
// test changes either one and reads the effect from the widget, or clicks the widget and reads the
// effect from them.
State pod(Kind phase, std::optional<std::string> gpu, bool busy, std::string status, double spent, double idle = 10) {
  State s;
  s.hasRecord = true;
  s.gpu = std::move(gpu);
  s.phase = phase;
  s.busy = busy;
  s.statusText = std::move(status);
  s.spent = spent;
  s.idleMinutes = idle;
  return s;
}

// Leaves hasRecord at its default; hasKey then decides between the line that promises a pod and
// the one that says RunPod isn't connected.
State noPod(bool hasKey, double idle = 10) {
  State s;
  s.hasKey = hasKey;
  s.idleMinutes = idle;
  return s;
}

// A missing GPU name falls back to the word GPU, which is why the third line says it twice. While
// busy, "rendering" takes the place of the status and the idle rule is left out, as a pod at work
// isn't idle. Other status texts are put in lower case: "Setup Failed" reads "setup failed".
TEST(PodFooter, StatusLineTable) {
  // Edge cases sit among the plain ones. "RTX NVIDIA NVIDIA L4" becomes "RTX L4", so the maker's
  // name goes wherever it stands and however often. Idle minutes are cut, not rounded: 7.9 gives
  // 7. NAN gives 0 instead of reaching an integer conversion that has no defined result.
  const struct {
    State state;
    const char* line;
  } cases[] = {
      {pod(Kind::ready, "NVIDIA GeForce RTX 4090", false, "Ready", 0.42),
       "GPU \u00B7 GeForce RTX 4090 \u00B7 ready \u00B7 $0.42 so far \u00B7 deletes after 10 min idle"},
      {pod(Kind::ready, "NVIDIA GeForce RTX 4090", true, "Ready", 1.5),
       "GPU \u00B7 GeForce RTX 4090 \u00B7 rendering \u00B7 $1.50 so far"},
      {pod(Kind::creating, std::nullopt, false, "Starting a pod\u2026", 0),
       "GPU \u00B7 GPU \u00B7 starting a pod\u2026 \u00B7 $0.00 so far"},
      {pod(Kind::failed, "NVIDIA A40", false, "Setup Failed", 0.1),
       "GPU \u00B7 A40 \u00B7 setup failed \u00B7 $0.10 so far"},
      {pod(Kind::ready, "RTX NVIDIA NVIDIA L4", false, "Ready", 0, 7.9),
       "GPU \u00B7 RTX L4 \u00B7 ready \u00B7 $0.00 so far \u00B7 deletes after 7 min idle"},
      {noPod(true, 15), "Your GPU \u00B7 starts when you make something \u00B7 deletes after 15 min idle"},
      {noPod(false), "Your GPU \u00B7 RunPod not connected"},
      {noPod(true, NAN), "Your GPU \u00B7 starts when you make something \u00B7 deletes after 0 min idle"},
  };
  for (const auto& c : cases) EXPECT_EQ(PodFooter::statusLine(c.state), c.line);
}

TEST(PodFooter, DotAndActionsFollowThePhase) {
  testing::ensureOffscreenApplication();
  const QPalette palette;
  const QColor green = QColor::fromRgbF(0.20f, 0.78f, 0.35f), red = QColor::fromRgbF(1.0f, 0.23f, 0.19f);
  EXPECT_EQ(PodFooter::dotColor(Kind::ready, palette), green);
  EXPECT_EQ(PodFooter::dotColor(Kind::failed, palette), red);
  // Phases on the way to ready share one colour: found, creating and settingUp.
  EXPECT_EQ(PodFooter::dotColor(Kind::found, palette), PodFooter::dotColor(Kind::creating, palette));
  EXPECT_EQ(PodFooter::dotColor(Kind::found, palette), PodFooter::dotColor(Kind::settingUp, palette));
  EXPECT_EQ(PodFooter::dotColor(Kind::none, palette), PodFooter::dotColor(Kind::deleting, palette));
  // With no pod, or one being deleted, the dot is see-through, so it looks fainter than the
  // others.
  EXPECT_LT(PodFooter::dotColor(Kind::none, palette).alphaF(), 0.6);

  EXPECT_EQ(PodFooter::actions(noPod(false)), std::vector<Action>{Action::settings});
  // The extra parentheses keep the comma between the two actions from splitting the macro's
  // arguments.
  EXPECT_EQ(PodFooter::actions(pod(Kind::found, {}, false, "", 0)),
            (std::vector<Action>{Action::useIt, Action::deleteNow}));
  EXPECT_EQ(PodFooter::actions(pod(Kind::failed, {}, false, "", 0)), std::vector<Action>{Action::deleteNow});
  // Being busy changes the line but not the actions: a rendering pod can still be deleted.
  EXPECT_EQ(PodFooter::actions(pod(Kind::ready, {}, true, "", 0)), std::vector<Action>{Action::deleteNow});
}

// An account that holds no pods and can't make one. Status is unknown, the list is empty and a
// delete does nothing, so the tests never depend on a network.
class NoPodAPI : public PodAPI {
 public:
  // Without co_await or co_return this is a plain function, not a coroutine: it throws at the call
  // itself, not when the task is awaited.
  QCoro::Task<RunPod::Pod> create(QByteArray) override { throw std::runtime_error("no"); }
  QCoro::Task<std::optional<std::string>> status(std::string, std::string) override { co_return std::nullopt; }
  QCoro::Task<std::vector<RunPod::Pod>> listPods() override { co_return std::vector<RunPod::Pod>{}; }
  QCoro::Task<> deletePod(std::string) override { co_return; }
};

// The manager, the settings and the secrets that the sheet and the footer share. The order of the
// members matters: the folder must exist before the settings file is placed in it, and the
// settings before the secrets and the manager that are handed them. Destruction runs the other
// way, so the settings outlive both.
struct Pods {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  // The state file isn't there in a new scratch folder, so the manager starts without a record.
  PodManager pods{dir / "remix-pod.json",
                  [] { return std::optional<std::string>("#!/bin/bash\n"); },
                  {},
                  std::make_shared<NoPodAPI>(),
                  settings.get(),
                  PodManager::Secrets{},
                  PodManager::Timing{}};
};

TEST(GPUSetupSheet, SavesATrimmedKeyOrSaysItCouldNotAndKeepsWhatWasTyped) {
  testing::ensureOffscreenApplication();
  Pods p;
  int done = 0;
  // Refusing from the start makes the first save fail; the same sheet is used again below once
  // writes are allowed.
  p.keyring.refuseWrites = true;
  GPUSetupSheet sheet(p.pods, p.secrets, [&] { ++done; });
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  EXPECT_FALSE(sheet.saved());
  EXPECT_EQ(sheet.mainButton()->text(), "Save key");
  EXPECT_FALSE(sheet.mainButton()->isEnabled());
  // White space alone counts as no key, so the button stays disabled.
  sheet.keyField()->setText(" \t ");
  EXPECT_FALSE(sheet.mainButton()->isEnabled());
  EXPECT_EQ(sheet.keyField()->echoMode(), QLineEdit::Password);
  sheet.keyField()->setText("  rp_secret\n");
  EXPECT_TRUE(sheet.mainButton()->isEnabled());
  // Called directly; the key is trimmed on its way to the keyring, not in the field, which is why
  // the field's text is compared with its spaces and line break below.
  sheet.save();
  EXPECT_TRUE(sheet.saveFailed());
  EXPECT_TRUE(sheet.findChild<QWidget*>("saveFailed")->isVisible());
  bool said = false;
  for (const QLabel* label : sheet.findChild<QWidget*>("saveFailed")->findChildren<QLabel*>())
    said = said || label->text() == "Couldn't save the key to your keyring. Try again, or check the keyring.";
  EXPECT_TRUE(said) << "the keyring's sentence";
  EXPECT_EQ(sheet.keyField()->text(), "  rp_secret\n");
  // A failed save neither reports done nor closes the sheet, so the person can try again without
  // typing the key anew.
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(sheet.isVisible());
  testing::saveScreenshot(sheet, "gpu-setup-save-failed");
  sheet.keyField()->setText("  rp_secret ");
  EXPECT_FALSE(sheet.saveFailed());  // the edit clears it
  EXPECT_FALSE(sheet.findChild<QWidget*>("saveFailed")->isVisible());

  p.keyring.refuseWrites = false;
  sheet.save();
  EXPECT_TRUE(sheet.saved());
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(sheet.isVisible());
  // "  rp_secret " was typed last; the stored key has lost the spaces at both ends.
  EXPECT_EQ(p.secrets.string(secret_keys::runpodApiKey), "rp_secret");
}

TEST(GPUSetupSheet, AKeyringThatCannotBeReadSaysSoAndOffersNoKeyOverTheOneItMayHold) {
  testing::ensureOffscreenApplication();
  Pods p;
  // The key is there but can't be read. The sheet must tell this from having no key, or a new one
  // could be saved over it.
  p.keyring.items["runpod.apiKey"] = "rp_locked_away";
  p.keyring.unreadable = true;
  int done = 0;
  GPUSetupSheet sheet(p.pods, p.secrets, [&] { ++done; });
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  EXPECT_TRUE(sheet.unreadable());
  EXPECT_FALSE(sheet.saved());
  EXPECT_TRUE(sheet.findChild<QWidget*>("readFailed")->isVisible());
  bool said = false;
  for (const QLabel* label : sheet.findChild<QWidget*>("readFailed")->findChildren<QLabel*>())
    said = said || label->text() == "Couldn't read your keyring. Unlock it, then open GPU settings again.";
  EXPECT_TRUE(said) << "the keyring's sentence";
  EXPECT_FALSE(sheet.keyField()->isVisible()) << "no new key over the old";
  EXPECT_FALSE(sheet.findChild<QWidget*>("connected")->isVisible());
  EXPECT_FALSE(sheet.notNowButton()->isVisible());
  EXPECT_EQ(sheet.mainButton()->text(), "Done");
  EXPECT_TRUE(sheet.mainButton()->isEnabled());
  testing::saveScreenshot(sheet, "gpu-setup-read-failed");
  // Counted after the sheet is up, so the comparison below covers just what closing it does.
  const int writes = p.keyring.writes, removes = p.keyring.removes;
  // Return presses the main button, here Done, which closes the sheet without touching the
  // keyring.
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(p.keyring.writes, writes);
  EXPECT_EQ(p.keyring.removes, removes);
  EXPECT_EQ(p.keyring.items.at("runpod.apiKey"), "rp_locked_away");

  // Unlocked, the next sheet reads it: connected.
  p.keyring.unreadable = false;
  GPUSetupSheet again(p.pods, p.secrets, {});
  EXPECT_FALSE(again.unreadable());
  EXPECT_TRUE(again.saved());
  // This sheet is never shown, and isVisible would be false for every child of it. isHidden tells
  // whether the message itself was hidden.
  EXPECT_TRUE(again.findChild<QWidget*>("readFailed")->isHidden());
}

TEST(GPUSetupSheet, WithAKeyItSaysConnectedAndDoneOnlyCloses) {
  testing::ensureOffscreenApplication();
  Pods p;
  ASSERT_TRUE(p.secrets.set(std::string("rp_kept"), secret_keys::runpodApiKey));
  // Taken after the key is set, so that write isn't counted.
  const int writes = p.keyring.writes;
  int done = 0;
  GPUSetupSheet sheet(p.pods, p.secrets, [&] { ++done; });
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  EXPECT_TRUE(sheet.saved());
  EXPECT_TRUE(sheet.findChild<QWidget*>("connected")->isVisible());
  EXPECT_FALSE(sheet.keyField()->isVisible());
  EXPECT_FALSE(sheet.notNowButton()->isVisible());
  EXPECT_EQ(sheet.mainButton()->text(), "Done");
  testing::saveScreenshot(sheet, "gpu-setup-connected");
  sheet.mainButton()->click();
  EXPECT_EQ(done, 1);
  EXPECT_LE(p.keyring.writes - writes, 1);  // at most the one-time adoption
  EXPECT_EQ(p.secrets.string(secret_keys::runpodApiKey), "rp_kept");
}

TEST(GPUSetupSheet, PickersWriteThePodSettingsAndLeaveAnOddStoredValueUnpicked) {
  testing::ensureOffscreenApplication();
  Pods p;
  // 15 isn't among the picker's choices. The sheet must show nothing picked and leave the stored
  // value alone until the person picks.
  p.pods.setIdleMinutes(15);
  GPUSetupSheet sheet(p.pods, p.secrets, {});
  EXPECT_EQ(sheet.idlePicker()->currentIndex(), -1);
  EXPECT_EQ(p.pods.idleMinutes(), 15);
  EXPECT_EQ(sheet.capPicker()->currentText(), "$3 a session");
  EXPECT_EQ(sheet.idlePicker()->itemText(0), "5 min");
  sheet.idlePicker()->setCurrentIndex(2);
  // Qt emits activated only when a person picks an entry, not for setCurrentIndex, so the test
  // emits it by hand. Index 2 stands for 20 minutes.
  emit sheet.idlePicker()->activated(2);
  EXPECT_EQ(p.pods.idleMinutes(), 20);
  // The picker itself isn't moved here: the cap of 10 comes from the index that the signal
  // carries.
  emit sheet.capPicker()->activated(3);
  EXPECT_EQ(p.pods.sessionCap(), 10);
  EXPECT_TRUE(sheet.deleteOnQuitToggle()->isChecked());
  // setChecked emits toggled when the state changes, so no click is needed.
  sheet.deleteOnQuitToggle()->setChecked(false);
  EXPECT_FALSE(p.pods.deleteOnQuit());
  sheet.secureCloudToggle()->setChecked(false);
  EXPECT_FALSE(p.pods.secureCloud());

  // Escape goes through "Not now".
  int done = 0;
  GPUSetupSheet again(p.pods, p.secrets, [&] { ++done; });
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  QTest::keyClick(&again, Qt::Key_Escape);
  EXPECT_EQ(done, 1);
}

TEST(PodFooter, ShowsTheKeylessLineAndOpensTheSheet) {
  testing::ensureOffscreenApplication();
  Pods p;
  int opened = 0;
  PodFooter footer(p.pods, p.secrets, [&] { ++opened; });
  footer.resize(560, 24);
  footer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&footer));
  EXPECT_EQ(footer.shownLine(), "Your GPU \u00B7 RunPod not connected");
  // Finds the one visible button; a second one fails the check inside the loop, because settings
  // is already set by then.
  QPushButton* settings = nullptr;
  for (auto* b : footer.findChildren<QPushButton*>())
    if (b->isVisible()) {
      EXPECT_EQ(settings, nullptr);
      settings = b;
    }
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->text(), QString::fromUtf8(PodFooter::kSettings));
  settings->click();
  EXPECT_EQ(opened, 1);
  testing::saveScreenshot(footer, "pod-footer-not-connected");
  // The key is stored without going through the sheet, so refresh is called before the line is
  // read. The idle change further down needs no such call.
  ASSERT_TRUE(p.secrets.set(std::string("rp"), secret_keys::runpodApiKey));
  footer.refresh();
  EXPECT_EQ(footer.shownLine(), "Your GPU \u00B7 starts when you make something \u00B7 deletes after 10 min idle");
  // A new idle rule picked in the sheet shows at once.
  p.pods.setIdleMinutes(20);
  EXPECT_EQ(footer.shownLine(), "Your GPU \u00B7 starts when you make something \u00B7 deletes after 20 min idle");
}

}  // namespace
}  // namespace brevanto
