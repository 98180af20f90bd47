#pragma once
// Thread: any. The person's own directions, taught from videos they like: one JSON
// array of directions in directions.json of the application-support folder, shared
// by every project. Readers never fail on it (a missing or broken file holds none);
// saves go one at a time, and a file that no longer decodes is set aside before
// the first save writes a new one, so nothing it held is lost.

#include <filesystem>
#include <string_view>
#include <vector>

#include "model/directions/Direction.h"

namespace brevanto::ReferenceAnalyzer {

inline constexpr std::string_view kDirectionsFileName = "directions.json";
// Where an undecodable file is kept: "directions-unreadable-<unix seconds>.json".
inline constexpr std::string_view kUnreadablePrefix = "directions-unreadable-";

// directions.json in the support folder; nothing is made. Empty without a folder:
// an empty file name holds no directions and takes no save.
std::filesystem::path directionsURL(const std::filesystem::path& supportFolder);
// The directions the file holds, in file order; none when it is missing, can't be
// read or doesn't decode as a whole.
std::vector<Direction> customDirections(const std::filesystem::path& file);
// Adds the direction at the end, replacing every stored one with the same id
// (compared after Unicode normalisation); makes the folder; writes atomically,
// indented with sorted keys. Throws FileError or EncodingError, the file untouched.
void saveDirection(const std::filesystem::path& file, const Direction& direction);

// Every direction a reader offers: the built-in ones, the Director's formats, then
// the person's own.
std::vector<Direction> allDirections(const std::filesystem::path& file);
// The start screen's cards: the built-in ones, then the person's own.
std::vector<Direction> cardDirections(const std::filesystem::path& file);
// The first of allDirections with exactly that id; none.
std::optional<Direction> findDirection(const std::filesystem::path& file, std::string_view id);

}  // namespace brevanto::ReferenceAnalyzer
