#pragma once
// Thread: main. The editor's conversation with the assistant: the rows of its chat
// (painted by ChatRowDelegate over the chat's list model), the empty state with
// four starter requests, the working indicator after the last row, the ideas panel
// above the composer, and the composer. Files dropped anywhere on it are attached
// to the next message. It keeps only view state (ideas open, drop over it); the
// conversation and the composer's content are the chat's.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QKeySequence>
#include <QListView>
#include <QWidget>

#include "assistant/chat/ChatModel.h"
#include "chatpanel/ComposerMenus.h"
#include "storyboard/views/StoryboardCard.h"

class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class ChatRowDelegate;
class ComposerChip;
class MessageComposer;
class StoryboardCard;
class SuggestionButton;

class ChatListView : public QListView {
  Q_OBJECT
 public:
  ChatListView(ChatModel& chat, QWidget* parent = nullptr);
  ChatRowDelegate& rows() const { return *delegate_; }
  // The painted button Tab has reached (row, button), if any; Return or Space presses it.
  std::optional<std::pair<int, int>> focusedButton() const { return focused_; }
  // The text of a row as it reads (an answer without its Markdown marks), for copying.
  static QString rowText(const ChatModel::Item& item);

 protected:
  bool focusNextPrevChild(bool next) override;
  // Claims Return and Space for a focused button before the window's keys see them.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Every painted button of the rows, in reading order.
  std::vector<std::pair<int, int>> buttons() const;
  void setFocused(std::optional<std::pair<int, int>> button);

  ChatModel& chat_;
  ChatRowDelegate* delegate_ = nullptr;
  std::optional<std::pair<int, int>> focused_;
};

// The dashed highlight over the panel while files are dragged over it.
class DropHighlight : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kLabel = "Attach to your message";
  explicit DropHighlight(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ChatPanel : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // The ideas chip with or without its label; null: no ideas.
    std::function<ComposerChip*(bool showsLabel)> makeIdeasButton;
    // The ideas panel, given what a pick and a close do.
    std::function<QWidget*(std::function<void(const std::string&)> pick, std::function<void()> close)> makeIdeasPanel;
    // Keeps the ideas panel within a height (its list scrolls in less).
    std::function<void(QWidget* ideas, int height)> fitIdeas;
    // The open project's edit and playhead; absent: no reference menu.
    std::optional<ReferenceMenuButton::Source> references;
    std::function<std::vector<ChatModel::ModelChoice>()> availableModels;
    std::function<void()> openSettings;
    // The key map's combinations of "assistant.send", "assistant.newLine" and
    // "assistant.stop"; null: Return, Shift+Return or Alt+Return, and Escape.
    std::function<QList<QKeySequence>(std::string_view command)> keys;
    // The open panel for attachments; null: the platform's file dialog.
    std::function<std::vector<std::filesystem::path>(QWidget* parent)> chooseFiles;
    // Where the storyboard card finds and keeps the project's plan; empty parts:
    // the card's own defaults.
    StoryboardCard::Plans storyboardPlans;
  };

  static constexpr const char* kTitle = "Ask for an edit";
  static constexpr const char* kExplanation = "Same tools your agents use. You approve each change; Ctrl+Z undoes it.";
  static constexpr const char* kStoryboardApproved =
      "Storyboard approved. Build it with apply_plan, then polish and review.";
  static const std::vector<std::string>& suggestions();
  static QList<QKeySequence> defaultKeys(std::string_view command);

  ChatPanel(ChatModel& chat, Environment environment, QWidget* parent = nullptr);

  ChatModel& chat() const { return chat_; }
  ChatListView* list() const { return list_; }
  QWidget* emptyState() const { return empty_; }
  QList<SuggestionButton*> starters() const;
  MessageComposer* composer() const { return composer_; }
  DropHighlight* dropHighlight() const { return highlight_; }
  QWidget* ideasPanel() const { return ideas_; }
  StoryboardCard* storyboardCard() const { return storyboard_; }
  bool showingIdeas() const { return ideas_ != nullptr; }
  bool dropTargeted() const { return dropTargeted_; }

  void showIdeas(bool open);
  void pickIdea(const std::string& phrase);
  // The storyboard card's two actions.
  void approveStoryboard();
  void changeStoryboard(const std::string& text);
  // Shows the open panel and attaches what was chosen.
  void chooseFiles();
  // Files that arrive by a drop.
  void dropFiles(const std::vector<std::filesystem::path>& files);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Claims the panel's own keys (stop, apply) before the window's keys see them.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setDropTargeted(bool targeted);
  void refreshEmpty();
  void refreshWorking();
  // Return or Escape as the panel takes them; whether it did.
  // Acts on the panel's own key; whether it was one. With act false, only whether
  // it would act.
  bool panelKey(QKeyEvent* event, bool act = true);
  void fitIdeas();

  ChatModel& chat_;
  Environment environment_;
  ChatListView* list_ = nullptr;
  QWidget* empty_ = nullptr;
  StoryboardCard* storyboard_ = nullptr;
  QScrollArea* emptyScroll_ = nullptr;
  QWidget* composerHost_ = nullptr;
  MessageComposer* composer_ = nullptr;
  DropHighlight* highlight_ = nullptr;
  QWidget* ideas_ = nullptr;
  ComposerChip* ideasWide_ = nullptr;
  ComposerChip* ideasCompact_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  bool dropTargeted_ = false;
};

}  // namespace brevanto
