#pragma once
// Thread: any (no shared state; each call opens and closes its own readers). The
// checks of an exported file at the edit's joins: a click right at a cut, a jump in
// the voice's level across a cut, and captions with too little contrast against
// the picture behind them. Measured on the written file itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/captions/CaptionPage.h"
#include "model/looks/CaptionLook.h"
#include "model/timeline/Timeline.h"

namespace brevanto::JoinCheck {

struct Join {
  double seconds = 0;      // edit time of the join
  double clickRatio = 0;   // largest step within 5 ms of the cut / largest step 20 ms or more away; 0 without
  double clickPeak = 0;    // largest step within 5 ms of the cut (full scale 1)
  double beforeDB = -100;  // speech level from 2.4 s to 0.1 s before the cut
  double afterDB = -100;   // speech level from 0.1 s to 2.4 s after the cut
  bool operator==(const Join&) const = default;
};

struct CaptionSample {
  double seconds = 0;  // middle of the sampled page, edit time
  double ratio = 1;    // contrast of the caption colour against the picture behind the band
  bool operator==(const CaptionSample&) const = default;
};

inline constexpr double kRate = 48000;
inline constexpr std::size_t kMostJoins = 200;
inline constexpr double kWindowSeconds = 5, kLeadSeconds = 2.5;
inline constexpr std::size_t kFewestSamples = 216000;
inline constexpr std::size_t kMostPages = 8;
inline constexpr int kLargestSide = 480;
inline constexpr double kSilenceDB = -100;

// The edit times in seconds where two segments join with a jump in the source of
// more than 40 ms.
std::vector<double> joinTimes(std::span<const Timeline::Segment> segments);

// One measure per join of the first 200 later than 2.5 s, whose 5 s window was read
// whole enough; empty for a file that cannot be read or has no sound. Each window is
// reached by seeking.
std::vector<Join> measureJoins(const std::filesystem::path& file, const std::vector<double>& times);

// The measures of one window of mono samples at 48 kHz with the cut at sample
// 120 000 (the part measureJoins does after reading).
Join measureWindow(std::span<const float> samples, double seconds);

// Speech level in dB of the sample indices [from, to): the mean of the loudest
// quarter of its 20 ms windows' energies; -100 when fewer than a quarter carry sound.
double speechLevelDB(std::ptrdiff_t from, std::ptrdiff_t to, std::span<const float> samples, double rate);

// Samples of the caption band's contrast at up to 8 of the pages (edit time); empty
// for a look with a box or an outline, or a file whose pictures cannot be read.
std::vector<CaptionSample> sampleCaptions(const std::filesystem::path& file, const std::vector<CaptionPage>& pages,
                                          const CaptionLook& look, double y);

// Mean relative luminance of the picture behind the caption band of an upright
// top-down RGBA frame, or nothing when the band is too thin or mostly the caption's
// colour.
std::optional<double> bandLuminance(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
                                    double y, double factor, const RGBA& captionColor);

// Relative luminance of an sRGB colour (channels 0 to 1).
double relativeLuminance(double r, double g, double b);

// At most three sentences: clicks, voice jumps, captions that are hard to read.
std::vector<std::string> findings(const std::vector<Join>& joins, const std::vector<CaptionSample>& captions);

// "0:12, 0:40, 1:05, 2:30 and 1 more".
std::string timeList(const std::vector<double>& seconds);

}  // namespace brevanto::JoinCheck
