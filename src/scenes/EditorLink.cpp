/*
 * Builds the record through which the program reaches one open editor. Calls pass straight to the
 * editor's model, with the service's transcription status translated into the editor's own type on
 * the way.
 */
#include "scenes/EditorLink.h"

#include "editor/EditorModel.h"

namespace brevanto {

OpenEditor openEditor(EditorModel& editor) {
  OpenEditor open;
  open.window = &editor;
  open.session = &editor.session();
  QPointer<EditorModel> model(&editor);
  // Once the model is gone, the playhead reads 0.0.
  open.playheadMs = [model] { return model ? model->currentTimeMs() : 0.0; };
  open.select = [model](const std::string& itemId) {
    if (model) model->setSelectionRequest(itemId);
  };
  open.rebuild = [model] {
    if (model) model->scheduleRebuild();
  };
  open.showTranscription = [model](const std::optional<TranscriptionService::Status>& status) {
    if (!model) return;
    // No status clears what the editor shows.
    if (!status) return model->setTranscriptionStatus(std::nullopt);
    using Kind = TranscriptionService::Status::Kind;
    using EditorKind = EditorModel::TranscriptionStatus::Kind;
    // Working and failed map by name; whatever else the service reports becomes done.
    const EditorKind kind = status->kind == Kind::working  ? EditorKind::working
                            : status->kind == Kind::failed ? EditorKind::failed
                                                           : EditorKind::done;
    model->setTranscriptionStatus(EditorModel::TranscriptionStatus{kind, status->text});
  };
  return open;
}

}  // namespace brevanto
