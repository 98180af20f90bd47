/*
 * Plans the changes between the main angle, a desk view and the other angles. Sentence ends,
 * pauses between words and jumps over removed source are gathered as cut points in time order,
 * each with the words that follow it. One walk over these points keeps the current angle and the
 * time of the last cut, and accepts a point only when the shot so far has lasted long enough. A
 * shot away from the main angle returns to it before another angle can be chosen.
 */
#include "model/cameras/AutoSwitch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"
#include "model/analysis/Sentences.h"

namespace brevanto {

namespace {

constexpr std::size_t kLookAheadWords = 14;
constexpr double kPauseMs = 400;          // a pause at least this long is a cut point
constexpr double kJumpMs = 800;           // removed source at least this long is a jump
constexpr double kJumpClearanceMs = 300;  // a jump replaces other points this close
constexpr double kJumpShotSeconds = 1.5;  // least time since the last cut at a jump

// A time where a cut may fall, with up to kLookAheadWords words that come after it, in the form
// cueWord gives them.
struct CutPoint {
  double ms = 0;
  std::vector<std::string> words;
  bool isJump = false;
};

// Lower-cased, without punctuation at either end.
std::string cueWord(std::string_view text) {
  const std::string lower = lowercased(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::int32_t begin = 0;
  // Trims whole code points from the front, then from the back, so "(Look," gives "look".
  // Malformed UTF-8 gives a negative c and ends the trimming. Text that is all punctuation leaves
  // begin at length and gives an empty word.
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_ispunct(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_ispunct(c)) break;
    end = previous;
  }
  return lower.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool endsSentenceMark(std::string_view text) {
  const auto mark = lastMark(text);
  return mark && sentenceEndMarks().contains(*mark);
}

// No kept ranges means that nothing restricts the cuts, so any time passes. Both ends of a range
// count as inside.
bool insideKept(double ms, std::span<const MsRange> kept) {
  if (kept.empty()) return true;
  return std::any_of(kept.begin(), kept.end(), [&](const MsRange& r) { return r.lower <= ms && ms <= r.upper; });
}

std::vector<CutPoint> cutPoints(std::span<const Word> words, std::span<const MsRange> kept) {
  std::vector<CutPoint> points;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const Word& a = words[i];
    const Word& b = words[i + 1];
    if (!endsSentenceMark(a.text) && !(b.startMs - a.endMs >= kPauseMs)) continue;
    // The cut falls midway through the gap: a word ending at 10400 and the next starting at 10600
    // give 10500.
    const double ms = (a.endMs + b.startMs) / 2;
    if (!insideKept(ms, kept)) continue;
    CutPoint p{ms, {}, false};
    const std::size_t count = std::min(kLookAheadWords, words.size() - (i + 1));
    for (std::size_t k = 0; k < count; ++k) p.words.push_back(cueWord(words[i + 1 + k].text));
    points.push_back(std::move(p));
  }

  // Compares neighbouring ranges, so kept has to be in time order. The jump point is the start of
  // the later range.
  for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
    if (!(kept[k + 1].lower - kept[k].upper >= kJumpMs)) continue;
    CutPoint p{kept[k + 1].lower, {}, true};
    for (const Word& w : words) {
      if (p.words.size() == kLookAheadWords) break;
      if (w.startMs >= p.ms) p.words.push_back(cueWord(w.text));
    }
    // With a jump at 10000, a point at 10200 goes and one at 10300 stays.
    std::erase_if(points, [&](const CutPoint& q) { return std::abs(q.ms - p.ms) < kJumpClearanceMs; });
    points.push_back(std::move(p));
  }

  // Jumps were appended after the word gaps, and autoSwitch measures each point from the last cut,
  // so it needs ascending times.
  std::stable_sort(points.begin(), points.end(), [](const CutPoint& x, const CutPoint& y) { return x.ms < y.ms; });
  return points;
}

// No stall of the angle overlaps the planned shot [fromMs, toMs).
bool isFree(const Multicam::Angle& angle, double fromMs, double toMs) {
  // Stalls are in seconds, the shot in milliseconds. For a shot from 10000 to 14000, a stall
  // starting at 14 s does not count, one starting at 13.9 s does.
  return std::none_of(angle.stalls.begin(), angle.stalls.end(),
                      [&](const Multicam::Stall& s) { return s.start * 1000 < toMs && s.end * 1000 > fromMs; });
}

}  // namespace

std::vector<Multicam::Switch> autoSwitch(std::span<const Word> words, std::span<const Multicam::Angle> angles,
                                         std::span<const MsRange> kept, const Multicam::AutoCutPreset& preset) {
  std::vector<Multicam::Switch> cuts;
  const auto mainAngle = std::find_if(angles.begin(), angles.end(), [](const auto& a) { return a.isMain; });
  const std::string main = mainAngle != angles.end() ? mainAngle->file : std::string(Multicam::mainFile);
  // Only the first desk view is used; further ones are left out of the others as well.
  const auto deskAngle = std::find_if(angles.begin(), angles.end(), [](const auto& a) { return a.isDeskView; });
  const Multicam::Angle* desk = deskAngle != angles.end() ? &*deskAngle : nullptr;
  std::vector<const Multicam::Angle*> others;
  for (const auto& a : angles)
    if (!a.isMain && !a.isDeskView) others.push_back(&a);
  if ((!desk && others.empty()) || words.empty()) return cuts;

  std::string current = main;
  // The opening shot is timed from the first word, not from zero.
  double last = words.front().startMs;
  std::size_t rotation = 0;
  for (const CutPoint& p : cutPoints(words, kept)) {
    const double gap = (p.ms - last) / 1000;
    if (!(gap >= (p.isJump ? kJumpShotSeconds : preset.minShotSeconds))) continue;

    if (current != main) {
      // A jump skips the hold time and needs only kJumpShotSeconds.
      if (!p.isJump && !(gap >= preset.awayHoldSeconds)) continue;
      cuts.push_back({p.ms, main, std::nullopt, std::nullopt});
      current = main;
      last = p.ms;
      continue;
    }

    if (!p.isJump && !(gap >= preset.mainHoldSeconds)) continue;
    const double shotEnd = p.ms + preset.awayHoldSeconds * 1000;
    const Multicam::Angle* chosen = nullptr;
    const bool pointsAtSomething = std::any_of(
        p.words.begin(), p.words.end(), [](const std::string& w) { return Multicam::deskCueWords().contains(w); });
    if (desk && pointsAtSomething && isFree(*desk, p.ms, shotEnd)) {
      chosen = desk;
    } else {
      for (std::size_t j = 0; j < others.size(); ++j) {
        // Round robin that passes over stalled angles: with three angles and rotation 1, a stall
        // on the second picks the third and moves rotation to 3, so the first is tried next. Desk
        // shots leave the rotation alone.
        const Multicam::Angle* candidate = others[(rotation + j) % others.size()];
        if (!isFree(*candidate, p.ms, shotEnd)) continue;
        chosen = candidate;
        rotation += j + 1;
        break;
      }
    }
    if (!chosen) continue;  // every angle stalls here: try the next point
    cuts.push_back({p.ms, chosen->file, std::nullopt, std::nullopt});
    current = chosen->file;
    last = p.ms;
  }
  return cuts;
}

}  // namespace brevanto
