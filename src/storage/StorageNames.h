#pragma once
// Thread: any. The names recording storage writes on disk and the texts it shows or
// logs, each stated once.

#include <string_view>

namespace brevanto {

// In the application-support folder.
inline constexpr std::string_view kLocationsFileName = "locations.json";
inline constexpr std::string_view kUnreadableLocationsPrefix = "locations-unreadable-";  // + Unix seconds + ".json"
inline constexpr std::string_view kStagingFolderName = "Staging";
// Inside the staging folder: sources on their way out after a verified move.
inline constexpr std::string_view kTrashFolderName = ".trash";

// Inside a staged bundle: its move ticket.
inline constexpr std::string_view kTicketFileName = "offload.json";
// In a destination folder while a move runs: the partial copy, and the file that
// marks it as ours.
inline constexpr std::string_view kPartialExtension = "partial";
inline constexpr std::string_view kPartialMarkerName = ".brevanto-partial";
// In a location's folder while its speed is tested; a UUID follows.
inline constexpr std::string_view kSpeedTestPrefix = ".brevanto-speedtest-";

// The settings key of the default location.
inline constexpr std::string_view kDefaultLocationIDKey = "defaultLocationID";

// The built-in location's name.
inline constexpr std::string_view kBuiltInLocationName = "Videos on this computer";

// Log lines (category "storage"); %1 and %2 are filled in.
namespace storage_log {
inline constexpr std::string_view moved = "Moved %1 to %2";
inline constexpr std::string_view couldNotAdd = "Couldn't add location: %1";
inline constexpr std::string_view speedTest = "Speed test %1: %2 MB/s";
inline constexpr std::string_view speedTestFailed = "Speed test failed: %1";
inline constexpr std::string_view savingFailed = "Saving locations failed: %1";
inline constexpr std::string_view ticketFailed = "Couldn't write move ticket: %1";
inline constexpr std::string_view moveFailed = "Move failed: %1";
inline constexpr std::string_view movePutOff = "Move of %1 put off: the project is open in an editor";
}  // namespace storage_log

}  // namespace brevanto
