#include "design/Transitions.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace brevanto {

namespace {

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
  const QPoint home = view->pos();
  const bool still = ReduceMotion::isOn() || (from == 0 && to == 0);
  QVariantAnimation* motion = Motion::run(
      view, ReduceMotion::isOn() ? MotionCurve::easeOut(curve.totalDuration()) : curve,
      [view, effect, home, from, to, fromOpacity, toOpacity, still](double t) {
        effect->setOpacity(fromOpacity + (toOpacity - fromOpacity) * std::clamp(t, 0.0, 1.0));
        if (!still) view->move(home.x() + qRound(from + (to - from) * t), home.y());
      },
      [view, toOpacity, done] {
        // A view at rest draws without the effect's offscreen pass.
        if (toOpacity >= 1) view->setGraphicsEffect(nullptr);
        if (done) done();
      });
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

RiseEffect::RiseEffect(double fromScale, int fromOffset, QObject* parent)
    : QGraphicsEffect(parent), fromScale_(fromScale), fromOffset_(fromOffset) {}

void RiseEffect::setProgress(double progress) {
  progress_ = progress;
  update();
}

QRectF RiseEffect::boundingRectFor(const QRectF& rect) const {
  // A spring passes its end a little: leave room for the view drawn slightly large.
  return rect.adjusted(-2, -2, 2, 2 + std::max(0, fromOffset_));
}

void RiseEffect::draw(QPainter* painter) {
  QPoint at;
  const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
  const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
  const double scale = fromScale_ + (1 - fromScale_) * progress_;
  const QPointF anchor(source.center().x(), source.bottom());
  painter->save();
  painter->setOpacity(painter->opacity() * std::clamp(progress_, 0.0, 1.0));
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->translate(anchor + QPointF(0, (1 - progress_) * fromOffset_));
  painter->scale(scale, scale);
  painter->translate(-anchor);
  painter->drawPixmap(at, picture);
  painter->restore();
}

void riseIn(QWidget* view, const MotionCurve& curve, double fromScale, int fromOffset) {
  if (ReduceMotion::isOn()) {
    fadeIn(view, curve);
    return;
  }
  for (auto* running : view->findChildren<QVariantAnimation*>(kSlideName, Qt::FindDirectChildrenOnly)) running->stop();
  auto* effect = new RiseEffect(fromScale, fromOffset, view);
  view->setGraphicsEffect(effect);
  view->show();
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

void StepTransition::insert(QWidget* view) { slide(view, kInsertionOffset, 0, 0, 1, Motion::appear, {}); }

void StepTransition::remove(QWidget* view, std::function<void()> done) {
  slide(view, 0, kRemovalOffset, 1, 0, Motion::dismiss, std::move(done));
}

}  // namespace brevanto
