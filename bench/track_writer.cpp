// Writing a 1080p60 screen track with the high preset (HEVC through libx265 at
// the preset's bit rate, a key frame every 2 s, no B-frames, BT.709, fragmented
// QuickTime), side by side with the ffmpeg command line encoding the same frames
// with the same settings (its input piped in as raw NV12, as our writer takes it).
//
// Reports frames per second through the whole file (first frame in to the file
// finished on disk) and the CPU time per frame: the process's for the writer (the
// benchmark's own frame handling included), the child's for ffmpeg; and the
// writer's speed over ffmpeg's (above 1: faster). Appends wait
// here while the writer's queue is full, to measure how much it can carry; a
// recording drops instead.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/tracks/TrackWriter.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {

using namespace brevanto;

constexpr int kWidth = 1920, kHeight = 1080, kFps = 60;
constexpr int kFrames = 600;   // 10 s of the take
constexpr int kDistinct = 60;  // pictures made once and shown by turns

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// A desktop-like picture: flat panels, text-like stripes, and a window that moves.
const std::vector<PixelBufferRef>& pictures() {
  static const std::vector<PixelBufferRef> made = [] {
    std::vector<PixelBufferRef> out;
    for (int k = 0; k < kDistinct; ++k) {
      auto p = std::make_shared<PixelBuffer>(kWidth, kHeight);
      for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p->luma() + y * p->lumaStride();
        for (int x = 0; x < kWidth; ++x) {
          const bool text = (y / 18) % 2 == 0 && (x / 7 + y / 18) % 5 != 0 && x > 200 && x < 1400;
          row[x] = static_cast<std::uint8_t>(text ? 40 + (x * 7 + y * 3) % 50 : 200 + (x / 240) * 4);
        }
        const int left = 300 + k * 12, top = 200 + k * 5;
        if (y >= top && y < top + 400) std::memset(row + left, 90 + (k % 7) * 10, 600);
      }
      for (int y = 0; y < kHeight / 2; ++y) {
        std::uint8_t* row = p->chroma() + y * p->chromaStride();
        for (int x = 0; x < kWidth; x += 2) {
          row[x] = static_cast<std::uint8_t>(128 + (x / 64) % 16);
          row[x + 1] = static_cast<std::uint8_t>(128 - (y / 32) % 16);
        }
      }
      out.push_back(std::move(p));
    }
    return out;
  }();
  return made;
}

TakeTime frameTime(int k) { return TakeTime(static_cast<std::int64_t>(k) * 1'000'000'000 / kFps); }

struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds
  double megabytes = 0;
  bool ok = false;
};

Run writeWithTrackWriter() {
  const PixelSize size{kWidth, kHeight};
  const auto preset = RecordingPreset::high;
  {
    testing::ScratchFolder scratch;
    SerialQueue queue("bench-track");
    TrackWriter writer(
        scratch / "screen.mov",
        TrackWriter::Video{codec(preset), size, framesPerSecond(preset), screenBitRate(preset, size), {}}, queue);
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    queue
        .run([&] {
          for (int k = 0; k < kFrames; ++k)
            while (!writer.append(pictures()[k % kDistinct], frameTime(k)))
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
        })
        .waitForFinished();
    const bool done = writer.finish(frameTime(kFrames)).result();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Run{wall, processCpuSeconds() - cpu,
               static_cast<double>(std::filesystem::file_size(scratch / "screen.mov")) / 1e6, done};
  }
}

// The ffmpeg command line with the writer's settings, fed the same frames on its
// standard input.
Run writeWithFfmpeg() {
  const PixelSize size{kWidth, kHeight};
  const auto bitrate = std::to_string(static_cast<std::int64_t>(screenBitRate(RecordingPreset::high, size)));
  {
    testing::ScratchFolder scratch;
    const std::string out = (scratch / "screen.mov").string();
    std::vector<std::string> args{"ffmpeg",
                                  "-v",
                                  "error",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  "nv12",
                                  "-s",
                                  std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "-r",
                                  std::to_string(kFps),
                                  "-i",
                                  "-",
                                  "-c:v",
                                  "libx265",
                                  "-preset",
                                  "ultrafast",
                                  "-x265-params",
                                  "log-level=error:open-gop=0:repeat-headers=0",
                                  "-g",
                                  std::to_string(2 * kFps),
                                  "-bf",
                                  "0",
                                  "-b:v",
                                  bitrate,
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-color_primaries",
                                  "bt709",
                                  "-color_trc",
                                  "bt709",
                                  "-colorspace",
                                  "bt709",
                                  "-color_range",
                                  "tv",
                                  "-tag:v",
                                  "hvc1",
                                  "-movflags",
                                  "+frag_keyframe+empty_moov+delay_moov+default_base_moof",
                                  "-frag_duration",
                                  "2000000",
                                  "-y",
                                  out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int input[2];
    if (::pipe(input) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    ::signal(SIGPIPE, SIG_IGN);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
      ::close(input[1]);
      return {};
    }
    bool fed = true;
    for (int k = 0; k < kFrames && fed; ++k) {
      const PixelBuffer& p = *pictures()[k % kDistinct];
      for (int y = 0; y < kHeight && fed; ++y) fed = ::write(input[1], p.luma() + y * p.lumaStride(), kWidth) == kWidth;
      for (int y = 0; y < kHeight / 2 && fed; ++y)
        fed = ::write(input[1], p.chroma() + y * p.chromaStride(), kWidth) == kWidth;
    }
    ::close(input[1]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = fed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return Run{wall, seconds(usage.ru_utime) + seconds(usage.ru_stime),
               ok ? static_cast<double>(std::filesystem::file_size(out)) / 1e6 : 0, ok};
  }
}

// Both, one after the other in each repetition, so that both meet the same load
// on the machine. The time is the writer's; "vs_ffmpeg" is its speed over ffmpeg's.
void HighPreset1080p60BesideFfmpeg(benchmark::State& state) {
  pictures();
  for (auto _ : state) {
    const Run ours = writeWithTrackWriter();
    const Run theirs = writeWithFfmpeg();
    if (!ours.ok || !theirs.ok) return state.SkipWithError("a track did not finish");
    state.SetIterationTime(ours.wall);
    state.counters["fps"] = kFrames / ours.wall;
    state.counters["cpu_ms_per_frame"] = ours.cpu * 1000 / kFrames;
    state.counters["MB"] = ours.megabytes;
    state.counters["ffmpeg_fps"] = kFrames / theirs.wall;
    state.counters["ffmpeg_cpu_ms_per_frame"] = theirs.cpu * 1000 / kFrames;
    state.counters["ffmpeg_MB"] = theirs.megabytes;
    state.counters["vs_ffmpeg"] = theirs.wall / ours.wall;
  }
}

BENCHMARK(HighPreset1080p60BesideFfmpeg)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
