#pragma once
// Thread: main. The camera bubble's panel: made with no arguments, hidden. Its panel,
// spring and preview come with the camera bubble.

namespace brevanto {

class CameraBubbleController {
 public:
  CameraBubbleController();
  bool isShowing() const { return isShowing_; }

 private:
  bool isShowing_ = false;
};

}  // namespace brevanto
