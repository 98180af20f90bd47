// The program in this process on the shared desktop session, its windows on the
// real display and driven with the real keyboard and pointer (xdotool), as a
// person would: File > New Recording stages the recorder page, a take that cannot
// start says why in the main window, and the recorder's source menu lists the
// windows of other programs as they open and close. Screenshots of the screen go
// to <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "../ProgramFixture.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "home/HomeView.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "support/Processes.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

void settle(std::chrono::milliseconds time = 700ms) { testing::waitUntil([] { return false; }, time); }

// What the screen shows inside a window's frame, saved for a person to look at.
void shoot(QWidget& window, const std::string& name) {
  const QRect frame = window.frameGeometry();
  const QPixmap shown = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                     frame.height());
  testing::saveScreenshot(shown.toImage(), name);
}

void press(const std::string& keys) {
  const auto run = testing::runCommand({"xdotool", "key", "--clearmodifiers", keys});
  ASSERT_EQ(run.status, 0) << run.err;
}

void click(QWidget& widget) {
  const QPoint centre = widget.mapToGlobal(widget.rect().center());
  const auto run = testing::runCommand(
      {"xdotool", "mousemove", "--sync", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
}

// Every action's text under a menu, its submenus' included.
QStringList texts(const QMenu& menu) {
  QStringList out;
  for (const QAction* action : menu.actions()) {
    out << action->text();
    if (action->menu()) out << texts(*action->menu());
  }
  return out;
}

class ProgramWindows : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_app_scenes_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    ProgramFixture::SetUp();
  }

  // The program with this desktop's screen, windows, sound and global shortcuts,
  // onboarding done; its main window in front.
  QWidget& startOnDesktop() {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto o = options();
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::runCommand({"xdotool", "windowactivate", "--sync", std::to_string(window->winId())});
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    settle();  // the window manager settles its frame
    return *window;
  }

  HomeView& home() { return *qobject_cast<HomeView*>(mainWindow()->findChild<HomeView*>()); }
  QAbstractButton& barButton(const char* name) {
    return *home().recorderPage()->bar()->findChild<QAbstractButton*>(name);
  }
};

TEST_F(ProgramWindows, FileNewRecordingStagesTheRecorderPage) {
  QWidget& window = startOnDesktop();
  ASSERT_FALSE(home().recorderPage()->isVisible()) << "the chat first";

  press("alt+f");
  ASSERT_TRUE(testing::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 10s))
      << "the File menu did not open";
  QMenu* file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  settle(400ms);
  shoot(window, "desktop-file-menu");
  EXPECT_EQ(file->actions().at(0)->text(), "New Recording");
  EXPECT_EQ(file->actions().at(1)->text(), "Open…");
  press("Return");  // the first item, highlighted

  ASSERT_TRUE(testing::waitUntil([&] { return app().recorderStaged(); }, 10s));
  settle();
  RecorderView& page = *home().recorderPage();
  EXPECT_TRUE(page.isVisible());
  EXPECT_FALSE(home().chat()->isVisible());
  ASSERT_NE(page.idleStatus(), nullptr);
  EXPECT_TRUE(page.backToChatButton()->isVisible());
  EXPECT_TRUE(barButton("source").isVisible()) << "what to record can be chosen before the first take";
  EXPECT_TRUE(barButton("record").isEnabled());
  shoot(window, "desktop-recorder-staged");
}

TEST_F(ProgramWindows, ATakeThatCannotStartSaysWhyInTheWindowBroughtToTheFront) {
  QWidget& window = startOnDesktop();
  auto& recorder = app().recorder();
  ASSERT_FALSE(recorder.displays().empty());
  // The microphone picked before was unplugged since.
  recorder.setCaptureMicrophone(true);
  recorder.setMicrophoneID("alsa_input.usb-Unplugged_Microphone-00.mono-fallback");
  // The person works in an editor and starts a take with the global shortcut.
  std::filesystem::create_directories(dir / "Talk.brevn");
  app().openProject(dir / "Talk.brevn");
  QWidget* editor = program->windows().window(SceneID::editor, dir / "Talk.brevn");
  ASSERT_NE(editor, nullptr);
  testing::runCommand({"xdotool", "windowactivate", "--sync", std::to_string(editor->winId())});
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor, 10000));
  press("ctrl+alt+r");

  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value(); }, 30s)) << "no take was tried";
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 30s));
  EXPECT_EQ(recorder.errorMessage(), "The microphone isn't available.");
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible() && window.isActiveWindow(); }, 10s))
      << "the main window comes to the front";
  settle();
  RecorderView& page = *home().recorderPage();
  EXPECT_TRUE(page.isVisible()) << "in place of the chat the take was started from";
  IdleStatus* idle = page.idleStatus();
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->noticeLabel()->isVisible());
  EXPECT_EQ(idle->noticeLabel()->text(), "The microphone isn't available.");
  shoot(window, "desktop-take-failed");

  click(*page.backToChatButton());
  ASSERT_TRUE(testing::waitUntil([&] { return home().chat()->isVisible(); }, 10s));
  EXPECT_EQ(recorder.errorMessage(), std::nullopt);
}

TEST_F(ProgramWindows, TheSourceMenuListsWindowsAsTheyOpenAndClose) {
  startOnDesktop();
  program->command("newRecording")->trigger();
  auto& recorder = app().recorder();
  const std::string title = "Shopping list " + std::to_string(::getpid());
  const auto listed = [&] {
    return std::ranges::any_of(recorder.windows(), [&](const auto& w) { return w.title == title; });
  };
  ASSERT_FALSE(listed());

  // Another program's window opens after the program started.
  testing::StartedProgram other({"xmessage", "-title", title, "-geometry", "400x200+80+80", "Milk, eggs, bread"});
  ASSERT_TRUE(testing::waitUntil(listed, 30s)) << "the new window is not listed";

  // The person opens the source menu: the window is there to pick.
  QStringList offered;
  QTimer look;
  look.setInterval(100);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    look.stop();
    offered = texts(*menu);
    for (QAction* action : menu->actions())
      if (action->menu() && texts(*action->menu()).contains(QString::fromStdString(title))) {
        menu->setActiveAction(action);
        action->menu()->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
      }
    QTimer::singleShot(800, [menu] {
      const QRect shown = menu->geometry().united(QRect(menu->geometry().topRight(), QSize(500, 300)));
      testing::saveScreenshot(
          QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
              .toImage(),
          "desktop-source-menu-new-window");
      menu->close();
    });
  });
  look.start();
  click(barButton("source"));
  ASSERT_TRUE(testing::waitUntil([&] { return !offered.isEmpty() && !QApplication::activePopupWidget(); }, 20s));
  EXPECT_TRUE(offered.contains(QString::fromStdString(title))) << offered.join(" | ").toStdString();

  other.sendSignal(SIGTERM);
  other.wait(10s);
  EXPECT_TRUE(testing::waitUntil([&] { return !listed(); }, 30s)) << "the closed window is still listed";
}

}  // namespace
}  // namespace brevanto
