// Takes on a Wayland desktop: the program records the screen the desktop portal
// shares (a window of a known colour on the headless sway), the person's choice is
// kept for the next take, the person is told that our own controls will show, and
// where no portal can share the screen the take is refused in one sentence and
// nothing is saved, never a black recording.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include "capture/screen/OwnWindows.h"
#include "capture/screen/PortalScreenCast.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

std::vector<fs::path> bundlesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".brevn") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WaylandTake : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* session = std::getenv("BV_WAYLAND_SESSION");
    if (session == nullptr) GTEST_SKIP() << "needs the Wayland session that CTest starts for it (run it through ctest)";
    folder = session;
  }

  // The program, without any X display, with settings and data of the test's own.
  testing::ProgramRun record(const fs::path& into, std::vector<std::string> more = {}) {
    std::vector<std::string> command{"env",
                                     "-u",
                                     "DISPLAY",
                                     "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                                     "XDG_DATA_HOME=" + (scratch / "data").string(),
                                     BV_PROGRAM,
                                     "record",
                                     "--no-mic",
                                     "--into",
                                     into.string()};
    command.insert(command.end(), more.begin(), more.end());
    return runCommand(command, std::chrono::seconds(120));
  }

  // What the sway output shows now.
  QImage output() const {
    const fs::path file = scratch / "output.ppm";
    runCommand({"grim", "-t", "ppm", file.string()});
    return QImage(QString::fromStdString(file.string()));
  }

  fs::path folder;
  testing::ScratchFolder scratch;
};

TEST_F(WaylandTake, RecordsTheScreenThePortalSharesAndKeepsThePersonsChoice) {
  // A window of a known colour fills the output.
  QProcess window;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "wayland");
  environment.remove("DISPLAY");
  window.setProcessEnvironment(environment);
  window.start(BV_COLOUR_WINDOW, {"#e02020"});
  ASSERT_TRUE(window.waitForStarted(10'000));
  QElapsedTimer waited;
  waited.start();
  QColor shown;
  while (waited.elapsed() < 30'000) {
    const QImage now = output();
    if (!now.isNull()) shown = now.pixelColor(now.width() / 2, now.height() / 2);
    if (shown == QColor("#e02020")) break;
    QThread::msleep(200);
  }
  ASSERT_EQ(shown, QColor("#e02020")) << "the window never showed: " << window.readAllStandardError().toStdString();

  const fs::path takes = scratch / "Takes";
  const auto first = record(takes, {"--seconds", "3"});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto bundles = bundlesIn(takes);
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(first.out, bundles[0].string() + "\n");

  // Its pictures are the window's, not black.
  const fs::path frame = scratch / "frame.png";
  runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-ss", "1.5", "-i", (bundles[0] / "screen.mov").string(),
              "-frames:v", "1", frame.string()});
  const QImage picture(QString::fromStdString(frame.string()));
  ASSERT_FALSE(picture.isNull());
  testing::saveScreenshot(picture, "wayland-portal-take-frame");
  EXPECT_EQ(picture.size(), QSize(1280, 720));
  for (const QPoint at : {QPoint(640, 360), QPoint(100, 100), QPoint(1180, 620)}) {
    SCOPED_TRACE(at.x());
    const QColor c = picture.pixelColor(at);
    EXPECT_GT(c.red(), 180);
    EXPECT_LT(c.green(), 80);
    EXPECT_LT(c.blue(), 80);
  }
  const auto events = fileText(folder / "backend-events.log");
  EXPECT_NE(events.find("select restored=no\n"), std::string::npos) << events;

  // The next take restores the choice through the token the settings kept.
  const auto second = record(takes, {"--seconds", "1"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(bundlesIn(takes).size(), 2u);
  const auto after = fileText(folder / "backend-events.log");
  EXPECT_NE(after.find("select restored=yes\n"), std::string::npos) << after;
  EXPECT_NE(fileText(scratch / "config" / "Brevanto" / "Brevanto.conf").find("screenCastRestoreToken="),
            std::string::npos);

  window.terminate();
  window.waitForFinished(10'000);
}

// Nothing can be left out of what the portal shares, our own controls neither: the
// record command says so before its take starts.
TEST_F(WaylandTake, TheRecordCommandSaysBeforeTheTakeThatOurControlsWillShow) {
  const auto run = record(scratch / "Told", {"--seconds", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto told = run.err.find(kOwnWindowsShowText);
  ASSERT_NE(told, std::string::npos) << run.err;
  EXPECT_LT(told, run.err.find("Recording into")) << run.err;
  EXPECT_EQ(run.err.find(kOwnWindowsShowText, told + 1), std::string::npos) << "once: " << run.err;
}

// With only WAYLAND_DISPLAY the program's windows open on the Wayland desktop, under
// the application id its launcher entry names, and it quits on SIGTERM.
TEST_F(WaylandTake, TheProgramsWindowsOpenOnWaylandAlone) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((scratch / "config").string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((scratch / "data").string()));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(BV_PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted(10'000));
  const auto tree = [&] {
    std::string socket;
    for (const auto& e : fs::directory_iterator(folder / "run"))
      if (e.path().filename().string().starts_with("sway-ipc.")) socket = e.path().string();
    return runCommand({"swaymsg", "-s", socket, "-t", "get_tree"}).out;
  };
  QElapsedTimer waited;
  waited.start();
  std::string windows;
  while (waited.elapsed() < 60'000 && program.state() == QProcess::Running) {
    windows = tree();
    if (windows.find("\"app_id\": \"com.morvalen.Brevanto\"") != std::string::npos) break;
    QThread::msleep(250);
  }
  EXPECT_NE(windows.find("\"app_id\": \"com.morvalen.Brevanto\""), std::string::npos)
      << program.readAll().toStdString();
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(30'000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// A session bus where no portal answers: what the program meets on a desktop
// without xdg-desktop-portal, under XWayland as much as on Wayland alone.
TEST_F(WaylandTake, WithoutAPortalTheTakeIsRefusedInOneSentenceAndNothingIsSaved) {
  const fs::path config = scratch / "bus.conf";
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (scratch / "bus").string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  const auto bus = runCommand({"dbus-daemon", "--config-file=" + config.string(), "--fork", "--print-pid=1"});
  ASSERT_EQ(bus.status, 0) << bus.err;
  const std::string busAddress = "unix:path=" + (scratch / "bus").string();

  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"Wayland alone", {"-u", "DISPLAY"}},
      {"XWayland beside it", {"DISPLAY=:" + std::to_string(999)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path takes = scratch / c.name;
    std::vector<std::string> command{"env"};
    command.insert(command.end(), c.environment.begin(), c.environment.end());
    command.insert(command.end(),
                   {"DBUS_SESSION_BUS_ADDRESS=" + busAddress, "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                    "XDG_DATA_HOME=" + (scratch / "data").string(), BV_PROGRAM, "record", "--no-mic", "--seconds", "2",
                    "--into", takes.string()});
    const auto run = runCommand(command, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1);
    // The sentence is what it says last (the log may say more before it).
    EXPECT_TRUE(run.err.ends_with("\n" + std::string(PortalScreenCast::kNoPortalText) + "\n") ||
                run.err == std::string(PortalScreenCast::kNoPortalText) + "\n")
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(bundlesIn(takes).empty()) << "no take is saved";
  }
  runCommand({"kill", bus.out.substr(0, bus.out.find('\n'))});
}

}  // namespace
}  // namespace brevanto
