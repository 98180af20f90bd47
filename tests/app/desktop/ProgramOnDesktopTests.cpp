#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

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
  }

  void start(const QStringList& arguments = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* key, const std::filesystem::path& path) {
      std::filesystem::create_directories(path);
      env.insert(key, QString::fromStdString(path.string()));
    };
    set("HOME", dir / "home");
    set("XDG_CONFIG_HOME", dir / "home" / ".config");
    set("XDG_DATA_HOME", dir / "home" / ".local" / "share");
    set("XDG_RUNTIME_DIR", dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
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
    const auto found = testing::runCommand({"timeout", "10", "xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                                            std::to_string(process.processId()), "--name", "^Brevanto$"});
    std::string id = found.out.substr(0, found.out.find('\n'));
    return id;
  }

  QRect geometry(const std::string& window) {
    const auto shown = testing::runCommand({"xdotool", "getwindowgeometry", "--shell", window});
    const auto value = [&](const std::string& key) {
      const auto at = shown.out.find(key + "=");
      return at == std::string::npos ? -1 : std::stoi(shown.out.substr(at + key.size() + 1));
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
  }

  int exitStatus(int timeoutMs) {
    if (!process.waitForFinished(timeoutMs)) return -100;
    log += process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  QProcess process;
  QElapsedTimer clock;
  std::string log;
};

TEST_F(DesktopProgram, StartsInOrderAndQuitsAtOnceOnSigterm) {
  start();
  ASSERT_GE(waitForLine("Main window drawn"), 0) << log;
  const auto seen = steps();
  const std::vector<std::string> expected{
      "updater", "delegate", "settingsImport", "fonts", "desktopCover", "permissions", "transcription", "prompter",
      "memory", "recipes", "layouts", "publisher", "coach", "generate", "kitchen", "skills", "scriptDrafts",
      "shooting", "hud", "storage", "camera", "recorder", "library", "looks", "onProjectMoved", "launchRecovery",
      "settings", "takeCallbacks", "brainScheduler", "prompterWiring", "tools", "agentServer", "relay", "companion",
      "publisherStarted", "shortcuts", "phaseObservation", "bubbleObservation", "lookHooks", "windowWatchers",
      "appModel", "shared", "modelCatalog", "flowCatalog", "scenes", "menuBarItem", "mainWindow"};
  EXPECT_EQ(seen, expected);

  const std::string window = mainWindowID();
  ASSERT_FALSE(window.empty()) << log;
  const QRect frame = geometry(window);
  EXPECT_EQ(frame.size(), QSize(1000, 680));

  // A real screenshot of the desktop: the window is drawn where the window manager put it.
  const auto shot = (std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "desktop-main-window.png");
  std::filesystem::create_directories(shot.parent_path());
  testing::runTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                    std::getenv("DISPLAY"), "-frames:v", "1", shot.string()});
  const QImage desktop(QString::fromStdString(shot.string()));
  ASSERT_FALSE(desktop.isNull());
  const QColor inside = desktop.pixelColor(frame.center());
  EXPECT_GT(inside.lightness(), 200) << "the main window's light background, not the bare desktop";

  const auto before = clock.elapsed();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(exitStatus(5000), 0) << log;
  EXPECT_LT(clock.elapsed() - before, 2000) << "an idle quit is immediate";
  EXPECT_NE(log.find("Quitting on signal 15"), std::string::npos) << log;
}

TEST_F(DesktopProgram, KeepsItsMinimumSizeAndQuitsOnCtrlQ) {
  start();
  ASSERT_GE(waitForLine("Main window drawn"), 0) << log;
  const std::string window = mainWindowID();
  ASSERT_FALSE(window.empty());
  // The window manager follows a resize the window allows, and stops one it does not.
  const auto resize = [&](int width, int height) {
    const QSize before = geometry(window).size();
    testing::runCommand({"timeout", "5", "xdotool", "windowsize", window, std::to_string(width), std::to_string(height)});
    QElapsedTimer settle;
    settle.start();
    QSize now = geometry(window).size();
    while (settle.elapsed() < 2000 && now == before) now = geometry(window).size();
    return now;
  };
  const QSize allowed = resize(900, 620);
  EXPECT_EQ(allowed, QSize(900, 620));
  const QSize smallest = resize(300, 200);
  EXPECT_EQ(smallest.width(), 760);
  EXPECT_GE(smallest.height(), 500) << "500 and the menu bar";
  EXPECT_LT(smallest.height(), 560);

  testing::runCommand({"xdotool", "windowactivate", "--sync", window});
  testing::runCommand({"xdotool", "key", "--clearmodifiers", "--window", window, "ctrl+q"});
  EXPECT_EQ(exitStatus(5000), 0) << log;
}

TEST_F(DesktopProgram, WithoutADisplayItListsItsCommands) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(BV_PROGRAM, {});
  ASSERT_TRUE(process.waitForFinished(10000));
  const std::string out = process.readAll().toStdString();
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_NE(out.find("Usage:"), std::string::npos) << out;
  EXPECT_NE(out.find("brevanto info PROJECT.brevn"), std::string::npos) << out;
}

}  // namespace
}  // namespace brevanto
