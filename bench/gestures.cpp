// The gesture scan of a 720p camera recording (4 frames a second at 640 pixels
// through the hand networks) beside its parts: decoding the same frames alone, and
// one bare forward pass of each hand network. The recording is made once with
// FFmpeg: the astronaut photograph, still, for BV_GESTURE_BENCH_SECONDS (default
// 600: 2400 samples).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/hands/HandLandmarker.h"
#include "recorded/HandGestures.h"

using namespace brevanto;

namespace {

namespace fs = std::filesystem;

double seconds() {
  const char* s = std::getenv("BV_GESTURE_BENCH_SECONDS");
  return s ? std::atof(s) : 600;
}

const fs::path& camera() {
  static const fs::path file = [] {
    const fs::path f = fs::temp_directory_path() / ("bench-gestures-" + std::to_string(static_cast<int>(seconds())) +
                                                    "s-" + std::to_string(::getpid()) + ".mov");
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -loop 1 -framerate 30 -i "
        "/usr/lib/python3/dist-packages/skimage/data/astronaut.png -t " +
        std::to_string(seconds()) + " -vf scale=1280:720,format=yuv420p -c:v libx264 -preset ultrafast -g 30 '" +
        f.string() + "'";
    if (std::system(command.c_str()) != 0) return fs::path();
    return f;
  }();
  return file;
}

struct NoHands : HandPoseDetector {
  std::vector<GestureFinder::HandJoints> hands(const VideoFrame&) override { return {}; }
};

void scan(benchmark::State& state, HandPoseDetector& detector) {
  const std::vector<std::pair<double, double>> whole{{0, seconds() * 1000 - 250}};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        findGestures(camera(), whole, GestureFinder::kMostSamples, GestureFinder::kStepMs, detector));
  state.counters["samples"] = static_cast<double>(
      GestureFinder::sampleTimes(whole, GestureFinder::kMostSamples, GestureFinder::kStepMs).size());
}

void BM_GestureScan(benchmark::State& state) {
  const auto detector = standardHandPoseDetector();
  if (camera().empty() || !detector) {
    state.SkipWithError("the recording or the hand networks are missing");
    return;
  }
  scan(state, *detector);
}

void BM_DecodeSameFrames(benchmark::State& state) {
  if (camera().empty()) {
    state.SkipWithError("the recording is missing");
    return;
  }
  NoHands none;
  scan(state, none);
}

void BM_PalmDetectorForward(benchmark::State& state) {
  const auto net = hands::HandLandmarker::shared();
  if (!net) {
    state.SkipWithError("the hand networks are missing");
    return;
  }
  const std::vector<float> input(3 * hands::kPalmInputSide * hands::kPalmInputSide, 0.5f);
  std::vector<float> boxes, scores;
  for (auto _ : state) net->runPalmDetector(input.data(), boxes, scores);
}

void BM_LandmarkForward(benchmark::State& state) {
  const auto net = hands::HandLandmarker::shared();
  if (!net) {
    state.SkipWithError("the hand networks are missing");
    return;
  }
  const std::vector<float> input(3 * hands::kLandmarkInputSide * hands::kLandmarkInputSide, 0.5f);
  std::vector<float> joints;
  float score = 0;
  for (auto _ : state) net->runLandmarks(input.data(), joints, score);
}

}  // namespace

BENCHMARK(BM_GestureScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DecodeSameFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PalmDetectorForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandmarkForward)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  if (!camera().empty()) fs::remove(camera(), ec);
  benchmark::Shutdown();
  return 0;
}
