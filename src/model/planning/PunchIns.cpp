/*
 * Picks emphasised words and cuts to the camera alone for a moment around each. make maps the
 * transcript onto the edit, moments rates the words with wordScore and spaces them out, and apply
 * cuts a copy of the timeline. Moments are in output time, and a cut only divides a segment
 * without leaving out source time, which the moments still to be applied rely on.
 */
#include "model/planning/PunchIns.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// A word starting before 2000 ms, or ending in the last 1500 ms of the edit, is not considered.
constexpr double kLeadInMs = 2000;
constexpr double kTailRoomMs = 1500;
// A word at 5000 to 5300 gives a moment from 4800 to 6000; one at 5000 to 6000 would end at 6700
// but is held to 6400 by the longest length.
constexpr double kBeforeWordMs = 200;
constexpr double kAfterWordMs = 700;
constexpr double kLongestMs = 1600;
constexpr double kShortestMs = 900;

// Walks code points, not bytes, so decimal digits of other scripts count too. U8_NEXT moves i on
// and gives a negative value for malformed bytes, which are passed over.
bool hasDecimalDigit(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) return true;
  }
  return false;
}

// Cuts the segment playing at output time t in two; nothing for a freeze frame, a
// reversed segment or a piece that would be under 1 ms.
void cutAt(Timeline& t, double at) {
  if (t.segments.empty()) return;
  const double clamped = std::clamp(at, 0.0, t.durationMs());
  const auto starts = t.segmentStartsMs();
  std::size_t index = 0;
  // Takes the last segment starting at or before the time. On an existing boundary that is the
  // later segment with an offset of 0, so no further cut is made there.
  for (std::size_t i = 0; i < starts.size(); ++i)
    if (starts[i] <= clamped) index = i;
  const Timeline::Segment& s = t.segments[index];
  if (s.isFreeze() || s.isReversed()) return;
  const double length = s.sourceEndMs - s.sourceStartMs;
  // Output time becomes source time through the speed: 1000 ms into a segment at speed 2 that
  // begins at source 10000 cuts at 12000.
  const double offset = std::clamp((clamped - starts[index]) * s.measuredSpeed(), 0.0, std::max(length, 0.0));
  const double cut = s.sourceStartMs + offset;
  if (cut - s.sourceStartMs < Timeline::minimumPieceMs || s.sourceEndMs - cut < Timeline::minimumPieceMs) return;
  // The reference s points into the vector, so the copy is taken before the insert can move the
  // storage.
  Timeline::Segment second = s;
  second.id = t.nextSegmentID();
  second.sourceStartMs = cut;
  second.transitionIn.reset();
  second.pictureOffsetMs.reset();
  t.segments[index].sourceEndMs = cut;
  t.segments.insert(t.segments.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
  t = t.dropInvalidSplits();
}

// What the segment sets itself comes before the canvas: its design, then its layout, then the
// canvas's tall design on tall or square shapes, its default design and its default layout, with
// pip when none is set. A design counts as not showing the camera alone.
bool showsCamera(const Timeline::Segment& s, const CanvasStyle& canvas) {
  if (s.design) return false;
  if (s.layout) return *s.layout == SegmentLayout::camera;
  using A = CanvasStyle::Aspect;
  if (canvas.tallDesign && (canvas.aspect == A::vertical || canvas.aspect == A::square || canvas.aspect == A::portrait))
    return false;
  if (canvas.defaultDesign) return false;
  return canvas.defaultLayout.value_or(SegmentLayout::pip) == SegmentLayout::camera;
}

}  // namespace

// Marks are read from the trimmed text, length and digits from the bare word. "Amazing!" scores 3
// + 1 = 4, "2024." scores 2 + 2 = 4, "ok." scores 1, and a short plain word scores 0 and is no
// candidate.
int PunchIns::wordScore(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  const std::string lower = lowercased(trimmed);
  // Punctuation, symbols and white space may alternate at the ends ("(wow!) ").
  std::string_view bare = lower;
  for (std::string_view before; before != bare;) {
    before = bare;
    bare = trimPunctuationAndSymbols(trimWhitespace(bare));
  }
  const std::size_t characters = characterCount(bare);
  int score = 0;
  if (trimmed.ends_with('!')) score += 3;
  if (trimmed.ends_with('.') || trimmed.ends_with('?')) score += characters >= 4 ? 2 : 1;
  if (hasDecimalDigit(bare)) score += 2;
  if (characters >= 7) score += 1;
  return score;
}

std::vector<PunchIns::Moment> PunchIns::moments(std::span<const CaptionWord> words, double durationMs, double perMinute,
                                                double minGapMs) {
  if (!std::isfinite(durationMs) || !std::isfinite(perMinute) || !std::isfinite(minGapMs) || perMinute < 0 ||
      minGapMs < 0 || durationMs < shortestEditMs)
    return {};
  // 90 s at 4 a minute asks for 6; 15 s at 1 a minute rounds to 0 and is raised to 1.
  const double wanted = std::max(1.0, std::round(durationMs / 60000 * perMinute));
  struct Candidate {
    std::size_t word;
    int score;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& w = words[i];
    if (!(w.startMs >= kLeadInMs && w.endMs <= durationMs - kTailRoomMs)) continue;
    if (const int score = wordScore(w.text); score > 0) candidates.push_back({i, score});
  }
  // Stable, so of equal scores the earlier word is tried first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<Moment> chosen;
  for (const auto& c : candidates) {
    if (double(chosen.size()) >= wanted) break;
    const auto& w = words[c.word];
    const double start = std::max(w.startMs - kBeforeWordMs, 0.0);
    // Checks against each moment chosen so far, since they are picked by score and not by time.
    if (std::any_of(chosen.begin(), chosen.end(),
                    [&](const Moment& m) { return std::abs(m.startMs - start) < minGapMs; }))
      continue;
    double end = std::min(w.endMs + kAfterWordMs, start + kLongestMs);
    end = std::min(std::max(end, start + kShortestMs), durationMs);
    chosen.push_back({start, end});
  }
  std::sort(chosen.begin(), chosen.end(), [](const Moment& a, const Moment& b) { return a.startMs < b.startMs; });
  return chosen;
}

PunchIns::Applied PunchIns::apply(std::span<const Moment> moments, const Timeline& timeline,
                                  const CanvasStyle& canvas) {
  Applied out{timeline, 0, {}};
  Timeline& t = out.timeline;
  for (const auto& m : moments) {
    cutAt(t, m.startMs);
    cutAt(t, m.endMs);
    // Looked up after both cuts, because they shift the segment indices; the middle falls in the
    // piece between them.
    const auto at = t.sourcePosition((m.startMs + m.endMs) / 2);
    if (!at) continue;
    auto& s = t.segments[at->segmentIndex];
    // A refused cut can leave the middle in a long segment. Planned moments last at most 1600 ms,
    // so a piece over 2500 was not isolated and keeps its look.
    if ((s.sourceEndMs - s.sourceStartMs) / s.measuredSpeed() > longestIsolatedMs) continue;
    if (showsCamera(s, canvas)) continue;
    s.layout = SegmentLayout::camera;
    s.design.reset();
    s.hardCut = true;
    // The next segment's hard cut is the way back out of the punch-in; a piece at the end of the
    // timeline has none.
    if (at->segmentIndex + 1 < t.segments.size()) t.segments[at->segmentIndex + 1].hardCut = true;
    ++out.count;
  }
  return out;
}

PunchIns::Applied PunchIns::make(const EditDocument& edit, std::span<const Word> words, double perMinute) {
  // Tested before the clamp, which would pass a NaN through and turn infinity into the highest
  // rate.
  if (!std::isfinite(perMinute)) throw Error("The number of punch-ins a minute must be a number.");
  const double rate = std::clamp(perMinute, fewestPerMinute, mostPerMinute);
  const auto mapped = CaptionWord::mapToTimeline(words, edit.timeline.segments, false);
  const auto chosen = moments(mapped, edit.timeline.durationMs(), rate, defaultGapMs);
  Applied applied = apply(chosen, edit.timeline, edit.canvas);
  applied.planned = chosen;
  return applied;
}

}  // namespace brevanto
