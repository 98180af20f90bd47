#pragma once
// Thread: main. The recorder page: what the main window's home screen shows while
// a take is set up, counted down, recorded or saved, and while the last take is on
// show. One centred column that scrolls when taller than the window: the status
// of the recorder's phase over the place where the recorder bar sits, with "Back
// to chat" (while the page is staged or tells a failure) and the help button in
// the top corners while the recorder is idle.
// Until a recorder bar is put in its place, the page offers a record button of its
// own there.

#include <QPointer>
#include <QWidget>

#include "app/OpenWindow.h"
#include "capture/recorder/RecorderModel.h"

class QAbstractButton;
class QGridLayout;
class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class CountdownStatus;
class IdleStatus;
class RecordingStatus;

class RecorderView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 32;
  static constexpr int kPadding = 48;
  static constexpr int kStatusMinimumHeight = 150;
  static constexpr int kCornerPadding = 16;

  RecorderView(AppModel& app, OpenWindow openWindow, QWidget* parent = nullptr);
  ~RecorderView() override;

  // Puts the recorder bar in its place under the status, replacing the page's own
  // record button; the page takes it over.
  void setBar(QWidget* bar);
  QWidget* bar() const { return bar_; }
  // The page's own start control while no bar is set; none once a bar is.
  QAbstractButton* recordButton() const { return recordButton_; }

  // The status on show now (the one arriving, while one leaves).
  QWidget* status() const { return status_; }
  IdleStatus* idleStatus() const;
  CountdownStatus* countdownStatus() const;
  RecordingStatus* recordingStatus() const;
  QAbstractButton* backToChatButton() const { return backToChat_; }
  QAbstractButton* helpButton() const { return help_; }
  QScrollArea* scrollArea() const { return scroll_; }

 signals:
  // The help button was pressed: the help for starting a recording is to show.
  void helpRequested(const QString& topic);
  // "Back to chat" was pressed (the page has left the stage already).
  void backToChatRequested();
  // The saved take's "New Recording" was pressed; told before the take is put away.
  void newRecordingRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void phaseChanged();
  void showStatus(const RecorderModel::Phase& phase);
  void updateCorners();
  void updateRecordButton();
  void placeCorners();

  AppModel& app_;
  OpenWindow openWindow_;
  QScrollArea* scroll_ = nullptr;
  QWidget* statusArea_ = nullptr;
  QGridLayout* statusLayout_ = nullptr;
  QVBoxLayout* barSlot_ = nullptr;
  QPointer<QWidget> bar_;
  QPointer<QAbstractButton> recordButton_;
  QPointer<QWidget> status_;
  int stage_ = -1;
  QAbstractButton* backToChat_ = nullptr;
  QAbstractButton* help_ = nullptr;
};

}  // namespace brevanto
