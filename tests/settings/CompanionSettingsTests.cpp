/*
 * Drives the companion settings panel by setting state straight on a CompanionService and then
 * reading the panel's widgets by object name. State set before open() is there when the panel
 * first shows, while a change made to an open panel needs tick() before the widgets are read. Some
 * checks skip the panel and call the view's static functions with hand-made services or takes. The
 * pairing test also writes the QR image to disk and decodes it with the external zbarimg program,
 * which has to be installed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>

#include "design/BVButton.h"
#include "settings/CompanionSettingsView.h"
#include "settings/SettingsTabTest.h"
#include "support/Processes.h"

namespace brevanto {
namespace {

using Take = CompanionService::PendingTake;

class CompanionSettings : public testing::SettingsTabTest<CompanionSettingsView> {
 protected:
  CompanionService& service() { return app().companion(); }
  // The link running with a host that hands out numbered codes.
  void running() {
    service().setLinkState(true, true, std::nullopt);
    // The callback captures the fixture and reads hostGivesCodes each time it is called, so a test
    // can turn codes off after running() and before open().
    service().makePairingCode = [this]() -> std::optional<PairingCode> {
      if (!hostGivesCodes) return std::nullopt;
      PairingCode code;
      code.machineID = Uuid::random();
      code.machineName = "Studio Computer";
      // The counter goes up before it is used, so the first token is "token-1". A fresh token each
      // time is what guarantees that a renewed link differs from the one before.
      code.token = "token-" + std::to_string(++codes);
      code.host = "192.168.1.20";
      code.port = 7879;
      // Three 0xfb bytes split into the six-bit values 62, 63, 47 and 59: "+/v7" in plain base64,
      // "-_v7" in the URL-safe alphabet.
      code.pin.data = std::string(32, '\xfb');  // bytes whose base64 needs '+' and '/'
      return code;
    };
  }
  // The tab looks at the service on the service's tick.
  void tick() { QTest::qWait(static_cast<int>(CompanionService::kTick.count()) + 100); }
  // The id is random on each call, so two devices with the same name are still different. Keep the
  // returned object to refer to its id later. pairedAt is in seconds since the Unix epoch.
  static TrustedDevice device(const std::string& name, double pairedAt) {
    TrustedDevice d;
    d.id = Uuid::random();
    d.name = name;
    d.pairedAt.seconds = pairedAt;
    return d;
  }
  static Take take(Take::State state, std::string id, std::optional<std::string> project = std::nullopt,
                   std::optional<std::string> message = std::nullopt) {
    Take t;
    t.id = std::move(id);
    t.deviceName = "Sam's iPhone";
    t.state = state;
    t.projectName = std::move(project);
    t.message = std::move(message);
    return t;
  }

  bool hostGivesCodes = true;
  // Counts codes handed out. A call refused through hostGivesCodes returns before the increment
  // and leaves it alone.
  int codes = 0;
};

TEST_F(CompanionSettings, TheStatusRowFollowsTheLink) {
  struct Case {
    bool enabled, running;
    std::optional<std::string> error;
    int connected;
    const char* status;  // empty: the spinner
  };
  // The error wins over the running flag: the fourth row is running and still shows the error, not
  // "Ready". Enabled but not running, with no error, gives the empty text.
  const Case cases[] = {
      {true, false, std::nullopt, 0, ""},
      {true, true, std::nullopt, 0, "Ready"},
      {true, true, std::nullopt, 3, "3 connected"},
      {true, true, "The link couldn't listen on the network.", 0, "The link couldn't listen on the network."},
      {true, false, "The link couldn't listen on the network.", 0, "The link couldn't listen on the network."},
  };
  for (const Case& c : cases) {
    // A fresh service for each row keeps an error or a connected set from leaking into the next
    // one.
    CompanionService probe;
    probe.setLinkState(c.enabled, c.running, c.error);
    std::set<Uuid> connected;
    for (int i = 0; i < c.connected; ++i) connected.insert(Uuid::random());
    // The paired list stays empty on purpose: "3 connected" has to come from the size of the
    // connected set.
    probe.setDevices({}, connected);
    EXPECT_EQ(CompanionSettingsView::statusText(probe), QString::fromUtf8(c.status)) << c.status;
  }
  // Off: only the switch; starting: the spinner and no other section.
  open();
  EXPECT_FALSE(part<QCheckBox>("companionEnabled")->isChecked());
  EXPECT_FALSE(shown("companionStatus"));
  EXPECT_FALSE(shown("statusSpinner"));
  EXPECT_FALSE(shown("pairingSection"));
  service().setLinkState(true, false, std::nullopt);
  // The panel is already open, so it sees the new link state only at the service's next tick.
  tick();
  EXPECT_TRUE(part<QCheckBox>("companionEnabled")->isChecked());
  EXPECT_TRUE(shown("statusSpinner"));
  EXPECT_FALSE(shown("pairingSection"));
  EXPECT_FALSE(shown("companionLists"));
}

TEST_F(CompanionSettings, PairingShowsTheLinkAsAQRCodeRenewedOnItsTimerAndCopied) {
  running();
  open();
  ASSERT_TRUE(shown("pairingSection"));
  ASSERT_TRUE(service().pairingCode()) << "asked for as the panel shows";
  EXPECT_EQ(codes, 1);
  EXPECT_EQ(view->renewTimer().intervalAsDuration(), std::chrono::seconds(110));
  EXPECT_TRUE(view->renewTimer().isActive());
  EXPECT_TRUE(part<QLabel>("pairingQR")->property("hasCode").toBool());
  EXPECT_EQ(part<QLabel>("machineName")->text(), QStringLiteral("Studio Computer"));
  // The timer's turn: a new code.
  const std::string first = service().pairingCode()->link();
  // Cuts the wait from 110 seconds to 20 ms so the renewal happens within the test.
  view->renewTimer().setInterval(20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return codes == 2; }, 3000));
  // Back to the long interval before the link is read. Left at 20 ms, the timer would keep
  // replacing the code, and both the link comparisons and the final count of 3 would fail.
  view->renewTimer().setInterval(CompanionSettingsView::kRenewEvery);
  const std::string link = service().pairingCode()->link();
  EXPECT_NE(link, first);
  // The link's payload is URL-safe base64 without padding.
  const std::string payload = link.substr(PairingCode::kLinkPrefix.size());
  ASSERT_TRUE(link.starts_with(PairingCode::kLinkPrefix));
  // npos means no character falls outside the alphabet, so a '+', '/' or '=' padding fails here.
  EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
      << payload;
  EXPECT_EQ(PairingCode::parse(link), service().pairingCode());

  // The copy button puts exactly the link on the clipboard, then turns back.
  auto* copy = part<BVButton>("copyPairingLink");
  ASSERT_TRUE(shown("copyPairingLink"));
  copy->click();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(copied->text().toStdString(), link);
  // Plain text must be the sole format, with no HTML or URL variant beside it.
  EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
  EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return copy->text() == QStringLiteral("Copy Pairing Link"); }, 3000));

  // The QR code reads back as the link.
  const auto file = dir / "pairing.png";
  ASSERT_TRUE(part<QLabel>("pairingQR")->pixmap().toImage().save(QString::fromStdString(file.string())));
  const auto read = testing::runCommand({"zbarimg", "-q", "--raw", file.string()});
  ASSERT_EQ(read.status, 0) << read.err;
  // zbarimg ends its output with a newline, which is cut off before comparing. With empty output,
  // npos + 1 wraps to 0 and the result is an empty string, which doesn't match the link.
  EXPECT_EQ(read.out.substr(0, read.out.find_last_not_of('\n') + 1), link);
  settle();
  testing::saveScreenshot(*view, "settings-iphone");

  // Leaving the tab ends the loop; coming back asks at once.
  view->hide();
  EXPECT_FALSE(view->renewTimer().isActive());
  view->show();
  // One code from open(), one from the shortened timer and one from showing the panel again.
  EXPECT_EQ(codes, 3);
}

TEST_F(CompanionSettings, WithoutACodeTheSquareWaitsAndTheStepsStayAlone) {
  running();
  hostGivesCodes = false;
  open();
  EXPECT_FALSE(service().pairingCode());
  EXPECT_FALSE(part<QLabel>("pairingQR")->property("hasCode").toBool());
  EXPECT_FALSE(shown("machineName"));
  EXPECT_FALSE(shown("copyPairingLink"));
  EXPECT_EQ(view->findChildren<QLabel*>(QStringLiteral("pairingStep")).size(), 3);
}

TEST_F(CompanionSettings, PairedPhonesTakesAndTransfersAreListedWithinTheirLimits) {
  running();
  const TrustedDevice idle = device("Old iPhone", 1'767'225'600);  // 2026-01-01
  const TrustedDevice angle = device("Sam's iPhone", 1'767'225'600);
  // Only the second phone is in the connected set. Rows keep the order of this list, so rows[0] is
  // the idle phone and rows[1] the camera angle.
  service().setDevices({idle, angle}, {angle.id});
  CompanionService::CameraAngle camera;
  // The camera carries its phone's id as text, and the same text is the key checked in
  // selectedCameras() after the click.
  camera.id = angle.id.text();
  camera.name = angle.name;
  service().setCameras({{camera.id, camera}});
  // One take in each of five states. The recording and placed ones get no line, which leaves three
  // texts below, in the order given here.
  service().setTakes({take(Take::State::recording, "1"), take(Take::State::waitingForFile, "2", "Demo"),
                      take(Take::State::receiving, "3", "Demo"), take(Take::State::placed, "4"),
                      take(Take::State::failed, "5")});
  // Seven transfers against a limit of six rows. Only the last one added has a progress value, so
  // finding a single progress bar proves that the newest was kept and the oldest dropped.
  for (int i = 0; i < 7; ++i)
    service().addTransfer({"Photo " + std::to_string(i), "Sam's iPhone", std::chrono::system_clock::now(),
                           i == 6 ? "Receiving\u2026" : "Saved to the Inbox", true,
                           i == 6 ? std::optional<double>(0.4) : std::nullopt});
  open();

  const auto rows = view->findChildren<QWidget*>(QStringLiteral("deviceRow"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("deviceStatus"))->text(), QStringLiteral("Paired Jan 1, 2026"));
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("stateDot"))->property("dotColor"),
            QStringLiteral("notConnected"));
  EXPECT_EQ(rows[0]->findChild<QCheckBox*>(), nullptr) << "no camera angle, no checkbox";
  EXPECT_TRUE(rows[1]->findChild<QLabel*>(QStringLiteral("deviceStatus"))->text().startsWith("Camera angle: "));
  auto* record = rows[1]->findChild<QCheckBox*>(QStringLiteral("recordWithNextTake"));
  ASSERT_NE(record, nullptr);
  record->click();
  EXPECT_TRUE(service().selectedCameras().contains(angle.id.text()));

  QStringList takeTexts;
  for (auto* label : view->findChildren<QLabel*>(QStringLiteral("takeState"))) takeTexts << label->text();
  EXPECT_EQ(takeTexts, (QStringList{QStringLiteral("Waiting for the file from Sam's iPhone"),
                                    QStringLiteral("Receiving from Sam's iPhone\u2026"), QStringLiteral("Failed")}));
  QStringList names;
  for (auto* label : view->findChildren<QLabel*>(QStringLiteral("takeName"))) names << label->text();
  // The last listed take is the failed one, made without a project name, so it falls back to
  // "Take".
  EXPECT_EQ(names.back(), QStringLiteral("Take"));

  EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("transferRow")).size(), 6);
  ASSERT_EQ(view->findChildren<QProgressBar*>(QStringLiteral("transferProgress")).size(), 1) << "the newest arrives";
  view->resize(660, 1000);
  settle();
  testing::saveScreenshot(*view, "settings-iphone-phones");
}

TEST_F(CompanionSettings, TheTakesListKeepsTheLastFiveStillToCome) {
  std::vector<Take> takes;
  // Ids run from "0" to "7". Keeping the last five drops "0" to "2" and leaves "3" to "7" in their
  // original order.
  for (int i = 0; i < 8; ++i) takes.push_back(take(Take::State::receiving, std::to_string(i)));
  const auto shown = CompanionSettingsView::takesShown(takes);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown.front().id, "3");
  EXPECT_EQ(shown.back().id, "7");
  EXPECT_TRUE(CompanionSettingsView::takesShown({take(Take::State::placed, "p")}).empty());
  // The empty braces leave the project unset so that the text lands in the message. A failed take
  // with a message shows it in place of the plain "Failed".
  const auto failed = CompanionSettingsView::takeLine(take(Take::State::failed, "f", {}, "The file was cut short."));
  EXPECT_EQ(failed.text, QStringLiteral("The file was cut short."));
  EXPECT_TRUE(failed.warning);
}

}  // namespace
}  // namespace brevanto
