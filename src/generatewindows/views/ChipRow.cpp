/*
 * Draws word chips and lays them out in a wrapping row. The constructor makes one chip per word
 * and ties its click to the insert callback; from then on the row's work is in resizeEvent, which
 * turns its width into a minimum height.
 */
#include "generatewindows/views/ChipRow.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "design/DesignTokens.h"
#include "design/FlowLayout.h"

namespace brevanto {

WordChip::WordChip(const QString& word, QWidget* parent) : GeneratePressButton(word, parent) {
  setFont(DesignFont::caption());
  setCursor(Qt::PointingHandCursor);
}

// The padding is 8 px at each side and 3 px above and below, so a word 40 px wide gives a chip 56
// px wide.
QSize WordChip::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

void WordChip::paintLabel(QPainter& painter, const QRect& rect) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = DesignColor::primary(palette());
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
  painter.fillPath(capsule, DesignColor::withOpacity(ink, 0.06));
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(rect, Qt::AlignCenter, text());
}

QString ChipRow::accessibleNameOf(const std::string& word) {
  return QStringLiteral("Add ") + QString::fromStdString(word) + QStringLiteral(" to the prompt");
}

ChipRow::ChipRow(std::vector<std::string> words, std::function<void(const std::string&)> insert, QWidget* parent)
    : QWidget(parent) {
  auto* flow = new FlowLayout(this, 6, 0, FlowLayout::Sizing::boundedToWidth);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const std::string& word : words) {
    auto* chip = new WordChip(QString::fromStdString(word), this);
    chip->setAccessibleName(accessibleNameOf(word));
    // The callback and the word are captured by value, since the constructor's arguments are gone
    // when a chip is clicked.
    connect(chip, &QAbstractButton::clicked, this, [insert, word] {
      if (insert) insert(word);
    });
    flow->addWidget(chip);
    chips_.push_back(chip);
  }
}

void ChipRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int needed = layout()->heightForWidth(width());
  // Changing the minimum height can bring another resize. That pass finds the same height for the
  // same width and stops here.
  if (minimumHeight() != needed) setMinimumHeight(needed);
}

}  // namespace brevanto
