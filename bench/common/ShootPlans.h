#pragma once
// The plans the shoot benchmarks fill their Shoots folders with: a couch interview
// of 50 shots with lines and a take each, as filming leaves it.

#include <filesystem>
#include <string>

#include "director/Shoot.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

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

// Writes that many filmed plans ("plan-0" on) into the folder; returns their size in bytes.
inline std::uintmax_t writeFilmedPlans(const std::filesystem::path& folder, int plans) {
  std::filesystem::create_directories(folder);
  std::uintmax_t bytes = 0;
  for (int i = 0; i < plans; ++i) {
    const Shoot s = filmedPlan(i);
    const std::string text = s.encoded();
    bytes += text.size();
    writeFileAtomically(Shoot::fileURL(s.id, folder), text);
  }
  return bytes;
}

// Every shoot file of the folder read and parsed with the JSON library alone: the
// least a call that reads the whole folder can cost. Returns the shots counted.
inline std::size_t parseShootFiles(const std::filesystem::path& folder) {
  std::size_t shots = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".json") shots += Json::parse(readFile(entry.path()))["shots"].size();
  return shots;
}

}  // namespace brevanto::bench
