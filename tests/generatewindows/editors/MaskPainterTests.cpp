// The mask painter and the mask slot offscreen, bound to a real form model: the
// tools and keys, the brush sizes, undo and clear, painting by dragging, "Use
// mask" and "Cancel" through the form, and the slot's buttons.

#include <cmath>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generatewindows/editors/MaskPainter.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Exercises a painting view and the slot that opens it, checking strokes, button states and the
// files the form ends up with. Painter puts the view alone in a window and counts its two
// callbacks, while Form builds a model with a video input and a mask input for the slot to drive.
// Strokes grow with dragTo and are closed by dragEnded, in coordinates that run from 0 to 1 across
// the canvas. PoolDrained runs after the last test and blocks until the global thread pool is
// idle, so work queued there ends before the process does.
class PoolDrained : public ::testing::Environment {
 public:
  void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};
// GoogleTest takes ownership of the environment. Registering it from a namespace-scope initialiser
// puts it in place before main starts the run.
const auto* const kPoolDrained = ::testing::AddGlobalTestEnvironment(new PoolDrained);

QImage frameImage(int w, int h) {
  QImage frame(w, h, QImage::Format_RGB32);
  // Red grows with x and blue with y, both inside QColor's 0 to 255: at width 320 the last column
  // has red 40 + 319 * 150 / 320 = 189.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame.setPixelColor(x, y, QColor(40 + x * 150 / w, 90, 60 + y * 120 / h));
  return frame;
}

MaskCanvas canvasOf(double w, double h) {
  MaskCanvas c;
  c.width = w;
  c.height = h;
  return c;
}

// The callbacks capture this, so a Painter has to stay where it was built. view is declared last
// and therefore destroyed first, while the counters it writes to still exist.
struct Painter {
  int done = 0, cancelled = 0;
  std::optional<MaskCanvas> used;
  std::unique_ptr<MaskPainterView> view;
  explicit Painter(MaskCanvas canvas, QImage frame = frameImage(320, 180)) {
    testing::ensureOffscreenApplication();
    view = std::make_unique<MaskPainterView>(
        "Where", frame, std::move(canvas),
        [this](MaskCanvas c) {
          ++done;
          used = std::move(c);
        },
        [this] { ++cancelled; });
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
  }
};

TEST(MaskPainter, KeysPickTheToolSizeAndActions) {
  Painter p(canvasOf(1920, 1080));
  MaskPainterView& view = *p.view;
  EXPECT_FALSE(view.erasing());
  EXPECT_DOUBLE_EQ(view.radius(), 0.04);
  QTest::keyClick(&view, Qt::Key_E);
  EXPECT_TRUE(view.erasing());
  EXPECT_TRUE(view.eraserButton()->isChecked());
  QTest::keyClick(&view, Qt::Key_B);
  EXPECT_FALSE(view.erasing());

  // A press multiplies or divides the radius by 1.25, and the result is held between 0.008 and
  // 0.15. From 0.04, five presses up give 0.1220703125 and a sixth would give about 0.1526, so it
  // stops at 0.15. Seven down give about 0.00839 and an eighth would give about 0.0067, so it
  // stops at 0.008.
  struct Case {
    Qt::Key key;
    int presses;
    double radius;
  } cases[] = {
      {Qt::Key_BracketRight, 5, 0.1220703125},
      {Qt::Key_BracketRight, 6, 0.15},
      {Qt::Key_BracketLeft, 7, 0.04 / std::pow(1.25, 7)},
      {Qt::Key_BracketLeft, 8, 0.008},
  };
  for (const Case& c : cases) {
    view.setRadius(0.04);
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(&view, c.key);
    EXPECT_NEAR(view.radius(), c.radius, 1e-12) << c.presses;
  }
  view.setRadius(0.04);
  view.sizeSlider()->setValue(view.sizeSlider()->maximum());
  EXPECT_DOUBLE_EQ(view.radius(), 0.15) << "the slider's end is the largest brush";

  // Nothing painted: Return does nothing, Use mask is off, Undo and Clear too.
  EXPECT_FALSE(view.undoButton()->isEnabled());
  EXPECT_FALSE(view.clearButton()->isEnabled());
  EXPECT_FALSE(view.useButton()->isEnabled());
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(p.done, 0);
  view.setRadius(0.04);
  view.dragTo({0.5, 0.5});
  view.dragEnded();
  EXPECT_EQ(view.canvasValue(), "1 strokes");
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(view.canvas().strokes.empty());
  EXPECT_EQ(view.canvasValue(), "Nothing painted");
  view.dragTo({0.5, 0.5});
  view.dragEnded();
  QTest::keyClick(&view, Qt::Key_Return);
  ASSERT_EQ(p.done, 1);
  EXPECT_EQ(p.used->strokes.size(), 1u);
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(p.cancelled, 1);
}

TEST(MaskPainter, DraggingPaintsAlongTheEdgesAndEraserOnlyPaintsNothing) {
  Painter p(canvasOf(1000, 500));
  MaskPainterView& view = *p.view;
  MaskCanvasBox* box = view.canvasBox();
  EXPECT_NEAR(static_cast<double>(box->width()) / box->height(), 2.0, 0.01);
  const int w = box->width(), h = box->height();
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(w / 2, h / 2));
  // Built by hand to look like part of a drag: button() is NoButton for a move, while buttons()
  // still holds the left one.
  QMouseEvent move(QEvent::MouseMove, QPointF(w + 60, h / 2), box->mapToGlobal(QPointF(w + 60, h / 2)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &move);
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(w + 60, h / 2));
  ASSERT_EQ(view.canvas().strokes.size(), 1u);
  // The pointer's x is (w + 60) / w of the canvas, which is above 1 and is held at 1.
  EXPECT_EQ(view.canvas().strokes[0].points.back(), (MaskCanvas::Point{1, 0.5})) << "held on the right edge";
  EXPECT_DOUBLE_EQ(view.canvas().strokes[0].radius, 0.04);

  view.clear();
  EXPECT_TRUE(view.canvas().strokes.empty());
  view.undo();
  EXPECT_EQ(view.canvas().strokes.size(), 1u) << "undo brings cleared strokes back";
  view.clear();
  // The eraser stroke is recorded but does not count as paint, so there is still no mask to use.
  // It shows in the count of 2 once a painting stroke follows it.
  view.setErasing(true);
  view.dragTo({0.2, 0.2});
  view.dragEnded();
  EXPECT_FALSE(view.useButton()->isEnabled());
  EXPECT_EQ(view.canvasValue(), "Nothing painted");
  view.setErasing(false);
  view.dragTo({0.3, 0.3});
  view.dragEnded();
  EXPECT_EQ(view.canvasValue(), "2 strokes");
  EXPECT_TRUE(view.useButton()->isEnabled());

  // A frame of no height shows a 16:9 canvas.
  Painter flat(canvasOf(300, 0), QImage());
  EXPECT_NEAR(static_cast<double>(flat.view->canvasBox()->width()) / flat.view->canvasBox()->height(), 16.0 / 9, 0.01);
}

// The order matters, since the test takes the mask as inputs[1]. paintOn names the key of the
// input whose frame is painted on.
const char* kMaskInputs = R"([{"key": "video", "label": "Video", "kind": "video"},
  {"key": "mask", "label": "Where", "kind": "mask", "paintOn": "video"}])";

// Members stand in the order they are built from one another and are destroyed in reverse:
// settings before secrets and center, pods before center, and form last because it is made from
// center and the raw pointers in Services.
struct Form {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  std::unique_ptr<FlowFormModel> form;
  Form() {
    testing::ensureOffscreenApplication();
    fs::create_directories(dir / "scratch");
    FlowFormModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir / "scratch";
    // The path is ignored, so the clip need not exist. The picture is 640 by 360 but reports a
    // source of 1920 by 1080, which lets the test tell which size the saved mask takes.
    s.maskFrame = [](fs::path) {
      FlowFormModel::Picture p;
      p.image = frameImage(640, 360);
      p.width = 1920;
      p.height = 1080;
      return p;
    };
    form = std::make_unique<FlowFormModel>(
        center,
        ComfyFlow::fromJson(parseJson(R"({"id": "inpaint", "title": "Inpaint", "summary": "s", "category": "other",
          "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "video", "estimatedSeconds": 90,
          "inputs": )" + std::string(kMaskInputs) +
                                      "}")),
        std::nullopt, s);
  }
};

TEST(MaskSlot, ButtonsFollowTheSourceAndTheMaskAndDriveTheForm) {
  Form f;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // window is the slot's parent and is declared after f, so the slot is deleted before the form it
  // was given.
  auto* slot = new MaskSlot(*f.form, f.form->flow().inputs[1], &window);
  layout->addWidget(slot);
  window.resize(560, 140);
  window.show();
  EXPECT_TRUE(slot->sourceHint()->isVisible());
  EXPECT_EQ(slot->sourceHint()->text(), "Add video first, then paint on its first frame.");
  EXPECT_FALSE(slot->paintButton()->isVisible());
  EXPECT_TRUE(slot->chooseButton()->isVisible()) << "a mask file can be chosen without a source";
  EXPECT_FALSE(slot->removeButton()->isVisible());

  f.form->setFile(f.dir / "clip.mov", "video");
  EXPECT_FALSE(slot->sourceHint()->isVisible());
  ASSERT_TRUE(slot->paintButton()->isVisible());
  EXPECT_EQ(slot->paintButton()->text(), "Paint where\u2026");

  // Paint: the form reads the frame and opens its painting session; the painter
  // made for it saves the mask back into the form.
  slot->paintButton()->click();
  // The painting session may open only after the click has returned, so the test keeps the event
  // loop running until it is there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.form->painting().has_value(); }, 5000));
  std::unique_ptr<MaskPainterView> painter(MaskPainterView::forForm(*f.form));
  ASSERT_TRUE(painter);
  painter->show();
  EXPECT_FALSE(painter->undoButton()->isEnabled()) << "a fresh canvas has no history";
  // Both points belong to one stroke, because dragEnded comes only after the second. With the
  // eraser stroke below, the form holds 2.
  painter->dragTo({0.3, 0.4});
  painter->dragTo({0.6, 0.5});
  painter->dragEnded();
  painter->setErasing(true);
  painter->dragTo({0.45, 0.45});
  painter->dragEnded();
  QCoreApplication::processEvents();
  testing::saveScreenshot(*painter, "mask-painter");
  painter->useButton()->click();
  EXPECT_FALSE(f.form->painting());
  ASSERT_TRUE(f.form->files().contains("mask"));
  const QImage written(QString::fromStdString(f.form->files().at("mask").string()));
  // The mask has the size reported for the source, not that of the smaller picture shown in the
  // painter.
  EXPECT_EQ(written.size(), QSize(1920, 1080));
  EXPECT_TRUE(written.isGrayscale());
  EXPECT_EQ(slot->paintButton()->text(), "Edit mask\u2026");
  EXPECT_TRUE(slot->removeButton()->isVisible());
  QCoreApplication::processEvents();
  testing::saveScreenshot(window, "mask-slot");

  // Editing again reopens the strokes with their history; Cancel keeps nothing.
  slot->paintButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.form->painting().has_value(); }, 5000));
  painter.reset(MaskPainterView::forForm(*f.form));
  EXPECT_TRUE(painter->undoButton()->isEnabled());
  EXPECT_EQ(painter->canvas().strokes.size(), 2u);
  // Clearing touches only the painter's own canvas: after Cancel the form's copy still has its 2
  // strokes.
  painter->clear();
  painter->cancelButton()->click();
  EXPECT_FALSE(f.form->painting());
  EXPECT_EQ(f.form->masks().at("mask").strokes.size(), 2u);

  // A chosen file replaces the painted mask; its picture shows in the box.
  QImage chosen(800, 400, QImage::Format_Grayscale8);
  chosen.fill(255);
  const fs::path file = f.dir / "chosen.png";
  chosen.save(QString::fromStdString(file.string()));
  slot->setChooser([&](QWidget*) { return std::optional<fs::path>(file); });
  slot->chooseButton()->click();
  EXPECT_EQ(f.form->files().at("mask"), file);
  EXPECT_FALSE(f.form->masks().contains("mask")) << "the painted strokes went with the painted file";
  // The chosen picture reaches the slot later than the path does. At 392 wide it is a reduced copy
  // of the 800 pixel file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !slot->maskImage().isNull(); }, 5000));
  EXPECT_EQ(slot->maskImage().width(), 392);
  slot->removeButton()->click();
  EXPECT_FALSE(f.form->files().contains("mask"));
  EXPECT_EQ(slot->paintButton()->text(), "Paint where\u2026");
}

}  // namespace
}  // namespace brevanto
