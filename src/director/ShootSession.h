#pragma once
// Thread: main. Guided filming of a planned shoot, shot by shot; made with no
// arguments at start-up, with no shoot under way. The shoot's plan and shots come
// with guided shooting; for now a take's start and its saved take are only noted.

#include <filesystem>
#include <vector>

namespace brevanto {

class ShootSession {
 public:
  enum class Stage { recording, review, ready, done };

  ShootSession();
  Stage stage() const { return stage_; }
  void setStage(Stage stage) { stage_ = stage; }
  // Whether a guided shoot is under way.
  bool isActive() const { return active_; }
  void setActive(bool active) { active_ = active; }

  // A take started: during a guided shoot the stage becomes recording.
  void takeStarted();
  // A saved take: during a guided shoot, a take of the current shot.
  void addTake(const std::filesystem::path& take);
  const std::vector<std::filesystem::path>& takes() const { return takes_; }

 private:
  Stage stage_ = Stage::ready;
  bool active_ = false;
  std::vector<std::filesystem::path> takes_;
};

}  // namespace brevanto
