#pragma once
// Thread: main; every member is used from the main thread only.
//
// The one application model. The application makes exactly one at start-up and
// keeps it for the life of the process; every window, the tray, the assistant's
// tools and the agent server reach the program's services through it. Its
// constructor makes every long-lived service in a fixed order, hands each the
// services it needs, loads the person's look settings and starts the background
// work that runs while the program runs (recovery of interrupted takes, the creator
// brain's daily pass). It also holds the little state several windows share.
//
// Beyond its services it offers the actions that work alike from every place that
// triggers them (the tray menu, the global shortcuts, the prompter, the home
// screen), decides when the camera bubble is up, follows which window has the
// focus, and reacts to each phase of a take (AppModelActions.cpp).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "app/KeyMap.h"
#include "app/OpenEditor.h"
#include "app/PrivacyMenuItems.h"
#include "capture/recorder/RecorderModel.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/plans/PlanTable.h"
#include "session/EditDrafts.h"
#include "tools/Recipes.h"

class QSoundEffect;
class QWindow;

namespace brevanto {

class AccountStore;
class AgentServer;
class SecretStore;
class AppToolHost;
class ToolHost;
class AudioSystem;
class GlobalShortcuts;
class AreaSelector;
class CameraBubbleController;
class CameraHub;
class CameraSystem;
class CoachModel;
class CompanionService;
class AppCompanionControls;
class CreatorBrainPass;
class DailyScheduler;
class DirectorModel;
class DesktopCover;
class GenerateCenter;
class HUDController;
class HomeModel;
class LaunchRecovery;
class LayoutStore;
class LibraryModel;
class LocationStore;
class MemoryStore;
struct CreatorProfile;
class PermissionSystem;
class PermissionsModel;
class PodManager;
class PostScheduler;
class SystemWake;
class PostStore;
class PrompterModel;
class RelayClient;
class ScriptDrafts;
class Settings;
class ShootSession;
class ShootPorts;
class AppShootPorts;
class ToolRegistry;
class IndicEngineHost;
class TranscriptionService;

class AppModel : public QObject {
  Q_OBJECT
 public:
  // The settings the model keeps.
  static constexpr std::string_view kBubbleLookKey = "bubbleLook";
  static constexpr std::string_view kCanvasStyleKey = "canvasStyle";
  static constexpr std::string_view kHasCompletedOnboardingKey = "hasCompletedOnboarding";
  static constexpr std::string_view kHidesWindowWhileRecordingKey = "hidesWindowWhileRecording";
  // The creator brain's daily pass.
  static constexpr std::string_view kBrainSchedulerID = "com.morvalen.Brevanto.brain";
  static constexpr std::chrono::seconds kBrainInterval{86'400};
  static constexpr std::chrono::seconds kBrainTolerance{14'400};
  // The privacy settings the take's reactions read (absent reads as false).
  static constexpr std::string_view kHideOnScreenKey = PrivacyMenuItems::kOnScreenKey;
  static constexpr std::string_view kHideDesktopIconsKey = PrivacyMenuItems::kIconsKey;
  // The property on each window that names its scene ("main", "editor" ...).
  static constexpr const char* kWindowIdentifierProperty = "sceneID";

  // What the model is made from; the settings and the permission system outlive it.
  struct Environment {
    Settings& settings;
    std::filesystem::path supportFolder;    // the application-support folder (app/Folders.h)
    std::filesystem::path videosFolder;     // the person's videos folder
    std::filesystem::path resourcesFolder;  // the program's resources; may be empty
    PermissionSystem& permissionSystem;
    CameraSystem& cameraSystem;  // the cameras the hub opens
    // Told the name of each service as it is made, in order (start-up tracing).
    std::function<void(std::string_view)> trace = {};
    // Follow the system's mount events (storage and take recovery).
    bool followMounts = true;
    // The global shortcuts' registrar; none: no global shortcuts.
    GlobalShortcuts* shortcuts = nullptr;
    // This computer's sound (the pre-recording check listens to it); may be none.
    AudioSystem* audioSystem = nullptr;
    // What the recorder records with; none: this desktop's (its settings default to
    // the person's when it brings none).
    std::optional<RecorderModel::Environment> recorder = {};
    // Where what can be made again is kept (app/Folders.h); empty: beside its source.
    std::filesystem::path cacheFolder = {};
    // Where passcodes and keys are kept; none: the program's (SecretStore::shared()).
    SecretStore* secrets = nullptr;
    // Where the agent server's passcode is kept while no keyring can hold it
    // (agentPasscodeFile() of app/Folders.h); empty: for the run only.
    std::filesystem::path agentPasscodeFile = {};
    // How long this desktop's takes wait for each camera to finish its file; none:
    // the usual limit.
    std::optional<std::chrono::milliseconds> cameraStopLimit = {};
    // The time posts are scheduled, run and shown by; none: the system's.
    std::function<std::chrono::system_clock::time_point()> postsClock = {};
  };

  // What follows a transcribed take once no take records; the areas that build
  // them install the real work (until then each is logged).
  struct TakeFollowUps {
    std::function<void(AppModel&, const ProjectBundle&)> instantVersions;
    std::function<void(const ProjectBundle&)> indexTake;  // the creator brain's index of takes
  };

  explicit AppModel(Environment environment, QObject* parent = nullptr);
  ~AppModel() override;

  // The one model of the process, from the moment the application publishes it;
  // empty before that and once it is gone.
  static AppModel* shared();
  static void setShared(AppModel* model);

  // A project's path as the editors are keyed by: absolute, without "." or ".."
  // components and without a trailing separator.
  static std::filesystem::path standardized(const std::filesystem::path& project);

  // ---- services, made in the constructor and never replaced ----
  DesktopCover& desktopCover() const { return *desktopCover_; }
  PermissionsModel& permissions() const { return *permissions_; }
  LocationStore& storage() const { return *storage_; }
  CameraHub& camera() const { return *camera_; }
  RecorderModel& recorder() const { return *recorder_; }
  LibraryModel& library() const { return *library_; }
  TranscriptionService& transcription() const { return *transcription_; }
  // The process's one Indian-language engine host; none until the speech services are made.
  const std::shared_ptr<IndicEngineHost>& indicHost() const { return indicHost_; }
  PrompterModel& prompter() const { return *prompter_; }
  MemoryStore& memory() const { return *memory_; }
  RecipeStore& recipes() const { return *recipes_; }
  LayoutStore& layouts() const { return *layouts_; }
  PostScheduler& publisher() const { return *publisher_; }
  AccountStore& accounts() const { return *accountStore_; }
  CoachModel& coach() const { return *coach_; }
  GenerateCenter& generate() const { return *generate_; }
  RecipeKitchen& kitchen() const { return *kitchen_; }
  SkillLibrary& skills() const { return *skills_; }
  ScriptDrafts& scriptDrafts() const { return *scriptDrafts_; }
  // The script draft saved to its file in Videos/Brevanto/Scripts and loaded into
  // the prompter; with `showPill` the pill shows it and the recorder is staged.
  // Returns the file. Throws Error: no draft, or the save's or load's failure.
  std::filesystem::path sendToPrompter(bool showPill);
  ShootSession& shooting() const { return *shooting_; }
  // What guided filming drives around a take: the recorder, phones, prompter, coach.
  ShootPorts& shootPorts() const;
  // The saved shoot plans, which guided filming looks its shoot up in.
  DirectorModel& director() const { return *director_; }
  ToolRegistry& tools() const { return *tools_; }
  // What the tool families reach of the program through the registry.
  ToolHost& toolHost() const;
  AgentServer& agentServer() const { return *agentServer_; }
  RelayClient& relay() const { return *relay_; }
  // Where passcodes and keys are kept (the environment's, else the program's).
  CompanionService& companion() const { return *companion_; }
  HUDController& hud() const { return *hud_; }
  CameraBubbleController& bubble() const { return *bubble_; }
  DailyScheduler* brainScheduler() const { return brainScheduler_; }
  LaunchRecovery& launchRecovery() const { return *launchRecovery_; }
  AreaSelector& areaSelection() { return *areaSelection_; }
  GlobalShortcuts* shortcuts() const { return environment_.shortcuts; }
  // The combination of a global shortcut as the person set it (its default until
  // they record another).
  QKeyCombination globalShortcut(ShortcutName name) const;
  // Records a new combination for a global shortcut. It is kept (and grabbed where
  // this desktop can) unless refused: then the sentence says why and nothing
  // changes. Where this desktop has no global shortcuts it is kept with a note.
  struct ShortcutChange {
    bool kept = false;
    std::string sentence;  // why it was refused, or the note; empty when it simply works
  };
  ShortcutChange setGlobalShortcut(ShortcutName name, QKeyCombination keys);
  AudioSystem* audioSystem() const { return environment_.audioSystem; }
  Settings& settings() const { return settings_; }
  // Where the program's keys and tokens are kept.
  SecretStore& secrets() const { return secrets_; }
  const std::filesystem::path& videosFolder() const { return environment_.videosFolder; }
  const std::filesystem::path& supportFolder() const { return environment_.supportFolder; }
  const std::filesystem::path& resourcesFolder() const { return environment_.resourcesFolder; }
  // The creator brain's pass, shared by its tools, the daily run and the indexing of
  // saved takes.
  const std::shared_ptr<CreatorBrainPass>& brainPass() const { return brainPass_; }

  // ---- global actions (main thread) ----
  // The one start-or-stop action: stops a countdown or take, does nothing while
  // saving, and when idle starts a take, or shows the main window when the program
  // is not ready to record (onboarding unfinished, no screen access).
  void toggleRecording();
  // Pauses a recording take or resumes a paused one; nothing otherwise.
  void togglePause();
  // Lets the person pick a screen area, makes it the recorder's target and records
  // at once when asked.
  void selectArea();
  // Brings the main window forward, or opens it.
  void showMainWindow();
  // The first window whose identifier begins with "main"; none when there is none.
  QWindow* mainWindow() const;
  static QString windowIdentifier(const QWindow* window);

  // ---- the camera bubble ----
  bool shouldShowBubble() const;
  // At most one update runs at a time; any number of requests during one cause
  // exactly one more.
  void requestBubbleUpdate();
  bool bubbleUpdating() const { return bubbleUpdating_; }
  bool bubbleUpdateRequested() const { return bubbleUpdateRequested_; }
  int bubbleUpdates() const { return bubbleUpdates_; }

  // ---- reactions to the take ----
  const RecorderModel::Phase& lastPhase() const { return lastPhase_; }
  void reactToRecorderPhase();
  void takeSaved(const ProjectBundle& take);
  void takeTranscribed(const ProjectBundle& take);
  // Off the main thread: builds the take's footage index unless a current one is
  // there; a build stops early once `stop` is requested.
  static void indexFootageIfNeeded(const ProjectBundle& take, std::stop_token stop = {});
  TakeFollowUps followUps;

  // ---- state several windows share ----
  // The open edit sessions' drafts.
  EditDrafts& drafts() { return drafts_; }
  // The projects (bundle paths) whose instant versions are being made. Marking one
  // is false when it is marked already; observers hear of every change.
  const std::set<std::string>& instantVersionsBuilding() const { return instantVersionsBuilding_; }
  bool markInstantVersionsBuilding(const std::string& path);
  void unmarkInstantVersionsBuilding(const std::string& path);
  // The projects' video plans by bundle path; observers hear of every change.
  PlanTable& videoPlans() { return videoPlans_; }

  // The camera bubble's look. Setting it saves it (while persistsBubbleLook is on)
  // even when it is unchanged; observers hear of real changes only.
  const BubbleLook& bubbleLook() const { return bubbleLook_; }
  void setBubbleLook(const BubbleLook& look);
  bool persistsBubbleLook() const { return persistsBubbleLook_; }
  void setPersistsBubbleLook(bool persists) { persistsBubbleLook_ = persists; }
  // The canvas style of new takes: always saved when set.
  const CanvasStyle& canvasStyle() const { return canvasStyle_; }
  void setCanvasStyle(const CanvasStyle& style);
  // Stores the canvas style in the settings; a style that does not encode stores
  // nothing.
  void saveCanvasStyle();

  // Makes the person's survey answers the working defaults: the memory gets the
  // profile with its clean-up and export preset (saved only when that changes it),
  // the canvas style of new takes its shape (stored every time), and a screen-only
  // profile turns the recorder's camera off. False when memory.json could not be
  // saved (the profile then holds for this run only).
  bool applyProfile(const CreatorProfile& profile);

  bool hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
  void setHasCompletedOnboarding(bool done);
  bool hidesWindowWhileRecording() const { return hidesWindowWhileRecording_; }
  void setHidesWindowWhileRecording(bool hides);
  bool mainWindowVisible() const { return mainWindowVisible_; }
  void setMainWindowVisible(bool visible);
  bool recorderSetupOpen() const { return recorderSetupOpen_; }
  void setRecorderSetupOpen(bool open);
  bool recorderStaged() const { return recorderStaged_; }
  void setRecorderStaged(bool staged);
  bool editorFocused() const { return editorFocused_; }
  void setEditorFocused(bool focused);

  // The open editor of a project, found by its standardised path; none when no
  // editor is open for it or its window has closed.
  const OpenEditor* editor(const std::filesystem::path& project) const;
  // The editor windows add theirs when they open and remove it when they close.
  void addEditor(const std::filesystem::path& project, OpenEditor editor);
  void removeEditor(const std::filesystem::path& project, const QObject* window);

  // Hooks the main window's content installs each time it is shown; until then they
  // do nothing.
  std::function<void()> openMainWindow;
  std::function<void(const std::filesystem::path&)> openProject;
  // Run first when the program quits (the start screen installs it).
  std::function<void()> saveBeforeQuit;
  // The start screen's model, made the first time it is shown and kept for the
  // life of the process.
  std::shared_ptr<HomeModel> homeModel;

  // The creator brain's background pass, run by the daily scheduler: deferred to
  // the next firing while a take records, its failure only logged.
  void runBrainPass();

 signals:
  void bubbleLookChanged();
  // A daily pass of the creator brain ended, saved or failed.
  void brainPassFinished();
  void instantVersionsBuildingChanged(const QString& path);
  void videoPlanChanged(const QString& path);
  void canvasStyleChanged();
  // The list of connected accounts (or one's health or approval) changed.
  void accountsChanged();
  void hasCompletedOnboardingChanged(bool done);
  void hidesWindowWhileRecordingChanged(bool hides);
  void mainWindowVisibleChanged(bool visible);
  void recorderSetupOpenChanged(bool open);
  void recorderStagedChanged(bool staged);
  void editorFocusedChanged(bool focused);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(std::string_view name);
  void makeStores();
  void makeServices();
  void makeRecording();
  void wireServices();
  void installTakeCallbacks();
  // The transcription queue's status of a project reaches its open editor.
  void passTranscriptionStatus(const std::filesystem::path& project);
  void wirePrompter();
  void registerShortcuts();
  void observeRecorderPhase();
  void observeBubble();
  void installLookHooks();
  void watchWindows();
  void focusChanged(QWindow* window);
  QCoro::Task<> runBubbleUpdates();
  QCoro::Task<> updateBubble();
  QCoro::Task<> pickArea();
  QCoro::Task<> followUpTranscribed(ProjectBundle take);
  void loadLooks();
  void saveBubbleLook();
  std::unique_ptr<PodManager> makePodManager();

  Settings& settings_;
  Environment environment_;

  // In the order the services depend on one another: each is destroyed before
  // those it uses.
  std::unique_ptr<DesktopCover> desktopCover_;
  EditDrafts drafts_;
  std::set<std::string> instantVersionsBuilding_;
  PlanTable videoPlans_;
  std::unique_ptr<PermissionsModel> permissions_;
  std::unique_ptr<LocationStore> storage_;
  std::unique_ptr<CameraHub> camera_;
  std::unique_ptr<RecorderModel> recorder_;
  std::unique_ptr<LibraryModel> library_;
  std::shared_ptr<IndicEngineHost> indicHost_;  // the process's one Indian-language engine host
  std::unique_ptr<TranscriptionService> transcription_;
  std::unique_ptr<PrompterModel> prompter_;
  QSoundEffect* markSound_ = nullptr;  // owned as a child
  std::unique_ptr<MemoryStore> memory_;
  std::unique_ptr<RecipeStore> recipes_;
  std::unique_ptr<LayoutStore> layouts_;
  std::unique_ptr<PostStore> postStore_;
  std::unique_ptr<AccountStore> accountStore_;
  std::unique_ptr<SystemWake> wake_;  // before the scheduler, which listens to it
  std::unique_ptr<PostScheduler> publisher_;
  std::unique_ptr<CoachModel> coach_;
  SecretStore& secrets_;
  std::unique_ptr<PodManager> pods_;
  std::unique_ptr<GenerateCenter> generate_;
  std::unique_ptr<RecipeKitchen> kitchen_;
  std::unique_ptr<SkillLibrary> skills_;
  std::unique_ptr<ScriptDrafts> scriptDrafts_;
  std::unique_ptr<ShootSession> shooting_;
  std::unique_ptr<AppShootPorts> shootPorts_;
  std::unique_ptr<DirectorModel> director_;
  std::unique_ptr<AppToolHost> toolHost_;  // outlives the registry, whose tools reach it
  std::shared_ptr<CreatorBrainPass> brainPass_;
  std::unique_ptr<ToolRegistry> tools_;
  std::unique_ptr<AgentServer> agentServer_;
  std::unique_ptr<RelayClient> relay_;
  std::unique_ptr<AppCompanionControls> companionControls_;  // outlives the service that reaches it
  std::unique_ptr<CompanionService> companion_;
  std::map<std::filesystem::path, OpenEditor> editors_;
  BubbleLook bubbleLook_;
  CanvasStyle canvasStyle_;
  bool mainWindowVisible_ = false;
  bool hasCompletedOnboarding_ = false;
  bool hidesWindowWhileRecording_ = true;
  bool persistsBubbleLook_ = true;
  std::unique_ptr<HUDController> hud_;
  std::unique_ptr<CameraBubbleController> bubble_;
  bool recorderSetupOpen_ = false;
  bool recorderStaged_ = false;
  bool editorFocused_ = false;
  bool bubbleUpdating_ = false;
  bool bubbleUpdateRequested_ = false;
  bool bubbleObservationPending_ = false;
  int bubbleUpdates_ = 0;
  RecorderModel::Phase lastPhase_ = RecorderModel::Phase::idle();
  bool phaseReactionPending_ = false;
  // Its overlays are windows, kept out of this header.
  std::unique_ptr<AreaSelector> areaSelection_;
  DailyScheduler* brainScheduler_ = nullptr;  // a child
  LaunchRecovery* launchRecovery_ = nullptr;  // a child
  // The follow-ups of a transcribed take that run off the main thread: stopped and
  // waited for as the model goes, so that none outlives what it uses.
  std::stop_source followUpStop_;
  QThreadPool followUpWork_;
};

}  // namespace brevanto
