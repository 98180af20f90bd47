#pragma once
// Thread: main. The start screen: the sidebar (the program's windows, the saved
// chats, the newest recordings) beside the detail area, whose toolbar carries the
// record controls while the recorder is not on screen. The detail area holds the
// recorder page while a take is set up, under way or on show, and otherwise the
// chat in one of two layouts. Before anything is said and while there is no script
// draft, the welcome: "What are we making today?", the composer, the import line,
// the newest projects, suggestion cards ("For you"), the grid of directions
// ("Scripts") and the Director shelf. From the first row or draft on, the
// conversation with the script card under it and the composer pinned below. The
// composer is the box (Return sends, Shift+Return starts a new line; files dropped
// on it show as chips) and the brief row under it; Edit on the script card opens
// the editor sheet. Draws its HomeModel and forwards input to it.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/OpenWindow.h"

#include "director/views/DirectorSheet.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace brevanto {

class AppModel;
class AttachmentChips;
class BriefRow;
class CardGrid;
class DirectorShelf;
class ScriptCard;
class ScriptEditor;
class ComposerBox;
class ConversationList;
class HomeModel;
class IdeasButton;
class IdeasPanel;
class HomeSidebar;
class RecentProjects;
class RecordControls;
class SidebarChats;
class RecorderView;

class HomeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumnWidth = 680;
  static constexpr int kSidebarMinimum = 190;
  static constexpr int kSidebarIdeal = 230;
  static constexpr int kSidebarMaximum = 320;
  static constexpr std::string_view kDraftPlaceholder = "Describe the video, or drop a script or a video";
  static constexpr std::string_view kListeningPlaceholder = "Listening…";
  static constexpr std::string_view kWelcomeTitle = "What are we making today?";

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
  HomeSidebar* sidebar() const { return sidebar_; }
  QSplitter* splitter() const { return splitter_; }
  // The toolbar's record controls; hidden while the recorder is on screen.
  RecordControls* recordControls() const { return controls_; }
  // The area the chat or the recorder page fills, beside the sidebar.
  QWidget* stage() const { return stage_; }
  // Whether the recorder page fills the stage (and the record controls are away):
  // a take is under way, the recorder holds the take it saved last or a failure,
  // or it is staged.
  bool showsRecorder() const;
  ConversationList* conversation() const { return conversation_; }
  // The send control's stop, shown while the assistant works and the box is blank.
  QAbstractButton* stopButton() const { return stop_; }
  BriefRow* briefRow() const { return briefRow_; }
  // The welcome (no conversation and no draft yet) or the conversation.
  bool showsWelcome() const;
  QScrollArea* welcomePage() const { return welcome_; }
  QWidget* conversationPage() const { return talk_; }
  CardGrid* directionGrid() const { return directionGrid_; }
  CardGrid* suggestionGrid() const { return suggestionGrid_; }
  QWidget* forYou() const { return forYou_; }
  ScriptCard* scriptCard() const { return scriptCard_; }
  // The script editor sheet while it is open.
  ScriptEditor* scriptEditor() const;
  AttachmentChips* attachmentChips() const { return chips_; }
  // The newest projects under the box: shown while the library lists any and no
  // conversation takes the room.
  RecentProjects* recentProjects() const { return recent_; }
  DirectorShelf* directorShelf() const { return directorShelf_; }
  // The Director sheet the shelf presents; none while nothing is presented.
  DirectorSheet* directorSheet() const { return directorSheet_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildComposer();
  QWidget* buildWelcome(AppModel& app);
  void openDirectorSheet();
  QWidget* buildTalk();
  void followModel();
  void buildRecorderPage(AppModel& app, const OpenWindow& openWindow);
  void followChat();
  void replaceChatViews();
  void showRecent();
  void showPage();
  void showProblem();
  void showScriptCard();
  void fitScriptCard();
  void loadSuggestions();
  void loadDirections();
  void markPickedDirection();
  void editScript();
  static QLabel* sectionHeading(std::string_view title);
  static QVBoxLayout* centredColumn(QWidget* area, const QMargins& margins);
  static QLabel* problemLine();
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
  QAbstractButton* stop_ = nullptr;
  BriefRow* briefRow_ = nullptr;
  QWidget* composerBlock_ = nullptr;
  QVBoxLayout* composerBlockLayout_ = nullptr;
  QScrollArea* welcome_ = nullptr;
  QVBoxLayout* welcomeColumn_ = nullptr;
  QWidget* talk_ = nullptr;
  QWidget* forYou_ = nullptr;
  CardGrid* suggestionGrid_ = nullptr;
  CardGrid* directionGrid_ = nullptr;
  DirectorShelf* directorShelf_ = nullptr;
  QPointer<DirectorSheet> directorSheet_;
  QLabel* welcomeProblem_ = nullptr;
  QLabel* talkProblem_ = nullptr;
  ScriptCard* scriptCard_ = nullptr;
  QScrollArea* scriptCardArea_ = nullptr;
  QWidget* talkSpacer_ = nullptr;
  QWidget* spinner_ = nullptr;
  QPointer<ScriptEditor> editor_;
  std::optional<bool> welcomeShown_;
  RecorderView* recorderPage_ = nullptr;
  std::optional<bool> pageShown_;
  AppModel* app_ = nullptr;
  RecentProjects* recent_ = nullptr;
  QSplitter* splitter_ = nullptr;
  HomeSidebar* sidebar_ = nullptr;
  QWidget* stage_ = nullptr;
  QWidget* toolbar_ = nullptr;
  RecordControls* controls_ = nullptr;
  std::unique_ptr<SidebarChats> chats_;
  ComposerBox* box_ = nullptr;
  QVBoxLayout* composerLayout_ = nullptr;
  std::vector<QMetaObject::Connection> chatLinks_;
};

}  // namespace brevanto
