/*
 * Draws a mood's SVG picture, fitted into a fixed square, with an entrance driven by one animated
 * number. The first show event moves shown_ from 0 to 1, each step asks for a repaint, and
 * paintEvent takes both scale and opacity from that number. Renderers are shared by all views
 * through a cache keyed by mood.
 */
#include "design/Mascot.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace brevanto {

namespace {

constexpr MotionCurve kCelebrationEntrance = MotionCurve::spring(0.45, 0.7);
constexpr MotionCurve kReducedEntrance = MotionCurve::easeOut(0.2);
constexpr double kHiddenScale = 0.95;

QSvgRenderer* mascotRenderer(Mascot mascot) {
  // Kept, renderers and all, until the process ends (never destroyed).
  static auto& cache = *new QHash<int, QSvgRenderer*>;
  const int key = static_cast<int>(mascot);
  if (auto it = cache.constFind(key); it != cache.constEnd()) return it.value();
  auto* renderer = new QSvgRenderer(QStringLiteral(":/design/mascots/%1.svg").arg(mascotAsset(mascot)));
  // A renderer that failed to load is kept too, so the file isn't tried again; paintEvent checks
  // for it.
  cache.insert(key, renderer);
  return renderer;
}

}  // namespace

QString mascotAsset(Mascot mascot) {
  const std::string_view name = toText(mascot);
  // The length is passed because a string_view need not end in a null character.
  return QStringLiteral("mascot-") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

MascotView::MascotView(Mascot mascot, int side, QWidget* parent) : QWidget(parent), mascot_(mascot), side_(side) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
}

void MascotView::setMascot(Mascot mascot) {
  // A new mood swaps the picture without replaying the entrance; set before the first show, it
  // also decides the curve.
  mascot_ = mascot;
  update();
}

double MascotView::scale() const {
  if (ReduceMotion::isOn()) return 1;
  // Halfway through, the scale is 0.95 + 0.05 * 0.5 = 0.975.
  return kHiddenScale + (1 - kHiddenScale) * shown_.value();
}

void MascotView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Tests the target, not the value, so a show event in mid-entrance doesn't restart it.
  if (shown_.target() == 1) return;  // it never hides itself again
  const MotionCurve& curve = ReduceMotion::isOn()
                                 ? kReducedEntrance
                                 : (mascot_ == Mascot::celebrating ? kCelebrationEntrance : Motion::appear);
  shown_.moveTo(1, curve, this, [this] { update(); });
}

void MascotView::paintEvent(QPaintEvent*) {
  QSvgRenderer* art = mascotRenderer(mascot_);
  if (!art->isValid()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A spring passes 1 on its way, which is fine for the scale but not for an opacity.
  painter.setOpacity(std::clamp(opacity(), 0.0, 1.0));
  const QSizeF natural = art->defaultSize();
  // A 200 by 100 picture in a side of 80 becomes 80 by 40 before the entrance scale.
  QSizeF fitted = natural.scaled(QSizeF(side_, side_), Qt::KeepAspectRatio);
  fitted *= scale();
  const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  art->render(&painter, target);
}

bool CelebratingMascot::hasMovie() { return false; }

}  // namespace brevanto
