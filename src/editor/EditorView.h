#pragma once
// Thread: main. The editor window's content for one project: the toolbar, the draft
// banner, the player area with the side panel beside it, the editing tool strip and
// the timeline. It owns the project's model and the window's undo stack; every
// change to the project goes through the model. Showing it runs the opening
// sequence once: wire the model, register it, load, ask for a transcript.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include "assistant/chat/ChatModel.h"
#include "editor/EditorCommands.h"
#include "editor/EditorWindowState.h"
#include "editor/RecipeRunner.h"
#include "editor/RecipeSheetModel.h"
#include "editor/TimelineMediaLoading.h"
#include "editor/UndoKeys.h"
#include "editor/dubsheet/DubSheet.h"
#include "foundation/JsonFwd.h"
#include "library/ProjectSummary.h"
#include "memory/CreatorBrain.h"
#include "memory/CreatorMemory.h"
#include "model/edit/EditSession.h"
#include "model/looks/LayoutDesign.h"
#include "model/transcript/SpeechLanguage.h"
#include "stock/Lumasto.h"
#include "storyboard/StoryBoardModel.h"
#include "storyboard/views/StoryboardCard.h"

class QAction;
class QFileSystemWatcher;
class QKeyEvent;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QTimer;
class QToolButton;

namespace brevanto {

class AssistantTab;
class FeedbackBar;
class FeedbackDictation;
class FrameCommentLayer;
class FrameMarkup;
class FrameMarkupLayer;
class FrameMarkupToolbar;
class DraftBanner;
class EditToolStrip;
class GenerateCenter;
class VoiceoverModel;
class RecordingRecipeSheet;
class EditorModel;
class MemoryStore;
class PlayerSurface;
class RecipeHUD;
class RecipesMenu;
class PlayerOverlayView;
class InstantVersionsCard;
class LayoutStore;
class SessionCard;
class TimelineView;
class VersionsMenu;
class ToolRegistry;
struct SpeechServices;

class DroneEditing;

class EditorView : public QWidget {
  Q_OBJECT
 public:
  // What the window uses of the application; each may be empty.
  struct Environment {
    EditorWindowState::SettingsAccess settings;
    MemoryStore* memory = nullptr;
    // Registers the model as the open editor of its project folder (and removes it).
    std::function<void(const std::filesystem::path& project, EditorModel* model)> registerEditor;
    std::function<void(const std::filesystem::path& project, EditorModel* model)> unregisterEditor;
    // Queues the project for transcription unless it has a readable transcript.
    std::function<void(const std::filesystem::path& project)> transcribeIfNeeded;
    std::function<void()> openData;
    // The flows home for the Flows sheet's first page (see GenerateSheet); empty: none.
    std::function<QWidget*(std::function<void()> close, std::function<void(RecordingRecipe)> openRecipe)> makeFlowsHome;
    std::function<void(const QString& topic)> openHelp;
    // Shows a file in the file manager (the export sheet's result).
    std::function<void(const std::filesystem::path& file)> reveal;
    // Opens the publish sheet over `parent` for a finished video (with the project of
    // a short); empty: the export and shorts sheets offer no "Publish…".
    std::function<void(QWidget* parent, const std::filesystem::path& file,
                       std::optional<std::filesystem::path> project)>
        publish;
    // Several files in the file manager at once.
    std::function<void(const std::vector<std::filesystem::path>& files)> revealFiles;
    // The assistant's tools, which the shorts sheet calls as the editor.
    ToolRegistry* tools = nullptr;
    // The scenes the storyboard sheet offers ({"project", "library"}); with the tools,
    // the Story Board button opens the sheet.
    StoryBoardModel::SceneReader storyScenes;
    // What the inspector's drone section reads clips with; empty: its jobs don't start.
    std::shared_ptr<DroneEditing> drone;
    // Runs an assistant tool for the edit tool strip (the caller "assistant").
    std::function<void(const std::string& name, const Json& arguments)> runTool;
    // The person's saved layout designs, which the strip's layout menu offers.
    std::function<std::vector<LayoutDesign>()> savedDesigns;
    // The store of those designs, which the gallery's layouts page follows.
    LayoutStore* layouts = nullptr;
    // Asks where a copy of the project goes (a new .brevn folder); nothing when the
    // person cancels. Empty: a save dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const QString& suggestedName)> chooseCopy;
    // The key map's combinations of the editor's commands.
    EditorKeys keys;
    // The project's chat for the assistant tab, made when the tab is first shown;
    // empty: the tab stays empty.
    std::function<std::unique_ptr<ChatModel>(const std::filesystem::path& project)> makeChat;
    // Where the assistant tab's storyboard card finds and keeps the project's plan.
    StoryboardCard::Plans storyboardPlans;
    // The models the chat's model menu offers, and the way to the settings.
    std::function<std::vector<ChatModel::ModelChoice>()> availableModels;
    std::function<void()> openSettings;
    // Whether a project's instant versions are being made, and a way to hear of each
    // change (told for as long as `receiver` lives); empty: never.
    std::function<bool(const std::string& path)> instantVersionsBuilding;
    std::function<void(QObject* receiver, std::function<void(const std::string& path)> changed)>
        watchInstantVersionsBuilding;
    // Marks a project's instant versions as being made (false when they are already)
    // and unmarks it: the Versions menu's run.
    std::function<bool(const std::string& path)> markInstantVersionsBuilding;
    std::function<void(const std::string& path)> unmarkInstantVersionsBuilding;
    // Records what the person did for the creator brain (a restored version).
    std::function<void(CreatorBrain::Signal::Kind kind, const std::string& value, const std::filesystem::path& project)>
        recordSignal;
    // Whether the secret store holds a non-empty key of that name.
    std::function<bool(std::string_view keyName)> hasKey;
    // Transcribes the project again (none: in its transcript's own language).
    std::function<void(const std::filesystem::path& project, std::optional<SpeechLanguageChoice>)> transcribe;
    // Whether the Indian-language speech model is installed whole.
    std::function<bool()> indianModelComplete;
    // What the Dub sheet uses of the program.
    DubSheetServices dubbing;
    // The lumasto library the music browser searches; empty: "Add Music…" does nothing.
    std::function<LumastoLibrary::Environment()> musicLibrary;
    // The edit session open on a project (by its folder's path), dropping and
    // applying it, and a way to hear of each change of the sessions (told for as
    // long as `receiver` lives); empty: no session card.
    struct Sessions {
      std::function<std::optional<EditSession>(const std::string& path)> find;
      std::function<void(const std::string& path)> discard;
      std::function<std::string(const std::string& path)> apply;  // throws Error
      std::function<void(QObject* receiver, std::function<void()> changed)> watch;
    };
    Sessions sessions;
    // The library's projects (the draft banner's takes), putting the recorder on
    // stage for a take, and opening a project in its editor; each may be empty.
    std::function<std::vector<ProjectSummary>()> projects;
    std::function<void()> stageRecorder;
    std::function<void(const std::filesystem::path& project)> openProject;
    // What the timeline's filmstrip and sound waves are read with (tests count them).
    TimelineMediaLoader::Loaders timelineMedia;
    // Speech to text for the feedback bar and whether a microphone may be used;
    // empty: the bar's talk button only opens the assistant.
    std::function<std::unique_ptr<FeedbackDictation>()> makeFeedbackDictation;
    std::function<bool()> microphoneAllowed;
    // Where the bar keeps the pictures of marked frames; empty: this user's own folder.
    std::filesystem::path markedFramesFolder;
    // The application's recipe kitchen and generate center, and how a recording
    // recipe is prepared for a project and started (as the person); without them
    // the Recipes menu opens no sheet.
    RecipeKitchen* kitchen = nullptr;
    GenerateCenter* generate = nullptr;
    // Makes the generate sheet's voiceover model for a project; empty: one on the
    // generate center with the program's settings and keys (none without a center).
    std::function<std::shared_ptr<VoiceoverModel>(const std::filesystem::path& project)> makeVoiceover;
    // Where new films go (the library's folder for new projects); empty: the generate
    // sheet makes no film of a voiceover.
    std::function<std::filesystem::path()> filmsFolder;
    std::function<QCoro::Task<RecipePreparation>(RecordingRecipe, RecipePlanner::Options, Json arguments)>
        prepareRecipe;
    std::function<void(const PreparedRecipe&, bool acceptLicence)> startRecipe;
    // The recipes of tool steps as they are now (the usual cut, the built-ins, the
    // saved), the usual cut alone, and a way to hear of each change of the saved
    // ones (told for as long as `receiver` lives); empty: the Recipes menu lists no
    // recipe and the usual cut is not offered.
    struct Recipes {
      std::function<std::vector<RecipeEntry>()> all;
      std::function<std::optional<RecipeEntry>()> usualCut;
      std::function<void(QObject* receiver, std::function<void()> changed)> watch;
    };
    Recipes recipes;
    // The timer that clears a finished recipe's capsule; empty: a timer of the window.
    RecipeRunner::Scheduler recipeTimers;
  };

  // Takes the model (made for the window's project) as its child.
  EditorView(std::unique_ptr<EditorModel> model, Environment environment, QWidget* parent = nullptr);
  ~EditorView() override;

  EditorModel& model() const { return *model_; }
  EditorWindowState& state() { return state_; }
  QUndoStack& undoStack() { return undoStack_; }

  EditorCommands& commands() { return commands_; }
  // The window's key handler: what a key press does where no text is being typed
  // and no focused panel takes the key itself.
  EditorCommands::Reply handleKey(QKeyCombination pressed) { return commands_.handleKey(pressed); }

  // The automatic camera cut of a new multi-camera take with a transcript, tried
  // once per window; its banner's undo (the tool clear_angles) and dismiss.
  void runAutoCut();
  void undoAutoCut();
  void dismissAutoCut();
  // Whether the transcript tab offers the person's usual cut: a new take with a
  // transcript, not dismissed in this window, and a memory that has learned a
  // clean-up or a caption style (an export preset alone does not count).
  bool showsUsualCutOffer() const;
  // The window's runner of recipes, its capsule and the toolbar's Recipes menu.
  RecipeRunner& recipeRunner() const { return *runner_; }
  RecipeHUD* recipeHUD() const { return hud_; }
  RecipesMenu* recipesMenu() const { return recipesMenu_; }
  // Sends text to the project's assistant as the person's message (the hand-off of
  // a recipe's assistant steps).
  void handOff(const QString& text);
  // The side panel on the assistant tab.
  // Makes the project's chat first when there is none, as every action that asks
  // the assistant something does.
  void openAssistant();
  // Frame feedback over the player: the markup and its layer and tools, the bar
  // under the player, and the comments' layer.
  FrameMarkup* frameMarkup() const { return markup_; }
  FrameMarkupLayer* frameMarkupLayer() const { return markupLayer_; }
  FrameMarkupToolbar* frameMarkupToolbar() const { return markupToolbar_; }
  FeedbackBar* feedbackBar() const { return feedbackBar_; }
  FrameCommentLayer* frameComments() const { return commentLayer_; }
  // Sends the comments' message as the person's chat message.
  void sendComments(const std::string& message);

  // The project's display name (a default-named take by its recording time).
  QString title() const;
  QString subtitle() const;
  // The opening sequence; runs on the first showing, and may be called directly.
  void prepare();
  bool prepared() const { return prepared_; }

  // The transcript tab's area: a titled, empty column its panel is put into.
  QWidget* transcriptSlot() const { return transcriptSlot_; }
  AssistantTab* assistantTab() const { return assistantTab_; }
  bool showsDraftBanner() const;
  // The banner's content while the project is a draft.
  DraftBanner* draftBanner() const { return draftContent_; }
  TimelineMediaLoader& timelineMedia() const { return *media_; }
  // Puts a generated file on the timeline through the media tools as the person;
  // whether the tool succeeded.
  QCoro::Task<bool> addToTimeline(std::filesystem::path file);
  // The generate sheet (the toolbar's Flows).
  void openGenerate();
  // The recording recipes that suit this recording, best first; none without a
  // manifest or an edit.
  std::vector<RecipeSuggestion> recipeSuggestions() const;
  // The recording-recipe sheet for a recipe (a finished or failed run is cleared
  // first); nothing opens without the tools.
  void openRecordingRecipe(RecordingRecipe recipe);
  // The generate sheet's hand-over: it closes, and the recipe sheet opens a third of
  // a second later (unless the window closes first).
  void openRecordingRecipeAfterGenerate(RecordingRecipe recipe);
  RecipeSheetModel* recordingRecipe() const { return recordingRecipe_.get(); }
  RecordingRecipeSheet* recordingRecipeSheet() const;
  // The sheet's GPU line: the flow job's while one is under way, else the machine's.
  std::optional<QString> recipeStatusLine() const;
  // Stops the kitchen's run: "Stopped.".
  void stopRecipe();
  double sidebarWidth() const;
  PlayerSurface* playerSurface() const { return surface_; }
  // The layer over the player that moves boxes, the seam and the captions.
  PlayerOverlayView* playerOverlay() const { return overlay_; }
  InstantVersionsCard* instantVersionsCard() const { return instantCard_; }
  SessionCard* sessionCard() const { return sessionCard_; }
  TimelineView* timelineView() const { return timelineView_; }
  QAction* action(const QString& name) const;
  // The toolbar's Versions button.
  VersionsMenu* versionsMenu() const { return versionsMenu_; }

  // A click (editText false) or double click on the player, in its coordinates.
  void pickItem(QPointF point, bool editText);

  // Whether the window may close: the edit is saved, or the person saved a copy or
  // chose to close without the changes. Asks when the save fails.
  bool mayClose();
  // Saves a copy of the project where the person chooses; whether it was saved.
  bool saveCopy();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildToolbar();
  void closeRecordingRecipe();
  // What the speech rows and the voice controls use of the environment.
  SpeechServices speechServices() const;
  // Shorts…: the shorts sheet over the window, once the registry holds the tool.
  void openShorts();
  // The storyboard sheet over the window, with a model of its own for the project.
  void openStoryBoard();
  QWidget* buildDraftBanner();
  QWidget* buildSaveBar();
  QWidget* buildMainRow();
  QWidget* buildPlayerArea();
  QWidget* buildSidebar();
  EditToolStrip* buildToolStrip();
  // The timeline under the tool strip, whose add menu it shares.
  QWidget* buildTimeline(EditToolStrip* strip);
  void followTimelineMedia();
  void acceptMediaDrops();
  // What the window follows: its own state and undo stack, and the model.
  void followState();
  void followModel();
  void refresh();
  void refreshUndo();
  void refreshPlayerArea();
  void refreshDraftBanner();
  void refreshSaveBar();
  void takeFocus();
  void refreshBanners();
  void applyUsualCut();
  void refreshRecipesMenu();
  // Whether the key press reaching `receiver` is the window's to handle.
  bool isWindowKey(QObject* receiver, const QKeyEvent& event) const;

  std::unique_ptr<EditorModel> model_;
  Environment environment_;
  QUndoStack undoStack_;
  EditorWindowState state_;
  EditorCommands commands_;
  bool prepared_ = false;
  bool hadTranscript_ = false;

  QToolBar* toolbar_ = nullptr;
  VersionsMenu* versionsMenu_ = nullptr;
  QWidget* draftBanner_ = nullptr;
  DraftBanner* draftContent_ = nullptr;
  QFileSystemWatcher* draftWatch_ = nullptr;
  TimelineMediaLoader* media_ = nullptr;
  QWidget* saveBar_ = nullptr;
  QLabel* saveText_ = nullptr;
  QToolButton* saveCopyButton_ = nullptr;
  QToolButton* dismissButton_ = nullptr;
  QPointer<QWidget> watchedWindow_;
  std::unique_ptr<RecipeSheetModel> recordingRecipe_;
  QPointer<RecordingRecipeSheet> recipeSheet_;
  QPointer<QTimer> recipeHandOver_;
  QStackedWidget* playerStack_ = nullptr;
  QLabel* errorText_ = nullptr;
  PlayerSurface* surface_ = nullptr;
  PlayerOverlayView* overlay_ = nullptr;
  InstantVersionsCard* instantCard_ = nullptr;
  SessionCard* sessionCard_ = nullptr;
  QWidget* handle_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QStackedWidget* tabPages_ = nullptr;
  QWidget* transcriptSlot_ = nullptr;
  QWidget* banners_ = nullptr;
  QWidget* autoCutEntry_ = nullptr;  // the banner with its divider, while shown (an OpeningFrame)
  QWidget* usualCutEntry_ = nullptr;
  std::optional<EditorWindowState::AutoCut> shownAutoCut_;
  std::optional<QString> shownUsualCut_;  // the summary the banner tells
  RecipeRunner* runner_ = nullptr;
  RecipeHUD* hud_ = nullptr;
  RecipesMenu* recipesMenu_ = nullptr;
  AssistantTab* assistantTab_ = nullptr;
  TimelineView* timelineView_ = nullptr;
  FrameMarkup* markup_ = nullptr;
  FrameMarkupLayer* markupLayer_ = nullptr;
  FrameMarkupToolbar* markupToolbar_ = nullptr;
  FeedbackBar* feedbackBar_ = nullptr;
  FrameCommentLayer* commentLayer_ = nullptr;
};

}  // namespace brevanto
