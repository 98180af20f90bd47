#pragma once
// Thread: main. The area selection's overlays: one frameless window per display
// above everything else, dimming the display except for the candidate area, where
// the person draws, moves or resizes a rectangle or clicks a window to take its
// frame. select() opens them over every display and ends when the person confirms
// or cancels; at most one selection is open at a time.

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include "capture/bubble/AreaSelectionModel.h"

class QLabel;
class QScreen;

namespace brevanto {

class BVButton;

// The toolbar under a selection: aspect chips, the size in pixels, "Cancel" and
// "Record".
class AreaToolbar : public QWidget {
  Q_OBJECT
 public:
  AreaToolbar(AreaSelectionModel& model, double pixelsPerPoint, QWidget* parent);
  // Shows the selection's facts and sits where toolbarPosition() says.
  void place(const QRectF& rect, QSizeF screen);
  void choose(AreaAspect aspect);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AreaSelectionModel& model_;
  double pixelsPerPoint_;
  QRectF rect_;
  QSizeF screen_;
  std::vector<QWidget*> chips_;
  QLabel* size_ = nullptr;
};

// What one overlay shows and how it answers the pointer.
class AreaSelectionView : public QWidget {
  Q_OBJECT
 public:
  struct Drawing {
    QPointF start;
  };
  struct Moving {
    QRectF start;
  };
  struct Resizing {
    AreaCorner corner;
    QRectF start;
  };
  using DragMode = std::variant<Drawing, Moving, Resizing>;

  AreaSelectionView(AreaSelectionModel& model, std::uint32_t displayID, QSizeF size, double pixelsPerPoint,
                    QWidget* parent = nullptr);

  std::optional<QRectF> localRect() const;
  std::optional<QRectF> shownRect() const;
  Qt::CursorShape pointer() const { return pointer_; }
  AreaToolbar* toolbar() const { return toolbar_; }
  // Painted under the dim when no compositor lets the desktop show through.
  void setBackdrop(QPixmap backdrop);
  void refresh();

  void hover(QPointF point);
  void dragChanged(QPointF start, QPointF current);
  void dragEnded(QPointF start, QPointF end);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setPointer(Qt::CursorShape shape);

  AreaSelectionModel& model_;
  std::uint32_t displayID_;
  QSizeF size_;
  std::optional<DragMode> dragMode_;
  Qt::CursorShape pointer_ = Qt::CrossCursor;
  std::optional<QPointF> pressed_;
  QPixmap backdrop_;
  AreaToolbar* toolbar_ = nullptr;
};

// One overlay window: Esc cancels, Return and Enter confirm.
class AreaOverlayWindow : public QWidget {
  Q_OBJECT
 public:
  AreaOverlayWindow(std::shared_ptr<AreaSelectionModel> model, std::uint32_t displayID, QRect geometry,
                    double pixelsPerPoint);
  AreaSelectionView* view() const { return view_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<AreaSelectionModel> model_;  // outlives a selection that ended under a key press
  AreaSelectionView* view_;
};

class AreaSelector : public QObject {
  Q_OBJECT
 public:
  // What select() is shown on: the displays by their capture ids and the other
  // programs' windows, read once.
  struct Desktop {
    struct Screen {
      std::uint32_t id = 0;
      QRect geometry;  // global, in points
      double pixelsPerPoint = 1.0;
    };
    std::vector<Screen> screens;
    std::vector<QRectF> windows;  // global, front to back
    std::optional<std::size_t> pointerScreen;
  };

  AreaSelector();
  ~AreaSelector() override;

  // The chosen area, or none when the person cancelled (the stand-in's callers).
  QCoro::Task<std::optional<AreaSelection>> pick();
  std::function<QCoro::Task<std::optional<AreaSelection>>()> picker;

  // Opens the overlays and ends with the person's choice; none at once while
  // another selection is open, with no usable display, or when the keyboard can't
  // be held.
  QCoro::Task<std::optional<AreaSelection>> select();
  bool isOpen() const { return !overlays_.empty(); }
  const std::vector<QPointer<AreaOverlayWindow>>& overlays() const { return overlays_; }
  AreaSelectionModel* model() const { return model_.get(); }
  void cancel();

  // The X server's displays matched to Qt's screens, and its windows; replaced in tests.
  std::function<Desktop()> readDesktop;
  // Holds the keyboard for the overlay under the pointer; false when it can't.
  std::function<bool(AreaOverlayWindow&)> grabKeyboard;

 signals:
  void finished();

 private:
  void close();

  std::shared_ptr<AreaSelectionModel> model_;
  std::vector<QPointer<AreaOverlayWindow>> overlays_;
};

// The live desktop: Qt's screens, named by the RandR ids of the monitors at the
// same place, and the windows of other programs.
AreaSelector::Desktop readX11Desktop();

}  // namespace brevanto
