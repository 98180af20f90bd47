/*
 * Draws a job's progress as a row of stage names, a bar and two lines of text, with everything
 * derived from one Values record. The static functions turn that record into strings and fractions
 * without touching a widget, and refresh() puts the results into the labels and accessible names.
 * Later changes come in through setValues(), which stores the record, sets the bar moving when its
 * target fraction differs, and then refreshes. The bar reads the eased fraction from its owner at
 * paint time, so the labels change at once while the fill catches up.
 */
#include "generatewindows/views/StageProgress.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "generatewindows/views/ClockText.h"

namespace brevanto {

namespace {

constexpr int kSmall = 11;
constexpr int kRunning = 13;

QColor green() { return QColor::fromRgbF(0.20f, 0.78f, 0.35f); }

// A percentage the screen passes is a finite fraction; anything else counts as none.
std::optional<double> finitePercent(const std::optional<double>& percent) {
  // std::clamp hands a NaN straight through and std::lround has no defined result for one, so such
  // a value is dropped before the arithmetic in detailLine() and barFraction().
  if (percent && std::isfinite(*percent)) return percent;
  return std::nullopt;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The track and its fill; the fill's width follows the owner's eased fraction.
class StageProgress::Bar : public QWidget {
 public:
  explicit Bar(StageProgress* owner) : QWidget(owner), owner_(owner) {
    setFixedHeight(int(kBarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = kBarHeight / 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(0, 0, width(), kBarHeight), radius, radius);
    painter.fillPath(track, DesignColor::withOpacity(DesignColor::primary(palette()), 0.08));
    // At least as wide as the bar is high, so a fraction of 0 still draws a whole dot of 6 by 6
    // with its rounded ends intact. Past a fraction of 1 the fill is wider than the widget, and
    // the painter cuts it at the widget's edge.
    const double fill = std::max(kBarHeight, width() * owner_->fraction_.value());
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, fill, kBarHeight), radius, radius);
    painter.fillPath(bar, DesignColor::accent(palette()));
  }

 private:
  StageProgress* owner_;
};

std::string StageProgress::detailLine(const Values& values) {
  std::vector<std::string> parts;
  if (const auto percent = finitePercent(values.percent)) {
    // Held to a valid index: a current of -1 names the first stage and one of 7 names the last.
    const std::size_t index = std::min<std::size_t>(std::size_t(std::max(values.current, 0)), stages.size() - 1);
    // Rounded to whole percents, halves away from zero; kept within what a long holds.
    const long shown = std::lround(std::clamp(*percent * 100, -1e9, 1e9));
    parts.push_back(std::string(stages[index]) + " " + std::to_string(shown) + "%");
  }
  if (values.detail) parts.push_back(*values.detail);
  if (values.queued > 0) parts.push_back(std::to_string(values.queued) + " queued");
  std::string line;
  // The separator depends on the line built so far, so a single part stands without one.
  for (const auto& part : parts) line += (line.empty() ? "" : " \u00B7 ") + part;
  return line;
}

double StageProgress::barFraction(const Values& values) {
  const double within = finitePercent(values.percent).value_or(kUnknownPercent);
  // Each finished stage counts as one whole: current 3 at 0.42 gives 3.42 / 5 = 0.684, and without
  // a percentage 3.15 / 5 = 0.63.
  return (std::max(values.current, 0) + within) / double(stages.size());
}

double StageProgress::fillWidth(double barWidth, const Values& values) {
  // The same floor as in Bar::paintEvent, but taken from the target fraction and not the eased
  // one. A bar 400 wide at 0.684 gives 273.6.
  return std::max(kBarHeight, barWidth * barFraction(values));
}

std::string StageProgress::timeText(const Values& values) {
  std::string text = clockText(values.elapsed);
  // The test is for a value being present, so a cost of zero is still shown.
  if (values.spent) text += " \u00B7 " + dollarText(*values.spent);
  return text;
}

std::string StageProgress::timeAccessibleText(const Values& values) {
  std::string text = "Elapsed " + clockText(values.elapsed);
  if (values.spent) text += ", spent " + dollarText(*values.spent);
  return text;
}

StageProgress::StageProgress(Values values, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), cancel_(std::move(cancel)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  auto* stageRow = new QHBoxLayout;
  stageRow->setSpacing(8);
  // checks_ and names_ share the index of stages. A check is made for each stage here, and
  // refresh() decides which of them show.
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i > 0) {
      auto* separator = new QLabel(this);
      separator->setPixmap(
          Symbols::pixmap("chevron.right", kSmall, DesignColor::quaternary(palette()), devicePixelRatioF()));
      separator->setAccessibleName({});
      stageRow->addWidget(separator);
    }
    auto* item = new QHBoxLayout;
    item->setSpacing(4);
    checks_[i] = new QLabel(this);
    checks_[i]->setPixmap(Symbols::pixmap("checkmark", kSmall, green(), devicePixelRatioF()));
    names_[i] = new QLabel(q(std::string(stages[i])), this);
    names_[i]->setTextFormat(Qt::PlainText);
    item->addWidget(checks_[i]);
    item->addWidget(names_[i]);
    stageRow->addLayout(item);
  }
  top->addLayout(stageRow);
  top->addStretch(1);
  time_ = new QLabel(this);
  time_->setTextFormat(Qt::PlainText);
  time_->setFont(DesignFont::digits(13, QFont::Medium));
  top->addWidget(time_);
  cancelButton_ = new BVButton("Cancel", BVButtonStyle::Kind::secondary, this);
  connect(cancelButton_, &QAbstractButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a missing callback leaves the button without
    // effect.
    if (cancel_) cancel_();
  });
  top->addWidget(cancelButton_);
  column->addLayout(top);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(12);
  bar_ = new Bar(this);
  bottom->addWidget(bar_, 1);
  detailLabel_ = new QLabel(this);
  detailLabel_->setTextFormat(Qt::PlainText);
  detailLabel_->setFont(DesignFont::digits(kSmall, QFont::Normal));
  // The bar takes the rest of the row through its stretch of 1. With a minimum here, its length
  // stays put while the detail text changes within that width.
  detailLabel_->setMinimumWidth(kDetailMinimumWidth);
  detailLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bottom->addWidget(detailLabel_);
  column->addLayout(bottom);

  fraction_.moveTo(
      barFraction(values_), Motion::snappy, this, [] {}, true);
  // Comes last, since refresh() uses the labels and bar_ without checking that they exist.
  refresh();
}

void StageProgress::setValues(Values values) {
  values_ = std::move(values);
  const double target = barFraction(values_);
  // Compared with where the bar is heading, not with what it draws now, so a call that changes
  // just the elapsed time leaves a running movement alone.
  if (target != fraction_.target()) {
    fraction_.moveTo(target, ReduceMotion::isOn() ? MotionCurve::easeOut(0.15) : Motion::snappy, this,
                     [this] { bar_->update(); });
  }
  refresh();
}

void StageProgress::refresh() {
  const QPalette colours = palette();
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const int index = int(i);
    // Strictly before the running stage, which gets emphasis in place of a check. A current of 5
    // checks all five names and emphasises none.
    checks_[i]->setVisible(index < values_.current);
    QPalette p = names_[i]->palette();
    if (index == values_.current) {
      names_[i]->setFont(DesignFont::system(kRunning, QFont::DemiBold));
      p.setColor(QPalette::WindowText, DesignColor::primary(colours));
    } else {
      names_[i]->setFont(DesignFont::system(kSmall, QFont::Normal));
      p.setColor(QPalette::WindowText,
                 index < values_.current ? DesignColor::secondary(colours) : DesignColor::tertiary(colours));
    }
    names_[i]->setPalette(p);
  }
  QPalette secondary = time_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(colours));
  time_->setPalette(secondary);
  time_->setText(q(timeText(values_)));
  time_->setAccessibleName(q(timeAccessibleText(values_)));
  detailLabel_->setPalette(secondary);
  detailLabel_->setText(q(detailLine(values_)));
  // One element for a screen reader: the stages, the time and the detail together.
  std::string all;
  // Reads, for example, "Starting GPU, Installing, Uploading, Rendering, Downloading. Elapsed
  // 1:05, spent $0.42. Rendering 42%".
  for (std::size_t i = 0; i < stages.size(); ++i) all += std::string(i ? ", " : "") + std::string(stages[i]);
  all += ". " + timeAccessibleText(values_);
  if (const auto line = detailLine(values_); !line.empty()) all += ". " + line;
  setAccessibleName(q(all));
  bar_->update();
}

}  // namespace brevanto
