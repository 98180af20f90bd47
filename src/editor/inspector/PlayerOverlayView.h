#pragma once
// Thread: main. The transparent layer over the editor's player that moves and
// resizes what the overlay editor offers (the selected item, the layout's screen and
// camera slots, the seam of stacked halves) and the captions. It draws the boxes,
// their corner handles, the seam grip, the caption band and the snap guides of the
// drag in progress, and opens a small text editor for a selected graphic.
//
// It takes no pointer events itself: a filter on the player tests each press from
// the top down (seam, boxes and their handles, caption band) and passes misses on,
// so the player keeps its clicks and double-clicks. A drag grabs the mouse, so its
// release always arrives and ends it. Modifiers are read from every move: Alt or
// Ctrl turns snapping off (window managers often take Alt-drags), Shift keeps the
// aspect while resizing from a corner.

#include <optional>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "editor/gallery/CaptionDragLayer.h"
#include "editor/inspector/PlayerOverlayEditor.h"

class QFrame;
class QMouseEvent;
class QUndoStack;

namespace brevanto {

class EditorModel;
class EditorWindowState;

class PlayerOverlayView : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kCameraHelp = "Drag to move your camera; drag a corner to resize it";
  static constexpr const char* kScreenHelp = "Drag to move your screen; drag a corner to resize it";
  static constexpr const char* kSeamHelp = "Drag to resize the two halves";
  static constexpr const char* kPencilHelp = "Edit this graphic's text (or double-click it)";
  static constexpr double kBoxDragDistance = 1;
  static constexpr double kHandleSize = 10;
  static constexpr double kHandleReach = 5;  // beyond each side of a handle
  static constexpr double kPencilSize = 22;
  static constexpr double kSeamBarHeight = 18;
  static constexpr double kDimmed = 0.45;

  // Lies over `player` (its child, at its size) and filters its pointer events.
  PlayerOverlayView(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QWidget* player);
  ~PlayerOverlayView() override;

  PlayerOverlayEditor& editor() { return editor_; }
  CaptionDragLayer& captions() { return captions_; }

  // What the pointer at a point of the player would take, top down.
  struct Hit {
    enum class Kind { none, seam, pencil, corner, box, captions };
    Kind kind = Kind::none;
    std::optional<PlayerOverlayEditor::Target> target;
    Box box;
    PlayerOverlayEditor::Corner corner = PlayerOverlayEditor::Corner::topLeft;
  };
  Hit hitAt(QPointF point) const;
  // The picture's rectangle in the player, when there is a plan.
  std::optional<QRectF> picture() const;
  // The text editor of the selected graphic, while it is open.
  QFrame* textPopover() const { return popover_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Press {
    Hit hit;
    QPointF at;
    bool dragging = false;
    std::optional<double> seamPosition;  // shown when the press came
  };
  // What is shown at full strength: the hovered target, a drag in progress, the
  // caption band's outline. Changes fade over 0.15 s from what was shown before.
  struct Lit {
    std::optional<PlayerOverlayEditor::Target> hovered;
    bool boxDrag = false, seamDrag = false, captions = false;
  };
  Lit lit() const;
  // Runs a change of what is lit, fading from the state before it.
  template <class Change>
  void relight(const Change& change);
  // Between what `shown` gave before the latest change and what it gives now.
  template <class Shown>
  double faded(const Shown& shown) const;

  QSizeF canvas() const;
  void refresh();
  bool pressed(QMouseEvent* event);
  bool moved(QMouseEvent* event);
  bool released(QPointF at);
  bool doubleClicked(QMouseEvent* event);
  void hover(QPointF point);
  void setHover(std::optional<PlayerOverlayEditor::Target> target, bool captions);
  void finishDrag();
  void showPopover();
  void closePopover();

  QPointer<EditorModel> model_;
  QPointer<EditorWindowState> state_;
  QPointer<QWidget> player_;
  PlayerOverlayEditor editor_;
  CaptionDragLayer captions_;
  std::optional<Press> press_;
  QPointer<QFrame> popover_;
  std::optional<std::string> popoverItem_;
  Lit before_;
  QVariantAnimation fade_;
};

}  // namespace brevanto
