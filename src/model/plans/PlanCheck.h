#pragma once
// Thread: any (pure functions of values). The check of a storyboard against the
// recording it cuts, before it is shown to the person or built: every range lies in
// the recording and is long enough, begins and ends at spoken words or is marked
// silent; the hook is really said where the plan says; no moment is used twice;
// zooms sit inside their beat; named graphics templates exist; the kept length is
// close to the target. Spoken ranges come back snapped to whole words and trimmed
// to a short padding around them, so that the cut built from them starts and ends
// cleanly. The problem texts are written for the assistant, which corrects the
// storyboard and tries again.

#include <string>
#include <vector>

#include "model/plans/VideoPlan.h"

namespace brevanto::PlanCheck {

// Range lengths and edges, in milliseconds.
inline constexpr double shortestRangeMs = 300;
inline constexpr double endSlackMs = 1;
inline constexpr double wordInsetMs = 80;
inline constexpr double longestSnapMs = 400;
inline constexpr double paddingMs = 150;
inline constexpr double overlapSlackMs = 1;
// The share of the hook's words that must be said in its range.
inline constexpr double smallestHookShare = 0.6;
inline constexpr double zoomSlackSeconds = 0.05;
inline constexpr double smallestZoomScale = 1.05;
inline constexpr double largestZoomScale = 3;

inline constexpr std::string_view noBeats = "A storyboard needs at least one beat after the hook.";
inline constexpr std::string_view noTarget = "The target length must be above 0 s.";
// Only the kept-length problem begins with this.
inline constexpr std::string_view keepsPrefix = "Keeps ";

struct Result {
  Storyboard storyboard;              // with the hook's and every beat's ranges normalised
  std::vector<std::string> problems;  // in the order found; empty when it passes
  double keptSeconds = 0;             // rounded to one decimal
  double targetSeconds = 0;           // the storyboard's target, else the brief's length

  bool operator==(const Result&) const = default;
};

// A time of the problem texts: "12.0 s" (one decimal, locale-free).
std::string timeText(double ms);
// "12.0 s–14.5 s".
std::string spanText(double fromMs, double toMs);

}  // namespace brevanto::PlanCheck
