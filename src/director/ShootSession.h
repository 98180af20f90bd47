#pragma once
// Thread: main. Guided filming of a planned shoot, shot by shot; made with no
// arguments at start-up, with no shoot under way. The shoot's plan and shots come
// with guided shooting; for now a take's start and its saved take are only noted,
// and the shoot being filmed is looked up through a function handed in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "director/Shoot.h"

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

  // The shoot being filmed and its current shot; none outside a shoot.
  const std::optional<std::string>& shootID() const { return shootID_; }
  void setShootID(std::optional<std::string> id) { shootID_ = std::move(id); }
  const std::optional<std::string>& shotID() const { return shotID_; }
  void setShotID(std::optional<std::string> id) { shotID_ = std::move(id); }
  // The order the session films in (shot ids); empty: the shoot's own order.
  const std::vector<std::string>& queue() const { return queue_; }
  void setQueue(std::vector<std::string> queue) { queue_ = std::move(queue); }
  // The take the stage carries while recording or in review.
  int stageTake() const { return stageTake_; }
  void setStageTake(int take) { stageTake_ = take; }
  // Finds a shoot by its id; installed by shoot planning (none until then).
  std::function<std::optional<Shoot>(const std::string&)> findShoot;

  // The shoot of shootID; none without one or when it cannot be found.
  std::optional<Shoot> shoot() const;
  // The current shot's place in the filming order: (index from 1, count).
  std::optional<std::pair<int, int>> currentShot() const;
  // The slate of the current shot's take ("intro · take 3"); none when done or
  // without a current shot.
  std::optional<std::string> currentTakeNumber() const;

 private:
  Stage stage_ = Stage::ready;
  bool active_ = false;
  std::vector<std::filesystem::path> takes_;
  std::optional<std::string> shootID_;
  std::optional<std::string> shotID_;
  int stageTake_ = 1;
  std::vector<std::string> queue_;
};

}  // namespace brevanto
