// The recogniser on the test suite's small acoustic model (tests/fixtures/orvanta,
// an average over eight frames and a product with a 80 × 12 weight matrix): one
// window's prediction through OpenCV's dnn module, and the whole engine's real-time
// factor over ten minutes of audio (front end, windows, model, decoding, stitching),
// with OpenBLAS on one thread. The model folder is made in the build folder on first run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "OrvantaConstants.h"
#include "foundation/Json.h"
#include "speech/orvanta/CTCGreedyDecoder.h"
#include "speech/orvanta/IndicConformerEngine.h"

namespace {

namespace fs = std::filesystem;
using brevanto::IndicConformerEngine;
using brevanto::IndicLanguage;
using brevanto::Json;

constexpr double kSeconds = brevanto::bench::kTenMinutes;
using brevanto::bench::tenMinutes;
constexpr int kClasses = 12;
const fs::path kModel = fs::path(BV_BINARY_DIR) / "bench-data" / "orvanta-model";

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void prepareModel() {
  fs::create_directories(kModel / "IndicConformerCTC-pal8.mlpackage" / "Data");
  const auto c = brevanto::bench::modelConstants();
  writeBytes(kModel / "preprocessor.json", Json{{"sample_rate", c.sampleRate},
                                                {"n_fft", c.nFFT},
                                                {"hop_length", c.hopLength},
                                                {"win_length", c.winLength},
                                                {"n_mels", c.nMels},
                                                {"preemphasis", c.preemphasis},
                                                {"log_zero_guard", c.logZeroGuard},
                                                {"normalize_guard", c.normalizeGuard}}
                                               .dump());
  std::string floats;
  for (const auto* list : {&c.window, &c.filterbank})
    for (float v : *list) floats.append(reinterpret_cast<const char*>(&v), sizeof v);  // little-endian hosts
  writeBytes(kModel / "preprocessor.bin", floats);

  std::vector<std::string> pieces;
  std::vector<int> columns;
  for (int k = 0; k + 1 < kClasses; ++k) {
    pieces.push_back((k % 3 == 0 ? std::string(brevanto::CTCGreedyDecoder::wordMarker) : "") + "p" + std::to_string(k));
    columns.push_back(k);
  }
  columns.push_back(kClasses - 1);
  writeBytes(kModel / "assets.json", Json{{"languages", {"hi"}}, {"num_classes", kClasses}}.dump());
  writeBytes(kModel / "vocab.json", Json{{"hi", pieces}}.dump());
  writeBytes(kModel / "language_columns.json", Json{{"hi", columns}}.dump());
  fs::copy_file(fs::path(BV_SOURCE_DIR) / "tests" / "fixtures" / "orvanta" / "linear.onnx",
                kModel / "IndicConformerCTC-pal8.mlpackage" / "Data" / "model.onnx",
                fs::copy_options::overwrite_existing);
  writeBytes(kModel / "IndicConformerCTC-pal8.mlpackage" / "Manifest.json", "{}");
}

const IndicConformerEngine& engine() {
  static const IndicConformerEngine e(kModel);
  return e;
}

void BM_OrvantaWindowInference(benchmark::State& state) {
  const auto& model = engine().model();
  const auto& x = tenMinutes();
  const auto features = engine().frontend().features(std::span<const float>(x.data(), 1535 * 160 + 1));
  for (auto _ : state) benchmark::DoNotOptimize(model.logits(features, model.windowFrames()));
  state.counters["window_frames"] = model.windowFrames();
  state.counters["classes"] = model.classCount();
}
BENCHMARK(BM_OrvantaWindowInference)->Unit(benchmark::kMicrosecond);

void BM_OrvantaEngineTenMinutes(benchmark::State& state) {
  const auto& x = tenMinutes();
  double seconds = 0;
  int windows = 0;
  for (auto _ : state) {
    const auto result = engine().transcribe(x, IndicLanguage::hi);
    seconds += result.computeSeconds;
    windows = result.windowCount;
    benchmark::DoNotOptimize(result.words.data());
  }
  const double perRun = seconds / static_cast<double>(state.iterations());
  state.counters["rtf"] = perRun / kSeconds;
  state.counters["windows"] = windows;
}
BENCHMARK(BM_OrvantaEngineTenMinutes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // As in the front end's benchmark: OpenBLAS's pool of threads only costs on these
  // small products (and a busy machine makes it cost a lot), and only the
  // environment stops it once the library is loaded.
  if (const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
      threads == nullptr || std::string_view(threads) != "1") {
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
  prepareModel();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
