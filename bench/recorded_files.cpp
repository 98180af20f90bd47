// Work on recorded files beside FFmpeg's command-line tool, on the same files:
// - the change scan of a 10-minute 1080p30 screen recording next to
//   `ffmpeg -i screen.mov -vf "select='gt(scene,0.3)'" -f null -`, which decodes
//   the same file: at least as fast;
// - measuring the face of a one-minute 720p camera (every 250 ms step) next to a
//   bare decode of the same steps, `ffmpeg -i camera.mov -vf fps=4,scale=640:-2
//   -f null -`: the difference is the detector's;
// - upscaling a 20-second 640×360 clip next to `ffmpeg -vf
//   scale=iw*2:ih*2:flags=lanczos,unsharp=3:3:0.35 -c:v libx265` at the same
//   (default) preset with the sound copied: at least as fast;
// - matching a second 1080p camera's colour to the main one's by the face (eight
//   moments of each 10-minute angle) next to ffmpeg decoding the same 16 frames,
//   one `ffmpeg -ss T -i angle.mov -frames:v 1 -f null -` each.
// - the 30 stills auto_zoom's smart targets send, each the frame 120 ms before a
//   click spread over the 10-minute screen recording, at most 1280 pixels and as
//   JPEG, next to `ffmpeg -ss T -i screen.mov -frames:v 1 -f null -` at the same
//   times.
// The sides run in turn, BV_BENCH_ROUNDS rounds (3 unless set), reporting the best
// and the median with the load average. The sources are made once and kept in the
// build folder; BV_BENCH_MINUTES makes the screen recording shorter.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Timing.h"
#include "platform/faces/FaceDetector.h"
#include "platform/saliency/SalientObjects.h"
#include "recorded/ChangeZoom.h"
#include "recorded/FaceColorMatch.h"
#include "recorded/FaceTrackMeasure.h"
#include "recorded/SmartZoom.h"
#include "recorded/Upscaler.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

int minutes() {
  const char* value = std::getenv("BV_BENCH_MINUTES");
  const int m = value != nullptr ? std::atoi(value) : 0;
  return m > 0 ? m : 10;
}

fs::path sourceFolder() {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-recorded-files";
  fs::create_directories(folder);
  return folder;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A screen-like recording: a still page, a panel that comes and goes every 7 s and
// a small box moving like a pointer, as the recorder's H.264.
const fs::path& screenSource() {
  static const fs::path file = [] {
    const fs::path f = sourceFolder() / ("screen-" + std::to_string(minutes()) + "min.mov");
    if (!fs::exists(f))
      testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xe8e8e8:s=1920x1080:r=30", "-vf",
                       "drawbox=x=1200:y=200:w=500:h=400:color=0x2050a0:t=fill:enable='lt(mod(t,14),7)',"
                       "drawbox=x='mod(t*200,1800)':y=700:w=24:h=24:color=black:t=fill",
                       "-t", std::to_string(minutes() * 60), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                       "yuv420p", f.string()});
    return f;
  }();
  return file;
}

// The astronaut photograph of python3-skimage moving across a 720p camera.
const fs::path& cameraSource() {
  static const fs::path file = [] {
    const fs::path f = sourceFolder() / "camera.mov";
    const fs::path raw = sourceFolder() / "astronaut.rgb";
    if (!fs::exists(raw))
      testing::runTool(
          {"/usr/bin/python3", "-c",
           "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
           raw.string()});
    if (!fs::exists(f))
      testing::ffmpeg({"-f",
                       "lavfi",
                       "-i",
                       "color=c=0x304050:s=1280x720:r=30:d=60",
                       "-f",
                       "rawvideo",
                       "-pix_fmt",
                       "rgb24",
                       "-s",
                       "512x512",
                       "-i",
                       raw.string(),
                       "-filter_complex",
                       "[1]scale=720:720[a];[0][a]overlay=x='mod(t*40,560)':y=0",
                       "-c:v",
                       "libx264",
                       "-preset",
                       "veryfast",
                       "-pix_fmt",
                       "yuv420p",
                       f.string()});
    return f;
  }();
  return file;
}

const fs::path& smallClip() {
  static const fs::path file = [] {
    const fs::path f = sourceFolder() / "small.mp4";
    if (!fs::exists(f))
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=20", "-f", "lavfi", "-i",
                       "sine=frequency=330:sample_rate=48000:d=20", "-c:v", "libx264", "-preset", "veryfast",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", f.string()});
    return f;
  }();
  return file;
}

// The astronaut photograph of python3-skimage still in a 1080p camera, the other
// angle tinted: BV_BENCH_MINUTES long each.
fs::path faceAngle(const std::string& name, const std::string& filter) {
  const fs::path f = sourceFolder() / (name + "-" + std::to_string(minutes()) + "min.mov");
  const fs::path raw = sourceFolder() / "astronaut.rgb";
  if (!fs::exists(raw))
    testing::runTool({"/usr/bin/python3", "-c",
                      "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
                      raw.string()});
  if (!fs::exists(f))
    testing::ffmpeg({"-f",
                     "lavfi",
                     "-i",
                     "color=c=0x304050:s=1920x1080:r=30:d=" + std::to_string(minutes() * 60),
                     "-f",
                     "rawvideo",
                     "-pix_fmt",
                     "rgb24",
                     "-s",
                     "512x512",
                     "-i",
                     raw.string(),
                     "-filter_complex",
                     "[1]scale=900:900[a];[0][a]overlay=x=500:y=90," + filter,
                     "-c:v",
                     "libx264",
                     "-preset",
                     "veryfast",
                     "-pix_fmt",
                     "yuv420p",
                     f.string()});
  return f;
}

bench::Run ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> command{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  command.insert(command.end(), args.begin(), args.end());
  const auto start = Clock::now();
  const auto run = testing::runCommand(command, std::chrono::hours(4));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

template <class Work>
bench::Run timed(Work work) {
  const auto start = Clock::now();
  bench::Run run;
  run.output = work();
  run.wallSeconds = since(start);
  return run;
}

void report(benchmark::State& state, const std::vector<std::vector<bench::Run>>& runs,
            const std::vector<double>& loads) {
  const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
  state.SetIterationTime(bench::median(mine));
  state.counters["ours_best_s"] = bench::minimum(mine);
  state.counters["ours_median_s"] = bench::median(mine);
  state.counters["ffmpeg_best_s"] = bench::minimum(reference);
  state.counters["ffmpeg_median_s"] = bench::median(reference);
  state.counters["load"] = bench::median(loads);
}

void BM_ScreenChangeScan(benchmark::State& state) {
  const fs::path screen = screenSource();
  const double durationMs = minutes() * 60000.0;
  for (auto _ : state) {
    std::vector<double> loads;
    std::size_t found = 0;
    const auto runs = bench::interleaved(
        bench::rounds(3),
        {[&] {
           return timed([&] {
             SpectralResidualSaliency saliency;
             found = ChangeZoom::changes(screen, durationMs, saliency).size();
             return std::to_string(found);
           });
         },
         [&] {
           return ffmpeg({"-i", screen.string(), "-vf", "select='gt(scene,0.3)'", "-f", "null", "-"});
         }},
        &loads);
    report(state, runs, loads);
    state.counters["changes"] = static_cast<double>(found);
  }
}

void BM_SmartZoomStills(benchmark::State& state) {
  const fs::path screen = screenSource();
  std::vector<double> times;
  for (int i = 0; i < kSmartZoomClicks; ++i)
    times.push_back(std::max(0.0, (i + 0.5) * minutes() * 60000.0 / kSmartZoomClicks - kSmartZoomLeadMs));
  for (auto _ : state) {
    std::vector<double> loads;
    std::size_t sent = 0;
    const auto runs = bench::interleaved(bench::rounds(3),
                                         {[&] {
                                            return timed([&] {
                                              auto frames = recordingZoomFrames(screen);
                                              std::vector<CursorTrack::Click> clicks;
                                              for (const double t : times)
                                                clicks.push_back({t + kSmartZoomLeadMs, 960, 540});
                                              sent = 0;
                                              for (const auto& batch : smartZoomBatches(clicks))
                                                sent += grabZoomTargetBatch(batch, *frames, 1920, 1080).images.size();
                                              return std::to_string(sent);
                                            });
                                          },
                                          [&] {
                                            bench::Run all;
                                            for (const double t : times)
                                              all.wallSeconds +=
                                                  ffmpeg({"-ss", fmt::format("{:.3f}", t / 1000), "-i", screen.string(),
                                                          "-frames:v", "1", "-f", "null", "-"})
                                                      .wallSeconds;
                                            return all;
                                          }},
                                         &loads);
    report(state, runs, loads);
    state.counters["stills"] = static_cast<double>(sent);
  }
}

void BM_FaceMeasure(benchmark::State& state) {
  const fs::path camera = cameraSource();
  auto detector = HaarFaceDetector::shared();
  if (!detector) {
    state.SkipWithError("no face cascades");
    return;
  }
  for (auto _ : state) {
    std::vector<double> loads;
    int faces = 0;
    const auto runs =
        bench::interleaved(bench::rounds(3),
                           {[&] {
                              testing::ScratchFolder scratch;
                              fs::copy_file(camera, scratch / "camera.mov");
                              return timed([&] {
                                FaceMeasureReport r;
                                measureFaceTrack("camera.mov", scratch.path(), {{0, 60000}}, *detector, &r);
                                faces = r.facesFound;
                                return std::to_string(r.facesFound);
                              });
                            },
                            [&] {
                              return ffmpeg({"-i", camera.string(), "-vf", "fps=4,scale=640:-2", "-f", "null", "-"});
                            }},
                           &loads);
    report(state, runs, loads);
    state.counters["faces"] = faces;
  }
}

void BM_Upscale(benchmark::State& state) {
  const fs::path clip = smallClip();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(3),
        {[&] {
           testing::ScratchFolder scratch;
           return timed([&] {
             Upscaler::upscale(clip, scratch / "big.mov");
             return std::string();
           });
         },
         [&] {
           testing::ScratchFolder scratch;
           return ffmpeg({"-i", clip.string(), "-vf", "scale=iw*2:ih*2:flags=lanczos,unsharp=3:3:0.35", "-c:v",
                          "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "copy",
                          (scratch / "big.mov").string()});
         }},
        &loads);
    report(state, runs, loads);
  }
}

void BM_ColorMatch(benchmark::State& state) {
  const fs::path main = faceAngle("angle-main", "null");
  const fs::path other = faceAngle("angle-tinted", "colorchannelmixer=rr=0.85:bb=1.1");
  auto detector = HaarFaceDetector::shared();
  if (!detector) {
    state.SkipWithError("no face cascades");
    return;
  }
  const double seconds = minutes() * 60.0;
  for (auto _ : state) {
    std::vector<double> loads;
    std::string gains;
    const auto runs = bench::interleaved(
        bench::rounds(3),
        {[&] {
           return timed([&] {
             const auto fix = FaceColorMatch::colorFix(main, other, seconds, *detector);
             gains = fix ? fmt::format("{:.3f} {:.3f} {:.3f}", fix->red, fix->green, fix->blue) : "none";
             return gains;
           });
         },
         [&] {
           bench::Run all;
           for (const auto& file : {main, other})
             for (const double t : FaceColorMatch::sampleTimes(seconds))
               all.wallSeconds +=
                   ffmpeg({"-ss", fmt::format("{:.3f}", t), "-i", file.string(), "-frames:v", "1", "-f", "null", "-"})
                       .wallSeconds;
           return all;
         }},
        &loads);
    report(state, runs, loads);
    state.SetLabel("gains " + gains);
  }
}

BENCHMARK(BM_ScreenChangeScan)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SmartZoomStills)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FaceMeasure)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Upscale)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ColorMatch)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
