// The lock check: what a change would do to the items and stretches the person
// locked, one short clause each, for the caller to join into one refusal.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Formatting.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

using Segment = Timeline::Segment;

constexpr std::string_view kOpenQuote = "\u201C";
constexpr std::string_view kCloseQuote = "\u201D";
constexpr std::string_view kItemRemoved = " would be removed";
constexpr std::string_view kItemChanged = " would change";
constexpr std::string_view kStretch = "the locked stretch ";
constexpr std::string_view kOfRecording = " of the recording";
constexpr std::string_view kStretchCut = " would be cut";
constexpr std::string_view kStretchUnlocked = " would be unlocked";
constexpr std::string_view kStretchRetimed = " would be re-laid-out or re-timed";
constexpr std::string_view kUnknownTime = "?";
// Gaps up to this many ms at a seam or at the end still count as covered.
constexpr double kSeamMs = 1;

// A source time as the person reads it; "?" for a time that is not a number or
// does not fit a 64-bit count of milliseconds (a hand-edited file can hold one).
std::string timeLabel(double ms) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(ms) || ms >= kLimit || ms < -kLimit) return std::string(kUnknownTime);
  const auto whole = static_cast<std::int64_t>(ms);  // toward zero
  return formatElapsed(static_cast<double>(whole) / 1000.0);
}

std::string stretchLabel(const Segment& s) {
  return timeLabel(s.sourceStartMs) + "\u2013" + timeLabel(s.sourceEndMs) + std::string(kOfRecording);
}

// Whether the segments after the change keep every moment of [start, end].
bool covers(std::vector<const Segment*> overlapping, double start, double end) {
  std::stable_sort(overlapping.begin(), overlapping.end(),
                   [](const Segment* a, const Segment* b) { return a->sourceStartMs < b->sourceStartMs; });
  double frontier = start;
  for (const Segment* s : overlapping) {
    if (s->sourceStartMs > frontier + kSeamMs) return false;
    frontier = std::max(frontier, s->sourceEndMs);
    if (end - kSeamMs <= frontier) return true;
  }
  return end - kSeamMs <= frontier;
}

bool sameLook(const Segment& a, const Segment& b) {
  return a.layout == b.layout && a.design == b.design && a.speed == b.speed && a.reversed == b.reversed;
}

}  // namespace

std::vector<std::string> Timeline::lockedChanges(const Timeline& before, const Timeline& after) {
  std::vector<std::string> out;

  std::unordered_map<std::string_view, const TrackItem*> itemsAfter;
  for (const auto& track : after.tracks)
    for (const auto& item : track.items) itemsAfter.try_emplace(item.id, &item);
  for (const auto& track : before.tracks) {
    for (const auto& item : track.items) {
      if (!item.locked.value_or(false)) continue;
      const auto found = itemsAfter.find(item.id);
      if (found == itemsAfter.end())
        out.push_back(std::string(kOpenQuote) + item.title + std::string(kCloseQuote) + std::string(kItemRemoved));
      else if (!(*found->second == item))
        out.push_back(std::string(kOpenQuote) + item.title + std::string(kCloseQuote) + std::string(kItemChanged));
    }
  }

  for (const auto& locked : before.segments) {
    if (!locked.isLocked()) continue;
    const double start = locked.sourceStartMs;
    const double end = locked.sourceEndMs;
    std::vector<const Segment*> overlapping;
    for (const auto& s : after.segments)
      if (s.sourceEndMs > start && end > s.sourceStartMs) overlapping.push_back(&s);

    std::string_view what;
    if (!covers(overlapping, start, end))
      what = kStretchCut;
    else if (std::any_of(overlapping.begin(), overlapping.end(), [](const Segment* s) { return !s->isLocked(); }))
      what = kStretchUnlocked;
    else if (std::any_of(overlapping.begin(), overlapping.end(),
                         [&](const Segment* s) { return !sameLook(*s, locked); }))
      what = kStretchRetimed;
    if (!what.empty()) out.push_back(std::string(kStretch) + stretchLabel(locked) + std::string(what));
  }
  return out;
}

}  // namespace brevanto
