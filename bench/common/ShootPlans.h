#pragma once
// The plans the shoot benchmarks fill their Shoots folders with: a couch interview
// of 50 shots with lines and a take each, as filming leaves it.

#include <string>

#include "director/Shoot.h"

namespace brevanto::bench {

inline constexpr int kShootShots = 50;

inline Shoot filmedPlan(int n, std::string drone = "none") {
  ShootAnswers answers;
  answers.product = "Acme " + std::to_string(n);
  answers.devices = {"mac", "iphone"};
  answers.drone = std::move(drone);
  Shoot shoot = Shoot::plan("couch-interview", answers, nullptr, "plan-" + std::to_string(n));
  const auto base = shoot.shots;
  shoot.shots.clear();
  for (int i = 0; i < kShootShots; ++i) {
    ShootShot shot = base[static_cast<std::size_t>(i) % base.size()];
    shot.id = "s" + std::to_string(i + 1);
    shot.lines = "What are you building?\n\u00B7 The problem it solves\n\u00B7 Who it is for\n\u00B7 One real number";
    shot.takes.push_back({.project = "/home/person/Videos/Brevanto/Take " + std::to_string(i) + ".brevn",
                          .camera = "cam-1",
                          .good = i % 2 == 0,
                          .number = 1,
                          .recorded = shoot.created});
    shoot.shots.push_back(std::move(shot));
  }
  return shoot;
}

}  // namespace brevanto::bench
