/*
 * Derives what the main window shows from the app's onboarding, screen permission and recorder
 * state. Signals from those three lead to follow(), which works both values out afresh and
 * announces a value only when it differs. The constructor computes them without a signal, so an
 * observer has to read content() and isLive() once for the starting state.
 */
#include "scenes/RootModel.h"

#include "app/AppModel.h"
#include "capture/devices/Permissions.h"
#include "generate/ComfyUIBridge.h"
#include "generate/PodManager.h"
#include "prompter/PrompterModel.h"

namespace brevanto {

namespace {

RootModel::Content contentFor(const AppModel& app) {
  const bool ready = app.hasCompletedOnboarding() && app.permissions().screen() == PermissionState::granted;
  return ready ? RootModel::Content::home : RootModel::Content::onboarding;
}

bool liveFor(const AppModel& app) { return app.recorder().phase().kind == RecorderModel::Phase::Kind::recording; }

}  // namespace

RootModel::RootModel(AppModel& app, OpenWindow openWindow, QObject* parent)
    : QObject(parent), app_(app), openWindow_(std::move(openWindow)), content_(contentFor(app)), live_(liveFor(app)) {
  connect(&app_, &AppModel::hasCompletedOnboardingChanged, this, &RootModel::follow);
  connect(&app_.permissions(), &PermissionsModel::screenChanged, this, &RootModel::follow);
  connect(&app_.recorder(), &RecorderModel::phaseChanged, this, &RootModel::follow);
}

void RootModel::follow() {
  // The value is stored before the signal goes out, so a slot that calls content() reads the new
  // one. A phase change from paused to saving leaves live_ false and emits nothing.
  if (const Content content = contentFor(app_); content != content_) {
    content_ = content;
    emit contentChanged(content);
  }
  if (const bool live = liveFor(app_); live != live_) {
    live_ = live;
    emit liveChanged(live);
  }
}

void RootModel::appeared() {
  app_.setMainWindowVisible(true);
  // The hooks capture a copy of the opener and not this, so they don't depend on the model's
  // lifetime.
  const OpenWindow open = openWindow_;
  app_.openMainWindow = [open] { open(SceneID::main, std::nullopt); };
  app_.prompter().openWindow = [open] { open(SceneID::prompter, std::nullopt); };
  app_.generate().comfyBridge().openWindow = [open] { open(SceneID::comfyui, std::nullopt); };
  app_.openProject = [open](const std::filesystem::path& project) { open(SceneID::editor, project); };
}

void RootModel::disappeared() { app_.setMainWindowVisible(false); }

}  // namespace brevanto
