// The Media page's image search with its five sources (lumasto, Commons, Openverse,
// NASA, Pexels) each answering after 200 ms, beside one source chosen alone that
// answers after the same 200 ms: the merged list is complete within 1.5 times one
// answer, and the first tiles show as the first source answers. The sources are
// stand-ins in the process (a timer, then two results each), so what is measured is
// the page's asking at once and merging, not a network. BV_BENCH_ROUNDS rounds (5
// unless set); best and median with the load average.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

#include "Timing.h"
#include "editor/gallery/MediaGallerySearch.h"
#include "support/qt/ViewTesting.h"

namespace {

using namespace brevanto;
using namespace std::chrono_literals;

constexpr auto kAnswer = 200ms;

MediaGallerySearch::Environment sources() {
  MediaGallerySearch::Environment e;
  e.openMedia = [](OpenMedia::Provider p, OpenMedia::Kind k,
                   std::string) -> QCoro::Task<std::vector<OpenMedia::Found>> {
    co_await QCoro::sleepFor(kAnswer);
    std::vector<OpenMedia::Found> out(2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].provider = p;
      out[i].kind = k;
      out[i].sourceID = std::to_string(i);
      out[i].licence = {"CC0", false};
    }
    co_return out;
  };
  e.available = [](OpenMedia::Provider) { return true; };
  e.library = [](LibraryItem::Kind k, std::string) -> QCoro::Task<std::vector<LibraryItem>> {
    co_await QCoro::sleepFor(kAnswer);
    std::vector<LibraryItem> out(2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].kind = k;
      out[i].id = "lumasto:" + std::to_string(i);
      out[i].url = "https://l/" + std::to_string(i) + ".jpg";
    }
    co_return out;
  };
  return e;
}

struct Timed {
  double firstSeconds = 0, doneSeconds = 0;
  std::size_t results = 0;
};

// One search of a new page: when its first results showed and when it was done.
Timed search(const std::string& provider, int round) {
  MediaGallerySearch page(sources());
  page.setQuery("skyline " + std::to_string(round));  // never from the cache
  Timed timed;
  QElapsedTimer clock;
  QObject::connect(&page, &MediaGallerySearch::changed, [&] {
    if (!timed.firstSeconds && !page.results().empty()) timed.firstSeconds = double(clock.nsecsElapsed()) / 1e9;
  });
  clock.start();
  if (provider == "all")
    page.search();
  else
    page.setProvider(provider);
  if (!QTest::qWaitFor([&] { return !page.searching(); }, 5000)) throw std::runtime_error("the search never ended");
  timed.doneSeconds = double(clock.nsecsElapsed()) / 1e9;
  timed.results = page.results().size();
  return timed;
}

void BM_MediaSearchFiveSources(benchmark::State& state) {
  testing::ensureOffscreenApplication();
  for (auto _ : state) {
    std::vector<double> all, first, one, loads;
    const int rounds = bench::rounds(5);
    for (int r = 0; r < rounds; ++r) {
      loads.push_back(bench::loadAverage());
      const Timed every = search("all", 2 * r);
      if (every.results != 10) throw std::runtime_error("the merged list is not complete");
      all.push_back(every.doneSeconds);
      first.push_back(every.firstSeconds);
      one.push_back(search("openverse", 2 * r + 1).doneSeconds);
    }
    state.SetIterationTime(bench::median(all));
    state.counters["five_best_ms"] = bench::minimum(all) * 1000;
    state.counters["five_median_ms"] = bench::median(all) * 1000;
    state.counters["first_tiles_median_ms"] = bench::median(first) * 1000;
    state.counters["one_best_ms"] = bench::minimum(one) * 1000;
    state.counters["one_median_ms"] = bench::median(one) * 1000;
    state.counters["ratio_median"] = bench::median(all) / bench::median(one);
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_MediaSearchFiveSources)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
