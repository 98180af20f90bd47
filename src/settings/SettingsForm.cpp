/*
 * Lays out a grouped settings form on one two-column grid and builds the labels that go with it.
 * Form row i sits on grid row 2i and its hairline on 2i - 1, so begin() adds the line and the Row
 * record before addRow() places the widgets. rows_ holds the wanted visibility of each row;
 * setRowVisible() changes it and updateLines() then works out the hairlines afresh. The static
 * functions keep no state and return widgets for the caller to place.
 */
#include "settings/SettingsForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

constexpr int kSymbolSize = 16;

// Shared by the group's border and the row separators, so the two match.
QColor hairline(const QPalette& palette) { return DesignColor::quaternary(palette); }

}  // namespace

SettingsForm::SettingsForm(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("settingsForm"));
  const QColor fill = DesignColor::withOpacity(DesignColor::primary(palette()), 0.04);
  const QColor edge = hairline(palette());
  // The selector names this object, so the border does not spread to the labels and separators
  // inside, which are QFrames too. HexArgb keeps the alpha channel; a plain name() would drop it
  // and paint the faint fill solid.
  setStyleSheet(QStringLiteral("QFrame#settingsForm { background: %1; border: 1px solid %2; border-radius: 8px; }")
                    .arg(fill.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(14, 4, 14, 4);
  grid_->setHorizontalSpacing(16);
  grid_->setVerticalSpacing(0);
  grid_->setColumnStretch(0, 1);
}

// The returned reference points into rows_ and holds until the next call, which may move the
// vector's elements.
SettingsForm::Row& SettingsForm::begin() {
  Row row;
  const int index = static_cast<int>(rows_.size());
  if (index > 0) {
    row.line = new QFrame(this);
    row.line->setObjectName(QStringLiteral("rowSeparator"));
    row.line->setFixedHeight(1);
    row.line->setStyleSheet(
        QStringLiteral("background: %1; border: none").arg(hairline(palette()).name(QColor::HexArgb)));
    // Row index 2 has its line on grid row 3 and its widgets on grid row 4. The first row would
    // come out at -1, hence the check above.
    grid_->addWidget(row.line, index * 2 - 1, 0, 1, 2);
  }
  rows_.push_back(row);
  return rows_.back();
}

int SettingsForm::addRow(QWidget* leading, QWidget* trailing) {
  // Taken before begin(), which lengthens rows_ and would make the size one too high.
  const int index = static_cast<int>(rows_.size());
  Row& row = begin();
  auto* cell = new QWidget(this);
  auto* padded = new QVBoxLayout(cell);
  // The grid's vertical spacing is 0, so this padding is what keeps rows apart.
  padded->setContentsMargins(0, 9, 0, 9);
  padded->addWidget(leading);
  // No alignment of its own: a cell placed by alignment keeps its one-line height,
  // and a note that wraps below the title would then spill over the next row.
  // Without a trailing control the leading side has the whole width.
  grid_->addWidget(cell, index * 2, 0, 1, trailing != nullptr ? 1 : 2);
  row.widgets.push_back(cell);
  if (trailing != nullptr) {
    grid_->addWidget(trailing, index * 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    row.widgets.push_back(trailing);
  }
  return index;
}

void SettingsForm::setRowVisible(int index, bool visible) {
  // A number outside the rows is ignored, so callers need no check of their own.
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  Row& row = rows_[static_cast<std::size_t>(index)];
  if (row.visible == visible) return;
  row.visible = visible;
  for (QWidget* widget : row.widgets) widget->setVisible(visible);
  updateLines();
}

// Answers from the stored flag and not from the widgets, so a row counts as visible even before
// its window opens.
bool SettingsForm::isRowVisible(int index) const {
  return index >= 0 && index < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(index)].visible;
}

// A line shows when its own row and some row before it are shown. With row 0 hidden and rows 1 and
// 2 shown, row 1 loses its line, as it is now the top one, and row 2 keeps its own.
void SettingsForm::updateLines() {
  bool shownBefore = false;
  for (Row& row : rows_) {
    if (row.line != nullptr) row.line->setVisible(row.visible && shownBefore);
    shownBefore = shownBefore || row.visible;
  }
}

QLabel* SettingsForm::header(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("sectionHeader"));
  label->setFont(DesignFont::system(13, QFont::DemiBold));
  label->setContentsMargins(2, 0, 0, 0);
  return label;
}

QLabel* SettingsForm::footer(const QString& text, bool small, QWidget* parent) {
  QLabel* label = caption(text, parent);
  label->setObjectName(QStringLiteral("sectionFooter"));
  // caption() has already set the small font, so the larger size alone needs setting.
  if (!small) label->setFont(DesignFont::system(12, QFont::Normal));
  label->setContentsMargins(2, 0, 2, 0);
  return label;
}

QWidget* SettingsForm::title(const QString& text, std::string_view symbol, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  if (!symbol.empty()) {
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("rowSymbol"));
    // The pixmap does not tell which symbol it was drawn from; the property does.
    icon->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    icon->setFixedSize(kSymbolSize + 4, kSymbolSize);
    icon->setPixmap(
        Symbols::pixmap(symbol, kSymbolSize, DesignColor::primary(box->palette()), box->devicePixelRatioF()));
    line->addWidget(icon);
  }
  auto* label = new QLabel(text, box);
  label->setObjectName(QStringLiteral("rowTitle"));
  label->setFont(DesignFont::body());
  line->addWidget(label, 1);
  return box;
}

QWidget* SettingsForm::titleWithCaption(const QString& text, const QString& captionText, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  auto* label = new QLabel(text, box);
  label->setObjectName(QStringLiteral("rowTitle"));
  label->setFont(DesignFont::body());
  column->addWidget(label);
  column->addWidget(caption(captionText, box));
  return box;
}

QLabel* SettingsForm::caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("rowCaption"));
  label->setFont(DesignFont::caption());
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(label->palette()));
  label->setPalette(p);
  return label;
}

}  // namespace brevanto
