#pragma once
// Thread: main. The editor's timeline under the player: the header column of lane
// titles and track headers on the left, and on the right one painted, horizontally
// scrolling surface with the ruler, the segment and zoom lanes, a lane per extra
// track, the drop lane, the marks, markers and playhead. Nothing in it is a widget
// per block: the controller lays the lanes out and hit-tests them, the painter draws
// the visible stretch, and the lanes are kept as a picture between changes so that
// a moving playhead only redraws itself.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractScrollArea>
#include <QList>
#include <QPixmap>
#include <QUrl>

#include "editor/timeline/TimelineController.h"
#include "editor/timeline/scene/TimelineMedia.h"
#include "editor/timeline/scene/TimelinePainter.h"
#include "editor/timeline/scene/TimelineReading.h"

class QLineEdit;
class QMenu;
class QUndoStack;

namespace brevanto {

class EditorModel;
class EditorWindowState;
class MarkerEditorPopup;
class PlayheadAddButton;
class TrackHeaderColumn;

class TimelineView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  TimelineView(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QWidget* parent = nullptr);
  ~TimelineView() override;

  TimelineController& controller() { return *controller_; }
  TimelinePainter& painter() { return *painter_; }
  QWidget* headerColumn() const;
  QLineEdit* nameField() const;
  QWidget* markerEditor() const;
  // The plus on the playhead, shown once `fill` gives its menu what can be added there.
  void setAddMenu(std::function<void(QMenu&)> fill);
  PlayheadAddButton* addButton() const { return add_; }

  void setFilmstrip(Filmstrip filmstrip);
  void setWaveform(Waveform waveform);
  const Waveform& waveform() const { return waveform_; }
  // The view measures the recording's sound itself unless its owner hands it the
  // wave (setWaveform) and says so here; a measurement under way is dropped.
  void setMeasuresRecordingSound(bool measures);
  void setItemWaveforms(ItemWaveforms waveforms);

  // A point of the lanes' space in the viewport's coordinates, and back.
  QPointF toViewport(QPointF lanes) const;
  QPointF toLanes(QPointF viewport) const;

  // The segment and item blocks as a screen reader reads them (TimelineAccessible.h).
  const std::vector<TimelineReadingEntry>& readingEntries();

  // Draws the lanes of [x0, x1) into a painter (what the viewport shows, and what
  // the benchmark measures).
  void paintLanes(QPainter& painter, double x0, double x1);

 signals:
  // Files dropped on the lanes at an edit time; adding them is the media drop's.
  // While nothing is connected to it the lanes refuse file drags.
  void mediaDropped(const QList<QUrl>& urls, double atMs);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void connectNotify(const QMetaMethod& signal) override;

 private:
  void relayout();
  bool takesDrops() const;
  // Something drawn changed; with `tracksOnly` only the track lanes.
  void laneChanged(bool tracksOnly = false);
  LanePaintInputs paintInputs() const;
  void openMarkerEditor();
  // Centres the plus on the playhead inside the ruler; hidden off the visible stretch.
  void placeAddButton();
  // Measures the recording's sound on a worker; a newer load or closing cancels it.
  void loadRecordingWaveform();

  EditorModel& model_;
  std::unique_ptr<TimelinePainter> painter_;
  TimelineController* controller_ = nullptr;
  TrackHeaderColumn* header_ = nullptr;
  MarkerEditorPopup* markerPopup_ = nullptr;
  PlayheadAddButton* add_ = nullptr;
  bool offersAdd_ = false;
  bool measuresSound_ = true;
  Filmstrip filmstrip_;
  Waveform waveform_;
  ItemWaveforms itemWaveforms_;
  QPixmap lanes_;  // the lanes without the playhead
  bool lanesValid_ = false;
  bool tracksValid_ = false;  // the track lanes in lanes_, redrawn alone after a drag or trim
  double lanesScroll_ = -1;
  double pinchTotal_ = 0;
  std::vector<TimelineReadingEntry> reading_;
  bool readingValid_ = false;
  std::shared_ptr<std::atomic<bool>> waveformCancel_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace brevanto
