// A model's place suggestions turned into a generated catalogue beside parsing the same
// reply with the JSON library alone, side by side in one run. The reply is the worst a
// model can send within the size read (1 MiB): as many places as fit, every one of the
// same name, so that each id must step past all the ids before it ("gen-pier",
// "gen-pier-2", "gen-pier-2-2", ...). The same again with 10,000 such places (about
// 2 MB, past the size read, handed to the conversion directly). The two sides run in
// turn, BV_BENCH_ROUNDS rounds (9 unless set): the medians of wall and processor time,
// their ratios and the load average are printed as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Timing.h"

#include "director/LocationSuggester.h"
#include "foundation/Json.h"

namespace {

namespace ls = brevanto::LocationSuggester;
namespace bench = brevanto::bench;
using brevanto::Json;

Json place() {
  return Json{{"name", "Pier"},     {"kind", "waterfront"}, {"latitude", 38.7071},    {"longitude", -9.1364},
              {"timeZone", "UTC"},  {"indoor", false},      {"background", ""},       {"roles", Json::array()},
              {"cameraFacing", 90}, {"light", ""},          {"wind", "Breezy"},       {"noise", ""},
              {"crowds", ""},       {"owner", "port"},      {"windyAfternoons", true}};
}

std::string reply(std::size_t places) {
  Json answer{{"places", Json::array()},
              {"owners", Json::array({{{"id", "port"}, {"name", "Port"}, {"rule", "Ask."}, {"permit", "yes"}}})},
              {"airspace", "Near the airport."}};
  for (std::size_t i = 0; i < places; ++i) answer["places"].push_back(place());
  return answer.dump();
}

// As many places as the size read allows.
const std::string& largestReply() {
  static const std::string text = [] {
    const std::size_t one = place().dump().size() + 1;
    return reply((ls::kReplyLimit - reply(0).size()) / one);
  }();
  return text;
}

const std::string& tenThousand() {
  static const std::string text = reply(10'000);
  return text;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One run of a side: its wall and processor time.
bench::Run timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = threadSeconds();
  work();
  bench::Run run;
  run.cpuSeconds = threadSeconds() - cpu;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// The conversion (`convert`) and the parse alone (`parse`) in turn, round after round.
void compare(benchmark::State& state, const std::function<std::size_t()>& convert, const std::string& text) {
  std::size_t kept = 0;
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(9),
                                         {[&] { return timed([&] { kept = convert(); }); },
                                          [&] {
                                            return timed([&] {
                                              const Json parsed = brevanto::parseJson(text);
                                              benchmark::DoNotOptimize(parsed["places"].size());
                                            });
                                          }},
                                         &loads);
    const auto ms = [&](std::size_t side, double bench::Run::*figure) {
      return bench::median(bench::figures(runs[side], figure)) * 1e3;
    };
    state.SetIterationTime(ms(0, &bench::Run::wallSeconds) / 1e3);
    state.counters["convert_ms"] = ms(0, &bench::Run::wallSeconds);
    state.counters["parse_ms"] = ms(1, &bench::Run::wallSeconds);
    state.counters["ratio"] = ms(0, &bench::Run::wallSeconds) / ms(1, &bench::Run::wallSeconds);
    state.counters["convert_cpu_ms"] = ms(0, &bench::Run::cpuSeconds);
    state.counters["parse_cpu_ms"] = ms(1, &bench::Run::cpuSeconds);
    state.counters["ratio_cpu"] = ms(0, &bench::Run::cpuSeconds) / ms(1, &bench::Run::cpuSeconds);
    state.counters["load"] = bench::median(loads);
  }
  state.counters["places"] = static_cast<double>(kept);
  state.counters["replyBytes"] = static_cast<double>(text.size());
}

void BM_LargestReply(benchmark::State& state) {
  compare(
      state, [] { return ls::convert(ls::decode(largestReply()), "Lisbon").locations.size(); }, largestReply());
}
BENCHMARK(BM_LargestReply)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_TenThousand(benchmark::State& state) {
  compare(
      state,
      [] { return ls::convert(ls::Answer::fromJson(brevanto::parseJson(tenThousand())), "Lisbon").locations.size(); },
      tenThousand());
}
BENCHMARK(BM_TenThousand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
