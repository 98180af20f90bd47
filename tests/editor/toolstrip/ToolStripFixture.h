#pragma once
// A host for the strip that edits a plain edit through the applier, as the editor
// model does, counting the undo steps and tool calls; and a scheduler the tests
// fire by hand.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QPointer>

#include "editor/toolstrip/EditToolStripModel.h"
#include "support/Timelines.h"

namespace brevanto::testing {

// GCC 12 takes the moves of a recorded command for reads of another kind's fields.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct FakeHost : ToolStripHost {
  std::optional<EditDocument> edit;
  std::optional<Manifest> take;
  bool transcript = true;
  double now = 0;
  bool playing = false;
  std::vector<ApplyResult::Skipped> skipped;
  std::optional<std::string> selection;
  std::vector<CompositionTemplate> builtIn;

  struct Step {
    QString name;
    std::vector<EditOp> ops;
  };
  std::vector<Step> steps;                   // one per apply that changed the edit
  std::vector<std::vector<EditOp>> applied;  // every apply, changed or not
  std::vector<std::pair<std::string, Json>> tools;
  std::vector<StripCommand> editorEdits;  // whole-video layouts and designs, shapes, fits
  std::vector<LayoutDesign> saved;
  int splits = 0, toggles = 0, zoomsAdded = 0, autoZooms = 0, galleries = 0;

  const EditDocument* document() const override { return edit ? &*edit : nullptr; }
  const Manifest* manifest() const override { return take ? &*take : nullptr; }
  bool hasTranscript() const override { return transcript; }
  double currentTimeMs() const override { return now; }
  bool isPlaying() const override { return playing; }
  const std::vector<ApplyResult::Skipped>& lastSkipped() const override { return skipped; }
  std::filesystem::path project() const override { return "/projects/My Take.brevn"; }
  std::optional<std::string> selectedSegment() const override { return selection; }
  void setSelectedSegment(std::optional<std::string> id) override { selection = std::move(id); }
  std::vector<CompositionTemplate> templates() const override { return builtIn; }
  // The program's key map's combinations of the strip's commands.
  QString keyName(std::string_view command) const override {
    if (command == "editor.split") return QStringLiteral("S");
    if (command == "editor.delete") return QStringLiteral("Del");
    if (command == "editor.togglePlayback") return QStringLiteral("Space");
    if (command.starts_with("editor.angle")) return QString::fromUtf8(command.substr(12).data(), 1);
    return {};
  }

  void apply(const std::vector<EditOp>& ops, const QString& name) override {
    applied.push_back(ops);
    if (!edit) return;
    ApplyResult result = EditApplier::apply(ops, edit->timeline);
    skipped = result.skipped;
    if (result.applied == 0) return;
    edit->timeline = std::move(result.timeline);
    steps.push_back({name, ops});
  }
  void splitAtPlayhead() override { ++splits; }
  std::vector<LayoutDesign> savedDesigns() const override { return saved; }
  void chooseLayout(SegmentLayout layout) override { editorEdits.push_back(StripCommands::WholeVideoLayout{layout}); }
  void chooseDesign(const LayoutDesign& design) override {
    editorEdits.push_back(StripCommands::WholeVideoDesign{design});
  }
  void changeAspect(CanvasStyle::Aspect aspect) override { editorEdits.push_back(StripCommands::ChangeAspect{aspect}); }
  void setScreenFit(CanvasStyle::ScreenFit fit) override { editorEdits.push_back(StripCommands::SetScreenFit{fit}); }
  void togglePlayback() override { ++toggles; }
  void addZoomAtPlayhead() override { ++zoomsAdded; }
  void autoZoomFromClicks() override { ++autoZooms; }
  void openMediaGallery() override { ++galleries; }
  void runTool(const std::string& name, const Json& arguments) override { tools.emplace_back(name, arguments); }
};
#pragma GCC diagnostic pop

// Segments of the given lengths (ms), one after another in the recording.
inline EditDocument editOf(std::vector<double> lengths) {
  std::vector<Timeline::Segment> segments;
  double at = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    segments.push_back(seg("s" + std::to_string(i + 1), at, at + lengths[i]));
    at += lengths[i];
  }
  EditDocument d;
  d.timeline = timelineOf(std::move(segments), std::max(at, 1.0));
  return d;
}

inline Manifest::CameraInfo cameraInfo(std::string file, std::string name, bool main) {
  Manifest::CameraInfo c;
  c.file = std::move(file);
  c.name = std::move(name);
  c.isMain = main;
  return c;
}

// Holds what the model schedules until the test fires it.
struct ManualScheduler {
  struct Pending {
    std::chrono::milliseconds delay;
    QPointer<QObject> context;
    std::function<void()> run;
  };
  std::shared_ptr<std::vector<Pending>> pending = std::make_shared<std::vector<Pending>>();

  EditToolStripModel::Scheduler scheduler() const {
    return [list = pending](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
      list->push_back({delay, context, std::move(run)});
    };
  }
  // Runs the oldest pending task.
  void fireNext() {
    Pending next = pending->front();
    pending->erase(pending->begin());
    if (next.context) next.run();
  }
};

}  // namespace brevanto::testing
