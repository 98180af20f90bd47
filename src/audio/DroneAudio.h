#pragma once
// Thread: any; nothing is shared between calls. Sound for aerial (drone) clips: a
// soft bed of moving air under every aerial and a whoosh centred on the first frame
// of each reveal, and the air bed itself: a 6-second stereo loop made from a
// fixed-seed noise, kept once per project as "assets/sfx/air.caf".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/timeline/DroneMove.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

struct DroneAudio {
  static constexpr std::string_view kAirAsset = "assets/sfx/air.caf";
  static constexpr double kLoopSeconds = 6;

  struct Aerial {
    double startMs = 0;  // edit time
    double durationMs = 0;
    std::optional<DroneMove> move;  // none when no move was found
    bool voiced = false;            // speech plays over it
  };

  struct Placement {
    enum class Kind { ambience, whoosh };
    Kind kind = Kind::ambience;
    double startMs = 0;  // edit time, never below 0
    double durationMs = 0;
    double volume = 0;
    double fadeMs = 0;  // in and out
    bool operator==(const Placement&) const = default;
  };

  // In clip order, each clip's ambience (left out for a voiced clip when quiet) then
  // its whoosh (reveals only); clips without length give nothing.
  static std::vector<Placement> placements(const std::vector<Aerial>& aerials, bool quiet);

  // The left and right channels of the air loop, whose end runs into its start.
  static std::pair<std::vector<float>, std::vector<float>> airSamples(int sampleRate = 48'000);

  // The placements as audio items on the timeline's sound-effects track (a new
  // "Sounds" track when it has none), their files written into the project when
  // missing; one line per item ("Air (aerial) at 12.0 s"). Throws FileError or
  // AudioError, with the timeline then partly changed.
  static std::vector<std::string> lay(Timeline& timeline, const std::vector<Placement>& placements,
                                      const std::filesystem::path& projectFolder);

  // Makes sure the air asset exists (written once, never rewritten); returns
  // kAirAsset. Throws FileError or AudioError.
  static std::string writeAirAsset(const std::filesystem::path& projectFolder);
};

}  // namespace brevanto
