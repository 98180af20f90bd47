#pragma once
// Thread: any; pure functions. The ready-made versions of a take: stretches of
// source time (spans) that get a layout, a layout design or a transition, applied
// to a timeline; and the emphasis beats planned on a take's key phrases.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/TakeMoments.h"
#include "model/edit/EditDocument.h"
#include "model/looks/LayoutDesign.h"
#include "model/looks/SegmentLayout.h"
#include "model/looks/Transition.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

namespace InstantVersions {

enum class Kind { clean, kinetic, story };
std::string_view rawText(Kind kind);
std::optional<Kind> kindNamed(std::string_view text);
// What a version of the kind is, in one line for the person (the card's tiles and
// make_instant_versions' answer).
std::string_view description(Kind kind);

struct Span {
  double fromSourceMs = 0;
  double toSourceMs = 0;  // exclusive; may be infinite
  std::optional<SegmentLayout> layout;
  std::optional<LayoutDesign> design;
  std::optional<Transition> transition;
  bool operator==(const Span&) const = default;
};

inline constexpr double sectionLeadMs = 150;
inline constexpr double sectionTransitionMs = 400;
inline constexpr double mentionLeadMs = 300;
inline constexpr double mentionOutputMs = 3000;
inline constexpr double mentionTailMs = 600;
inline constexpr double mentionMergeMs = 1500;
inline constexpr double splitMarginMs = 300;
inline constexpr std::string_view mentionDesign = "stage-card";

// A span per section of the take, opening 150 ms before its first word with a zoom
// transition, alternating the two-picture layout and the camera when `alternates`.
std::vector<Span> sectionSpans(const TakeMoments& moments, std::span<const Word> words, bool alternates, bool stacked);

// A stage-card span for each mention, 3 s of output from 300 ms before it; close
// mentions share one span.
std::vector<Span> mentionSpans(const TakeMoments& moments, std::span<const Word> words,
                               std::span<const Timeline::Segment> segments);

// The timeline cut at the spans' edges (never a freeze frame or a reversed segment,
// never within 300 ms of a segment's edge) and each span's layout, design and
// transition set on the segments whose midpoint it holds.
Timeline apply(std::span<const Span> spans, const Timeline& timeline);

}  // namespace InstantVersions

namespace KineticEmphasis {

enum class Effect { callout, bigWords, spotlight };
std::string_view rawText(Effect effect);
std::optional<Effect> effectNamed(std::string_view text);

struct Beat {
  Effect effect = Effect::callout;
  int phrase = 0;  // index into the phrases planned from
  double fromMs = 0;
  double toMs = 0;
  bool operator==(const Beat&) const = default;
};

struct PhraseSpan {
  double fromMs = 0;
  double toMs = 0;
};

// Beats at least 1.5 s after the hook and after each effect's tail, starting at
// least 6 s apart, alternating big words and spotlight after an optional callout.
std::vector<Beat> beats(double hookFromMs, double hookToMs, std::span<const PhraseSpan> phrases, bool opensWithCallout);
// The same from a time before which nothing starts: the end of the hook's title, or
// 0 for a take without a hook.
std::vector<Beat> beatsAfter(double notBeforeMs, std::span<const PhraseSpan> phrases, bool opensWithCallout);

}  // namespace KineticEmphasis

namespace InstantVersions {

// One version built from an edit and its take: kinetic (section spans when the
// take has a camera, and the beats), or story (mention spans). Clean is made by the
// clean-up and is refused here. Throws brevanto::Error with one sentence.
struct Built {
  EditDocument document;
  std::vector<KineticEmphasis::Beat> beats;
  std::size_t spans = 0;
};
Built build(Kind kind, const EditDocument& edit, std::span<const Word> words, const TakeMoments& moments,
            bool hasCamera, bool hasScreen);

}  // namespace InstantVersions

}  // namespace brevanto
