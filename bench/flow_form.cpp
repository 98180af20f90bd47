// A flow's form: opening the screen of a flow with 40 inputs of every kind (its rows,
// controls and run bar built and laid out once), and 50 example chips laid out again
// at each of 33 widths from 200 to 520 pixels (the wrapping row's two passes, no cache).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QSettings>

#include "OffscreenMain.h"
#include "config/Settings.h"
#include "generate/GenerateCenter.h"
#include "generate/PodManager.h"
#include "generatewindows/form/FlowFormModel.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/panel/TryChips.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

// Cycles through the eight kinds by index, so 40 inputs hold five of each. Going through fromJson
// means the fixture has to satisfy the same parsing as any other flow.
ComfyFlow fortyInputs() {
  Json inputs = Json::array();
  const char* kinds[] = {"text", "longText", "number", "choice", "toggle", "image", "video", "audio"};
  for (int i = 0; i < 40; ++i) {
    Json in = {{"key", "k" + std::to_string(i)}, {"label", "Input " + std::to_string(i)}, {"kind", kinds[i % 8]}};
    // Number, choice and text inputs get extra fields, so their rows have a range, six options or
    // three examples to build from.
    if (in["kind"] == "number") in.update({{"min", 0}, {"max", 1}});
    if (in["kind"] == "choice") in["options"] = Json::array({"One", "Two", "Three", "Four", "Five", "Six"});
    if (in["kind"] == "text") in["examples"] = Json::array({"A first example", "Another one", "A third"});
    // Marks six inputs, 0, 7, 14, 21, 28 and 35. Seven shares no factor with the eight kinds, so
    // the marks fall on six different kinds.
    if (i % 7 == 0) in["advanced"] = true;
    inputs.push_back(in);
  }
  return ComfyFlow::fromJson({{"id", "forty"},
                              {"title", "Forty"},
                              {"summary", "Forty inputs"},
                              {"category", "other"},
                              {"symbol", "photo"},
                              {"licence", {{"name", "MIT"}}},
                              {"modelSets", Json::array()},
                              {"output", "image"},
                              {"estimatedSeconds", 60},
                              {"inputs", inputs}});
}

void BM_OpenFortyInputForm(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "bench-flow-form";
  fs::create_directories(dir);
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", &settings};
  const ComfyFlow flow = fortyInputs();
  // Model and view are made and destroyed inside the loop, so each iteration times a whole opening
  // and its teardown. The settings, center and flow are built once, outside the timing.
  for (auto _ : state) {
    FlowFormModel::Services services;
    services.settings = &settings;
    services.scratch = dir;
    FlowFormModel model(center, flow, std::nullopt, services);
    FlowFormView view(model, FlowFormView::Environment{});
    view.show();
    // Showing a widget leaves posted events behind; handling them here keeps that work inside the
    // measured time.
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.row("k1"));
  }
  fs::remove_all(dir);
}

void BM_FiftyChipsAtEachWidth(benchmark::State& state) {
  std::vector<std::string> examples;
  // Every third label is longer, so the chips differ in width and rows break unevenly. Number 7
  // stays plain (7 % 3 is 1) and so equals the text passed below.
  for (int i = 0; i < 50; ++i) examples.push_back("Example number " + std::to_string(i) + (i % 3 ? "" : " and more"));
  TryChips chips(examples, "Example number 7", [](std::string) {});
  // Qt holds back resize events for a hidden widget, so the chips must be visible before the loop.
  chips.show();
  for (auto _ : state)
    for (int width = 200; width <= 520; width += 10) {
      // The height is asked for at the new width first, then both are applied together. One
      // iteration covers all 33 widths, so the reported time is for the whole sweep.
      chips.resize(width, chips.heightForWidth(width));
      QApplication::processEvents();
    }
}

BENCHMARK(BM_OpenFortyInputForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyChipsAtEachWidth)->Unit(benchmark::kMillisecond);

}  // namespace

// Widgets need a QApplication and neither benchmark creates one, so the plain BENCHMARK_MAIN would
// not do.
int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
