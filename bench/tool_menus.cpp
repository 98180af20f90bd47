// The tool strip's menus on a long edit (5,000 segments, the playhead in the
// middle): the labels the strip works out on every refresh, and each menu's entries
// built as it opens. Both should stay well under a millisecond.
#include <benchmark/benchmark.h>

#include "OffscreenMain.h"
#include "Synthetic.h"
#include "editor/toolstrip/EditToolStripModel.h"

namespace {

using namespace brevanto;

// Answers the strip's questions from fields filled once in the constructor. Its actions have empty
// bodies, so nothing the strip calls here alters the edit, and repeated iterations read the same
// state.
struct LongEditHost : ToolStripHost {
  EditDocument edit;
  Manifest take;
  std::vector<ApplyResult::Skipped> skipped;
  std::vector<LayoutDesign> saved;

  LongEditHost() {
    // The lambda cycles through seven values: index 0 gives 1500, 6 gives 2100, and 7 starts again
    // at 1500.
    edit.timeline = bench::cutTake(
        5000, [](int i) { return 1500.0 + (i % 7) * 100; }, 400);
    for (std::size_t i = 0; i < edit.timeline.segments.size(); i += 5)
      edit.timeline.segments[i].layout = SegmentLayout::split;
    edit.canvas.defaultDesign = LayoutDesign::builtins().front();
    edit.canvas.aspect = CanvasStyle::Aspect::vertical;
    // The grade must hold a value before the next line writes through it.
    edit.grade = Grade{};
    edit.grade->look = Grade::Look::film;
    take.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
    for (int i = 0; i < 20; ++i) {
      // The twenty designs are copies of the last built-in one and differ only in their ids,
      // saved0 to saved19.
      LayoutDesign d = LayoutDesign::builtins().back();
      d.id = "saved" + std::to_string(i);
      saved.push_back(d);
    }
  }
  const EditDocument* document() const override { return &edit; }
  const Manifest* manifest() const override { return &take; }
  bool hasTranscript() const override { return true; }
  // Worked out from the timeline on each call, so its cost falls inside the timed loop whenever
  // the strip asks for it.
  double currentTimeMs() const override { return edit.timeline.durationMs() / 2; }
  bool isPlaying() const override { return false; }
  const std::vector<ApplyResult::Skipped>& lastSkipped() const override { return skipped; }
  std::filesystem::path project() const override { return "/tmp/T.brevn"; }
  std::optional<std::string> selectedSegment() const override { return std::nullopt; }
  void setSelectedSegment(std::optional<std::string>) override {}
  // Returns a fresh copy of the twenty designs on each call, unlike the document and manifest,
  // which are handed out as pointers into this host.
  std::vector<LayoutDesign> savedDesigns() const override { return saved; }
  void apply(const std::vector<EditOp>&, const QString&) override {}
  void splitAtPlayhead() override {}
  void chooseLayout(SegmentLayout) override {}
  void chooseDesign(const LayoutDesign&) override {}
  void changeAspect(CanvasStyle::Aspect) override {}
  void setScreenFit(CanvasStyle::ScreenFit) override {}
  void togglePlayback() override {}
  void runTool(const std::string&, const Json&) override {}
};

LongEditHost& host() {
  // Built on the first call and shared by both benchmarks. They call it before their loops, so
  // building the long edit is not timed.
  static LongEditHost h;
  return h;
}

void BM_StripLabels(benchmark::State& state) {
  EditToolStripModel strip(host());
  for (auto _ : state) benchmark::DoNotOptimize(strip.entries());
}
// Reports each of the nine repetitions as well as their aggregates.
BENCHMARK(BM_StripLabels)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(false);

void BM_MenuOpens(benchmark::State& state) {
  EditToolStripModel strip(host());
  // The argument carries the menu's enum value as an integer, so only values registered below
  // reach this cast.
  const auto id = static_cast<ToolEntryID>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(strip.menu(id));
}
BENCHMARK(BM_MenuOpens)
    ->Arg(int(ToolEntryID::speed))
    ->Arg(int(ToolEntryID::layout))
    ->Arg(int(ToolEntryID::shape))
    ->Arg(int(ToolEntryID::look))
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
