/*
 * Turns per-frame class scores into timed words in three steps, each fed by the one before:
 * bestPath picks one column position and its log-probability per frame, collapse folds runs of a
 * position into tokens, and words glues the tokens' pieces together and converts frames to
 * seconds. What travels between the steps is a position in the column list, not a class number, so
 * the blank and the pieces must follow that same order. Frames count from the start of the path
 * until an offset is added.
 */
#include "speech/orvanta/CTCGreedyDecoder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kIndicWordFields = std::tuple{
    field("text", &IndicWord::text),
    field("start", &IndicWord::start),
    field("end", &IndicWord::end),
    field("confidence", &IndicWord::confidence),
};

}  // namespace

IndicWord IndicWord::fromJson(const Json& j) { return decodeFields<IndicWord>(j, kIndicWordFields); }
Json IndicWord::toJson() const { return encodeFields(*this, kIndicWordFields); }

namespace CTCGreedyDecoder {

std::vector<std::pair<int, float>> bestPath(std::span<const float> logits, int fromFrame, int toFrame, int classCount,
                                            std::span<const int> columns) {
  std::vector<std::pair<int, float>> out;
  if (classCount <= 0 || columns.empty()) return out;
  for (int c : columns)
    if (c < 0 || c >= classCount) return out;
  const std::size_t available = logits.size() / static_cast<std::size_t>(classCount);
  const std::size_t from = static_cast<std::size_t>(std::max(fromFrame, 0));
  const std::size_t to = std::min(static_cast<std::size_t>(std::max(toFrame, 0)), available);
  if (from >= to) return out;

  out.reserve(to - from);
  std::vector<float> q(columns.size());
  for (std::size_t t = from; t < to; ++t) {
    const float* row = logits.data() + t * static_cast<std::size_t>(classCount);
    std::size_t best = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      q[i] = row[columns[i]];
      if (q[i] > q[best]) best = i;
    }
    float sum = 0;
    // Log-softmax over the chosen columns. Taking the best score off first keeps each exponential
    // at 1 or below, so large scores can't overflow; the best itself adds 1. Two equal scores give
    // a sum of 2 and a log-probability of about -0.69.
    for (float v : q) sum += std::exp(v - q[best]);
    out.emplace_back(static_cast<int>(best), -std::log(sum));
  }
  return out;
}

std::vector<CTCToken> collapse(std::span<const std::pair<int, float>> path, int blank) {
  std::vector<CTCToken> tokens;
  int previous = blank;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto [p, l] = path[i];
    const int frame = static_cast<int>(i);
    if (p == blank) {
      // A blank ends the run, so the same position after it starts a new token: 5, 5, blank, 5
      // gives two tokens, not one.
      previous = blank;
    } else if (p == previous) {
      tokens.back().lastFrame = frame;
      tokens.back().logProbability += static_cast<double>(l);
    } else {
      tokens.push_back(CTCToken{p, frame, frame, static_cast<double>(l)});
      previous = p;
    }
  }
  return tokens;
}

std::vector<IndicWord> words(std::span<const CTCToken> tokens, std::span<const std::string> pieces, int frameOffset) {
  std::vector<IndicWord> out;
  std::string text;
  int firstFrame = 0;
  int lastFrame = 0;
  double sum = 0;
  int frames = 0;
  bool first = true;

  auto emit = [&] {
    if (text.empty()) return;
    // The end takes one frame more because lastFrame is inclusive: frames 10 to 12 become 0.80 to
    // 1.04 s. Confidence is the geometric mean of the frame probabilities.
    out.push_back(IndicWord{text, (firstFrame + frameOffset) * secondsPerFrame,
                            (lastFrame + frameOffset + 1) * secondsPerFrame,
                            frames > 0 ? std::exp(sum / frames) : 0.0});
  };

  for (const auto& token : tokens) {
    if (token.id < 0 || static_cast<std::size_t>(token.id) >= pieces.size()) continue;
    const std::string& piece = pieces[static_cast<std::size_t>(token.id)];
    const bool marked = piece.starts_with(wordMarker);
    if (first || marked) {
      emit();
      std::string_view rest = piece;
      while (rest.starts_with(wordMarker)) rest.remove_prefix(wordMarker.size());
      // A lone marker leaves the text empty, and emit drops it unless unmarked pieces follow.
      text.assign(rest);
      sum = 0;
      frames = 0;
      firstFrame = token.firstFrame;
    } else {
      text += piece;
    }
    frames += token.lastFrame - token.firstFrame + 1;
    sum += token.logProbability;
    lastFrame = token.lastFrame;
    first = false;
  }
  emit();
  return out;
}

}  // namespace CTCGreedyDecoder

}  // namespace brevanto
