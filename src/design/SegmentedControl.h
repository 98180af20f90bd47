#pragma once
// Thread: main. A row of two or more segments of which one is chosen: a rounded
// track with the chosen segment raised on it. Sized to its labels.

#include <QStringList>
#include <QWidget>

namespace brevanto {

class SegmentedControl : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedControl(QStringList labels, QWidget* parent = nullptr);

  int currentIndex() const { return current_; }
  // Chooses a segment without telling anyone (the owner's model decides).
  void setCurrentIndex(int index);
  const QStringList& labels() const { return labels_; }
  // The segment under a point, or -1.
  int segmentAt(const QPoint& point) const;
  QRect segmentRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // The person chose a segment.
  void activated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int segmentWidth() const;
  QStringList labels_;
  int current_ = 0;
};

}  // namespace brevanto
