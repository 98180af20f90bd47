#pragma once
// Thread: main. The start screen's state: the text the person writes for the
// assistant (the composer), the choices of the next script, the home chat it is
// sent to and the saved conversation it belongs to, the videos being turned into
// projects, dictation into the composer, whether the ideas panel is open and
// whether the recorder page is staged in place of the chat. Made the first time the
// start screen is shown (or the person asks for a new recording) and kept by the
// application model for the life of the process. It saves the chat when the person
// leaves it, switches, begins another or quits, and brings the last one back at the
// next start.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "foundation/Jobs.h"
#include "foundation/Uuid.h"
#include "home/HomeBrief.h"
#include "home/HomeConversations.h"
#include "home/HomeSuggestions.h"

namespace brevanto {

class AppModel;
class ChatModel;
class Dictation;
struct ScriptDraft;

class HomeModel : public QObject {
  Q_OBJECT
 public:
  // The choices of the next script; a saved chat keeps them.
  using Brief = HomeBrief;

  // What the model reaches outside itself; every member has a default that uses
  // the application's own.
  struct Environment {
    // Makes a project of one video and gives its folder; throws Error with the
    // sentence for the person. Default: the assistant's video import.
    std::function<QCoro::Task<std::filesystem::path>(std::filesystem::path video)> importVideo;
    std::function<HomeConversation::Date()> now;
    // The private folder where the program keeps its own copies of videos to
    // import; default: imports folder of this login (see ImportsFolder).
    std::filesystem::path importsFolder;
    // Where the video imports are listed; the process's board when null.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view kLastConversationKey = "home.lastConversation";
  static constexpr std::string_view kNewChatTextKey = "home.newChatText";
  static constexpr std::string_view kNewVideoTitle = "New video";
  static constexpr std::string_view kCouldNotSave = "Couldn't save this chat: ";
  static constexpr std::string_view kDictationName = "Home";
  // The extensions (lower-cased) of the files taken as videos.
  static constexpr std::string_view kVideoExtensions[] = {"mov", "mp4", "m4v", "hevc", "avi", "mkv", "webm", "3gp"};
  // A video being made into a project is a job of this kind on the board, keyed by
  // the video's path and titled by its name without the extension: waiting for the
  // imports before it, then importing; at the end the project's folder, or the
  // sentence of the failure. One cancelled while it waits ends cancelled when its turn
  // comes, without being made, and leaves the start screen; one already importing
  // goes on to its end.
  static constexpr std::string_view kImportKind = "video-import";
  static constexpr std::string_view kWaitingPhase = "waiting";
  static constexpr std::string_view kImportingPhase = "importing";
  static constexpr std::string_view kImportCancelled = "The import was cancelled before it began.";

  explicit HomeModel(AppModel& app, QObject* parent = nullptr);
  HomeModel(AppModel& app, QObject* parent, Environment environment);
  ~HomeModel() override;
  // The application's one home model, made on first use.
  static std::shared_ptr<HomeModel> of(AppModel& app);

  AppModel& app() const { return app_; }

  // ---- the composer ------------------------------------------------------------------
  const std::string& draft() const { return draft_; }
  void setDraft(std::string draft);
  bool ideasOpen() const { return ideasOpen_; }

  // The start screen's conversation with the assistant; replaced (chatChanged) when
  // another conversation is opened or a new one begun.
  ChatModel& chat();
  // Sends the draft and the files attached to it to the chat (Return in the box)
  // and empties the box; a blank draft without files sends nothing.
  void sendDraft();
  void setIdeasOpen(bool open);

  // A request picked in the ideas panel goes into the draft (prependNote: below
  // what was typed). Then the panel closes and the draft takes the focus.
  void pickIdea(const std::string& request);

  const Brief& brief() const { return brief_; }
  void setBrief(Brief brief);
  // A direction picked in the brief's menu or on a card: picking the one chosen
  // clears it; another is chosen with its length and shape, and an empty composer
  // then reads "A <title in lower case> about ".
  void pickDirection(const Direction& direction);
  // directions.json of the application-support folder: the person's own directions.
  std::filesystem::path directionsFile() const;

  // One sentence for the person on the start screen; none when there is nothing.
  const std::optional<std::string>& problem() const { return problem_; }
  void setProblem(std::optional<std::string> problem);

  Dictation& dictation() const { return *dictation_; }
  // Dictation into the composer, continuing what it holds.
  void startDictation();

  // ---- saved conversations -------------------------------------------------------------
  HomeConversations& conversations() const { return *conversations_; }
  // The saved conversation the chat belongs to; none until its first save.
  const std::optional<Uuid>& conversationID() const { return conversationID_; }
  // Saves the chat, or while it has no items remembers the composer's text. A save
  // that would change nothing but its time writes nothing. A save that fails
  // leaves both settings keys as they were, says so in `problem` and returns false.
  bool saveConversation();
  // Saves the chat being left and brings back a saved one; nothing when it is the
  // one open or can't be read, or when the chat being left could not be saved.
  void openConversation(const Uuid& id);
  // Saves the chat being left and begins an empty one with fresh choices (not when
  // that save fails).
  void newConversation();
  // Deletes a saved conversation, beginning a new one first when it is open.
  void deleteConversation(const Uuid& id);

  // ---- the script draft ------------------------------------------------------------------
  // Replaces the text of the current script draft; nothing without one.
  void setDraftMarkdown(std::string markdown);
  // A draft project from the current script draft: a placeholder film that the
  // assistant is then asked to build up. Nothing without a draft or while one is
  // being made; a refusal shows in `problem`.
  void makeDraft();
  bool isMakingDraft() const { return isMakingDraft_; }
  // The script card's Use: the draft saved and loaded onto the prompter's pill, with
  // the recorder staged; a failure's sentence goes to `problem`.
  void useScript();
  // The script card's Regenerate: the assistant is asked for another angle.
  void regenerateScript();
  // The script card's Discard: no draft and no report.
  void discardScript();
  // Whether the start screen shows its welcome (no conversation and no draft yet)
  // rather than the conversation.
  bool showsWelcome();
  // The suggestion cards, from the creator brain and the posts of this moment.
  std::vector<HomeSuggestions::Suggestion> suggestions() const;
  // The frame shape asked for a draft of that aspect: "wide", "square" or "vertical".
  static std::string_view draftShape(const std::optional<std::string>& aspect);

  // ---- files ------------------------------------------------------------------------------
  // The board's records of the videos the start screen shows, oldest first: those
  // running, and those that failed until they are dismissed (a finished one leaves).
  std::vector<Job> importing() const;
  // Files dropped or picked on the start screen: the videos among them become
  // projects; without videos the first file is read as a script or as notes.
  void open(const std::vector<std::filesystem::path>& files);
  // One job per video, imported one after another; the project of the last one
  // that worked is opened.
  void importVideos(const std::vector<std::filesystem::path>& videos);
  // Takes an import off the start screen by its job's id; one still running goes
  // on, unseen.
  void dismissImport(std::uint64_t job);

  // The person asked for a new recording: the recorder page is staged in place of
  // the chat, and while the recorder is idle it shows what the next take will be,
  // its last take and any failure put away.
  void stageRecorder();
  // Back to the chat: the stage is left and, while the recorder is idle, its last
  // take and any failure are put away, so the chat shows again.
  void resetRecorderStage();
  // Window › Director…: the welcome page comes back (a chat in progress is saved and
  // a new one begun) and scrolls to the Director's formats and shoots.
  void showDirector();

 signals:
  void directorRequested();
  void draftChanged();
  void ideasOpenChanged(bool open);
  void focusDraftRequested();
  void chatChanged();
  void briefChanged();
  void problemChanged();
  void conversationIDChanged();
  void importingChanged();
  void isMakingDraftChanged();

 private:
  void replaceChat();
  void installHomeContext();
  void setConversationID(std::optional<Uuid> id);
  Brief freshBrief() const;
  HomeConversation::Date now() const;
  void setIsMakingDraft(bool making);
  void sendToPrompter();
  QCoro::Task<> runDraft(ScriptDraft draft, std::string shape);
  using ImportHandle = std::shared_ptr<JobHandle>;
  QCoro::Task<> runImports(std::vector<std::pair<ImportHandle, std::filesystem::path>> jobs);

  AppModel& app_;
  Environment environment_;
  std::unique_ptr<HomeConversations> conversations_;
  std::unique_ptr<Dictation> dictation_;
  std::unique_ptr<ChatModel> chat_;
  std::vector<std::unique_ptr<ChatModel>> retiredChats_;
  std::string draft_;
  bool ideasOpen_ = false;
  Brief brief_;
  std::optional<std::string> problem_;
  std::optional<Uuid> conversationID_;
  // The imports shown, kept by their handles so that a failed one stays readable
  // however long it waits to be dismissed; the run holds the ones it works through.
  std::vector<ImportHandle> importing_;
  bool isMakingDraft_ = false;
  // Set while a saved chat is brought back or a new one begun: the draft's changes
  // then are the restore's, not the person's, and save nothing.
  bool restoring_ = false;
  // Set while the model lives: tasks that outlast it look here before touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevanto
