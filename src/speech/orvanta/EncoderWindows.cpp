/*
 * Splits a recording's mel frames into overlapping windows and later merges the tokens each window
 * produced into one list. plan spaces the starts and puts a seam in the middle of each overlap;
 * stitch goes from left to right, looks for a word start that both neighbours heard close to that
 * seam and switches lists there, or else cuts at the seam itself. Starts are multiples of 8 mel
 * frames, so a window's tokens can be moved by a whole number of encoder frames.
 */
#include "speech/orvanta/EncoderWindows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace brevanto {

namespace WindowPlanner {

int encoderFrames(int forMelFrames) { return (forMelFrames - 1) / subsampling + 1; }

int encoderFrame(int forMelFrame) { return forMelFrame / subsampling; }

namespace {
// The encoder frames a window covers: [first, end).
int rangeEnd(const EncoderWindow& w) { return encoderFrame(w.start) + encoderFrames(w.validFrames); }
}  // namespace

std::vector<EncoderWindow> plan(int frames) {
  std::vector<EncoderWindow> windows;
  if (frames < 1) return windows;
  if (frames <= windowFrames) {
    windows.push_back(EncoderWindow{0, frames, 0, encoderFrames(frames)});
    return windows;
  }

  // The last start is rounded up to a multiple of 8, so its window still reaches the end of the
  // recording, with 1529 to 1536 frames. For 3000 frames last is 1464, count is 2 and the starts
  // are 0, 728 and 1464.
  const std::int64_t last =
      (static_cast<std::int64_t>(frames) - windowFrames + subsampling - 1) / subsampling * subsampling;
  const std::int64_t count = (last + stride - 1) / stride;
  std::vector<int> starts;
  // 64-bit products: last × i passes 2³¹ for recordings of a few hours.
  for (std::int64_t i = 0; i < count; ++i)
    starts.push_back(static_cast<int>(last * i / count / subsampling * subsampling));
  starts.push_back(static_cast<int>(last));

  for (int s : starts) windows.push_back(EncoderWindow{s, std::min(frames - s, windowFrames), 0, 0});
  for (std::size_t k = 0; k + 1 < windows.size(); ++k) {
    // Middle of the overlap: windows at 0 and 728 share encoder frames 91 to 191, so the seam is
    // (192 + 91) / 2 = 141.
    const int seam = (rangeEnd(windows[k]) + encoderFrame(windows[k + 1].start)) / 2;
    windows[k].keepTo = seam;
    windows[k + 1].keepFrom = seam;
  }
  windows.back().keepTo = rangeEnd(windows.back());
  return windows;
}

}  // namespace WindowPlanner

namespace WindowStitcher {

std::vector<CTCToken> stitch(const std::vector<std::vector<CTCToken>>& lists, const std::vector<EncoderWindow>& windows,
                             const std::vector<bool>& startsWord) {
  if (lists.empty() || lists.size() != windows.size()) return {};
  std::vector<CTCToken> result = lists.front();

  for (std::size_t i = 1; i < lists.size(); ++i) {
    const auto& next = lists[i];
    const int lo = WindowPlanner::encoderFrame(windows[i].start);
    const int hi =
        WindowPlanner::encoderFrame(windows[i - 1].start) + WindowPlanner::encoderFrames(windows[i - 1].validFrames);
    const int seam = windows[i - 1].keepTo;

    // The word-initial token both windows heard at about the same time, nearest the seam.
    struct Anchor {
      std::size_t h, l;
      int distance;
    };
    std::optional<Anchor> anchor;
    for (std::size_t h = result.size(); h-- > 0;) {
      const CTCToken& a = result[h];
      // The search runs back from the newest token and stops at the first one that starts before
      // the overlap.
      if (a.firstFrame < lo) break;
      if (a.firstFrame >= hi) continue;
      if (a.id < 0 || static_cast<std::size_t>(a.id) >= startsWord.size() ||
          !startsWord[static_cast<std::size_t>(a.id)])
        continue;
      const int distance = std::abs(a.firstFrame - seam);
      if (anchor && distance >= anchor->distance) continue;
      for (std::size_t l = 0; l < next.size(); ++l) {
        const CTCToken& b = next[l];
        if (b.id == a.id && std::abs(b.firstFrame - a.firstFrame) <= matchFrames) {
          anchor = Anchor{h, l, distance};
          break;
        }
      }
    }

    std::vector<CTCToken> joined;
    if (anchor) {
      // The shared word is taken from the later window, from its first token on, so it appears
      // once even when the two windows time it up to 6 frames apart.
      joined.assign(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(anchor->h));
      joined.insert(joined.end(), next.begin() + static_cast<std::ptrdiff_t>(anchor->l), next.end());
    } else {
      // No shared word start: a token is kept by the side of the seam it starts on, even if it
      // runs across.
      for (const auto& t : result)
        if (t.firstFrame < seam) joined.push_back(t);
      for (const auto& t : next)
        if (t.firstFrame >= seam) joined.push_back(t);
    }
    result = std::move(joined);
  }
  return result;
}

}  // namespace WindowStitcher

}  // namespace brevanto
