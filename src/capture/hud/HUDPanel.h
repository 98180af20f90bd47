#pragma once
// Thread: main. The borderless window of the take controls: a tool window above
// every other on every desktop that never takes the keyboard focus, moved by
// dragging its background. It reports each move to its controller, which tells its
// own moves from the person's.

#include <functional>
#include <optional>

#include <QPoint>
#include <QWidget>

namespace brevanto {

class HUDView;

class HUDPanel : public QWidget {
  Q_OBJECT
 public:
  HUDPanel(HUDView* content, bool translucent);
  HUDView* content() const { return content_; }

  // Asks the window manager to keep the panel on every desktop and above the rest.
  void keepAboveEverywhere();

  std::function<void(QPoint)> onMoved;
  std::function<void()> onResized;

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void followContent();
  HUDView* content_;
  std::optional<QPoint> grab_;  // the pointer's offset inside the panel while dragging
};

}  // namespace brevanto
