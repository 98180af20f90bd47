/*
 * Makes the chat and its panel on demand: showing the tab runs ensureChat, which asks the
 * environment for a chat, fills the panel's callbacks and puts the panel into the column. Later
 * calls return the chat already made. The panel holds on to the chat, so the destructor takes the
 * two down in a fixed order.
 */
#include "editor/AssistantTab.h"

#include <QVBoxLayout>

#include "assistant/IdeaSection.h"
#include "chatpanel/ChatPanel.h"
#include "editor/EditorModel.h"
#include "ideas/views/IdeasButton.h"
#include "ideas/views/IdeasPanel.h"

namespace brevanto {

AssistantTab::AssistantTab(EditorModel& editor, Environment environment, QWidget* parent)
    : QWidget(parent), editor_(editor), environment_(std::move(environment)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
}

// Members are destroyed before QWidget deletes its children, so without this delete chat_ would be
// gone while the panel still lived.
AssistantTab::~AssistantTab() {
  // The panel watches the chat: it goes first.
  delete panel_;
}

void AssistantTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ensureChat();
}

IdeasPanel* AssistantTab::ideasPanel() const {
  return panel_ ? qobject_cast<IdeasPanel*>(panel_->ideasPanel()) : nullptr;
}

ChatModel* AssistantTab::ensureChat() {
  // When makeChat gave null, chat_ stays empty, so the next show asks again.
  if (chat_ || !environment_.makeChat) return chat_.get();
  chat_ = environment_.makeChat();
  if (!chat_) return nullptr;
  ChatPanel::Environment panel;
  panel.makeIdeasButton = [this](bool showsLabel) -> ComposerChip* {
    auto* button = new IdeasButton(showsLabel);
    // Only the chip with a label is remembered, as ideasButton() returns that one.
    if (showsLabel) ideasWide_ = button;
    return button;
  };
  panel.makeIdeasPanel = [](std::function<void(const std::string&)> pick, std::function<void()> close) -> QWidget* {
    auto* model = new IdeasPanelModel(editorIdeaSections(), true, std::move(pick), std::move(close));
    auto* view = new IdeasPanel(*model);
    model->setParent(view);  // they go together
    return view;
  };
  panel.fitIdeas = [](QWidget* ideas, int height) {
    if (auto* card = qobject_cast<IdeasPanel*>(ideas)) card->setHeightLimit(height);
  };
  // The callbacks keep this plain pointer, so the editor has to outlive the panel.
  EditorModel* editor = &editor_;
  panel.references = ReferenceMenuButton::Source{
      [editor]() -> const EditDocument* { return editor->document() ? &*editor->document() : nullptr; },
      [editor] { return editor->currentTimeMs(); }};
  panel.availableModels = environment_.availableModels;
  panel.openSettings = environment_.openSettings;
  panel.chooseFiles = environment_.chooseFiles;
  panel.storyboardPlans = environment_.storyboardPlans;
  // A map without the panel's commands (a test's) leaves the panel its defaults.
  if (environment_.keys)
    panel.keys = [keys = environment_.keys](std::string_view command) {
      // An empty list means the map doesn't know the command.
      QList<QKeySequence> found = keys(command);
      return found.isEmpty() ? ChatPanel::defaultKeys(command) : found;
    };
  panel_ = new ChatPanel(*chat_, std::move(panel));
  panel_->setObjectName(QStringLiteral("assistantPanel"));
  column_->addWidget(panel_);
  return chat_.get();
}

}  // namespace brevanto
