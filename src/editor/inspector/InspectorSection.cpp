/*
 * Lays out one titled group and manages its rows through their controls. addRow wraps each label
 * and control in a row widget, and the other row methods find that row again as the control's
 * parent, so they work only for controls added that way. The card is a plain child widget whose
 * background the section itself paints.
 */
#include "editor/inspector/InspectorSection.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "design/DesignTokens.h"

namespace brevanto {

InspectorSection::InspectorSection(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(title);
  // A section is as tall as its rows; the form's spare height stays below the last.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(6);
  header_ = new QLabel(title);
  QFont font = DesignFont::body();
  font.setWeight(QFont::DemiBold);
  header_->setFont(font);
  header_->setContentsMargins(4, 0, 0, 0);
  outer->addWidget(header_);

  // The grouped form: the rows on a faint rounded card.
  auto* card = new QWidget;
  // The name is a key: paintEvent looks the card up by it, and so does InspectorView when it hides
  // an empty card.
  card->setObjectName(QStringLiteral("card"));
  column_ = new QVBoxLayout(card);
  column_->setContentsMargins(12, 10, 12, 10);
  column_->setSpacing(8);
  outer->addWidget(card);

  footer_ = note();
  footer_->setContentsMargins(4, 0, 4, 0);
  footer_->hide();
  outer->addWidget(footer_);
}

void InspectorSection::addRow(const QString& label, QWidget* control, QVBoxLayout* into) {
  // Each row is a widget of its own: hiding or disabling it takes its label along.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* name = new QLabel(label);
  name->setFixedWidth(kLabelWidth);
  line->addWidget(name, 0, Qt::AlignVCenter);
  line->addWidget(control, 1, Qt::AlignVCenter);
  (into ? into : column_)->addWidget(row);
}

// Visibility is asked relative to the section, not the screen. A plain isVisible would be false
// for every row while the section is hidden, and the comparison would then be wrong.
void InspectorSection::setRowShown(QWidget* control, bool shown) {
  QWidget* row = control->parentWidget();
  if (row->isVisibleTo(this) != shown) row->setVisible(shown);
}

void InspectorSection::setRowEnabled(QWidget* control, bool enabled) { control->parentWidget()->setEnabled(enabled); }

// Measures first and applies afterwards, so all the labels get the same width. If the longest text
// measures 90 pixels, each becomes 92; if none needs more than 64, they stay at 64.
void InspectorSection::widenLabels(std::initializer_list<QWidget*> controls) {
  std::vector<QLabel*> labels;
  int widest = kLabelWidth;
  for (QWidget* control : controls)
    if (auto* label = control->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      labels.push_back(label);
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    }
  for (QLabel* label : labels) label->setFixedWidth(widest);
}

void InspectorSection::setFooter(const QString& text) {
  footer_->setText(text);
  footer_->setVisible(!text.isEmpty());
}

// Reads as empty while the footer is hidden, yet still returns the text when only the section or
// its window is not showing.
QString InspectorSection::footer() const { return footer_->isVisibleTo(this) ? footer_->text() : QString(); }

QLabel* InspectorSection::note(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(DesignFont::caption());
  label->setWordWrap(true);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, DesignColor::secondary(colours));
  label->setPalette(colours);
  return label;
}

// The card's geometry can be used unchanged because the card is a direct child, so its rectangle
// is already in this widget's coordinates.
void InspectorSection::paintEvent(QPaintEvent*) {
  // The card behind the rows: a faint fill of the text colour, rounded.
  const QWidget* card = findChild<QWidget*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
  if (!card || !card->isVisible()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), 0.05));
  painter.drawRoundedRect(QRectF(card->geometry()), 8, 8);
}

}  // namespace brevanto
