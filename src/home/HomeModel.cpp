#include "home/HomeModel.h"

#include "app/AppModel.h"
#include "assistant/IdeaSection.h"

namespace brevanto {

HomeModel::HomeModel(AppModel& app, QObject* parent) : QObject(parent), app_(app) {}

std::shared_ptr<HomeModel> HomeModel::of(AppModel& app) {
  if (!app.homeModel) app.homeModel = std::make_shared<HomeModel>(app);
  return app.homeModel;
}

void HomeModel::setDraft(std::string draft) {
  if (draft == draft_) return;
  draft_ = std::move(draft);
  emit draftChanged();
}

void HomeModel::setIdeasOpen(bool open) {
  if (open == ideasOpen_) return;
  ideasOpen_ = open;
  emit ideasOpenChanged(open);
}

void HomeModel::pickIdea(const std::string& request) {
  setDraft(prependNote(request, draft_));
  setIdeasOpen(false);
  emit focusDraftRequested();
}

void HomeModel::stageRecorder() {
  // Staged first, so that the page stays while the last take goes.
  app_.setRecorderStaged(true);
  RecorderModel& recorder = app_.recorder();
  if (!recorder.phase().isIdle()) return;
  recorder.setLastRecording(std::nullopt);
  recorder.setErrorMessage(std::nullopt);
}

void HomeModel::resetRecorderStage() {
  app_.setRecorderStaged(false);
  RecorderModel& recorder = app_.recorder();
  if (!recorder.phase().isIdle()) return;
  recorder.setLastRecording(std::nullopt);
  recorder.setErrorMessage(std::nullopt);
}

}  // namespace brevanto
