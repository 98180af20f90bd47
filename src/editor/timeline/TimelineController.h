#pragma once
// Thread: main. The timeline's gestures and their state, apart from any widget: it
// lays the edit out (geometry, lanes, hit test), keeps what a gesture in progress
// proposes (a segment trim, a rename, the open marker editor, a pinch), and turns
// presses, drags and releases in the lanes' space into the shared selection and into
// edits of the editor model, each one named undo step made when the gesture ends.
// The timeline widget draws what it holds and forwards the pointer to it.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/timeline/scene/TimelineGeometry.h"
#include "editor/timeline/scene/TimelineScene.h"
#include "model/edit/EditOp.h"
#include "model/looks/KeyPoint.h"

class QUndoStack;

namespace brevanto {

// Items dragged in edit time: the shift proposed for every start, the track that
// takes a single item carried into another lane, and where the snap guide shows.
struct ItemDrag {
  std::set<std::string> ids;
  double deltaMs = 0;
  std::optional<std::string> trackID;
  std::optional<double> guideMs;
  bool operator==(const ItemDrag&) const = default;
};

// An item trim in progress: the proposed bounds in edit time.
struct ItemTrim {
  std::string id;
  double startMs = 0;
  double endMs = 0;
  std::optional<double> guideMs;
  bool operator==(const ItemTrim&) const = default;
};

// A keyframe diamond dragged along its item: the keys' time and where they would
// go, both from the item's start.
struct KeyDrag {
  double from = 0;
  double to = 0;
  bool operator==(const KeyDrag&) const = default;
};

class EditorModel;
class EditorWindowState;

class TimelineController : public QObject {
  Q_OBJECT
 public:
  // A click is a release within this distance of its press; a segment handle drags
  // from 1 point of travel.
  static constexpr double clickSlop = 3;
  static constexpr double handleDragStart = 1;
  static constexpr double shortestSegmentMs = 100;

  TimelineController(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QObject* parent = nullptr);

  EditorModel& model() const { return model_; }
  EditorWindowState& state() const { return state_; }
  const LaneMetrics& metrics() const { return metrics_; }

  // The width of the whole timeline, header column included.
  void setWidth(double width);
  double width() const { return width_; }
  double visibleWidth() const { return TimelineLayout::visibleWidth(width_); }
  TimelineGeometry geometry() const;
  // The lanes as they stand now (laid out again after any change).
  const TimelineScene& scene();
  // How wide a marker flag is for its label (the painter measures).
  void setFlagWidth(std::function<double(std::string_view)> measure);

  double scrollX() const { return scrollX_; }
  void setScrollX(double x);

  const std::optional<SegmentTrim>& segmentTrim() const { return segmentTrim_; }
  const std::optional<std::string>& renamingTrack() const { return renamingTrack_; }
  const std::optional<std::string>& editingMarker() const { return editingMarker_; }
  const std::optional<std::string>& dropTrack() const { return dropTrack_; }
  // A file drag over the lanes: the track lane under y, or none (empty) elsewhere.
  void dragHovered(std::optional<double> y);

  // ---- selection ------------------------------------------------------------------
  void selectSegment(const std::string& id);
  void selectZoom(const std::string& id);
  void selectItem(const std::string& id, bool toggle);

  // ---- segment trim -----------------------------------------------------------------
  // travel: the pointer's horizontal travel since the drag began, in points.
  void segmentTrimChanged(double travel, TrimEdge edge, const std::string& segment, double startMs, double endMs);
  // Applies the proposed bounds as one step "Trim"; nothing without a trim.
  void segmentTrimEnded();

  // ---- item drag and trim ----------------------------------------------------------
  // An item drag starts after this much travel; shifts up to 0.5 ms on the same
  // track commit nothing.
  static constexpr double itemDragStart = 3;
  static constexpr double stillShiftMs = 0.5;
  const std::optional<ItemDrag>& itemDrag() const { return itemDrag_; }
  const std::optional<ItemTrim>& itemTrim() const { return itemTrim_; }
  // travelX: the pointer's horizontal travel since the press, pointerY where it is
  // now (lanes' space); noSnap while Alt is held.
  void itemDragChanged(double travelX, double pointerY, const std::string& item, bool noSnap);
  // Moves the dragged items as one step "Move" (one item) or "Move Items".
  void itemDragEnded();
  // startMs/endMs: the item's bounds when the drag began.
  void itemTrimChanged(double travel, TrimEdge edge, const std::string& item, double startMs, double endMs,
                       bool noSnap);
  // Applies the proposed bounds as one step "Trim".
  void itemTrimEnded();

  // ---- marquee and scrubbing ------------------------------------------------------------
  // The marquee is drawn from 3 points of travel; a press on the track lanes counts
  // from half a gap above the first of them.
  static constexpr double marqueeStart = 3;
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  const std::optional<Rect>& marquee() const { return marquee_; }
  // Every placed item's rectangle in the lanes as stored (not as dragged).
  std::vector<std::pair<std::string, Rect>> itemRects() const;

  // ---- keyframes ------------------------------------------------------------------------
  const std::optional<KeyDrag>& keyDrag() const { return keyDrag_; }
  // The distinct key times of an item (ms from its start), ascending.
  static std::vector<double> keyframeTimes(const TrackItem& item);
  // "Keyframe at 0:02.5. Drag to move it."
  static std::string keyframeHelp(double t);
  // The keys of one property with every key at `from` moved to `to`, in their old
  // order; none for an unknown property or when no key is at `from`.
  static std::optional<EditOp> movedKeyframes(const std::string& item, const std::string& property,
                                              const std::vector<KeyPoint>& keys, double from, double to);
  // t: the dragged diamond's time; startMs/endMs: the item's shown range.
  void keyframeDragChanged(double travel, double t, double startMs, double endMs);
  // Moves every property's keys at the dragged time as one step "Move Keyframe".
  void keyframeDragEnded(const std::string& item);

  // ---- track headers ------------------------------------------------------------------
  void rename(const std::string& track);
  // Ends renaming; a changed name is one step "Rename Track" (empty: the kind's name).
  void commitTrackName(const std::string& name, const std::string& track);
  // Changes the track as one step under the action name, when it changed anything.
  void changeTrack(const std::string& track, const QString& actionName, const std::function<void(Track&)>& change);

  // ---- markers ----------------------------------------------------------------------------
  void setEditingMarker(std::optional<std::string> id);
  void renameMarker(const std::string& id, const std::string& label);
  void removeMarker(const std::string& id);

  // ---- zoom -------------------------------------------------------------------------------
  double zoom() const;
  void setZoom(double zoom);
  void zoomIn();
  void zoomOut();
  void pinchChanged(double magnification);
  void pinchEnded();

  // ---- the pointer in the lanes' space ------------------------------------------------------
  void press(double x, double y, bool shift);
  // alt: the Alt key held (snapping off for item drags).
  void move(double x, double y, bool alt = false);
  void release(double x, double y);
  // What the pointer would act on there (for its shape and help text).
  TimelineScene::Hit hitAt(double x, double y) { return scene().hitTest(x, y); }

 signals:
  // Something drawn changed.
  void changed();
  // Only the track lanes changed (an item dragged or trimmed, the items selected):
  // the ruler, segment, zoom and drop lanes stand as drawn.
  void trackLanesChanged();
  // The snap guide or the selection rectangle moved; nothing laid out changed.
  void gestureMarksMoved();
  // The playhead moved (nothing else changed).
  void playheadMoved();
  // The lanes' height or width changed.
  void layoutChanged();
  // The lanes should scroll to this offset.
  void scrollRequested(double x);
  void renamingChanged();
  void editingMarkerChanged();

 private:
  void invalidate();
  TimelineScene::Inputs sceneInputs() const;
  void tracksChanged();
  // The lanes' height for the edit as it stands, from the metrics alone.
  double lanesHeight() const;
  void follow(bool recenter);
  void scrub(double x);
  struct Press;
  void marqueeChanged(const Press& p, double x, double y);
  QUndoStack* undo() const;

  struct Press {
    double x = 0, y = 0;
    bool shift = false;
    TimelineScene::Hit hit;
    bool dragging = false;
    double startMs = 0, endMs = 0;  // the stored range of a pressed segment handle
    std::string segment;
    std::string item;        // the id of a pressed item (or of its handle or diamond)
    double keyMs = 0;        // a pressed diamond's time
    bool inTracks = false;   // pressed on the track lanes (a marquee, a click clears)
    bool scrubbing = false;  // the playhead follows the pointer
  };

  EditorModel& model_;
  EditorWindowState& state_;
  QPointer<QUndoStack> undo_;
  LaneMetrics metrics_;
  double width_ = 0;
  double scrollX_ = 0;
  std::function<double(std::string_view)> flagWidth_;
  std::optional<TimelineScene> scene_;
  double laidOutHeight_ = -1;  // the height last announced by layoutChanged
  std::optional<SegmentTrim> segmentTrim_;
  std::optional<ItemDrag> itemDrag_;
  std::optional<ItemTrim> itemTrim_;
  std::optional<KeyDrag> keyDrag_;
  std::optional<Rect> marquee_;
  std::set<std::string> marqueeBase_;
  std::optional<std::string> renamingTrack_;
  std::optional<std::string> editingMarker_;
  std::optional<std::string> dropTrack_;
  PinchZoom pinch_;
  std::optional<Press> press_;
};

}  // namespace brevanto
