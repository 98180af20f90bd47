/*
 * Shows two widgets in the same place with a movable divider, by clipping the upper one instead of
 * scaling it. Pointer and arrow key input ends in setSplit(), which limits the fraction, lays the
 * children out again through place() and emits splitChanged. The upper widget lives inside a clip
 * widget whose width follows the split, and the overlay paints above both. A resize keeps the
 * fraction and redoes the mask and the layout.
 */
#include "generatewindows/views/WipeCompare.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

// The divider, its handle and the captions, over both contents; it lets the
// pointer through to the comparison.
class WipeCompare::Overlay : public QWidget {
 public:
  explicit Overlay(WipeCompare* owner) : QWidget(owner), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double x = owner_->split() * width();
    p.setPen(QPen(QColor(255, 255, 255, 230), 2));
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
    const QRectF handle(x - 14, height() / 2.0 - 14, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(handle);
    p.drawPixmap(handle.adjusted(6, 6, -6, -6).toRect(),
                 Symbols::pixmap("arrow.left.and.right", 16, QColor(30, 30, 30), devicePixelRatioF()));
    p.setFont(DesignFont::caption());
    const auto caption = [&](const QString& text, bool leading) {
      const QFontMetrics m(p.font());
      const int w = m.horizontalAdvance(text) + 14;
      // Both boxes keep 8 from their side and from the top; the 14 added to the text width leaves
      // 7 on either side of it.
      const QRectF box(leading ? 8 : width() - 8 - w, 8, w, 20);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 140));
      p.drawRoundedRect(box, 10, 10);
      p.setPen(Qt::white);
      p.drawText(box, Qt::AlignCenter, text);
    };
    caption(QStringLiteral("Before"), true);
    caption(QStringLiteral("After"), false);
  }

 private:
  WipeCompare* owner_;
};

WipeCompare::WipeCompare(QWidget* before, QWidget* after, QWidget* parent)
    : QWidget(parent), before_(before), after_(after) {
  setObjectName(QStringLiteral("wipeCompare"));
  setAccessibleName(QString::fromUtf8(kAccessibleName));
  setAccessibleDescription(valueText(split_));
  setFocusPolicy(Qt::StrongFocus);
  after_->setParent(this);
  clip_ = new QWidget(this);
  // Parented to the clip and not to this view, because Qt cuts a child at its parent's edges.
  before_->setParent(clip_);
  overlay_ = new Overlay(this);
  // The contents take no clicks: a drag anywhere moves the divider.
  before_->setAttribute(Qt::WA_TransparentForMouseEvents);
  after_->setAttribute(Qt::WA_TransparentForMouseEvents);
  clip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  place();
}

double WipeCompare::splitAt(double x, double width, double current) {
  // Written as a negation so that a NaN width is refused along with zero and negative ones.
  // Otherwise x 100 of 400 gives 0.25, and a drag out to 500 gives 1.
  if (!(width > 0) || !std::isfinite(x)) return current;
  return std::clamp(x / width, 0.0, 1.0);
}

QString WipeCompare::valueText(double split) {
  return QString::number(static_cast<int>(std::lround(std::clamp(split, 0.0, 1.0) * 100))) + QStringLiteral(" percent");
}

void WipeCompare::setSplit(double split) {
  if (!std::isfinite(split)) return;
  split = std::clamp(split, 0.0, 1.0);
  // Stops a loop too: a slot on splitChanged that sets the same value again ends here.
  if (split == split_) return;
  split_ = split;
  setAccessibleDescription(valueText(split_));
  place();
  emit splitChanged(split_);
}

void WipeCompare::place() {
  after_->setGeometry(rect());
  clip_->setGeometry(0, 0, static_cast<int>(std::lround(split_ * width())), height());
  // Full size whatever the split, so that the two contents stay aligned and moving the divider
  // uncovers this one without squeezing it.
  before_->setGeometry(0, 0, width(), height());
  overlay_->setGeometry(rect());
  overlay_->raise();
  overlay_->update();
}

void WipeCompare::resizeEvent(QResizeEvent*) {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  // A mask cuts the child widgets as well, which a rounded shape painted by this view would not
  // do.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
  place();
}

void WipeCompare::mousePressEvent(QMouseEvent* event) { setSplit(splitAt(event->position().x(), width(), split_)); }

void WipeCompare::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) setSplit(splitAt(event->position().x(), width(), split_));
}

void WipeCompare::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left) {
    // setSplit() handles the ends: 0.05 less a step becomes 0, and a further press there changes
    // and emits nothing.
    setSplit(split_ - kStep);
  } else if (event->key() == Qt::Key_Right) {
    setSplit(split_ + kStep);
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace brevanto
