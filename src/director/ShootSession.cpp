#include "director/ShootSession.h"

#include <algorithm>

namespace brevanto {

ShootSession::ShootSession() = default;

void ShootSession::takeStarted() {
  if (active_) stage_ = Stage::recording;
}

void ShootSession::addTake(const std::filesystem::path& take) {
  if (active_) takes_.push_back(take);
}

std::optional<Shoot> ShootSession::shoot() const {
  if (!shootID_ || !findShoot) return std::nullopt;
  return findShoot(*shootID_);
}

std::optional<std::pair<int, int>> ShootSession::currentShot() const {
  const auto s = shoot();
  if (!s || !shotID_) return std::nullopt;
  std::vector<std::string> order = queue_;
  if (order.empty())
    for (const auto& shot : s->shots) order.push_back(shot.id);
  const auto it = std::find(order.begin(), order.end(), *shotID_);
  if (it == order.end()) return std::nullopt;
  return std::pair{static_cast<int>(it - order.begin()) + 1, static_cast<int>(order.size())};
}

std::optional<std::string> ShootSession::currentTakeNumber() const {
  if (stage_ == Stage::done || !shotID_) return std::nullopt;
  const auto s = shoot();
  if (!s) return std::nullopt;
  const auto shot =
      std::find_if(s->shots.begin(), s->shots.end(), [&](const ShootShot& x) { return x.id == *shotID_; });
  if (shot == s->shots.end()) return std::nullopt;
  std::int64_t take = stageTake_;
  if (stage_ == Stage::ready) take = shot->lastTakeNumber() + 1;
  return shot->id + " · take " + std::to_string(take);
}

}  // namespace brevanto
