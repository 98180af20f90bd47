/*
 * Turns the moments found in a take into spans of source time, then cuts a copy of a timeline at
 * the spans' edges and sets their looks on the pieces. build is the way in: story takes its spans
 * from mentionSpans, kinetic from sectionSpans together with the beats, and both go through apply.
 * The beats are planned in the source time of the words and returned beside the document, not
 * written into it. Nothing here keeps state between calls.
 */
#include "model/planning/InstantVersions.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/Error.h"

namespace brevanto {

namespace {

// Bounds on how long a hook holds the beats back: a hook of 600 ms counts as 1500, one of 4000 ms
// as 2500.
constexpr double kHookShortestMs = 1500;
constexpr double kHookLongestMs = 2500;
constexpr double kPlainTalkMs = 1500;
constexpr double kBeatSpacingMs = 6000;

// Word indices taken from the moments pass through here before they are used as subscripts; one
// that is negative or past the end makes the caller leave its item out or neutralise it.
bool holds(std::span<const Word> words, int index) { return index >= 0 && std::size_t(index) < words.size(); }

// Time an effect goes on claiming after its phrase ends. Big words on a phrase ending at 10000
// keep beatsAfter busy until 11800, so the next beat can start at 13300 at the earliest.
double tailMs(KineticEmphasis::Effect effect) {
  switch (effect) {
    case KineticEmphasis::Effect::callout:
      return 1600;
    case KineticEmphasis::Effect::bigWords:
      return 1800;
    case KineticEmphasis::Effect::spotlight:
      return 0;
  }
  return 0;
}

}  // namespace

std::string_view InstantVersions::rawText(Kind kind) {
  switch (kind) {
    case Kind::clean:
      return "clean";
    case Kind::kinetic:
      return "kinetic";
    case Kind::story:
      return "story";
  }
  return "clean";
}

std::string_view InstantVersions::description(Kind kind) {
  switch (kind) {
    case Kind::clean:
      return "Tightened, captioned, zooms on clicks";
    case Kind::kinetic:
      return "Big words behind you, punch-ins, changing layouts";
    case Kind::story:
      return "A card above you for each thing you mention";
  }
  return "";
}

// Compares with rawText, so the names are spelled in one place; the match is exact, case included.
// A new kind must also join the list here or its name is not found.
std::optional<InstantVersions::Kind> InstantVersions::kindNamed(std::string_view text) {
  for (const Kind k : {Kind::clean, Kind::kinetic, Kind::story})
    if (rawText(k) == text) return k;
  return std::nullopt;
}

std::string_view KineticEmphasis::rawText(Effect effect) {
  switch (effect) {
    case Effect::callout:
      return "callout";
    case Effect::bigWords:
      return "bigWords";
    case Effect::spotlight:
      return "spotlight";
  }
  return "callout";
}

std::optional<KineticEmphasis::Effect> KineticEmphasis::effectNamed(std::string_view text) {
  for (const Effect e : {Effect::callout, Effect::bigWords, Effect::spotlight})
    if (rawText(e) == text) return e;
  return std::nullopt;
}

// With starts {0, 40, 90} the spans are: 0 to the opening of word 40 on camera, then to the
// opening of word 90 in cycle[0], then without end in cycle[1]. The starts must ascend, because a
// span ends where the next one listed opens.
std::vector<InstantVersions::Span> InstantVersions::sectionSpans(const TakeMoments& moments,
                                                                 std::span<const Word> words, bool alternates,
                                                                 bool stacked) {
  if (words.empty()) return {};
  std::vector<SegmentLayout> cycle;
  if (alternates)
    cycle = {stacked ? SegmentLayout::stack : SegmentLayout::split, SegmentLayout::camera};
  else
    cycle = {SegmentLayout::camera};
  std::vector<int> breaks{0};
  // Section 0 is in the list already, so a start of 0 is not added twice.
  for (const int s : moments.sectionStarts)
    if (s > 0 && holds(words, s)) breaks.push_back(s);
  // Past the last break the opening is infinite, which leaves the last span open to the end of the
  // take; apply makes no cut at an infinite edge.
  auto opening = [&](std::size_t b) {
    return b < breaks.size() ? words[std::size_t(breaks[b])].startMs - sectionLeadMs : INFINITY;
  };
  std::vector<Span> out;
  // Starts at 0 instead of the first word, so the lead-in silence belongs to it, and has no
  // transition because nothing comes before it.
  out.push_back({0, opening(1), SegmentLayout::camera, std::nullopt, std::nullopt});
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i)
    out.push_back({opening(i + 1), opening(i + 2), cycle[i % cycle.size()], std::nullopt,
                   Transition{Transition::Kind::zoom, sectionTransitionMs}});
  return out;
}

// Works through the mentions by first word, because merging only looks back at the last span made.
std::vector<InstantVersions::Span> InstantVersions::mentionSpans(const TakeMoments& moments,
                                                                 std::span<const Word> words,
                                                                 std::span<const Timeline::Segment> segments) {
  auto mentions = moments.mentions;
  std::stable_sort(mentions.begin(), mentions.end(),
                   [](const auto& a, const auto& b) { return a.words.first < b.words.first; });
  std::vector<Timeline::Segment> sorted(segments.begin(), segments.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.sourceStartMs < b.sourceStartMs; });
  // When there is no such design the spans are still made but carry no look, so apply cuts at
  // their edges and changes nothing else.
  const LayoutDesign* card = LayoutDesign::builtin(mentionDesign);
  std::vector<Span> out;
  for (const auto& m : mentions) {
    if (!holds(words, m.words.first) || !holds(words, m.words.last)) continue;
    const double start = std::max(0.0, words[std::size_t(m.words.first)].startMs - mentionLeadMs);
    // Spends the output time segment by segment in source order, since speed and removed stretches
    // make it differ from source time. From 10000 in a segment ending at 12000 at speed 2, 1000 ms
    // are used up; a next segment starting at 15000 at speed 1 gives the other 2000, so the end is
    // 17000.
    double remaining = mentionOutputMs;
    std::optional<double> end;
    for (const auto& s : sorted) {
      if (s.sourceEndMs <= start) continue;
      const double v = std::max(start, s.sourceStartMs);
      const double a = (s.sourceEndMs - v) / s.measuredSpeed();
      if (a >= remaining) {
        end = v + remaining * s.measuredSpeed();
        break;
      }
      remaining -= a;
    }
    // If the segments run out first, the span falls back to the same length in source time. A long
    // mention stays covered to its last word and 600 ms beyond.
    double to = std::max(end.value_or(start + mentionOutputMs), words[std::size_t(m.words.last)].endMs + mentionTailMs);
    // A gap below 1500 ms, or an overlap, extends the previous span: one ending at 5000 absorbs a
    // start at 6200. The larger end is kept because the earlier mention may reach further.
    if (!out.empty() && start - out.back().toSourceMs < mentionMergeMs) {
      out.back().toSourceMs = std::max(out.back().toSourceMs, to);
      continue;
    }
    Span span{start, to, std::nullopt, std::nullopt, std::nullopt};
    if (card) span.design = *card;
    out.push_back(std::move(span));
  }
  return out;
}

// Makes all the cuts first and sets looks afterwards, so that a span finds pieces that already
// follow its edges.
Timeline InstantVersions::apply(std::span<const Span> spans, const Timeline& timeline) {
  Timeline t = timeline;
  // An ordered set, so an edge shared by two adjoining spans is cut once.
  std::set<double> boundaries;
  for (const auto& s : spans)
    for (const double b : {s.fromSourceMs, s.toSourceMs})
      if (std::isfinite(b)) boundaries.insert(b);
  for (const double b : boundaries) {
    const auto at = std::find_if(t.segments.begin(), t.segments.end(), [&](const Timeline::Segment& s) {
      return !s.isFreeze() && !s.isReversed() && s.sourceStartMs + splitMarginMs < b &&
             b < s.sourceEndMs - splitMarginMs;
    });
    if (at == t.segments.end()) continue;
    // Copied before the insert, which may move the vector's storage and make the iterator invalid.
    // The second half gets an id of its own; the transition and picture offset stay with the first
    // half alone.
    Timeline::Segment second = *at;
    second.id = t.nextSegmentID();
    second.sourceStartMs = b;
    second.transitionIn.reset();
    second.pictureOffsetMs.reset();
    at->sourceEndMs = b;
    t.segments.insert(at + 1, std::move(second));
  }
  for (const auto& span : spans) {
    bool first = true;
    for (std::size_t i = 0; i < t.segments.size(); ++i) {
      auto& s = t.segments[i];
      // The midpoint decides because an edge too near a segment's end is not cut. With an edge at
      // 10200, a segment from 10000 to 20000 stays whole and goes by its midpoint, 15000, to the
      // span after the edge.
      const double mid = (s.sourceStartMs + s.sourceEndMs) / 2;
      if (!(mid >= span.fromSourceMs && mid < span.toSourceMs)) continue;
      // A layout clears the segment's own design, and the span's design is set after that, so a
      // span carrying both ends up with its design.
      if (span.layout) {
        s.layout = span.layout;
        s.design.reset();
      }
      if (span.design) s.design = span.design;
      // Only the first segment of a span gets the transition. If that segment opens the timeline
      // the transition is dropped, not passed on to the next one.
      if (first && span.transition && i > 0) s.transitionIn = span.transition;
      first = false;
    }
  }
  return t.dropInvalidSplits();
}

std::vector<KineticEmphasis::Beat> KineticEmphasis::beats(double hookFromMs, double hookToMs,
                                                          std::span<const PhraseSpan> phrases, bool opensWithCallout) {
  return beatsAfter(hookFromMs + std::clamp(hookToMs - hookFromMs, kHookShortestMs, kHookLongestMs), phrases,
                    opensWithCallout);
}

// Goes through the phrases once, in order, taking each that fits. From 2000 with a callout first,
// a phrase at 4000 to 4800 is the callout and keeps things busy until 6400; one at 8000 starts
// only 4000 after it and is skipped; one at 11000 becomes big words.
std::vector<KineticEmphasis::Beat> KineticEmphasis::beatsAfter(double notBeforeMs, std::span<const PhraseSpan> phrases,
                                                               bool opensWithCallout) {
  std::vector<Beat> out;
  double busyUntil = notBeforeMs;
  double lastStart = -INFINITY;
  int counter = 0;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const auto [from, to] = phrases[i];
    // Written as a negation so that a NaN phrase, which build uses for words it cannot find, fails
    // the comparisons and is skipped.
    if (!(from - busyUntil >= kPlainTalkMs && from - lastStart >= kBeatSpacingMs)) continue;
    Effect effect = Effect::callout;
    if (!(opensWithCallout && out.empty())) {
      // The counter leaves out the callout, so big words come first in the alternation either way.
      effect = counter % 2 == 0 ? Effect::bigWords : Effect::spotlight;
      ++counter;
    }
    out.push_back({effect, static_cast<int>(i), from, to});
    lastStart = from;
    busyUntil = to + tailMs(effect);
  }
  return out;
}

InstantVersions::Built InstantVersions::build(Kind kind, const EditDocument& edit, std::span<const Word> words,
                                              const TakeMoments& moments, bool hasCamera, bool hasScreen) {
  if (kind == Kind::clean) throw Error("The clean version is made by the clean-up, not from spans.");
  if (words.empty()) throw Error("The take has no transcribed words to build a version from.");
  if (edit.timeline.segments.empty()) throw Error("The edit has no segments to build a version from.");
  Built out;
  out.document = edit;
  std::vector<Span> spans;
  if (kind == Kind::story) {
    spans = mentionSpans(moments, words, edit.timeline.segments);
  } else {
    const auto aspect = edit.canvas.aspect;
    const bool stacked = aspect == CanvasStyle::Aspect::vertical || aspect == CanvasStyle::Aspect::portrait;
    // Without a camera there are no section spans, and the version consists of its beats.
    if (hasCamera) spans = sectionSpans(moments, words, hasScreen, stacked);
    // Without a hook there is no title to wait for.
    double notBefore = 0;
    if (moments.hook && holds(words, moments.hook->words.first) && holds(words, moments.hook->words.last)) {
      const double hookFrom = words[std::size_t(moments.hook->words.first)].startMs;
      const double hookTo = words[std::size_t(moments.hook->words.last)].endMs;
      // The same reckoning as in KineticEmphasis::beats; the two must change together.
      notBefore = hookFrom + std::clamp(hookTo - hookFrom, kHookShortestMs, kHookLongestMs);
    }
    std::vector<KineticEmphasis::PhraseSpan> phrases;
    // A phrase whose words are not in the transcript keeps its place (so beats
    // name phrases by their index) but is never taken.
    for (const auto& p : moments.keyPhrases)
      if (holds(words, p.words.first) && holds(words, p.words.last))
        phrases.push_back({words[std::size_t(p.words.first)].startMs, words[std::size_t(p.words.last)].endMs});
      else
        phrases.push_back({NAN, NAN});
    out.beats = KineticEmphasis::beatsAfter(notBefore, phrases, hasCamera);
  }
  // Counts the spans planned, with merged mentions as one, not the segments they changed.
  out.spans = spans.size();
  out.document.timeline = InstantVersions::apply(spans, edit.timeline);
  return out;
}

}  // namespace brevanto
