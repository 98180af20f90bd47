#pragma once
// Thread: any (pure). The gain envelope of a music bed: its normal volume while no
// one speaks, lowered under speech with short ramps, a fade-in at its start and a
// fade-out at its end. The audio mix ramps the gain linearly between neighbouring
// keyframes.

#include <span>
#include <vector>

#include "model/edit/LegacyMedia.h"
#include "model/timeline/Ranges.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct AudioPlan {
  struct Keyframe {
    double ms = 0;    // from the start of the envelope
    double gain = 1;  // 1 = unchanged
    bool operator==(const Keyframe&) const = default;
  };

  // Speech stretches from words in the order given (their texts are not used): each
  // word widened by padMs on both sides (not before 0) and joined to the stretch
  // before it when it starts less than gapMs after that stretch's end.
  static std::vector<MsRange> speechSpans(std::span<const Word> words, double gapMs, double padMs);

  // The stretches sorted by start, each joined to the one before it when it starts
  // less than gapMs after that one's end.
  static std::vector<MsRange> merged(std::vector<MsRange> spans, double gapMs);

  // The bed's gain over [0, durationMs]: fades of at most a third of the length
  // each (without a fade-out the level holds to the end), and, when the bed ducks, its ducked volume under the speech
  // (stretches less than 1.5 s apart count as one) with ramps of rampMs around it. Empty for a length that is not above
  // zero.
  static std::vector<Keyframe> keyframes(const MusicBed& bed, std::vector<MsRange> speech, double durationMs,
                                         double rampMs);
};

}  // namespace brevanto
