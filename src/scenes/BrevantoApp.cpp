/*
 * Starts the desktop program and wires its parts together. runApplication prepares the process,
 * settles with an instance that may already be running, builds BrevantoApp from standardOptions()
 * and runs the event loop. The constructor builds the one AppModel on the systems it was given,
 * then the window registry, then the commands, since each of these steps uses the one before.
 * scenes() describes the windows as data with builder functions, and libraryEnvironment() and
 * editorEnvironment() give window contents closures that reach back into the model. Those closures
 * and pointers refer to objects the program owns, so windows have to go before the model does.
 */
#include "scenes/BrevantoApp.h"

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "app/Dictation.h"
#include "app/Folders.h"
#include "app/KeyMap.h"
#include "app/MenuBarModel.h"
#include "app/PortalGlobalShortcuts.h"
#include "app/QuitController.h"
#include "app/SingleInstance.h"
#include "app/Updater.h"
#include "app/X11GlobalShortcuts.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/chat/CommandRouter.h"
#include "assistant/chat/NextSteps.h"
#include "assistant/decisions/DecisionClient.h"
#include "assistant/server/AgentServer.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/bubble/AreaSelector.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/camera/V4l2Cameras.h"
#include "capture/devices/LinuxPermissionSystem.h"
#include "capture/devices/Permissions.h"
#include "capture/recorder/RecorderModel.h"
#include "capture/screen/PortalScreenCast.h"
#include "capture/session/DesktopCover.h"
#include "chatpanel/AgentApprovalView.h"
#include "config/SandboxSettingsImport.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "datawindow/DataModel.h"
#include "datawindow/DataView.h"
#include "design/Motion.h"
#include "dubbing/DubCenter.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/FeedbackBar.h"
#include "editor/GenerateSheet.h"
#include "editor/RecipeRunner.h"
#include "foundation/Allocator.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "foundation/Version.h"
#include "generate/CommunityModel.h"
#include "generate/ModelCatalog.h"
#include "generate/PodManager.h"
#include "generatewindows/comfyui/ComfyUIPanel.h"
#include "generatewindows/comfyui/CommunityTab.h"
#include "generatewindows/flows/GenerateHome.h"
#include "home/HomeModel.h"
#include "layouts/LayoutStore.h"
#include "library/LibraryModel.h"
#include "log/ApplicationId.h"
#include "log/Log.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "model/project/ProjectBundle.h"
#include "platform/desktop/FileReveal.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "posts/views/PostsView.h"
#include "posts/views/PublishSheet.h"
#include "posts/views/ThumbnailSheet.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillView.h"
#include "prompter/views/PrompterPalette.h"
#include "prompter/views/PrompterView.h"
#include "publishing/PostScheduler.h"
#include "recorder/CoachView.h"
#include "recorder/TakeDelivery.h"
#include "scenes/EditorLink.h"
#include "scenes/MenuBarItem.h"
#include "scenes/RootView.h"
#include "scenes/WindowRegistry.h"
#include "scripts/views/ScriptEditorView.h"
#include "settings/SettingsView.h"
#include "speech/LiveRecognizer.h"
#include "speech/TranscriptionService.h"
#include "speech/models/IndicModelStore.h"
#include "speech/models/WhisperModelStore.h"
#include "storage/BundledFonts.h"
#include "storage/LocationStore.h"
#include "tools/BrainTools.h"
#include "tools/DroneEditingOnFiles.h"
#include "tools/DubTools.h"
#include "tools/ProjectContext.h"
#include "tools/Recipes.h"
#include "tools/RecordingRecipeKitchen.h"
#include "tools/SessionTools.h"
#include "tools/ThumbnailTools.h"
#include "tools/ToolHost.h"
#include "voice/ElevenLabs.h"
#include "voice/VoiceoverFilm.h"
#include "voice/VoiceoverModel.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace {

// A string_view need not end in a null byte, so the length is passed along and the bytes are read
// as UTF-8.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A window whose content does not exist yet still opens at a usable size.
constexpr QSize kEmptyWindowSize{640, 480};

// A plain black cover over one screen's desktop, below every other window, so its
// icons don't show while a take records; clicks go through to what lies below.
QWidget* makeDesktopCover(int screenIndex) {
  const auto screens = QGuiApplication::screens();
  // An index outside the current list, such as 1 when a single screen is connected, gives no cover
  // instead of reading past the end.
  if (screenIndex < 0 || screenIndex >= screens.size()) return nullptr;
  // With no parent the cover is a top-level window that Qt does not delete along with another
  // widget, so the receiver of the pointer has to see to its end.
  auto* cover = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                                         Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
  // Showing a window normally may activate it, which would take the focus from the window the
  // person is recording.
  cover->setAttribute(Qt::WA_ShowWithoutActivating);
  cover->setObjectName(QStringLiteral("desktopCover"));
  // Qt fills the widget with the palette's Window colour before painting, so black in the palette
  // is enough and no paint code is needed.
  cover->setAutoFillBackground(true);
  QPalette palette = cover->palette();
  palette.setColor(QPalette::Window, Qt::black);
  cover->setPalette(palette);
  // geometry() is the whole screen, panels included, in the coordinates of the virtual desktop.
  // That both places the cover on the chosen screen and makes it reach the edges.
  cover->setGeometry(screens[screenIndex]->geometry());
  cover->show();
  return cover;
}

}  // namespace

// Fills the options for a run on the real machine: the standard settings and folders, V4L2
// cameras, PulseAudio sound and the real permission checks. Fields not set here, such as
// quitLimits and postsClock, keep the defaults that Options gives them.
BrevantoApp::Options BrevantoApp::standardOptions() {
  Options options;
  options.settings = Settings::standard();
  options.supportFolder = applicationSupportFolder();
  options.videosFolder = videosFolder();
  options.resourcesFolder = applicationResourcesFolder();
  options.cacheFolder = cacheFolder();
  options.agentPasscodeFile = agentPasscodeFile();
  options.home = QDir::homePath().toStdString();
  options.applicationId = std::string(kApplicationId);
  options.cameraSystem = std::make_unique<V4l2CameraSystem>();
  options.audioSystem = std::make_unique<PulseAudioSystem>();
  // Built from the camera and sound systems, so both have to exist first. The constructor later
  // moves the owning pointers into the program, which leaves the objects themselves at the same
  // address.
  options.permissionSystem = std::make_unique<LinuxPermissionSystem>(*options.cameraSystem, *options.audioSystem);
  // On Wayland the desktop's portal binds global shortcuts where it offers them;
  // elsewhere (and where it does not) X11 key grabs, which XWayland passes on only
  // while one of its windows has the focus.
  // Each starts with the combinations the person recorded.
  const auto combinations = [settings = options.settings.get()](ShortcutName name) {
    // Read from the settings when the shortcut object asks, through a plain pointer to the
    // Settings object. Moving options.settings into the program changes the owner and not the
    // object, so the pointer holds for as long as the settings live.
    return storedShortcut(*settings, name);
  };
  // The portal is asked what it offers only in a Wayland session, because && stops at the first
  // false. An X11 session goes straight to key grabs.
  if (PortalScreenCast::waylandSession() && PortalGlobalShortcuts::offered())
    options.shortcuts = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus(), nullptr, combinations);
  else
    options.shortcuts = std::make_unique<X11GlobalShortcuts>(std::string(), nullptr, combinations);
  options.updater = std::make_unique<PackageManagedUpdater>();
  options.trace = [](std::string_view step) {
    // The step name is a string_view without a guaranteed null at its end, so its length goes in
    // as the precision of %.*s.
    qCDebug(Log::app, "Start-up: %.*s", static_cast<int>(step.size()), step.data());
  };
  options.compress = {chooseMovieFile, [](const std::filesystem::path& file) { revealInFileManager(file); }};
  options.chooseProject = chooseProjectFolder;
  return options;
}

// Reports a start-up step to the trace function, if there is one; calling an empty std::function
// would throw. The constructor calls it after the step's work, so the last name in a trace is the
// last step that got through.
void BrevantoApp::step(std::string_view name) {
  if (trace_) trace_(name);
}

// Moves the owners out of the options, so the systems belong to the program from here on. Without
// a camera system synthetic cameras take its place, and without an updater the package-managed one
// does. Settings and the permission system are dereferenced directly and must be given; the sound
// system and the shortcuts may be null.
BrevantoApp::BrevantoApp(Options options, QObject* parent)
    : QObject(parent),
      trace_(std::move(options.trace)),
      settings_(std::move(options.settings)),
      cameraSystem_(options.cameraSystem ? std::move(options.cameraSystem) : std::make_unique<SyntheticCameraSystem>()),
      audioSystem_(std::move(options.audioSystem)),
      permissionSystem_(std::move(options.permissionSystem)),
      shortcuts_(std::move(options.shortcuts)) {
  updater_ = options.updater ? std::move(options.updater) : std::make_unique<PackageManagedUpdater>();
  step("updater");
  // The target is looked up when quitting asks for it, not now: AppModel::shared() is set only
  // further down, once the model exists.
  quit_ = std::make_unique<QuitController>([] { return quitTarget(AppModel::shared()); }, nullptr, options.quitLimits,
                                           std::move(options.terminate));
  step("delegate");
  // Has to come before the first setting is read, which is the reduced motion choice a few lines
  // below, and before the model is built on the settings. Without an application id nothing is
  // imported.
  if (options.applicationId) importSandboxSettings(*settings_, options.applicationId, options.home);
  step("settingsImport");
  registerBundledFonts(options.resourcesFolder);
  step("fonts");
  ReduceMotion::shared().set(settings_->boolean(kReduceMotionKey, false));
  // The model works with systems the program owns: it gets the shortcuts and the sound system as
  // bare pointers, either of which may be null. They have to live at least as long as the model.
  app_ = std::make_unique<AppModel>(AppModel::Environment{
      .settings = *settings_,
      .supportFolder = options.supportFolder,
      .videosFolder = options.videosFolder,
      .resourcesFolder = options.resourcesFolder,
      .permissionSystem = *permissionSystem_,
      .cameraSystem = *cameraSystem_,
      .trace = trace_,
      .followMounts = options.followMounts,
      .shortcuts = shortcuts_.get(),
      .audioSystem = audioSystem_.get(),
      .cacheFolder = options.cacheFolder,
      .secrets = options.secrets,
      .agentPasscodeFile = options.agentPasscodeFile,
      .cameraStopLimit = options.cameraStopLimit,
      .postsClock = options.postsClock,
  });
  step("appModel");
  // From here on code that goes through AppModel::shared(), such as the quit target above, finds
  // this model. The destructor takes it back.
  AppModel::setShared(app_.get());
  step("shared");
  TakeReviewCard::deliveryBuilder() = takeDeliveryBuilder();
  // Dictation listens with the offline recogniser where its model is installed (the
  // whisper.cpp model when there is one, as transcription does), to the default
  // microphone, through a rehearsal microphone of its own.
  if (audioSystem_) {
    // One recogniser serves dictation, rehearsal and takes: the three engines below are built from
    // this same shared pointer.
    auto recognizer = std::make_shared<LiveRecognizer>(WhisperModelStore::directory(options.supportFolder),
                                                       std::make_shared<PocketSphinxRecognizer>());
    try {
      // Stands first in the block because an Error thrown here skips the rest: the three engines
      // stay as they were and start-up goes on without them. An Error from a later line would keep
      // the engines set before it.
      recognizer->ensureModelInstalled(std::string(PocketSphinxRecognizer::usEnglish));
      // Partial results show the phrase being spoken; the final one replaces it.
      Dictation::engine() = liveDictationEngine(*audioSystem_, recognizer, {}, "en-US", true);
      // The prompter's voice mode listens the same way while the person rehearses,
      // through its own rehearsal microphone.
      app_->prompter().voiceEngine =
          rehearsalVoiceEngine(liveDictationEngine(*audioSystem_, recognizer, {}, "en-US", true));
      // Built from the recogniser alone, whereas the dictation and rehearsal engines also get the
      // sound system to listen through.
      app_->prompter().takeVoiceEngine = takeVoiceEngine(recognizer);
    } catch (const Error&) {
    }
  }
  // The catalogues refresh in the background, each at most once a day by its own
  // rules; start-up never waits for them.
  ModelCatalog::refresh({&app_->settings(), {}});
  step("modelCatalog");
  // The model comes in as a parameter and not as a capture. A coroutine copies its parameters into
  // its own frame, while the captures of a lambda called on the spot are gone after this
  // statement. Nothing awaits the task, so the constructor carries on as soon as the refresh first
  // has to wait.
  [](QPointer<AppModel> model) -> QCoro::Task<> {
    if (model) co_await model->generate().catalog().refresh();
  }(app_.get());
  step("flowCatalog");

  compress_ = std::make_unique<CompressCommand>(app_->tools(), std::move(options.compress));
  // Outside agents' requests wait in a floating panel wherever there is a screen to show it on.
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    app_->tools().approvals().setPanelMaker(
        [](AgentApprovals& approvals) { return std::make_unique<AgentApprovalPanel>(approvals); });
  // Options may bring their own way to choose a project; otherwise the folder panel in
  // chooseProjectFolder is used.
  chooseProject_ = options.chooseProject ? std::move(options.chooseProject) : chooseProjectFolder;
  pill_ = std::make_unique<PillController>(app_->prompter());
  // windows_ is still null while scenes() runs here, so that function may mention windows_ only
  // inside the closures it returns, which run once a window is opened.
  windows_ = std::make_unique<WindowRegistry>(scenes());
  // Quitting closes the editors first, each asking about changes it cannot save.
  quit_->setMayQuit([this] {
    // Asks the open editors one after another and stops at the first that refuses, so the ones
    // after it are not asked. An editor window opened without a project holds no EditorView;
    // findChild gives null for it and it is passed over.
    for (QWidget* window : windows_->windows(SceneID::editor))
      if (auto* editor = window->findChild<EditorView*>(); editor && !editor->mayClose()) return false;
    return true;
  });
  // A project goes to the Trash only once its editor has closed (closing saves it).
  app_->library().closeEditor = [this](const std::filesystem::path& project) {
    // Looks the window up under the same standardized path that openProject opens it with. Another
    // spelling of the folder would miss a window that is open.
    QWidget* window = windows_->window(SceneID::editor, AppModel::standardized(project));
    // Without a window the project may go, unless the model still has an editor registered for it.
    if (!window) return app_->editor(project) == nullptr;
    // close() gives false when the window refuses to close, and the caller learns of it through
    // this result.
    return window->close();
  };
  // Needs windows_, where the actions are registered, and has to run before the main window opens
  // below, because decorateMainWindow fills the menus by looking the commands up by name.
  makeCommands();
  app_->desktopCover().makeCover = makeDesktopCover;
  app_->areaSelection().picker = [selector = &app_->areaSelection()] { return selector->select(); };
  step("scenes");
  // Quit goes through the action of the QuitController, the same one the File menu shows, so both
  // places leave the program the same way.
  menuBar_ =
      std::make_unique<MenuBarModel>(*app_, MenuBarModel::Actions{[this](std::string_view id) { windows_->open(id); },
                                                                  [this] { quit_->quitAction()->trigger(); }});
  if (options.showMenuBarItem) menuBarItem_ = std::make_unique<MenuBarItem>(*menuBar_, shortcuts_.get());
  step("menuBarItem");
  if (options.showMainWindow) {
    windows_->open(SceneID::main);
    step("mainWindow");
  }
}

// Takes the program apart from the outside in: dictation first, then the windows and the menu bar
// item, and the shared model last. The remaining members follow by themselves.
BrevantoApp::~BrevantoApp() {
  Dictation::engine() = nullptr;  // it listens through this program's sound
  // What the windows show holds references and pointers into the model, so the windows go while
  // app_ is still alive. Resetting them here keeps that true whatever the order of the members.
  windows_.reset();
  menuBarItem_.reset();
  // Cleared only when it is still this program's model, so that a model another BrevantoApp has
  // shared since is left in place.
  if (AppModel::shared() == app_.get()) AppModel::setShared(nullptr);
}

// Lists the windows the registry can open. An entry holds the id, title, starting size, a flag,
// the function that builds the content and one that adjusts the window, which may be empty. The
// flag is true for the editor and the script, the two scenes whose builder gives null when no file
// comes with the request. Nothing is built here; the closures run later.
std::vector<Scene> BrevantoApp::scenes() {
  // The closures below capture this name by reference, which binds them to the AppModel itself and
  // not to the local. They stay valid after the function returns, for as long as app_ holds that
  // model.
  AppModel& model = *app_;
  std::vector<Scene> list;
  list.push_back({SceneID::main,
                  "Brevanto",
                  {1000, 680},
                  false,
                  [this, &model](const std::optional<std::filesystem::path>&) -> QWidget* {
                    auto* root = new RootView(model, windows_->opener());
                    // Passes the root view's signal on as the program's own, which is how
                    // runApplication can log the time until the window is drawn without knowing
                    // RootView.
                    connect(root, &RootView::firstFrameDrawn, this, &BrevantoApp::mainWindowDrawn);
                    return root;
                  },
                  [this](QWidget& window) { decorateMainWindow(window); }});
  list.push_back({SceneID::coach,
                  "Setup Coach",
                  {820, 560},
                  false,
                  [&model](const std::optional<std::filesystem::path>&) -> QWidget* { return new CoachView(model); },
                  {}});
  list.push_back({SceneID::posts,
                  "Calendar",
                  {680, 560},
                  false,
                  [&model](const std::optional<std::filesystem::path>&) -> QWidget* {
                    PostsView::Environment shown;
                    // The calendar asks the publisher for the time, so what it shows as now agrees
                    // with the clock the publisher works by.
                    shown.now = [&model] { return model.publisher().now(); };
                    return new PostsView(model.publisher(), model.settings(), std::move(shown));
                  },
                  {}});
  list.push_back(
      {SceneID::flows,
       "Flows",
       {GenerateHome::kWidth, GenerateHome::kHeight},
       false,
       [this, &model](const std::optional<std::filesystem::path>&) -> QWidget* {
         GenerateSheet::Environment sheet;
         // A copy for the closures to keep. They outlive this builder, so they must not capture
         // its locals by reference.
         const OpenWindow open = windows_->opener();
         // The second callback, which would open a recording recipe, is left unnamed and unused
         // because this window belongs to no project. In an editor, makeFlowsHome passes it on to
         // the page.
         sheet.home = [open, &model](std::function<void()> close, std::function<void(RecordingRecipe)>) -> QWidget* {
           GenerateHome::Environment shown;
           shown.openWindow = [open](std::string_view scene) { open(scene, std::nullopt); };
           shown.settings = &model.settings();
           shown.close = std::move(close);
           return new GenerateHome(model.generate(), std::move(shown));
         };
         sheet.center = &model.generate();
         // The Remix page offers the newest projects' recordings.
         sheet.takes = GenerateSheet::recordingTakes(model.library().projects());
         // The Voiceover page, with no project: its voiceover becomes a film of its own.
         sheet.makeVoiceover = [&model]() -> std::shared_ptr<VoiceoverModel> {
           SecretStore& secrets = SecretStore::shared();
           return VoiceoverModel::create(
               VoiceoverModel::standardEnvironment(model.generate(), model.settings(), secrets), std::nullopt,
               VoiceoverModel::storedKeys(secrets));
         };
         sheet.makeFilm = [&model](VoiceoverResult made) -> QCoro::Task<bool> {
           // Captions on, asked of the tools as the person would.
           std::function<QCoro::Task<>(std::filesystem::path)> captionsOn =
               [tools = &model.tools()](std::filesystem::path project) -> QCoro::Task<> {
             Json arguments = {{"project", project.string()}, {"on", true}};
             co_await tools->call(std::string("set_captions"), std::move(arguments), ToolCallContext::person());
           };
           // The folder follows the same rule as filmsFolder in editorEnvironment, so a film made
           // in this window and one made from an editor land in the same place.
           co_return co_await makeCaptionedFilm(std::move(made), ProjectBundle::defaultFolder(model.videosFolder()),
                                                std::move(captionsOn));
         };
         sheet.openSettings = [open] { open(SceneID::settings, std::nullopt); };
         sheet.reveal = [](const std::filesystem::path& file) { revealInFileManager(file); };
         sheet.keys = [](std::string_view command) {
           QList<QKeySequence> keys;
           // Takes over all the combinations bound to the command and not just the first, which is
           // what makeCommands sets as the shortcut through keysFor.
           for (const QKeyCombination combination : allKeysFor(command)) keys.append(QKeySequence(combination));
           return keys;
         };
         // The sheet is the window's content; closing it closes the window.
         auto* generate = new GenerateSheet(std::move(sheet));
         // A dialog normally opens as a window of its own. Plain widget flags let it sit inside
         // the window the registry made.
         generate->setWindowFlags(Qt::Widget);
         // Finishing a dialog only hides the dialog itself, which would leave an empty window
         // around it, so the surrounding window is closed too.
         QObject::connect(generate, &QDialog::finished, generate, [generate] {
           // window() gives the outermost widget, which is the sheet itself as long as it has not
           // been put into a window. The comparison keeps it from closing itself again in that
           // case.
           if (QWidget* window = generate->window(); window && window != generate) window->close();
         });
         return generate;
       },
       {}});
  list.push_back({SceneID::data,
                  "Data",
                  {1120, 740},
                  false,
                  [&model](const std::optional<std::filesystem::path>& project) -> QWidget* {
                    auto* data = new DataModel(model.toolHost(), &model.tools());
                    data->setProject(project);
                    auto* view = new DataView(*data);
                    // The view needs the model in its constructor, so the model is made first
                    // without a parent and handed over afterwards. As a child it is deleted with
                    // the view, after DataView's own destructor has run.
                    data->setParent(view);
                    return view;
                  },
                  {}});
  list.push_back({SceneID::comfyui,
                  "ComfyUI",
                  {900, 600},
                  false,
                  [&model](const std::optional<std::filesystem::path>&) -> QWidget* {
                    return new ComfyUIPanel(model.generate(), ComfyUIPanel::Environment{});
                  },
                  {}});
  list.push_back({SceneID::library,
                  "Library",
                  {980, 640},
                  false,
                  [this, &model](const std::optional<std::filesystem::path>&) -> QWidget* {
                    return new LibraryView(model.library(), libraryEnvironment());
                  },
                  {}});
  list.push_back({SceneID::editor,
                  "Editor",
                  {1180, 760},
                  true,
                  [this](const std::optional<std::filesystem::path>& file) -> QWidget* {
                    if (!file) return nullptr;  // an empty window
                    return new EditorView(std::make_unique<EditorModel>(ProjectBundle{AppModel::standardized(*file)}),
                                          editorEnvironment());
                  },
                  {}});
  list.push_back(
      {SceneID::prompter,
       "Prompter",
       {1000, 640},
       false,
       [&model](const std::optional<std::filesystem::path>&) -> QWidget* { return new PrompterView(model.prompter()); },
       [](QWidget& window) {
         window.setMinimumSize(480, 320);
         // The window's own background takes the prompter's colour, so an area the view leaves
         // unpainted is dark as well.
         QPalette dark = window.palette();
         dark.setColor(QPalette::Window, PrompterPalette::background());
         window.setPalette(dark);
       }});
  list.push_back({SceneID::script,
                  "Script",
                  {720, 680},
                  true,
                  [&model](const std::optional<std::filesystem::path>& file) -> QWidget* {
                    if (!file) return nullptr;  // no window without a script file
                    return new ScriptEditorView(*file, model.prompter(), [&model] {
                      // Looked up at the time of asking, since the main window can come and go
                      // while the script stays open. No main window counts as not full screen.
                      const QWindow* window = model.mainWindow();
                      return window && window->windowStates().testFlag(Qt::WindowFullScreen);
                    });
                  },
                  {}});
  list.push_back({SceneID::settings,
                  "Settings",
                  {SettingsView::kWidth, SettingsView::kHeight},
                  false,
                  [this](const std::optional<std::filesystem::path>&) { return new SettingsView(*app_); },
                  [](QWidget& window) { window.setFixedSize(SettingsView::kWidth, SettingsView::kHeight); }});
  return list;
}

LibraryView::Environment BrevantoApp::libraryEnvironment() {
  AppModel& model = *app_;
  LibraryView::Environment env;
  env.open = [this](const std::filesystem::path& project) { openProject(project); };
  env.showInFiles = [](const std::filesystem::path& project) { revealInFileManager(project); };
  env.showMainWindow = [this] { windows_->open(SceneID::main); };
  // What stops Zure Vavar, asked on the main thread; the run takes the answers of
  // the moment it is confirmed.
  const auto compactEnvironment = [&model](const std::filesystem::path& project) {
    ProjectCompactor::RunEnvironment run;
    // Both answers are worked out here and stored as plain values. The lambdas below return those
    // values without touching the model, so the finished environment can be used off the main
    // thread.
    const bool recording = model.toolHost().takeInProgress();
    const bool open = model.toolHost().editorOpen(project) || model.toolHost().openedByPerson(project);
    run.takeInProgress = [recording] { return recording; };
    // The path it is given is ignored: the answer was already found for the one project this
    // environment is made for.
    run.editorOpen = [open](const std::filesystem::path&) { return open; };
    run.stagingFolder = model.toolHost().stagingFolder();
    // The camera-file quality the person chose for recordings.
    run.job.quality = fromText<CameraFiles>(model.settings().text(RecorderModel::kCameraFilesKey, ""))
                          .value_or(CameraFiles::bestQuality);
    return run;
  };
  // Builds a fresh environment for the question, so a take started or an editor opened since the
  // last time is taken into account.
  env.makeSpaceRefusal = [compactEnvironment](const std::filesystem::path& project) {
    return ProjectCompactor::blockReason(ProjectBundle{project}, compactEnvironment(project));
  };
  env.makeSpace =
      [compactEnvironment](const std::filesystem::path& project) -> std::function<ProjectCompactor::Outcome()> {
    // The captures are filled when env.makeSpace is called, which is the moment of confirming. The
    // function it returns carries its own bundle and environment and needs nothing more from the
    // model.
    return [bundle = ProjectBundle{project}, run = compactEnvironment(project)] {
      return ProjectCompactor::run(bundle, run);
    };
  };
  return env;
}

void BrevantoApp::openProject(const std::filesystem::path& project) {
  // The standardized path makes one key out of different spellings of a folder. closeEditor looks
  // the window up by that same key.
  windows_->open(SceneID::editor, AppModel::standardized(project));
}

void BrevantoApp::newRecording() {
  // The main window is opened first so that the recorder is staged in a window the person can see.
  // The Director command keeps to the same order.
  windows_->open(SceneID::main);
  HomeModel::of(*app_)->stageRecorder();
}

void BrevantoApp::openChosenProject() {
  // The panel starts where new takes are saved.
  QWidget* front = QApplication::activeWindow();
  // The default location may have no folder at the moment, in which case the chooser gets an empty
  // path, meaning no particular start folder.
  const auto folder = app_->storage().url(app_->storage().defaultLocation());
  // The standard chooser blocks here until its panel is closed, and another window may be active
  // by then. That is why the front window was read before this call.
  const auto chosen = chooseProject_(folder.value_or(std::filesystem::path()));
  if (!chosen) return;
  // The panel accepts an ordinary folder too, so the choice goes through openIfProject, which gets
  // the opening function as a callback, and not straight to openProject.
  openIfProject(
      app_->library(), *chosen, [this](const std::filesystem::path& project) { openProject(project); }, front);
}

// Runs a folder panel until it closes and takes the result from one of two places: a project
// folder the person went into, or else the panel's selection. Cancelling, or an empty selection,
// gives none.
std::optional<std::filesystem::path> chooseProjectFolder(const std::filesystem::path& startFolder) {
  QFileDialog panel(QApplication::activeWindow(), qtext(BrevantoApp::kOpenPanelTitle),
                    QString::fromStdString(startFolder.string()));
  panel.setFileMode(QFileDialog::Directory);
  panel.setOption(QFileDialog::ShowDirsOnly);
  // A project is one folder: going into it picks it, as a double-click opens a file.
  // (The desktop's own panels pick the folder they are in.)
  std::optional<std::filesystem::path> entered;
  QObject::connect(&panel, &QFileDialog::directoryEntered, &panel, [&panel, &entered](const QString& folder) {
    // Going into an ordinary folder is plain browsing and changes nothing. The comparison is
    // case-sensitive and includes the dot, so a folder whose name merely ends in the same letters
    // does not count.
    if (!folder.endsWith(QLatin1Char('.') + qtext(ProjectBundle::extension))) return;
    entered = std::filesystem::path(folder.toStdString());
    // The signal arrives while the panel is still busy changing folders, so closing it is queued
    // until the event loop is reached again. The cast is needed because QFileDialog makes done()
    // protected while QDialog has it public; the call is virtual and still reaches QFileDialog's
    // own version.
    QMetaObject::invokeMethod(
        &panel, [&panel] { static_cast<QDialog&>(panel).done(QDialog::Accepted); }, Qt::QueuedConnection);
  });
  if (panel.exec() != QDialog::Accepted) return std::nullopt;
  // Comes before the selection is read, because the panel was closed by going into the folder and
  // its selection need not name that folder.
  if (entered) return entered;
  const QStringList chosen = panel.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.front().toStdString());
}

namespace {

// Fits a Dictation to the interface the editor's feedback bar expects: calls go straight through
// to the member, and its two signals are connected to this object's own, so that whoever holds a
// FeedbackDictation hears of changes without knowing what listens behind it.
class FeedbackOverDictation : public FeedbackDictation {
 public:
  explicit FeedbackOverDictation(std::string name) : dictation_(std::move(name), this) {
    connect(&dictation_, &Dictation::listeningChanged, this, &FeedbackDictation::listeningChanged);
    connect(&dictation_, &Dictation::levelChanged, this, &FeedbackDictation::levelChanged);
  }
  bool isListening() const override { return dictation_.isListening(); }
  float level() const override { return dictation_.level(); }
  void start(std::string base, bool microphoneAllowed, TextHandler text, ProblemHandler problem) override {
    dictation_.start(std::move(base), microphoneAllowed, std::move(text), std::move(problem));
  }
  void stop() override { dictation_.stop(); }

 private:
  Dictation dictation_;
};

// The editor's feedback bar listening through a Dictation of that name.
std::unique_ptr<FeedbackDictation> feedbackDictation(std::string name) {
  return std::make_unique<FeedbackOverDictation>(std::move(name));
}

// One run of a recipe of the store on a project, as the in-app assistant calls its
// steps (one an outside agent saved, as a remote call); the store's run makes
// it one undo step in the project's open editor.
QCoro::Task<RecipeStepsOutcome> runStoredRecipe(AppModel& model, Recipe recipe, std::filesystem::path project,
                                                std::function<void(int)> stepStarted, std::stop_token stop) {
  // Copied now because the recipe is moved into the run on the next line, while its name is needed
  // again for the hand-off text after the run.
  const std::string name = recipe.name;
  const RecipeRun run = co_await runRecipe(model.tools(), model.toolHost(), std::move(recipe), std::move(project),
                                           false, std::move(stepStarted), std::move(stop));
  RecipeStepsOutcome outcome;
  // Steps that failed are carried over as well, with ok false and their text, so the editor can
  // show how far the run got and why.
  for (const auto& step : run.steps) outcome.steps.push_back({step.tool, step.ok, step.text});
  outcome.stopped = run.stopped;
  outcome.prompts = run.handoff;
  outcome.handOffText = run.handoffText(name);
  co_return outcome;
}

// A recipe of the store as the editor lists and runs it.
RecipeEntry recipeEntry(AppModel& model, const Recipe& recipe) {
  RecipeEntry entry{recipe.id, recipe.name, recipe.summary, {}, {}};
  for (const auto& step : recipe.steps) entry.stepTools.push_back(step.tool);
  // The recipe is captured by value because the entry outlives it: usualCut passes in a temporary.
  // A run copies it once more instead of moving it out, so the same entry can be run again.
  entry.run = [&model, recipe](std::filesystem::path project, std::function<void(int)> stepStarted,
                               std::stop_token stop) {
    return runStoredRecipe(model, recipe, std::move(project), std::move(stepStarted), std::move(stop));
  };
  return entry;
}

}  // namespace

namespace {

// The thumbnail sheet's keys and catalogue through the program's settings and key
// store, its makes through make_thumbnail as the person.
ThumbnailSheetModel::Environment thumbnailSheetEnvironment(AppModel& model) {
  ThumbnailSheetModel::Environment env;
  // Makes a new maker at each call from the settings and keys of that moment. A key stored through
  // saveKey below is therefore there for the next maker, with nothing to refresh.
  env.maker = [&model] { return ThumbnailMaker(thumbnailEnvironment(model.settings(), model.secrets())); };
  env.saveKey = [&model](ThumbnailMaker::Provider provider, const std::string& key) {
    ThumbnailMaker(thumbnailEnvironment(model.settings(), model.secrets())).setAPIKey(provider, key);
  };
  env.make = ThumbnailSheetModel::makeThrough(model.tools());
  env.keyNote = [&model]() -> std::string {
    // A notice from the key store takes the place of the usual sentence, which would otherwise
    // name the keyring even when the store has something else to say.
    if (const auto& notice = model.secrets().notice()) return *notice;
    return "Kept in the system keyring";
  };
  return env;
}

}  // namespace

// Connects one editor window to the rest of the program. It is made anew for each editor the scene
// builds. The closures ask the model when they are called, and the bare pointers lead to parts the
// model owns, so an open editor has to go before app_ does; the destructor resets windows_ first
// for that reason.
EditorView::Environment BrevantoApp::editorEnvironment() {
  AppModel& model = *app_;
  EditorView::Environment environment;
  environment.settings.read = [&model](std::string_view key) { return model.settings().value(key); };
  environment.settings.write = [&model](std::string_view key, const QVariant& value) {
    model.settings().set(key, value);
  };
  environment.memory = &model.memory();
  environment.makeFeedbackDictation = [] { return feedbackDictation("Feedback"); };
  // Asked when needed, so access given while the editor is open counts. States other than granted,
  // an undecided one included, count as no.
  environment.microphoneAllowed = [&model] { return model.permissions().microphone() == PermissionState::granted; };
  // The assistant tab's chat, a chat model of the project's own.
  environment.makeChat = [&model](const std::filesystem::path& project) {
    ChatModel::Environment chatEnvironment;
    Settings* settings = &model.settings();
    // Loaded afresh at each call, so a change of provider in the settings reaches a chat that
    // already exists. The referer on the next line and the skill catalogue further down are read
    // once, when the chat is made.
    chatEnvironment.loadSettings = [settings] { return LLMProviderSettings::load(*settings); };
    chatEnvironment.referer = settings->text(ChatModel::kRefererKey, "");
    MemoryStore* memory = &model.memory();
    chatEnvironment.memory = [memory] { return memory->memory(); };
    chatEnvironment.brainFile = CreatorBrain::fileURL(model.supportFolder());
    chatEnvironment.brainYouTube = brainYouTubeLines;
    // The open edit sessions the application model keeps, by project key.
    EditDrafts* drafts = &model.drafts();
    chatEnvironment.editSessions.has = [drafts](const std::string& key) { return drafts->contains(key); };
    chatEnvironment.editSessions.changed = [drafts](const std::string& key) {
      // Null when the project has no open session, which then counts as unchanged.
      const EditSession* draft = drafts->find(key);
      return draft && draft->changed();
    };
    chatEnvironment.editSessions.nameVersion = [drafts](const std::string& key, std::string name) {
      drafts->setVersionName(key, std::move(name));
    };
    // Everyday requests run their tool at once when a decision model is set up.
    chatEnvironment.routeCommand = CommandRouter::chatHook(model.tools(), [settings] {
      // The decision model is looked up whenever the hook calls this function, so one set up later
      // works without making a new chat.
      return DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared());
    });
    chatEnvironment.nextStepSuggestions = NextSteps::forProject;
    chatEnvironment.skillCatalogLines = model.skills().catalog();
    return std::make_unique<ChatModel>(model.tools(), project, std::move(chatEnvironment));
  };
  // The storyboard card reads and approves plans in the application's plans table,
  // finds the project as the tools do and follows every plan stored there.
  environment.storyboardPlans = StoryboardCard::Plans::through(model.videoPlans());
  environment.storyboardPlans.resolve = [&model](const std::filesystem::path& project) {
    return resolveProject(model.toolHost(), Json{{"project", project.string()}}, ToolCallContext::person()).url;
  };
  // Qt drops the connection when `context` is destroyed, so a card that has closed is not called
  // back. The other watch functions in this environment do the same through their receiver.
  environment.storyboardPlans.watch = [&model](QObject* context, std::function<void(const std::string&)> changed) {
    QObject::connect(&model, &AppModel::videoPlanChanged, context,
                     [changed = std::move(changed)](const QString& path) { changed(path.toStdString()); });
  };
  environment.availableModels = [] { return ChatModel::ModelChoice::available({}); };
  // The marks are kept in the model by project path and not in the window, so they outlast the
  // editor that set them.
  environment.instantVersionsBuilding = [&model](const std::string& path) {
    return model.instantVersionsBuilding().contains(path);
  };
  environment.markInstantVersionsBuilding = [&model](const std::string& path) {
    return model.markInstantVersionsBuilding(path);
  };
  environment.unmarkInstantVersionsBuilding = [&model](const std::string& path) {
    model.unmarkInstantVersionsBuilding(path);
  };
  environment.watchInstantVersionsBuilding = [&model](QObject* receiver,
                                                      std::function<void(const std::string&)> changed) {
    QObject::connect(&model, &AppModel::instantVersionsBuildingChanged, receiver,
                     [changed = std::move(changed)](const QString& path) { changed(path.toStdString()); });
  };
  environment.openSettings = [this] { windows_->open(SceneID::settings); };
  environment.publish = [this, &model](QWidget* parent, const std::filesystem::path& file,
                                       std::optional<std::filesystem::path> project) {
    // A second request while the sheet is open does nothing. This works together with
    // WA_DeleteOnClose below: a closed sheet that stayed on as a child would be found here and
    // block publishing from then on.
    if (parent->findChild<PublishSheet*>()) return;
    PublishSheet::Hooks hooks;
    hooks.openPosts = [this] { windows_->open(SceneID::posts); };
    // Accounts are connected there.
    hooks.openSettings = [this] { openSettingsAt("accounts"); };
    hooks.makeThumbnail = [&model](QWidget* over, const std::filesystem::path& folder,
                                   std::function<void(const std::filesystem::path&)> chosen) {
      if (over->findChild<ThumbnailSheet*>()) return;
      auto thumbnails = std::make_shared<ThumbnailSheetModel>(folder, thumbnailSheetEnvironment(model));
      // Connected before the pointer is moved into the sheet on the next line, which leaves
      // `thumbnails` null. The model is its own context, so the connection ends with it.
      QObject::connect(thumbnails.get(), &ThumbnailSheetModel::pictureChosen, thumbnails.get(), chosen);
      auto* sheet = new ThumbnailSheet(std::move(thumbnails), {}, over);
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      sheet->setWindowModality(Qt::WindowModal);
      sheet->open();
    };
    auto* sheet = new PublishSheet(model.publisher(), file, std::move(project), std::move(hooks), {}, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once and the sheet lives on, which is why it is made with new and deletes
    // itself on closing. It is modal to its own window, so other windows stay usable.
    sheet->open();
  };
  environment.musicLibrary = [&model] {
    return LumastoLibrary::standard(model.settings(), SecretStore::shared(), cacheFolder());
  };
  environment.sessions.find = [&model](const std::string& path) -> std::optional<EditSession> {
    const EditSession* draft = model.drafts().find(path);
    // Hands out a copy, as the pointer leads into the drafts and would dangle once the session is
    // ended.
    return draft ? std::optional(*draft) : std::nullopt;
  };
  environment.sessions.discard = [&model](const std::string& path) { model.drafts().end(path); };
  environment.sessions.apply = [&model](const std::string& path) {
    // The session card's Apply, clicked by the person.
    return applyEditSession(model.toolHost(), Json{{"project", path}}, ToolCallContext::person());
  };
  environment.sessions.watch = [&model](QObject* receiver, std::function<void()> changed) {
    QObject::connect(&model.drafts(), &EditDrafts::changed, receiver, std::move(changed));
  };
  // The window registers its editor while it is open.
  environment.registerEditor = [&model](const std::filesystem::path& project, EditorModel* editor) {
    model.addEditor(project, openEditor(*editor));
  };
  environment.unregisterEditor = [&model](const std::filesystem::path& project, EditorModel* editor) {
    // Has to be called while the EditorModel still exists, because the registration was made from
    // a reference to it. The pointer tells the model which editor of the project is meant.
    model.removeEditor(project, editor);
  };
  environment.transcribeIfNeeded = [&model](const std::filesystem::path& project) {
    model.transcription().transcribeIfNeeded(project);
  };
  environment.tools = &model.tools();
  environment.storyScenes = StoryBoardModel::scenesOf(model.toolHost());
  // Recording recipes, prepared and started as the person.
  environment.kitchen = &model.kitchen();
  environment.generate = &model.generate();
  // A function and not a stored value, so preparing and starting a recipe each get services made
  // at that moment.
  const auto recipeServices = [&model] { return recordingRecipeServices(model.toolHost()); };
  environment.prepareRecipe = [&model, recipeServices](RecordingRecipe recipe, RecipePlanner::Options options,
                                                       Json arguments) {
    // The editor's recipe sheet asks for the person.
    return RecordingRecipeKitchen::prepare(model.toolHost(), recipeServices(), recipe, std::move(options),
                                           std::move(arguments), std::string(ToolCaller::person));
  };
  // Follows prepareRecipe: the prepared recipe from there is given to the kitchen together with
  // the answer about the licence.
  environment.startRecipe = [&model, recipeServices](const PreparedRecipe& prepared, bool acceptLicence) {
    RecordingRecipeKitchen::start(model.kitchen(), recipeServices(), prepared, acceptLicence);
  };
  // The recipes of tool steps: the usual cut from the memory as it is, the
  // built-ins and the saved ones, told again whenever the saved ones change.
  environment.recipes.all = [&model] {
    // Put together anew at each call from the memory of that moment. The entries hold copies of
    // their recipes, so the list stays good when the saved ones change.
    std::vector<RecipeEntry> entries;
    for (const Recipe& recipe : model.recipes().all(model.memory().memory()))
      entries.push_back(recipeEntry(model, recipe));
    return entries;
  };
  environment.recipes.usualCut = [&model]() -> std::optional<RecipeEntry> {
    return recipeEntry(model, Recipe::usual(model.memory().memory()));
  };
  environment.recipes.watch = [&model](QObject* receiver, std::function<void()> changed) {
    QObject::connect(&model.recipes(), &RecipeStore::savedChanged, receiver, std::move(changed));
  };
  // The draft banner's takes and next steps.
  environment.projects = [&model] { return model.library().projects(); };
  environment.stageRecorder = [&model] { model.setRecorderStaged(true); };
  // The model's openProject is a hook that may be unset. Then the request is dropped, where
  // calling the empty function would throw.
  environment.openProject = [&model](const std::filesystem::path& project) {
    if (model.openProject) model.openProject(project);
  };
  // A film made of a voiceover goes where new projects go.
  environment.filmsFolder = [&model] { return ProjectBundle::defaultFolder(model.videosFolder()); };
  environment.recordSignal = [&model](CreatorBrain::Signal::Kind kind, const std::string& value,
                                      const std::filesystem::path& project) {
    // Written to the same file the assistant's chat is given as brainFile, so what the editor
    // records here is there for the chat.
    CreatorBrain::recordSignal(CreatorBrain::fileURL(model.supportFolder()), kind, value, project);
  };
  environment.hasKey = [&model](std::string_view keyName) {
    const auto key = model.secrets().string(keyName);
    // A key stored as empty text counts as no key, the same as one that was never stored.
    return key && !key->empty();
  };
  environment.transcribe = [&model](const std::filesystem::path& project,
                                    std::optional<SpeechLanguageChoice> language) {
    model.transcription().transcribe(project, std::move(language));
  };
  environment.indianModelComplete = [] {
    return IndicModelStore::isComplete(IndicModelStore::directory(applicationSupportFolder()));
  };
  environment.drone = std::make_shared<DroneEditingOnFiles>();
  // The dub jobs and the ElevenLabs account with the program's own settings and keys.
  const VoiceToolServices voice = voiceServices(model.settings(), model.secrets());
  // The closure below captures this reference, which binds it to the DubCenter itself, so it holds
  // after this function has returned.
  DubCenter& dubs = dubCenter(voice);
  environment.dubbing.center = &dubs;
  environment.dubbing.hasLanguageModel = [&dubs] { return dubs.hasLanguageModel(); };
  environment.dubbing.credit = [voice]() -> QCoro::Task<ElevenLabs::Credit> {
    // The client is a local of the coroutine, so it stays alive across the wait below, during
    // which the request still uses it. The captured `voice` is read only here, before the first
    // wait. The voices request below is built the same way.
    const std::unique_ptr<VoiceClient> client = voice.client();
    QCoro::Task<ElevenLabs::Credit> asking = ElevenLabs::credit(*client);
    co_return co_await std::move(asking);
  };
  environment.dubbing.voices = [voice]() -> QCoro::Task<std::vector<ElevenLabs::Voice>> {
    const std::unique_ptr<VoiceClient> client = voice.client();
    QCoro::Task<std::vector<ElevenLabs::Voice>> asking = ElevenLabs::voices(*client);
    co_return co_await std::move(asking);
  };
  // The tool strip's tools, called for the person who clicked: the result is not
  // read; a tool's change reaches the editor as its own undo step.
  environment.runTool = [&model](const std::string& name, const Json& arguments) {
    model.tools().call(name, arguments, ToolCallContext::person());  // runs on by itself
  };
  environment.savedDesigns = [&model] { return model.layouts().saved(); };
  environment.layouts = &model.layouts();
  environment.keys = [](std::string_view command) {
    QList<QKeySequence> keys;
    for (const QKeyCombination combination : allKeysFor(command)) keys.append(QKeySequence(combination));
    return keys;
  };
  environment.openData = [this] { windows_->open(SceneID::data); };
  environment.makeFlowsHome = [this, &model](std::function<void()> close,
                                             std::function<void(RecordingRecipe)> openRecipe) -> QWidget* {
    GenerateHome::Environment shown;
    const OpenWindow open = windows_->opener();
    shown.openWindow = [open](std::string_view scene) { open(scene, std::nullopt); };
    shown.settings = &model.settings();
    shown.close = std::move(close);
    shown.openRecipe = std::move(openRecipe);
    // The Flows sheet opens the flows picked on it.
    return new GenerateHome(model.generate(), std::move(shown));
  };
  environment.reveal = [](const std::filesystem::path& file) { revealInFileManager(file); };
  environment.revealFiles = [](const std::vector<std::filesystem::path>& files) { revealInFileManager(files); };
  environment.openHelp = [this](const QString& topic) {
    // The settings window takes no arguments, so the topic and the tab reach it through these two
    // settings. They are written before it opens, so that a new window starts with them.
    settings_->set(kHelpTopicKey, topic);
    settings_->set(kSettingsTabKey, QStringLiteral("help"));
    windows_->open(SceneID::settings);
  };
  return environment;
}

void BrevantoApp::makeCommands() {
  // Makes the action, files it under its key-map name for command() to find, and registers it with
  // the windows. The action has this object as parent, so it lives as long as the program whatever
  // windows come and go.
  const auto add = [this](std::string_view name, std::string_view title, std::function<void()> run) {
    auto* action = new QAction(qtext(title), this);
    // The command's name doubles as its key in the key map. A command without keys there still
    // works from the menus.
    if (const auto keys = keysFor(name)) action->setShortcut(*keys);
    // Lets the shortcut work in whichever of the program's windows is active, where the default
    // would tie it to a single window.
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, std::move(run));
    commands_.emplace_back(std::string(name), action);
    windows_->addCommand(action);
    return action;
  };
  add("newRecording", kNewRecordingTitle, [this] { newRecording(); });
  add("openProject", kOpenTitle, [this] { openChosenProject(); });
  add("compressVideo", CompressCommand::kTitle, [this] { compress_->run(); });
  add("openSettings", kSettingsTitle, [this] { windows_->open(SceneID::settings); });
  add("openWindow.main", "Brevanto", [this] { windows_->open(SceneID::main); });
  add("openWindow.posts", "Calendar", [this] { windows_->open(SceneID::posts); });
  add("openWindow.library", "Library", [this] { windows_->open(SceneID::library); });
  add("openWindow.director", "Director…", [this] {
    windows_->open(SceneID::main);
    HomeModel::of(*app_)->showDirector();
  });
  add("help", kHelpTitle, [this] { openHelp(); });
  checkForUpdates_ = new CheckForUpdatesCommand(*updater_, this);
  // This command brings an action of its own, so it does not pass through add(): it gets no key
  // from the key map and is not registered with the windows, but can be found by name for the Help
  // menu.
  commands_.emplace_back("checkForUpdates", checkForUpdates_->action());
  add("about", kAboutTitle, [this] { showAbout(); });
  commands_.emplace_back("quit", quit_->quitAction());
  // The quit action also exists already, but unlike the update check it is registered with the
  // windows by hand, as add() would have done.
  windows_->addCommand(quit_->quitAction());
}

// Gives null for a name that was not filed in makeCommands. The names in decorateMainWindow
// therefore have to match those letter for letter, or the menu entry is missing.
QAction* BrevantoApp::command(std::string_view name) const {
  for (const auto& [key, action] : commands_)
    if (key == name) return action;
  return nullptr;
}

void BrevantoApp::openHelp() {
  // Sets the topic back to the beginning, since an editor's help button may have left another one
  // in the settings.
  settings_->set(kHelpTopicKey, QStringLiteral("start"));
  settings_->set(kSettingsTabKey, QStringLiteral("help"));
  windows_->open(SceneID::settings);
}

// Chooses the tab before the window opens, in the same way as openHelp(), and leaves the stored
// help topic alone. The publish sheet uses it with "accounts".
void BrevantoApp::openSettingsAt(std::string_view tab) {
  settings_->set(kSettingsTabKey, QString::fromUtf8(tab.data(), static_cast<qsizetype>(tab.size())));
  windows_->open(SceneID::settings);
}

void BrevantoApp::showAbout() {
  auto* box = new QMessageBox(QMessageBox::NoIcon, qtext(kAboutTitle),
                              QStringLiteral("Brevanto %1").arg(qtext(programVersion())), QMessageBox::Ok,
                              QApplication::activeWindow());
  box->setInformativeText(
      QStringLiteral("Records the screen with cameras and sound, and edits the recording by editing its words.\n\n"
                     "Free software under the GNU General Public License, version 3 or later."));
  // The window icon comes from the installed icon theme. When it was not found the pixmap is empty
  // and the box has no picture.
  box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  // open() below returns at once, so the box cannot be a local variable; it deletes itself when it
  // is closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("aboutBox"));
  box->open();
}

// Gives the main window its menus. The entries are the very actions made in makeCommands, not
// copies, so a menu entry and its shortcut run the same code, and the actions stay alive when the
// window and its menu bar are deleted.
void BrevantoApp::decorateMainWindow(QWidget& window) {
  auto* bar = new QMenuBar(&window);
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->addAction(command("newRecording"));
  file->addAction(command("openProject"));
  file->addSeparator();
  file->addAction(command("compressVideo"));
  file->addSeparator();
  file->addAction(command("openSettings"));
  file->addSeparator();
  file->addAction(command("quit"));
  QMenu* windowMenu = bar->addMenu(QStringLiteral("&Window"));
  windowMenu->addAction(command("openWindow.main"));
  windowMenu->addAction(command("openWindow.posts"));
  windowMenu->addAction(command("openWindow.library"));
  windowMenu->addAction(command("openWindow.director"));
  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addAction(command("help"));
  help->addAction(command("checkForUpdates"));
  help->addSeparator();
  help->addAction(command("about"));
  // The window needs a layout by the time this runs, as layout() is used directly. The layout
  // keeps the bar above the content without giving it a place among the content's items.
  window.layout()->setMenuBar(bar);
}

// Runs the program from start to exit and gives the exit status. The steps before the QApplication
// come first because they have to be in force when it is constructed. The objects after it are
// destroyed in reverse order: the program with its windows, then the instance, then the
// application, which Qt needs to outlive the widgets.
int runApplication(int argc, char** argv, const std::optional<std::filesystem::path>& project) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  // Some sixty threads (decoders, the picture engine's workers, Qt's pools) in four
  // heaps, frames' blocks given back as they go: tens of MiB less at the editor's
  // first picture, drawn no later.
  limitAllocatorHeaps(4);
  fixAllocatorThresholds();
  // The program's own debug lines stay quiet unless QT_LOGGING_RULES asks for them.
  QLoggingCategory::setFilterRules(QStringLiteral("com.morvalen.Brevanto.*.debug=false"));
  // These setters are static and may be called before there is a QApplication, so the names
  // already hold while it is being constructed.
  QApplication::setApplicationName(qtext(kApplicationName));
  QApplication::setApplicationDisplayName(qtext(kApplicationName));
  // On Wayland the desktop matches windows to their launcher and icon by this name, which is the
  // .desktop file's name without its ending.
  QApplication::setDesktopFileName(qtext(kApplicationId));
  QApplication::setApplicationVersion(qtext(programVersion()));
  // No GL context is made at start: the ComfyUI window's module makes the one its web
  // views share before it loads the web engine.
  // Sound and video play through the media libraries the program reads files with
  // (unless the person's environment asks for another backend).
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  QApplication application(argc, argv);
  // The installed icon theme's (hicolor); none when the program runs from its build folder.
  QApplication::setWindowIcon(QIcon::fromTheme(qtext(kApplicationId)));
  // A program already running takes what this launch was asked for.
  SingleInstance instance(SingleInstance::socketPath(runtimeFolder(), applicationSupportFolder()));
  // Settled before BrevantoApp is built, so a launch that is handed over touches no camera or
  // sound system and shows no window.
  switch (instance.claim({project ? std::optional(AppModel::standardized(*project)) : std::nullopt})) {
    case SingleInstance::Claim::handedOver:
      // The running program has taken over the request, so this launch ends as a success.
      return 0;
    // Another program holds the place but gave no answer. This launch does not start beside it; it
    // says so on the error output and ends with status 1.
    case SingleInstance::Claim::unanswered:
      std::fprintf(stderr, "%s\n", SingleInstance::kUnansweredText.data());
      return 1;
    case SingleInstance::Claim::first:
      break;
  }
  BrevantoApp program(BrevantoApp::standardOptions());
  // The timer is captured by reference, which holds because it is declared before `program` and so
  // outlives it.
  QObject::connect(&program, &BrevantoApp::mainWindowDrawn, &program, [&sinceStart] {
    qCDebug(Log::app, "Main window drawn %lld ms after start", static_cast<long long>(sinceStart.elapsed()));
  });
  // Requests from later launches arrive here, in the program already running: one with a project
  // opens its editor, one without brings up the main window.
  QObject::connect(&instance, &SingleInstance::requested, &program, [&program](const SingleInstance::Request& r) {
    if (r.project)
      program.openProject(*r.project);
    else
      program.windows().open(SceneID::main);
  });
  // `brevanto agents` prints the address this program serves, with its passcode.
  instance.answer(std::string(AgentServer::kAddressesQuestion),
                  [&program] { return dumpCompact(program.app().agentServer().addresses().toJson()); });
  // The project of this very launch is opened directly; the signal above serves the launches that
  // come after it.
  if (project) program.openProject(*project);
  const int status = application.exec();
  // Nothing is asked of a program on its way out.
  instance.answer(std::string(AgentServer::kAddressesQuestion), {});
  return status;
}

}  // namespace brevanto
