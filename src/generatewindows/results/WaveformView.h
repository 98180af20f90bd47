#pragma once
// Thread: main. A row of rounded bars, one per peak, centred vertically and as tall as
// the peak (at least 2 px); the bars up to the played fraction in the accent colour,
// the rest faint. Without peaks, a thin flat line across the middle. A press or drag
// on it reports where, for the player that seeks by it.

#include <vector>

#include <QRectF>
#include <QWidget>

namespace brevanto {

class WaveformView : public QWidget {
  Q_OBJECT
 public:
  struct Bar {
    QRectF rect;
    bool played = false;
  };
  // The bars in a view of `size`: step = width ÷ n, bar width = min(max(step − 1, 1),
  // barWidth), each centred in its step; bar i counts as played once progress
  // reaches its middle, (i + 0.5) ÷ n.
  static std::vector<Bar> bars(const std::vector<float>& peaks, double progress, double barWidth, QSizeF size);
  // The flat line drawn without peaks.
  static QRectF flatLine(QSizeF size);

  explicit WaveformView(double barWidth, QWidget* parent = nullptr);

  const std::vector<float>& peaks() const { return peaks_; }
  double progress() const { return progress_; }
  double barWidth() const { return barWidth_; }
  void setPeaks(std::vector<float> peaks);
  void setProgress(double progress);

 signals:
  // The pointer's x in the view and the view's width, at the press and while dragging.
  void scrubbed(double x, double width);
  void scrubEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::vector<float> peaks_;
  double progress_ = 0;
  double barWidth_;
};

}  // namespace brevanto
