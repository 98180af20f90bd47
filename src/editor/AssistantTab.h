#pragma once
// Thread: main. The editor's Assistant tab: the chat panel of the project's chat,
// which it makes the first time the tab is shown. It hands the panel the editor's
// ideas, the open edit and playhead for references, the model choices and the way
// to the settings.

#include <functional>
#include <memory>
#include <vector>

#include <QKeySequence>
#include <QWidget>

#include "assistant/chat/ChatModel.h"
#include "storyboard/views/StoryboardCard.h"

class QVBoxLayout;

namespace brevanto {

class ChatPanel;
class EditorModel;
class IdeasButton;
class IdeasPanel;

class AssistantTab : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // The project's chat; empty: the tab stays empty.
    std::function<std::unique_ptr<ChatModel>()> makeChat;
    std::function<std::vector<ChatModel::ModelChoice>()> availableModels;
    std::function<void()> openSettings;
    // The key map's combinations of the panel's commands; empty: its defaults.
    std::function<QList<QKeySequence>(std::string_view command)> keys;
    // The open panel for attachments; empty: the platform's.
    std::function<std::vector<std::filesystem::path>(QWidget* parent)> chooseFiles;
    // Where the storyboard card finds and keeps the project's plan.
    StoryboardCard::Plans storyboardPlans;
  };

  AssistantTab(EditorModel& editor, Environment environment, QWidget* parent = nullptr);
  ~AssistantTab() override;

  // Makes the chat and its panel when there are none yet; the chat, or null.
  ChatModel* ensureChat();
  ChatModel* chat() const { return chat_.get(); }
  ChatPanel* panel() const { return panel_; }
  // The ideas chip of the wide control row, and the open ideas panel (null while closed).
  IdeasButton* ideasButton() const { return ideasWide_; }
  IdeasPanel* ideasPanel() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  EditorModel& editor_;
  Environment environment_;
  std::unique_ptr<ChatModel> chat_;
  ChatPanel* panel_ = nullptr;
  IdeasButton* ideasWide_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace brevanto
