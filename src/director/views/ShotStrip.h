#pragma once
// Thread: main. The two pieces of a plan's shot strip: the ruler of minutes and
// seconds over the story-order row of cards, and the card of one shot. Both only
// draw what the plan screen hands them and report a click; the screen decides the
// widths, the spans and every value of a card.

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"
#include "director/Shoot.h"

namespace brevanto {

class TimeRuler : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kGap = 6;  // between two cards of the row below
  static constexpr int kHeight = 18;
  // The longest length marked; a longer plan is marked up to here.
  static constexpr double kLongestSeconds = 86'400;

  // The seconds a card stands for (0 when its shot has none) and its width.
  struct Span {
    double seconds = 0;
    double width = 0;
  };
  struct Tick {
    double seconds = 0;
    double x = 0;
    std::string label;  // "1:15"
    bool operator==(const Tick&) const = default;
  };

  // The row's width: the spans' widths and the gaps between them.
  static double rowWidth(const std::vector<Span>& spans);
  // A tick every 5 s (every 15 s past two minutes) from 0 up to the length, each
  // placed inside the span that holds its time; past the last span it stands at
  // the row's right end. A length that is no number, negative or past a day is
  // brought into 0 to a day.
  static std::vector<Tick> ticks(double seconds, const std::vector<Span>& spans);
  // Whole seconds as minutes and two-digit seconds: "0:05", "1:15", "125:00".
  static std::string clockText(double seconds);

  explicit TimeRuler(QWidget* parent = nullptr);
  void setMarks(double seconds, std::vector<Span> spans);
  const std::vector<Tick>& shownTicks() const { return ticks_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Span> spans_;
  std::vector<Tick> ticks_;
};

class ShotCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 140;
  static constexpr double kRadius = 5;

  struct Values {
    ShootShot shot;
    double start = 0;
    std::optional<GraphicCue> graphic;  // only on the first shot of its beat
    bool isSelected = false;
    bool overBudget = false;
  };

  // What the card writes: the id in capitals, the size code or the source's name,
  // the lines (else the note, dimmed), "1:15 · 8 s", "23/20", the graphic's badge.
  static std::string idText(const ShootShot& shot);
  static std::optional<std::string> cameraLetter(const ShootShot& shot);
  static std::string sizeText(const ShootShot& shot);
  // Whether the card shows the angle and movement symbols (camera and b-roll shots).
  static bool showsFraming(const ShootShot& shot);
  // Whether the picture is the framing glyph rather than the source's symbol.
  static bool showsGlyph(const ShootShot& shot);
  struct LinesText {
    std::string text;
    bool dimmed = false;  // the note stands in for empty lines
  };
  static LinesText linesText(const ShootShot& shot);
  static std::string timingText(double start, const ShootShot& shot);
  // "23/20" for a budget of at least 1 word; none otherwise.
  static std::optional<std::string> countText(const ShootShot& shot);
  // The template's name, else the cue's template id as it is.
  static std::string badgeText(const GraphicCue& cue);
  // "Hook · MCU A, 8 seconds".
  static std::string accessibleText(const ShootShot& shot);
  // Whole seconds of a length, "%.0f"; 0 for none, saturated within a day.
  static std::string secondsText(const std::optional<double>& seconds);

  explicit ShotCard(Values values, QWidget* parent = nullptr);
  const Values& values() const { return values_; }
  void setValues(Values values);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  Values values_;
  AnimatedValue hover_{0};
  AnimatedValue scale_{1};
};

}  // namespace brevanto
