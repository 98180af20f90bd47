// The composer's check of a 500-node graph with 20 flow inputs against the built-in
// node catalogue: a chain of image scalers whose widths are placeholders, ending in a
// save; a sound graph, so the check finds nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/Json.h"
#include "generate/ComfyNodeInfo.h"
#include "generate/FlowComposer.h"

namespace {

using namespace brevanto;

// Node ids run from "1" to the node count: a loader first, scalers between, a save last, each
// taking output 0 of the id just below. Arg 500 gives 498 scalers. It needs at least two nodes, or
// the save replaces the loader and links to "0", and at least one input, since the key is a
// remainder by that count.
ComfyFlow graphOf(int nodes, int inputs) {
  ComfyFlow flow;
  flow.id = "yours-bench";
  ApiGraph graph;
  graph["1"] = Json{{"class_type", "LoadImage"}, {"inputs", {{"image", "example.png"}}}};
  for (int i = 2; i < nodes; ++i) {
    // With 20 inputs, node 2 reads in2, node 20 in0 and node 21 in1.
    const std::string key = "in" + std::to_string(i % inputs);
    graph[std::to_string(i)] = Json{{"class_type", "ImageScale"},
                                    {"inputs",
                                     {{"image", Json::array({std::to_string(i - 1), 0})},
                                      {"upscale_method", "nearest-exact"},
                                      {"crop", "disabled"},
                                      {"height", 512},
                                      {"width", Json{{"$in", key}}}}}};
  }
  graph[std::to_string(nodes)] =
      Json{{"class_type", "SaveImage"},
           {"inputs", {{"images", Json::array({std::to_string(nodes - 1), 0})}, {"filename_prefix", "out"}}}};
  flow.graph = std::move(graph);
  // Declares in0 to in19 for 20 inputs, exactly the keys the remainder above can produce; the two
  // spellings must stay alike.
  for (int k = 0; k < inputs; ++k) {
    ComfyFlow::Input in;
    in.key = "in" + std::to_string(k);
    in.kind = ComfyFlow::Kind::number;
    flow.inputs.push_back(in);
  }
  return flow;
}

void ValidateComposedGraph(benchmark::State& state) {
  const ComfyFlow flow = graphOf(static_cast<int>(state.range(0)), 20);
  // The graph and the catalogue are fetched before the loop, so only the validation is timed.
  const auto& nodes = ComfyNodeInfo::snapshot().nodes;
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto checked = FlowComposer::validate(flow, nodes);
    findings = checked.errors.size() + checked.warnings.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(ValidateComposedGraph)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
