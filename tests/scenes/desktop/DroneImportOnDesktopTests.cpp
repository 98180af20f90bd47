// Drone footage brought in as a person does it, on a desktop session of its own with
// the real pointer and keys: "From a Drone…" on the start screen, the card folder
// typed into the open panel, the flat-look question answered, the maker's .cube
// table added through its panel, and Import; the last project opens in its editor.
// Screenshots of each state go to <build>/screenshots.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "DesktopProgram.h"
#include "design/BVButton.h"
#include "director/DroneImportModel.h"
#include "home/DroneImportSheet.h"
#include "home/ImportVideoLine.h"
#include "support/DesktopHands.h"
#include "support/DroneLogs.h"
#include "support/MediaFiles.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the program with its data and config folders under the test's own `dir`, and works file
// panels from a timer. The test arms `answerPanel` before each click that opens a panel, then
// waits on the sheet's state rather than on the panel. `step_` carries the typing progress from
// one timer tick to the next, so one driver serves one panel at a time.
class DroneImportOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    // Set before the test body builds the program, so the table it stores lands under `dir`, where
    // the test looks for it.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
  }
  void TearDown() override {
    // The program goes first, so whatever it does while closing still sees the redirected folders.
    // GoogleTest runs TearDown after a skip too, when there is no program and the reset does
    // nothing.
    program.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    DesktopProgramFixture::TearDown();
  }
  // Answers the next open panel titled `title` by typing `path` into its name field
  // and pressing Return, as a person does; the panel runs its own event loop, so
  // this is driven from a timer inside it.
  void answerPanel(QTimer& driver, const QString& title, const fs::path& path, const std::string& shot) {
    // The same timer serves both panels. Without dropping the earlier connection, the first
    // panel's handler would also run and share `step_` with the new one.
    driver.disconnect();
    step_ = 0;
    const QString typed = QString::fromStdString(path.string());
    // Title, text and picture name are captured by value because the handler runs long after this
    // call has returned.
    QObject::connect(&driver, &QTimer::timeout, [this, title, typed, shot] {
      // Ticks before the panel appears, or while another modal window is active, do nothing and
      // leave the step as it is.
      auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!panel || !panel->isVisible() || panel->windowTitle() != title) return;
      auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return;
      const QAbstractItemView* completions = name->completer() ? name->completer()->popup() : nullptr;
      // At most one action per tick, each waiting for the last to show: click, then focus, then
      // the whole path in the field. Typing before focus arrived could send keys elsewhere.
      if (step_ == 0) {
        const QPoint at = name->mapToGlobal(name->rect().center());
        testing::hands::click(at.x(), at.y());
        step_ = 1;
      } else if (step_ == 1 && name->hasFocus()) {
        testing::hands::type(typed.toStdString(), 5ms);
        step_ = 2;
      } else if (step_ == 2 && name->text() == typed) {
        // An open completion list would receive the Return itself. Escape closes it and the step
        // stays at 2, so the next tick looks again before accepting.
        if (completions && completions->isVisible()) {
          testing::hands::key("Escape");
        } else {
          // Taken before Return, which closes the panel.
          testing::saveScreenshot(*panel, shot);
          testing::hands::key("Return");
          step_ = 3;
        }
      }
    });
    driver.start(100);
  }
  // 0 nothing done, 1 field clicked, 2 path typed, 3 accepted; at 3 further ticks do nothing.
  int step_ = 0;
};

TEST_F(DroneImportOnDesktop, ACardsClipsBecomeProjectsFromTheSheet) {
  // The fixture card: a D-Log M clip with its flight log and a flat-looking one.
  const fs::path media = dir / "Card" / "DCIM" / "100MEDIA";
  fs::create_directories(media);
  // Two seconds at 30 frames a second make 60 frames, the same 60 given to the flight log.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (media / "DJI_0001.MP4").string()});
  // Shares the clip's base name. The temporary stream closes at the end of the statement, so the
  // log is fully written before the card is read.
  std::ofstream(media / "DJI_0001.SRT") << testing::droneFlightLog(60, "D_LOG_M", 46.5197, 6.6323, 35.0);
  // Flattens the picture: luma 0 to 255 becomes 64 to 191, and chroma keeps a fifth of its
  // distance from 128, so 228 becomes 148. No log is written beside this clip.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-vf",
                   "lutyuv=y=64+val/2:u=128+(val-128)/5:v=128+(val-128)/5", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (media / "DJI_0002.MP4").string()});
  const fs::path cube = dir / "DJI Mini 4 Pro D-Log M to Rec.709.cube";
  // Two points per axis need 2×2×2 = 8 rows. With red changing fastest, each corner maps to
  // itself, so the table leaves colours unchanged.
  std::ofstream(cube) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  auto o = options();
  o.cacheFolder = dir / "cache";
  o.showMenuBarItem = false;
  program = std::make_unique<BrevantoApp>(std::move(o));
  QWidget& window = *mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  testing::bringToFront(window);
  testing::shownAtRest(window);

  auto* line = window.findChild<ImportVideoLine*>();
  ASSERT_NE(line, nullptr);
  testing::clickHandled(*line->fromDroneLink());
  ASSERT_TRUE(waitFor([&] { return line->droneSheet() && line->droneSheet()->isVisible(); }, 10s));
  DroneImportSheet& sheet = *line->droneSheet();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, 10000));
  EXPECT_EQ(sheet.centre(), DroneImportSheet::Centre::empty);
  shoot(sheet, "desktop-drone-1-empty");

  QTimer driver;
  // Armed before the click, since the panel's own event loop can hold up the code after it.
  answerPanel(driver, QString::fromUtf8(DroneImportModel::kChooseMessage.data()), dir / "Card",
              "desktop-drone-2-panel");
  testing::clickHandled(*sheet.chooseButton());
  ASSERT_TRUE(waitFor([&] { return sheet.model().phase() == DroneImportModel::Phase::ready; }, 60s))
      << "the card was not read: " << sheet.model().failure();
  driver.stop();
  // Reaching the ready phase is not the end of the work: the rows can be there while posters and
  // places are still being filled in.
  ASSERT_TRUE(waitFor([&] { return !sheet.model().working(); }, 60s)) << "posters and places";
  EXPECT_EQ(sheet.subtitle(), "From Card");
  EXPECT_EQ(sheet.rowWidgets().size(), 2U);
  ASSERT_TRUE(sheet.bannerShown());
  // Import stays disabled until the flat-look question is answered.
  EXPECT_FALSE(sheet.importButton()->isEnabled());
  shoot(sheet, "desktop-drone-3-question");

  testing::clickHandled(*sheet.yesLogButton());
  ASSERT_TRUE(waitFor([&] { return !sheet.bannerShown(); }, 10s));
  EXPECT_TRUE(sheet.importButton()->isEnabled());
  EXPECT_EQ(sheet.footerText(), "Converting with Brevanto's approximate D-Log M curve. For DJI's exact one:");
  shoot(sheet, "desktop-drone-4-answered");

  answerPanel(driver, QString::fromUtf8(DroneImportModel::kLUTMessage.data()), cube, "desktop-drone-5-cube-panel");
  testing::clickHandled(*sheet.addCubeLink());
  ASSERT_TRUE(waitFor([&] { return sheet.footerText() == "\u2713 Converting with your DJI LUT"; }, 30s))
      << sheet.footerText().toStdString();
  driver.stop();
  // Stored under a fixed name, whatever the chosen file was called.
  EXPECT_TRUE(fs::exists(dir / "data" / "Brevanto" / "DroneLUTs" / "any-drone.cube"));
  EXPECT_EQ(sheet.importLabel(), "Import 2 Clips");
  shoot(sheet, "desktop-drone-6-ready");

  testing::clickHandled(*sheet.importButton());
  const fs::path last = dir / "Videos" / "Brevanto" / "DJI_0002.brevn";
  QWidget* editor = nullptr;
  ASSERT_TRUE(waitFor(
      [&] {
        // Looked up again on each poll, as the window does not exist until the import has finished
        // with the last clip.
        editor = program->windows().window(SceneID::editor, last);
        return editor && editor->isVisible();
      },
      120s))
      << "the last project did not open";
  // From here the line gives out no sheet, so the `sheet` reference is not used again.
  EXPECT_TRUE(waitFor([&] { return line->droneSheet() == nullptr; }, 10s)) << "the sheet closed";
  EXPECT_TRUE(fs::exists(dir / "Videos" / "Brevanto" / "DJI_0001.brevn" / "drone.json"));
  // The path is relative to the project folder, not to the data folder or the file picked. With
  // -r, jq prints the string without quotes, ready to compare.
  EXPECT_EQ(run({"jq", "-r", ".grade.inputLUT", (last / "edit.json").string()}), "assets/luts/any-drone.cube");
  EXPECT_EQ(run({"jq", "-r", ".bubble.mirrored", (last / "edit.json").string()}), "false");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, 10000));
  shoot(*editor, "desktop-drone-7-opened");
}

}  // namespace
}  // namespace brevanto
