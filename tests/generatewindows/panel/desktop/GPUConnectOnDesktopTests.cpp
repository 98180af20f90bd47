// A new person with no RunPod key connects the GPU from the flows home on the desktop
// session: the pod footer's "GPU settings…", the key typed into the set-up sheet and
// saved with Return, into GNOME Keyring on a bus of the test's own, where secret-tool
// finds it; the footer and a flow's run bar then take the GPU as connected.
// Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

// GLib's shared session-bus connection ends the program when its bus goes; the
// keyring's bus goes before this program does.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include "config/KeychainSecretBackend.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "editor/GenerateSheet.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "generatewindows/views/PodFooter.h"
#include "support/DesktopHands.h"
#include "support/PrivateKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

class NoPodAPI : public PodAPI {
 public:
  QCoro::Task<RunPod::Pod> create(QByteArray) override { throw std::runtime_error("no"); }
  QCoro::Task<std::optional<std::string>> status(std::string, std::string) override { co_return std::nullopt; }
  QCoro::Task<std::vector<RunPod::Pod>> listPods() override { co_return std::vector<RunPod::Pod>{}; }
  QCoro::Task<> deletePod(std::string) override { co_return; }
};

void clickOn(QWidget* widget) {
  const QPoint p = widget->mapToGlobal(widget->rect().center());
  testing::hands::click(p.x(), p.y());
}

QPushButton* visibleButton(QWidget& root, const QString& text) {
  for (auto* b : root.findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == text) return b;
  return nullptr;
}

GPUSetupSheet* shownSetup() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* sheet = qobject_cast<GPUSetupSheet*>(w); sheet && sheet->isVisible()) return sheet;
  return nullptr;
}

const char* kFlow = R"({"id": "paint", "title": "Paint a sky", "summary": "A new sky over your photo",
  "category": "scenes", "symbol": "photo", "licence": {"name": "MIT"}, "modelSets": [], "output": "image",
  "estimatedSeconds": 30, "inputs": [{"key": "photo", "label": "Photo", "kind": "image"}],
  "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "photo"}}},
            "4": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}}})";

TEST(GPUConnectOnDesktop, ANewPersonConnectsTheGPUFromTheFooterAndTheKeyringHoldsTheKey) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder dir;
  // The keyring's bus is this process's session bus, so the person's own is never reached.
  testing::PrivateKeyring keyring(dir / "keyring", dir / "home");
  ASSERT_TRUE(keyring.ready());
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(keyring.address()));
  static int argc = 1;
  static char name[] = "test_generatewindows_panel_desktop";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  ASSERT_TRUE(secretServiceAvailable()) << "GNOME Keyring answers on the test's bus";
  // The keyring's reader (libsecret, through GLib) stays when the test's bus goes: the
  // shared connection, held to the end so that libsecret is given this one.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    g_dbus_connection_set_exit_on_close(bus, FALSE);
  ASSERT_EQ(keyring.lookup(std::string(secret_keys::runpodApiKey)), std::nullopt) << "a new person has no key";

  auto settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  SecretStore secrets{std::make_unique<KeychainSecretBackend>(std::string(SecretStore::kService)), *settings};
  PodManager pods{dir / "remix-pod.json",
                  [] { return std::optional<std::string>("#!/bin/bash\n"); },
                  {},
                  std::make_shared<NoPodAPI>(),
                  settings.get(),
                  PodManager::Secrets{},
                  PodManager::Timing{}};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  center.catalog().setCatalogDocument(FlowCatalog::Document::fromJson(
      {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array({parseJson(kFlow)})}}));

  GenerateSheet::Environment e;
  e.center = &center;
  e.formServices = [&] {
    FlowFormModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir / "scratch";
    return s;
  };
  e.home = [&](std::function<void()> close, std::function<void(RecordingRecipe)>) -> QWidget* {
    GenerateHome::Environment shown;
    shown.settings = settings.get();
    shown.secrets = &secrets;
    shown.close = std::move(close);
    return new GenerateHome(center, std::move(shown));
  };
  GenerateSheet sheet(std::move(e));
  sheet.setWindowTitle("Flows");
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  sheet.activateWindow();

  auto* footer = sheet.findChild<PodFooter*>();
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->shownLine(), QStringLiteral("Your GPU \u00B7 RunPod not connected"));
  QPushButton* settingsButton = visibleButton(*footer, QString::fromUtf8(PodFooter::kSettings));
  ASSERT_NE(settingsButton, nullptr) << "GPU settings… is offered";
  testing::shootWindow(sheet, "desktop-gpu-connect-1-not-connected");

  // "GPU settings…" opens the set-up sheet with an empty key field and "Save key" off.
  clickOn(settingsButton);
  GPUSetupSheet* setup = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (setup = shownSetup()) != nullptr; }, 5000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));
  EXPECT_FALSE(setup->saved());
  EXPECT_EQ(setup->mainButton()->text(), QStringLiteral("Save key"));
  EXPECT_FALSE(setup->mainButton()->isEnabled());
  EXPECT_TRUE(setup->notNowButton()->isVisible());
  EXPECT_EQ(setup->keyField()->echoMode(), QLineEdit::Password);
  testing::shootWindow(*setup, "desktop-gpu-connect-2-sheet");

  // The key typed with spaces around it, then Return.
  clickOn(setup->keyField());
  ASSERT_TRUE(QTest::qWaitFor([&] { return setup->keyField()->hasFocus(); }, 5000));
  testing::hands::type("  rp_live_7Qx2  ");
  ASSERT_TRUE(QTest::qWaitFor([&] { return setup->keyField()->text() == "  rp_live_7Qx2  "; }, 5000))
      << setup->keyField()->text().toStdString();
  EXPECT_TRUE(setup->mainButton()->isEnabled());
  testing::shootWindow(*setup, "desktop-gpu-connect-3-typed");
  const QPointer<GPUSetupSheet> open(setup);
  testing::hands::key("Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 10000)) << "the sheet closes";

  // The keyring holds the trimmed key, as another program reads it.
  EXPECT_EQ(keyring.lookup(std::string(secret_keys::runpodApiKey)), std::optional<std::string>("rp_live_7Qx2"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return footer->shownLine() ==
               QStringLiteral("Your GPU \u00B7 starts when you make something \u00B7 deletes after 10 min idle");
      },
      5000))
      << footer->shownLine().toStdString();
  EXPECT_NE(visibleButton(*footer, QString::fromUtf8(PodFooter::kSettings)), nullptr) << "still no pod: its settings";
  testing::shootWindow(sheet, "desktop-gpu-connect-4-connected");

  // A flow's run bar no longer asks to connect: what is missing is the photo.
  sheet.open("paint");
  ASSERT_NE(sheet.formView(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.formView()->isVisible(); }, 5000));
  EXPECT_EQ(sheet.formView()->actionButton()->text(), QStringLiteral("Add photo"));
  testing::shootWindow(sheet, "desktop-gpu-connect-5-form");
}

}  // namespace
}  // namespace brevanto
