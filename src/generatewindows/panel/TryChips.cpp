/*
 * Lays out a "Try" label beside a wrapping box of chips, one for each example text. A click hands
 * the example to the pick callback and leaves the chips as they are; the chosen mark moves only
 * when the owner calls setCurrent with the input's text. Because the chips wrap, height follows
 * from width: sizeHint, heightForWidth and resizeEvent share one calculation so that the rows
 * below aren't covered.
 */
#include "generatewindows/panel/TryChips.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "generatewindows/panel/WrapLayout.h"

namespace brevanto {

TryChip::TryChip(const QString& text, bool chosen, QWidget* parent)
    : GeneratePressButton(text, parent), chosen_(chosen) {
  setFont(DesignFont::caption());
  setToolTip(QString::fromUtf8(TryChips::kHelp));
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
}

void TryChip::setChosen(bool chosen) {
  if (chosen == chosen_) return;
  chosen_ = chosen;
  update();
}

QSize TryChip::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

void TryChip::paintLabel(QPainter& painter, const QRect& rect) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = chosen_ ? DesignColor::accent(palette()) : DesignColor::primary(palette());
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
  painter.fillPath(capsule, DesignColor::withOpacity(ink, chosen_ ? 0.14 : 0.06));
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(rect, Qt::AlignCenter, text());
}

TryChips::TryChips(std::vector<std::string> examples, std::string current, std::function<void(std::string)> pick,
                   QWidget* parent)
    : QWidget(parent), examples_(std::move(examples)), pick_(std::move(pick)) {
  setAccessibleName(QStringLiteral("Examples"));
  setMaximumWidth(kMaxWidth);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* label = new QLabel(QStringLiteral("Try"), this);
  label->setFont(DesignFont::system(11, QFont::Medium));
  QPalette secondary = label->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  label->setPalette(secondary);
  row->addWidget(label, 0, Qt::AlignTop);
  label_ = label;
  auto* chips = new QWidget(this);
  box_ = chips;
  auto* wrap = new WrapLayout(chips, 6);
  for (const std::string& example : examples_) {
    auto* chip = new TryChip(QString::fromStdString(example), example == current, chips);
    // The example is captured by value, since the loop's reference is gone by the time a click
    // comes.
    connect(chip, &QAbstractButton::clicked, this, [this, example] {
      if (pick_) pick_(example);
    });
    wrap->addWidget(chip);
    chips_.push_back(chip);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Both the box and this widget must declare that their height depends on their width, or a
  // parent layout would not ask heightForWidth() and would keep the height of another wrap.
  policy.setHeightForWidth(true);
  chips->setSizePolicy(policy);
  setSizePolicy(policy);
  row->addWidget(chips, 1);
  setMinimumHeight(sizeHint().height());
}

// The minimum is set only when it differs, which ends the cycle of a new minimum causing another
// resize.
void TryChips::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Boxes that do not ask for a height at a width still leave room for every row.
  if (const int tall = heightForWidth(width()); tall != minimumHeight()) setMinimumHeight(tall);
}

QSize TryChips::sizeHint() const {
  // The width is capped first and the height then taken at that width. With a label 20 wide and
  // chips 600 wide in one row, 626 becomes 520, which leaves 494 for the chips and so more than
  // one row.
  const int width = std::min(kMaxWidth, label_->sizeHint().width() + 6 + box_->layout()->sizeHint().width());
  return {width, heightForWidth(width)};
}

int TryChips::heightForWidth(int width) const {
  // The 6 is the row's spacing between label and chips and has to match setSpacing() in the
  // constructor. A width smaller than the label gives the chips 0 rather than a negative width.
  const int room = std::max(0, width - label_->sizeHint().width() - 6);
  return std::max(label_->sizeHint().height(), box_->layout()->heightForWidth(room));
}

void TryChips::setCurrent(const std::string& current) {
  // Chips and examples share their index, as both were filled in the same order. A text that
  // matches no example clears every mark, and duplicate examples are marked together.
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setChosen(examples_[i] == current);
}

}  // namespace brevanto
