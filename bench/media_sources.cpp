// The Media page's image search with its five sources (lumasto, Commons, Openverse,
// NASA, Pexels), each a server of its own on 127.0.0.1 answering after 200 ms, asked
// through the same clients the page uses, beside one source chosen alone that answers
// after the same 200 ms: the merged list is complete within 1.5 times one answer,
// and the first tiles show as the first source answers. BV_BENCH_ROUNDS rounds (5
// unless set); best and median with the load average.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QTest>

#include "Timing.h"
#include "editor/gallery/MediaGallerySearch.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace {

using namespace brevanto;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;

constexpr std::chrono::milliseconds kAnswer{200};

// Five servers, one a source, each answering two pictures after 200 ms.
struct Servers {
  Servers() {
    const auto after = [](std::string body) {
      return [body](const VoiceRequest&) { return VoiceAnswer{200, "application/json", body, kAnswer}; };
    };
    lumasto.answer("search", after(R"({"items": [{"id": "l1", "url": "https://l/1.jpg"},
        {"id": "l2", "url": "https://l/2.jpg"}]})"));
    commons.answer("/w/api.php", after(R"({"query": {"pages": [
        {"index": 1, "title": "File:C1.jpg", "imageinfo": [{"url": "https://c/1.jpg", "mime": "image/jpeg",
         "extmetadata": {"License": {"value": "cc0"}}}]},
        {"index": 2, "title": "File:C2.jpg", "imageinfo": [{"url": "https://c/2.jpg", "mime": "image/jpeg",
         "extmetadata": {"License": {"value": "cc0"}}}]}]}})"));
    openverse.answer("/v1/images/", after(R"({"results": [{"id": "o1", "url": "https://o/1.jpg", "license": "cc0"},
        {"id": "o2", "url": "https://o/2.jpg", "license": "cc0"}]})"));
    nasa.answer("search", after(R"({"collection": {"items": [
        {"data": [{"nasa_id": "n1", "media_type": "image"}]}, {"data": [{"nasa_id": "n2", "media_type": "image"}]}]}})"));
    pexels.answer("search", after(R"({"photos": [
        {"id": 1, "url": "https://www.pexels.com/photo/a-1/", "src": {"original": "https://p/1.jpg"}},
        {"id": 2, "url": "https://www.pexels.com/photo/b-2/", "src": {"original": "https://p/2.jpg"}}]})"));
  }

  // The page's sources as it makes them, each source's address set to its server.
  MediaGallerySearch::Environment environment() {
    OpenMedia::Client::Environment open;
    open.pexelsKey = [] { return std::optional<std::string>("pexels-key"); };
    open.setting = [bases = std::map<std::string, std::string, std::less<>>{
                        {std::string(OpenMedia::settings_keys::commonsURL), commons.baseURL()},
                        {std::string(OpenMedia::settings_keys::openverseURL), openverse.baseURL()},
                        {std::string(OpenMedia::settings_keys::nasaURL), nasa.baseURL()},
                        {std::string(OpenMedia::settings_keys::nasaPageURL), nasa.baseURL()},
                        {std::string(OpenMedia::settings_keys::pexelsURL), pexels.baseURL()}}](std::string_view key) {
      const auto it = bases.find(key);
      return it == bases.end() ? std::string() : it->second;
    };
    auto client = std::make_shared<OpenMedia::Client>(open);
    LumastoLibrary::Environment lib;
    lib.key = [] { return std::optional<std::string>("lumasto-key"); };
    lib.baseURL = [base = lumasto.baseURL()] { return base; };
    auto e = MediaGallerySearch::asking(client, std::make_shared<LumastoLibrary>(lib));
    e.klipyKey = [] { return std::optional<std::string>(); };
    return e;
  }

  VoiceStandIn lumasto, commons, openverse, nasa, pexels;
};

struct Timed {
  double firstSeconds = 0, doneSeconds = 0;
  std::size_t results = 0;
};

// One search of a new page: when its first results showed and when it was done.
Timed search(Servers& servers, const std::string& provider, int round) {
  MediaGallerySearch page(servers.environment());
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
  Servers servers;
  search(servers, "all", -1);  // the first connections and parsers warmed, as in a running program
  for (auto _ : state) {
    std::vector<double> all, first, one, loads;
    const int rounds = bench::rounds(5);
    for (int r = 0; r < rounds; ++r) {
      loads.push_back(bench::loadAverage());
      const Timed every = search(servers, "all", 2 * r);
      if (every.results != 10)
        throw std::runtime_error("the merged list is not complete: " + std::to_string(every.results));
      all.push_back(every.doneSeconds);
      first.push_back(every.firstSeconds);
      one.push_back(search(servers, "openverse", 2 * r + 1).doneSeconds);
    }
    if (servers.openverse.mostInFlight() < 1) throw std::runtime_error("the servers were never asked");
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
