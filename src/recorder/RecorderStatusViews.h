#pragma once
// Thread: main. The statuses the recorder page shows, one per phase of the take:
// the idle status (the next take before a take, the saved take after one), the
// countdown that starts the take at a click, the running take's figures, and the
// pre-recording check row of the idle status. Each reads the recorder and redraws
// when a field it shows changes.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QWidget>

#include "app/OpenWindow.h"
#include "capture/checks/PreRecordCheck.h"
#include "recorder/RecorderStatus.h"

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

class TakeReviewCard;

class AppModel;
class BVButton;
class MascotView;

class PreRecordCheckRow : public QWidget {
  Q_OBJECT
 public:
  using RunCheck = std::function<QCoro::Task<PreRecordCheck>()>;
  explicit PreRecordCheckRow(RunCheck run, QWidget* parent = nullptr);

  bool checking() const { return checking_; }
  const std::optional<PreRecordCheck>& result() const { return result_; }
  QAbstractButton* button() const { return button_; }
  // The result's lines as shown: none while checking or before the first check.
  QStringList resultLines() const;

 private:
  QCoro::Task<> check();
  void refresh();

  RunCheck run_;
  bool checking_ = false;
  std::optional<PreRecordCheck> result_;
  QAbstractButton* button_ = nullptr;
  QWidget* results_ = nullptr;
  QVBoxLayout* resultsLayout_ = nullptr;
};

class IdleStatus : public QWidget {
  Q_OBJECT
 public:
  IdleStatus(AppModel& app, OpenWindow openWindow, QWidget* parent = nullptr);

  bool showsSavedTake() const;
  bool tooShort() const { return tooShort_; }
  // The review card's binding: no delivery report could be made for the take.
  void setTooShort(bool tooShort);
  std::optional<IdleNotice> notice() const;
  QString dataRate() const;
  PreRecordCheckRow* checkRow() const { return checkRow_; }
  BVButton* newRecordingButton() const { return newRecording_; }
  BVButton* openInEditorButton() const { return openInEditor_; }
  QLabel* noticeLabel() const { return noticeLabel_; }
  // The review card of the saved take; none before a take is saved.
  TakeReviewCard* reviewCard() const { return card_; }
  QToolButton* saveToMenu() const { return saveTo_; }
  // The save-to menu's items, made afresh each time it opens.
  void fillSaveToMenu(QMenu& menu);
  // A folder chosen from the save-to menu becomes the default once the store takes it.
  void addSaveFolder(const QString& folder);

 signals:
  // "New Recording" was pressed; told before the last take is put away.
  void newRecordingRequested();

 private:
  void refresh();

  AppModel& app_;
  OpenWindow openWindow_;
  bool tooShort_ = false;
  bool noticeUnderTake_ = false;  // the notice stands in the saved take's face
  QWidget* before_ = nullptr;
  QWidget* after_ = nullptr;
  QLabel* dataRate_ = nullptr;
  QToolButton* saveTo_ = nullptr;  // where takes go, and the choice of another place
  PreRecordCheckRow* checkRow_ = nullptr;
  QVBoxLayout* mascotSlot_ = nullptr;
  MascotView* mascot_ = nullptr;
  QLabel* takeName_ = nullptr;
  QWidget* moving_ = nullptr;
  QLabel* movingText_ = nullptr;
  BVButton* newRecording_ = nullptr;
  BVButton* showInFolder_ = nullptr;
  BVButton* openInEditor_ = nullptr;
  QLabel* noticeLabel_ = nullptr;
  TakeReviewCard* card_ = nullptr;
};

class CountdownStatus : public QAbstractButton {
  Q_OBJECT
 public:
  CountdownStatus(RecorderModel& recorder, int remaining, QWidget* parent = nullptr);
  int remaining() const { return remaining_; }
  void setRemaining(int remaining);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RecorderModel& recorder_;
  int remaining_;
};

class RecordingStatus : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingStatus(RecorderModel& recorder, QWidget* parent = nullptr);
  const RecordingRow& row() const { return row_; }
  QLabel* warningLabel() const { return warning_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  RecorderModel& recorder_;
  RecordingRow row_;
  QLabel* elapsed_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* bytes_ = nullptr;
  QLabel* markers_ = nullptr;
  QLabel* dropped_ = nullptr;
  QLabel* warning_ = nullptr;
};

}  // namespace brevanto
