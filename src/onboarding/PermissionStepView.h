#pragma once
// Thread: main. The permission steps of the first run: one step a permission, its
// illustration, texts and buttons following the permission's state as the
// permissions model reports it; the dots that show how far the steps are; the live
// camera bubble and microphone meter once access is given; and the help page that
// "Show Me How" shows.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "design/Motion.h"
#include "onboarding/PermissionSteps.h"

class QLabel;
class QTimer;

namespace brevanto {

class AppModel;
class AudioSystem;
class BVButton;
class CameraPreviewSession;
class CameraSystem;
class MicLevelMonitor;

// As many capsules as steps, those up to the current one in the accent colour.
class StepDots : public QWidget {
  Q_OBJECT
 public:
  explicit StepDots(QWidget* parent = nullptr);
  int count() const { return count_; }
  int current() const { return current_; }
  void set(int count, int current);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_ = 0;
  int current_ = 0;
  AnimatedValue shownCurrent_{0};
};

// A squircle with the step's symbol, or a green check mark once access is given.
class GrantedBadge : public QWidget {
  Q_OBJECT
 public:
  GrantedBadge(std::string symbol, bool granted, QWidget* parent = nullptr);
  bool isGranted() const { return granted_; }
  QSize sizeHint() const override { return {120, 120}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  bool granted_;
};

// A row of bars that follows the microphone's level while it shows. Without a
// sound system the bars rest at their floor.
class LiveMicMeter : public QWidget {
  Q_OBJECT
 public:
  explicit LiveMicMeter(AudioSystem* audio, int barCount = PermissionSteps::kMeterBars, QWidget* parent = nullptr);
  ~LiveMicMeter() override;
  double level() const { return level_; }
  // A level heard (the monitor's, or a test's).
  void setLevel(double level);
  bool isListening() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::unique_ptr<MicLevelMonitor> monitor_;
  QTimer* reader_ = nullptr;
  int barCount_;
  double level_ = 0;
  AnimatedValue shown_{0};
};

// The default camera's live picture in a squircle, mirrored, while it shows.
class LiveCameraBubble : public QWidget {
  Q_OBJECT
 public:
  explicit LiveCameraBubble(CameraSystem& cameras, QWidget* parent = nullptr);
  ~LiveCameraBubble() override;
  bool isRunning() const { return running_; }
  QSize sizeHint() const override { return {180, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::unique_ptr<CameraPreviewSession> preview_;
  QWidget* picture_ = nullptr;
  bool running_ = false;
};

class PermissionStepView : public QWidget {
  Q_OBJECT
 public:
  PermissionStepView(AppModel& app, PermissionKind kind, QWidget* parent = nullptr);

  PermissionKind kind() const { return kind_; }
  bool isRequesting() const { return isRequesting_; }
  const PermissionSteps::Content& content() const { return content_; }
  const std::vector<BVButton*>& buttons() const { return buttons_; }
  // The button with this text; none when the step shows no such button.
  BVButton* button(std::string_view text) const;
  QWidget* illustration() const { return illustration_; }
  QLabel* textLabel() const { return text_; }

 signals:
  // Not now or Continue.
  void continued();
  // The person asked how to grant this permission.
  void helpRequested(PermissionKind kind);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void follow();
  void allow();
  void run(PermissionSteps::Action action);

  AppModel& app_;
  PermissionKind kind_;
  bool isRequesting_ = false;
  PermissionState shownState_ = PermissionState::notDetermined;
  bool built_ = false;
  PermissionSteps::Content content_;
  QWidget* illustrationFrame_ = nullptr;
  QWidget* illustration_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  QWidget* buttonRow_ = nullptr;
  std::vector<BVButton*> buttons_;
};

// How this computer grants a permission, in the window, with Done to go back.
class PermissionHelpPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kDone = "Done";
  explicit PermissionHelpPage(PermissionKind kind, QWidget* parent = nullptr);
  PermissionKind kind() const { return kind_; }
  BVButton* doneButton() const { return done_; }

 signals:
  void done();

 private:
  PermissionKind kind_;
  BVButton* done_ = nullptr;
};

}  // namespace brevanto
