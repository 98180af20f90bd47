// The trend line of the take review card over 1,000 bundles that each hold a
// review.json, beside `cat` reading the same files: the card reads every file on
// each load and save, so the whole read should cost about what reading the bytes
// costs. BV_BENCH_ROUNDS rounds (9 unless set); the summary gives the best and the
// median of each side, their ratio and the machine's load.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Timing.h"
#include "capture/session/TakeReview.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

using namespace brevanto;
namespace fs = std::filesystem;

int main() {
  testing::ScratchFolder scratch;
  std::vector<fs::path> bundles;
  std::vector<std::string> cat = {"cat"};
  for (int i = 0; i < 1000; ++i) {
    const fs::path bundle = scratch / fmt::format("Take {:04}.brevn", i);
    fs::create_directories(bundle);
    TakeReview review;
    review.createdAt = TakeReview::Date{std::chrono::seconds(1'770'000'000 + i * 60)};
    review.text = "It went fine; I rushed the middle part and lost my place once.";
    review.confidence = 1 + i % 5;
    review.feelings = {"Confident", "Rushed"};
    review.delivery = TakeReview::Delivery{nlohmann::json{{"wordsPerMinute", 140 + i % 30},
                                                          {"parts", nlohmann::json::array()},
                                                          {"fillers", i % 7},
                                                          {"fillerWords", {"um", "like"}},
                                                          {"tips", {"Pause after each point."}}}};
    review.write(bundle);
    bundles.push_back(bundle);
    cat.push_back((bundle / TakeReview::kFileName).string());
  }
  const int rounds = bench::rounds(9);
  std::vector<double> trend, reading;
  std::string line;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    std::vector<TakeReview> reviews;
    for (auto& [url, review] : TakeReview::recent(bundles, 10)) reviews.push_back(std::move(review));
    line = TakeReview::trend(reviews).value_or("");
    trend.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    testing::runCommand(cat);
    reading.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("trend over 1000 reviews: min %.1f ms, median %.1f ms (%s)\n", bench::minimum(trend) * 1000,
              bench::median(trend) * 1000, line.c_str());
  std::printf("cat of the same files:   min %.1f ms, median %.1f ms\n", bench::minimum(reading) * 1000,
              bench::median(reading) * 1000);
  std::printf("ratio (median): %.2f; load %.2f\n", bench::median(trend) / bench::median(reading), bench::loadAverage());
  return 0;
}
