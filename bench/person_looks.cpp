// The person look, the atmosphere and a callout on a 1080p frame with a person
// matte (8-bit in and out of the engine), beside the FFmpeg filters doing the
// nearest work on the same frame: a dilation and a Gaussian blur (the ring and the
// halo), and a blur with a blend (the fog, the callout's shadow). FFmpeg runs on
// one thread; the engine on 1 and on 4. And the depth push-in of a 4K still, per
// frame (the depth estimated once, as the compositor keeps it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameBench.h"
#include "looks/AtmosphereRender.h"
#include "looks/CalloutRender.h"
#include "looks/Parallax.h"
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

void BM_Callout(benchmark::State& state) {
  Callout c;
  c.background = state.range(0) == 0 ? Callout::Background::color : Callout::Background::mono;
  c.outline = 1;
  c.scale = 1.2;
  state.SetLabel(state.range(0) == 0 ? "colour, stroke, 1.2" : "mono, stroke, 1.2");
  renderLoop(state, renderCallout(input(0), c, matte(), kW, kH));
}

// A 4K still (the test frame scaled up, kept as the compositor keeps a picture) and
// a depth rising from the bottom to the top.
void BM_Parallax4K(benchmark::State& state) {
  constexpr int W = 3840, H = 2160;
  static const Picture still = rasterized(input(1).transformed(Affine::scale(2, 2)));
  static const Picture depth = normalizedDepth(
      rasterized(linearGradient({0, 0}, Color::linear(0.1, 0.1, 0.1), {0, H}, Color::linear(0.8, 0.8, 0.8))
                     .cropped({0, 0, W, H})));
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(std::size_t{4} * W * H);
  double progress = 0.1;
  for (auto _ : state) {
    renderRgba8(applyParallax(still, depth, progress), IRect{0, 0, W, H}, out.data(), 4 * W, tp);
    benchmark::DoNotOptimize(out.data());
    progress = progress > 0.9 ? 0.1 : progress + 0.01;
  }
}

}  // namespace

BENCHMARK(BM_Callout)
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->ArgNames({"background", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parallax4K)->ArgNames({"threads"})->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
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
