// A model's place suggestions turned into a generated catalogue beside parsing the same
// reply with the JSON library alone, side by side in one run. The reply is the worst a
// model can send within the size read (1 MiB): as many places as fit, every one of the
// same name, so that each id must step past all the ids before it ("gen-pier",
// "gen-pier-2", "gen-pier-2-2", ...). The same again with 10,000 such places (about
// 2 MB, past the size read, handed to the conversion directly).
#include <benchmark/benchmark.h>

#include <string>

#include "director/LocationSuggester.h"
#include "foundation/Json.h"

namespace {

namespace ls = brevanto::LocationSuggester;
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

void BM_ConvertLargestReply(benchmark::State& state) {
  std::size_t kept = 0;
  for (auto _ : state) {
    const auto catalog = ls::convert(ls::decode(largestReply()), "Lisbon");
    kept = catalog.locations.size();
    benchmark::DoNotOptimize(catalog.locations.data());
  }
  state.counters["places"] = static_cast<double>(kept);
  state.counters["replyBytes"] = static_cast<double>(largestReply().size());
}
BENCHMARK(BM_ConvertLargestReply)->Unit(benchmark::kMillisecond);

void BM_ParseLargestReply(benchmark::State& state) {
  for (auto _ : state) {
    const Json parsed = brevanto::parseJson(largestReply());
    benchmark::DoNotOptimize(parsed["places"].size());
  }
}
BENCHMARK(BM_ParseLargestReply)->Unit(benchmark::kMillisecond);

void BM_ConvertTenThousand(benchmark::State& state) {
  for (auto _ : state) {
    const auto catalog = ls::convert(ls::Answer::fromJson(brevanto::parseJson(tenThousand())), "Lisbon");
    benchmark::DoNotOptimize(catalog.locations.data());
  }
  state.counters["replyBytes"] = static_cast<double>(tenThousand().size());
}
BENCHMARK(BM_ConvertTenThousand)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousand(benchmark::State& state) {
  for (auto _ : state) {
    const Json parsed = brevanto::parseJson(tenThousand());
    benchmark::DoNotOptimize(parsed["places"].size());
  }
}
BENCHMARK(BM_ParseTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
