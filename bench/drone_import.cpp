// The drone import's file work, each beside the tool a person would use instead:
// joining a recording the drone split into two 1 GB parts (DroneImport::join, a
// stream copy into QuickTime) beside `cp` of the same bytes and `ffmpeg -f concat
// -c copy`, and reading a 200-file card (DroneImport::group: every file's facts,
// flight log and recognition) beside `ffprobe` run over the same files. Each figure
// is the best and the median of BV_BENCH_ROUNDS rounds (3 unless set), with the
// load average. BV_BENCH_PART_MB sets the part size (1024 unless set). Everything
// is made in a scratch folder under /tmp and removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Timing.h"
#include "director/DroneImport.h"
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

int partMegabytes() {
  const char* value = std::getenv("BV_BENCH_PART_MB");
  const int m = value != nullptr ? std::atoi(value) : 0;
  return m > 0 ? m : 1024;
}

void runOrSay(const std::vector<std::string>& command) {
  const auto done = testing::runCommand(command);
  if (done.status != 0) std::fprintf(stderr, "%s failed: %s\n", command[0].c_str(), done.err.c_str());
}

struct Scratch {
  fs::path path = fs::path("/tmp") / ("bench-drone-import-" + std::to_string(getpid()));
  Scratch() { fs::create_directories(path); }
  ~Scratch() { fs::remove_all(path); }
};

}  // namespace

int main() {
  const int rounds = bench::rounds(3);
  const Scratch scratch;
  const fs::path& root = scratch.path;

  // Two parts of at least the part size: a dense 10 s clip repeated by stream copy.
  const fs::path seed = root / "seed.mp4";
  testing::ffmpeg({"-f",        "lavfi",      "-i",   "testsrc2=size=1920x1080:rate=30,noise=alls=30:allf=t",
                   "-f",        "lavfi",      "-i",   "sine=f=440:r=48000",
                   "-t",        "10",         "-c:v", "libx264",
                   "-preset",   "ultrafast",  "-crf", "8",
                   "-pix_fmt",  "yuv420p",    "-c:a", "aac",
                   "-shortest", seed.string()});
  const double seedMB = static_cast<double>(fs::file_size(seed)) / (1 << 20);
  const int copies = std::max(1, static_cast<int>(std::ceil(partMegabytes() / seedMB)));
  {
    std::ofstream list(root / "seeds.txt");
    for (int i = 0; i < copies; ++i) list << "file '" << seed.string() << "'\n";
  }
  const fs::path a = root / "DJI_0001.MP4", b = root / "DJI_0002.MP4";
  testing::ffmpeg({"-f", "concat", "-safe", "0", "-i", (root / "seeds.txt").string(), "-c", "copy", a.string()});
  fs::copy_file(a, b);
  const double partBytes = static_cast<double>(fs::file_size(a));
  {
    std::ofstream list(root / "parts.txt");
    list << "file '" << a.string() << "'\nfile '" << b.string() << "'\n";
  }

  std::vector<bench::Run> join, copy, concat;
  std::vector<double> loads;
  for (int r = 0; r < rounds; ++r) {
    loads.push_back(bench::loadAverage());
    bench::Run ours;
    ours.wallSeconds = secondsOf([&] { DroneImport::join({a, b}, root / "joined.mov"); });
    join.push_back(ours);
    fs::remove(root / "joined.mov");
    bench::Run cp;
    cp.wallSeconds = secondsOf([&] {
      runOrSay({"cp", a.string(), (root / "copy-1.MP4").string()});
      runOrSay({"cp", b.string(), (root / "copy-2.MP4").string()});
    });
    copy.push_back(cp);
    fs::remove(root / "copy-1.MP4");
    fs::remove(root / "copy-2.MP4");
    bench::Run ff;
    ff.wallSeconds = secondsOf([&] {
      runOrSay({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                (root / "parts.txt").string(), "-c", "copy", (root / "concat.mov").string()});
    });
    concat.push_back(ff);
    fs::remove(root / "concat.mov");
  }
  const auto j = bench::figures(join, &bench::Run::wallSeconds);
  const auto c = bench::figures(copy, &bench::Run::wallSeconds);
  const auto f = bench::figures(concat, &bench::Run::wallSeconds);
  std::printf("join of 2 x %.0f MB parts\n", partBytes / (1 << 20));
  report("  DroneImport::join", j);
  report("  cp of both parts", c);
  report("  ffmpeg -f concat -c copy", f);
  std::printf("  join / cp %.2f, join / ffmpeg concat %.2f\n", bench::median(j) / bench::median(c),
              bench::median(j) / bench::median(f));
  fs::remove(a);
  fs::remove(b);

  // A card of 200 short clips, each with its flight log.
  const fs::path card = root / "DCIM" / "100MEDIA";
  fs::create_directories(card);
  const fs::path small = root / "small.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t", "2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", small.string()});
  std::vector<std::string> probe{"sh", "-c",
                                 "for f in \"$0\"/*.MP4; do ffprobe -v error -show_format -show_streams "
                                 "-of json \"$f\" >/dev/null || exit 1; done",
                                 card.string()};
  for (int i = 1; i <= 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DJI_%04d", i * 2);  // gaps, so no clip continues another
    fs::copy_file(small, card / (std::string(name) + ".MP4"));
    std::ofstream(card / (std::string(name) + ".SRT"))
        << "1\n00:00:00,000 --> 00:00:00,033\n<font size=\"28\">FrameCnt: 1, DiffTime: 33ms\n"
           "2024-07-12 09:30:15.123\n[iso: 100] [color_md: default] [latitude: 47.37] [longitude: 8.54] "
           "[rel_alt: 12.0 abs_alt: 480.0]</font>\n\n";
  }
  std::vector<bench::Run> scan, probes;
  std::size_t found = 0;
  for (int r = 0; r < rounds; ++r) {
    bench::Run ours;
    ours.wallSeconds = secondsOf([&] { found = DroneImport::group({root / "DCIM"}).size(); });
    scan.push_back(ours);
    bench::Run theirs;
    theirs.wallSeconds = secondsOf([&] { runOrSay(probe); });
    probes.push_back(theirs);
  }
  const auto s = bench::figures(scan, &bench::Run::wallSeconds);
  const auto p = bench::figures(probes, &bench::Run::wallSeconds);
  std::printf("scan of a 200-file card, %zu candidates\n", found);
  report("  DroneImport::group", s);
  report("  ffprobe over the same files", p);
  std::printf("  ratio of the medians %.2f, load %.1f to %.1f\n", bench::median(s) / bench::median(p),
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  return 0;
}
