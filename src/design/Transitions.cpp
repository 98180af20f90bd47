/*
 * Animates views in and out through graphics effects and, for OpeningFrame, through the height it
 * asks its layout for. Fades and step transitions all run through slide; riseIn has its own effect
 * but shares slide's motion name, so that either stops the other's run on the same view. Effects
 * are taken off again when a view comes to rest fully shown. Step values may pass 1 on a spring
 * curve, so opacities are clamped while positions and scales follow the overshoot.
 */
#include "design/Transitions.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace brevanto {

namespace {

// Reuses the view's opacity effect if it has one. Any other kind of effect is replaced, and Qt
// deletes the replaced one.
QGraphicsOpacityEffect* opacityEffect(QWidget* view) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(effect);
  }
  return effect;
}

// Moves `view` from `from` to `to` pixels beside where it stands and fades it
// between the two opacities.
constexpr const char* kSlideName = "bv.slide";

void slide(QWidget* view, int from, int to, double fromOpacity, double toOpacity, const MotionCurve& curve,
           std::function<void()> done) {
  // A new fade takes over from one under way: the old one's end would otherwise
  // remove the opacity effect the new one still draws with.
  for (auto* running : view->findChildren<QVariantAnimation*>(kSlideName, Qt::FindDirectChildrenOnly)) running->stop();
  auto* effect = opacityEffect(view);
  effect->setOpacity(fromOpacity);
  // Offsets count from where the view stands now, so it has to be in its place before the slide
  // begins.
  const QPoint home = view->pos();
  const bool still = ReduceMotion::isOn() || (from == 0 && to == 0);
  QVariantAnimation* motion = Motion::run(
      view, ReduceMotion::isOn() ? MotionCurve::easeOut(curve.totalDuration()) : curve,
      [view, effect, home, from, to, fromOpacity, toOpacity, still](double t) {
        effect->setOpacity(fromOpacity + (toOpacity - fromOpacity) * std::clamp(t, 0.0, 1.0));
        // Not clamped: entering from 24 to 0, a t of 1.05 puts the view one pixel left of its
        // place before it returns.
        if (!still) view->move(home.x() + qRound(from + (to - from) * t), home.y());
      },
      [view, toOpacity, done] {
        // A view at rest draws without the effect's offscreen pass.
        if (toOpacity >= 1) view->setGraphicsEffect(nullptr);
        // Comes last, since done may delete the view. After a fade out the opacity effect stays on
        // the view, and a later slide picks it up again.
        if (done) done();
      });
  // The next slide or riseIn looks for this name among the view's direct children; without it two
  // runs would drive one view together.
  if (motion) motion->setObjectName(kSlideName);
}

}  // namespace

void fadeIn(QWidget* view, const MotionCurve& curve) {
  view->show();
  slide(view, 0, 0, 0, 1, curve, {});
}

void fadeOut(QWidget* view, const MotionCurve& curve, std::function<void()> done) {
  slide(view, 0, 0, 1, 0, curve, std::move(done));
}

RiseEffect::RiseEffect(double fromScale, int fromOffset, QObject* parent, Anchor anchor)
    : QGraphicsEffect(parent), fromScale_(fromScale), fromOffset_(fromOffset), anchor_(anchor) {}

void RiseEffect::setProgress(double progress) {
  progress_ = progress;
  // A repaint is enough, because the bounding rectangle does not depend on the progress.
  update();
}

// Has to cover what draw paints, or Qt cuts it off: a fromOffset of 20 adds 22 pixels below.
QRectF RiseEffect::boundingRectFor(const QRectF& rect) const {
  // A spring passes its end a little: leave room for the view drawn slightly large.
  return rect.adjusted(-2, -2, 2, 2 + std::max(0, fromOffset_));
}

void RiseEffect::draw(QPainter* painter) {
  QPoint at;
  const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
  const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
  // From a scale of 0.9, progress 0.5 gives 0.95 and progress 1.05 gives 1.005, the slight
  // enlargement boundingRectFor leaves room for.
  const double scale = fromScale_ + (1 - fromScale_) * progress_;
  const QPointF anchor = anchor_ == Anchor::centre ? source.center() : QPointF(source.center().x(), source.bottom());
  painter->save();
  painter->setOpacity(painter->opacity() * std::clamp(progress_, 0.0, 1.0));
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Painter transforms act on the picture in reverse order: the anchor goes to the origin, the
  // picture is scaled there, then it moves back, lowered by what is left of the offset. With an
  // offset of 20, progress 0.5 leaves 10 pixels.
  painter->translate(anchor + QPointF(0, (1 - progress_) * fromOffset_));
  painter->scale(scale, scale);
  painter->translate(-anchor);
  painter->drawPixmap(at, picture);
  painter->restore();
}

void riseIn(QWidget* view, const MotionCurve& curve, double fromScale, int fromOffset, RiseEffect::Anchor anchor) {
  if (ReduceMotion::isOn()) {
    fadeIn(view, curve);
    return;
  }
  // Must come before the new effect is set: that deletes the old one, which a running slide still
  // holds by plain pointer.
  for (auto* running : view->findChildren<QVariantAnimation*>(kSlideName, Qt::FindDirectChildrenOnly)) running->stop();
  auto* effect = new RiseEffect(fromScale, fromOffset, view, anchor);
  view->setGraphicsEffect(effect);
  view->show();
  // The view may be given another effect during the run, which deletes this one; the guarded
  // pointer then turns null and the steps do nothing.
  QPointer<RiseEffect> watched(effect);
  QVariantAnimation* motion = Motion::run(
      view, curve,
      [watched](double t) {
        if (watched) watched->setProgress(t);
      },
      [view, watched] {
        // At rest the view draws without the effect's offscreen pass.
        if (watched && view->graphicsEffect() == watched) view->setGraphicsEffect(nullptr);
      });
  if (motion) motion->setObjectName(kSlideName);
}

OpeningFrame::OpeningFrame(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  content_->setParent(this);
  // Fixed vertically, so a layout gives the frame just the height it asks for; that is how the
  // openness pushes away what lies below.
  setSizePolicy(content_->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  placeContent();
}

// The content's full height at this width, whatever the openness, and never below its minimum
// hint.
int OpeningFrame::naturalHeight(int width) const {
  const int minimum = content_->minimumSizeHint().height();
  const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
  return std::max(wanted, minimum);
}

int OpeningFrame::heightForWidth(int width) const {
  // A natural height of 200 at openness 0.25 gives 50; a spring's overshoot to 1.05 still gives
  // 200.
  return std::max(0, qRound(naturalHeight(width) * std::clamp(openness_, 0.0, 1.0)));
}

QSize OpeningFrame::sizeHint() const {
  // The height at the width the frame has: wrapped text is taller when narrow.
  return {content_->sizeHint().width(), heightForWidth(width())};
}

QSize OpeningFrame::minimumSizeHint() const { return {content_->minimumSizeHint().width(), heightForWidth(width())}; }

bool OpeningFrame::event(QEvent* event) {
  // The content's own size changed (a longer text, a new font): take it on.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    placeContent();
  }
  return QWidget::event(event);
}

void OpeningFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the width alters the size hints. The height changes throughout an opening, and answering
  // that too would ask for needless layouts.
  if (event->size().width() != event->oldSize().width()) updateGeometry();
  placeContent();
}

// The content keeps its natural height even when the frame is shorter; Qt clips a child to its
// parent, so the lower part stays hidden until the frame grows.
void OpeningFrame::placeContent() { content_->setGeometry(0, 0, width(), naturalHeight(width())); }

void OpeningFrame::setOpenness(double openness) {
  openness_ = openness;
  updateGeometry();
}

void OpeningFrame::open(const MotionCurve& curve) {
  for (auto* running : findChildren<QVariantAnimation*>(kOpenMotionName, Qt::FindDirectChildrenOnly)) running->stop();
  if (ReduceMotion::isOn()) {
    // A run stopped halfway can leave its opacity effect behind, which would keep the open frame
    // partly transparent.
    if (qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) setGraphicsEffect(nullptr);
    setOpenness(1);
    return;
  }
  auto* effect = opacityEffect(this);
  effect->setOpacity(0);
  setOpenness(0);
  QPointer<QGraphicsOpacityEffect> watched(effect);
  QVariantAnimation* motion = Motion::run(
      this, curve,
      [this, watched](double t) {
        setOpenness(t);
        if (watched) watched->setOpacity(std::clamp(t, 0.0, 1.0));
      },
      [this, watched] {
        // At rest the frame draws without the fade's offscreen pass.
        if (watched && graphicsEffect() == watched) setGraphicsEffect(nullptr);
      });
  if (motion) motion->setObjectName(kOpenMotionName);
}

// Does not show the view, unlike fadeIn; it must already stand at its final position, where the
// slide ends.
void StepTransition::insert(QWidget* view) { slide(view, kInsertionOffset, 0, 0, 1, Motion::appear, {}); }

void StepTransition::remove(QWidget* view, std::function<void()> done) {
  slide(view, 0, kRemovalOffset, 1, 0, Motion::dismiss, std::move(done));
}

}  // namespace brevanto
