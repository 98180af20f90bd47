// The camera tools' two reads of a take's camera, each beside the ffmpeg command
// line doing the decoding a person would script for the same frames, side by side
// in one run:
//
// - find_gestures' scan: 4 frames a second scaled to 640 pixels through the hand
//   networks, beside ffmpeg keeping the same frames at 640 pixels as RGBA;
// - match_colors' face samples of two angles: eight moments of each file at most
//   960 pixels a side through the face detector, beside one ffmpeg -ss per moment
//   and file writing the same frame at that size.
//
// The two angles are made once with ffmpeg, 1280 × 720 at 30 frames a second: the
// tests' drawn face on the main camera, and the same face with its red dimmed and
// its blue raised on the side camera, so that every moment of both is measured. The
// palm network finds no hand there: the scan's cost is its decoding and one palm
// pass a sample. BV_CAMERA_BENCH_SECONDS sets their length (600 unless set: the
// scan's cap of 2400 samples). ratio is ours over ffmpeg's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/checks/ChecksTestSupport.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/FaceColorMatch.h"
#include "recorded/HandGestures.h"

using namespace brevanto;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds() {
  const char* s = std::getenv("BV_CAMERA_BENCH_SECONDS");
  const double asked = s ? std::atof(s) : 600;
  return asked > 1 ? asked : 600;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool ran(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string stem(const std::string& name) {
  return "bench-camera-" + name + "-" + std::to_string(static_cast<int>(seconds())) + "s-" + std::to_string(::getpid());
}

// The drawn face the cascade finds, as a picture file for ffmpeg to loop.
const fs::path& facePicture() {
  static const fs::path file = [] {
    const fs::path f = fs::temp_directory_path() / (stem("face") + ".png");
    const QImage face = testing::drawnFace(1280, 720, QRectF(1280 * 0.38, 720 * 0.2, 1280 * 0.24, 720 * 0.5));
    return face.save(QString::fromStdString(f.string())) ? f : fs::path();
  }();
  return file;
}

// One angle: the face looped for the bench's length, through `filter`.
fs::path recording(const std::string& name, const std::string& filter) {
  const fs::path f = fs::temp_directory_path() / (stem(name) + ".mov");
  if (facePicture().empty()) return {};
  const std::string command = "ffmpeg -nostdin -loglevel error -y -loop 1 -framerate 30 -i " + quoted(facePicture()) +
                              " -vf " + filter + ",format=yuv420p -t " + std::to_string(seconds()) +
                              " -c:v libx264 -preset ultrafast -g 60 -threads 3 " + quoted(f);
  return ran(command) ? f : fs::path();
}

const fs::path& mainCamera() {
  static const fs::path file = recording("main", "null");
  return file;
}
const fs::path& sideCamera() {
  static const fs::path file = recording("side", "colorchannelmixer=rr=0.8:bb=1.15");
  return file;
}

void BM_CameraReadsBesideFfmpeg(benchmark::State& state) {
  const auto hands = standardHandPoseDetector();
  const auto faces = HaarFaceDetector::shared();
  if (mainCamera().empty() || sideCamera().empty() || !hands || !faces) {
    state.SkipWithError("the recordings, the hand networks or the face detector are missing");
    return;
  }
  const std::vector<std::pair<double, double>> whole{{0, seconds() * 1000 - 250}};
  const auto samples = GestureFinder::sampleTimes(whole, GestureFinder::kMostSamples, GestureFinder::kStepMs);
  const std::string decodeAt640 = "ffmpeg -nostdin -loglevel error -i " + quoted(mainCamera()) +
                                  " -vf fps=4,scale=640:-2:flags=area,format=rgba -f null -";
  const std::vector<double> moments = FaceColorMatch::sampleTimes(seconds());
  double scanS = 0, decodeS = 0, coloursS = 0, extractS = 0;
  std::size_t gestures = 0;
  bool matched = false;
  for (auto _ : state) {
    auto start = Clock::now();
    gestures = findGestures(mainCamera(), whole, GestureFinder::kMostSamples, GestureFinder::kStepMs, *hands).size();
    scanS = since(start);

    start = Clock::now();
    if (!ran(decodeAt640)) {
      state.SkipWithError("ffmpeg could not decode the recording");
      return;
    }
    decodeS = since(start);

    start = Clock::now();
    matched = FaceColorMatch::colorFix(mainCamera(), sideCamera(), seconds(), *faces).has_value();
    coloursS = since(start);

    start = Clock::now();
    for (const fs::path* file : {&mainCamera(), &sideCamera()})
      for (const double at : moments)
        if (!ran("ffmpeg -nostdin -loglevel error -ss " + std::to_string(at) + " -i " + quoted(*file) +
                 " -frames:v 1 -vf scale=" + std::to_string(FaceColorMatch::kLargestSide) +
                 ":-2,format=rgba -f rawvideo -y /dev/null")) {
          state.SkipWithError("ffmpeg could not extract a frame");
          return;
        }
    extractS = since(start);
    state.SetIterationTime(scanS + coloursS);
  }
  if (!matched) state.SkipWithError("the face was not found in both angles, so only one was sampled");
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["recording_s"] = seconds();
  state.counters["scan_samples"] = static_cast<double>(samples.size());
  state.counters["gestures"] = static_cast<double>(gestures);
  state.counters["gesture_scan_s"] = scanS;
  state.counters["ffmpeg_640_decode_s"] = decodeS;
  state.counters["gesture_ratio"] = scanS / decodeS;
  state.counters["colour_moments"] = 2.0 * static_cast<double>(moments.size());
  state.counters["colour_samples_s"] = coloursS;
  state.counters["ffmpeg_extract_s"] = extractS;
  state.counters["colour_ratio"] = coloursS / extractS;
  state.counters["load"] = load[0];
}

}  // namespace

BENCHMARK(BM_CameraReadsBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  for (const fs::path* file : {&facePicture(), &mainCamera(), &sideCamera()})
    if (!file->empty()) fs::remove(*file, ec);
  benchmark::Shutdown();
  return 0;
}
