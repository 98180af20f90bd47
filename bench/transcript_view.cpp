// The transcript text view over a two-hour take of 20,000 words: building it, the
// mark update after one cut (target under 5 ms), and the playing highlight's
// update on each tick of the playhead (target under 1 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

#include "OffscreenMain.h"
#include "editor/EditorModel.h"
#include "editor/TranscriptTextView.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/edit/EditApplier.h"

namespace {

using namespace brevanto;

constexpr std::size_t kWords = 20000;
constexpr double kTakeMs = 2 * 60 * 60 * 1000.0;

// Sentences of eight words with a filler now and then and a long pause every
// fifty words, spread over two hours.
std::vector<Word> speech() {
  static const char* texts[] = {"so", "today", "we", "look", "at", "the", "new", "editor."};
  std::vector<Word> words;
  words.reserve(kWords);
  const double step = kTakeMs / kWords;
  for (std::size_t i = 0; i < kWords; ++i) {
    const double t = i * step;
    const std::string text = i % 37 == 0 ? "um" : texts[i % 8];
    words.push_back(Word{text, t + 40, t + step - 60, 0.9, std::nullopt});
  }
  return words;
}

struct Take {
  QTemporaryDir folder;
  std::unique_ptr<EditorModel> model;
  TranscriptText text;
  EditDocument whole;
  EditDocument cut;

  Take() {
    model =
        std::make_unique<EditorModel>(ProjectBundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"});
    Transcript transcript;
    transcript.locale = "en";
    transcript.words = speech();
    text = TranscriptText(transcript.words, std::nullopt);
    whole.timeline.sourceDurationMs = kTakeMs;
    Timeline::Segment all;
    all.id = "s1";
    all.sourceEndMs = kTakeMs;
    whole.timeline.segments = {all};
    cut = whole;
    cut.timeline = EditApplier::apply({*removeWordsOperation(transcript.words, 10000, 10004)}, whole.timeline).timeline;
    model->setDocument(whole);
    model->setTranscript(transcript);
  }
};

void BM_Build(benchmark::State& state) {
  Take take;
  for (auto _ : state) {
    TranscriptTextView view(take.model.get());
    view.resize(360, 800);
    view.setText(take.text);
    benchmark::DoNotOptimize(view.document());
  }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneCutsMarkUpdate(benchmark::State& state) {
  Take take;
  TranscriptTextView view(take.model.get());
  view.resize(360, 800);
  view.setText(take.text);
  bool cut = false;
  for (auto _ : state) {
    cut = !cut;
    take.model->setDocument(cut ? take.cut : take.whole);  // the view updates on the signal
  }
  if (cut != (view.markOf(10002) == TranscriptTextView::Mark::cut)) state.SkipWithError("the marks did not follow");
}
BENCHMARK(BM_OneCutsMarkUpdate)->Unit(benchmark::kMillisecond);

void BM_HighlightTick(benchmark::State& state) {
  Take take;
  TranscriptTextView view(take.model.get());
  view.resize(360, 800);
  view.setText(take.text);
  // A minute of playback at 30 ticks a second, over and over, from the middle.
  std::size_t tick = 0;
  std::size_t changes = 0;
  for (auto _ : state) {
    view.highlight(kTakeMs / 2 + double(tick++ % 1800) * 1000.0 / 30, true);
    changes += view.current().value_or(0);
  }
  benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_HighlightTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
