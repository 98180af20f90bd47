#pragma once
// The program started as its own process on a desktop session of its own, with a
// home, settings, data and runtime folder of its own, its start-up steps in the
// log; and what the window manager shows of it.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>

#include "support/DesktopHands.h"
#include "support/FreePort.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {

// The program started with a home, settings and data of its own, its start-up
// steps in the log.
class DesktopProgram : public testing::ScratchTest {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_app_desktop";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs inside the tests' desktop session";
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(2000);
    }
    // A key the program quits on goes down, the program and its window go, and the
    // key's release, sent to that window, is lost: the key would stay down in the
    // session's X server, repeating into the next test's program (Ctrl+Q quit it).
    try {
      testing::hands::keyUp("ctrl+alt+shift+q");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // The folders the program keeps its things in; `dataHome` in place of its own.
  std::map<std::string, std::string> folders(const std::filesystem::path& dataHome = {}) const {
    std::map<std::string, std::string> out{
        {"HOME", (dir / "home").string()},
        {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
        {"XDG_DATA_HOME", dataHome.empty() ? (dir / "home" / ".local" / "share").string() : dataHome.string()},
        {"XDG_RUNTIME_DIR", (dir / "runtime").string()}};
    for (const auto& [key, folder] : out) std::filesystem::create_directories(folder);
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    return out;
  }

  // The program's settings: its agent server on a port of the test's own (programs
  // of tests side by side would all take the default one), and `more`.
  void writeSettings(const std::string& more = {}) const {
    const auto file = settingsFile();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[General]\nagentServer.port=" << agentPort << "\n" << more;
  }
  std::filesystem::path settingsFile() const { return dir / "home" / ".config" / "Brevanto" / "Brevanto.conf"; }

  // The settings of a person who has been through the welcome.
  void completeOnboarding() const { writeSettings("hasCompletedOnboarding=true\n"); }

  void start(const QStringList& arguments = {}) {
    if (!std::filesystem::exists(settingsFile())) writeSettings();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [key, value] : folders()) env.insert(QString::fromStdString(key), QString::fromStdString(value));
    env.insert("QT_LOGGING_RULES", "com.morvalen.Brevanto.app.debug=true");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    clock.start();
    process.start(BV_PROGRAM, arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
  }

  // Waits for a line of the program's log that contains `text`; returns the time
  // since the start.
  qint64 waitForLine(const std::string& text, int timeoutMs = 15000) {
    QElapsedTimer waited;
    waited.start();
    while (log.find(text) == std::string::npos && waited.elapsed() < timeoutMs) {
      if (process.state() == QProcess::NotRunning) break;
      process.waitForReadyRead(100);
      log += process.readAll().toStdString();
    }
    return log.find(text) == std::string::npos ? -1 : clock.elapsed();
  }

  // The steps the log names, in order.
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    static const std::regex step("Start-up: (\\w+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), step); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  }

  // The program's main window, found by its title.
  std::string mainWindowID() {
    const auto found = testing::hands::waitForWindows(
        {.name = "^Brevanto$", .pid = static_cast<int>(process.processId()), .all = true}, std::chrono::seconds(10));
    return found.empty() ? std::string() : found.front();
  }

  QRect geometry(const std::string& window) {
    const auto shown = testing::hands::windowPlace(window);
    return {shown.x, shown.y, shown.width, shown.height};
  }

  // Another launch of the program beside the first, with the same folders (or
  // `dataHome` for its data), run to its end.
  testing::ProgramRun launch(const std::vector<std::string>& arguments, const std::filesystem::path& dataHome = {}) {
    std::vector<std::string> command{BV_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    testing::StartedProgram launched(command, folders(dataHome));
    return launched.wait(std::chrono::seconds(60));
  }

  int exitStatus(int timeoutMs) {
    if (!process.waitForFinished(timeoutMs)) return -100;
    log += process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  QProcess process;
  QElapsedTimer clock;
  std::string log;
  const int agentPort = testing::freePort();
};

}  // namespace brevanto
