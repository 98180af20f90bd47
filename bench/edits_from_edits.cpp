// New edits made from other edits. Combining two 5,000-segment versions and
// re-timing a 10,000-word draft onto a 10,000-word take should each cost no more than
// the JSON library alone takes to parse the same files; the face position and crop
// run for every rendered frame of a cropped camera, so on a 4-hour track (57,600
// points) they allocate nothing and each call stays far under 1 % of a 60 fps frame
// (167 µs). Each face benchmark iteration is 10^5 calls.
//
// Measured (7 repetitions, min / median, on a shared 16-core machine at load 47):
//   combining the two versions     24.7 / 27.8 ms  beside parsing both files 31.8 / 32.5 ms
//   re-timing the 10,000-word draft 16.2 / 17.3 ms  beside parsing both transcripts 25.6 / 27.6 ms
//   face position, 10^5 calls       4.83 / 4.92 ms (49 ns a call), no allocation
//   face crop, 10^5 calls           0.54 / 0.64 ms (6 ns a call), no allocation
//   smoothing the 4-hour track once 19.7 / 20.7 ms
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Synthetic.h"
#include "foundation/Json.h"
#include "model/composition/FaceTrack.h"
#include "model/edit/DraftRetime.h"
#include "model/edit/EditVersion.h"
#include "model/planning/VersionCombine.h"
#include "model/transcript/Transcript.h"

namespace {

using namespace brevanto;

void countAllocations(benchmark::State& state, long before, double callsPerIteration = 1) {
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(bench::allocationCount() - before) /
                                                     (static_cast<double>(state.iterations()) * callsPerIteration));
}

// A version of a long take: 5,000 segments, a zoom every 50, 500 items on four
// tracks anchored at source and edit times, a music bed.
EditDocument version(int seed) {
  Timeline t = bench::cutTake(
      5000, [seed](int i) { return 1200 + ((i + seed) % 9) * 137.25; }, 250.5 + seed,
      [](Timeline::Segment& s, int i) {
        s.speed = i % 7 == 0 ? 1.25 : 1;
        if (i % 13 == 0) s.transitionIn = Transition{Transition::Kind::dissolve, 300};
      });
  for (int i = 0; i < 100; ++i) {
    Timeline::Zoom z;
    z.id = "z" + std::to_string(i + 1);
    z.sourceStartMs = i * 70000.0 + seed * 1000;
    z.sourceEndMs = z.sourceStartMs + 3000;
    z.scale = 1.8;
    t.zooms.push_back(z);
  }
  t.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::sfx, Track::Kind::music});
  const double length = t.durationMs();
  bench::dealItems(t, 500, [&](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? TrackItem::Kind::image : TrackItem::Kind::audio;
    item.title = "Item " + std::to_string(i);
    item.file = "assets/item" + std::to_string(i) + ".png";
    item.durationMs = 2000;
    item.anchor = i % 2 ? Anchor::output(length * i / 500) : Anchor::source(t.sourceDurationMs * i / 500);
    item.fillsEdit = track.kind == Track::Kind::music && i < 4;
    return item;
  });
  EditDocument d;
  d.timeline = std::move(t);
  return d;
}

struct Versions {
  EditDocument a = version(0), b = version(3);
  std::string aText = EditVersion{"a", "A", {}, a}.toJson().dump(),
              bText = EditVersion{"b", "B", {}, b}.toJson().dump();
};
const Versions& versions() {
  static const Versions v;
  return v;
}

void Combine_TwoVersions(benchmark::State& state) {
  const auto& v = versions();
  const std::vector<VersionCombine::Part> parts{{v.a, 0, v.a.timeline.durationMs()},
                                                {v.b, 0, v.b.timeline.durationMs()}};
  const long before = bench::allocationCount();
  std::size_t segments = 0;
  for (auto _ : state) {
    auto out = VersionCombine::combine(parts, v.a);
    segments = out->timeline.segments.size();
    benchmark::DoNotOptimize(out);
  }
  countAllocations(state, before);
  state.counters["segments"] = static_cast<double>(segments);
}

void Combine_JsonLibraryParsingBoth(benchmark::State& state) {
  const auto& v = versions();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Json::parse(v.aText));
    benchmark::DoNotOptimize(Json::parse(v.bText));
  }
  state.counters["bytes"] = static_cast<double>(v.aText.size() + v.bText.size());
}

// A draft and a take of one 10,000-word script, about 90 % alike, the take read
// slower: of every hundred words about four said differently, three left out and
// three extra.
struct Takes {
  std::vector<Word> draft, take;
  EditDocument edit;
  std::string draftText, takeText;
};

const Takes& takes() {
  static const Takes t = [] {
    Takes out;
    std::mt19937 rng(20240611);
    std::vector<std::string> vocab = {"the", "a", "and", "to", "of", "so", "we", "it", "is", "that", "you", "in"};
    for (int k = 0; k < 3000; ++k) vocab.push_back("word" + std::to_string(k));
    auto pick = [&] {
      const double u = std::uniform_real_distribution<double>(0, 1)(rng);
      return vocab[static_cast<std::size_t>(u * u * u * static_cast<double>(vocab.size() - 1))];
    };
    double draftAt = 0, takeAt = 500;
    auto push = [](std::vector<Word>& list, std::string text, double& at, double step) {
      list.push_back(Word{std::move(text), at, at + 0.8 * step, std::nullopt, std::nullopt});
      at += step;
    };
    std::uniform_int_distribution<int> percent(0, 99);
    while (out.draft.size() < 10000) {
      const std::string word = pick();
      push(out.draft, word, draftAt, 360);
      const int roll = percent(rng);
      if (roll < 4)
        push(out.take, pick(), takeAt, 450);
      else if (roll < 7)
        takeAt += 600;
      else if (roll < 10)
        push(out.take, word, takeAt, 450), push(out.take, "um", takeAt, 450);
      else
        push(out.take, word, takeAt, 450);
      if (percent(rng) == 0) takeAt += 2000;  // a pause now and then
    }
    // The draft's edit: cut at every 20th word, a zoom every 200, items pinned to
    // words every 50.
    Timeline cut;
    cut.sourceDurationMs = draftAt;
    for (std::size_t i = 0; i + 20 <= out.draft.size(); i += 20) {
      Timeline::Segment s;
      s.id = "s" + std::to_string(i / 20 + 1);
      s.sourceStartMs = out.draft[i].startMs;
      s.sourceEndMs = out.draft[i + 15].endMs;
      cut.segments.push_back(s);
    }
    for (std::size_t i = 0; i + 10 < out.draft.size(); i += 200) {
      Timeline::Zoom z;
      z.id = "z" + std::to_string(i / 200 + 1);
      z.sourceStartMs = out.draft[i].startMs;
      z.sourceEndMs = out.draft[i + 10].endMs;
      z.scale = 1.6;
      cut.zooms.push_back(z);
    }
    cut.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::sfx});
    bench::dealItems(cut, 200, [&](int i, const Track& track) {
      TrackItem item;
      item.kind = track.kind == Track::Kind::overlay ? TrackItem::Kind::composition : TrackItem::Kind::audio;
      const Word& w = out.draft[static_cast<std::size_t>(i) * 50];
      item.anchor = Anchor::source(w.startMs);
      item.durationMs = 3000;
      item.title = "Item " + std::to_string(i);
      if (i % 2 == 0) item.word = w.text;
      return item;
    });
    out.edit.timeline = std::move(cut);
    Transcript draft, take;
    draft.words = out.draft;
    take.words = out.take;
    out.draftText = encodeJson(draft).dump();
    out.takeText = encodeJson(take).dump();
    return out;
  }();
  return t;
}

void Retime_10kWordDraftOntoTake(benchmark::State& state) {
  const auto& t = takes();
  const long before = bench::allocationCount();
  std::size_t warnings = 0;
  for (auto _ : state) {
    auto out = DraftRetime::retime(t.edit, t.draft, t.take, t.take.back().endMs + 500);
    warnings = out.warnings.size();
    benchmark::DoNotOptimize(out);
  }
  countAllocations(state, before);
  state.counters["warnings"] = static_cast<double>(warnings);
}

void Retime_JsonLibraryParsingBothTranscripts(benchmark::State& state) {
  const auto& t = takes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Json::parse(t.draftText));
    benchmark::DoNotOptimize(Json::parse(t.takeText));
  }
  state.counters["bytes"] = static_cast<double>(t.draftText.size() + t.takeText.size());
}

// Four hours on the 250 ms grid, smoothed as readers smooth it.
const FaceTrack& faces() {
  static const FaceTrack track = [] {
    FaceTrack raw;
    std::mt19937 rng(7);
    std::normal_distribution<double> jitter(0, 0.02);
    for (int i = 0; i < 57600; ++i)
      raw.points.push_back({i * 250.0, 0.5 + 0.2 * std::sin(i / 400.0) + jitter(rng), 0.4 + jitter(rng)});
    return raw.smoothed();
  }();
  return track;
}

constexpr int kCalls = 100000;

void FacePosition_4HourTrack(benchmark::State& state) {
  const FaceTrack& track = faces();
  const double span = track.points.back().ms + 3000;
  const long before = bench::allocationCount();
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(track.position(std::fmod(i * 144.1337, span)));
  countAllocations(state, before, kCalls);
  state.counters["perCall"] = benchmark::Counter(
      static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FaceCrop(benchmark::State& state) {
  const long before = bench::allocationCount();
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i)
      benchmark::DoNotOptimize(FaceTrack::crop(1920, 1080, 9.0 / 16, (i % 1000) / 1000.0, 0.4));
  countAllocations(state, before, kCalls);
  state.counters["perCall"] = benchmark::Counter(
      static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FaceSmoothing_4HourTrack(benchmark::State& state) {
  FaceTrack raw = faces();
  for (auto _ : state) benchmark::DoNotOptimize(raw.smoothed());
}

}  // namespace

BENCHMARK(Combine_TwoVersions)->Unit(benchmark::kMillisecond);
BENCHMARK(Combine_JsonLibraryParsingBoth)->Unit(benchmark::kMillisecond);
BENCHMARK(Retime_10kWordDraftOntoTake)->Unit(benchmark::kMillisecond);
BENCHMARK(Retime_JsonLibraryParsingBothTranscripts)->Unit(benchmark::kMillisecond);
BENCHMARK(FacePosition_4HourTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(FaceCrop)->Unit(benchmark::kMillisecond);
BENCHMARK(FaceSmoothing_4HourTrack)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
