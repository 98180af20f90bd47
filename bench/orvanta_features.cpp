// Log-mel features of ten minutes of 16 kHz audio on one core: the real-time
// factor, and how the time splits between the FFTs, the mel product and the rest
// (pre-emphasis, extension, windowing, power, logarithm, normalisation: the floor).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include <cblas.h>
#include <fftw3.h>
#include <unistd.h>

#include "OrvantaConstants.h"
#include "speech/orvanta/EncoderWindows.h"
#include "speech/orvanta/IndicMelFrontend.h"

namespace {

using brevanto::IndicMelFrontend;
using brevanto::IndicPreprocessorConstants;
using brevanto::bench::modelConstants;

constexpr double kSeconds = brevanto::bench::kTenMinutes;
constexpr std::size_t kSamples = brevanto::bench::kTenMinutesSamples;
using brevanto::bench::tenMinutes;

void singleThreaded() { openblas_set_num_threads(1); }

double secondsOf(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two costs the front end cannot avoid, measured alone with the same sizes:
// one 512-point real FFT per frame and the filterbank product in blocks of frames.
struct Kernels {
  double fftSeconds = 0;
  double melSeconds = 0;
};

Kernels kernelSeconds(const IndicPreprocessorConstants& c, std::size_t frames) {
  const std::size_t nfft = static_cast<std::size_t>(c.nFFT), bins = nfft / 2 + 1;
  float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * nfft));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(c.nFFT, in, out, FFTW_MEASURE);
  const auto& x = tenMinutes();
  Kernels k;
  std::copy_n(x.data(), nfft, in);
  k.fftSeconds = secondsOf([&] {
    for (std::size_t t = 0; t < frames; ++t) {
      fftwf_execute(plan);
      benchmark::DoNotOptimize(out[1][0]);
    }
  });
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);

  constexpr std::size_t block = 256;  // the front end's block of frames
  std::vector<float> power(block * bins, 1.0f), energies(static_cast<std::size_t>(c.nMels) * frames);
  k.melSeconds = secondsOf([&] {
    for (std::size_t t0 = 0; t0 < frames; t0 += block) {
      const std::size_t count = std::min(block, frames - t0);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, c.nMels, static_cast<int>(count), static_cast<int>(bins),
                  1.0f, c.filterbank.data(), static_cast<int>(bins), power.data(), static_cast<int>(bins), 0.0f,
                  energies.data() + t0, static_cast<int>(frames));
    }
    benchmark::DoNotOptimize(energies.data());
  });
  return k;
}

void BM_OrvantaFeaturesTenMinutes(benchmark::State& state) {
  singleThreaded();
  const IndicMelFrontend frontend(modelConstants());
  const auto& x = tenMinutes();
  double total = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    total += secondsOf([&] { benchmark::DoNotOptimize(frontend.features(x)); });
    ++runs;
  }
  const double perRun = total / static_cast<double>(runs);
  const std::size_t frames = kSamples / 160 + 1;
  Kernels best{1e9, 1e9};
  for (int i = 0; i < 3; ++i) {
    const Kernels k = kernelSeconds(frontend.constants(), frames);
    best.fftSeconds = std::min(best.fftSeconds, k.fftSeconds);
    best.melSeconds = std::min(best.melSeconds, k.melSeconds);
  }
  state.counters["realtime_x"] = kSeconds / perRun;
  state.counters["fft_share"] = best.fftSeconds / perRun;
  state.counters["mel_share"] = best.melSeconds / perRun;
  state.counters["floor_share"] = std::max(0.0, 1.0 - (best.fftSeconds + best.melSeconds) / perRun);
}
BENCHMARK(BM_OrvantaFeaturesTenMinutes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The engine's way: one call per encoder window of the same ten minutes.
void BM_OrvantaFeaturesByWindow(benchmark::State& state) {
  singleThreaded();
  const IndicMelFrontend frontend(modelConstants());
  const auto& x = tenMinutes();
  const auto windows = brevanto::WindowPlanner::plan(static_cast<int>(kSamples / 160 + 1));
  for (auto _ : state) {
    for (const auto& w : windows) {
      const std::size_t from = static_cast<std::size_t>(w.start) * 160;
      const std::size_t to = std::min(static_cast<std::size_t>(w.start + w.validFrames - 1) * 160 + 1, kSamples);
      benchmark::DoNotOptimize(frontend.features(std::span<const float>(x.data() + from, to - from)));
    }
  }
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["windows"] = static_cast<double>(windows.size());
}
BENCHMARK(BM_OrvantaFeaturesByWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS starts its pool of threads when it is loaded, and only the environment
  // stops that: run again with one thread asked for. Should that fail, the work
  // still stays on one thread through openblas_set_num_threads.
  if (const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
      threads == nullptr || std::string_view(threads) != "1") {
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
  singleThreaded();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
