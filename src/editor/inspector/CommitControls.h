#pragma once
// Thread: main. Two controls of the graphics rows that hand a value over only once
// the person is done with it, so one typed word or one drag is one change: a text
// field that commits on Return or when it loses focus, and a slider with a readout
// that commits when the drag ends.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

namespace brevanto {

// A number as the person reads it: the locale's digits and decimal sign, never
// grouped (a grouped number would not read back).
QString numberText(double value);
// The readout's text: 0 or 1 fraction digits (12.345 "12.3", 12 "12").
QString readoutText(double value);
// Typed text as a number: the locale's form, then the plain one (decimal point, no
// grouping, no spaces around); nothing for anything else or a value not finite.
std::optional<double> parseNumberText(const QString& text);
// Whether a slider can stand for these bounds: both finite and max above min.
bool sliderUsable(std::optional<double> min, std::optional<double> max);
// The released value rounded to the step (halves away from zero); a step that is
// absent, not finite or not above 0 leaves the value as it is.
double stepRounded(double value, std::optional<double> step);

class CommitField : public QWidget {
  Q_OBJECT
 public:
  using Commit = std::function<void(const QString&)>;
  CommitField(const QString& title, bool multiline, Commit commit, QWidget* parent = nullptr);

  // The owner's stored value: shown unless the person is typing in the field.
  void setValue(const QString& value);
  QString value() const { return value_; }
  QString text() const;
  bool multiline() const { return area_ != nullptr; }
  QWidget* editor() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void commitNow();
  void fitLines();
  QString value_;
  Commit commit_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* area_ = nullptr;
};

class NumberSlider : public QWidget {
  Q_OBJECT
 public:
  using Commit = std::function<void(double)>;
  // `min` below `max` (sliderUsable).
  NumberSlider(double min, double max, std::optional<double> step, Commit commit, QWidget* parent = nullptr);

  void setValue(double value);
  double value() const { return value_; }
  std::optional<double> live() const { return live_; }
  QSlider* slider() const { return slider_; }
  QLabel* readout() const { return readout_; }

  // What the slider's own signals call; tests drive them directly.
  void pressed();
  void moved(double to);
  void released();

 private:
  void showValue();
  double min_, max_;
  std::optional<double> step_;
  Commit commit_;
  double value_ = 0;
  std::optional<double> live_;
  QSlider* slider_ = nullptr;
  QLabel* readout_ = nullptr;
};

}  // namespace brevanto
