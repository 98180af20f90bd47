// A minute out of a ten-minute recording copied into a file of its own without
// decoding it, beside ffmpeg's stream copy of the same minute: a 1280x720 30 fps
// test picture with a key picture every two seconds and a tone, the minute from
// 300 s, copied by copyMediaRange (add_recording's copy) and by
// `ffmpeg -ss 300 -to 360 -i … -c copy`. Each side runs in a process of its own, in
// turn, round after round (BV_BENCH_ROUNDS, 5 unless set); the summary gives the
// min and the median of the wall times, their ratio ours / ffmpeg (1 or less is no
// slower) and the machine's load.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Timing.h"
#include "platform/media/MediaRange.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;

int main() {
  const testing::ScratchFolder scratch;
  const fs::path take = scratch.path() / "take.mov";
  testing::ffmpeg({"-f",   "lavfi",   "-i",        "testsrc2=s=1280x720:r=30:d=600",
                   "-f",   "lavfi",   "-i",        "sine=f=440:d=600",
                   "-c:v", "libx264", "-preset",   "ultrafast",
                   "-g",   "60",      "-pix_fmt",  "yuv420p",
                   "-c:a", "aac",     "-shortest", take.string()});

  const auto ours = [&] {
    return bench::inChild([&] {
      const fs::path out = scratch.path() / "ours.mov";
      copyMediaRange(take, 300, 360, out, false);
      const auto bytes = fs::file_size(out);
      fs::remove(out);
      return std::to_string(bytes / 1'000'000) + " MB";
    });
  };
  const auto theirs = [&] {
    return bench::inChild([&] {
      const fs::path out = scratch.path() / "theirs.mov";
      testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "300", "-to", "360", "-i", take.string(),
                        "-c", "copy", out.string()});
      const auto bytes = fs::file_size(out);
      fs::remove(out);
      return std::to_string(bytes / 1'000'000) + " MB";
    });
  };
  std::vector<double> loads;
  const auto runs = bench::interleaved(bench::rounds(5), {ours, theirs}, &loads);
  const auto ourWall = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto theirWall = bench::figures(runs[1], &bench::Run::wallSeconds);
  std::printf("copyMediaRange    min %.3f s  median %.3f s\n", bench::minimum(ourWall), bench::median(ourWall));
  std::printf("ffmpeg -c copy    min %.3f s  median %.3f s\n", bench::minimum(theirWall), bench::median(theirWall));
  std::printf("ours / ffmpeg     min %.2f  median %.2f   (load %.2f)\n",
              bench::minimum(ourWall) / bench::minimum(theirWall), bench::median(ourWall) / bench::median(theirWall),
              bench::median(loads));
  return 0;
}
