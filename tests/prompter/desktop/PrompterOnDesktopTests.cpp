// The prompter on the desktop session (openbox, no compositing manager), used as a
// person uses it: keys and drags go through the X server (xdotool). A script read in
// auto mode starts after the 3-2-1 and scrolls; an edit saved by another program
// shows within a second or so; P shrinks it to the pill, which the window manager
// keeps above other windows on every desktop (xprop), which is dragged and resized
// by its ends, and which comes back where it was left after a restart.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "prompter/FrameClock.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillView.h"
#include "prompter/views/PrompterView.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kScript =
    "# Launch day\n\n## Hook\n\n[[HOOK Look at the lens]]\n\nThis is the day we finally ship the thing we have "
    "been building for months, and I want to show you exactly how it works.\n\n## Demo\n\nOpen the app and press "
    "record. It counts down, then everything you say is written down word by word.\n\n## Close\n\nThat's it.\n";

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

void screenshot(const std::string& name) {
  const fs::path png = fs::path(BV_BINARY_DIR) / "screenshots" / (name + ".png");
  fs::create_directories(png.parent_path());
  testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                       std::getenv("DISPLAY"), "-frames:v", "1", png.string()});
}

std::string windowProperties(const QWidget& window) {
  return testing::runCommand({"xprop", "-id", std::to_string(window.winId())}).out;
}

class PrompterOnDesktop : public testing::ScratchTest {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr) GTEST_SKIP() << "needs the desktop session CTest starts";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_prompter_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    writeFileAtomically(file, kScript);
  }
  std::unique_ptr<Settings> openSettings() {
    return std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
  }
  // The prompter with its window open, as the recorder's Script menu leaves it.
  struct Prompter {
    std::unique_ptr<Settings> settings;
    std::unique_ptr<PrompterModel> model;
    std::unique_ptr<PillController> pill;
    std::unique_ptr<PrompterView> window;
  };
  Prompter open() {
    Prompter p;
    p.settings = openSettings();
    p.model = std::make_unique<PrompterModel>();
    p.model->useSettings(*p.settings);
    p.model->load(file);
    p.pill = std::make_unique<PillController>(*p.model);
    p.window = std::make_unique<PrompterView>(*p.model);
    p.window->setWindowTitle(QStringLiteral("Prompter"));
    p.window->resize(1000, 640);
    p.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(p.window.get(), 10000));
    p.window->activateWindow();
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == p.window.get(); }));
    return p;
  }
  fs::path file = dir / "Launch.md";
};

TEST_F(PrompterOnDesktop, AScriptReadsInAutoModeAfterTheCountdownAndAnEditShowsWithinASecond) {
  Prompter p = open();
  PrompterModel& model = *p.model;
  // Kept on top by default, and at the normal level once "Keep on top" is off.
  EXPECT_TRUE(waitFor([&] { return windowProperties(*p.window).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
      << windowProperties(*p.window);
  model.setFloatOnTop(false);
  EXPECT_TRUE(waitFor([&] { return windowProperties(*p.window).find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
  model.setFloatOnTop(true);
  EXPECT_TRUE(waitFor([&] { return windowProperties(*p.window).find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
  model.setMode(PrompterModel::Mode::automatic);
  model.setSpeed(120);
  EXPECT_TRUE(model.isShown());
  testing::hands::key("space");
  ASSERT_TRUE(waitFor([&] { return model.countdown() == 3; }, 5s)) << "Space counts down";
  QApplication::processEvents();
  p.window->repaint();
  screenshot("prompter-desktop-countdown");
  ASSERT_TRUE(waitFor([&] { return model.isPlaying(); }, 6s));
  const double from = model.position();
  ASSERT_TRUE(waitFor([&] { return model.position() > from + 100; }, 5s)) << "it scrolls at its speed";
  screenshot("prompter-desktop-reading");

  // Another program saves an edit: it shows within a second or so, the place kept.
  const auto at = model.cursor();
  testing::runCommand(
      {"sh", "-c",
       "sleep 1; printf '# Launch day, take two\\n\\n## Hook\\n\\nA new first line.\\n' > '" + file.string() + "'"});
  ASSERT_TRUE(waitFor([&] { return model.scriptTitle() == "Launch day, take two"; }, 4s));
  EXPECT_TRUE(model.isPlaying()) << "reading goes on";
  EXPECT_LE(model.cursor(), std::max<std::int64_t>(at, 4));
  testing::hands::key("Escape");
  EXPECT_TRUE(waitFor([&] { return !model.isPlaying(); }, 5s));
}

TEST_F(PrompterOnDesktop, ThePillFloatsEverywhereIsDraggedAndResizedAndComesBackWhereItWasLeft) {
  QRect left;
  double width = 0;
  {
    Prompter p = open();
    PrompterModel& model = *p.model;
    testing::hands::key("p");
    ASSERT_TRUE(waitFor([&] { return model.isPill() && p.pill->panel() && p.pill->panel()->isVisible(); }))
        << "P shrinks it to the pill";
    QWidget* panel = p.pill->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 10000));
    EXPECT_FALSE(p.window->isVisible()) << "the window steps aside";
    // Above the rest, and on every desktop (openbox shows sticky as the desktop "all").
    ASSERT_TRUE(waitFor([&] { return windowProperties(*panel).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
        << windowProperties(*panel);
    const std::string props = windowProperties(*panel);
    EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
    screenshot("prompter-desktop-pill");

    // Dragged by its middle, far from home: it stays where it was let go.
    const QRect pill = p.pill->view()->pillRect().toRect().translated(panel->pos());
    const QPoint grab(pill.center().x() - pill.width() / 4, pill.center().y());
    const QRect before = panel->geometry();
    testing::hands::drag({{grab.x(), grab.y()},
                          {grab.x() + 20, grab.y() + 20},
                          {grab.x() + 120, grab.y() + 180},
                          {grab.x() + 150, grab.y() + 220}});
    ASSERT_TRUE(waitFor([&] { return panel->geometry().topLeft() != before.topLeft(); }, 5s));
    QTest::qWait(400);  // a snap home would have begun by now
    EXPECT_NEAR(panel->x() - before.x(), 150, 6);
    EXPECT_NEAR(panel->y() - before.y(), 220, 6);

    // Its right end dragged 40 to the right widens it by 80, about its middle.
    width = model.pillWidth();
    const QRect moved = p.pill->view()->pillRect().toRect().translated(panel->pos());
    const int edge = moved.right() - 5;
    testing::hands::drag(
        {{edge, moved.center().y()}, {edge + 10, moved.center().y()}, {edge + 40, moved.center().y()}});
    ASSERT_TRUE(waitFor([&] { return model.pillWidth() > width + 40; }, 5s));
    EXPECT_NEAR(model.pillWidth(), width + 80, 6);
    EXPECT_TRUE(model.pillSizedByUser());
    width = model.pillWidth();
    QApplication::processEvents();
    screenshot("prompter-desktop-pill-moved");
    left = panel->geometry();
    // A click on the pill gives it the keys; Alt+P is the full window again.
    const QRect now = p.pill->view()->pillRect().toRect().translated(panel->pos());
    testing::hands::click(now.center().x() - now.width() / 4, now.center().y());
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == panel; }, 5s));
    EXPECT_TRUE(waitFor([&] { return windowProperties(*panel).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
        << "still above once it has the keys";
    testing::hands::key("alt+p");
    ASSERT_TRUE(waitFor([&] { return !model.isPill() && p.window->isVisible(); })) << "Alt+P: the full window";
  }

  // After a restart the pill shows where it was left, at the size it was given.
  Prompter again = open();
  again.model->showPill();
  QWidget* panel = again.pill->panel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 10000));
  EXPECT_EQ(again.model->pillWidth(), width);
  EXPECT_NEAR(panel->x() + panel->width() / 2.0, left.x() + left.width() / 2.0, 2);
  EXPECT_NEAR(panel->y(), left.y(), 2);
}

}  // namespace
}  // namespace brevanto
