#pragma once
// Thread: main. The floating controls shown while a take records. Made with no
// panel, no anchor and neither flag set; its panel comes with the recorder's views,
// so for now showing and hiding only say whether it is up.

namespace brevanto {

class AppModel;

class HUDController {
 public:
  bool isRepositioning() const { return isRepositioning_; }
  bool userPlaced() const { return userPlaced_; }
  bool isVisible() const { return visible_; }

  // Puts the controls up (for the take of `app`); nothing when they are up.
  void show(AppModel& app) {
    (void)app;
    visible_ = true;
  }
  void hide() { visible_ = false; }

 private:
  bool isRepositioning_ = false;
  bool userPlaced_ = false;
  bool visible_ = false;
};

}  // namespace brevanto
