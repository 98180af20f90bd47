#pragma once
// Thread: main. The mask painter the flow form shows over the first frame a mask
// input paints on: a brush and an eraser, a brush size, undo and clear, "Cancel" and
// "Use mask", with the keys B, E, [, ], Ctrl+Z, Escape and Return. And the mask
// input's row in the form: the mask's picture with the buttons to paint or edit it,
// choose a mask file or remove it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

#include "generate/inputs/MaskCanvas.h"
#include "generatewindows/form/FlowFormModel.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;

namespace brevanto {

// Draws the strokes as the painter shows them: red at half opacity over whatever is
// below, eraser strokes wiping earlier red, scaled to `box`.
void drawMaskStrokes(QPainter& painter, const MaskCanvas& canvas, const QRectF& box);

class MaskCanvasBox;

class MaskPainterView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kStartRadius = 0.04;
  static constexpr double kSmallest = 0.008;
  static constexpr double kLargest = 0.15;
  static constexpr double kStep = 1.25;
  static constexpr int kWidth = 800;
  static constexpr int kMaxCanvasHeight = 420;

  MaskPainterView(std::string title, QImage frame, MaskCanvas canvas, std::function<void(MaskCanvas)> done,
                  std::function<void()> cancel, QWidget* parent = nullptr);
  // The painter of the form's painting session (none while it has none): "Use mask"
  // saves the mask into the form, "Cancel" ends the session and keeps nothing.
  static MaskPainterView* forForm(FlowFormModel& model, QWidget* parent = nullptr);

  const MaskCanvas& canvas() const { return canvas_; }
  bool erasing() const { return erasing_; }
  void setErasing(bool erasing);
  double radius() const { return radius_; }
  void setRadius(double radius);
  void smaller() { setRadius(radius_ / kStep); }
  void larger() { setRadius(radius_ * kStep); }
  void undo();
  void clear();
  void useMask();
  void cancel();
  // "12 strokes", or "Nothing painted" while nothing paints.
  std::string canvasValue() const;

  MaskCanvasBox* canvasBox() const { return box_; }
  QAbstractButton* brushButton() const { return brush_; }
  QAbstractButton* eraserButton() const { return eraser_; }
  QSlider* sizeSlider() const { return slider_; }
  QAbstractButton* undoButton() const { return undo_; }
  QAbstractButton* clearButton() const { return clear_; }
  QAbstractButton* cancelButton() const { return cancel_; }
  QAbstractButton* useButton() const { return use_; }

  // From the canvas box: a drag at a point in fractions of the box.
  void dragTo(MaskCanvas::Point at);
  void dragEnded();

 private:
  void refresh();
  std::string title_;
  QImage frame_;
  MaskCanvas canvas_;
  std::function<void(MaskCanvas)> done_;
  std::function<void()> cancelled_;
  bool erasing_ = false;
  double radius_ = kStartRadius;
  bool drawing_ = false;
  MaskCanvasBox* box_ = nullptr;
  QAbstractButton* brush_ = nullptr;
  QAbstractButton* eraser_ = nullptr;
  QSlider* slider_ = nullptr;
  QAbstractButton* undo_ = nullptr;
  QAbstractButton* clear_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  QAbstractButton* use_ = nullptr;
};

class MaskCanvasBox : public QWidget {
 public:
  MaskCanvasBox(MaskPainterView& view, const QImage& frame, QSize size);
  const std::optional<QPointF>& pointer() const { return pointer_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent*) override;

 private:
  MaskCanvas::Point fractionOf(QPointF at) const;
  MaskPainterView& view_;
  const QImage& frame_;
  std::optional<QPointF> pointer_;
};

class MaskSlot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBoxWidth = 196;
  static constexpr int kBoxHeight = 110;
  using Chooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

  MaskSlot(FlowFormModel& model, ComfyFlow::Input input, QWidget* parent = nullptr);
  void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

  QAbstractButton* paintButton() const { return paint_; }
  QLabel* sourceHint() const { return hint_; }
  QPushButton* chooseButton() const { return choose_; }
  QPushButton* removeButton() const { return remove_; }
  const QImage& maskImage() const { return maskImage_; }

 signals:
  void maskImageChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  FlowFormModel& model_;
  ComfyFlow::Input input_;
  Chooser chooser_;
  std::optional<std::filesystem::path> shownMask_;
  std::uint64_t thumbnailGeneration_ = 0;
  QImage maskImage_;
  QWidget* box_ = nullptr;
  QLabel* hint_ = nullptr;
  QAbstractButton* paint_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace brevanto
