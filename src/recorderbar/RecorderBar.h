#pragma once
// Thread: main. The recorder window's control bar: one row with every choice of
// the next take (source, cameras, microphone, system sound, shape, privacy,
// quality, script), the in-take buttons (mark a retake, pause) and the record
// button. It keeps no state: each control's face and menu come from
// RecorderMenus whenever a model changes or a menu opens. The whole row is
// disabled while a take is saved. The window shortcuts come from the key map.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "app/OpenWindow.h"
#include "recorderbar/RecorderMenus.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QShortcut;

namespace brevanto {

class AppModel;
class BVButton;
class BVIconToggle;
class CompanionService;
class PrompterModel;
class ScriptLibrary;

// What the bar works on: the recorder, the companion and the prompter, and the
// application's actions. fromApp binds them to the application model.
struct RecorderBarModel {
  RecorderBarModel(RecorderModel& r, CompanionService& c, PrompterModel& p, std::shared_ptr<const ScriptLibrary> s)
      : recorder(r), companion(c), prompter(p), scripts(std::move(s)) {}

  RecorderModel& recorder;
  CompanionService& companion;
  PrompterModel& prompter;
  std::shared_ptr<const ScriptLibrary> scripts;
  std::function<PermissionState()> cameraPermission;
  std::function<PermissionState()> microphonePermission;
  std::function<std::optional<std::string>()> preferredMicrophoneID;
  std::function<CanvasStyle()> canvasStyle;
  std::function<void(const CanvasStyle&)> setCanvasStyle;  // keeps it too
  std::function<void()> selectArea;
  std::function<void()> toggleRecording;
  std::function<void()> openCoach;
  std::function<void(PermissionKind)> requestAccess;
  // Fills the privacy menu, and gives the privacy button's face (its symbol, lit
  // while something is hidden, its tooltip and whether it may be used); without
  // both the bar shows no privacy control.
  std::function<void(QMenu&)> fillPrivacyMenu;
  std::function<ControlFace()> privacyFace;
  ScriptMenuModel::Hooks scriptHooks;
  // Calls `changed` (for as long as `context` lives) whenever something the bar
  // shows changes outside the recorder: the canvas style, the permissions.
  std::function<void(QObject* context, std::function<void()> changed)> watch;

  static RecorderBarModel fromApp(AppModel& app, OpenWindow openWindow);
};

// Fills a QMenu with a menu's entries: sections as headed groups, toggles as
// checkable actions, submenus as menus. Each action calls its entry.
void fillMenu(QMenu& menu, const MenuEntry& entries);

class RecorderBar : public QWidget {
  Q_OBJECT
 public:
  explicit RecorderBar(RecorderBarModel model, QWidget* parent = nullptr);
  ~RecorderBar() override;

  // Reads every face again (the models' signals call it).
  void refresh();
  ScriptMenuModel& scriptMenu() { return *scriptMenu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void addTakeChoices(QHBoxLayout* row);
  void addCameraBadge();
  void addTakeButtons(QHBoxLayout* row);
  void addShortcuts();
  void followModels();
  void popUp(QWidget* button, const std::function<Menu()>& build, const std::function<void(QMenu&)>& fill = {});
  void apply(QWidget* control, const ControlFace& face);
  void placeBadge();
  RecorderBarModel model_;
  std::unique_ptr<ScriptMenuModel> scriptMenu_;
  BVButton* source_;
  BVIconToggle* camera_;
  QLabel* badge_;
  BVIconToggle* microphone_;
  BVIconToggle* systemAudio_;
  BVButton* shape_;
  BVIconToggle* privacy_ = nullptr;
  BVButton* preset_;
  BVIconToggle* script_;
  BVIconToggle* mark_;
  BVIconToggle* pause_;
  BVButton* record_;
  QShortcut* recordKeys_;
  QShortcut* markKeys_;
  QShortcut* pauseKeys_;
  bool showsInTakeButtons_ = false;
};

}  // namespace brevanto
