#include "generate/remix/KeepOthersVideo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <tuple>

#include "foundation/Error.h"
#include "generate/remix/FaceRefineVideo.h"
#include "platform/video/BgraVideo.h"

namespace brevanto::KeepOthersVideo {

namespace {

namespace fs = std::filesystem;
using KeepOthersMath::Frame;
using KeepOthersMath::Mask;

// Each phase reads both videos at once (and the last encodes beside them), so each
// reader decodes on a few threads rather than one a core: a decoder of its own per
// core for each video crowds the others and maps in buffers for every thread.
constexpr int kDecoderThreads = 4;

std::unique_ptr<BgraVideoReader> swappedReader(const fs::path& file) {
  return FaceRefineVideo::openVideo(file, kLargestSwappedSide, kDecoderThreads);
}
std::unique_ptr<BgraVideoReader> sourceReader(const fs::path& file) {
  return std::make_unique<BgraVideoReader>(
      file, BgraVideoReader::Options{.turned = BgraVideoReader::Turned::upright, .decoderThreads = kDecoderThreads});
}

// The reference read forward only, the frame asked for scaled to the swapped size;
// the frames passed over on the way are decoded but never converted.
class AlignedSource {
 public:
  AlignedSource(const fs::path& file, std::int64_t width, std::int64_t height)
      : reader_(sourceReader(file)), width_(width), height_(height) {}
  const Frame* frame(std::int64_t n) {
    while (index_ + 1 < n) {
      if (!reader_->skip()) return nullptr;
      ++index_;
    }
    if (index_ < n) {
      auto next = reader_->next();
      if (!next) return nullptr;
      ++index_;
      current_ = KeepOthersMath::resample(next->frame, width_, height_);
    }
    return current_ ? &*current_ : nullptr;
  }

 private:
  std::unique_ptr<BgraVideoReader> reader_;
  std::int64_t width_, height_;
  std::int64_t index_ = -1;
  std::optional<Frame> current_;
};

// The frames of the reference a pass will ask for, in the order it asks (the same
// number may come again): each is read and scaled on a thread of its own while the
// pass works on the one before, one ahead at most.
class SourceAhead {
 public:
  SourceAhead(const fs::path& file, std::int64_t width, std::int64_t height, std::vector<std::int64_t> wanted)
      : source_(file, width, height), wanted_(std::move(wanted)) {
    readNext();
  }
  // Frame n, the next number wanted (or the last given again); nothing past the end.
  const Frame* frame(std::int64_t n) {
    if (given_ && *given_ == n) return current_ ? &*current_ : nullptr;
    if (!next_ || *next_ != n) return nullptr;  // not in the order given
    current_ = ahead_.get();
    given_ = n;
    readNext();
    return current_ ? &*current_ : nullptr;
  }

 private:
  void readNext() {
    while (at_ < wanted_.size() && given_ && wanted_[at_] == *given_) ++at_;
    next_ = {};
    if (at_ >= wanted_.size()) return;
    next_ = wanted_[at_++];
    const std::int64_t n = *next_;
    ahead_ = std::async(std::launch::async, [this, n]() -> std::optional<Frame> {
      const Frame* f = source_.frame(n);
      return f ? std::optional<Frame>(*f) : std::nullopt;
    });
  }

  AlignedSource source_;  // touched only by the one reading ahead
  std::vector<std::int64_t> wanted_;
  std::size_t at_ = 0;
  std::optional<std::int64_t> next_, given_;
  std::optional<Frame> current_;
  std::future<std::optional<Frame>> ahead_;  // last: waited for before the source goes
};

struct Scan {
  std::vector<std::vector<float>> signatures;
  std::vector<double> times;
};

Scan scan(BgraVideoReader& reader, std::int64_t W, std::int64_t H, const std::atomic<bool>* cancelled) {
  const auto [gw, gh] = KeepOthersMath::fit(W, H, 32);
  const auto [fw, fh] = KeepOthersMath::fit(W, H, 128);
  // Only the rows the small copy is made from are converted.
  const std::vector<int> rows = KeepOthersMath::resampledRows(reader.width(), reader.height(), fw, fh);
  Scan out;
  BgraVideoReader::Timed timed;
  while (reader.next(rows, timed)) {
    if (cancelled != nullptr && cancelled->load()) throw FramePassCancelled();
    out.signatures.push_back(KeepOthersMath::lumaGrid(KeepOthersMath::resample(timed.frame, fw, fh), gw, gh));
    out.times.push_back(timed.time.seconds());
  }
  return out;
}

std::vector<Mask> kept(std::vector<Mask> masks, std::int64_t minCells) {
  std::erase_if(masks, [&](const Mask& m) {
    const std::int64_t n = m.count();
    return minCells <= 1 ? n <= 0 : n < minCells;
  });
  return masks;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

std::vector<KeepOthersMath::Point> normalizedPoints(const std::vector<KeepOthersMath::Point>& pixels, double width,
                                                    double height) {
  std::vector<KeepOthersMath::Point> out;
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return out;
  for (const auto& p : pixels)
    if (std::isfinite(p.x) && std::isfinite(p.y)) out.push_back({(p.x + 0.5) / width, (p.y + 0.5) / height});
  return out;
}

PersonMasks personMasks(std::shared_ptr<DnnPersonSegmenter> segmenter) {
  return [segmenter](const Frame& frame, std::int64_t gw, std::int64_t gh) {
    std::vector<Mask> out;
    if (!segmenter || frame.width <= 0 || frame.height <= 0) return out;
    const auto [w, h] = KeepOthersMath::fit(frame.width, frame.height, 640);
    Frame small = KeepOthersMath::resample(frame, w, h);
    for (std::size_t i = 0; i < small.bytes.size(); i += 4) std::swap(small.bytes[i], small.bytes[i + 2]);
    const RgbaView view{small.width, small.height, static_cast<std::ptrdiff_t>(small.width) * 4, small.bytes.data()};
    for (const GreyMask& person : segmenter->instances(view)) {
      Mask m(gw, gh);
      for (std::int64_t i = 0; i < gh; ++i)
        for (std::int64_t j = 0; j < gw; ++j) {
          const auto x =
              std::min<std::int64_t>(person.width - 1, static_cast<std::int64_t>((j + 0.5) * person.width / gw));
          const auto y =
              std::min<std::int64_t>(person.height - 1, static_cast<std::int64_t>((i + 0.5) * person.height / gh));
          if (person.at(static_cast<int>(x), static_cast<int>(y)) >= 0.5f) m.set(j, i);
        }
      out.push_back(std::move(m));
    }
    return out;
  };
}

int peopleCount(const fs::path& video, double limitSeconds, const PersonMasks& masks,
                const std::atomic<bool>* cancelled) {
  const auto reader = sourceReader(video);
  const double limit = std::isfinite(limitSeconds) ? std::max(0.0, limitSeconds) : 0.0;
  // Samples every half second from 0 up to and including the end; each takes the
  // first frame within a quarter of a second of its time.
  const double end = std::max(limit - 0.05, 0.0);
  double next = 0;
  int best = 0;
  while (auto timed = reader->next()) {
    if (cancelled != nullptr && cancelled->load()) throw FramePassCancelled();
    if (next > end) break;
    const double t = timed->time.seconds();
    if (t > end + 0.25) break;
    if (t + 0.25 < next) continue;
    next += 0.5;
    int n = 0;
    for (const Mask& m : masks(timed->frame, 64, 64)) n += m.count() >= 8 ? 1 : 0;
    best = std::max(best, n);
    if (n >= 2) break;
  }
  return best;
}

KeepOthersTracker::Candidate candidate(const Mask& mask, const Frame& source, const Frame& swapped) {
  KeepOthersTracker::Candidate c{mask, {0, 0, 0}, 0};
  const std::int64_t gw = mask.width(), gh = mask.height(), a = source.width, b = source.height;
  if (gw <= 0 || gh <= 0 || a <= 0 || b <= 0 || swapped.width != source.width || swapped.height != source.height)
    return c;
  std::int64_t n = 0;
  double diff = 0;
  for (std::int64_t i = 0; i < gh; ++i)
    for (std::int64_t j = 0; j < gw; ++j) {
      if (!mask.at(j, i)) continue;
      const auto x = std::min(a - 1, static_cast<std::int64_t>(static_cast<double>(a) / gw * (j + 0.5)));
      const auto y = std::min(b - 1, static_cast<std::int64_t>(static_cast<double>(b) / gh * (i + 0.5)));
      const std::size_t o = static_cast<std::size_t>((y * a + x) * 4);
      double d = 0;
      for (int k = 0; k < 3; ++k) {
        c.colour[k] += source.bytes[o + k] / 255.0;
        d += std::abs(source.bytes[o + k] - swapped.bytes[o + k]) / 255.0;
      }
      diff += d / 3;
      ++n;
    }
  if (n == 0) return {mask, {0, 0, 0}, 0};
  for (double& v : c.colour) v /= static_cast<double>(n);
  c.difference = diff / static_cast<double>(n);
  return c;
}

Others others(const std::vector<Mask>& S, const std::vector<Mask>& T, std::size_t s,
              const KeepOthersMath::Tuning& tuning) {
  if (s >= S.size()) return {{}, Mask(1, 1)};
  Mask person = S[s];
  std::vector<std::pair<Mask, double>> O;
  std::vector<std::size_t> slot(S.size(), 0);
  for (std::size_t i = 0; i < S.size(); ++i)
    if (i != s) {
      slot[i] = O.size();
      O.emplace_back(S[i], 0.0);
    }
  for (const Mask& t : T) {
    std::size_t best = 0;
    double bestOverlap = -1;
    for (std::size_t i = 0; i < S.size(); ++i) {
      const double v = S[i].overlap(t);
      if (v > bestOverlap) {
        best = i;
        bestOverlap = v;
      }
    }
    if (bestOverlap < 0.1) continue;
    if (best == s)
      person = person.united(t);
    else
      O[slot[best]].first = O[slot[best]].first.united(t);
  }
  if (O.empty()) return {{}, person};
  const std::int64_t gh = S[s].height();
  const Mask grown = S[s].dilated(KeepOthersMath::cells(gh, tuning.touchGrow));
  for (auto& [mask, weight] : O) {
    const std::int64_t n = mask.count();
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < mask.width() * mask.height(); ++i) k += mask.isSet(i) && grown.isSet(i);
    const double uncovered = n == 0 ? 1.0 : 1.0 - static_cast<double>(k) / static_cast<double>(n);
    weight = uncovered >= tuning.outsideShare ? 1.0 : 0.0;
  }
  return {O, person};
}

std::vector<std::uint8_t> frameFlags(const std::vector<KeepOthersTracker::Assignment>& assignments,
                                     const KeepOthersMath::Tuning& tuning,
                                     const std::vector<std::vector<Mask>>& sourceMasks,
                                     const std::vector<std::vector<Mask>>& swappedMasks) {
  std::vector<std::uint8_t> flags;
  for (std::size_t f = 0; f < assignments.size(); ++f) {
    if (!assignments[f].swapped) {
      flags.push_back(0);
    } else if (tuning.keepBackground) {
      flags.push_back(1);
    } else {
      const Others o =
          others(f < sourceMasks.size() ? sourceMasks[f] : std::vector<Mask>{},
                 f < swappedMasks.size() ? swappedMasks[f] : std::vector<Mask>{}, *assignments[f].swapped, tuning);
      flags.push_back(std::any_of(o.others.begin(), o.others.end(), [](const auto& p) { return p.second > 0; }) ? 1
                                                                                                                : 0);
    }
  }
  return flags;
}

namespace {

// The caller's cancel flag and progress, as each phase checks and tells them.
struct Watch {
  const Progress& progress;
  const std::atomic<bool>* cancelled;
  void check() const {
    if (cancelled != nullptr && cancelled->load()) throw FramePassCancelled();
  }
  void report(double p) const {
    if (progress) progress(std::clamp(p, 0.0, 1.0));
  }
};

// What the preparation finds: the swapped video's size, rate and grid, the reference
// frame each swapped frame shows, and the smallest mask a person keeps.
struct Preparation {
  double rate = 30;
  std::int64_t W = 0, H = 0, gw = 0, gh = 0;
  KeepOthersMath::Timing timing;
  std::vector<std::optional<std::int64_t>> alignment;
  double frames = 1;  // the swapped frames, at least one: the progress's denominator
  std::int64_t minCells = 0;
};

// Size, grid, the two scans and the timing between them.
Preparation prepare(const fs::path& swapped, const fs::path& source, const KeepOthersMath::Tuning& tuning,
                    const std::atomic<bool>* cancelled) {
  Preparation p;
  Scan swappedScan, sourceScan;
  {
    const auto probe = swappedReader(swapped);
    p.rate = probe->frameRate();
    p.W = probe->width();
    p.H = probe->height();
    // The reference is scanned on a thread of its own meanwhile.
    auto scanning = std::async(std::launch::async, [&source, W = p.W, H = p.H, cancelled] {
      const auto reader = sourceReader(source);
      return scan(*reader, W, H, cancelled);
    });
    swappedScan = scan(*probe, p.W, p.H, cancelled);
    sourceScan = scanning.get();
  }
  std::tie(p.gw, p.gh) = KeepOthersMath::fit(p.W, p.H, tuning.gridSide);
  const auto candidates = KeepOthersMath::candidateTimings(p.rate);
  p.timing = KeepOthersMath::bestTiming(swappedScan.signatures, swappedScan.times, sourceScan.signatures,
                                        sourceScan.times, candidates)
                 .value_or(KeepOthersMath::Timing::realTime());
  for (const double t : swappedScan.times)
    p.alignment.push_back(KeepOthersMath::sourceIndex(t, p.timing, sourceScan.times));
  p.frames = static_cast<double>(std::max<std::size_t>(1, swappedScan.times.size()));
  p.minCells = static_cast<std::int64_t>(std::floor(static_cast<double>(p.gw * p.gh) * tuning.minArea));
  return p;
}

// The people of each swapped frame and of the reference frame it shows, and the
// candidates for the swapped person among the latter.
struct Analysis {
  std::vector<std::vector<Mask>> sourceMasks, swappedMasks;
  std::vector<std::vector<KeepOthersTracker::Candidate>> candidates;
};

// Masks and candidates per frame; the source is segmented once for a run of swapped
// frames that show the same source frame. Tells progress up to 0.7.
Analysis analyse(const fs::path& swapped, const fs::path& source, const Preparation& p, const PersonMasks& masks,
                 const Watch& watch) {
  Analysis a;
  const auto reader = swappedReader(swapped);
  std::vector<std::int64_t> wanted;
  for (const auto& number : p.alignment)
    if (number) wanted.push_back(*number);
  SourceAhead aligned(source, p.W, p.H, std::move(wanted));
  std::optional<std::int64_t> lastNumber;
  std::vector<Mask> lastMasks;
  for (std::size_t f = 0; f < p.alignment.size(); ++f) {
    watch.check();
    auto timed = reader->next();
    if (!timed) break;
    const Frame* filmed = p.alignment[f] ? aligned.frame(*p.alignment[f]) : nullptr;
    if (filmed == nullptr) {
      a.sourceMasks.emplace_back();
      a.swappedMasks.emplace_back();
      a.candidates.emplace_back();
      continue;
    }
    if (lastNumber != p.alignment[f]) {
      lastMasks = kept(masks(*filmed, p.gw, p.gh), p.minCells);
      lastNumber = p.alignment[f];
    }
    std::vector<Mask> generated = kept(masks(timed->frame, p.gw, p.gh), p.minCells);
    std::vector<KeepOthersTracker::Candidate> list;
    for (const Mask& m : lastMasks) list.push_back(candidate(m, *filmed, timed->frame));
    a.sourceMasks.push_back(lastMasks);
    a.swappedMasks.push_back(std::move(generated));
    a.candidates.push_back(std::move(list));
    watch.report((static_cast<double>(f) + 1) * 0.7 / p.frames);
  }
  return a;
}

// The weights and colour ring of the people last pasted. Both follow from the masks
// alone, and a run of swapped frames showing one reference frame (or people standing
// still) pastes the same masks frame after frame: they are worked out again only
// when the masks change.
struct PasteZones {
  std::vector<std::pair<Mask, double>> keep;
  Mask person;
  bool made = false;
  std::vector<float> alpha;
  std::optional<Mask> ring;
};

// Pastes the others found in the filmed frame over the swapped one (the whole
// background too when the tuning keeps it), at the frame's weight, and counts it.
void keepOthers(Frame& frame, const Frame& filmed, const Others& found, const KeepOthersMath::Tuning& tuning,
                double weight, const Preparation& p, PasteZones& zones, Report& out) {
  std::vector<std::pair<Mask, double>> keep;
  for (const auto& o : found.others)
    if (o.second > 0) keep.push_back(o);
  if (keep.empty() && !tuning.keepBackground) return;
  if (!keep.empty()) ++out.withOthers;
  // The person's mask may be 1 × 1 when the index was out of range; the grid is gw × gh.
  const Mask person = found.person.width() == p.gw ? found.person : Mask(p.gw, p.gh);
  if (!zones.made || zones.keep != keep || zones.person != person) {
    zones.alpha = KeepOthersMath::keepAlpha(keep, person, tuning);
    zones.ring.reset();
    if (tuning.colourMatch > 0) {
      Mask united(p.gw, p.gh);
      for (const auto& o : keep) united = united.united(o.first);
      zones.ring = KeepOthersMath::colourRing(united, person, tuning);
    }
    zones.keep = std::move(keep);
    zones.person = person;
    zones.made = true;
  }
  KeepOthersMath::composite(frame, filmed, zones.alpha, p.gw, p.gh, tuning.colourMatch, weight,
                            zones.ring ? &*zones.ring : nullptr);
  ++out.kept;
}

// Writes every swapped frame into `temporary`, the others pasted where the decisions
// say, and counts them in `out`. Tells progress from 0.7 to 1.
void writeFrames(const fs::path& swapped, const fs::path& source, const fs::path& temporary, const Preparation& p,
                 const Analysis& a, const std::vector<KeepOthersTracker::Assignment>& assignments,
                 const std::vector<double>& weights, const KeepOthersMath::Tuning& tuning, const Watch& watch,
                 Report& out) {
  const auto reader = swappedReader(swapped);
  BgraVideoWriter writer(temporary, static_cast<int>(p.W), static_cast<int>(p.H), p.rate, reader->timescale(),
                         watch.cancelled);
  const auto pasted = [&](std::size_t u) {
    return u < assignments.size() && assignments[u].swapped && weights[u] > 0 && p.alignment[u];
  };
  std::vector<std::int64_t> wanted;
  for (std::size_t u = 0; u < assignments.size(); ++u)
    if (pasted(u)) wanted.push_back(*p.alignment[u]);
  SourceAhead aligned(source, p.W, p.H, std::move(wanted));
  PasteZones zones;
  std::size_t u = 0;
  while (auto timed = reader->next()) {
    watch.check();
    const Frame* filmed = pasted(u) ? aligned.frame(*p.alignment[u]) : nullptr;
    if (filmed != nullptr)
      keepOthers(timed->frame, *filmed, others(a.sourceMasks[u], a.swappedMasks[u], *assignments[u].swapped, tuning),
                 tuning, weights[u], p, zones, out);
    writer.append(timed->frame, timed->time);
    ++out.frames;
    ++u;
    watch.report(0.7 + 0.3 * static_cast<double>(u) / p.frames);
  }
  writer.finish();
}

}  // namespace

Report render(const fs::path& swapped, const fs::path& source, const std::vector<KeepOthersMath::Point>& points,
              const KeepOthersMath::Tuning& tuning, const PersonMasks& masks, const Progress& progress,
              const fs::path& destination, const std::atomic<bool>* cancelled, Phases* phases) {
  FaceRefineVideo::refuseReplacingInputs(destination, {swapped, source});
  const Watch watch{progress, cancelled};
  Phases measured;
  auto started = std::chrono::steady_clock::now();
  const Preparation prepared = prepare(swapped, source, tuning, cancelled);
  measured.scanSeconds = seconds(started);

  started = std::chrono::steady_clock::now();
  const Analysis analysis = analyse(swapped, source, prepared, masks, watch);
  measured.analysisSeconds = seconds(started);

  // Decisions.
  started = std::chrono::steady_clock::now();
  const auto assignments = KeepOthersTracker::assign(analysis.candidates, points);
  const auto flags = KeepOthersMath::dropShortRuns(
      frameFlags(assignments, tuning, analysis.sourceMasks, analysis.swappedMasks), tuning.minRun);
  const auto weights = KeepOthersMath::presenceWeights(flags, tuning.smoothWindow);
  measured.decisionSeconds = seconds(started);

  // Writing.
  started = std::chrono::steady_clock::now();
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  const fs::path temporary = FaceRefineVideo::exclusiveHiddenFile(folder, "keep-", ".mp4");
  struct Remove {
    fs::path file;
    ~Remove() { FaceRefineVideo::removeIfPresent(file); }
  } removing{temporary};
  Report out;
  out.timing = prepared.timing.kind == KeepOthersMath::Timing::Kind::realTime
                   ? KeepOthersTiming::realTime()
                   : KeepOthersTiming::frameIndexed(prepared.timing.fps);
  writeFrames(swapped, source, temporary, prepared, analysis, assignments, weights, tuning, watch, out);
  measured.writingSeconds = seconds(started);
  started = std::chrono::steady_clock::now();
  addSourceAudio(temporary, swapped, destination);
  measured.soundSeconds = seconds(started);
  if (phases != nullptr) *phases = measured;
  return out;
}

}  // namespace brevanto::KeepOthersVideo
