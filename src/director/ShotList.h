#pragma once
// Thread: main. A project's walkthrough shot list: the screen shots an outside agent
// records one by one, kept as shots.json directly in the project folder, a JSON
// array of shot records in shot order.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "director/Shoot.h"

namespace brevanto {

namespace ShotList {

inline constexpr std::string_view fileName = "shots.json";

// The shots saved in the folder; none when the file is missing, unreadable or does
// not decode. Never fails.
std::vector<ShootShot> load(const std::filesystem::path& folder);
// Writes the whole list atomically into the folder, replacing what was there.
// Throws FileError.
void save(const std::vector<ShootShot>& shots, const std::filesystem::path& folder);

// The first shot still pending; none when every shot is recorded, picked or
// skipped.
std::optional<std::size_t> next(const std::vector<ShootShot>& shots);
// How many shots are still pending, the next one among them.
std::size_t remaining(const std::vector<ShootShot>& shots);

}  // namespace ShotList

}  // namespace brevanto
