#pragma once
// Thread: main. Drawing on a still of the edited video: the strokes of a red marker
// (an eraser takes whole strokes away; every change can be undone), the still under
// them, whether anything visible is drawn and at which edit time, the marked area in
// words, and the still with the strokes on it as a PNG at the still's own pixel size.
// The editor makes one per window; `FrameMarkupLayer` shows it over the player and
// `FrameMarkupToolbar` chooses its tool.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QAbstractButton;

namespace brevanto {

class EditorModel;

// Where the video of the model's last composition plan lies in a player area of
// `area`; empty before the first plan.
QRectF playerVideoRect(const EditorModel& model, QSizeF area);

class FrameMarkup : public QObject {
  Q_OBJECT
 public:
  static constexpr double kPenWidth = 8;
  static constexpr double kEraserRadius = 8;
  static QColor markerColor();  // the system red

  enum class Tool { marker, eraser };

  explicit FrameMarkup(QObject* parent = nullptr);

  bool hasMarks() const { return hasMarks_; }
  const std::optional<double>& markedAtMs() const { return markedAtMs_; }
  bool hasFrame() const { return hasFrame_; }
  int revision() const { return revision_; }
  const std::optional<QByteArray>& frameJPEG() const { return frameJPEG_; }
  const QImage& still() const { return still_; }
  // The canvas's size on screen: the bounds of the drawing.
  QSizeF size() const { return size_; }
  // Whether a drawing has been started (the first fitting starts one).
  bool hasMarkup() const { return hasMarkup_; }
  // Reads the playhead; set by the editor window.
  std::function<double()> currentTimeMs = [] { return 0.0; };

  // A new empty drawing over (0, 0, size): no marks, no time.
  void clear();
  // Takes the still away; the drawing stays.
  void dropFrame();
  // Shows the still under the drawing; bytes that are not an image change nothing.
  void load(const QByteArray& jpeg, double atMs);
  // The canvas shown at a new size: the drawing starts anew unless the size is the
  // same and a drawing exists. Sizes without area are ignored.
  void fit(QSizeF size);

  Tool tool() const { return tool_; }
  void setTool(Tool tool);
  // A press, a drag and a release on the canvas, in its own coordinates.
  void press(QPointF point);
  void drag(QPointF point);
  void release();
  bool canUndo() const { return !history_.empty(); }
  void undo();

  const std::vector<QPainterPath>& strokes() const { return strokes_; }
  // The bounding box of what is drawn, the pen's width included; empty when nothing.
  QRectF contentsFrame() const;
  // "marked the area 10%–30% across, 40%–60% down"; none without marks or size.
  std::optional<std::string> markedAreaText() const;
  // 0 at or below 0, else min(f, 1) as a whole percentage ("37%").
  static std::string percent(double fraction);
  // The still in `jpeg` with the strokes drawn over it, scaled from the canvas to the
  // still's pixel size, as PNG; none without a drawing or when the bytes are no image.
  std::optional<QByteArray> markedPNG(const QByteArray& jpeg) const;
  // Draws the strokes scaled from the canvas size onto `target`.
  void paintStrokes(QPainter& painter, QSizeF target) const;

 signals:
  void hasMarksChanged(bool hasMarks);
  void markedAtMsChanged();
  void hasFrameChanged(bool hasFrame);
  void revisionChanged(int revision);
  void toolChanged();

 private:
  // The strokes in a target's pixels and the pen that draws them there.
  struct TargetStrokes {
    std::vector<QPainterPath> paths;
    QPen pen;
  };
  TargetStrokes strokesAt(QSizeF target) const;
  // Draws the strokes onto the whole of `image` as paintStrokes does, in bands of
  // rows on every core.
  void paintStrokesInBands(QImage& image) const;
  void changed();
  void setHasFrame(bool on);
  void setMarkedAtMs(std::optional<double> ms);
  void eraseAt(QPointF point);

  bool hasMarks_ = false;
  std::optional<double> markedAtMs_;
  bool hasFrame_ = false;
  int revision_ = 0;
  std::optional<QByteArray> frameJPEG_;
  QImage still_;
  QSizeF size_;
  bool hasMarkup_ = false;
  Tool tool_ = Tool::marker;
  std::vector<QPainterPath> strokes_;
  std::vector<std::vector<QPainterPath>> history_;
  bool pressing_ = false;
  bool erasedInGesture_ = false;
};

// The canvas over the player: exactly over the video's rectangle, shown while
// drawing with a still loaded, taking presses only while drawing. It follows its
// parent's size.
class FrameMarkupLayer : public QWidget {
  Q_OBJECT
 public:
  FrameMarkupLayer(EditorModel& model, FrameMarkup& markup, QWidget* player);
  void setActive(bool active);
  bool isActive() const { return active_; }
  // Where the video lies in the layer (empty without a composition plan).
  QRectF videoRect() const;
  // Canvas coordinates of a point of the layer.
  QPointF toCanvas(QPointF layerPoint) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();
  void refreshShown();

  QPointer<EditorModel> model_;
  FrameMarkup& markup_;
  bool active_ = false;
};

// The markup's tools: the marker, the eraser and undo; 40 points high.
class FrameMarkupToolbar : public QWidget {
  Q_OBJECT
 public:
  explicit FrameMarkupToolbar(FrameMarkup& markup, QWidget* parent = nullptr);
  QAbstractButton* button(const QString& name) const;

 private:
  void refresh();
  FrameMarkup& markup_;
};

}  // namespace brevanto
