#include "speech/speakers/SpeakerDiarizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "speech/orvanta/IndicMelFrontend.h"

namespace brevanto {

namespace {

constexpr int kSampleRate = 16000;
constexpr int kHop = 160;          // one frame every 10 ms
constexpr int kFrameLength = 400;  // 25 ms
constexpr int kFft = 512;
constexpr int kMels = 80;
constexpr double kLowestHz = 20;
constexpr double kHighestHz = 7600;
constexpr double kFrameSeconds = static_cast<double>(kHop) / kSampleRate;

// Voice detection: a frame is speech when it is this far above the quiet frames and
// not too far below the loudest.
constexpr double kAboveFloorDb = 12;
constexpr double kBelowPeakDb = 45;
constexpr double kFloorShare = 0.10;  // the quiet frames: this share of all frames
constexpr double kPeakShare = 0.99;
constexpr std::size_t kBridgedFrames = 20;         // pauses up to 0.2 s stay inside a stretch of speech
constexpr std::size_t kShortestSpeechFrames = 15;  // shorter bursts are clicks, not speech

// Windows of speech whose statistics are clustered.
constexpr std::size_t kWindowFrames = 150;  // 1.5 s
constexpr std::size_t kWindowHop = 75;      // 0.75 s
constexpr std::size_t kShortestWindowFrames = 30;

// Neighbouring segments of one voice closer than this are one segment.
constexpr double kJoinedGapSeconds = 0.5;

double melOf(double hz) { return 2595 * std::log10(1 + hz / 700); }
double hzOf(double mel) { return 700 * (std::pow(10, mel / 2595) - 1); }

IndicPreprocessorConstants frontEndConstants() {
  IndicPreprocessorConstants c;
  c.sampleRate = kSampleRate;
  c.nFFT = kFft;
  c.hopLength = kHop;
  c.winLength = kFrameLength;
  c.nMels = kMels;
  c.preemphasis = 0;
  c.logZeroGuard = 1e-6f;
  c.normalizeGuard = 1e-5f;
  for (int k = 0; k < kFrameLength; ++k)
    c.window.push_back(static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / kFrameLength)));
  // Triangles evenly spaced on the mel scale.
  const int bins = kFft / 2 + 1;
  std::vector<double> edges;
  for (int m = 0; m < kMels + 2; ++m)
    edges.push_back(hzOf(melOf(kLowestHz) + (melOf(kHighestHz) - melOf(kLowestHz)) * m / (kMels + 1)));
  c.filterbank.assign(static_cast<std::size_t>(kMels * bins), 0.0f);
  for (int m = 0; m < kMels; ++m)
    for (int k = 0; k < bins; ++k) {
      const double hz = static_cast<double>(k) * kSampleRate / kFft;
      const double rising = (hz - edges[m]) / (edges[m + 1] - edges[m]);
      const double falling = (edges[m + 2] - hz) / (edges[m + 2] - edges[m + 1]);
      c.filterbank[static_cast<std::size_t>(m * bins + k)] =
          static_cast<float>(std::max(0.0, std::min(rising, falling)));
    }
  return c;
}

// Loudness of each frame in dB: the mean square of the 25 ms around its centre.
std::vector<double> frameLevels(std::span<const float> x, std::size_t frames) {
  std::vector<double> prefix(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + static_cast<double>(x[i]) * x[i];
  std::vector<double> levels(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    const std::size_t centre = t * kHop;
    const std::size_t from = centre > kFrameLength / 2 ? centre - kFrameLength / 2 : 0;
    const std::size_t to = std::min(x.size(), centre + kFrameLength / 2);
    const double meanSquare = to > from ? (prefix[to] - prefix[from]) / static_cast<double>(to - from) : 0.0;
    levels[t] = 10 * std::log10(meanSquare + 1e-12);
  }
  return levels;
}

double share(std::vector<double> values, double p) {
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

struct Stretch {
  std::size_t from = 0, to = 0;  // frames [from, to)
};

// Frames loud enough to be speech, and the stretches they form once short pauses
// are bridged and short bursts dropped.
std::vector<Stretch> speechStretches(const std::vector<double>& levels, std::vector<bool>& voiced) {
  voiced.assign(levels.size(), false);
  std::vector<Stretch> out;
  if (levels.empty()) return out;
  const double threshold =
      std::max(share(levels, kFloorShare) + kAboveFloorDb, share(levels, kPeakShare) - kBelowPeakDb);
  for (std::size_t t = 0; t < levels.size(); ++t) voiced[t] = levels[t] > threshold;

  std::vector<Stretch> runs;
  for (std::size_t t = 0; t < levels.size();) {
    if (!voiced[t]) {
      ++t;
      continue;
    }
    std::size_t end = t;
    while (end < levels.size() && voiced[end]) ++end;
    if (!runs.empty() && t - runs.back().to <= kBridgedFrames)
      runs.back().to = end;
    else
      runs.push_back({t, end});
    t = end;
  }
  for (const auto& r : runs)
    if (r.to - r.from >= kShortestSpeechFrames) out.push_back(r);
  return out;
}

struct Window {
  std::size_t stretch = 0;
  std::size_t from = 0, to = 0;
  std::vector<float> embedding;  // unit length
  int cluster = -1;
  double centre() const { return 0.5 * static_cast<double>(from + to); }
};

// The spectral shape of the voiced frames of [from, to): each band's mean log energy
// less the mean over all bands, so that loudness drops out; unit length. The shape's
// low bands carry the pitch and its upper bands the formants, which tell voices
// apart better than the spread over time, which follows what is being said.
std::vector<float> embed(const MelFeatures& mel, const std::vector<bool>& voiced, std::size_t from, std::size_t to) {
  const auto frames = static_cast<std::size_t>(mel.frames);
  std::vector<float> e(kMels, 0.0f);
  std::size_t count = 0;
  for (std::size_t t = from; t < to; ++t) count += voiced[t] ? 1 : 0;
  if (count == 0) return e;
  std::vector<double> means(kMels);
  double average = 0;
  for (std::size_t m = 0; m < kMels; ++m) {
    const float* row = mel.values.data() + m * frames;
    double sum = 0;
    for (std::size_t t = from; t < to; ++t)
      if (voiced[t]) sum += row[t];
    means[m] = sum / static_cast<double>(count);
    average += means[m];
  }
  average /= kMels;
  double norm = 0;
  for (std::size_t m = 0; m < kMels; ++m) norm += (means[m] - average) * (means[m] - average);
  norm = std::sqrt(norm);
  if (norm > 0)
    for (std::size_t m = 0; m < kMels; ++m) e[m] = static_cast<float>((means[m] - average) / norm);
  return e;
}

double cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += static_cast<double>(a[i]) * b[i];
  return 1 - dot;
}

// Average-linkage clustering of unit vectors; the cluster of each, numbered 0 ...
std::vector<int> cluster(const std::vector<Window>& windows, std::optional<int> count, double threshold) {
  const std::size_t n = windows.size();
  std::vector<int> label(n);
  if (n == 0) return label;
  std::vector<double> d(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      d[i * n + j] = d[j * n + i] = cosineDistance(windows[i].embedding, windows[j].embedding);

  std::vector<std::size_t> size(n, 1);
  std::vector<bool> active(n, true);
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  std::vector<std::size_t> nearest(n, 0);
  std::vector<double> nearestDistance(n, std::numeric_limits<double>::infinity());
  auto refresh = [&](std::size_t i) {
    nearestDistance[i] = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j)
      if (j != i && active[j] && d[i * n + j] < nearestDistance[i]) {
        nearestDistance[i] = d[i * n + j];
        nearest[i] = j;
      }
  };
  for (std::size_t i = 0; i < n; ++i) refresh(i);

  const std::size_t target = count ? static_cast<std::size_t>(std::max(1, *count)) : 1;
  for (std::size_t clusters = n; clusters > target; --clusters) {
    std::size_t a = n;
    for (std::size_t i = 0; i < n; ++i)
      if (active[i] && (a == n || nearestDistance[i] < nearestDistance[a])) a = i;
    if (!count && nearestDistance[a] > threshold) break;
    const std::size_t b = nearest[a];
    // b joins a; distances to the union are the size-weighted averages.
    for (std::size_t k = 0; k < n; ++k) {
      if (!active[k] || k == a || k == b) continue;
      const double joined =
          (static_cast<double>(size[a]) * d[a * n + k] + static_cast<double>(size[b]) * d[b * n + k]) /
          static_cast<double>(size[a] + size[b]);
      d[a * n + k] = d[k * n + a] = joined;
    }
    size[a] += size[b];
    active[b] = false;
    parent[b] = a;
    refresh(a);
    for (std::size_t k = 0; k < n; ++k) {
      if (!active[k] || k == a) continue;
      if (nearest[k] == a || nearest[k] == b)
        refresh(k);
      else if (d[k * n + a] < nearestDistance[k]) {
        nearestDistance[k] = d[k * n + a];
        nearest[k] = a;
      }
    }
  }

  // Each window's surviving root, numbered in the order of first appearance.
  std::vector<int> number(n, -1);
  int next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t root = i;
    while (parent[root] != root) root = parent[root];
    if (number[root] < 0) number[root] = next++;
    label[i] = number[root];
  }
  return label;
}

class OwnDiarizer final : public SpeakerDiarizer {
 public:
  explicit OwnDiarizer(DiarizerConfiguration configuration)
      : configuration_(configuration), frontEnd_(frontEndConstants()) {}

  // Everything it needs is made here: there are no models to fetch or load.
  void prepareModels() override {}

  std::vector<DiarizedSegment> process(std::span<const float> samples) override {
    const MelFeatures mel = frontEnd_.logMel(samples);
    const auto frames = static_cast<std::size_t>(mel.frames);
    std::vector<bool> voiced;
    const std::vector<Stretch> stretches = speechStretches(frameLevels(samples, frames), voiced);
    if (stretches.empty()) return {};

    // Windows inside each stretch, the last one ending with it; a stretch too short
    // for a window is labelled afterwards. When no stretch is long enough, each one
    // is a window of its own.
    std::vector<Window> windows;
    bool anyLong = std::any_of(stretches.begin(), stretches.end(),
                               [](const Stretch& s) { return s.to - s.from >= kShortestWindowFrames; });
    for (std::size_t s = 0; s < stretches.size(); ++s) {
      const Stretch& st = stretches[s];
      const std::size_t length = st.to - st.from;
      if (anyLong && length < kShortestWindowFrames) continue;
      if (length <= kWindowFrames) {
        windows.push_back({s, st.from, st.to, {}, -1});
        continue;
      }
      for (std::size_t from = st.from;; from += kWindowHop) {
        const std::size_t start = std::min(from, st.to - kWindowFrames);
        windows.push_back({s, start, start + kWindowFrames, {}, -1});
        if (start + kWindowFrames >= st.to) break;
      }
    }
    for (auto& w : windows) w.embedding = embed(mel, voiced, w.from, w.to);
    const std::vector<int> labels = cluster(windows, configuration_.numSpeakers, configuration_.threshold);
    int clusters = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      windows[i].cluster = labels[i];
      clusters = std::max(clusters, labels[i] + 1);
    }

    // Cluster centres, for stretches without windows of their own.
    std::vector<std::vector<float>> centres(static_cast<std::size_t>(clusters), std::vector<float>(kMels, 0.0f));
    for (const auto& w : windows)
      for (std::size_t k = 0; k < w.embedding.size(); ++k)
        centres[static_cast<std::size_t>(w.cluster)][k] += w.embedding[k];

    // Each frame of a stretch takes the cluster of the window whose centre is nearest.
    std::vector<int> frameCluster(frames, -1);
    std::size_t first = 0;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
      std::size_t last = first;
      while (last < windows.size() && windows[last].stretch == s) ++last;
      const Stretch& st = stretches[s];
      if (first == last) {
        const auto e = embed(mel, voiced, st.from, st.to);
        int best = 0;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (int c = 0; c < clusters; ++c) {
          const double distance = cosineDistance(e, centres[static_cast<std::size_t>(c)]);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = c;
          }
        }
        std::fill(frameCluster.begin() + static_cast<std::ptrdiff_t>(st.from),
                  frameCluster.begin() + static_cast<std::ptrdiff_t>(st.to), best);
      } else {
        std::size_t w = first;
        for (std::size_t t = st.from; t < st.to; ++t) {
          while (w + 1 < last && std::abs(windows[w + 1].centre() - static_cast<double>(t)) <
                                     std::abs(windows[w].centre() - static_cast<double>(t)))
            ++w;
          frameCluster[t] = windows[w].cluster;
        }
      }
      first = last;
    }

    // Runs of one cluster become segments; close neighbours of one voice are joined.
    std::vector<DiarizedSegment> segments;
    std::vector<int> segmentCluster;
    for (const Stretch& st : stretches) {
      for (std::size_t t = st.from; t < st.to;) {
        std::size_t end = t;
        while (end < st.to && frameCluster[end] == frameCluster[t]) ++end;
        const auto start = static_cast<float>(static_cast<double>(t) * kFrameSeconds);
        const auto stop = static_cast<float>(static_cast<double>(end) * kFrameSeconds);
        if (!segments.empty() && segmentCluster.back() == frameCluster[t] &&
            start - segments.back().end < kJoinedGapSeconds)
          segments.back().end = stop;
        else {
          segments.push_back({fmt::format("S{}", frameCluster[t]), start, stop});
          segmentCluster.push_back(frameCluster[t]);
        }
        t = end;
      }
    }
    return segments;
  }

 private:
  DiarizerConfiguration configuration_;
  IndicMelFrontend frontEnd_;
};

}  // namespace

std::unique_ptr<SpeakerDiarizer> makeSpeakerDiarizer(const DiarizerConfiguration& configuration) {
  return std::make_unique<OwnDiarizer>(configuration);
}

}  // namespace brevanto
