#include "app/AppModel.h"

#include <set>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QStringList>
#include <QThreadPool>

#include "app/AppCompanionControls.h"
#include "app/AppShootPorts.h"
#include "app/AppToolHost.h"
#include "app/DailyScheduler.h"
#include "app/Folders.h"
#include "app/LaunchRecovery.h"
#include "app/PostScheduling.h"
#include "app/PrivacyMenuItems.h"
#include "app/RecorderSettings.h"
#include "app/SpeechSetup.h"
#include "app/StorageSetup.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "capture/TakeInProgress.h"
#include "capture/bubble/AreaSelector.h"
#include "capture/bubble/CameraBubbleController.h"
#include "capture/camera/CameraHub.h"
#include "capture/devices/Permissions.h"
#include "capture/hud/HUDController.h"
#include "capture/recorder/CoachModel.h"
#include "capture/session/DesktopCover.h"
#include "capture/session/TakeRecovery.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Leftovers.h"
#include "generate/ComfyServer.h"
#include "generate/PodManager.h"
#include "generate/person/PersonFinder.h"
#include "layouts/LayoutStore.h"
#include "library/LibraryModel.h"
#include "link/CompanionService.h"
#include "log/Log.h"
#include "memory/MemoryStore.h"
#include "platform/wake/SystemWake.h"
#include "prompter/PrompterModel.h"
#include "prompter/PrompterSettings.h"
#include "publishing/PostScheduler.h"
#include "scripts/ScriptDrafts.h"
#include "speech/TranscriptionService.h"
#include "storage/LocationStore.h"
#include "tools/BrainTools.h"
#include "tools/SongTools.h"

namespace brevanto {

namespace {

QPointer<AppModel> gShared;

// The JSON a look setting holds: stored as data, but an INI file may hand it back
// as text.
std::optional<Json> storedJson(const Settings& settings, std::string_view key) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return std::nullopt;
  const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
  try {
    return parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The look as stored, or the default when there is none or it does not decode; the
// setting itself is left as it is until the look is next set.
template <class Look, class Decode>
Look decodedOr(const Settings& settings, std::string_view key, Look fallback, Decode decode) {
  const auto json = storedJson(settings, key);
  if (!json) return fallback;
  try {
    return decode(*json);
  } catch (const Error&) {
    return fallback;
  }
}

// Writes the JSON as data; a value that does not encode writes nothing.
void storeJson(Settings& settings, std::string_view key, const std::function<Json()>& encode) {
  try {
    const std::string text = dumpCompact(encode());
    settings.set(key, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  } catch (const std::exception& e) {
    qCWarning(Log::app, "The setting %.*s was not saved: %s", static_cast<int>(key.size()), key.data(), e.what());
  }
}

}  // namespace

AppModel* AppModel::shared() { return gShared.data(); }
void AppModel::setShared(AppModel* model) { gShared = model; }

std::filesystem::path AppModel::standardized(const std::filesystem::path& project) {
  std::error_code ec;
  std::filesystem::path path = project.is_absolute() ? project : std::filesystem::absolute(project, ec);
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

void AppModel::step(std::string_view name) {
  if (environment_.trace) environment_.trace(name);
}

AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent),
      settings_(environment.settings),
      environment_(std::move(environment)),
      secrets_(environment_.secrets ? *environment_.secrets : SecretStore::shared()),
      areaSelection_(std::make_unique<AreaSelector>()) {
  videoPlans_.onChange([this](const std::string& path) { emit videoPlanChanged(QString::fromStdString(path)); });
  makeStores();
  makeServices();
  makeRecording();
  wireServices();
}

// The desktop cover, permissions, transcription, the prompter and the stores of memory, recipes and layouts.
void AppModel::makeStores() {
  const auto& env = environment_;
  desktopCover_ = std::make_unique<DesktopCover>();
  PrivacyMenuItems::applyToRecordings(settings_);
  step("desktopCover");
  permissions_ = std::make_unique<PermissionsModel>(env.permissionSystem);
  step("permissions");
  {
    SpeechSetup speech = speechSetup(env.settings, env.supportFolder, env.cacheFolder);
    indicHost_ = std::move(speech.indicHost);
    transcription_ = std::make_unique<TranscriptionService>(std::move(speech.transcription));
  }
  step("transcription");
  prompter_ = std::make_unique<PrompterModel>();
  keepPrompterSettings(*prompter_, settings_);
  step("prompter");
  memory_ = std::make_unique<MemoryStore>(MemoryStore::fileURL(env.supportFolder),
                                          env.settings.boolean(MemoryStore::learnsKey, true));
  memory_->keepLearnsWith([this](bool learns) { settings_.set(MemoryStore::learnsKey, learns); });
  step("memory");
  recipes_ = std::make_unique<RecipeStore>(env.supportFolder);
  step("recipes");
  layouts_ = std::make_unique<LayoutStore>(applicationSupportFolder());
  step("layouts");
}

// Posting, the coach, generation, the kitchen, skills, script drafts, the director's shoot and the HUDs.
void AppModel::makeServices() {
  const auto& env = environment_;
  postStore_ = std::make_unique<PostStore>(env.supportFolder, env.postsClock);
  accountStore_ = std::make_unique<AccountStore>(env.supportFolder, settings_, secrets_);
  accountStore_->onChange = [this] { emit accountsChanged(); };
  // A Google client secret is a credential: one an earlier version left in the
  // settings moves to the keyring.
  moveGoogleClientSecret(settings_, secrets_);
  wake_ = std::make_unique<SystemWake>();
  publisher_ = std::make_unique<PostScheduler>(*postStore_, *accountStore_,
                                               programPostScheduling(settings_, secrets_, env.postsClock, *wake_));
  step("publisher");
  coach_ = std::make_unique<CoachModel>(CoachModel::Environment{.defaults = recorderDefaults(settings_)});
  step("coach");
  pods_ = makePodManager();
  {
    // Only whether one is saved: the token is adopted when a flow first reads it.
    const auto token = secrets_.string(secret_keys::huggingFaceToken);
    generate_ =
        std::make_unique<GenerateCenter>(*pods_, token.has_value() && !token->empty(), env.supportFolder, &settings_);
    // Person swaps find the person in the reference video's first frame.
    generate_->setPersonLooks(FramePersonLooks::standard());
    // The lyrics assistant and song runs write with the person's model.
    generate_->setSongWriting(settingsSongWriting(settings_));
    // A song run without lyrics has them written by the person's model first.
    generate_->setSongValues([this](ComfyFlow flow, RunValues values) {
      return SongRequests::songValues(std::move(flow), std::move(values), settingsSongWriter(settings_));
    });
  }
  step("generate");
  kitchen_ = std::make_unique<RecipeKitchen>();
  step("kitchen");
  std::optional<std::filesystem::path> bundled;
  if (!env.resourcesFolder.empty()) bundled = env.resourcesFolder;
  skills_ = std::make_unique<SkillLibrary>(SkillLibrary::defaultRoot(env.supportFolder), bundled);
  step("skills");
  scriptDrafts_ = std::make_unique<ScriptDrafts>([prompter = prompter_.get()] { return prompter->wordsPerMinute(); });
  step("scriptDrafts");
  {
    // The line writer asks through an assistant of its own, made at its first
    // question: the registry it needs comes later in start-up.
    auto chat = std::make_shared<std::unique_ptr<ChatModel>>();
    director_ = std::make_unique<DirectorModel>(
        Shoot::folderURL(env.supportFolder), [this, chat](const std::optional<ChatModel::ModelChoice>& choice) {
          if (!*chat) {
            // The person's provider as the program's own settings hold it, as its windows read it.
            Settings* held = &settings();
            ChatModel::Environment asking;
            asking.loadSettings = [held] { return LLMProviderSettings::load(*held); };
            asking.referer = held->text(ChatModel::kRefererKey, "");
            *chat = std::make_unique<ChatModel>(tools(), std::nullopt, std::move(asking));
          }
          return (*chat)->clientSettings(choice);
        });
  }
  shooting_ = std::make_unique<ShootSession>(director_.get());
  shootPorts_ = std::make_unique<AppShootPorts>(*this);
  step("shooting");
  hud_ = std::make_unique<HUDController>();
  bubble_ = std::make_unique<CameraBubbleController>();
  step("hud");
}

// The storage locations, cameras, recorder and library, the looks, and what a launch recovers and clears.
void AppModel::makeRecording() {
  const auto& env = environment_;
  auto storageEnvironment =
      locationStoreEnvironment(env.supportFolder, env.videosFolder, locationSettings(settings_), blockWhileRecording);
  storageEnvironment.followMounts = env.followMounts;
  storage_ = std::make_unique<LocationStore>(std::move(storageEnvironment));
  step("storage");
  camera_ = std::make_unique<CameraHub>(env.cameraSystem);
  step("camera");
  {
    auto recording = env.recorder ? *env.recorder
                                  : desktopRecorderEnvironment(settings_, env.supportFolder, env.cameraSystem,
                                                               env.audioSystem, env.cameraStopLimit);
    if (!recording.defaults) recording.defaults = recorderDefaults(settings_);
    recorder_ = std::make_unique<RecorderModel>(*storage_, *camera_, std::move(recording));
    // The sources a take can record, listed at start-up and again whenever a
    // window opens or closes.
    recorder_->refreshSources();
  }
  step("recorder");
  // The library's stills are kept with the program's caches; without a cache folder, in each bundle.
  library_ = std::make_unique<LibraryModel>(
      *storage_, env.cacheFolder.empty() ? std::filesystem::path() : env.cacheFolder / "library-stills");
  library_->refresh();  // the tools name projects from its list
  step("library");

  loadLooks();
  step("looks");

  // A moved project: the recorder follows it, then the library rescans, each only
  // while it lives.
  storage_->onProjectMoved = [recorder = QPointer<RecorderModel>(recorder_.get()),
                              library = QPointer<LibraryModel>(library_.get())](const ProjectBundle& moved) {
    if (recorder) recorder->projectMoved(moved.url);
    if (library) library->refresh();
  };
  step("onProjectMoved");

  launchRecovery_ =
      new LaunchRecovery(*library_, LaunchRecovery::Clock::now(), recoverInterruptedTakes, env.followMounts, this);
  step("launchRecovery");
  // What exports that were killed left in the folder the export sheet offers first,
  // and what killed transcriptions left in the temporary folder; an export into any
  // other folder clears that folder as it starts.
  QThreadPool::globalInstance()->start([folder = env.videosFolder] {
    if (!folder.empty()) removeLeftovers(folder);
    std::error_code ec;
    if (const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec); !ec)
      removeLeftovers(temporary);
  });

  settings_.registerDefault(kHidesWindowWhileRecordingKey, true);
  hasCompletedOnboarding_ = settings_.boolean(kHasCompletedOnboardingKey, false);
  hidesWindowWhileRecording_ = settings_.boolean(kHidesWindowWhileRecordingKey, true);
  step("settings");
}

// The take callbacks, the daily brain pass, the tools and the servers on them, then the observers.
void AppModel::wireServices() {
  const auto& env = environment_;
  installTakeCallbacks();
  step("takeCallbacks");
  brainScheduler_ = new DailyScheduler(
      settings_, std::string(kBrainSchedulerID), kBrainInterval, kBrainTolerance,
      [model = QPointer<AppModel>(this)] {
        if (model) model->runBrainPass();
      },
      this);
  brainScheduler_->start();
  step("brainScheduler");
  wirePrompter();
  step("prompterWiring");

  toolHost_ = std::make_unique<AppToolHost>(*this);
  brainPass_ = std::make_shared<CreatorBrainPass>(*toolHost_, appBrainServices(*this));
  tools_ = std::make_unique<ToolRegistry>(toolEnvironment(*this, *toolHost_));
  step("tools");
  SecretStore& secrets = secrets_;
  agentServer_ = std::make_unique<AgentServer>(*tools_, settings_, secrets, env.agentPasscodeFile);
  agentServer_->start();
  step("agentServer");
  relay_ = std::make_unique<RelayClient>(*agentServer_, settings_, secrets);
  step("relay");
  companionControls_ = std::make_unique<AppCompanionControls>(*this);
  companion_ = std::make_unique<CompanionService>(settings_);
  companion_->setControls(companionControls_.get());
  step("companion");
  publisher_->start();
  step("publisherStarted");
  registerShortcuts();
  step("shortcuts");
  observeRecorderPhase();
  step("phaseObservation");
  observeBubble();
  requestBubbleUpdate();
  step("bubbleObservation");
  installLookHooks();
  step("lookHooks");
  watchWindows();
  step("windowWatchers");
}

ShootPorts& AppModel::shootPorts() const { return *shootPorts_; }

AppModel::~AppModel() {
  // A footage index under way stops at its next sample rather than running on
  // into the program's exit.
  followUpStop_.request_stop();
  followUpWork_.waitForDone();
  // The settings may go with the model; recordings read the defaults from now on.
  RecordingPrivacy::setSettingsSource(nullptr);
}

std::unique_ptr<PodManager> AppModel::makePodManager() {
  using namespace std::chrono_literals;
  auto setupScript = [] { return PodManager::bundledSetupScript(); };
  auto api = std::make_shared<LiveRunPodAPI>(
      [&settings = settings_] { return RunPod::standard(settings, SecretStore::shared()); },
      [&settings = settings_] { return ComfyServer::podAddressForm(settings); });
  PodManager::Secrets secrets{[] { return SecretStore::shared().huggingFaceToken(); },
                              [] { return SecretStore::shared().string(secret_keys::civitaiToken); }, &secrets_};
  return std::make_unique<PodManager>(environment_.supportFolder / PodManager::kStateFile, std::move(setupScript),
                                      std::vector<std::chrono::seconds>{0s, 5s, 15s}, std::move(api), &settings_,
                                      std::move(secrets), PodManager::Timing{});
}

void AppModel::loadLooks() {
  bubbleLook_ = decodedOr(settings_, kBubbleLookKey, defaultBubbleLook(),
                          [](const Json& j) { return decodeJson<BubbleLook>(j); });
  canvasStyle_ =
      decodedOr(settings_, kCanvasStyleKey, CanvasStyle{}, [](const Json& j) { return CanvasStyle::fromJson(j); });
}

bool AppModel::markInstantVersionsBuilding(const std::string& path) {
  if (!instantVersionsBuilding_.insert(path).second) return false;
  emit instantVersionsBuildingChanged(QString::fromStdString(path));
  return true;
}

void AppModel::unmarkInstantVersionsBuilding(const std::string& path) {
  if (instantVersionsBuilding_.erase(path) > 0) emit instantVersionsBuildingChanged(QString::fromStdString(path));
}

void AppModel::setBubbleLook(const BubbleLook& look) {
  const bool changed = look != bubbleLook_;
  bubbleLook_ = look;
  if (bubble_) bubble_->apply(look);
  if (persistsBubbleLook_) saveBubbleLook();
  if (changed) emit bubbleLookChanged();
}

void AppModel::saveBubbleLook() {
  storeJson(settings_, kBubbleLookKey, [this] { return encodeJson(bubbleLook_); });
}

void AppModel::setCanvasStyle(const CanvasStyle& style) {
  const bool changed = style != canvasStyle_;
  canvasStyle_ = style;
  saveCanvasStyle();
  if (changed) emit canvasStyleChanged();
}

void AppModel::saveCanvasStyle() {
  storeJson(settings_, kCanvasStyleKey, [this] { return canvasStyle_.toJson(); });
}

bool AppModel::applyProfile(const CreatorProfile& profile) {
  const bool kept = memory_->update([&](CreatorMemory& memory) {
    memory.preferences.cleanup = profile.cleanup();
    memory.preferences.exportPreset = profile.exportPreset();
    memory.profile = profile;
  });
  CanvasStyle style = canvasStyle_;
  style.aspect = profile.canvasAspect();
  setCanvasStyle(style);
  if (profile.appearance == CreatorProfile::Appearance::screenOnly) recorder_->setCameraID(std::nullopt);
  return kept;
}

void AppModel::setHasCompletedOnboarding(bool done) {
  settings_.set(kHasCompletedOnboardingKey, done);
  if (done == hasCompletedOnboarding_) return;
  hasCompletedOnboarding_ = done;
  emit hasCompletedOnboardingChanged(done);
}

void AppModel::setHidesWindowWhileRecording(bool hides) {
  settings_.set(kHidesWindowWhileRecordingKey, hides);
  if (hides == hidesWindowWhileRecording_) return;
  hidesWindowWhileRecording_ = hides;
  emit hidesWindowWhileRecordingChanged(hides);
}

void AppModel::setMainWindowVisible(bool visible) {
  if (visible == mainWindowVisible_) return;
  mainWindowVisible_ = visible;
  emit mainWindowVisibleChanged(visible);
}

void AppModel::setRecorderSetupOpen(bool open) {
  if (open == recorderSetupOpen_) return;
  recorderSetupOpen_ = open;
  emit recorderSetupOpenChanged(open);
}

void AppModel::setRecorderStaged(bool staged) {
  if (staged == recorderStaged_) return;
  recorderStaged_ = staged;
  emit recorderStagedChanged(staged);
}

void AppModel::setEditorFocused(bool focused) {
  if (focused == editorFocused_) return;
  editorFocused_ = focused;
  emit editorFocusedChanged(focused);
}

const OpenEditor* AppModel::editor(const std::filesystem::path& project) const {
  const auto it = editors_.find(standardized(project));
  return it == editors_.end() || !it->second.window ? nullptr : &it->second;
}

void AppModel::addEditor(const std::filesystem::path& project, OpenEditor editor) {
  editors_.insert_or_assign(standardized(project), std::move(editor));
  passTranscriptionStatus(project);
}

void AppModel::removeEditor(const std::filesystem::path& project, const QObject* window) {
  const auto it = editors_.find(standardized(project));
  // Only its own entry: a window that closes late must not remove a newer editor.
  if (it != editors_.end() && (!it->second.window || it->second.window.data() == window)) editors_.erase(it);
}

void AppModel::runBrainPass() {
  if (takeInProgress()) {
    qCInfo(Log::ai, "Brain pass: deferred while a take records");
    return;
  }
  [](QPointer<AppModel> self, std::shared_ptr<CreatorBrainPass> pass) -> QCoro::Task<> {
    try {
      co_await pass->runBrainPass(std::nullopt);
    } catch (const std::exception& e) {
      qCInfo(Log::ai, "Brain pass: %s", e.what());
    }
    if (self) emit self->brainPassFinished();
  }(QPointer<AppModel>(this), brainPass_);
}

ToolHost& AppModel::toolHost() const { return *toolHost_; }

}  // namespace brevanto
