#include "home/HomeModel.h"

#include "app/AppModel.h"
#include "assistant/IdeaSection.h"
#include "assistant/chat/ChatModel.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "memory/MemoryStore.h"

namespace brevanto {

HomeModel::HomeModel(AppModel& app, QObject* parent) : QObject(parent), app_(app) {}

HomeModel::~HomeModel() = default;

ChatModel& HomeModel::chat() {
  if (!chat_) {
    ChatModel::Environment environment;
    Settings* settings = &app_.settings();
    environment.loadSettings = [settings] { return LLMProviderSettings::load(*settings); };
    environment.referer = settings->text(ChatModel::kRefererKey, "");
    MemoryStore* memory = &app_.memory();
    environment.memory = [memory] { return memory->memory(); };
    chat_ = std::make_unique<ChatModel>(app_.tools(), std::nullopt, std::move(environment));
    // The start screen has no settings of its own yet to tell the assistant.
    chat_->homeContext = [] { return std::string("None: the person writes on the start screen."); };
  }
  return *chat_;
}

void HomeModel::sendDraft() {
  const std::string text = draft_;
  ChatModel& chat = this->chat();
  auto files = chat.composerAttachments();
  if (trimWhitespace(text).empty() && files.empty()) return;
  setDraft({});
  // While the chat works only the text goes: the files wait for the next message.
  if (chat.isWorking())
    files.clear();
  else
    chat.setComposerAttachments({});
  chat.send(text, std::move(files), {});
}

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
