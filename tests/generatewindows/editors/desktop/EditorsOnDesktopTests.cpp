// The flow form's input editors on a desktop session, bound to a real form model and
// driven through the X server: strokes dragged and keys pressed in the mask painter,
// a label typed in the ingredients editor, the fit line opened with a click and a
// take saved from the takes panel. Each writes a screenshot.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generatewindows/editors/IngredientsField.h"
#include "generatewindows/editors/LyricsFitView.h"
#include "generatewindows/editors/MaskPainter.h"
#include "generatewindows/editors/TakesPanel.h"
#include "generatewindows/results/AudioResultView.h"
#include "support/FakeKeyring.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Shows the input editors in ordinary desktop windows, sends them pointer and key input through
// the testing helpers, and checks what the form model then holds. Each test calls application()
// first, because widgets need a QApplication; it is built on the first call and shared afterwards,
// with static argc and argv since Qt refers to them for as long as the application lives. A Form
// then opens a model for the inputs the test names. The window is shown, left to settle and
// brought to the front before the first click, as the pointer reaches whatever lies at that place
// on the screen.
QApplication& application() {
  static int argc = 1;
  static char name[] = "test_generatewindows_editors_desktop";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Holds what a form model is built on. The model that open() returns belongs to the caller and
// uses these members, so it has to be destroyed before the Form; the tests declare it after f for
// that reason.
struct Form {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  std::unique_ptr<FlowFormModel> open(const std::string& inputs) {
    FlowFormModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    fs::create_directories(dir / "scratch");
    s.scratch = dir / "scratch";
    s.songLibrary = dir / "songs";
    // The clip itself is not read, so its path may name no file. The picture is a third of the
    // reported 1920 by 1080 in both directions and keeps the same shape.
    s.maskFrame = [](fs::path) {
      FlowFormModel::Picture p;
      p.image = QImage(640, 360, QImage::Format_RGB32);
      for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) p.image.setPixelColor(x, y, QColor(40 + x / 5, 90, 60 + y / 3));
      p.width = 1920;
      p.height = 1080;
      return p;
    };
    return std::make_unique<FlowFormModel>(
        center, ComfyFlow::fromJson(parseJson(R"({"id": "edit", "title": "Edit", "summary": "s", "category": "other",
          "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "video", "estimatedSeconds": 90,
          "inputs": )" + inputs + "}")),
        std::nullopt, s);
  }
};

TEST(EditorsOnDesktop, ThePainterPaintsByDragAndAnswersItsKeys) {
  application();
  Form f;
  auto form = f.open(R"([{"key": "video", "label": "Video", "kind": "video"},
    {"key": "mask", "label": "Where", "kind": "mask", "paintOn": "video"}])");
  form->setFile(f.dir / "clip.mov", "video");
  form->paintMask(form->flow().inputs[1]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->painting().has_value(); }, 5000));
  std::unique_ptr<MaskPainterView> painter(MaskPainterView::forForm(*form));
  painter->setWindowTitle("Paint the mask");
  painter->show();
  testing::shownAtRest(*painter);
  testing::bringToFront(*painter);
  MaskCanvasBox* box = painter->canvasBox();
  testing::pressHandled(*box, QPoint(box->width() / 4, box->height() / 3));
  // Eight steps of a sixteenth of the width take the stroke from one quarter to three quarters
  // across, while it sinks 80 pixels.
  for (int step = 1; step <= 8; ++step)
    testing::moveHandled(*box, QPoint(box->width() / 4 + step * box->width() / 16, box->height() / 3 + step * 10));
  testing::releaseHandled(*box);
  ASSERT_EQ(painter->canvas().strokes.size(), 1u);
  // The press and eight moves make nine positions, but the check asks only for more than four, so
  // it still holds if some moves are merged on their way to the widget.
  EXPECT_GT(painter->canvas().strokes[0].points.size(), 4u);
  testing::keyHandled("bracketright");
  // One press of the key multiplies the starting radius by 1.25: 0.04 becomes 0.05.
  EXPECT_NEAR(painter->radius(), 0.05, 1e-9);
  testing::keyHandled("e");
  EXPECT_TRUE(painter->erasing());
  // This point is the middle of the painted line, half the width across and 40 of its 80 pixels
  // down, so the eraser lands on paint. A click without a drag is already a stroke of its own,
  // which the undo below takes back alone.
  testing::clickHandled(*box, QPoint(box->width() / 2, box->height() / 3 + 40));
  EXPECT_EQ(painter->canvas().strokes.size(), 2u);
  testing::keyHandled("ctrl+z");
  EXPECT_EQ(painter->canvas().strokes.size(), 1u);
  testing::keyHandled("b");
  EXPECT_FALSE(painter->erasing());
  // Moves with no button held, leaving the pointer over the canvas for the screenshot.
  testing::moveHandled(*box, QPoint(box->width() * 3 / 4, box->height() / 2));
  testing::shownAtRest(*painter);
  testing::saveScreenshot(*painter, "desktop-mask-painter");
  testing::keyHandled("Return");
  EXPECT_FALSE(form->painting()) << "Return used the mask";
  EXPECT_TRUE(form->files().contains("mask"));
}

// A player that plays nothing: the takes panel's cards need no sound here.
struct SilentPlayer : AudioFilePlayer {
  fs::path path;
  explicit SilentPlayer(fs::path p) : path(std::move(p)) {}
  // The reference points into the player and is good only while the player exists.
  const fs::path& file() const override { return path; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  double currentSeconds() const override { return 0; }
  void setCurrentSeconds(double) override {}
  double durationSeconds() const override { return 2; }
};

TEST(EditorsOnDesktop, IngredientsFitReportAndTakesTakeRealInput) {
  application();
  // The factory is shared by the whole class, so it is set before the panel is built and emptied
  // again at the end of the test, where later tests would otherwise still get silent players.
  AudioResultView::setPlayerFactory([](const fs::path& file) { return std::make_unique<SilentPlayer>(file); });
  Form f;
  auto form = f.open(R"([{"key": "prompt", "label": "Prompt", "kind": "text"},
    {"key": "refs", "label": "Refs", "kind": "image", "assist": "ingredients"}])");
  QImage person(300, 600, QImage::Format_RGB32);
  person.fill(QColor(200, 90, 70));
  person.save(QString::fromStdString((f.dir / "person.png").string()));
  QImage prop(500, 400, QImage::Format_RGB32);
  prop.fill(QColor(70, 120, 200));
  prop.save(QString::fromStdString((f.dir / "guitar.png").string()));
  form->setValue("prompt", "me playing my guitar on a rooftop");

  QWidget window;
  window.setWindowTitle("Flow editors");
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);
  auto* field = new IngredientsField(*form, &window);
  auto* preview = new SentToModel(&window);
  preview->bind(*form);
  column->addWidget(field);
  column->addWidget(preview);
  auto* fit = new LyricsFitView(&window);
  CheckReport report;
  // The total is given by hand, not worked out from the lines: their scores sum to 974, a mean of
  // about 81.
  report.fit = 71;
  for (int i = 1; i <= 12; ++i) {
    LineReport line;
    line.id = i;
    line.text = "Rain on the roof, line " + std::to_string(i);
    line.score = i == 3 ? 48 : (i == 7 ? 66 : 86);
    if (i == 3) line.defects.push_back({"stress", "The stress falls on a weak beat."});
    report.lines.push_back(line);
  }
  fit->setReport(report, {});
  column->addWidget(fit);
  std::vector<fs::path> saved;
  testing::makeTone(f.dir / "take-a.wav", 2, 44100, 1);
  testing::makeTone(f.dir / "take-b.wav", 2, 44100, 1);
  // The file order gives the indexes: saveButton(1) below belongs to take-b.wav, the path expected
  // in saved.
  TakeSet takes = TakeSet::fromFiles({f.dir / "take-a.wav", f.dir / "take-b.wav"},
                                     {{"style", "Bossa nova"}, {"bpm", 96}, {"lyrics", "Rain on the roof"}});
  auto* panel = new TakesPanel(
      takes, [&](fs::path take) { saved.push_back(take); }, &window);
  column->addWidget(panel);
  column->addStretch(1);
  // Placed whole on the screen: a click on a part beyond its edge reaches nothing.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  window.resize(std::min(780, screen.width()), std::min(900, screen.height()));
  window.move(screen.topLeft());
  window.show();
  testing::shownAtRest(window);
  testing::bringToFront(window);

  field->slot(Ingredients::Slot::person)->receive({f.dir / "person.png"});
  field->slot(Ingredients::Slot::prop)->receive({f.dir / "guitar.png"});
  // The click gives the field the keyboard focus; the three keys then reach the form's label as
  // typed, with no Return to confirm them.
  testing::clickHandled(*field->slot(Ingredients::Slot::prop)->labelField());
  testing::keyHandled("A");
  testing::keyHandled("c");
  testing::keyHandled("o");
  EXPECT_EQ(form->pieceLabels().at(Ingredients::Slot::prop), "Aco");
  // Aims 8 pixels in from the left edge at half height, because the centre of a stretched row may
  // lie beyond its clickable part.
  testing::clickHandled(*field->consent(), QPoint(8, field->consent()->height() / 2));
  EXPECT_TRUE(form->personAgreed());
  // The consent row goes and what lies below moves up: clicks wait for the new layout.
  QCoreApplication::processEvents();
  testing::shownAtRest(window);
  testing::clickHandled(*panel->saveButton(1));
  // Opening the details and the lyrics moves what lies below them.
  testing::clickHandled(*fit->header());
  EXPECT_TRUE(fit->expanded());
  testing::shownAtRest(window);
  testing::clickHandled(*panel->lyricsButton());
  EXPECT_TRUE(panel->showsLyrics());
  EXPECT_EQ(saved, std::vector<fs::path>{f.dir / "take-b.wav"});
  // The sheet arrives later than the edits that call for it. Once it is there, the pool is drained
  // and the event loop run, so that results still on their way are drawn before the screenshot.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->sheet().isNull(); }, 10000));
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  testing::shownAtRest(window);
  testing::saveScreenshot(window, "desktop-flow-editors");
  AudioResultView::setPlayerFactory({});
}

}  // namespace
}  // namespace brevanto
