#pragma once
// Thread: main. The start screen's toolbar controls: a button that opens the
// recorder's setup bar (source, camera, microphone ...) in a popup under it, and
// the red Record button, the application's one start-or-stop action. While the
// popup is open the application model knows the recording setup is open.

#include <QWidget>

#include "app/OpenWindow.h"

class QFrame;
class QToolButton;

namespace brevanto {

class AppModel;
class BVButton;
class RecorderBar;

class RecordControls : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPopupInset = 12;

  RecordControls(AppModel& app, OpenWindow openWindow, QWidget* parent = nullptr);
  ~RecordControls() override;

  QToolButton* optionsButton() const { return options_; }
  BVButton* recordButton() const { return record_; }
  // The popup with the setup bar, made the first time it opens; none before.
  QFrame* optionsPopup() const { return popup_; }
  RecorderBar* setupBar() const { return bar_; }

  bool showsOptions() const { return showsOptions_; }
  // Opens or closes the popup; each change is copied to the application model.
  void setShowsOptions(bool shows);

 private:
  void placePopup();

  AppModel& app_;
  OpenWindow openWindow_;
  QToolButton* options_ = nullptr;
  BVButton* record_ = nullptr;
  QFrame* popup_ = nullptr;
  RecorderBar* bar_ = nullptr;
  bool showsOptions_ = false;
};

}  // namespace brevanto
