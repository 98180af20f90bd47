// Global shortcuts through the desktop portal, as a Wayland desktop that offers the
// GlobalShortcuts interface answers (a stand-in portal on a private bus): each name
// bound with its default combination, its handler run when the shortcut is let
// go, and a refusal told in one sentence.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "app/PortalGlobalShortcuts.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// SetUp starts a bus for each test and startPortal puts a portal on it only when a test asks, so a
// test can also look at the bus while it has none. The scratch folder is declared first and so
// destroyed last, after the QProcess whose log lies in it.
class PortalShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    std::ofstream(scratch / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:path=" << (scratch / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    // With --fork the command returns once the daemon runs in the background, and --print-pid=1
    // writes its process id to standard output, from where TearDown gets the id to kill.
    const auto bus = testing::runCommand(
        {"dbus-daemon", "--config-file=" + (scratch / "bus.conf").string(), "--fork", "--print-pid=1"});
    ASSERT_EQ(bus.status, 0) << bus.err;
    busPid = bus.out.substr(0, bus.out.find('\n'));
    address = QString::fromStdString("unix:path=" + (scratch / "bus").string());
  }
  void TearDown() override {
    // The portal ends before the bus it talks to, and the wait lets the QProcess be destroyed with
    // no child still running.
    if (portal.state() != QProcess::NotRunning) {
      portal.kill();
      portal.waitForFinished(10'000);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    // The id is still empty when the daemon did not start, because SetUp stops before setting it
    // and TearDown runs all the same.
    if (!busPid.empty()) testing::runCommand({"kill", busPid});
  }

  std::string log() const {
    std::ifstream in(scratch / "portal.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void startPortal(QStringList arguments = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    portal.setProcessEnvironment(environment);
    portal.start("/usr/bin/python3", QStringList{BV_SOURCE_DIR "/tests/app/shortcuts/fake-shortcuts-portal.py",
                                                 QString::fromStdString((scratch / "portal.log").string())} +
                                         arguments);
    ASSERT_TRUE(portal.waitForStarted(10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().starts_with("ready\n"); }, 20'000)) << log();
  }
  // Qt hands back the open connection when the name is already known, so repeated calls share one
  // connection until TearDown drops it by name.
  QDBusConnection bus() { return QDBusConnection::connectToBus(address, connectionName); }

  testing::ScratchFolder scratch;
  std::string busPid;
  QString address;
  const QString connectionName = QStringLiteral("portal-shortcuts-test");
  QProcess portal;
};

TEST_F(PortalShortcuts, EachNameIsBoundWithItsCombinationAndActsWhenLetGo) {
  EXPECT_FALSE(PortalGlobalShortcuts::offered(bus())) << "a bus without the portal offers none";
  startPortal();
  EXPECT_TRUE(PortalGlobalShortcuts::offered(bus()));

  PortalGlobalShortcuts shortcuts(bus());
  // Binding is answered through the event loop, which qWaitFor keeps turning; the checks below
  // need the final answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shortcuts.settled(); }, 20'000));
  EXPECT_TRUE(shortcuts.problems().empty());
  EXPECT_EQ(shortcuts.shortcut(ShortcutName::toggleRecording), defaultKeys(ShortcutName::toggleRecording));
  EXPECT_EQ(shortcuts.shortcut(ShortcutName::addMarker), defaultKeys(ShortcutName::addMarker));
  EXPECT_NE(log().find("bind toggleRecording " +
                       PortalGlobalShortcuts::trigger(defaultKeys(ShortcutName::toggleRecording)).toStdString() + "\n"),
            std::string::npos)
      << log();
  // The log check above builds its expected text with trigger() itself, so this literal is what
  // pins the format: modifiers in capitals, the letter in lower case.
  EXPECT_EQ(PortalGlobalShortcuts::trigger(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_R)),
            "CTRL+ALT+r");

  int toggles = 0, markers = 0;
  shortcuts.onKeyUp(ShortcutName::toggleRecording, [&] { ++toggles; });
  shortcuts.onKeyUp(ShortcutName::addMarker, [&] { ++markers; });
  auto press = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/test", "org.brevanto.Test", "Press");
  press << QStringLiteral("toggleRecording");
  ASSERT_EQ(bus().call(press).type(), QDBusMessage::ReplyMessage);
  // The reply to Press does not show that the handler ran, so the count is waited for. The marker
  // count then shows that the other handler stayed quiet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return toggles == 1; }, 10'000));
  EXPECT_EQ(markers, 0);
}

TEST_F(PortalShortcuts, ADesktopThatRefusesTheBindingIsToldInOneSentence) {
  startPortal({"refuse"});
  PortalGlobalShortcuts shortcuts(bus());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shortcuts.settled(); }, 20'000));
  EXPECT_EQ(shortcuts.problems(), std::vector<std::string>{std::string(PortalGlobalShortcuts::kRefusedText)});
  // After a refusal no name may still report its default combination as if it were bound.
  for (const ShortcutName name : ShortcutName::all) EXPECT_EQ(shortcuts.shortcut(name), std::nullopt) << name.name;
}

}  // namespace
}  // namespace brevanto
