#pragma once
// Thread: any; pure functions. Punch-ins: for about a second on an emphasised
// word the picture cuts to the camera alone, with hard cuts in and out.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/captions/CaptionPage.h"
#include "model/edit/EditDocument.h"
#include "model/looks/CanvasStyle.h"
#include "model/timeline/Timeline.h"

namespace brevanto::PunchIns {

struct Moment {
  double startMs = 0;  // output time
  double endMs = 0;
  bool operator==(const Moment&) const = default;
};

inline constexpr double shortestEditMs = 15000;
inline constexpr double defaultPerMinute = 4;
inline constexpr double fewestPerMinute = 1;
inline constexpr double mostPerMinute = 8;
inline constexpr double defaultGapMs = 6000;
inline constexpr double longestIsolatedMs = 2500;
inline constexpr std::string_view noMoments = "No good moments found (or the video is under 15 s).";

// The emphasised word's score: an exclamation, a sentence end on a longer word, a
// number, a long word.
int wordScore(std::string_view text);

// The best-scoring words in edit time, at least minGapMs apart, about perMinute a
// minute; sorted by start. None for an edit under 15 s, or a rate, length or gap
// that is not a finite number at least 0.
std::vector<Moment> moments(std::span<const CaptionWord> words, double durationMs, double perMinute, double minGapMs);

struct Applied {
  Timeline timeline;
  int count = 0;
  std::vector<Moment> planned;  // by make: every moment picked, also one apply passed over
  bool operator==(const Applied&) const = default;
};

// The timeline cut at each moment's edges and the piece between switched to the
// camera with hard cuts, unless the cuts could not isolate it or the camera shows
// there already. Freeze frames and reversed segments are never cut.
Applied apply(std::span<const Moment> moments, const Timeline& timeline, const CanvasStyle& canvas);

// The whole run on an edit: the transcript's words mapped onto the edit, the
// moments picked at perMinute (kept to 1...8) with a 6 s gap, and applied. Throws
// brevanto::Error for a rate that is not a number.
Applied make(const EditDocument& edit, std::span<const Word> words, double perMinute);

}  // namespace brevanto::PunchIns
