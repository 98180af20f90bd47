/*
 * Turns peaks into bar rectangles and paints them. The setters store a value and ask for a repaint
 * when it differs, and paintEvent works the bars out afresh from the stored peaks, the progress
 * and the current size, so a resize needs no extra step. The mouse handlers leave progress_ alone:
 * they emit scrubbed and scrubEnded, and the accent part moves once setProgress is called.
 */
#include "generatewindows/results/WaveformView.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "design/DesignTokens.h"

namespace brevanto {

std::vector<WaveformView::Bar> WaveformView::bars(const std::vector<float>& peaks, double progress, double barWidth,
                                                  QSizeF size) {
  std::vector<Bar> out;
  const std::size_t n = peaks.size();
  if (n == 0) return out;
  const double w = size.width();
  const double h = size.height();
  const double step = w / double(n);
  // With 20 peaks in 100 px the step is 5, which leaves 4 after the gap, and a barWidth of 3 makes
  // it 3. With 200 peaks the step is 0.5, so the bars stay 1 px wide and overlap.
  const double width = std::min(std::max(step - 1, 1.0), barWidth);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double height = std::max(double(peaks[i]) * h, 2.0);
    // With 4 peaks the middles lie at 0.125, 0.375, 0.625 and 0.875, so a progress of 0.4 marks
    // the first two bars as played.
    out.push_back({QRectF(step * double(i) + (step - width) / 2, (h - height) / 2, width, height),
                   progress >= (double(i) + 0.5) / double(n)});
  }
  return out;
}

QRectF WaveformView::flatLine(QSizeF size) { return {0, size.height() / 2 - 0.5, size.width(), 1}; }

WaveformView::WaveformView(double barWidth, QWidget* parent) : QWidget(parent), barWidth_(barWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WaveformView::setPeaks(std::vector<float> peaks) {
  if (peaks == peaks_) return;
  peaks_ = std::move(peaks);
  update();
}

void WaveformView::setProgress(double progress) {
  if (progress == progress_) return;
  progress_ = progress;
  update();
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QSizeF area = size();
  if (peaks_.empty()) {
    painter.fillRect(flatLine(area), DesignColor::withOpacity(DesignColor::secondary(palette()), 0.4));
    return;
  }
  const QColor played = DesignColor::accent(palette());
  const QColor rest = DesignColor::withOpacity(DesignColor::secondary(palette()), 0.45);
  for (const Bar& bar : bars(peaks_, progress_, barWidth_, area)) {
    painter.setBrush(bar.played ? played : rest);
    const double radius = bar.rect.width() / 2;
    painter.drawRoundedRect(bar.rect, radius, radius);
  }
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  emit scrubbed(event->position().x(), width());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
  // Qt keeps sending moves to the pressed widget when the pointer leaves it, so x can be negative
  // or larger than the width; the receiver has to limit it.
  if (event->buttons() & Qt::LeftButton) emit scrubbed(event->position().x(), width());
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit scrubEnded();
}

}  // namespace brevanto
