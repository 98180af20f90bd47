#pragma once
// Thread: main. The program: it starts in a fixed order (the updater, the quit
// controller, the one-time settings import, the bundled fonts, the application
// model and its publication, then the two catalogue refreshes in the background),
// declares every window by its scene id, adds the program's commands and shows the
// main window. Views get the model and an OpenWindow action, nothing global.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "app/GlobalShortcuts.h"
#include "app/QuitSequence.h"
#include "capture/devices/AudioSystem.h"
#include "capture/devices/CameraSystem.h"
#include "editor/EditorView.h"
#include "library/view/LibraryView.h"
#include "scenes/CompressCommand.h"
#include "settings/SettingsTabs.h"

class QAction;
class QMenuBar;

namespace brevanto {

class AppModel;
class CheckForUpdatesCommand;
class MenuBarItem;
class MenuBarModel;
class PermissionSystem;
class PillController;
class QuitController;
class RootView;
class SecretStore;
class Settings;
class Updater;
class WindowRegistry;

class BrevantoApp : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kSettingsTabKey = brevanto::kSettingsTabKey;
  static constexpr std::string_view kHelpTopicKey = "helpTopic";
  static constexpr std::string_view kPostsModeKey = "postsMode";
  static constexpr std::string_view kReduceMotionKey = "reduceMotion";
  static constexpr std::string_view kHelpTitle = "Brevanto Help";
  static constexpr std::string_view kSettingsTitle = "Settings…";
  static constexpr std::string_view kNewRecordingTitle = "New Recording";
  static constexpr std::string_view kOpenTitle = "Open…";
  static constexpr std::string_view kOpenPanelTitle = "Open Project";
  static constexpr std::string_view kOpenRefusedTitle = LibraryView::kOpenRefusedTitle;
  static constexpr std::string_view kAboutTitle = "About Brevanto";

  struct Options {
    std::unique_ptr<Settings> settings;
    std::filesystem::path supportFolder;
    std::filesystem::path videosFolder;
    std::filesystem::path resourcesFolder;
    std::filesystem::path cacheFolder;         // empty: caches beside what they come from
    SecretStore* secrets = nullptr;            // where keys are kept; none: the person's keyring
    std::filesystem::path agentPasscodeFile;   // empty: without a keyring, the agents' passcode holds for the run
    std::filesystem::path home;                // where an old sandboxed installation kept its settings
    std::optional<std::string> applicationId;  // none: no settings import
    // The cameras and sound of this computer; the permissions look at them. No
    // camera system: a computer without cameras.
    std::unique_ptr<CameraSystem> cameraSystem;
    std::unique_ptr<AudioSystem> audioSystem;
    std::unique_ptr<PermissionSystem> permissionSystem;
    // The global shortcuts (none: the program has none).
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<Updater> updater;
    std::function<void(std::string_view)> trace;  // each start-up step, in order
    bool followMounts = true;
    QuitSequence::Limits quitLimits;
    std::optional<std::chrono::milliseconds> cameraStopLimit;           // none: a take's usual wait for its cameras
    std::function<std::chrono::system_clock::time_point()> postsClock;  // none: posts run by the system's time
    std::function<void()> terminate;  // ends the event loop; QCoreApplication::exit(0) when empty
    CompressCommand::Environment compress;
    // The panel of File › Open…: a folder picked from `startFolder`, or none when
    // cancelled. None: the program's own panel.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& startFolder)> chooseProject;
    bool showMainWindow = true;
    // The tray item (or the small window standing in for it).
    bool showMenuBarItem = true;
  };

  // The person's settings and folders, this desktop's permissions, the package
  // manager as the updater, and start-up steps traced into the log.
  static Options standardOptions();

  explicit BrevantoApp(Options options, QObject* parent = nullptr);
  ~BrevantoApp() override;

  Settings& settings() const { return *settings_; }
  Updater& updater() const { return *updater_; }
  QuitController& quit() const { return *quit_; }
  AppModel& app() const { return *app_; }
  WindowRegistry& windows() const { return *windows_; }
  // A command by its key-map name ("newRecording", "openProject", "compressVideo",
  // "openSettings", "help", "openWindow.posts", "openWindow.library", "openWindow.director", "quit") or
  // "checkForUpdates" or "about".
  QAction* command(std::string_view name) const;
  // Opens the project's editor window, or brings it forward.
  void openProject(const std::filesystem::path& project);
  // File › New Recording: the main window with the recorder page staged on it.
  void newRecording();
  // File › Open…: the project in the folder the person picks (or the one a folder
  // inside it belongs to) opens in its editor; a folder that holds none is told in a
  // sentence over the window in front. The Library window and the start screen open
  // their projects the same way.
  void openChosenProject();
  CompressCommand& compress() const { return *compress_; }
  MenuBarModel& menuBar() const { return *menuBar_; }
  // None when the options asked for no tray item.
  MenuBarItem* menuBarItem() const { return menuBarItem_.get(); }

 signals:
  // The main window's first frame is on screen.
  void mainWindowDrawn();

 private:
  void step(std::string_view name);
  void makeCommands();
  std::vector<struct Scene> scenes();
  void decorateMainWindow(QWidget& window);
  EditorView::Environment editorEnvironment();
  LibraryView::Environment libraryEnvironment();
  void openHelp();
  // The settings window at a tab (its "settingsTab" value, SettingsTabs.h).
  void openSettingsAt(std::string_view tab);
  void showAbout();

  std::function<void(std::string_view)> trace_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<CameraSystem> cameraSystem_;
  std::unique_ptr<AudioSystem> audioSystem_;
  std::unique_ptr<PermissionSystem> permissionSystem_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<QuitController> quit_;
  std::unique_ptr<AppModel> app_;
  std::unique_ptr<CompressCommand> compress_;
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> chooseProject_;
  CheckForUpdatesCommand* checkForUpdates_ = nullptr;       // a child
  std::vector<std::pair<std::string, QAction*>> commands_;  // children
  std::unique_ptr<MenuBarModel> menuBar_;
  std::unique_ptr<MenuBarItem> menuBarItem_;
  // The prompter's floating pill, a window beside the ones the registry opens.
  std::unique_ptr<PillController> pill_;
  // Last, so that the windows close before what they show goes away.
  std::unique_ptr<WindowRegistry> windows_;
};

// The panel that picks a project folder, starting in `startFolder`. Going into a
// project's folder in it (a double-click on "Talk.brevn") picks that project.
std::optional<std::filesystem::path> chooseProjectFolder(const std::filesystem::path& startFolder);

// Runs the program with its windows until it quits, with a project's editor open
// when one is given; returns the exit status.
int runApplication(int argc, char** argv, const std::optional<std::filesystem::path>& project = std::nullopt);

}  // namespace brevanto
