/*
 * Shows and hides one floating panel, which is made on the first show, placed around an anchor and
 * faded when the desktop allows it. Screens, pointer and the ability to fade come from the
 * replaceable functions in Desktop. Showing and hiding can overlap: a flag marks a running
 * fade-out, and a count of shows tells an older hide that it is out of date. The anchor follows
 * the default place until the person moves the panel, and is theirs from then on.
 */
#include "capture/hud/HUDController.h"

#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantAnimation>

#include "capture/hud/HUDPanel.h"
#include "design/Compositing.h"

namespace brevanto {

HUDController::Desktop HUDController::thisDesktop() {
  Desktop d;
  d.screens = [] {
    std::vector<HUDScreen> screens;
    for (QScreen* s : QGuiApplication::screens())
      screens.push_back({QRectF(s->geometry()), QRectF(s->availableGeometry())});
    return screens;
  };
  d.primary = [] {
    const auto screens = QGuiApplication::screens();
    // indexOf gives -1 when the primary screen is not in the list, for instance when there are no
    // screens.
    return static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen()));
  };
  d.pointer = [] { return QPointF(QCursor::pos()); };
  d.canFade = [] { return Compositing::managerRuns(); };
  return d;
}

HUDController::HUDController() : HUDController(thisDesktop()) {}

HUDController::HUDController(Desktop desktop) : desktop_(std::move(desktop)) {}

// The pointer is null if the panel has already been destroyed, and deleting null does nothing.
HUDController::~HUDController() { delete panel_.data(); }

// A panel that is fading out counts as hidden, which lets show() go on and turn the fade back.
bool HUDController::isVisible() const { return panel_ && panel_->isVisible() && !fadingOut_; }

void HUDController::show(const HUDSources& sources) {
  // Counted before any return, so every show outdates a hide still in progress.
  ++shows_;
  if (!panel_) makePanel(sources);
  if (!panel_) return;
  panel_->content()->setSources(sources);
  if (!anchor_ || !userPlaced_) anchor_ = defaultAnchor();
  reposition();
  // A panel already up, or still fading in, only gets its new sources and position.
  if (isVisible()) return;
  // A show during a fade-out turns it back from where it stands.
  const bool wasShown = panel_->isVisible();
  if (fade_) fade_->stop();
  fadingOut_ = false;
  const bool fades = desktop_.canFade && desktop_.canFade();
  if (!wasShown) {
    // Set before the window appears, so it does not flash at full opacity ahead of the fade.
    panel_->setWindowOpacity(fades ? 0.0 : 1.0);
    panel_->show();
    panel_->keepAboveEverywhere();
  }
  // Also brings a panel stopped partway through a fade-out straight back to full opacity.
  if (!fades) {
    panel_->setWindowOpacity(1.0);
    return;
  }
  auto* fade = new QVariantAnimation(panel_);
  fade->setStartValue(panel_->windowOpacity());
  fade->setEndValue(1.0);
  fade->setDuration(static_cast<int>(kFadeInSeconds * 1000));
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The curve rises steeply and then settles; the last point has to be (1, 1), where an easing
  // curve ends.
  curve.addCubicBezierSegment({0.23, 1.0}, {0.32, 1.0}, {1.0, 1.0});
  fade->setEasingCurve(curve);
  QPointer<HUDPanel> panel = panel_;
  connect(fade, &QVariantAnimation::valueChanged, fade, [panel](const QVariant& v) {
    if (panel) Compositing::setOpacityNow(*panel, v.toDouble());
  });
  fade_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void HUDController::hide() {
  if (!panel_ || !panel_->isVisible() || fadingOut_) return;
  if (fade_) fade_->stop();
  // If the count is 3 here and a show raises it to 4 during the fade, orderOut finds them unequal
  // and leaves the panel up.
  const int showsBefore = shows_;
  QPointer<HUDPanel> panel = panel_;
  QPointer<HUDController> self = this;
  const auto orderOut = [self, panel, showsBefore] {
    // A show that came during the fade keeps the panel up.
    if (!self || !panel || self->shows_ != showsBefore) return;
    self->fadingOut_ = false;
    panel->hide();
  };
  if (!(desktop_.canFade && desktop_.canFade())) return orderOut();
  fadingOut_ = true;
  auto* fade = new QVariantAnimation(panel_);
  fade->setStartValue(panel_->windowOpacity());
  fade->setEndValue(0.0);
  fade->setDuration(static_cast<int>(kFadeOutSeconds * 1000));
  connect(fade, &QVariantAnimation::valueChanged, fade, [panel](const QVariant& v) {
    if (panel) Compositing::setOpacityNow(*panel, v.toDouble());
  });
  // Emitted when the fade runs to its end. A show that stops it midway clears fadingOut_ itself.
  connect(fade, &QVariantAnimation::finished, this, orderOut);
  fade_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void HUDController::makePanel(const HUDSources& sources) {
  // A process without widgets (a command, a service) has nowhere to show them.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Settled once, when the panel is made; a later change in the desktop's ability to fade affects
  // the fades but not this.
  const bool translucent = desktop_.canFade && desktop_.canFade();
  panel_ = new HUDPanel(new HUDView(sources), translucent);
  // The callbacks hold a bare pointer to the controller, which is sound because its destructor
  // deletes the panel.
  panel_->onResized = [this] { reposition(); };
  panel_->onMoved = [this](QPoint topLeft) { panelMoved(topLeft); };
}

void HUDController::panelMoved(QPoint topLeft) {
  // The window manager may report the controller's own move later, on its own
  // turn: a move to where the controller put the panel is never the person's.
  if (isRepositioning_ || (placedAt_ && *placedAt_ == topLeft)) return;
  // The anchor is the middle of the top edge: a panel 300 wide moved to (100, 40) gives (250, 40).
  anchor_ = QPointF(topLeft.x() + panel_->width() / 2.0, topLeft.y());
  userPlaced_ = true;
}

// A desktop function left empty falls back to no screens, index 0 or a pointer at the origin.
QPointF HUDController::defaultAnchor() const {
  const auto screens = desktop_.screens ? desktop_.screens() : std::vector<HUDScreen>{};
  const int primary = desktop_.primary ? desktop_.primary() : 0;
  const QPointF pointer = desktop_.pointer ? desktop_.pointer() : QPointF();
  return HUDPlacement::defaultAnchor(pointer, screens, primary,
                                     panel_ ? std::optional<double>(panel_->height()) : std::nullopt);
}

void HUDController::reposition() {
  if (!panel_ || !anchor_) return;
  // Move reports that arrive during move() are ignored through this flag, later ones by comparison
  // with placedAt_.
  isRepositioning_ = true;
  const auto screens = desktop_.screens ? desktop_.screens() : std::vector<HUDScreen>{};
  const int primary = desktop_.primary ? desktop_.primary() : 0;
  const QPointF origin = HUDPlacement::origin(*anchor_, QSizeF(panel_->size()), screens, primary);
  // Rounded to whole pixels and stored before the move, so a late report of the same point
  // compares equal in panelMoved().
  placedAt_ = origin.toPoint();
  panel_->move(*placedAt_);
  isRepositioning_ = false;
}

}  // namespace brevanto
