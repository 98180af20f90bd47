#pragma once
// Thread: any (pure). Where speech is on the edit's time line, and how present the
// camera is when the edit hides it during long silences.

#include <utility>
#include <vector>

namespace brevanto {

struct SpeechSpan {
  double startMs = 0, endMs = 0;
  bool operator==(const SpeechSpan&) const = default;
};

// Pairs sorted by start, pairs not starting before their end dropped, and a pair
// starting less than 1000 ms after the previous span's end merged into it.
std::vector<SpeechSpan> speechSpans(std::vector<std::pair<double, double>> pairs);

// 1 (shown) in speech and in silences under 3 s; in a longer silence the camera
// fades out over 300 ms from 500 ms after the speech before it and fades in over the
// 300 ms that end 300 ms before the speech after it; a silence at the start is
// hidden from 0 and one running to the end of the edit does not fade in.
double cameraPresence(const std::vector<SpeechSpan>& speech, double atMs, double durationMs);

}  // namespace brevanto
