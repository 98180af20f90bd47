#include "director/ShootSession.h"

namespace brevanto {

ShootSession::ShootSession() = default;

void ShootSession::takeStarted() {
  if (active_) stage_ = Stage::recording;
}

void ShootSession::addTake(const std::filesystem::path& take) {
  if (active_) takes_.push_back(take);
}

}  // namespace brevanto
