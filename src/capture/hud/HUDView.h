#pragma once
// Thread: main. The content of the floating take controls, one layout per phase of
// the take: the countdown with its start-now button and Cancel; the running take
// with its dot, time, stalled-camera warning, phone cameras, current shot and the
// mark, pause and stop buttons; "Saving…"; nothing when idle. The panel takes the
// view's size, so every change of content resizes it about its top centre.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "director/Shoot.h"

class QHBoxLayout;
class QLabel;

namespace brevanto {

class CompanionService;
class MiniSpinner;
class RecorderModel;
class ShootSession;

// What the controls read and drive. The key names are this desktop's own for the
// take's shortcuts ("Ctrl+Alt+R"); the controls only name them.
struct HUDSources {
  RecorderModel* recorder = nullptr;
  ShootSession* shooting = nullptr;
  CompanionService* companion = nullptr;
  QString stopKeys = QStringLiteral("Ctrl+Alt+R");
  QString pauseKeys = QStringLiteral("Ctrl+Alt+P");
  QString markKeys = QStringLiteral("Ctrl+Alt+M");
};

// The summary of a guided shoot's current shot: position, size, camera and length
// joined by " · " ("Shot 3 of 12 · MCU · Main to lens · 8 s").
std::string shotSummary(const ShootShot& shot, std::optional<std::pair<std::int64_t, std::int64_t>> position);
// The stalled-camera warning, naming only the first camera.
QString stalledHelp(const std::vector<std::string>& stalledCameras);

// A round control of the capsule: its symbol, a faint disc while hovered (when
// asked), a little smaller while pressed, dimmed while disabled.
class HUDButton : public QAbstractButton {
  Q_OBJECT
 public:
  HUDButton(const char* symbol, bool hoverFill, bool stop, QWidget* parent = nullptr);
  void setSymbol(const char* symbol);
  QSize sizeHint() const override { return {30, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const char* symbol_;
  bool hoverFill_;
  bool stop_;
  bool hovering_ = false;
};

class HUDView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCapsuleHeight = 44;
  static constexpr int kMargin = 6;

  explicit HUDView(HUDSources sources, QWidget* parent = nullptr);
  void setSources(HUDSources sources);
  // Whether the capsule is drawn translucent (only over a compositing manager).
  void setTranslucent(bool translucent);
  QSize sizeHint() const override;

  // Rebuilds what the phase shows; the live figures refresh in place.
  void refresh();

  // For tests and the panel: the controls of the current phase.
  QAbstractButton* startNowButton() const { return startNow_; }
  HUDButton* markButton() const { return mark_; }
  HUDButton* pauseButton() const { return pause_; }
  HUDButton* stopButton() const { return stop_; }

 signals:
  void contentResized();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshFigures();
  void refreshPhones();
  void refreshShot();
  void togglePause();

  HUDSources sources_;
  bool translucent_ = false;
  QHBoxLayout* row_ = nullptr;
  // countdown
  QAbstractButton* startNow_ = nullptr;
  QLabel* number_ = nullptr;
  QLabel* hint_ = nullptr;
  // recording and paused
  QWidget* live_ = nullptr;
  QWidget* dot_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* stalled_ = nullptr;
  QWidget* phones_ = nullptr;
  QWidget* shot_ = nullptr;
  QLabel* shotGlyphs_ = nullptr;
  QLabel* shotSummary_ = nullptr;
  QWidget* controls_ = nullptr;
  HUDButton* mark_ = nullptr;
  HUDButton* pause_ = nullptr;
  HUDButton* stop_ = nullptr;
  // saving
  QWidget* saving_ = nullptr;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace brevanto
