#pragma once
// Thread: main. The settings window's Recording tab: the countdown, hiding the
// window while recording and transcribing while recording. Each switch writes
// through its owner (the recorder or the application model) at once; the owners
// read them when a take starts, so a take already running keeps what it began with.

#include <QWidget>

class QCheckBox;

namespace brevanto {

class AppModel;

class RecordingSettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingSettingsView(AppModel& app, QWidget* parent = nullptr);

 private:
  void reflect(QCheckBox* box, bool on);

  AppModel& app_;
};

}  // namespace brevanto
