// The import of a phone clip held upright beside ffmpeg doing the same work: 10 s of
// a 1080p30 test picture with a tone, stored with a quarter turn in its display
// matrix, turned upright and encoded as HEVC in BT.709 by VideoImporter's conform,
// against ffmpeg's command line with the same filters, encoder, preset and quality
// (its own turning switched off so that both turn once). Each side runs in a
// process of its own, in turn, round after round (BV_BENCH_ROUNDS, 3 unless set);
// the summary gives the min and the median of the wall times, their ratio ours /
// ffmpeg (1 or less is no slower), the frames a second and the machine's load.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "Timing.h"
#include "library/VideoImporter.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;

int main() {
  constexpr double kSeconds = 10;
  constexpr double kFrames = kSeconds * 30;
  const testing::ScratchFolder scratch;
  const fs::path flat = scratch.path() / "flat.mp4";
  const fs::path turned = scratch.path() / "turned.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-f", "lavfi", "-i", "sine=f=440:d=10",
                   "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", flat.string()});
  testing::ffmpeg({"-i", flat.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});

  const auto ours = [&] {
    return bench::inChild([&] {
      const fs::path out = scratch.path() / "ours.mov";
      const bool wrote = VideoImporter::conformToRec709(turned, out);
      fs::remove(out);
      return std::string(wrote ? "re-encoded" : "not re-encoded");
    });
  };
  const auto theirs = [&] {
    return bench::inChild([&] {
      const fs::path out = scratch.path() / "theirs.mov";
      testing::runTool({"ffmpeg",
                        "-nostdin",
                        "-v",
                        "error",
                        "-y",
                        "-noautorotate",
                        "-i",
                        turned.string(),
                        "-vf",
                        VideoImporter::conformFilter(90, false),
                        "-c:v",
                        "libx265",
                        "-preset",
                        VideoImporter::kHevcPreset,
                        "-crf",
                        std::to_string(VideoImporter::kHevcQuality),
                        "-x265-params",
                        "log-level=error",
                        "-tag:v",
                        "hvc1",
                        "-color_primaries",
                        "bt709",
                        "-color_trc",
                        "bt709",
                        "-colorspace",
                        "bt709",
                        "-c:a",
                        "copy",
                        out.string()});
      fs::remove(out);
      return std::string("done");
    });
  };
  std::vector<double> loads;
  const auto runs = bench::interleaved(bench::rounds(3), {ours, theirs}, &loads);
  const auto ourWall = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto theirWall = bench::figures(runs[1], &bench::Run::wallSeconds);
  std::printf("conformToRec709   min %.2f s  median %.2f s  (%.0f frames/s)\n", bench::minimum(ourWall),
              bench::median(ourWall), kFrames / bench::median(ourWall));
  std::printf("ffmpeg            min %.2f s  median %.2f s  (%.0f frames/s)\n", bench::minimum(theirWall),
              bench::median(theirWall), kFrames / bench::median(theirWall));
  std::printf("ours / ffmpeg     min %.2f  median %.2f   (load %.2f)\n",
              bench::minimum(ourWall) / bench::minimum(theirWall), bench::median(ourWall) / bench::median(theirWall),
              bench::median(loads));
  return 0;
}
