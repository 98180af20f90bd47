#pragma once
// Thread: main. The edit tool strip bound to an editor window: it reads the window's
// model and selection, edits through the model with the window's undo stack, runs
// tools through the function the application gives, and refreshes the strip when
// anything it shows changes.

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "editor/SpeechServices.h"
#include "editor/UndoKeys.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "foundation/JsonFwd.h"

class QUndoStack;

namespace brevanto {

class EditorModel;
class EditorWindowState;
class VoiceMenuItems;

class ToolStripBinding : public QObject, public ToolStripHost {
  Q_OBJECT
 public:
  // Runs an assistant tool by name with its arguments; empty: tools do nothing.
  using ToolRunner = std::function<void(const std::string& name, const Json& arguments)>;
  // The person's saved layout designs; empty: none.
  using SavedDesigns = std::function<std::vector<LayoutDesign>()>;

  ToolStripBinding(EditorModel& model, EditorWindowState& state, QUndoStack& undo, ToolRunner tools,
                   SavedDesigns savedDesigns = {}, QObject* parent = nullptr);
  ~ToolStripBinding() override;

  // Made once, for the window's strip area; follows the model and the selection.
  EditToolStrip* makeStrip(QWidget* parent = nullptr);

  const EditDocument* document() const override;
  const Manifest* manifest() const override;
  bool hasTranscript() const override;
  double currentTimeMs() const override;
  bool isPlaying() const override;
  const std::vector<ApplyResult::Skipped>& lastSkipped() const override;
  std::filesystem::path project() const override;
  std::optional<std::string> selectedSegment() const override;
  void setSelectedSegment(std::optional<std::string> id) override;
  void apply(const std::vector<EditOp>& ops, const QString& actionName) override;
  void splitAtPlayhead() override;
  void chooseLayout(SegmentLayout layout) override;
  void chooseDesign(const LayoutDesign& design) override;
  void changeAspect(CanvasStyle::Aspect aspect) override;
  void setScreenFit(CanvasStyle::ScreenFit fit) override;
  std::vector<LayoutDesign> savedDesigns() const override;
  void togglePlayback() override;
  void addZoomAtPlayhead() override;
  void autoZoomFromClicks() override;
  void openMediaGallery() override;
  void runTool(const std::string& name, const Json& arguments) override;
  std::vector<CompositionTemplate> templates() const override;
  QString keyName(std::string_view command) const override;
  void setKeys(EditorKeys keys) { keys_ = std::move(keys); }
  // The tools, settings and keys of the voice menu and its prompt sheet.
  void setSpeechServices(SpeechServices services) { speech_ = std::move(services); }
  bool fillVoiceMenu(QMenu& menu, std::function<void(VoicePromptKind)> ask,
                     std::function<void(const QString&)> report) override;
  QDialog* makeVoiceSheet(VoicePromptKind kind, QWidget* parent) override;
  QDialog* makeDubSheet(QWidget* parent) override;

 private:
  EditorModel& model_;
  EditorWindowState& state_;
  QUndoStack& undo_;
  ToolRunner tools_;
  SavedDesigns savedDesigns_;
  EditorKeys keys_;
  SpeechServices speech_;
  std::unique_ptr<VoiceMenuItems> voiceItems_;
};

}  // namespace brevanto
