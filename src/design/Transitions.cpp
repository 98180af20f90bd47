#include "design/Transitions.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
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

void StepTransition::insert(QWidget* view) { slide(view, kInsertionOffset, 0, 0, 1, Motion::appear, {}); }

void StepTransition::remove(QWidget* view, std::function<void()> done) {
  slide(view, 0, kRemovalOffset, 1, 0, Motion::dismiss, std::move(done));
}

}  // namespace brevanto
