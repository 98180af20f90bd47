// The gesture scan of a 720p camera recording (4 frames a second at 640 pixels
// through the hand networks) beside its parts: FFmpeg decoding the same frames, our
// decoding alone, and the hand networks' bare forward passes. The recording is made once with
// FFmpeg: the astronaut photograph, still, for BV_GESTURE_BENCH_SECONDS (default
// 600: 2400 samples).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The median of `runs` calls' wall time, in seconds.
template <typename F>
double medianCall(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The bare passes of a scan spread over `workers` threads as the scan spreads them
// (one copy of the networks a thread): `palms` palm passes and `landmarks` landmark
// passes, in seconds of wall time.
double spreadPasses(hands::HandLandmarker& net, std::size_t workers, long palms, long landmarks) {
  std::atomic<long> nextPalm{0}, nextLandmark{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      const std::vector<float> palmInput(3 * hands::kPalmInputSide * hands::kPalmInputSide, 0.5f);
      const std::vector<float> landmarkInput(3 * hands::kLandmarkInputSide * hands::kLandmarkInputSide, 0.5f);
      std::vector<float> boxes, scores, joints;
      float handScore = 0;
      while (nextPalm.fetch_add(1) < palms) net.runPalmDetector(palmInput.data(), boxes, scores);
      while (nextLandmark.fetch_add(1) < landmarks) net.runLandmarks(landmarkInput.data(), joints, handScore);
    });
  for (auto& t : threads) t.join();
  return since(start);
}

// The sides of the target in one run, each repetition measuring all of them: our
// scan; FFmpeg's own tool decoding the recording and keeping 4 frames a second
// scaled to 640 pixels as RGBA; the networks' bare forward time for that scan (a
// palm pass per sample plus the landmark passes the scan made, each at the median
// of 20 calls measured right after); and those passes run for real, spread over the
// scan's readers. share is the scan over decode plus forward; the target is a share
// of 2 or less. spread_share is the scan over the spread passes: what the scan adds
// to the networks' own cost on the same threads.
void BM_ScanBesideItsParts(benchmark::State& state) {
  const auto detector = standardHandPoseDetector();
  const auto net = hands::HandLandmarker::shared();
  if (camera().empty() || !detector || !net) {
    state.SkipWithError("the recording or the hand networks are missing");
    return;
  }
  const std::vector<std::pair<double, double>> whole{{0, seconds() * 1000 - 250}};
  const auto samples = GestureFinder::sampleTimes(whole, GestureFinder::kMostSamples, GestureFinder::kStepMs).size();
  const std::string decode = "ffmpeg -nostdin -loglevel error -i '" + camera().string() +
                             "' -vf fps=4,scale=640:-2:flags=area,format=rgba -f null -";
  const std::vector<float> palmInput(3 * hands::kPalmInputSide * hands::kPalmInputSide, 0.5f);
  const std::vector<float> landmarkInput(3 * hands::kLandmarkInputSide * hands::kLandmarkInputSide, 0.5f);
  std::vector<float> boxes, scores, joints;
  float handScore = 0;
  double scanS = 0, decodeS = 0, forwardS = 0, spreadS = 0;
  long passes = 0;
  for (auto _ : state) {
    const long before = net->landmarkPasses();
    auto start = Clock::now();
    benchmark::DoNotOptimize(
        findGestures(camera(), whole, GestureFinder::kMostSamples, GestureFinder::kStepMs, *detector));
    scanS = since(start);
    passes = net->landmarkPasses() - before;
    start = Clock::now();
    if (std::system(decode.c_str()) != 0) {
      state.SkipWithError("FFmpeg could not decode the recording");
      return;
    }
    decodeS = since(start);
    const double palm = medianCall(20, [&] { net->runPalmDetector(palmInput.data(), boxes, scores); });
    const double landmark = medianCall(20, [&] { net->runLandmarks(landmarkInput.data(), joints, handScore); });
    forwardS = static_cast<double>(samples) * palm + static_cast<double>(passes) * landmark;
    spreadS = spreadPasses(*net, detector->concurrentCalls(), static_cast<long>(samples), passes);
    state.SetIterationTime(scanS);
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["landmark_passes"] = static_cast<double>(passes);
  state.counters["scan_s"] = scanS;
  state.counters["ffmpeg_decode_s"] = decodeS;
  state.counters["bare_forward_s"] = forwardS;
  state.counters["share"] = scanS / (decodeS + forwardS);
  state.counters["readers"] = static_cast<double>(detector->concurrentCalls());
  state.counters["spread_forward_s"] = spreadS;
  state.counters["spread_share"] = scanS / spreadS;
  state.counters["load"] = load[0];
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

double smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_ScanBesideItsParts)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", smallest);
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
