#pragma once
// Thread: main. The three small views of the setup coach window, which hold no
// logic of the coach: a selectable row of the recipe list, the live tile of one
// camera (its picture with a thirds grid, the face found and the frame rate) and
// the top view of where a recipe puts the monitor, cameras, lights and microphone
// around the person. Their geometry is public so that it can be checked as numbers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include "capture/checks/SetupAnalyzer.h"
#include "capture/checks/SetupChecks.h"
#include "design/Motion.h"

namespace brevanto {

class RecipeRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSymbolSize = 18;
  static constexpr int kSpacing = 12;
  static constexpr int kHorizontalPadding = 12;
  static constexpr int kVerticalPadding = 6;
  static constexpr double kCornerRadius = 8;

  // The symbol of a recipe, by its id ("video" for one not known).
  static std::string_view symbolName(std::string_view recipeID);

  RecipeRow(SetupRecipe recipe, bool isSelected, std::function<void()> select, QWidget* parent = nullptr);

  const SetupRecipe& recipe() const { return recipe_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHovered() const { return hovered_; }
  // The summary shows only while selected.
  bool showsSummary() const { return selected_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void nextCheckState() override {}

 private:
  QFont titleFont() const;
  int textWidth(int width) const;

  SetupRecipe recipe_;
  bool selected_;
  std::function<void()> select_;
  bool hovered_ = false;
  AnimatedValue hover_{0};
  AnimatedValue press_{1};
};

class CameraTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPictureHeight = 130;
  static constexpr double kCornerRadius = 8;
  static constexpr int kNameGap = 4;
  static constexpr int kNameHeight = 14;

  // The picture's width over its height: the reading's (a height below 2 counts
  // as 1), 16:9 without one.
  static double aspect(const std::optional<CameraReading>& reading);
  // The face's box in a picture of `picture` size.
  static QRectF faceBox(const CameraReading::Face& face, QSizeF picture);
  // The frame rate, rounded half away from zero, and " fps".
  static QString frameRateText(double framesPerSecond);

  CameraTile(std::optional<CameraReading> reading, std::optional<QImage> thumbnail, QString name,
             QWidget* parent = nullptr);
  void set(std::optional<CameraReading> reading, std::optional<QImage> thumbnail, QString name);

  const std::optional<CameraReading>& reading() const { return reading_; }
  const QString& name() const { return name_; }
  QSizeF pictureSize() const { return {aspect(reading_) * kPictureHeight, kPictureHeight}; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void describe();

  std::optional<CameraReading> reading_;
  std::optional<QImage> thumbnail_;
  QString name_;
};

class PlacementDiagram : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPersonDiameter = 22;
  static constexpr double kMarkerSize = 14;
  static constexpr double kMonitorWidth = 140;
  static constexpr double kMonitorHeight = 6;
  static constexpr double kMonitorDistance = 0.75;

  // Where the person and the monitor stand in a canvas of `size`, and how many
  // points one unit of distance is.
  struct Frame {
    double cx = 0;
    double py = 0;
    double scale = 0;
    double monitorY = 0;
  };
  static Frame frame(QSizeF size);
  static QPointF point(const SetupRecipe::Place& place, const Frame& frame);
  static QColor colour(const SetupRecipe::Place& place, const QPalette& palette);
  static double markerRadius(const SetupRecipe::Place& place);
  // Each place's device and note: ". " between them for the label, a line break for the help.
  static QString accessibleLabel(const SetupRecipe& recipe);
  static QString helpText(const SetupRecipe& recipe);

  explicit PlacementDiagram(SetupRecipe recipe, QWidget* parent = nullptr);
  const SetupRecipe& recipe() const { return recipe_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SetupRecipe recipe_;
};

// The system's yellow, for lights and tips.
QColor coachYellow();

}  // namespace brevanto
