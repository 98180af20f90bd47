/*
 * Turns words into stretches of speech, and those into a short list of gain keyframes for a music
 * bed. Both span builders share one joining helper that looks only at the last stretch, so its
 * input has to come in time order. The envelope is built by adding keys freely, then sorting them
 * and collapsing those that coincide.
 */
#include "model/edit/AudioPlan.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

constexpr double kDuckGapMs = 1500;    // speech closer than this stays ducked between
constexpr double kSameMomentMs = 0.5;  // keyframes closer than this are one

bool inside(double ms, const std::vector<MsRange>& spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const MsRange& r) { return r.lower <= ms && ms <= r.upper; });
}

// Extends the last stretch by `next` when it starts less than gapMs after it.
void join(std::vector<MsRange>& out, const MsRange& next, double gapMs) {
  // Overlapping stretches have a negative gap and so join as well. Taking the larger end keeps a
  // stretch that lies inside the last one from shortening it.
  if (!out.empty() && next.lower - out.back().upper < gapMs)
    out.back().upper = std::max(out.back().upper, next.upper);
  else
    out.push_back(next);
}

}  // namespace

std::vector<MsRange> AudioPlan::speechSpans(std::span<const Word> words, double gapMs, double padMs) {
  std::vector<MsRange> out;
  for (const Word& w : words) join(out, {std::max(w.startMs - padMs, 0.0), w.endMs + padMs}, gapMs);
  return out;
}

std::vector<MsRange> AudioPlan::merged(std::vector<MsRange> spans, double gapMs) {
  std::stable_sort(spans.begin(), spans.end(), [](const MsRange& a, const MsRange& b) { return a.lower < b.lower; });
  std::vector<MsRange> out;
  for (const MsRange& r : spans) join(out, r, gapMs);
  return out;
}

// For example, 20 s at volume 0.5, ducked 0.1, with a 1 s fade-in, a 2 s fade-out, 300 ms ramps
// and speech from 5 to 8 s gives 0 at 0 ms, 0.5 at 1000 and 4700, 0.1 at 5000 and 8000, 0.5 at
// 8300 and 18000, and 0 at 20000.
std::vector<AudioPlan::Keyframe> AudioPlan::keyframes(const MusicBed& bed, std::vector<MsRange> speech,
                                                      double durationMs, double rampMs) {
  const double d = durationMs;
  if (!(d > 0)) return {};
  const std::vector<MsRange> spans = merged(std::move(speech), kDuckGapMs);
  auto gainAt = [&](double ms) { return bed.ducks && inside(ms, spans) ? bed.duckedVolume : bed.volume; };

  std::vector<Keyframe> keys{{0, 0}};
  const double fadeIn = std::min(d / 3, bed.fadeInMs);
  keys.push_back({fadeIn, gainAt(fadeIn)});
  if (bed.ducks) {
    for (const MsRange& span : spans) {
      const double start = fadeIn <= span.lower - rampMs ? span.lower - rampMs : fadeIn;
      // The spans are sorted, so once one starts its ramp at or past the end, the later ones do
      // too.
      if (!(start < d)) break;
      keys.push_back({start, bed.volume});
      keys.push_back({std::max(start, span.lower), bed.duckedVolume});
      keys.push_back({std::min(span.upper, d), bed.duckedVolume});
      if (span.upper + rampMs < d) keys.push_back({span.upper + rampMs, bed.volume});
    }
  }
  const double fadeOutStart = d - std::min(d / 3, bed.fadeOutMs);
  const double fadeOut = fadeIn <= fadeOutStart ? fadeOutStart : fadeIn;
  std::erase_if(keys, [&](const Keyframe& k) { return !(k.ms < fadeOut); });
  // Without a fade-out the level holds to the end: a last key of 0 would fade the
  // bed out over everything after the last ramp.
  if (fadeOut < d) {
    keys.push_back({fadeOut, gainAt(fadeOut)});
    keys.push_back({d, 0});
  } else {
    keys.push_back({d, gainAt(d)});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.ms < b.ms; });

  std::vector<Keyframe> out;
  for (const Keyframe& k : keys) {
    // The key added later wins, which the stable sort above makes possible. Without a fade-in, the
    // level at 0 ms thus replaces the opening key of 0.
    if (!out.empty() && std::abs(k.ms - out.back().ms) < kSameMomentMs)
      out.back() = k;
    else
      out.push_back(k);
  }
  return out;
}

}  // namespace brevanto
