// The GIF export beside the way round through a movie: 30 s of a 30 fps edit of the
// example project (its recording played on from the start, with its bubble, cursor
// and backdrop) written as a 640-wide GIF at 30 frames a second, against exporting
// the same stretch as an MP4 at 640 x 360 (without loudness passes) and turning that
// into a GIF with ffmpeg's palettegen and paletteuse. Each side runs in a process of
// its own, in turn, round after round (BV_BENCH_ROUNDS, 3 unless set); the summary
// gives the min and the median of the wall times, the median processor times (all
// threads, and the programs each side waited for), the ratio ours / the way round
// (1 or less is no slower) and the machine's load.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "ExampleProject.h"
#include "Timing.h"
#include "export/Exporter.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;

int main() {
  bench::ExampleProject project = bench::loadExampleProject();
  Timeline::Segment a, b;
  a.id = "a", a.sourceStartMs = 0, a.sourceEndMs = 20000;
  b.id = "b", b.sourceStartMs = 0, b.sourceEndMs = 20000;
  project.edit.timeline.segments = {a, b};
  const testing::ScratchFolder scratch;
  GIFOptions gif;
  gif.width = 640;
  gif.fps = 30;
  gif.toMs = 30000;

  const auto ours = [&] {
    return bench::inChild([&] {
      const auto result =
          Exporter::exportGIF(project.bundle, project.manifest, project.edit, gif, scratch.path() / "ours.gif");
      fs::remove(scratch.path() / "ours.gif");
      return fmt::format("{} frames, {} bytes", result.frames, result.bytes);
    });
  };
  const auto roundabout = [&] {
    return bench::inChild([&] {
      EditDocument stretch = project.edit;
      stretch.timeline.segments = {a};
      stretch.timeline.segments[0].sourceEndMs = 20000;
      Timeline::Segment rest = b;
      rest.sourceEndMs = 10000;
      stretch.timeline.segments.push_back(rest);
      auto plan = Exporter::projectPlan(ExportPreset::Kind::universal1080, project.manifest, stretch);
      plan->size = ExportSize{640, 360};
      const fs::path movie = scratch.path() / "stretch.mp4";
      Exporter::exportProject(project.bundle, project.manifest, stretch, ExportPreset::Kind::universal1080, *plan,
                              false, std::nullopt, movie, {});
      testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie.string(), "-vf",
                        "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0",
                        (scratch.path() / "theirs.gif").string()});
      fs::remove(movie);
      fs::remove(scratch.path() / "theirs.gif");
      return std::string("done");
    });
  };
  std::vector<double> loads;
  const auto runs = bench::interleaved(bench::rounds(3), {ours, roundabout}, &loads);
  const auto ourWall = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto theirWall = bench::figures(runs[1], &bench::Run::wallSeconds);
  const auto ourCpu = bench::figures(runs[0], &bench::Run::cpuSeconds);
  const auto theirCpu = bench::figures(runs[1], &bench::Run::cpuSeconds);
  const auto ourPeak = bench::figures(runs[0], &bench::Run::peakMiB);
  const auto theirPeak = bench::figures(runs[1], &bench::Run::peakMiB);
  std::printf("GIF: %s\n", runs[0].front().output.c_str());
  std::printf("exportGIF              min %.2f s  median %.2f s  peak %.0f MiB\n", bench::minimum(ourWall),
              bench::median(ourWall), bench::median(ourPeak));
  std::printf("MP4 + palettegen/use   min %.2f s  median %.2f s  peak %.0f MiB (ours; ffmpeg's apart)\n",
              bench::minimum(theirWall), bench::median(theirWall), bench::median(theirPeak));
  std::printf("processor time         ours median %.2f s, the way round (ffmpeg's included) %.2f s (%.2f)\n",
              bench::median(ourCpu), bench::median(theirCpu), bench::median(ourCpu) / bench::median(theirCpu));
  std::printf("ours / the way round   min %.2f  median %.2f   (load %.2f)\n",
              bench::minimum(ourWall) / bench::minimum(theirWall), bench::median(ourWall) / bench::median(theirWall),
              bench::median(loads));
  return 0;
}
