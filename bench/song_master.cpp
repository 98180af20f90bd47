// The song meters and the mastering chain on a 4-minute stereo 48 kHz take: the
// integrated loudness beside libebur128's on the same samples, the true peak of
// 10 million samples, and the whole in-memory mastering pass (meters four times,
// the EQ and compressor, the limiter, the trims) on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <ebur128.h>

#include "voice/SongMaster.h"
#include "voice/SongMeters.h"

namespace {

using namespace brevanto;

constexpr double kRate = 48000;

const SongMaster::Buffer& fourMinutes() {
  static const SongMaster::Buffer take = [] {
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, 0.05);
    SongMaster::Buffer b{kRate,
                         std::vector<std::vector<float>>(2, std::vector<float>(static_cast<std::size_t>(kRate * 240)))};
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < b.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        b.channels[c][i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                              0.2 * std::sin(2 * std::numbers::pi * 331 * t + c) + normal(random));
      }
    return b;
  }();
  return take;
}

std::vector<SongMaster::Channel> views(const SongMaster::Buffer& b) {
  return {SongMaster::Channel(b.channels[0]), SongMaster::Channel(b.channels[1])};
}

void SongLoudness4MinStereo(benchmark::State& state) {
  const auto v = views(fourMinutes());
  for (auto _ : state) benchmark::DoNotOptimize(SongMaster::integratedLoudness(v, kRate));
}
BENCHMARK(SongLoudness4MinStereo)->Unit(benchmark::kMillisecond);

void Ebur128Loudness4MinStereo(benchmark::State& state) {
  const auto& b = fourMinutes();
  std::vector<float> interleaved(b.frames() * 2);
  for (std::size_t i = 0; i < b.frames(); ++i) {
    interleaved[2 * i] = b.channels[0][i];
    interleaved[2 * i + 1] = b.channels[1][i];
  }
  for (auto _ : state) {
    ebur128_state* s = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
    ebur128_add_frames_float(s, interleaved.data(), b.frames());
    double lufs = 0;
    ebur128_loudness_global(s, &lufs);
    benchmark::DoNotOptimize(lufs);
    ebur128_destroy(&s);
  }
}
BENCHMARK(Ebur128Loudness4MinStereo)->Unit(benchmark::kMillisecond);

void SongTruePeak10MSamples(benchmark::State& state) {
  const auto& b = fourMinutes();
  for (auto _ : state) benchmark::DoNotOptimize(SongMaster::truePeak(b.channels[0].data(), 10'000'000));
}
BENCHMARK(SongTruePeak10MSamples)->Unit(benchmark::kMillisecond);

void SongMasterProcess4MinStereo(benchmark::State& state) {
  for (auto _ : state) {
    SongMaster::Buffer copy = fourMinutes();
    benchmark::DoNotOptimize(SongMaster::process(std::move(copy)).report);
  }
}
BENCHMARK(SongMasterProcess4MinStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
