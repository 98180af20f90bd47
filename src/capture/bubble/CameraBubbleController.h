#pragma once
// Thread: main; the renderer's consume() runs on the feed's queue. The floating
// camera bubble: its panel (made on the first show), the spring that moves it, and
// the renderer that makes its picture. It fades the panel in and out, rests it in a
// corner of the screen's free area 24 points in, follows a drag one to one and
// throws it on release to the corner its momentum points at.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QRectF>

#include "capture/bubble/BubblePlacement.h"
#include "capture/bubble/CameraPreviewRenderer.h"
#include "model/looks/BubbleLook.h"

class QVariantAnimation;
class QScreen;

namespace brevanto {

class BubblePanel;
class WindowSpring;

class CameraBubbleController {
 public:
  static constexpr int kFadeInMilliseconds = 200;
  static constexpr int kFadeOutMilliseconds = 150;

  CameraBubbleController();
  ~CameraBubbleController();
  bool isShowing() const { return isShowing_; }
  const std::shared_ptr<CameraPreviewRenderer>& renderer() const { return renderer_; }
  // Absent until the first show.
  BubblePanel* panel() const { return panel_.get(); }

  // Puts the bubble up with `look`, placed by its corner and size on the screen
  // under the pointer; up already, only the look is taken. Without a screen it
  // stays hidden.
  void show(const BubbleLook& look);
  void hide();
  // A new look: the renderer takes its background at once, and a bubble that is up
  // springs to the look's frame.
  void apply(const BubbleLook& look);

  // The drag as the panel reports it; the pointer is read here.
  void dragChanged();
  void dragEnded();

  // The screen the bubble is on: the panel's, else the pointer's, else the primary.
  QScreen* currentScreen() const;

  // Called when the person drags the bubble to another corner.
  std::function<void(BubbleCorner)> onCornerChange;
  // Called when the person changes the look through the bubble's menus.
  std::function<void(const BubbleLook&)> onLookChange;

 private:
  void makePanel();

  bool isShowing_ = false;
  BubbleLook look_;
  std::shared_ptr<CameraPreviewRenderer> renderer_;
  std::unique_ptr<BubblePanel> panel_;
  std::unique_ptr<WindowSpring> spring_;
  QVariantAnimation* fade_ = nullptr;
  QPointF dragStartMouse_;
  QPointF dragStartOrigin_;
  std::vector<DragSample> dragSamples_;
};

}  // namespace brevanto
