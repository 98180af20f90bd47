// What an outside agent sets up before a take, asking the whole program on a desktop
// session of its own (two synthetic cameras, one showing the tests' drawn face, and
// the session's sine tone as the microphone) through the program's agent server
// with the official MCP client (tests/support/mcp/delete-request.mjs):
// pre_record_check answers for the camera and microphone chosen now,
// recording_privacy's choice shows at once in the "Hide From Recording" menu of the
// small window standing in for the tray, a call naming an app that is not running
// changes nothing, and the next take leaves the desktop's icons out of its frames
// while another app's window and the person's own screen keep them. Screenshots of
// the menu and of the take go to <build>/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "../ProgramFixture.h"
#include "DesktopProgram.h"
#include "FacePicture.h"
#include "app/MenuBarModel.h"
#include "app/PrivacyMenuItems.h"
#include "assistant/server/AgentServer.h"
#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/bubble/CameraBubbleController.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/SyntheticCamera.h"
#include "foundation/Json.h"
#include "scenes/MenuBarItem.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Another program's window in one colour, by its window class, for as long as this
// lives; with `type` (a window type such as "desktop") the window manager is told
// what kind of window it is before it is shown.
class ColouredApp {
 public:
  ColouredApp(const std::string& className, const std::string& colour, const QRect& place, const std::string& type = {})
      : program_({"python3", "-c",
                  "import tkinter as t\n"
                  "r = t.Tk(className='" +
                      className + "')\nr.title('" + className + "')\nr.geometry('" + std::to_string(place.width()) +
                      "x" + std::to_string(place.height()) + "+" + std::to_string(place.x()) + "+" +
                      std::to_string(place.y()) + "')\nr.configure(bg='" + colour + "')\n" +
                      (type.empty() ? std::string() : "r.attributes('-type', '" + type + "')\n") + "r.mainloop()\n"}) {
    shown_ = !testing::hands::waitForWindows({.className = "^" + className + "$"}, 20s).empty();
  }
  bool shown() const { return shown_; }

 private:
  testing::StartedProgram program_;
  bool shown_ = false;
};

// The colour at the middle of `place` (screen pixels) in a picture of the whole
// screen `screen`, whatever size the picture was made at.
QColor middleOf(const QImage& picture, const QRect& screen, const QRect& place) {
  const double sx = double(picture.width()) / screen.width(), sy = double(picture.height()) / screen.height();
  return picture.pixelColor(int(place.center().x() * sx), int(place.center().y() * sy));
}
bool isGreen(const QColor& c) { return c.green() > 150 && c.red() < 80 && c.blue() < 80; }
bool isRed(const QColor& c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }

class RecordingChecksOnDesktop : public DesktopProgramFixture {
 protected:
  void launch() {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    PrivacyMenuItems::registerDefaults(*settings);
    auto o = options();
    auto synthetic = std::make_unique<SyntheticCameraSystem>();
    auto picture = std::make_shared<FacePicture>(1280, 720);
    SyntheticCamera face{"cam-face", "Face Camera", {syntheticFormat(1280, 720)}};
    face.draw = [picture](PixelBuffer& buffer, long) { picture->draw(buffer); };
    synthetic->add(face);
    synthetic->add({"cam-bars", "Bars Camera", {syntheticFormat(1280, 720)}});
    o.cameraSystem = std::move(synthetic);
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::shownAtRest(*window);
    auto& recorder = app().recorder();
    recorder.setCountdownEnabled(false);
    recorder.setCaptureSystemAudio(false);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          return !recorder.displays().empty() && recorder.cameras().size() == 2 &&
                 std::ranges::any_of(recorder.microphones(), [](const auto& m) { return m.id == "sine"; });
        },
        30s))
        << "the recorder lists the display, both cameras and the sine microphone";
    recorder.setMicrophoneID("sine");
    recorder.setCaptureMicrophone(true);
    // Setting up the next take, as on the recorder page: the camera bubble shows the
    // chosen camera, and the check looks at its picture.
    app().setRecorderSetupOpen(true);
    ASSERT_TRUE(testing::waitUntil([&] { return app().agentServer().isRunning(); }, 30s)) << "the agent server";
  }

  // One tool call as an outside agent; its answer's text, or nothing when it failed.
  std::pair<bool, std::string> agentCalls(const std::string& tool, const Json& arguments) {
    QProcess agent;
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()), "-",
                          QString::fromStdString(tool), QString::fromStdString(arguments.dump())});
    EXPECT_TRUE(agent.waitForStarted(10000));
    EXPECT_TRUE(testing::waitUntil([&] { return agent.state() == QProcess::NotRunning; }, 60s)) << tool << " came back";
    const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
    if (!said.is_object()) {
      ADD_FAILURE() << "the agent printed no answer to " << tool << " (exit " << agent.exitCode() << ")";
      return {false, {}};
    }
    return {!said.value("isError", true), said.value("text", std::string())};
  }

  // Chooses a camera and waits until the feed the check looks at is that camera's.
  void chooseCamera(const std::string& id) {
    app().recorder().setCameraID(id);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          const auto& feed = app().camera().feed();
          return feed && feed->deviceID() == id;
        },
        20s))
        << "the camera feed never became " << id;
  }

  // pre_record_check's issues, as words.
  std::vector<std::string> checkIssues() {
    const auto [ok, text] = agentCalls("pre_record_check", Json::object());
    EXPECT_TRUE(ok) << text;
    const Json answer = Json::parse(text, nullptr, false);
    std::vector<std::string> issues;
    if (!answer.is_object() || !answer.contains("issues")) {
      ADD_FAILURE() << "pre_record_check said: " << text;
      return issues;
    }
    for (const Json& i : answer["issues"]) issues.push_back(i.value("issue", std::string()));
    EXPECT_EQ(answer.value("ok", false), issues.empty()) << text;
    return issues;
  }

  // The stand-in's menu opened with its "Hide From Recording" submenu showing:
  // `inside` reads the submenu, then the screen around the menus is photographed.
  void withPrivacyMenuOpen(const std::string& shot, const std::function<void(QMenu*)>& inside) {
    MenuBarItem* item = program->menuBarItem();
    ASSERT_TRUE(item && item->window()) << "the small window stands in for the tray here";
    QWidget* standIn = item->window();
    testing::shownAtRest(*standIn);
    auto* button = standIn->findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    const QString title = QString::fromUtf8(MenuBarModel::kHideFromRecording.data());
    bool opened = false, read = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || opened) return;
      opened = true;
      watch.stop();
      try {
        testing::shownAtRest(*menu);
        QAction* privacy = nullptr;
        for (QAction* a : menu->actions())
          if (a->text() == title) privacy = a;
        if (!privacy || !privacy->menu()) throw std::runtime_error("the menu has no Hide From Recording");
        testing::moveHandled(*menu, menu->actionGeometry(privacy).center());
        if (!testing::waitUntil([&] { return privacy->menu()->isVisible(); }, 10s))
          throw std::runtime_error("Hide From Recording did not open");
        testing::shownAtRest(*privacy->menu());
        inside(privacy->menu());
        read = true;
        QRect area = standIn->frameGeometry() | menu->frameGeometry() | privacy->menu()->frameGeometry();
        area &= standIn->screen()->geometry();
        testing::saveScreenshot(
            standIn->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(), shot);
        for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) testing::keyHandled("Escape");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
    watch.start();
    testing::clickHandled(*button);
    EXPECT_TRUE(testing::waitUntil([&] { return opened && !QApplication::activePopupWidget(); }, 30s));
    EXPECT_TRUE(read);
  }

  // The ticks of the submenu's entries by their titles, the spotlight's apps among them.
  static std::map<std::string, bool> ticks(QMenu* menu) {
    std::map<std::string, bool> out;
    for (QAction* a : menu->actions()) {
      if (a->menu())
        for (const auto& [title, on] : ticks(a->menu())) out[title] = on;
      else if (a->isCheckable())
        out[a->text().toStdString()] = a->isChecked();
    }
    return out;
  }
};

TEST_F(RecordingChecksOnDesktop, AnAgentChecksTheDevicesAndLeavesTheDesktopIconsOutOfTheNextTake) {
  const QRect display = QGuiApplication::primaryScreen()->geometry();
  // Low on the screen, where the program's own windows do not stand.
  const QRect notesPlace(60, display.height() - 300, 320, 220), iconsPlace(460, display.height() - 300, 320, 220);
  ColouredApp notes("notes", "#00c000", notesPlace);
  ColouredApp icons("deskicons", "#d00000", iconsPlace, "desktop");
  ASSERT_TRUE(notes.shown() && icons.shown()) << "the app's window or the desktop's never showed";
  launch();
  auto& recorder = app().recorder();

  // The check before a take looks at the camera chosen now and hears the sine tone.
  chooseCamera("cam-bars");
  const std::vector<std::string> onBars = checkIssues();
  EXPECT_NE(std::ranges::find(onBars, "noFace"), onBars.end()) << "the bars show no face";
  EXPECT_EQ(std::ranges::find(onBars, "quietMic"), onBars.end()) << "the sine tone is heard";
  chooseCamera("cam-face");
  const std::vector<std::string> onFace = checkIssues();
  EXPECT_EQ(std::ranges::find(onFace, "noFace"), onFace.end()) << "the drawn face is seen";
  EXPECT_EQ(std::ranges::find(onFace, "quietMic"), onFace.end());

  // The setup closed, the bubble goes from over the tray's corner.
  app().setRecorderSetupOpen(false);
  ASSERT_TRUE(testing::waitUntil([&] { return !app().bubble().isShowing() && !app().bubbleUpdating(); }, 20s));

  // Nothing hidden yet; then the agent hides the desktop icons.
  const std::string iconsTitle(PrivacyMenuItems::kIconsTitle), noticesTitle(PrivacyMenuItems::kNotificationsTitle);
  withPrivacyMenuOpen("recording-privacy-menu-before", [&](QMenu* menu) {
    const auto on = ticks(menu);
    ASSERT_TRUE(on.contains(iconsTitle));
    EXPECT_FALSE(on.at(iconsTitle));
  });
  const auto [hid, said] = agentCalls("recording_privacy", {{"desktop_icons", true}});
  ASSERT_TRUE(hid) << said;
  const Json answer = Json::parse(said, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << said;
  EXPECT_EQ(answer,
            Json({{"desktopIcons", true}, {"notifications", false}, {"onScreen", false}, {"onlyApps", Json::array()}}));

  // Notes is running and found by its name in any case, Atlas is not: the call fails
  // and nothing of it is written, neither the switches nor the apps.
  const auto [refused, why] = agentCalls(
      "recording_privacy", {{"desktop_icons", false}, {"notifications", true}, {"only_apps", {"notes", "Atlas"}}});
  EXPECT_FALSE(refused);
  EXPECT_TRUE(why.starts_with("No running app called Atlas. Running: ")) << why;
  EXPECT_NE(why.find("otes"), std::string::npos) << "Notes is among the running apps: " << why;
  EXPECT_TRUE(app().settings().boolean(PrivacyMenuItems::kIconsKey, false));
  EXPECT_FALSE(app().settings().boolean(PrivacyMenuItems::kNotificationsKey, false));
  EXPECT_EQ(app().settings().text(PrivacyMenuItems::kSpotlightKey, ""), "");

  withPrivacyMenuOpen("recording-privacy-menu-after", [&](QMenu* menu) {
    const auto on = ticks(menu);
    ASSERT_TRUE(on.contains(iconsTitle) && on.contains(noticesTitle));
    EXPECT_TRUE(on.at(iconsTitle)) << "the agent's choice shows in the menu";
    EXPECT_FALSE(on.at(noticesTitle)) << "the refused call wrote nothing";
  });

  // The next take: Notes' window is in its frames, the desktop's icons are not; the
  // screen itself still shows them.
  app().toggleRecording();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == RecorderModel::Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("the take did not start");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 2s; }, 30s));
  const QImage onScreen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s))
      << recorder.errorMessage().value_or("");
  const fs::path take = recorder.lastRecording()->url;
  const fs::path still = dir / "take-frame.png";
  const auto extracted = testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "1.5", "-i",
                                              (take / "screen.mov").string(), "-frames:v", "1", still.string()},
                                             60s);
  ASSERT_EQ(extracted.status, 0) << "no frame of " << take;
  const QImage frame(QString::fromStdString(still.string()));
  ASSERT_FALSE(frame.isNull()) << "no frame of " << take;
  testing::saveScreenshot(frame, "recording-privacy-take-frame");
  testing::saveScreenshot(onScreen, "recording-privacy-screen-while-recording");
  const QColor inNotes = middleOf(frame, display, notesPlace), inIcons = middleOf(frame, display, iconsPlace);
  EXPECT_TRUE(isGreen(inNotes)) << "Notes is recorded: " << inNotes.name().toStdString();
  EXPECT_FALSE(isRed(inIcons)) << "the icons are left out: " << inIcons.name().toStdString();
  const QColor iconsShown = middleOf(onScreen, display, iconsPlace);
  EXPECT_TRUE(isRed(iconsShown)) << "the screen keeps its icons: " << iconsShown.name().toStdString();
}

}  // namespace
}  // namespace brevanto
