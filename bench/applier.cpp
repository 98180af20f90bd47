// The edit applier on a large edit: 2,000 segments, 200 track items (20 of them
// pinned to words) and 20,000 transcript words. Each operation should cost about
// one copy of the timeline plus work linear in the segments; compare `per_op` of
// ApplyList with the time of CopyTimeline (target: within 3x). A list of one
// operation (one click in the editor, one agent call) should cost at most 3
// copies, its re-pinning included: the `copies` counter of ApplyOneOpList gives
// each kind's cost in timeline copies, ApplyOneKind the operation's alone.
//
// The list mixes the kinds that work on segments, zooms, items and markers, each
// aimed, when the list is made, at what exists at that point of the list, so that
// nearly all of them apply. The clean-up kinds read every word and are measured on
// their own (RemoveFillers, RemoveSilences).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Synthetic.h"
#include "model/edit/DraftRetime.h"
#include "model/edit/EditApplier.h"

namespace {

using namespace brevanto;

constexpr int kSegments = 2000;
constexpr int kItems = 200;
constexpr int kWords = 20000;
constexpr int kOps = 1000;

struct Fixture {
  Timeline timeline;
  std::vector<Word> words;
  std::vector<EditOp> ops;
};

Timeline largeTimeline() {
  Timeline t = bench::cutTake(
      kSegments, [](int i) { return 1500.0 + (i % 7) * 100; }, 400,
      [](Timeline::Segment& s, int i) {
        if (i % 5 == 0) s.layout = SegmentLayout::pip;
        if (i % 13 == 0 && i > 0) s.transitionIn = Transition{Transition::Kind::dissolve, 300};
        if (i % 17 == 0) s.muted = true;
      });
  for (int i = 0; i < 100; ++i) {
    const double start = i * 40000.0;
    t.zooms.push_back({"z" + std::to_string(i + 1), start, start + 3000, 1.8, 0.3, 0.6, false});
  }
  t.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::music, Track::Kind::sfx});
  bench::dealItems(t, kItems, [](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? (i % 3 == 0 ? TrackItem::Kind::video : TrackItem::Kind::image)
                                                   : TrackItem::Kind::audio;
    item.file = "assets/media-" + std::to_string(i) + ".mov";
    item.title = "Item " + std::to_string(i + 1);
    const double startMs = i * 20000.0 + 500;
    item.anchor = i % 2 == 0 ? Anchor::source(startMs) : Anchor::output(startMs);
    item.durationMs = 4000;
    if (item.kind != TrackItem::Kind::image) {
      item.inMs = 1000;
      item.mediaDurationMs = 60000;
    }
    if (i % 4 == 1)
      item.keyframes =
          std::map<std::string, std::vector<KeyPoint>>{{"x", {{0, 0.2, Easing::linear}, {1000, 0.8, Easing::smooth}}},
                                                       {"opacity", {{0, 0, Easing::linear}, {300, 1, Easing::linear}}}};
    return item;
  });
  for (int i = 0; i < 50; ++i)
    t.markers.push_back(
        {"m" + std::to_string(i + 1), i * 80000.0, "Chapter " + std::to_string(i + 1), Marker::Color::green});
  return t;
}

double editStartOf(const Timeline& t, std::size_t index) {
  double at = 0;
  for (std::size_t k = 0; k < index; ++k) at += t.segments[k].outputLengthMs();
  return at;
}

// The n-th operation of the list, aimed at the timeline as the list has left it.
EditOp nextOp(int n, const Timeline& t) {
  const std::size_t count = t.segments.size();
  const std::size_t index = static_cast<std::size_t>(n * 37 + 11) % (count - 20) + 10;
  const Timeline::Segment& s = t.segments[index];
  const double start = editStartOf(t, index);
  const double middle = start + s.outputLengthMs() / 2;
  const double sourceMiddle = (s.sourceStartMs + s.sourceEndMs) / 2;
  const std::string item = "i" + std::to_string(n % kItems + 1);
  switch (n % 20) {
    case 0:
      return EditOp::Split{s.id, middle};
    case 1:
      return EditOp::SetSpeed{s.id, 1.5};
    case 2:
      return EditOp::AddZoom{middle, middle + 1000, 1.6, 0.5, 0.5};
    case 3:
      return EditOp::AddMarker{middle, "Marker " + std::to_string(n)};
    case 4:
      return EditOp::SetMarker{"m" + std::to_string(n % 50 + 1), "Renamed " + std::to_string(n)};
    case 5:
      return EditOp::Move{item, middle, std::nullopt};
    case 6: {
      EditOp::ItemChange change;
      change.volume = 0.5;
      change.durationMs = 3000;
      return EditOp::SetItem{item, change};
    }
    case 7:
      return EditOp::Trim{s.id, start + 50, start + s.outputLengthMs() - 50};
    case 8:
      return EditOp::CutRange{sourceMiddle - 100, sourceMiddle + 100};
    case 9:
      return EditOp::DeleteRange{middle - 50, middle + 50};
    case 10:
      return EditOp::RestoreRange{s.sourceEndMs, s.sourceEndMs + 200};
    case 11:
      return EditOp::Transition{s.id, Transition{Transition::Kind::dipBlack, 400}};
    case 12:
      return EditOp::Layout{s.id, SegmentLayout::camera};
    case 13:
      return EditOp::ReorderSegments{s.id, static_cast<std::int64_t>(index) - 3};
    case 14:
      return EditOp::FreezeFrame{middle, 1000};
    case 15:
      return EditOp::Reverse{s.id, true};
    case 16:
      return EditOp::SpeedRamp{s.id, 2, 400};
    case 17:
      return EditOp::Keyframes{item, KeyProperty::scale, {{0, 1, Easing::linear}, {500, 1.2, Easing::smooth}}};
    case 18:
      return EditOp::Trim{item, std::nullopt, std::nullopt};
    default:  // the marker this round added
      return EditOp::Delete{{t.markers.back().id}};
  }
}

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture made;
    made.timeline = largeTimeline();
    made.words = bench::spreadWords(kWords, made.timeline.sourceDurationMs);
    for (int i = 0; i < kItems; i += 10) {
      // Pinned to two words said near the item's start.
      TrackItem& item = made.timeline.tracks[static_cast<std::size_t>(i % 4)].items[static_cast<std::size_t>(i / 4)];
      item.anchor = Anchor::source(item.anchor.ms);
      const auto at = static_cast<std::size_t>(item.anchor.ms / made.timeline.sourceDurationMs * kWords) + 3;
      item.word = made.words[at].text + " " + made.words[at + 1].text;
    }
    Timeline working = made.timeline;
    for (int n = 0; n < kOps; ++n) {
      EditOp op = nextOp(n, working);
      auto outcome = EditApplier::applyOne(op, working, made.words);
      if (auto* next = std::get_if<Timeline>(&outcome)) working = std::move(*next);
      made.ops.push_back(std::move(op));
    }
    return made;
  }();
  return f;
}

// One timeline copy in microseconds, the yardstick of the per-edit costs: the
// fastest of several rounds, so that a busy machine does not flatter the ratios.
double copyMicros() {
  static const double micros = [] {
    const Fixture& f = fixture();
    double best = 1e300;
    for (int round = 0; round < 20; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int n = 0; n < 20; ++n) {
        Timeline copy = f.timeline;
        benchmark::DoNotOptimize(copy);
      }
      const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count() / 20);
    }
    return best;
  }();
  return micros;
}

// Runs `body` for every iteration and reports its time in timeline copies.
template <class Body>
void inCopies(benchmark::State& state, Body body) {
  copyMicros();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  state.counters["copies"] = took.count() / static_cast<double>(state.iterations()) / copyMicros();
}

void CopyTimeline(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    Timeline copy = f.timeline;
    benchmark::DoNotOptimize(copy);
  }
}

void ApplyList(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t applied = 0;
  for (auto _ : state) {
    ApplyResult result = EditApplier::apply(f.ops, f.timeline, f.words);
    applied = result.applied;
    benchmark::DoNotOptimize(result);
  }
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["per_op"] = benchmark::Counter(
      static_cast<double>(f.ops.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One kind at a time on the untouched timeline, to see which kinds cost more
// than a copy.
void ApplyOneKind(benchmark::State& state) {
  const Fixture& f = fixture();
  const EditOp op = nextOp(static_cast<int>(state.range(0)), f.timeline);
  state.SetLabel(std::string(op.name()));
  inCopies(state, [&] {
    auto outcome = EditApplier::applyOne(op, f.timeline, f.words);
    benchmark::DoNotOptimize(outcome);
  });
}

// A list of one operation of each kind, as one click in the editor or one agent
// call makes it: the list's copy, the operation, the closing steps and the
// re-pinning of items on words, with the transcript's word lookup held by the
// caller as the editor holds it. Target: at most 3 copies.
void ApplyOneOpList(benchmark::State& state) {
  const Fixture& f = fixture();
  static const WordLookup lookup(f.words);
  const std::vector<EditOp> ops{nextOp(static_cast<int>(state.range(0)), f.timeline)};
  state.SetLabel(std::string(ops.front().name()));
  inCopies(state, [&] {
    ApplyResult result = EditApplier::apply(ops, f.timeline, lookup);
    benchmark::DoNotOptimize(result);
  });
}

// The same list given the bare words, as a one-off caller (the command line) does:
// the lookup is made for the call.
void ApplyOneOpListFromWords(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::vector<EditOp> ops{nextOp(static_cast<int>(state.range(0)), f.timeline)};
  state.SetLabel(std::string(ops.front().name()));
  inCopies(state, [&] {
    ApplyResult result = EditApplier::apply(ops, f.timeline, f.words);
    benchmark::DoNotOptimize(result);
  });
}

// Making the lookup of 20,000 words.
void MakeWordLookup(benchmark::State& state) {
  const Fixture& f = fixture();
  inCopies(state, [&] {
    WordLookup lookup(f.words);
    benchmark::DoNotOptimize(lookup);
  });
}

// The closing step of a list with words.
void RepinWords(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    Timeline t = DraftRetime::repinWords(f.timeline, f.words);
    benchmark::DoNotOptimize(t);
  }
}

void RemoveFillers(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto outcome = EditApplier::applyOne(EditOp::RemoveFillers{}, f.timeline, f.words);
    benchmark::DoNotOptimize(outcome);
  }
}

void RemoveSilences(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto outcome = EditApplier::applyOne(EditOp::RemoveSilences{600, true}, f.timeline, f.words);
    benchmark::DoNotOptimize(outcome);
  }
}

}  // namespace

BENCHMARK(CopyTimeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyList)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyOneKind)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyOneOpList)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyOneOpListFromWords)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(MakeWordLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(RepinWords)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveFillers)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveSilences)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
