// While a take records, the screen stays awake and the computer does not sleep:
// a screensaver on the session bus sees the program's inhibition for the take
// alone, and loses it when the take ends or the program dies; logind (a stand-in
// the program reaches as its system bus) sees its sleep block held and let go the
// same way.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class SleepInhibition : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    screensaver.start("/usr/bin/python3", {BV_SOURCE_DIR "/tests/capture/takes/fake-sleep-services.py",
                                           QString::fromStdString(logFile.string())});
    ASSERT_TRUE(screensaver.waitForStarted(10'000));
    ASSERT_TRUE(waitForLine("ready")) << events();
    ASSERT_TRUE(waitForLine("ready login1")) << events();
  }
  void TearDown() override {
    screensaver.kill();
    screensaver.waitForFinished(10'000);
  }

  std::string events() const {
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool waitForLine(const std::string& line, int milliseconds = 60'000) const {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
      if (("\n" + events()).find("\n" + line + "\n") != std::string::npos) return true;
      QThread::msleep(50);
    }
    return false;
  }
  // The program recording into the scratch folder, with the desktop's environment.
  void startRecording(QProcess& recorder, QStringList arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((scratch / "config").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((scratch / "data").string()));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", environment.value("DBUS_SESSION_BUS_ADDRESS"));
    recorder.setProcessEnvironment(environment);
    arguments =
        QStringList{"record", "--no-mic", "--into", QString::fromStdString((scratch / "Takes").string())} + arguments;
    recorder.start(BV_PROGRAM, arguments);
    ASSERT_TRUE(recorder.waitForStarted(10'000));
  }

  testing::ScratchFolder scratch;
  fs::path logFile = scratch / "screensaver.log";
  QProcess screensaver;
};

TEST_F(SleepInhibition, HeldWhileTheTakeRecordsAndReleasedWhenItEnds) {
  QProcess recorder;
  startRecording(recorder, {"--seconds", "4"});
  ASSERT_TRUE(waitForLine("inhibit 1 Brevanto Recording a take")) << events();
  ASSERT_TRUE(waitForLine("block 1 sleep:idle Brevanto Recording a take block")) << events();
  EXPECT_EQ(events().find("uninhibit"), std::string::npos) << "held while the take records";
  EXPECT_EQ(events().find("released"), std::string::npos) << "held while the take records";
  ASSERT_TRUE(recorder.waitForFinished(120'000));
  EXPECT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().toStdString();
  EXPECT_TRUE(waitForLine("uninhibit 1", 10'000)) << events();
  EXPECT_TRUE(waitForLine("released 1", 10'000)) << events();
}

TEST_F(SleepInhibition, ReleasedWhenTheProgramDies) {
  QProcess recorder;
  startRecording(recorder, {});
  ASSERT_TRUE(waitForLine("inhibit 1 Brevanto Recording a take")) << events();
  ASSERT_TRUE(waitForLine("block 1 sleep:idle Brevanto Recording a take block")) << events();
  ::kill(static_cast<pid_t>(recorder.processId()), SIGKILL);
  ASSERT_TRUE(recorder.waitForFinished(10'000));
  EXPECT_TRUE(waitForLine("gone 1", 10'000)) << "the inhibition lived on the program's own connection\n" << events();
  EXPECT_TRUE(waitForLine("released 1", 10'000)) << "the sleep block lived on the program's own descriptor\n"
                                                 << events();
}

}  // namespace
}  // namespace brevanto
