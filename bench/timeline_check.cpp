// The rule checks of the edit review on a large edit: 2,000 segments, 20,000
// transcript words and 500 track items (graphics, pictures, drone clips, music and
// sounds), every check of the review including pacing and aerials, as
// timeline_check runs them before it asks the decision model. Target: under 20 ms.
//
// Measured on the shared 16-core build machine (load average 57): 2.65 ms best,
// 2.73 ms median of 5 repetitions, 70 findings.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Synthetic.h"
#include "assistant/review/TimelineCheck.h"
#include "foundation/Json.h"

namespace {

using namespace brevanto;

constexpr int kSegments = 2000;
constexpr int kItems = 500;
constexpr int kWords = 20000;

struct Fixture {
  EditDocument document;
  Manifest manifest;
  std::vector<Word> words;
};

const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    Timeline t = bench::cutTake(
        kSegments, [](int i) { return 1500.0 + (i % 7) * 100; }, 400,
        [](Timeline::Segment& s, int i) {
          if (i % 13 == 0 && i > 0) s.transitionIn = Transition{Transition::Kind::dissolve, 300};
        });
    for (int i = 0; i < 100; ++i) {
      const double start = i * 40000.0;
      t.zooms.push_back({"z" + std::to_string(i + 1), start, start + 3000, 1.8, 0.3, 0.6, false});
    }
    t.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::music, Track::Kind::sfx});
    bench::dealItems(t, kItems, [](int i, const Track& track) {
      TrackItem item;
      if (track.kind == Track::Kind::overlay) {
        item.kind =
            i % 4 == 0 ? TrackItem::Kind::video : (i % 4 == 1 ? TrackItem::Kind::image : TrackItem::Kind::composition);
        if (item.kind == TrackItem::Kind::video && i % 8 == 0) item.drone = DroneInfo{};
        if (item.kind == TrackItem::Kind::composition) {
          item.templateID = i % 3 == 0 ? "lower-third" : "title";
          item.variables = std::map<std::string, StoredJson>{{"title", Json("Up 42% this year")}};
        }
        item.box = Box{0.3 + (i % 5) * 0.1, 0.5, 0.3, 0.2};
      } else {
        item.kind = TrackItem::Kind::audio;
      }
      item.title = "Item " + std::to_string(i + 1);
      const double startMs = i * 8000.0 + 500;
      item.anchor = i % 2 == 0 ? Anchor::source(startMs) : Anchor::output(startMs);
      item.durationMs = 4000 + (i % 5) * 2000;
      return item;
    });
    f.words = bench::spokenWords(kWords, t.sourceDurationMs);
    f.document.timeline = std::move(t);
    f.manifest.screenSize = {1920, 1080};
    return f;
  }();
  return made;
}

void RuleChecks(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t found = 0;
  for (auto _ : state) {
    auto findings = TimelineCheck::findings(f.document, f.manifest, f.words);
    found = findings.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(RuleChecks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
