/*
 * Draws the timeline in a scroll area and turns pointer, keys, pinches and file drags into calls
 * on the controller. Pointer positions gain the horizontal scroll to become lane positions; the
 * controller answers with signals, which mark cached drawing stale and ask for a repaint. Painting
 * keeps the lanes in a pixmap and puts the gesture marks and the playhead over it each time. The
 * header column and the marker popup work on the same controller. The scroll bar holds the offset,
 * and the controller gets a copy. The recording's waveform is read on a pool thread and handed
 * back through the application's event loop.
 */
#include "editor/timeline/TimelineView.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>
#include <QToolTip>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/RecordingWaveform.h"
#include "editor/timeline/PlayheadAddButton.h"
#include "editor/timeline/TimelineAccessible.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Null without a document or when no marker has the id. The pointer leads into the model's
// document, so use it before anything edits the markers.
const Marker* findMarker(const EditorModel& model, const std::string& id) {
  const auto& document = model.document();
  if (!document) return nullptr;
  for (const Marker& marker : document->timeline.markers) {
    if (marker.id == id) return &marker;
  }
  return nullptr;
}

}  // namespace

// The column of lane titles and track headers: painted, with a name field laid
// over the header being renamed.
class TrackHeaderColumn : public QWidget {
 public:
  TrackHeaderColumn(TimelineController& controller, TimelinePainter& painter, QWidget* parent)
      : QWidget(parent), controller_(controller), painter_(painter), field_(new QLineEdit(this)) {
    field_->setObjectName(QStringLiteral("trackNameField"));
    field_->setFrame(false);
    field_->setPlaceholderText(qtext(TrackHeaderText::namePlaceholder));
    field_->setFont(DesignFont::caption());
    field_->hide();
    // The renamed track is looked up when Return is pressed, since one field serves every header.
    // The optional is copied, so the id stays valid while the commit ends the renaming.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
      if (auto track = controller_.renamingTrack()) controller_.commitTrackName(field_->text().toStdString(), *track);
    });
  }

  QLineEdit* field() const { return field_; }

  // Built afresh for each paint, click and tooltip, so that all of them test the same rectangles.
  // The rows point at tracks of the current scene and must not be kept across a change; without a
  // timeline the track list is empty.
  std::vector<HeaderRow> rows() {
    const auto& scene = controller_.scene();
    std::vector<const Track*> ordered;
    if (scene.timeline) ordered = TimelineLayout::orderedTracks(*scene.timeline);
    return headerRows(ordered, controller_.metrics());
  }

  // Lays the name field over the header being renamed, keeping what is typed in it;
  // hidden when no track is renamed. Returns the track.
  const Track* placeField() {
    if (const auto& renaming = controller_.renamingTrack()) {
      for (const HeaderRow& row : rows()) {
        if (row.kind != HeaderRow::Kind::track || row.track->id != *renaming) continue;
        // The field is 20 points high and centred in its row: a row of 44 points at top 100 puts
        // it at 112.
        field_->setGeometry(QRectF(row.nameRect.x, row.top + (row.height - 20) / 2, row.nameRect.width, 20).toRect());
        field_->show();
        return row.track;
      }
    }
    field_->hide();
    return nullptr;
  }

  // Renaming starts on a track: the field shows, filled with its name.
  void startRenaming() {
    // The signal behind this call also comes when renaming ends; placeField then hides the field
    // and returns null, and nothing is filled in. Only here is the text replaced, so a relayout
    // during typing leaves it alone.
    const Track* track = placeField();
    if (!track) return;
    field_->setText(QString::fromStdString(track->name));
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    painter_.paintHeader(p, rows(), controller_.renamingTrack());
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    for (const HeaderRow& row : rows()) {
      for (const HeaderButton& button : row.buttons) {
        if (!button.rect.contains(at.x(), at.y())) continue;
        // The id is copied out first because row.track points into the timeline that the change
        // may replace. A row with buttons must have a track, as it is not checked here.
        const std::string id = row.track->id;
        controller_.changeTrack(id, qtext(button.actionName()), [button](Track& track) { button.toggle(track); });
        return;
      }
    }
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    const QPointF at = event->position();
    for (const HeaderRow& row : rows()) {
      if (row.kind == HeaderRow::Kind::track && row.nameRect.contains(at.x(), at.y())) {
        controller_.rename(row.track->id);
        return;
      }
    }
  }

  // Buttons are tested before the name in each row, so a button wins where they overlap. A tooltip
  // request is consumed even when nothing is under the pointer, and any tip still showing is taken
  // down.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      const QPointF at = static_cast<QHelpEvent*>(event)->pos();
      for (const HeaderRow& row : rows()) {
        for (const HeaderButton& button : row.buttons) {
          if (button.rect.contains(at.x(), at.y())) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), qtext(button.help()), this);
            return true;
          }
        }
        if (row.kind == HeaderRow::Kind::track && row.nameRect.contains(at.x(), at.y())) {
          QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), qtext(TrackHeaderText::renameHelp), this);
          return true;
        }
      }
      QToolTip::hideText();
      return true;
    }
    return QWidget::event(event);
  }

 private:
  TimelineController& controller_;
  TimelinePainter& painter_;
  QLineEdit* field_;
};

// The marker's name field and remove button, in a popup on its flag. Closing it
// keeps a changed name; removing the marker does not rename it first.
class MarkerEditorPopup : public QFrame {
 public:
  MarkerEditorPopup(TimelineController& controller, QWidget* parent)
      : QFrame(parent, Qt::Popup), controller_(controller), field_(new QLineEdit), remove_(new QToolButton) {
    setObjectName(QStringLiteral("markerEditor"));
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    field_->setPlaceholderText(QStringLiteral("Marker name"));
    field_->setFixedWidth(180);
    remove_->setObjectName(QStringLiteral("removeMarker"));
    remove_->setAutoRaise(true);
    remove_->setAccessibleName(QStringLiteral("Remove"));
    remove_->setToolTip(QStringLiteral("Remove marker"));
    remove_->setIcon(QIcon(Symbols::pixmap("trash", 14, DesignColor::live(), 2)));
    // Adding the widgets to the layout makes this frame their parent, which is what deletes them;
    // they were created without one.
    row->addWidget(field_);
    row->addWidget(remove_);
    // Once the model has taken the new label, hideEvent finds no difference and makes no second
    // rename.
    connect(field_, &QLineEdit::returnPressed, this,
            [this] { controller_.renameMarker(marker_, field_->text().toStdString()); });
    connect(remove_, &QToolButton::clicked, this, [this] {
      // Set before the call, so that a hide caused by the removal already sees it and leaves the
      // name alone.
      removed_ = true;
      controller_.removeMarker(marker_);
    });
  }

  QLineEdit* field() const { return field_; }
  const std::string& marker() const { return marker_; }

  // The marker and its text are in place before the popup shows, because hideEvent compares
  // exactly these. The size is settled before the move, as centring needs the width: 240 points
  // wide around x 500 starts at 380.
  void open(const Marker& marker, QPoint globalBottomCentre) {
    marker_ = marker.id;
    removed_ = false;
    field_->setText(QString::fromStdString(marker.label));
    adjustSize();
    move(globalBottomCentre.x() - width() / 2, globalBottomCentre.y());
    show();
    field_->setFocus(Qt::PopupFocusReason);
  }

 protected:
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    if (!removed_) {
      // Looked up again by id, since the marker may have gone or been relabelled while the popup
      // was open. An unchanged label makes no edit.
      const Marker* current = findMarker(controller_.model(), marker_);
      const std::string label = field_->text().toStdString();
      if (current && current->label != label) controller_.renameMarker(marker_, label);
    }
    removed_ = true;  // once per showing
    // The ids are compared because the popup also hides when another marker's editor is about to
    // open; the controller then already holds the new id, which must stay.
    if (controller_.editingMarker() == marker_) controller_.setEditingMarker(std::nullopt);
  }

 private:
  TimelineController& controller_;
  QLineEdit* field_;
  QToolButton* remove_;
  std::string marker_;
  // True whenever hiding has nothing to save: before the first open, after a removal, and once
  // hideEvent has run.
  bool removed_ = true;
};

TimelineView::TimelineView(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), painter_(std::make_unique<TimelinePainter>(palette())) {
  setObjectName(QStringLiteral("timelineView"));
  setAccessibleName(QStringLiteral("Timeline"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The left margin keeps the viewport clear of the header column, which is a child of the view
  // itself and so does not scroll sideways with the lanes.
  setViewportMargins(int(LaneMetrics::headerWidth), 0, 0, 0);
  // Without tracking, moves with no button held would not arrive and the cursor could not change
  // over the handles.
  viewport()->setMouseTracking(true);
  viewport()->setAcceptDrops(true);
  // The lanes stand on the window's own colour, as the header column does.
  viewport()->setBackgroundRole(QPalette::Window);
  setAcceptDrops(true);

  controller_ = new TimelineController(model, state, undo, this);
  // The callback holds a bare pointer, so painter_ must stay the same object for as long as the
  // controller measures flags.
  controller_->setFlagWidth([painter = painter_.get()](std::string_view label) { return painter->flagWidth(label); });
  header_ = new TrackHeaderColumn(*controller_, *painter_, this);
  markerPopup_ = new MarkerEditorPopup(*controller_, this);
  add_ = new PlayheadAddButton(viewport());
  add_->hide();

  adoptTimelineAccessibility(this);
  connect(controller_, &TimelineController::changed, this, [this] { laneChanged(); });
  connect(controller_, &TimelineController::trackLanesChanged, this, [this] { laneChanged(true); });
  // Marks and playhead only ask for a repaint and leave the validity flags alone, so the lanes'
  // pixmap is reused as it stands.
  connect(controller_, &TimelineController::gestureMarksMoved, viewport(), qOverload<>(&QWidget::update));
  connect(controller_, &TimelineController::playheadMoved, viewport(), qOverload<>(&QWidget::update));
  connect(controller_, &TimelineController::playheadMoved, this, &TimelineView::placeAddButton);
  connect(&model_, &EditorModel::documentChanged, this, &TimelineView::placeAddButton);
  connect(controller_, &TimelineController::layoutChanged, this, &TimelineView::relayout);
  // Going through the scroll bar limits the offset to the bar's range and brings it back by
  // scrollContentsBy. A request beyond the current range is cut short, so the range has to be
  // widened first.
  connect(controller_, &TimelineController::scrollRequested, this,
          [this](double x) { horizontalScrollBar()->setValue(int(std::lround(x))); });
  connect(controller_, &TimelineController::renamingChanged, this, [this] { header_->startRenaming(); });
  connect(controller_, &TimelineController::editingMarkerChanged, this, &TimelineView::openMarkerEditor);
  // The project is open once its manifest is read: then its sound is measured.
  connect(&model_, &EditorModel::manifestChanged, this, &TimelineView::loadRecordingWaveform);
  relayout();
}

// A read still running on the pool can outlive the view; it shares ownership of the flag and gives
// up when it sees it set.
TimelineView::~TimelineView() { *waveformCancel_ = true; }

// Turning this off cancels a read in progress but keeps a waveform already shown. Turning it on
// starts nothing by itself; the next manifest change does.
void TimelineView::setMeasuresRecordingSound(bool measures) {
  measuresSound_ = measures;
  if (!measures) *waveformCancel_ = true;
}

void TimelineView::loadRecordingWaveform() {
  *waveformCancel_ = true;
  // Each read gets a flag of its own. Setting the old one back to false would revive the read that
  // was just cancelled.
  waveformCancel_ = std::make_shared<std::atomic<bool>>(false);
  if (!measuresSound_) return;
  const auto track = RecordingWaveform::soundTrack(model_.project());
  if (!track) return;
  // The job takes copies of all it needs and touches the view only through a QPointer, back on the
  // application's thread.
  QThreadPool::globalInstance()->start([media = *track, cancelled = waveformCancel_, view = QPointer(this)] {
    auto wave = RecordingWaveform::read(media, *cancelled);
    if (!wave || *cancelled) return;
    // Posted to the application object because the view may be gone by then. The flag is tested
    // once more on arrival, since a newer load can cancel this result while it waits in the queue.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view, cancelled, wave = std::move(*wave)]() mutable {
          if (view && !*cancelled) view->setWaveform(std::move(wave));
        },
        Qt::QueuedConnection);
  });
}

QWidget* TimelineView::headerColumn() const { return header_; }
QLineEdit* TimelineView::nameField() const { return header_->field(); }
QWidget* TimelineView::markerEditor() const { return markerPopup_; }

// The button stays hidden until a menu has been set, whatever the playhead does.
void TimelineView::setAddMenu(std::function<void(QMenu&)> fill) {
  add_->setFill(std::move(fill));
  offersAdd_ = true;
  placeAddButton();
}

// Centres the button on the playhead in viewport coordinates. With a diameter of 20, a scale of
// 0.1 and a scroll of 50, 2000 ms gives a left edge of 200 - 50 - 10 = 140. At 0 ms without scroll
// it is -10, which still counts as in view and is clamped to 0.
void TimelineView::placeAddButton() {
  const TimelineScene& scene = controller_->scene();
  const double d = PlayheadAddButton::kDiameter;
  const double x = model_.currentTimeMs() * scene.geometry.scale - controller_->scrollX() - d / 2;
  const double y = (scene.metrics.rulerHeight - d) / 2;
  const bool inView = x + d > 0 && x < viewport()->width();
  // Kept whole at the ends of the lanes, so that it takes clicks there too.
  const double shown = std::clamp(x, 0.0, std::max(0.0, viewport()->width() - d));
  // Out of view the unclamped position is used, so a button kept for its open menu leaves with the
  // playhead instead of sticking to the edge.
  add_->move(int(std::lround(inView ? shown : x)), int(std::lround(y)));
  // An open menu keeps its button while the playhead moves on.
  add_->setVisible(offersAdd_ && model_.document() && (inView || add_->addMenu()->isVisible()));
}

void TimelineView::setFilmstrip(Filmstrip filmstrip) {
  filmstrip_ = std::move(filmstrip);
  laneChanged();
}

void TimelineView::setWaveform(Waveform waveform) {
  waveform_ = std::move(waveform);
  laneChanged();
}

void TimelineView::setItemWaveforms(ItemWaveforms waveforms) {
  itemWaveforms_ = std::move(waveforms);
  laneChanged();
}

// Only x differs between the two spaces: the vertical bar is off and the view is as tall as its
// lanes.
QPointF TimelineView::toViewport(QPointF lanes) const { return {lanes.x() - controller_->scrollX(), lanes.y()}; }
QPointF TimelineView::toLanes(QPointF at) const { return {at.x() + controller_->scrollX(), at.y()}; }

// Built on first use after a change and then kept. The returned reference shows new contents once
// laneChanged has run and this is called again, so callers should not hold on to entries.
const std::vector<TimelineReadingEntry>& TimelineView::readingEntries() {
  if (!readingValid_) {
    reading_ = timelineReading(controller_->scene());
    readingValid_ = true;
  }
  return reading_;
}

void TimelineView::laneChanged(bool tracksOnly) {
  // Cleared before the accessibility event goes out, as a listener may ask for the entries while
  // handling it and must not get the old ones.
  readingValid_ = false;
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
  }
  tracksValid_ = false;
  // With tracksOnly the full flag is left as it is, not set to true, so a full redraw still
  // pending from an earlier change is not lost.
  if (!tracksOnly) lanesValid_ = false;
  viewport()->update();
  header_->update();
}

void TimelineView::relayout() {
  const auto& scene = controller_->scene();
  const bool scrolls = controller_->zoom() > 1;
  setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // The bar's height is added to the view, so that showing it takes nothing from the lanes: lanes
  // of 180.4 points round up to 181, and a bar of 15 makes 196.
  const int bar = scrolls ? horizontalScrollBar()->sizeHint().height() : 0;
  const int height = int(std::ceil(scene.totalHeight)) + bar;
  // Set only when it differs, because a new fixed height makes the surrounding layout run again.
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  const double visible = controller_->visibleWidth();
  QScrollBar* h = horizontalScrollBar();
  // The range is what does not fit: 1500.2 points of content in 1000 visible gives 0 to 501.
  // Narrower content gives an empty range, not a negative one.
  h->setRange(0, std::max(0, int(std::ceil(scene.geometry.contentWidth() - visible))));
  h->setPageStep(std::max(1, int(visible)));
  h->setSingleStep(20);
  // A smaller range can pull the bar's value back, so the controller takes the value the bar ended
  // up with.
  controller_->setScrollX(h->value());
  placeAddButton();
  header_->setGeometry(0, 0, int(LaneMetrics::headerWidth), int(std::ceil(scene.totalHeight)));
  header_->placeField();
  laneChanged();
}

void TimelineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The whole view's width is passed, not the viewport's, because the controller accounts for the
  // header column itself.
  controller_->setWidth(width());  // lays the lanes out again when the width changed
}

// The deltas are ignored and the bar's absolute value is read, so the two offsets cannot drift
// apart. The next paint notices the new offset and redraws the pixmap.
void TimelineView::scrollContentsBy(int, int) {
  controller_->setScrollX(horizontalScrollBar()->value());
  placeAddButton();
  viewport()->update();
}

// The result points at this view's own filmstrip, waveforms and document, so it is good for one
// paint or query and must not be stored.
LanePaintInputs TimelineView::paintInputs() const {
  LanePaintInputs in;
  in.filmstrip = &filmstrip_;
  in.waveform = &waveform_;
  in.itemWaveforms = &itemWaveforms_;
  in.dropTrack = controller_->dropTrack();
  if (const auto& drag = controller_->itemDrag()) in.guideMs = drag->guideMs;
  // A trim comes after a drag and wins, even when it has no guide of its own.
  if (const auto& trim = controller_->itemTrim()) in.guideMs = trim->guideMs;
  if (const auto& m = controller_->marquee()) in.marquee = TimelineScene::Rect{m->x, m->y, m->width, m->height};
  in.takesDrops = takesDrops();
  const auto& document = model_.document();
  const auto& manifest = model_.manifest();
  // The angle strip shows once the cameras were switched and there is more than one.
  if (document && document->multicam && !document->multicam->switches.empty() && manifest && manifest->cameras &&
      manifest->cameras->size() > 1) {
    in.multicam = &*document->multicam;
    // Two passes put main cameras first and keep the manifest's order otherwise: a, b (main), c
    // becomes b, a, c.
    for (const bool main : {true, false}) {
      for (const auto& camera : *manifest->cameras) {
        if (camera.isMain == main) in.cameraOrder.push_back(camera.file);
      }
    }
  }
  return in;
}

// Draws straight to the given painter between x0 and x1 of the lanes' space, past the cached
// pixmap and without marks or playhead.
void TimelineView::paintLanes(QPainter& painter, double x0, double x1) {
  painter_->paintLanes(painter, controller_->scene(), paintInputs(), x0, x1);
}

void TimelineView::paintEvent(QPaintEvent*) {
  QWidget* surface = viewport();
  const double scroll = controller_->scrollX();
  const qreal ratio = surface->devicePixelRatioF();
  // Measured in device pixels, so that the pixmap stays sharp on dense screens. Moving to a screen
  // with another ratio changes this size and forces a full redraw.
  const QSize pixels = surface->size() * ratio;
  const LanePaintInputs inputs = paintInputs();
  if (!lanesValid_ || lanesScroll_ != scroll || lanes_.size() != pixels) {
    if (lanes_.size() != pixels) lanes_ = QPixmap(pixels);
    lanes_.setDevicePixelRatio(ratio);
    lanes_.fill(Qt::transparent);
    QPainter p(&lanes_);
    p.translate(-scroll, 0);
    painter_->paintLanes(p, controller_->scene(), inputs, scroll, scroll + surface->width());
    lanesValid_ = true;
    tracksValid_ = true;
    lanesScroll_ = scroll;
  } else if (!tracksValid_) {
    // A drag, trim or selection changed the track lanes alone: only their band (the
    // spacing around them included) is drawn again, over what stands above and below.
    const TimelineScene& scene = controller_->scene();
    const LaneMetrics& m = scene.metrics;
    // Rounded outwards to whole points so the band covers its edges: with spacing 5, a first track
    // at 100 gives 97.5 and so 97, and a drop lane at 220 gives 217.5 and so 218.
    const double top = std::floor(m.firstTrackTop() - m.spacing / 2);
    const double bottom = std::ceil(scene.dropTop - m.spacing / 2);
    if (bottom > top) {
      const QRectF band(scroll, top, surface->width(), bottom - top);
      QPainter p(&lanes_);
      p.translate(-scroll, 0);
      p.setClipRect(band);
      // The band is wiped to transparent first; drawing over it would leave the items visible at
      // their old places. The clip keeps both steps off the neighbouring lanes.
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.fillRect(band, Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_->paintLanes(p, scene, inputs, scroll, scroll + surface->width(), std::pair{top, bottom});
    }
    tracksValid_ = true;
  }
  QPainter p(surface);
  p.drawPixmap(0, 0, lanes_);
  p.translate(-scroll, 0);
  if (!model_.document()) return;
  painter_->paintGestureMarks(p, controller_->scene(), inputs);
  painter_->paintPlayhead(p, controller_->scene(), model_.currentTimeMs());
}

bool TimelineView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::NativeGesture: {
      // The platform reports steps of magnification; the pinch is their sum from 1.
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      // The sum starts over with each gesture. Steps of 0.1 and 0.05 reach the controller as 1.1
      // and then 1.15, each relative to the start of the pinch.
      if (gesture->gestureType() == Qt::BeginNativeGesture) pinchTotal_ = 0;
      if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        pinchTotal_ += gesture->value();
        controller_->pinchChanged(1 + pinchTotal_);
      }
      if (gesture->gestureType() == Qt::EndNativeGesture) controller_->pinchEnded();
      return true;
    }
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const QPointF at = toLanes(help->pos());
      const auto hit = controller_->hitAt(at.x(), at.y());
      const auto& scene = controller_->scene();
      QString tip;
      if (hit.kind == TimelineScene::Hit::Kind::keyframe) {
        // The hit's indices refer to the scene they were tested against, so hit and scene are
        // taken together with no change in between.
        tip = QString::fromStdString(TimelineController::keyframeHelp(scene.itemOverlay->keyTimes[hit.index]));
      } else if (hit.kind == TimelineScene::Hit::Kind::item) {
        tip = QString::fromStdString(scene.lanes[hit.lane].track->items[hit.index].title);
      } else if (hit.kind == TimelineScene::Hit::Kind::segment) {
        const LanePaintInputs in = paintInputs();
        // The strip is the lowest 4 points of the segment lane: a lane at 40 that is 50 high has
        // it from 86. The hit is already on a segment, so only the upper edge is tested.
        const double stripTop = scene.metrics.segmentTop() + scene.metrics.segmentHeight - 4;
        if (in.multicam && at.y() >= stripTop) tip = angleHelp(in.cameraOrder);
      }
      if (tip.isEmpty()) {
        QToolTip::hideText();
      } else {
        QToolTip::showText(help->globalPos(), tip, viewport());
      }
      return true;
    }
    default:
      return QAbstractScrollArea::viewportEvent(event);
  }
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
  // Any button takes the focus, so the zoom keys work after a click in the lanes.
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QPointF at = toLanes(event->position());
  controller_->press(at.x(), at.y(), event->modifiers().testFlag(Qt::ShiftModifier));
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = toLanes(event->position());
  // During a left-button drag the cursor is not worked out again, so it keeps its shape when the
  // pointer runs off the handle.
  if (event->buttons() & Qt::LeftButton) {
    controller_->move(at.x(), at.y(), event->modifiers().testFlag(Qt::AltModifier));
    return;
  }
  const auto kind = controller_->hitAt(at.x(), at.y()).kind;
  const bool onHandle = kind == TimelineScene::Hit::Kind::segmentHandle || kind == TimelineScene::Hit::Kind::itemHandle;
  viewport()->setCursor(onHandle ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go of another button must not end a gesture that the left one is still holding.
  if (event->button() != Qt::LeftButton) return;
  const QPointF at = toLanes(event->position());
  controller_->release(at.x(), at.y());
}

void TimelineView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    // Plus shares a key with the equals sign on many keyboards, so zooming in works there without
    // Shift.
    case Qt::Key_Equal:
      controller_->zoomIn();
      return;
    case Qt::Key_Minus:
      controller_->zoomOut();
      return;
    case Qt::Key_0:
      controller_->setZoom(1);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

namespace {

// Keeps the order of the data's URLs and drops remote ones; missing data or data without URLs
// gives an empty list, which callers treat as nothing to take.
QList<QUrl> localFiles(const QMimeData* data) {
  QList<QUrl> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files << url;
  }
  return files;
}

}  // namespace

// Connecting to mediaDropped is what switches file drops on; while nothing listens, drags are not
// accepted.
bool TimelineView::takesDrops() const {
  return isSignalConnected(QMetaMethod::fromSignal(&TimelineView::mediaDropped));
}

// Qt calls this after the connection is made, so takesDrops is already true at the repaint. All
// lanes are redrawn because the drop lane lies outside the track band.
void TimelineView::connectNotify(const QMetaMethod& signal) {
  // The drop lane's invitation shows once something takes the files.
  if (signal == QMetaMethod::fromSignal(&TimelineView::mediaDropped)) laneChanged();
}

void TimelineView::dragEnterEvent(QDragEnterEvent* event) {
  if (!takesDrops() || localFiles(event->mimeData()).isEmpty()) return;
  // Qt sends the moves and the drop only to a widget that has accepted the drag on entry.
  event->acceptProposedAction();
  controller_->dragHovered(event->position().y());
}

void TimelineView::dragMoveEvent(QDragMoveEvent* event) {
  if (!takesDrops() || localFiles(event->mimeData()).isEmpty()) return;
  event->acceptProposedAction();
  controller_->dragHovered(event->position().y());
}

void TimelineView::dragLeaveEvent(QDragLeaveEvent*) { controller_->dragHovered(std::nullopt); }

void TimelineView::dropEvent(QDropEvent* event) {
  // Cleared before any return, because no leave event follows a drop and the highlighted lane
  // would otherwise stay lit.
  controller_->dragHovered(std::nullopt);
  const QList<QUrl> files = localFiles(event->mimeData());
  if (!takesDrops() || files.isEmpty()) return;
  event->acceptProposedAction();
  // Only the time under the pointer is sent along with the files; the lane it was over is not.
  const double ms = controller_->geometry().msAt(toLanes(event->position()).x());
  emit mediaDropped(files, ms);
}

void TimelineView::openMarkerEditor() {
  const auto& id = controller_->editingMarker();
  if (!id) {
    if (markerPopup_->isVisible()) markerPopup_->hide();
    return;
  }
  const Marker* marker = findMarker(model_, *id);
  // An id that no longer names a marker opens nothing.
  if (!marker) return;
  const auto& scene = controller_->scene();
  for (const auto& flag : scene.flags) {
    if (scene.timeline->markers[flag.marker].id != *id) continue;
    // The popup hangs from the middle of the flag's head: a flag at 300 with a head 40 wide and a
    // scroll of 100 gives viewport x 220.
    const QPointF bottom = toViewport({flag.x + flag.headWidth / 2, TimelineScene::flagHeight});
    if (markerPopup_->isVisible()) markerPopup_->hide();
    markerPopup_->open(*marker, viewport()->mapToGlobal(bottom.toPoint()));
    return;
  }
}

}  // namespace brevanto
