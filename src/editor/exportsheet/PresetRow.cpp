/*
 * Lays out a mark, a title and a detail inside a button, and paints the selected fill and the
 * focus ring itself. A click only runs the caller's action; the look changes when the caller comes
 * back through setSelected, which updates the checked state, the mark and the fill together.
 * showMark is the one place that colours the mark and the detail, so the constructor, setSelected
 * and a palette change all go through it.
 */
#include "editor/exportsheet/PresetRow.h"

#include <algorithm>

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/FixedDigitsLabel.h"
#include "design/Symbols.h"

namespace brevanto {

PresetRow::PresetRow(const QString& title, const QString& detail, bool isSelected, std::function<void()> action,
                     QWidget* accessory, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)), accessory_(accessory), selected_(isSelected) {
  setText(title);
  // Checkable so that assistive tools read which row is chosen; only the action
  // changes that (nextCheckState does nothing).
  setCheckable(true);
  setChecked(isSelected);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });

  auto* stack = new QHBoxLayout(this);
  stack->setContentsMargins(kInset, kInset, kInset, kInset);
  stack->setSpacing(kSpacing);

  title_ = new QLabel(title);
  title_->setFont(DesignFont::headline());
  // The title and the mark let the mouse through, so a press on them lands on the button.
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // Level with the title's first line, whatever the font's line height.
  const int titleLine = title_->fontMetrics().height();
  mark_ = new QLabel;
  mark_->setFixedSize(kMarkSize, kMarkSize);
  mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* markColumn = new QVBoxLayout;
  // Half the spare height goes above the mark, and at least 1: a title line of 24 gives (24 - 16)
  // / 2 = 4.
  markColumn->setContentsMargins(0, std::max(1, (titleLine - kMarkSize) / 2), 0, 0);
  markColumn->addWidget(mark_);
  markColumn->addStretch();
  stack->addLayout(markColumn);

  auto* text = new QVBoxLayout;
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(kTextSpacing);
  text->addWidget(title_);
  detail_ = new FixedDigitsLabel(detail);
  detail_->setFont(DesignFont::caption());
  text->addWidget(detail_);
  // Aligned left, the control keeps its own width instead of being stretched across the column.
  if (accessory_) text->addWidget(accessory_, 0, Qt::AlignLeft);
  stack->addLayout(text);
  stack->addStretch(1);
  showMark();
}

QString PresetRow::detail() const { return detail_->text(); }

void PresetRow::setDetail(const QString& detail) { detail_->setText(detail); }

void PresetRow::setSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  setChecked(on);
  showMark();
  update();
}

void PresetRow::showMark() {
  const QPalette& colours = palette();
  const QColor colour = selected_ ? DesignColor::accent(colours) : DesignColor::secondary(colours);
  mark_->setPixmap(Symbols::pixmap(selected_ ? kSelectedMark : kMark, kMarkSize, colour, devicePixelRatioF()));
  detail_->setColor(DesignColor::secondary(colours));
  setAccessibleDescription(detail_->text());
}

void PresetRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  if (selected_) {
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(shape, DesignColor::withOpacity(DesignColor::primary(palette()), kSelectedFill));
  }
  if (keyboardFocus_) {
    p.setPen(QPen(DesignColor::withOpacity(DesignColor::accent(palette()), 0.8), 2));
    p.setBrush(Qt::NoBrush);
    // Half of the 2-wide pen falls outside the path, so the inset of 1 keeps the ring within the
    // row; the radius shrinks by as much to stay parallel to the fill's corner.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
  }
}

void PresetRow::focusInEvent(QFocusEvent* event) {
  // Only the keyboard's way here draws a ring: a click or the sheet opening does not.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void PresetRow::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void PresetRow::changeEvent(QEvent* event) {
  // The mark's pixmap has its colour baked in and must be made again, while the fill and the ring
  // read the palette at every paint.
  if (event->type() == QEvent::PaletteChange) showMark();
  QAbstractButton::changeEvent(event);
}

}  // namespace brevanto
