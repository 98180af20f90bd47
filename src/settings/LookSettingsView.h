#pragma once
// Thread: main. The settings window's Look tab: the canvas look new recordings
// start with (backdrop, shape, padding, corners, shadow) with a live miniature of
// the output frame above the controls. The value is the application model's canvas
// style; a slider's run of steps is stored once it rests (about a tenth of a second
// after the last step, at its release, or when the tab goes), every other change at
// once.

#include <optional>

#include <QTimer>
#include <QWidget>

#include "model/looks/CanvasStyle.h"

class QCheckBox;
class QComboBox;
class QSlider;

namespace brevanto {

class AppModel;
class BackdropCarousel;

// The miniature of the output frame for a style, fitted into its widget.
class CanvasPreview : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasPreview(QWidget* parent = nullptr);
  void setStyle(const CanvasStyle& style);
  const CanvasStyle& style() const { return style_; }

  // Where the canvas and the screen on it lie in an area of W × H.
  struct Geometry {
    QRectF canvas;
    QRectF screen;
    double cornerRadius = 0;
    double shadowOpacity = 0;
  };
  static Geometry geometry(const CanvasStyle& style, QSizeF area);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CanvasStyle style_;
};

class LookSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kLargestPadding = 0.16;
  static constexpr double kLargestCorners = 0.06;
  static constexpr int kSliderSteps = 1600;  // padding: 0.0001 a step
  static constexpr int kRestMs = 100;

  explicit LookSettingsView(AppModel& app, QWidget* parent = nullptr);
  ~LookSettingsView() override;

  // The style on show: the one still to be stored, else the model's.
  const CanvasStyle& style() const;
  // Stores a slider's pending change now.
  void flush();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void change(const std::function<void(CanvasStyle&)>& edit, bool atOnce);
  void refresh();

  AppModel& app_;
  std::optional<CanvasStyle> pending_;
  QTimer rest_;
  CanvasPreview* preview_ = nullptr;
  BackdropCarousel* carousel_ = nullptr;
  QComboBox* shape_ = nullptr;
  QSlider* padding_ = nullptr;
  QSlider* corners_ = nullptr;
  QCheckBox* shadow_ = nullptr;
  bool showing_ = false;
};

}  // namespace brevanto
