#pragma once
// Thread: any (the placement itself is slow work: run it off the main thread). A
// phone's recording of a take put into the take's project folder as one more camera
// angle: under the next free camera file name, moved there whole, and listed in
// manifest.json with its start against the take.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkMessages.h"

namespace brevanto {

namespace CameraTakePlacement {

// "camera.mov" while the folder has none, else camera-<n>.mov one past the highest
// n there (at least 2); gaps are not filled.
std::string nextCameraFileName(const std::vector<std::string>& existing);

// Where the phone's first frame falls against the start of this computer's take, in
// seconds: its first frame's phone time less the clock offset (none counts as 0 and
// so does one that is not a number). Within 30 s either way it is kept to the
// millisecond; beyond that, or not a number, the angle starts with the take.
struct StartOffset {
  double seconds = 0;
  bool plausible = true;
  double measured = 0;  // the difference before it was judged
};
StartOffset startOffset(const std::optional<CameraTake>& take, std::optional<double> clockOffset, double takeStart);
inline constexpr double kLargestOffset = 30;

// What to list the angle under.
struct Angle {
  std::string deviceID;
  std::string deviceName;
  std::optional<CameraTake> take;
  double startOffset = 0;
};

// Moves `file` into `bundle` under the next free camera name and adds its entry to
// manifest.json, all under the bundle's edit lock, so placements into one project go
// one at a time and each reads the manifest the last one wrote. Across file systems
// the file is copied and synced under a hidden temporary name in the bundle and only
// then renamed and the original removed: the bundle never holds half a file under a
// camera name. Returns the name chosen. Throws FileError, DecodingError or
// EncodingError; the file stays where it was unless the manifest could not be
// written, when it stays in the bundle under the chosen name.
std::string place(const std::filesystem::path& file, const std::filesystem::path& bundle, const Angle& angle);

}  // namespace CameraTakePlacement

}  // namespace brevanto
