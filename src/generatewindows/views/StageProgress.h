#pragma once
// Thread: main. The progress block of a long job on the person's GPU pod: the five
// stages, a bar, a detail line, the elapsed time and cost, and "Cancel". It shows the
// values it is given; the screen that owns it sets them again as the job moves (and
// each second, so that the time ticks).

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "design/Motion.h"

class QLabel;

namespace brevanto {

class BVButton;

class StageProgress : public QWidget {
  Q_OBJECT
 public:
  struct Values {
    int current = 0;                    // the running stage; those before it are done
    std::optional<std::string> detail;  // a free note for the detail line
    std::optional<double> percent;      // 0..1 within the running stage
    double elapsed = 0;                 // seconds since the job started
    std::optional<double> spent;        // dollars so far
    int queued = 0;                     // jobs waiting behind this one
  };

  static constexpr std::array<std::string_view, 5> stages{"Starting GPU", "Installing", "Uploading", "Rendering",
                                                          "Downloading"};
  static constexpr double kBarHeight = 6;
  static constexpr double kUnknownPercent = 0.15;
  static constexpr int kDetailMinimumWidth = 180;

  // "Rendering 42% · 2 queued": the running stage's name and percentage (when there
  // is a percentage), the detail and the queue, each only when it applies.
  static std::string detailLine(const Values& values);
  // (current + percent) / 5, with 0.15 for a missing percentage; not capped at 1.
  static double barFraction(const Values& values);
  // The fill's width on a bar that wide: the fraction of it, never under 6.
  static double fillWidth(double barWidth, const Values& values);
  // "1:05", or "1:05 · $0.42" with a cost; and what a screen reader says of it.
  static std::string timeText(const Values& values);
  static std::string timeAccessibleText(const Values& values);

  StageProgress(Values values, std::function<void()> cancel, QWidget* parent = nullptr);

  const Values& values() const { return values_; }
  void setValues(Values values);
  // The fraction the bar draws now (it eases to barFraction).
  double drawnFraction() const { return fraction_.value(); }

 private:
  class Bar;
  void refresh();

  Values values_;
  std::function<void()> cancel_;
  std::array<QLabel*, stages.size()> checks_{};
  std::array<QLabel*, stages.size()> names_{};
  QLabel* time_;
  QLabel* detailLabel_;
  BVButton* cancelButton_;
  Bar* bar_;
  AnimatedValue fraction_{0};
};

}  // namespace brevanto
