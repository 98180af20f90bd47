#pragma once
// Thread: main. What can be moved and resized on the player at the playhead, and
// the drags that do it: the selected visual item while it is on screen, else the
// screen and camera slots of the layout of the segment under the playhead, and the
// seam between the two halves of a stacked portrait layout. Every step of a drag
// writes the edit live (the player shows it at once); the whole drag ends as one
// undo step named after what was dragged. Everything offered is computed afresh
// from the model; only the state of the drag in progress is kept.

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "editor/inspector/OverlayGeometry.h"
#include "model/timeline/Track.h"

class QUndoStack;

namespace brevanto {

class EditorModel;

class PlayerOverlayEditor {
 public:
  using Corner = OverlayCorner;
  // The split fraction handed to every layout operation.
  static constexpr double splitFraction = 0.5;
  // Slots that fill nearly the whole frame are not offered.
  static constexpr double kLargestSlotArea = 0.9;

  // What a box edits.
  struct Item {
    std::string id;
    bool operator==(const Item&) const = default;
  };
  struct Slot {
    bool camera = false;
    std::ptrdiff_t segment = 0;
    bool operator==(const Slot&) const = default;
  };
  struct Seam {
    std::ptrdiff_t segment = 0;
    bool operator==(const Seam&) const = default;
  };
  using Target = std::variant<Item, Slot, Seam>;

  struct Entry {
    Target target;
    Box box;
    bool operator==(const Entry&) const = default;
  };
  struct SeamAt {
    std::ptrdiff_t segment = 0;
    double position = 0;
    bool operator==(const SeamAt&) const = default;
  };

  // The undo step of a drag of the target.
  static QString title(const Target& target);

  PlayerOverlayEditor(EditorModel& model, QUndoStack* undo) : model_(&model), undo_(undo) {}

  // The ids of the items selected in the window.
  void setSelectedItems(std::set<std::string> ids) { selected_ = std::move(ids); }
  const std::set<std::string>& selectedItems() const { return selected_; }
  QUndoStack* undoStack() const { return undo_; }

  // The boxes on offer for an output of `canvas` pixels, lowest first: a later one
  // is drawn above and takes the pointer where they overlap.
  std::vector<Entry> targets(QSizeF canvas) const;
  std::optional<SeamAt> seam(QSizeF canvas) const;
  // The item when it exists and is a graphic (a composition); else none.
  std::optional<TrackItem> compositionItem(const std::string& id) const;

  // ---- drags -------------------------------------------------------------------------

  // The box a box or corner drag started from; the first call keeps `current` and
  // opens the model's gesture.
  Box beginBoxDrag(const Box& current);
  void dragBox(QPointF translation, const Target& target, const Box& current, const QRectF& picture, QSizeF canvas,
               bool snapping);
  void dragCorner(QPointF translation, const Target& target, const Box& current, Corner corner, const QRectF& picture,
                  QSizeF canvas, bool snapping, bool keepAspect);
  // Ends a box or corner drag: idle again, and the drag's one undo step (none when
  // the edit is back where it started).
  void endBoxDrag(const Target& target);
  void dragSeam(double translationY, std::ptrdiff_t segment, double shownPosition, const QRectF& picture, QSizeF canvas,
                bool snapping);
  void endSeamDrag();

  const std::optional<Box>& dragStart() const { return dragStart_; }
  const std::optional<double>& seamStart() const { return seamStart_; }
  const SnapGuides& guides() const { return guides_; }
  const std::optional<Target>& hovered() const { return hovered_; }
  void setHovered(std::optional<Target> target) { hovered_ = std::move(target); }

 private:
  // The segment under the playhead and the design it shows, when slots are offered.
  struct Shown;
  std::optional<Shown> shownAtPlayhead(QSizeF canvas) const;
  void writeBox(const Target& target, const Box& box, QSizeF canvas);

  QPointer<EditorModel> model_;
  QPointer<QUndoStack> undo_;
  std::set<std::string> selected_;
  std::optional<Box> dragStart_;
  std::optional<double> seamStart_;
  SnapGuides guides_;
  std::optional<Target> hovered_;
};

}  // namespace brevanto
