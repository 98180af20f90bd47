// The edit document of a large project (5,000 segments, 1,000 track items): loading
// and saving it should cost at most twice what the JSON library alone takes to parse
// and write the same text, and comparing two documents that differ in their first
// field should not depend on their size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "AllocationCounter.h"
#include "Synthetic.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDelta.h"
#include "model/edit/EditDocument.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;

EditDocument largeDocument(int segments, int items) {
  Timeline t = bench::cutTake(
      segments, [](int i) { return 1200 + (i % 9) * 137.25; }, 250.5,
      [](Timeline::Segment& s, int i) {
        s.speed = i % 7 == 0 ? 1.25 : 1;
        if (i % 5 == 0) s.layout = SegmentLayout::pip;
        if (i % 13 == 0) s.transitionIn = Transition{Transition::Kind::dissolve, 300};
        if (i % 17 == 0) s.muted = true;
      });
  for (int i = 0; i < segments / 50; ++i) {
    Timeline::Zoom z;
    z.id = "z" + std::to_string(i + 1);
    z.sourceStartMs = i * 20000.0;
    z.sourceEndMs = i * 20000.0 + 3000;
    z.scale = 1.8;
    z.centerX = 0.31;
    z.centerY = 0.62;
    t.zooms.push_back(z);
  }
  t.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::music, Track::Kind::sfx, Track::Kind::overlay});
  bench::dealItems(t, items, [](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? TrackItem::Kind::image : TrackItem::Kind::audio;
    item.file = "assets/media-" + std::to_string(i) + ".png";
    item.title = "Media " + std::to_string(i);
    if (i % 3 == 0) item.credit = "Library " + std::to_string(i % 10);
    item.anchor = Anchor::source(i * 1500.5);
    item.durationMs = 2500;
    item.box = Box{0.5, 0.4, 0.6, 0.3};
    item.fadeInMs = 200;
    item.fadeOutMs = 200;
    if (i % 10 == 0)
      item.keyframes = std::map<std::string, std::vector<KeyPoint>>{
          {"opacity", {KeyPoint{0, 0, Easing::linear}, KeyPoint{500, 1, Easing::linear}}}};
    return item;
  });
  for (int i = 0; i < 40; ++i)
    t.markers.push_back(Marker{"m" + std::to_string(i + 1), i * 90000.0, "Chapter", Marker::Color::orange});

  EditDocument d(std::move(t), CanvasStyle{}, BubbleLook{.shape = BubbleShape::circle, .size = BubbleSize::small});
  d.captions = CaptionStyle::fromJson(Json{{"preset", "bold"}, {"size", 1.1}});
  d.zoomMotionBlur = true;
  return d;
}

struct Project {
  testing::ScratchFolder scratch;
  fs::path bundle;
  fs::path file;
  EditDocument document;
  std::string text;
  Manifest manifest;

  Project() {
    bundle = scratch / "large.brevn";
    fs::create_directories(bundle);
    file = bundle / "edit.json";
    document = largeDocument(5000, 1000);
    document.save(bundle);
    text = readFile(file);
    manifest.duration = document.timeline.sourceDurationMs / 1000;
  }
};

Project& project() {
  static Project p;
  return p;
}

void countAllocations(benchmark::State& state, long before) {
  state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(brevanto::bench::allocationCount() - before) /
                                                     static_cast<double>(state.iterations()));
  state.counters["bytes"] = static_cast<double>(project().text.size());
}

// ---- loading: the file read, parsed and decoded, against the file read and parsed ----

void Load_EditDocument(benchmark::State& state) {
  auto& p = project();
  const long before = brevanto::bench::allocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(EditDocument::load(p.bundle, p.manifest));
  countAllocations(state, before);
}

void Load_JsonLibraryAlone(benchmark::State& state) {
  auto& p = project();
  const long before = brevanto::bench::allocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(readFile(p.file)));
  countAllocations(state, before);
}

// ---- saving: encoded and written atomically, against the parsed value written the same way ----

void Save_EditDocument(benchmark::State& state) {
  auto& p = project();
  const long before = brevanto::bench::allocationCount();
  for (auto _ : state) p.document.save(p.bundle);
  countAllocations(state, before);
}

void Save_JsonLibraryAlone(benchmark::State& state) {
  auto& p = project();
  const Json parsed = Json::parse(p.text);
  const long before = brevanto::bench::allocationCount();
  for (auto _ : state) writeFileAtomically(p.file, parsed.dump(2));
  countAllocations(state, before);
}

// ---- a whole round: read and write back ----

void RoundTrip_EditDocument(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) EditDocument::load(p.bundle, p.manifest).save(p.bundle);
}

void RoundTrip_JsonLibraryAlone(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) writeFileAtomically(p.file, Json::parse(readFile(p.file)).dump(2));
}

// ---- the same without the disk, to show where the time goes ----

void Decode_EditDocument(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(EditDocument::decode(p.text));
}

void Decode_JsonLibraryAlone(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(p.text));
}

void Encode_EditDocument(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(p.document.encoded());
}

// What building any value tree of this size costs: a copy of the parsed one.
void BuildValue_EditDocument(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(p.document.toJson());
}

void BuildValue_JsonLibraryCopy(benchmark::State& state) {
  auto& p = project();
  const Json parsed = Json::parse(p.text);
  for (auto _ : state) {
    Json copy = parsed;
    benchmark::DoNotOptimize(copy);
  }
}

void Encode_JsonLibraryAlone(benchmark::State& state) {
  auto& p = project();
  const Json parsed = Json::parse(p.text);
  for (auto _ : state) benchmark::DoNotOptimize(parsed.dump(2));
}

// ---- comparing ----

void Compare_Equal(benchmark::State& state) {
  auto& p = project();
  const EditDocument copy = p.document;
  for (auto _ : state) benchmark::DoNotOptimize(copy == p.document);
}

void Compare_DifferInFirstField(benchmark::State& state) {
  // Sized by the argument, to show the cost does not grow with the document.
  const EditDocument a = largeDocument(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 5);
  EditDocument b = a;
  b.version = 2;
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
  state.SetComplexityN(state.range(0));
}

void Compare_DifferInLastField(benchmark::State& state) {
  auto& p = project();
  EditDocument copy = p.document;
  copy.dub = DubTrack{"de", "dub/de.m4a", "dub/de.json"};
  for (auto _ : state) benchmark::DoNotOptimize(copy == p.document);
}

// ---- undo history: what 1,000 steps of an editing session keep ----

// Each step trims one segment, marks a spot or restyles the captions, as a session
// does; the history is what the steps keep, read from the heap in use.
template <class Kept>
void UndoHistory(benchmark::State& state, Kept (*keep)(const EditDocument&, const EditDocument&)) {
  constexpr int kSteps = 1000;
  const EditDocument start = largeDocument(5000, 1000);
  for (auto _ : state) {
    EditDocument document = start;
    std::vector<Kept> history;
    history.reserve(kSteps);
    const std::size_t before = brevanto::bench::bytesInUse();
    for (int i = 0; i < kSteps; ++i) {
      EditDocument next = document;
      auto& segment = next.timeline.segments[static_cast<std::size_t>(i * 37 % 5000)];
      if (i % 10 == 3)
        next.timeline.markers.push_back(Marker{"x" + std::to_string(i), i * 100.0, "Spot", Marker::Color::blue});
      else if (i % 10 == 7)
        next.captions->size = 1 + i / 10000.0;
      else
        segment.sourceEndMs -= 1;
      history.push_back(keep(document, next));
      document = std::move(next);
    }
    state.counters["MB after 1000 steps"] =
        static_cast<double>(brevanto::bench::bytesInUse() - before) / (1024.0 * 1024.0);
  }
}

EditDelta keepDelta(const EditDocument& before, const EditDocument& after) { return EditDelta(before, after); }
std::pair<EditDocument, EditDocument> keepCopies(const EditDocument& before, const EditDocument& after) {
  return {before, after};
}

void UndoHistory_Changes(benchmark::State& state) { UndoHistory(state, keepDelta); }
// Two whole documents a step, as steps used to keep them; 1,000 would take several
// gigabytes, so the figure is for 1,000 steps at the rate of the first 100.
void UndoHistory_WholeCopies(benchmark::State& state) {
  const EditDocument start = largeDocument(5000, 1000);
  for (auto _ : state) {
    std::vector<std::pair<EditDocument, EditDocument>> history;
    const std::size_t before = brevanto::bench::bytesInUse();
    for (int i = 0; i < 100; ++i) history.push_back(keepCopies(start, start));
    state.counters["MB after 1000 steps"] =
        10 * static_cast<double>(brevanto::bench::bytesInUse() - before) / (1024.0 * 1024.0);
  }
}

}  // namespace

BENCHMARK(UndoHistory_Changes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(UndoHistory_WholeCopies)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Load_EditDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_JsonLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_EditDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_JsonLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrip_EditDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrip_JsonLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_EditDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_JsonLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode_EditDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode_JsonLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildValue_EditDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildValue_JsonLibraryCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Compare_Equal)->Unit(benchmark::kMicrosecond);
BENCHMARK(Compare_DifferInFirstField)->RangeMultiplier(10)->Range(50, 5000)->Complexity();
BENCHMARK(Compare_DifferInLastField)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
