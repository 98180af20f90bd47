#pragma once
// Thread: main. A small turning arc in the secondary colour: work under way whose
// end is not known.

#include <QTimer>
#include <QWidget>

namespace brevanto {

class MiniSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit MiniSpinner(int side = 12, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace brevanto
