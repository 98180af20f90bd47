#pragma once
// Thread: main. Guided filming of a planned shoot, shot by shot; made with no
// arguments at start-up, with no shoot under way.

namespace brevanto {

class ShootSession {
 public:
  enum class Stage { recording, review, ready, done };

  ShootSession();
  Stage stage() const { return stage_; }

 private:
  Stage stage_ = Stage::ready;
};

}  // namespace brevanto
