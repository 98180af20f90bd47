#pragma once
// Thread: any; nothing is shared between calls. Sound effects laid on an edit by
// rule, with no sample library: a whoosh centred on every cut, a pop as each
// graphic or picture comes in, a riser that ends on the hook. The cues are chosen
// from the timeline; each kind is synthesised from a fixed-seed noise generator,
// so it always gives the same samples, and kept once per project as a CAF file
// under "assets/sfx/".

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/timeline/Timeline.h"

namespace brevanto {

struct AutoSfx {
  enum class Kind { whoosh, pop, riser };
  static constexpr std::array<Kind, 3> kKinds{Kind::whoosh, Kind::pop, Kind::riser};
  static constexpr int kSampleRate = 48'000;
  // The least distance between a new cue's start and a sound already there.
  static constexpr double kClearOfSoundsMs = 300;

  static std::string_view rawValue(Kind kind);  // "whoosh", "pop", "riser"
  static std::optional<Kind> kindNamed(std::string_view raw);
  static double durationMs(Kind kind);  // 600, 160, 1500
  static double volume(Kind kind);      // 0.35, 0.45, 0.3
  // The shortest gap between the marks of two whooshes or pops: 3000, 1500 or 600
  // ms for density 1 to 3; below 1 counts as 1, above 3 as 3.
  static double gapMs(int density);

  struct Placement {
    Kind kind = Kind::whoosh;
    double startMs = 0;  // edit time the sound begins, never below 0
    double markMs = 0;   // edit time of the cut, the graphic's entrance or the hook
    bool operator==(const Placement&) const = default;
  };

  // The cues for the timeline's cuts and the images and graphics of its overlay
  // tracks, none within kClearOfSoundsMs of a sound on a sound-effects track and
  // whooshes and pops spaced by the density's gap (risers exempt), by start.
  static std::vector<Placement> cues(const Timeline& timeline, int density, bool whooshes, bool pops, bool riser);

  // The kind's mono samples at a rate, peaking at 0.9.
  static std::vector<float> synthesize(Kind kind, int sampleRate = kSampleRate);

  // "assets/sfx/" + raw value + ".caf" inside the project, written when missing
  // (both channels the same samples) and never rewritten. Throws FileError or
  // AudioError.
  static std::string writeAsset(Kind kind, const std::filesystem::path& projectFolder);
};

// The timeline's first sound-effects track, or a new one named "Sounds" at the end.
Track& soundTrack(Timeline& timeline);

// Makes sure a sound asset exists at `relative` inside the project: when missing,
// the two channels are written at 48 kHz as a CAF file of 32-bit float PCM under a
// hidden name beside it, forced to disk and given its name without replacing
// anything; a failure removes the hidden file. An existing file is never rewritten.
// Returns `relative`. Throws FileError or AudioError.
std::string writeSoundAsset(const std::filesystem::path& projectFolder, std::string_view relative,
                            std::span<const float> left, std::span<const float> right);

}  // namespace brevanto
