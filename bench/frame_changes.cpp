// A recording's frame changes: a 10-minute 1080p30 camera file sampled to 32 × 32
// grey 3 times a second and compared frame to frame (RecipeMedia::frameChanges),
// beside `ffmpeg -vf fps=3,scale=32:32,format=gray -f null -` on the same file,
// which only decodes and scales (target: no slower). Each figure is the best and the
// median of BV_BENCH_ROUNDS rounds (5 unless set), with the load average. The file
// is made once and kept in the build folder; BV_BENCH_MINUTES makes it shorter for
// a quick look.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Timing.h"
#include "recorded/RecipeMedia.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* name, const std::vector<double>& seconds) {
  std::printf("%-44s min %10.3f  median %10.3f s\n", name, bench::minimum(seconds), bench::median(seconds));
}

int minutes() {
  const char* value = std::getenv("BV_BENCH_MINUTES");
  const int m = value != nullptr ? std::atoi(value) : 0;
  return m > 0 ? m : 10;
}

}  // namespace

int main() {
  const int rounds = bench::rounds(5);
  const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-recipes" / std::to_string(minutes());
  fs::create_directories(folder);
  const fs::path camera = folder / "camera.mov";
  if (!fs::exists(camera)) {
    const fs::path part = folder / "camera-part.mov";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30,noise=alls=2:allf=t", "-t",
                     std::to_string(minutes() * 60), "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt",
                     "yuv420p", part.string()});
    fs::rename(part, camera);
  }
  const double durationMs = minutes() * 60000.0;
  std::vector<bench::Run> ours, theirs;
  std::vector<double> loads;
  std::size_t samples = 0;
  for (int r = 0; r < rounds; ++r) {
    loads.push_back(bench::loadAverage());
    bench::Run run;
    run.wallSeconds = secondsOf([&] { samples = RecipeMedia::frameChanges(camera, durationMs, 3).size(); });
    ours.push_back(run);
    bench::Run other;
    other.wallSeconds = secondsOf([&] {
      const auto done = testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", camera.string(), "-vf",
                                             "fps=3,scale=32:32,format=gray", "-f", "null", "-"});
      if (done.status != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", done.err.c_str());
    });
    theirs.push_back(other);
  }
  const auto a = bench::figures(ours, &bench::Run::wallSeconds);
  const auto b = bench::figures(theirs, &bench::Run::wallSeconds);
  std::printf("frame changes, %d min 1080p30, %zu samples\n", minutes(), samples);
  report("  RecipeMedia::frameChanges", a);
  report("  ffmpeg -vf fps=3,scale=32:32,format=gray", b);
  std::printf("  ratio of the medians %.2f, load %.1f to %.1f\n", bench::median(a) / bench::median(b),
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  return 0;
}
