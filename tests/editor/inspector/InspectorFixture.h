#pragma once
// An inspector over an editor model that holds a take's manifest and edit but no
// media: nothing is drawn, every change is an undo step of the fixture's stack.

#include <filesystem>
#include <memory>

#include <QSlider>
#include <QUndoStack>

#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorView.h"
#include "player/PlayerFixtures.h"
#include "player/TimeSource.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

// A zoom, a picture item and a video item with drone information over three segments.
inline EditDocument inspectorEdit(const Manifest& manifest) {
  EditDocument d(manifest);
  d.timeline = timelineOf({seg("s1", 0, 4000), seg("s2", 4000, 8000), seg("s3", 8000, 12000)}, 12000);
  d.timeline.zooms.push_back(Timeline::Zoom{"z1", 1000, 3000, 2.0, 0.5, 0.5, true});
  TrackItem picture;
  picture.id = "pic";
  picture.kind = TrackItem::Kind::image;
  picture.title = "Logo";
  picture.anchor = Anchor::output(1000);
  picture.durationMs = 2000;
  TrackItem clip = picture;
  clip.id = "clip";
  clip.kind = TrackItem::Kind::video;
  clip.title = "Over the hills";
  clip.drone = DroneInfo{};
  d.timeline.tracks = {track("overlay", Track::Kind::overlay, {picture, clip})};
  return d;
}

class InspectorFixture {
 public:
  // `camera`: the take has a camera track.
  explicit InspectorFixture(bool camera = false, bool transcript = true) {
    ensureOffscreenApplication();
    url = folder.path() / "Take.brevn";
    std::vector<ProjectBundle::Track> tracks{ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
    if (camera) tracks.push_back(ProjectBundle::Track::camera);
    const Manifest manifest = takeManifest(1920, 1080, tracks, 12);
    writeProject(url, manifest, inspectorEdit(manifest));
    EditorModel::Environment environment;
    environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                           std::stop_token) -> BuiltComposition { throw std::runtime_error("no media here"); };
    model = std::make_unique<EditorModel>(ProjectBundle{url}, environment);
    model->setUndoStack(&undo);
    model->load();
    if (transcript) {
      Transcript words;
      words.locale = "en";
      words.words = {word("Hello", 100, 400), word("there", 500, 800)};
      model->setTranscript(words);
    }
    inspector = std::make_unique<InspectorView>(model.get(), &state, &undo);
    inspector->resize(360, 1200);
    inspector->show();
  }

  const EditDocument& document() const { return *model->document(); }
  InspectorEditor editor() { return {model.get(), &undo}; }

  // A drag of the slider's thumb through the values, released at the last.
  static void drag(SliderRow& row, std::initializer_list<double> values, double lower, double upper) {
    QSlider* slider = row.slider();
    slider->setSliderDown(true);
    for (double v : values)
      slider->setSliderPosition(int(std::lround((v - lower) / (upper - lower) * SliderRow::kSteps)));
    slider->setSliderDown(false);
  }

  ScratchFolder folder;
  std::filesystem::path url;
  QUndoStack undo;
  EditorWindowState state;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<InspectorView> inspector;
};

}  // namespace brevanto::testing
