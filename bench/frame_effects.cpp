// The frame effects and the blur transition on a 1080p frame (8-bit in and out of
// the engine), each beside the FFmpeg filter nearest to it on the same frame:
// lutrgb for the dither (a per-pixel map), pixelize for the pixels, noise for the
// riso print's grain and gblur at sigma 76.8 for the blur transition at
// the cut. FFmpeg runs on one thread; the engine on 1 and on 4.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameBench.h"
#include "OneBlasThread.h"
#include "looks/FrameEffects.h"
#include "looks/Transitions.h"

using namespace brevanto;
using namespace brevanto::picture;
using namespace brevanto::bench;

namespace {

void BM_Effect(benchmark::State& state) {
  const auto kind = allCases<FrameEffectLook::Kind>()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(toText(kind)));
  renderLoop(state, renderFrameEffect(input(0), FrameEffectLook{kind, 1, std::nullopt, false}, kW, kH));
}

void BM_BlurTransitionAtTheCut(benchmark::State& state) {
  renderLoop(state, renderTransition(Transition::Kind::blur, input(0), input(1), 0.5, kW, kH));
}

}  // namespace

BENCHMARK(BM_Effect)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4}})
    ->ArgNames({"kind", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurTransitionAtTheCut)
    ->Args({0, 1})
    ->Args({0, 4})
    ->ArgNames({"", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, lutrgb_dither, std::string("lutrgb=r='if(gt(val,128),227,3)'"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, pixelize, std::string("pixelize=w=16:h=16"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, noise_riso, std::string("noise=alls=20:allf=u"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, gblur_76_8, std::string("gblur=sigma=76.8"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  brevanto::bench::restartWithOneBlasThread(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
