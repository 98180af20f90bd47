#pragma once
// Thread: main. The settings window's Permissions tab: screen recording, camera and
// microphone, each with its state as the permissions model holds it. "Allowed"
// when granted, an "Allow" button while the system has not been asked, and a short
// note when the system refused: there is no settings page this program could open
// for it. The rows change with the model; the tab keeps no copy of a state.

#include <QWidget>

#include "capture/devices/Permissions.h"

namespace brevanto {

class AppModel;

class PermissionsSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kDeniedNote = "Not allowed. Change it in this computer's settings.";

  explicit PermissionsSettingsView(AppModel& app, QWidget* parent = nullptr);

 private:
  // The trailing side of a kind's row for its current state.
  void refresh(PermissionKind kind);

  AppModel& app_;
  QWidget* states_[3] = {};
};

}  // namespace brevanto
