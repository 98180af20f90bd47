#pragma once
// A take on disk (wide or tall, with or without a camera) open in an editor model
// that builds nothing, with the application's real tools registered for it, so a
// gallery click runs the same tool an agent would.

#include <filesystem>
#include <memory>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QUndoStack>

#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "player/PlayerFixtures.h"
#include "player/TimeSource.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"
#include "tools/ToolsFixture.h"

namespace brevanto::testing {

// A small picture of one colour as PNG bytes, for stand-ins to serve.
inline std::string pngBytes(QColor colour, QSize size = {64, 36}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class GalleryFixture {
 public:
  explicit GalleryFixture(bool camera = true, CanvasStyle::Aspect aspect = CanvasStyle::Aspect::source) {
    ensureOffscreenApplication();
    url = folder.path() / "Take.brevn";
    std::vector<ProjectBundle::Track> tracks{ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
    if (camera) tracks.push_back(ProjectBundle::Track::camera);
    const Manifest manifest = takeManifest(1920, 1080, tracks, 12);
    EditDocument edit(manifest);
    edit.timeline = timelineOf({seg("s1", 0, 4000), seg("s2", 4000, 8000), seg("s3", 8000, 12000)}, 12000);
    edit.canvas.aspect = aspect;
    writeProject(url, manifest, edit);
    EditorModel::Environment environment;
    environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                           std::stop_token) -> BuiltComposition { throw std::runtime_error("no media here"); };
    model = std::make_unique<EditorModel>(ProjectBundle{url}, environment);
    model->setUndoStack(&undo);
    model->load();
    host.editors[url] = model.get();
    host.videos = folder.path() / "Videos";
    ToolRegistry::Environment tools;
    tools.families = toolFamilies(host);
    tools.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry = std::make_unique<ToolRegistry>(std::move(tools));
  }

  // Waits until the condition holds (a tool ran to its end).
  static bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

  const EditDocument& document() const { return *model->document(); }

  ScratchFolder folder;
  std::filesystem::path url;
  QUndoStack undo;
  EditorWindowState state;
  FakeToolHost host;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<ToolRegistry> registry;
};

}  // namespace brevanto::testing
