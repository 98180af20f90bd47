#include "home/HomeModel.h"

#include "app/AppModel.h"

namespace brevanto {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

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

std::string HomeModel::draftWithRequest(std::string_view draft, std::string_view request) {
  const std::string_view kept = trimmed(draft);
  if (kept.empty()) return std::string(request);
  return std::string(kept) + "\n" + std::string(request);
}

void HomeModel::pickIdea(const std::string& request) {
  setDraft(draftWithRequest(draft_, request));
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
