#pragma once
// Thread: any. Cutting a long recording into the acoustic model's overlapping windows
// and joining the windows' tokens again. Pure functions over values.

#include <vector>

#include "speech/orvanta/CTCGreedyDecoder.h"

namespace brevanto {

struct EncoderWindow {
  int start = 0;        // first mel frame in the whole recording; a multiple of 8
  int validFrames = 0;  // mel frames holding audio, 1 ... 1536
  int keepFrom = 0;     // first encoder frame (whole recording) this window answers for
  int keepTo = 0;       // end (exclusive) of those frames; the next window's keepFrom

  bool operator==(const EncoderWindow&) const = default;
};

namespace WindowPlanner {

inline constexpr int windowFrames = 1536;
// Largest distance between neighbouring starts, so neighbours overlap by 200 frames or more.
inline constexpr int stride = 1336;
inline constexpr int subsampling = 8;

// The windows of a recording of `frames` mel frames; none when there are no frames.
std::vector<EncoderWindow> plan(int frames);

// (m − 1)/8 + 1: the encoder frames of m mel frames.
int encoderFrames(int forMelFrames);
// m/8: the encoder frame that holds mel frame m.
int encoderFrame(int forMelFrame);

}  // namespace WindowPlanner

namespace WindowStitcher {

// Largest difference, in encoder frames, between the starts of one word in two windows.
inline constexpr int matchFrames = 6;

// Joins one token list per window (frames counted from the start of the recording).
// startsWord has one flag per position of the language's column list. Lists and
// windows of different counts give no tokens.
std::vector<CTCToken> stitch(const std::vector<std::vector<CTCToken>>& lists, const std::vector<EncoderWindow>& windows,
                             const std::vector<bool>& startsWord);

}  // namespace WindowStitcher

}  // namespace brevanto
