// The Camera section over a 5,000-segment edit with a bubble look, a key and a
// camera enhancement: one live tick of its "Key range" drag with the inspector
// shown (the edit replaced, every shown section refreshed in place) beside the same
// tick straight through the model with no inspector; and enhance_camera's measuring
// of a 30 s 1080p H.264 camera file (eight frames decoded at 960 wide, the face
// found in each) beside the ffmpeg command line decoding the same eight frames, one
// run per frame, at the same size into raw RGBA.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include <fmt/format.h>

#include "OffscreenMain.h"
#include "Synthetic.h"
#include "compositor/CameraEnhanceMeasure.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/CameraSection.h"
#include "editor/inspector/InspectorView.h"
#include "platform/faces/FaceDetector.h"
#include "support/MediaFiles.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

EditDocument longEdit() {
  EditDocument d;
  d.timeline = bench::cutTake(
      5000, [](int i) { return 1500.0 + (i % 7) * 100; }, 400);
  d.bubble = defaultBubbleLook();
  d.bubble->chromaKey = ChromaKey{};
  CameraEnhance enhance;
  enhance.amount = 1;
  d.cameraEnhance = enhance;
  return d;
}

void BM_CameraSliderTick(benchmark::State& state) {
  QTemporaryDir folder;
  EditorModel model(ProjectBundle{fs::path(folder.path().toStdString()) / "T.brevn"});
  QUndoStack undo;
  EditorWindowState window;
  model.setDocument(longEdit());
  InspectorView inspector(&model, &window, &undo);
  inspector.resize(360, 1400);
  inspector.show();
  QSlider* range = inspector.camera()->keyRange()->slider();
  range->setSliderDown(true);
  int position = 0;
  for (auto _ : state) {
    position = (position + 37) % SliderRow::kSteps;
    range->setSliderPosition(position);
  }
  range->setSliderDown(false);
  if (undo.count() != 1) state.SkipWithError("a drag should leave one step");
}
BENCHMARK(BM_CameraSliderTick)->Unit(benchmark::kMicrosecond);

void BM_CameraSliderTickWithoutInspector(benchmark::State& state) {
  QTemporaryDir folder;
  EditorModel model(ProjectBundle{fs::path(folder.path().toStdString()) / "T.brevn"});
  QUndoStack undo;
  model.setDocument(longEdit());
  model.beginInteraction();
  int position = 0;
  for (auto _ : state) {
    position = (position + 37) % SliderRow::kSteps;
    const double v = 0.15 + 0.75 * position / double(SliderRow::kSteps);
    model.updateLive([v](EditDocument& d) { d.bubble->chromaKey->tolerance = v; });
  }
  model.endInteraction("Green Screen Range", &undo);
}
BENCHMARK(BM_CameraSliderTickWithoutInspector)->Unit(benchmark::kMicrosecond);

fs::path madeFolder;  // removed at the end

// A 30 s 1080p camera file of a moving test picture, made once.
const fs::path& cameraFile() {
  static const fs::path file = [] {
    const fs::path dir = fs::temp_directory_path() / fmt::format("bv-camera-section-{}", ::getpid());
    fs::create_directories(dir);
    madeFolder = dir;
    const fs::path movie = dir / "camera.mov";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30,format=yuv420p", "-t", "30", "-c:v", "libx264",
                     "-g", "60", "-preset", "veryfast", movie.string()});
    return movie;
  }();
  return file;
}

constexpr double kSeconds = 30;

void BM_EnhanceMeasure(benchmark::State& state) {
  const fs::path& file = cameraFile();
  const auto detector = HaarFaceDetector::shared();
  if (!detector) {
    state.SkipWithError("the face detector's cascades are not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(measureCameraEnhance(file, kSeconds, *detector));
}
BENCHMARK(BM_EnhanceMeasure)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegEightFrames(benchmark::State& state) {
  const fs::path& file = cameraFile();
  const fs::path out = file.parent_path() / "frame.rgba";
  for (auto _ : state)
    for (int i = 1; i <= 8; ++i)
      testing::ffmpeg({"-ss", fmt::format("{:.3f}", kSeconds * i / 9), "-i", file.string(), "-frames:v", "1", "-vf",
                       "scale=960:-2", "-f", "rawvideo", "-pix_fmt", "rgba", out.string()});
}
BENCHMARK(BM_FfmpegEightFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return brevanto::bench::runOffscreenBenchmarks(argc, argv, [] {
    std::error_code ec;
    if (!madeFolder.empty()) fs::remove_all(madeFolder, ec);
  });
}
