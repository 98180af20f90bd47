#pragma once
// Thread: any. Greedy CTC decoding: per-frame best classes, tokens, timed words.
// Pure functions over values.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

// A run of one position of a language's column list over consecutive encoder frames.
struct CTCToken {
  int id = 0;          // position in the language's column list
  int firstFrame = 0;  // encoder frames, inclusive
  int lastFrame = 0;
  double logProbability = 0;  // sum over its frames

  bool operator==(const CTCToken&) const = default;
};

struct IndicWord {
  std::string text;
  double start = 0;  // seconds
  double end = 0;
  double confidence = 0;  // 0 ... 1

  bool operator==(const IndicWord&) const = default;

  static IndicWord fromJson(const Json& j);
  Json toJson() const;
};

namespace CTCGreedyDecoder {

// One encoder frame is 8 mel frames of 10 ms.
inline constexpr double secondsPerFrame = 0.08;
// SentencePiece's mark of a word-initial piece, U+2581 in UTF-8.
inline constexpr std::string_view wordMarker = "\xE2\x96\x81";

// Per frame of [fromFrame, toFrame): the first best position of `columns` and its
// log-probability among the language's columns only. Logits are frame after frame,
// classCount per frame. Frames past the end of the logits give nothing, and so does
// a column list that indexes outside a frame's classes.
std::vector<std::pair<int, float>> bestPath(std::span<const float> logits, int fromFrame, int toFrame, int classCount,
                                            std::span<const int> columns);

// Merges repeated positions into tokens and drops blanks; frames count from 0.
std::vector<CTCToken> collapse(std::span<const std::pair<int, float>> path, int blank);

// Joins tokens into words at pieces that begin with "▁"; frames get frameOffset added.
std::vector<IndicWord> words(std::span<const CTCToken> tokens, std::span<const std::string> pieces, int frameOffset);

}  // namespace CTCGreedyDecoder

}  // namespace brevanto

template <>
struct std::hash<brevanto::IndicWord> {
  std::size_t operator()(const brevanto::IndicWord& w) const noexcept {
    std::size_t h = std::hash<std::string>{}(w.text);
    for (double v : {w.start, w.end, w.confidence}) h = h * 1000003u ^ std::hash<double>{}(v);
    return h;
  }
};
