// The tool dispatch: one call of a tool that does nothing, through every check, as
// the person and as an outside agent; and results just under and just over the
// 64,000 bytes below which their text is rewritten for agents, with tool names in
// them to rewrite.
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "assistant/ToolRegistry.h"

namespace {

using namespace brevanto;

// A registry of one family: a read-only tool answering what `answer` holds.
std::unique_ptr<ToolRegistry> registryAnswering(std::shared_ptr<Json> answer) {
  ToolRegistry::Environment e;
  e.families["projectTools"] = [answer](ToolRegistry&) {
    AgentTool tool;
    tool.name = "get_project";
    tool.title = "Project details";
    tool.readOnly = true;
    tool.remote = true;
    tool.run = [answer](Json) -> QCoro::Task<ToolValue> { co_return Json(*answer); };
    return std::vector<AgentTool>{tool};
  };
  e.takeInProgress = [] { return false; };
  e.podId = [] { return std::optional<std::string>("abc123"); };
  return std::make_unique<ToolRegistry>(std::move(e));
}

// The handler finishes at once, so the whole call does too.
ToolResult callNow(ToolRegistry& registry, const Json& arguments, const ToolCallContext& context) {
  std::optional<ToolResult> out;
  [](ToolRegistry& r, Json a, ToolCallContext c, std::optional<ToolResult>& result) -> QCoro::Task<> {
    result = co_await r.call("get_project", std::move(a), std::move(c));
  }(registry, arguments, context, out);
  if (!out) std::abort();
  return std::move(*out);
}

void BM_NoOpCall(benchmark::State& state) {
  auto answer = std::make_shared<Json>("Done.");
  auto registry = registryAnswering(answer);
  const Json arguments = {{"project", "latest"}, {"format", "words"}};
  const ToolCallContext context =
      state.range(0) == 0 ? ToolCallContext::person() : ToolCallContext::agent("Claude Code", true);
  for (auto _ : state) {
    ToolResult result = callNow(*registry, arguments, context);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(state.range(0) == 0 ? "the person" : "a remote agent (results scrubbed)");
}
BENCHMARK(BM_NoOpCall)->Arg(0)->Arg(1);

// A result of `bytes` bytes of JSON text: transcript-like entries, every tenth
// naming a grouped tool's member.
Json resultOf(std::size_t bytes) {
  Json list = Json::array();
  std::size_t size = 2;
  for (int i = 0; size + 40 < bytes; ++i) {
    Json entry = {{"i", i}, {"text", i % 10 == 0 ? "see memory_get" : "wordy"}};
    size += entry.dump().size() + 1;
    list.push_back(std::move(entry));
  }
  Json padded = Json::array({list, std::string()});
  const std::size_t now = padded.dump().size();
  padded[1] = std::string(bytes - now, 'x');
  return padded;
}

void BM_ResultRewrite(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  auto answer = std::make_shared<Json>(resultOf(bytes));
  if (ToolRegistry::jsonText(*answer, false).size() != bytes) std::abort();
  auto registry = registryAnswering(answer);
  const Json arguments = Json::object();
  const ToolResult once = callNow(*registry, arguments, ToolCallContext::assistant());
  if (!once.ok || once.text.size() < bytes) std::abort();
  for (auto _ : state) {
    ToolResult result = callNow(*registry, arguments, ToolCallContext::assistant());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(bytes < ToolRegistry::kRewriteLimitBytes ? "rewritten" : "not rewritten");
}
BENCHMARK(BM_ResultRewrite)->Arg(63'999)->Arg(64'000);

void BM_RewriteText(benchmark::State& state) {
  const std::string text = ToolRegistry::jsonText(resultOf(63'999), false);
  for (auto _ : state) benchmark::DoNotOptimize(ToolRegistry::rewriteToolNames(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RewriteText);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
