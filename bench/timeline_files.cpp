// Timelines for other editors, written inside the export sheet's menu action on the
// main thread: an edit of 5,000 segments (every tenth at another speed, some muted
// or reversed) and 200 markers as an edit decision list must take well under 20 ms;
// the two XML timelines of the same edit run beside it for scale.
#include <benchmark/benchmark.h>

#include <string>

#include "export/Edl.h"
#include "export/Fcpxml.h"
#include "export/PremiereXml.h"

namespace {

using namespace brevanto;

const EditDocument& bigEdit() {
  static const EditDocument edit = [] {
    EditDocument d;
    double at = 0;
    for (int i = 0; i < 5000; ++i) {
      Timeline::Segment s;
      s.id = "s" + std::to_string(i);
      s.sourceStartMs = at;
      s.sourceEndMs = at + 700 + (i % 9) * 110;
      s.speed = i % 10 == 0 ? 1.5 : 1;
      if (i % 17 == 0) s.muted = true;
      if (i % 31 == 0) s.reversed = true;
      at = s.sourceEndMs + 150;
      d.timeline.segments.push_back(s);
    }
    for (int k = 0; k < 200; ++k) {
      Marker m;
      m.id = "m" + std::to_string(k);
      m.sourceMs = at * k / 200;
      m.label = "Marker " + std::to_string(k);
      d.timeline.markers.push_back(m);
    }
    return d;
  }();
  return edit;
}

Manifest manifest() {
  Manifest m;
  m.framesPerSecond = 30;
  m.screenSize = Manifest::Size{1920, 1080};
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  m.duration = 6000;
  return m;
}

template <TimelineDocument (*Writer)(const EditDocument&, const Manifest&, const std::filesystem::path&,
                                     std::string_view)>
void Write(benchmark::State& state) {
  const Manifest m = manifest();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto written = Writer(bigEdit(), m, "/tmp/Take.brevn", "Take");
    bytes = written.text.size();
    benchmark::DoNotOptimize(written);
  }
  state.counters["bytes"] = double(bytes);
}

}  // namespace

BENCHMARK(Write<EDL::document>)->Name("edl_5000_segments_200_markers")->Unit(benchmark::kMillisecond);
BENCHMARK(Write<FCPXML::document>)->Name("fcpxml_5000_segments_200_markers")->Unit(benchmark::kMillisecond);
BENCHMARK(Write<PremiereXML::document>)->Name("premiere_5000_segments_200_markers")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
