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
#include "foundation/OwnFiles.h"

namespace brevanto {

namespace ShotList {

inline constexpr std::string_view fileName = "shots.json";
// A shots.json that does not decode is kept as this + Unix seconds + ".json".
inline constexpr OwnFileKind ownFile{"shots-unreadable-"};

// The folder's shot list, read only inside the folder: absent when missing; one that
// does not decode is set aside and the answer says where (foundation/OwnFiles.h).
// Throws FileError when it is there but cannot be read.
OwnFile<std::vector<ShootShot>> read(const std::filesystem::path& folder);
// The shots saved in the folder; none when the file is missing, unreadable or does
// not decode (then set aside as read does). Never fails.
std::vector<ShootShot> load(const std::filesystem::path& folder);
// Writes the whole list atomically into the folder, replacing what was there; a list
// there that does not decode is set aside first, and the answer says where. Throws
// FileError, also when what is there cannot be read: nothing is written over it.
OwnFileState save(const std::vector<ShootShot>& shots, const std::filesystem::path& folder);

// The first shot still pending; none when every shot is recorded, picked or
// skipped.
std::optional<std::size_t> next(const std::vector<ShootShot>& shots);
// How many shots are still pending, the next one among them.
std::size_t remaining(const std::vector<ShootShot>& shots);

}  // namespace ShotList

}  // namespace brevanto
