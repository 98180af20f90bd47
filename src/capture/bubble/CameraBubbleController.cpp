/*
 * Keeps one floating camera panel in step with a look, a shown flag and the person's drags. The
 * first show builds the panel, its spring and its fade, and later ones reuse them. A look goes
 * through apply, which springs a shown panel to its frame. The flag turns false as soon as hiding
 * begins, so callbacks that run late check it before acting. A drag moves the panel directly, and
 * its release hands the panel back to the spring.
 */
#include "capture/bubble/CameraBubbleController.h"

#include <chrono>
#include <utility>

#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include "capture/bubble/BubblePanel.h"
#include "design/Compositing.h"
#include "design/WindowSpring.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

namespace {

double uptime() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The picture chooser of the bubble's menu: any picture Qt can read, as it is.
std::optional<CameraBackground> chooseBackgroundPicture() {
  const QString file =
      QFileDialog::getOpenFileName(nullptr, QStringLiteral("Choose a picture to put behind you."), QString(),
                                   QStringLiteral("Pictures (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff)"));
  if (file.isEmpty() || !QImageReader(file).canRead()) return std::nullopt;
  return CameraBackground{CameraBackground::Image{file.toStdString()}};
}

// Runs a function once, the first time a window is put on the screen: a fade begun
// before the window manager mapped it would be over, unseen, on a busy machine.
class WhenExposed : public QObject {
 public:
  // The window is the parent, so a window that goes away unexposed takes this and its function
  // with it.
  WhenExposed(QWindow* window, std::function<void()> fn) : QObject(window), fn_(std::move(fn)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && fn_) {
      // Emptied before the call, so a second expose that comes before the deferred deletion runs
      // nothing.
      auto fn = std::exchange(fn_, nullptr);
      deleteLater();
      fn();
    }
    return false;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

// The segmenter is handed over as a function, which the renderer's worker calls on the first frame
// that needs an effect.
CameraBubbleController::CameraBubbleController()
    : renderer_(CameraPreviewRenderer::withSegmenterFrom(
          []() -> std::shared_ptr<PersonSegmenter> { return DnnPersonSegmenter::shared(); })) {}

CameraBubbleController::~CameraBubbleController() = default;

void CameraBubbleController::makePanel() {
  panel_ = std::make_unique<BubblePanel>(renderer_);
  panel_->setEffectsAvailable(renderer_->effectsAvailable());
  panel_->setLook(look_, false);
  panel_->onLookChange = [this](const BubbleLook& look) {
    if (onLookChange) onLookChange(look);
  };
  panel_->onDragChanged = [this] { dragChanged(); };
  panel_->onDragEnded = [this] { dragEnded(); };
  panel_->choosePicture = chooseBackgroundPicture;
  spring_ = std::make_unique<WindowSpring>(panel_.get());
  fade_ = new QVariantAnimation(panel_.get());
  fade_->setObjectName(QStringLiteral("bubble-fade"));
  QObject::connect(fade_, &QVariantAnimation::valueChanged, panel_.get(),
                   [panel = panel_.get()](const QVariant& v) { Compositing::setOpacityNow(*panel, v.toDouble()); });
  panel_->setTranslucent(Compositing::managerRuns());
  panel_->makeSticky();
}

QScreen* CameraBubbleController::currentScreen() const {
  // A panel still fading out counts as visible, so a show at that moment keeps it on its own
  // screen.
  if (panel_ && panel_->isVisible() && panel_->screen()) return panel_->screen();
  if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
  if (QScreen* s = QGuiApplication::primaryScreen()) return s;
  const auto all = QGuiApplication::screens();
  return all.isEmpty() ? nullptr : all.first();
}

void CameraBubbleController::show(const BubbleLook& look) {
  // A program without windows has no bubble to show.
  if (!panel_ && !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    apply(look);
    return;
  }
  if (!panel_) makePanel();
  // Before the flag check, so a bubble already up springs to the new look, while a hidden one is
  // placed directly below.
  apply(look);
  if (isShowing_) return;
  QScreen* screen = currentScreen();
  if (!screen) return;
  fade_->stop();
  panel_->setGeometry(restingFrame(look_.size, look_.corner, QRectF(screen->availableGeometry())).toRect());
  const bool fades = Compositing::managerRuns();
  // Set before the panel appears, so that it does not flash at full opacity ahead of the fade.
  panel_->setWindowOpacity(fades ? 0 : 1);
  panel_->show();
  isShowing_ = true;
  if (!fades) return;
  const auto fadeIn = [this] {
    // This may run after a wait for the expose event, and a hide may have come in between.
    if (!isShowing_ || !panel_) return;
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment({0.23, 1.0}, {0.32, 1.0}, {1, 1});
    fade_->setEasingCurve(curve);
    fade_->setDuration(kFadeInMilliseconds);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
  };
  // The fade begins once the panel is on the screen, so that it is seen whole.
  QWindow* window = panel_->windowHandle();
  if (window == nullptr || window->isExposed())
    fadeIn();
  else
    new WhenExposed(window, fadeIn);
}

void CameraBubbleController::hide() {
  if (!panel_ || !isShowing_) return;
  isShowing_ = false;
  // A spring still running stops where the panel is.
  spring_ = std::make_unique<WindowSpring>(panel_.get());
  fade_->stop();
  if (!Compositing::managerRuns()) {
    panel_->hide();
    return;
  }
  fade_->setEasingCurve(QEasingCurve::Linear);
  fade_->setDuration(kFadeOutMilliseconds);
  fade_->setStartValue(panel_->windowOpacity());
  fade_->setEndValue(0.0);
  // Drops the connection of an earlier hide, which would otherwise pile up with each new one.
  QObject::disconnect(fade_, &QVariantAnimation::finished, nullptr, nullptr);
  // A show that came meanwhile keeps the panel up.
  QObject::connect(fade_, &QVariantAnimation::finished, panel_.get(), [this] {
    if (!isShowing_ && panel_) panel_->hide();
  });
  fade_->start();
}

void CameraBubbleController::apply(const BubbleLook& look) {
  look_ = look;
  renderer_->setBackground(look.background);
  if (!panel_) return;
  panel_->setEffectsAvailable(renderer_->effectsAvailable());
  panel_->setLook(look);
  if (!isShowing_) return;
  QScreen* screen = currentScreen();
  if (!screen) return;
  const QRectF target = restingFrame(look.size, look.corner, QRectF(screen->availableGeometry()));
  if (QRectF(panel_->geometry()) != target) spring_->animateTo(target);
}

void CameraBubbleController::dragChanged() {
  if (!panel_) return;
  const QPointF mouse = QCursor::pos();
  // An empty list marks the start of a drag: adding a sample never leaves it empty, and dragEnded
  // clears it.
  if (dragSamples_.empty()) {
    spring_ = std::make_unique<WindowSpring>(panel_.get());
    dragStartMouse_ = mouse;
    dragStartOrigin_ = panel_->pos();
  }
  addDragSample(dragSamples_, {uptime(), mouse});
  // Measured from the start of the drag, so rounding does not add up: a pointer gone from 500 to
  // 530 takes a panel from 400 to 430.
  panel_->move((dragStartOrigin_ + (mouse - dragStartMouse_)).toPoint());
}

void CameraBubbleController::dragEnded() {
  if (!panel_) return;
  const QPointF v = releaseVelocity(dragSamples_);
  // Cleared ahead of the early returns below, or the next drag would go on from this one's start.
  dragSamples_.clear();
  // At 1000 points per second the point lies 180 points beyond the panel's centre.
  const QPointF p = QRectF(panel_->geometry()).center() + kThrowProjection * v;
  QScreen* screen = QGuiApplication::screenAt(p.toPoint());
  // A hard throw can point past every screen; cornerAt still gives a corner for a point outside
  // the area.
  if (!screen) screen = panel_->screen();
  if (!screen) screen = currentScreen();
  if (!screen) return;
  const QRectF available(screen->availableGeometry());
  const BubbleCorner corner = cornerAt(p, available);
  // look_ keeps its old corner here; the new one goes out through onCornerChange alone.
  spring_->animateTo(restingFrame(look_.size, corner, available), v);
  if (onCornerChange) onCornerChange(corner);
}

}  // namespace brevanto
