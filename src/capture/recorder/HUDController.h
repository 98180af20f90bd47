#pragma once
// Thread: main. The floating controls shown while a take records. Made with no
// panel, no anchor and neither flag set; its panel comes with the recorder's views.

namespace brevanto {

class HUDController {
 public:
  bool isRepositioning() const { return isRepositioning_; }
  bool userPlaced() const { return userPlaced_; }

 private:
  bool isRepositioning_ = false;
  bool userPlaced_ = false;
};

}  // namespace brevanto
