// The person look and the atmosphere on a 1080p frame with a person matte (8-bit in
// and out of the engine), beside the FFmpeg filters doing the nearest work on the
// same frame: a dilation and a Gaussian blur (the ring and the halo), and a blur
// with a blend (the fog). FFmpeg runs on one thread; the engine on 1 and on 4.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameBench.h"
#include "looks/AtmosphereRender.h"
#include "looks/PersonLookRender.h"
#include "picture/Filters.h"

using namespace brevanto;
using namespace brevanto::picture;
using namespace brevanto::bench;

namespace {

// A person-shaped blob: a disc for the head over a wide rounded body.
Picture matte() {
  static const Picture m =
      rasterized(roundedRectangle({560, 0, 800, 520}, 200, Color::linear(1, 1, 1))
                     .composited(roundedRectangle({760, 480, 400, 460}, 200, Color::linear(1, 1, 1)))
                     .composited(Picture::color(Color::linear(0, 0, 0)).cropped({0, 0, kW, kH})));
  return m;
}

void BM_PersonLook(benchmark::State& state) {
  PersonLook look;
  switch (state.range(0)) {
    case 0:
      look.outline = 1, state.SetLabel("outline");
      break;
    case 1:
      look.glow = 1, state.SetLabel("glow");
      break;
    default:
      look.outline = 0.6, look.glow = 0.5, look.background = PersonLook::Background::dim;
      look.spotlight = {{0, 1000}};
      state.SetLabel("outline, glow, dim, spotlight");
  }
  renderLoop(state, renderPersonLook(input(0), look, matte(), kW, kH, 500));
}

void BM_Atmosphere(benchmark::State& state) {
  const Atmosphere a{.fog = 1, .light = 1, .color = "#FF8000", .pulls = std::vector<PersonLook::Window>{{0, 1000}}};
  renderLoop(state, renderAtmosphere(input(0), a, matte(), matte(), kW, kH, 500));
}

}  // namespace

BENCHMARK(BM_PersonLook)
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->ArgNames({"look", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atmosphere)
    ->ArgsProduct({{0}, {1, 4}})
    ->ArgNames({"", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, dilation_gblur39, "dilation,dilation,dilation,gblur=sigma=39")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, gblur14_blend,
                  "split[a][b];[a]gblur=sigma=14[s];[s][b]blend=all_mode=normal:all_opacity=0.35")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
