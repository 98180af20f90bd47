/*
 * Checks a storyboard against the transcript and returns an adjusted copy with a list of problems
 * written as sentences. validate sorts the words by start time and passes the hook's and the
 * beats' ranges through checkRange, which may clamp, snap or trim them. The later checks read that
 * copy, so quotes, overlaps, zooms and the total length are judged on the adjusted times. A failed
 * check adds to the list and the rest still run, so one call can report several problems. The
 * storyboard it is called on stays unchanged.
 */
#include "model/plans/PlanCheck.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "model/analysis/LowercasedWords.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace PlanCheck {

std::string timeText(double ms) { return fmt::format("{:.1f} s", ms / 1000); }

std::string spanText(double fromMs, double toMs) { return timeText(fromMs) + "\u2013" + timeText(toMs); }

}  // namespace PlanCheck

namespace {

using namespace PlanCheck;

std::string inQuotes(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

std::string rangeSpan(const PlanRange& r) { return spanText(r.fromSeconds * 1000, r.toSeconds * 1000); }

double roundedTenths(double seconds) { return std::round(seconds * 10) / 10; }

}  // namespace

// Works in milliseconds and returns seconds. A range with a problem comes back as it was given,
// except a silent one that cuts a word, which comes back clamped. The words must be sorted by
// start, because the first and last hits are taken as the range's edge words.
PlanRange Storyboard::checkRange(std::string_view label, const PlanRange& range, std::span<const Word> sortedWords,
                                 double durationMs, std::vector<std::string>& problems) {
  double f = range.fromSeconds * 1000;
  double t = range.toSeconds * 1000;
  const std::string head = std::string(label) + ": ";
  // A range whose end lies before its start has a negative length and is caught here too.
  if (t - f < shortestRangeMs) {
    problems.push_back(head + spanText(f, t) + " is too short (at least " + timeText(shortestRangeMs) + ").");
    return range;
  }
  if (f < -endSlackMs || t > durationMs + endSlackMs) {
    problems.push_back(head + spanText(f, t) + " is outside the recording (0\u2013" + timeText(durationMs) + ").");
    return range;
  }
  // Within the slack just allowed, the range is pulled back onto the recording: a start of -0.02 s
  // becomes 0.
  f = std::max(f, 0.0);
  t = std::min(t, durationMs);

  if (range.isSilent()) {
    PlanRange clamped{f / 1000, t / 1000, true};
    for (const Word& w : sortedWords) {
      // An end may touch a word's outer wordInsetMs at either side; a word no longer than twice
      // that can't be cut at all.
      const auto through = [&](double at) { return w.startMs + wordInsetMs < at && at < w.endMs - wordInsetMs; };
      if (through(f) || through(t)) {
        problems.push_back(head + spanText(f, t) + " cuts through " + inQuotes(w.text) + ".");
        return clamped;
      }
    }
    return clamped;
  }

  const Word* first = nullptr;
  const Word* last = nullptr;
  for (const Word& w : sortedWords) {
    // A word that reaches into the range by no more than the inset is not counted as said in it.
    if (w.endMs > f + wordInsetMs && w.startMs < t - wordInsetMs) {
      if (!first) first = &w;
      last = &w;
    }
  }
  if (!first) {
    problems.push_back(head + "nothing is said in " + spanText(f, t) +
                       "; use times from get_transcript, or mark a screen-only moment silent: true.");
    return range;
  }
  if (f > first->startMs + wordInsetMs) {
    // Snapping widens the range to keep the word whole: for a word at 2000–2400 and a start of
    // 2100, the start moves back to 2000 if 100 ms is past the inset and within longestSnapMs.
    if (f - first->startMs <= longestSnapMs) {
      f = first->startMs;
    } else {
      problems.push_back(head + "starts inside " + inQuotes(first->text) + " (" + timeText(first->startMs) + "\u2013" +
                         timeText(first->endMs) + ").");
      return range;
    }
  }
  if (t < last->endMs - wordInsetMs) {
    // The same at the other end, where the end moves later to finish the last word.
    if (last->endMs - t <= longestSnapMs) {
      t = last->endMs;
    } else {
      problems.push_back(head + "ends inside " + inQuotes(last->text) + " (" + timeText(last->startMs) + "\u2013" +
                         timeText(last->endMs) + ").");
      return range;
    }
  }
  // Trims silence around the speech to at most paddingMs on each side. max and min can only narrow
  // the range here, so a start already close to its word stays put.
  f = std::max(f, first->startMs - paddingMs);
  t = std::min(t, last->endMs + paddingMs);
  return PlanRange{f / 1000, t / 1000, std::nullopt};
}

PlanCheck::Result Storyboard::validate(const VideoBrief& brief, std::span<const Word> words,
                                       const std::optional<std::set<std::string>>& templates, double durationMs) const {
  std::vector<Word> sorted(words.begin(), words.end());
  // Stable, so words with equal starts keep the order they were given in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Word& a, const Word& b) { return a.startMs < b.startMs; });

  PlanCheck::Result result;
  result.storyboard = *this;
  Storyboard& board = result.storyboard;
  auto& problems = result.problems;

  if (board.beats.empty()) problems.emplace_back(noBeats);
  board.hook.range = checkRange("Hook", board.hook.range, sorted, durationMs, problems);
  for (std::size_t c = 0; c < board.beats.size(); ++c) {
    PlanBeat& beat = board.beats[c];
    const std::string number = std::to_string(c + 1);
    if (beat.ranges.empty()) problems.push_back("Beat " + number + " (" + beat.purpose + ") keeps no time.");
    for (std::size_t k = 0; k < beat.ranges.size(); ++k) {
      const std::string label =
          beat.ranges.size() == 1 ? "Beat " + number : "Beat " + number + " range " + std::to_string(k + 1);
      beat.ranges[k] = checkRange(label, beat.ranges[k], sorted, durationMs, problems);
    }
  }

  // The hook must quote what is said in its range.
  if (const auto quote = lowercasedWords(board.hook.text); !quote.empty()) {
    // The range as checkRange left it, so a word completed by snapping counts as said.
    const PlanRange& r = board.hook.range;
    const auto saidWords = lowercasedWords(spokenText(sorted, r.fromSeconds, r.toSeconds));
    const std::set<std::string> said(saidWords.begin(), saidWords.end());
    // Word order is ignored and a repeated quote word counts each time: four of five words found
    // gives 80%.
    const auto m = std::count_if(quote.begin(), quote.end(), [&](const std::string& w) { return said.contains(w); });
    const double share = static_cast<double>(m) / static_cast<double>(quote.size());
    if (share < smallestHookShare)
      problems.push_back(
          fmt::format("Hook: only {:.0f}% of \u201C{}\u201D is said in {}\u2013{}; quote the transcript.", share * 100,
                      board.hook.text, timeText(r.fromSeconds * 1000), timeText(r.toSeconds * 1000)));
  }

  // A moment can be used once: neighbours in recording order must not overlap.
  std::vector<PlanRange> ranges = board.allRanges();
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const PlanRange& a, const PlanRange& b) { return a.fromSeconds < b.fromSeconds; });
  // Starts at 1 to compare each range with the one before it; an empty or single-range list has no
  // pairs.
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const PlanRange& p = ranges[i - 1];
    const PlanRange& n = ranges[i];
    if (p.toSeconds * 1000 - overlapSlackMs > n.fromSeconds * 1000)
      problems.push_back(rangeSpan(p) + " and " + rangeSpan(n) + " overlap; a moment can only be used once.");
  }

  for (std::size_t i = 0; i < board.beats.size(); ++i) {
    const PlanBeat& beat = board.beats[i];
    if (!beat.zoom) continue;
    const PlanZoom& z = *beat.zoom;
    const std::string head = "Beat " + std::to_string(i + 1) + ": ";
    // One range must hold the whole zoom; two that cover it only together don't count. A beat
    // without ranges fails here as well.
    const bool inside = std::any_of(beat.ranges.begin(), beat.ranges.end(), [&](const PlanRange& r) {
      return z.fromSeconds >= r.fromSeconds - zoomSlackSeconds && z.toSeconds <= r.toSeconds + zoomSlackSeconds;
    });
    if (!inside || !(z.fromSeconds < z.toSeconds))
      problems.push_back(head + "the zoom must sit inside one of the beat's ranges.");
    // Written as a negated test so that a NaN scale is reported too.
    if (!(z.scale >= smallestZoomScale && z.scale <= largestZoomScale))
      problems.push_back(head + "zoom scale is 1.05\u20133.");
  }

  // Without a set of templates no names are checked; with one, an item that names no template
  // still passes.
  if (templates) {
    // Holds pointers into board, whose beats must not be added or removed while the list is in
    // use.
    std::vector<const PlanOnScreen*> shown;
    if (board.hook.onScreen) shown.push_back(&*board.hook.onScreen);
    for (const PlanBeat& beat : board.beats)
      if (beat.onScreen) shown.push_back(&*beat.onScreen);
    for (const PlanOnScreen* item : shown)
      if (item->templateName && !templates->contains(*item->templateName))
        problems.push_back("No graphics template " + inQuotes(*item->templateName) +
                           "; see list_composition_templates, or leave template out for a custom graphic.");
  }

  double kept = 0;
  // A backwards range that checkRange refused is still in the list; max stops it from subtracting
  // time.
  for (const PlanRange& r : board.allRanges()) kept += std::max(0.0, r.toSeconds - r.fromSeconds);
  result.keptSeconds = roundedTenths(kept);
  // The storyboard's own target wins over the brief's length.
  result.targetSeconds = board.targetSeconds.value_or(brief.lengthSeconds);
  // The rounded length is compared: a target of 30 s allows 27.0 to 33.0, and 33.04 s passes
  // because it rounds to 33.0. The extra 0.001 absorbs floating-point error at the limits.
  const double target = result.targetSeconds;
  if (!(target > 0)) {
    problems.emplace_back(noTarget);
  } else if (std::abs(result.keptSeconds - target) > 0.1 * target + 0.001) {
    problems.push_back(fmt::format("Keeps {:.1f} s; the target is {:.0f} s ({:.1f}\u2013{:.1f} s allowed).", kept,
                                   target, 0.9 * target, 1.1 * target));
  }
  return result;
}

}  // namespace brevanto
