/*
 * Provides a text field and a number slider that hand over a value when the person has finished
 * with it, not at every keystroke or movement, along with the helpers that print, read and round
 * numbers. Each widget keeps the value set from outside apart from what the person is doing: the
 * field leaves typed text alone while it has focus, and the slider shows a live value during a
 * drag. The result goes to the commit callback, and the owner reports the accepted value back
 * through setValue().
 */
#include "editor/inspector/CommitControls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextDocument>

#include "design/DesignTokens.h"

namespace brevanto {

namespace {

// QSlider counts in whole numbers, so the range is cut into this many parts. A range from 0 to 2
// moves in steps of 0.0002.
constexpr int kSliderSteps = 10000;
constexpr int kReadoutWidth = 34;
constexpr int kFewestLines = 2, kMostLines = 6;

// Numbers are written without group separators, and input that has them is refused by the locale's
// reading.
QLocale shownLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

}  // namespace

// Uses the fewest digits that still read back as the same double.
QString numberText(double value) { return shownLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

QString readoutText(double value) {
  // Rounds first, then picks the format, so 2.96 becomes 3 and shows as "3", while 2.34 shows as
  // "2.3".
  const double tenths = std::round(value * 10) / 10;
  if (tenths == std::trunc(tenths)) return shownLocale().toString(tenths, 'f', 0);
  return shownLocale().toString(tenths, 'f', 1);
}

std::optional<double> parseNumberText(const QString& text) {
  // Qt's reading forgives spaces around; a number field does not.
  if (text.isEmpty() || text.trimmed() != text) return std::nullopt;
  bool ok = false;
  const double local = shownLocale().toDouble(text, &ok);
  // The locale's reading comes first, so "1,5" is 1.5 where the comma is the decimal sign. Text it
  // refuses gets a second try with strtod.
  if (ok && std::isfinite(local)) return local;
  const QByteArray plain = text.toUtf8();
  char* end = nullptr;
  const double value = std::strtod(plain.constData(), &end);
  // strtod stops at the first character it can't use, so the whole text must have been consumed:
  // "12px" ends after "12" and is refused.
  if (end != plain.constData() + plain.size() || !std::isfinite(value)) return std::nullopt;
  // strtod also reads hexadecimal and "inf"; a person types neither.
  if (plain.contains('x') || plain.contains('X')) return std::nullopt;
  return value;
}

// The maximum must be strictly greater, because placing the knob divides by the length of the
// range.
bool sliderUsable(std::optional<double> min, std::optional<double> max) {
  return min && max && std::isfinite(*min) && std::isfinite(*max) && *max > *min;
}

double stepRounded(double value, std::optional<double> step) {
  // Without a usable step the value passes through unchanged. Otherwise it goes to the nearest
  // multiple counted from zero: 0.6 with step 0.25 is 2.4 steps, rounded to 2, which gives 0.5.
  if (!step || !std::isfinite(*step) || !(*step > 0)) return value;
  return std::round(value / *step) * *step;  // std::round takes halves away from zero
}

// ---- CommitField -------------------------------------------------------------------------

CommitField::CommitField(const QString& title, bool multiline, Commit commit, QWidget* parent)
    : QWidget(parent), commit_(std::move(commit)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (multiline) {
    area_ = new QPlainTextEdit;
    area_->setPlaceholderText(title);
    // Tab leaves the area instead of entering a tab character, and leaving is what hands over
    // changed text.
    area_->setTabChangesFocus(true);
    connect(area_, &QPlainTextEdit::textChanged, this, &CommitField::fitLines);
    fitLines();
    // Focus and key events go to the inner editor, not to this wrapper, so they have to be caught
    // with a filter.
    area_->installEventFilter(this);
    layout->addWidget(area_);
  } else {
    line_ = new QLineEdit;
    line_->setPlaceholderText(title);
    line_->installEventFilter(this);
    connect(line_, &QLineEdit::returnPressed, this, &CommitField::commitNow);
    layout->addWidget(line_);
  }
  setAccessibleName(title);
}

// The constructor creates exactly one of the two editors; the other pointer stays null.
QWidget* CommitField::editor() const { return line_ ? static_cast<QWidget*>(line_) : area_; }

QString CommitField::text() const { return line_ ? line_->text() : area_->toPlainText(); }

void CommitField::setValue(const QString& value) {
  // Kept even while the person is typing, since leaving the field compares the text with it.
  value_ = value;
  // The person's typing is theirs until they leave the field.
  if (editor()->hasFocus()) return;
  if (text() == value) return;
  const QSignalBlocker quiet(editor());
  if (line_)
    line_->setText(value);
  else
    area_->setPlainText(value);
  // The blocked signal can't trigger the refit, so it is called by hand.
  fitLines();
}

void CommitField::fitLines() {
  if (!area_) return;
  // As tall as its lines, from two to six; longer texts scroll.
  const int line = area_->fontMetrics().lineSpacing();
  const int frame = 2 * (area_->frameWidth() + static_cast<int>(area_->document()->documentMargin()));
  const int lines = std::clamp(area_->document()->lineCount(), kFewestLines, kMostLines);
  area_->setFixedHeight(line * lines + frame + area_->contentsMargins().top() + area_->contentsMargins().bottom() + 4);
}

void CommitField::commitNow() {
  if (commit_) commit_(text());
}

bool CommitField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor()) {
    if (event->type() == QEvent::FocusOut) {
      // Leaving hands over only text that differs from the stored value, whereas Return or
      // Ctrl+Return hands it over either way.
      if (text() != value_) commitNow();
    } else if (area_ && event->type() == QEvent::KeyPress) {
      // In several lines Return is a new line; Ctrl+Return hands the text over.
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
        commitNow();
        // The event ends here, so the editor never sees this Return.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- NumberSlider ------------------------------------------------------------------------

NumberSlider::NumberSlider(double min, double max, std::optional<double> step, Commit commit, QWidget* parent)
    : QWidget(parent), min_(min), max_(max), step_(step), commit_(std::move(commit)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setRange(0, kSliderSteps);
  slider_->setTickPosition(QSlider::NoTicks);
  readout_ = new QLabel;
  readout_->setFont(DesignFont::digits(11, QFont::Normal));
  // A fixed width keeps the slider from changing length as the digits change.
  readout_->setFixedWidth(kReadoutWidth);
  readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette colours = readout_->palette();
  colours.setColor(QPalette::WindowText, DesignColor::secondary(colours));
  readout_->setPalette(colours);
  row->addWidget(slider_, 1, Qt::AlignVCenter);
  row->addWidget(readout_, 0, Qt::AlignVCenter);
  connect(slider_, &QSlider::sliderPressed, this, &NumberSlider::pressed);
  // sliderMoved comes from the person's drag only. In a range from 0.5 to 2.5, position 2500 is a
  // quarter of the way and gives 1.0.
  connect(slider_, &QSlider::sliderMoved, this,
          [this](int position) { moved(min_ + (max_ - min_) * position / static_cast<double>(kSliderSteps)); });
  connect(slider_, &QSlider::sliderReleased, this, &NumberSlider::released);
  showValue();
}

void NumberSlider::setValue(double value) {
  // During a drag the live value still wins in showValue(), so a value arriving now appears only
  // after the release.
  value_ = value;
  showValue();
}

void NumberSlider::pressed() {}

void NumberSlider::moved(double to) {
  live_ = to;
  showValue();
}

void NumberSlider::released() {
  if (!live_) return;  // pressed and let go without a move
  // The step applies at release only; during the drag the readout follows the unrounded value.
  const double v = stepRounded(*live_, step_);
  if (commit_) commit_(v);
  // Dropped after the commit, so the display falls back to value_. If the callback didn't lead to
  // setValue(), the knob returns to the old value.
  live_.reset();
  showValue();
}

void NumberSlider::showValue() {
  const double shown = live_.value_or(value_);
  // A stored value outside the range reads as it is; the knob sits at the nearer end.
  readout_->setText(readoutText(shown));
  const double share = std::isfinite(shown) ? std::clamp((shown - min_) / (max_ - min_), 0.0, 1.0) : 0.0;
  // While the knob is held its position belongs to the person, so only the readout is updated.
  if (!slider_->isSliderDown()) {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(static_cast<int>(std::lround(share * kSliderSteps)));
  }
}

}  // namespace brevanto
