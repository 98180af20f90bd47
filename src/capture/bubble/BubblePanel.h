#pragma once
// Thread: main. The floating camera bubble's window: the camera picture clipped to
// the look's superellipse with a faint rim, and, while the pointer is over it, a bar
// of three menus for the shape, the size, and the background and mirroring. The
// window is shaped by its outline (the corners outside it show what is beneath and
// let clicks through), floats above other windows on every desktop and never takes
// the focus. Drags and look changes go to its owner.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "capture/bubble/FittedFrameImage.h"
#include "design/Motion.h"
#include "model/looks/BubbleLook.h"

class QMenu;
class QToolButton;
class QVariantAnimation;

namespace brevanto {

class CameraPreviewRenderer;
class MorphingSuperellipse;

class BubblePanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kRimOpacity = 0.22;
  static constexpr int kDragDistance = 2;

  explicit BubblePanel(std::shared_ptr<CameraPreviewRenderer> renderer, QWidget* parent = nullptr);
  ~BubblePanel() override;

  // The look shown; a new shape morphs the outline unless `animated` is off.
  void setLook(const BubbleLook& look, bool animated = true);
  const BubbleLook& look() const { return look_; }
  double exponent() const;
  // Whether the bar is wanted; it fades in and out over Motion::hover.
  bool controlsShown() const;
  void setControlsShown(bool shown);
  // How opaque the bar is drawn now: 0 while hidden, 1 once faded in.
  double controlsOpacity() const;

  QToolButton* shapeButton() const { return shapeButton_; }
  QToolButton* sizeButton() const { return sizeButton_; }
  QToolButton* backgroundButton() const { return backgroundButton_; }
  QMenu* shapeMenu() const { return shapeMenu_; }
  QMenu* sizeMenu() const { return sizeMenu_; }
  QMenu* backgroundMenu() const { return backgroundMenu_; }
  // Whether the background rows can be used (the renderer's effects work).
  void setEffectsAvailable(bool available);

  // The look the person chose through the menus.
  std::function<void(const BubbleLook&)> onLookChange;
  // A drag moved (the pointer is read by the owner) and ended.
  std::function<void()> onDragChanged;
  std::function<void()> onDragEnded;
  // Asks the person for a picture to put behind them; nothing when they cancel.
  std::function<std::optional<CameraBackground>()> choosePicture;

  // Makes the window stay on every desktop; before it is first shown.
  void makeSticky();
  // Over a compositing manager: a see-through window whose edge is drawn smooth
  // (the window's shape then only keeps clicks beside the outline passing through).
  // Before the window is first made.
  void setTranslucent(bool on);
  bool translucent() const { return translucent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void reshape();
  void placeBar();
  void fillMenus();
  void change(const std::function<void(BubbleLook&)>& edit);
  // The picture to paint over the whole view; the same image while nothing changed.
  const QImage& picture();
  QSize pixelSize() const;

  std::shared_ptr<CameraPreviewRenderer> renderer_;
  BubbleLook look_;
  MorphingSuperellipse* outline_ = nullptr;
  QPointer<QVariantAnimation> morph_;
  QWidget* bar_ = nullptr;
  bool controlsWanted_ = false;
  QToolButton* shapeButton_ = nullptr;
  QToolButton* sizeButton_ = nullptr;
  QToolButton* backgroundButton_ = nullptr;
  QMenu* shapeMenu_ = nullptr;
  QMenu* sizeMenu_ = nullptr;
  QMenu* backgroundMenu_ = nullptr;
  bool effectsAvailable_ = true;
  bool translucent_ = false;
  FittedFrameImage fitted_;
  QSize fittedSize_;
  QImage effectPicture_;
  bool showingCamera_ = false;
  std::shared_ptr<const void> shownKey_;
  QPoint pressedAt_;
  bool pressed_ = false;
  bool dragging_ = false;
  std::shared_ptr<std::atomic<bool>> repaintPending_;
};

}  // namespace brevanto
