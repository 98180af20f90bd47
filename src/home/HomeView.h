#pragma once
// Thread: main. The start screen: the box where the person writes what the
// assistant should make (Return sends it, Shift+Return starts a new line; files
// dropped on it show as chips), the
// conversation above it, and the ideas chip that opens a panel of example requests;
// under the box, the newest few projects, opened with a click. Draws its HomeModel
// and forwards input to it.

#include <memory>
#include <optional>
#include <string_view>

#include <QWidget>

#include "app/OpenWindow.h"

class QVBoxLayout;

class QPlainTextEdit;
class QPushButton;

namespace brevanto {

class AppModel;
class AttachmentChips;
class ConversationList;
class HomeModel;
class IdeasButton;
class IdeasPanel;
class RecentProjects;
class RecorderView;

class HomeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumnWidth = 560;
  static constexpr std::string_view kDraftPlaceholder = "Describe the video you want to make";

  // `openWindow` opens the program's other windows (the setup coach ...); none: only
  // editors open, through the application model.
  explicit HomeView(AppModel& app, QWidget* parent = nullptr, OpenWindow openWindow = {});
  ~HomeView() override;

  HomeModel& model() const { return *model_; }
  QPlainTextEdit* draftBox() const { return draft_; }
  IdeasButton* ideasButton() const { return ideasButton_; }
  // The panel while it is open (or closing); none otherwise.
  IdeasPanel* ideasPanel() const { return panel_; }
  // The recorder page, shown instead of the chat while a take is set up, under way
  // or on show.
  RecorderView* recorderPage() const { return recorderPage_; }
  QWidget* chat() const { return chat_; }
  ConversationList* conversation() const { return conversation_; }
  QPushButton* stopButton() const { return stop_; }
  AttachmentChips* attachmentChips() const { return chips_; }
  // The newest projects under the box: shown while the library lists any and no
  // conversation takes the room.
  RecentProjects* recentProjects() const { return recent_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showIdeas(bool open);
  void updateRecorderPage(bool animated);

  std::shared_ptr<HomeModel> model_;
  QPlainTextEdit* draft_ = nullptr;
  AttachmentChips* chips_ = nullptr;
  IdeasButton* ideasButton_ = nullptr;
  IdeasPanel* panel_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* chat_ = nullptr;
  ConversationList* conversation_ = nullptr;
  QPushButton* stop_ = nullptr;
  RecorderView* recorderPage_ = nullptr;
  std::optional<bool> pageShown_;
  AppModel* app_ = nullptr;
  RecentProjects* recent_ = nullptr;
};

}  // namespace brevanto
