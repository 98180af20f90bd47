/*
 * Draws the drag boxes, seam grip, caption band and guides over the player, and turns the player's
 * mouse events into edits. The event filter passes presses, moves and releases on. hitAt decides
 * what a point takes, press_ keeps that hit for the whole drag, and moves hand the distance since
 * the press to editor_ or captions_. Signals from the model and the window state end in refresh,
 * which keeps the text popover in step and repaints. Changes of highlight restart one shared fade,
 * which paintEvent reads through faded.
 */
#include "editor/inspector/PlayerOverlayView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "compositor/CompositionPlan.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/GraphicVariables.h"

namespace brevanto {

namespace {

using Target = PlayerOverlayEditor::Target;
using Corner = PlayerOverlayEditor::Corner;

constexpr double kLine = 1.5;
constexpr double kPopoverWidth = 320;
constexpr double kPopoverHeight = 420;

QPointF cornerPoint(const QRectF& r, Corner c) {
  return {isRightCorner(c) ? r.right() : r.left(), isBottomCorner(c) ? r.bottom() : r.top()};
}

// A square centred on the corner, widened by `reach` on each side. With a handle size of 10,
// painting with reach 0 gives 10 by 10, while hit testing with reach 5 gives 20 by 20, so a near
// miss still takes the handle.
QRectF handleRect(const QRectF& r, Corner c, double reach) {
  const QPointF p = cornerPoint(r, c);
  const double half = PlayerOverlayView::kHandleSize / 2 + reach;
  return {p.x() - half, p.y() - half, 2 * half, 2 * half};
}

// Centred on the right edge and lifted clear of the box: it starts 30 above the top and is 22
// high, so it ends 8 above. The top right handle's hit area reaches 10 above, so the two overlap
// by 2 and hitAt has to test the pencil first.
QRectF pencilRect(const QRectF& r) {
  return {r.right() - PlayerOverlayView::kPencilSize / 2, r.top() - 30, PlayerOverlayView::kPencilSize,
          PlayerOverlayView::kPencilSize};
}

// `position` is a fraction of the picture's height. With the picture's top at 100, a height of 400
// and position 0.5 the centre is at 300, and the 18 high bar runs from 291 to 309.
QRectF seamBar(const QRectF& picture, double position) {
  return {picture.left(), picture.top() + picture.height() * position - PlayerOverlayView::kSeamBarHeight / 2,
          picture.width(), PlayerOverlayView::kSeamBarHeight};
}

// A pen of `width` drawn inside the edge of `r`: the rectangle to stroke.
QRectF inside(const QRectF& r, double width) { return r.adjusted(width / 2, width / 2, -width / 2, -width / 2); }

QPen strokePen(const QColor& colour, std::optional<std::pair<double, double>> dash = std::nullopt) {
  QPen pen(colour, kLine, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // Qt counts dash lengths in pen widths, so they are divided by the width: 5 and 3 become 3.33
  // and 2 for a 1.5 pen and come out as 5 and 3 on screen.
  if (dash) pen.setDashPattern({dash->first / kLine, dash->second / kLine});
  return pen;
}

Qt::CursorShape cornerCursor(Corner c) {
  return c == Corner::topLeft || c == Corner::bottomRight ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

}  // namespace

PlayerOverlayView::PlayerOverlayView(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QWidget* player)
    : QWidget(player), model_(&model), state_(&state), player_(player), editor_(model, undo), captions_(model, undo) {
  setObjectName(QStringLiteral("playerOverlay"));
  // The mouse goes straight through to the player, where the filter installed below sees it first
  // and decides what to keep.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(player->rect());
  fade_.setDuration(150);
  fade_.setEasingCurve(QEasingCurve::OutCubic);
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  connect(&fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  // Without tracking, Qt reports moves only while a button is down, and hovering would show
  // nothing.
  player->setMouseTracking(true);
  player->installEventFilter(this);
  // The signal connected below reports later changes only, so the selection that exists now is
  // copied by hand.
  editor_.setSelectedItems(state.selectedItems());
  for (auto signal : {&EditorModel::documentChanged, &EditorModel::planChanged, &EditorModel::manifestChanged})
    connect(&model, signal, this, &PlayerOverlayView::refresh);
  connect(&model, &EditorModel::currentTimeChanged, this, &PlayerOverlayView::refresh);
  connect(&model, &EditorModel::isPlayingChanged, this, &PlayerOverlayView::refresh);
  connect(&state, &EditorWindowState::changed, this, [this] {
    // Has to come before refresh, which reads the selection to decide whether the popover belongs
    // on screen.
    if (state_) editor_.setSelectedItems(state_->selectedItems());
    refresh();
  });
  show();
  raise();
}

PlayerOverlayView::~PlayerOverlayView() {
  // A drag still in progress gets its undo step, and the mouse grab is given back.
  finishDrag();
  // The popover is a child of this widget. The base class would delete it only after the members
  // used by the filter are gone, so it goes here.
  if (popover_) delete popover_;
}

PlayerOverlayView::Lit PlayerOverlayView::lit() const {
  return {editor_.hovered(), editor_.dragStart().has_value(), editor_.seamStart().has_value(), captions_.handleShown()};
}

// Takes the snapshot before `change` runs, since the change alters the very state that lit()
// reads, and then fades from that snapshot to whatever lit() gives from then on.
template <class Change>
void PlayerOverlayView::relight(const Change& change) {
  const Lit before = lit();
  change();
  before_ = before;
  // start() does nothing on an animation that is already running, so it has to be stopped for the
  // fade to begin again from zero.
  fade_.stop();
  fade_.start();
  update();
}

// `shown` maps a highlight state to a strength and is asked about both the old and the new state.
// For a slot that becomes hovered it gives 0.45 and then 1, so at t = 0.5 the result is 0.45 +
// 0.55 * 0.5 = 0.725. The easing curve is already in t.
template <class Shown>
double PlayerOverlayView::faded(const Shown& shown) const {
  const double now = shown(lit());
  if (fade_.state() != QAbstractAnimation::Running) return now;
  const double t = fade_.currentValue().toDouble();
  return shown(before_) + (now - shown(before_)) * t;
}

// The output size in pixels, or an invalid size without a plan. hitAt, moved and paintEvent go on
// only when picture() has a value; refresh passes the size on even then.
QSizeF PlayerOverlayView::canvas() const {
  if (!model_ || !model_->plan()) return {};
  return {model_->plan()->canvasSize.width, model_->plan()->canvasSize.height};
}

std::optional<QRectF> PlayerOverlayView::picture() const {
  if (!model_ || !model_->plan()) return std::nullopt;
  // The overlay has the player's origin and size, so this rectangle fits both, and mouse positions
  // from the filter need no mapping.
  return aspectFitRect(canvas(), QSizeF(size()));
}

// The first match wins, in the reverse of the order paintEvent draws in, so the pointer takes what
// is seen on top. Nothing is offered without a plan or while commenting. `target` is filled for
// every kind except captions and none, so callers check the kind before they read it.
PlayerOverlayView::Hit PlayerOverlayView::hitAt(QPointF point) const {
  const auto frame = picture();
  if (!frame || (state_ && state_->commenting())) return {};
  const QSizeF W = canvas();
  if (const auto seam = editor_.seam(W); seam && seamBar(*frame, seam->position).contains(point))
    return {Hit::Kind::seam, PlayerOverlayEditor::Seam{seam->segment}, {}, Corner::topLeft};
  const auto entries = editor_.targets(W);
  // targets() lists the lowest box first, so the walk starts at the end. Within one entry the
  // pencil and corners come before the box, because the box covers the inner part of its own
  // handles and would swallow it.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const QRectF r = viewRect(e->box, *frame);
    if (const auto* item = std::get_if<PlayerOverlayEditor::Item>(&e->target))
      if (editor_.compositionItem(item->id) && pencilRect(r).contains(point))
        return {Hit::Kind::pencil, e->target, e->box, Corner::topLeft};
    // Backwards as well: on a box so small that its handles overlap, the corner painted last takes
    // the press.
    for (auto c = kOverlayCorners.rbegin(); c != kOverlayCorners.rend(); ++c)
      if (handleRect(r, *c, kHandleReach).contains(point)) return {Hit::Kind::corner, e->target, e->box, *c};
    if (r.contains(point)) return {Hit::Kind::box, e->target, e->box, Corner::topLeft};
  }
  if (const auto band = captions_.band(QSizeF(size())); band && band->contains(point))
    return {Hit::Kind::captions, std::nullopt, {}, Corner::topLeft};
  return {};
}

// Returning true keeps an event from the player; false lets it through. Misses, hovering and the
// resize and hide events are passed on, so the player still works as usual.
bool PlayerOverlayView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popover_.data()) {
    // A popup closes itself on a click outside, and this is where that is noticed.
    if (event->type() == QEvent::Hide) closePopover();
    return false;
  }
  if (watched != player_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      return pressed(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      return moved(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      // A release belongs to the overlay only when it took the press; otherwise the player needs
      // it to complete its own click.
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !press_) return false;
      return released(static_cast<QMouseEvent*>(event)->position());
    case QEvent::MouseButtonDblClick:
      return doubleClicked(static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
      // During a press the highlight stays, even when the pointer leaves the player.
      if (!press_) setHover(std::nullopt, false);
      return false;
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(event);
      const Hit hit = hitAt(help->pos());
      QString text;
      if (hit.kind == Hit::Kind::seam) text = kSeamHelp;
      if (hit.kind == Hit::Kind::pencil) text = kPencilHelp;
      if (hit.kind == Hit::Kind::captions) text = CaptionDragLayer::kHelp;
      // Of the box targets only slots have a help text; for an item the text stays empty and a tip
      // still showing is hidden.
      if (hit.kind == Hit::Kind::box || hit.kind == Hit::Kind::corner)
        if (const auto* slot = std::get_if<PlayerOverlayEditor::Slot>(&*hit.target))
          text = slot->camera ? kCameraHelp : kScreenHelp;
      if (text.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), text, player_);
      return true;
    }
    case QEvent::Resize:
      setGeometry(player_->rect());
      return false;
    case QEvent::Hide:
      // A hidden player must not keep the mouse grabbed, so the drag ends with what it has
      // reached.
      finishDrag();
      return false;
    default:
      return false;
  }
}

// Only records the press; the edit starts in moved once the pointer has gone far enough. The press
// is kept from the player even if no drag follows. The pencil acts at once and leaves press_
// empty, so its release goes on to the player.
bool PlayerOverlayView::pressed(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const Hit hit = hitAt(event->position());
  if (hit.kind == Hit::Kind::none) return false;
  if (hit.kind == Hit::Kind::pencil) {
    // Only sets the flag; refresh opens the popover when it finds it set.
    if (state_) state_->setEditingText(true);
    return true;
  }
  Press press{hit, event->position(), false, std::nullopt};
  // Kept from the moment of the press, because the seam itself moves with the drag and every step
  // is measured from where it started.
  if (hit.kind == Hit::Kind::seam)
    if (const auto seam = editor_.seam(canvas())) press.seamPosition = seam->position;
  press_ = press;
  return true;
}

bool PlayerOverlayView::moved(QMouseEvent* event) {
  if (!press_) {
    hover(event->position());
    return false;
  }
  if (!(event->buttons() & Qt::LeftButton) && !press_->dragging) {
    // The release went elsewhere (a popup took it): this press is over.
    press_.reset();
    return false;
  }
  // The whole way from the press, not from the last move, so snapping in one step leaves no error
  // behind for the next.
  const QPointF t = event->position() - press_->at;
  const Hit& hit = press_->hit;
  if (!press_->dragging) {
    // A move of (0.6, 0.6) is 0.85 long and stays below a distance of 1, so it is still a click.
    // Once passed, the limit is not tested again, and dragging back to the start remains a drag.
    const double least = hit.kind == Hit::Kind::captions ? CaptionDragLayer::kDragDistance : kBoxDragDistance;
    if (std::hypot(t.x(), t.y()) < least) return true;
    press_->dragging = true;
    if (player_) player_->grabMouse(hit.kind == Hit::Kind::seam ? Qt::SizeVerCursor : Qt::ClosedHandCursor);
  }
  const auto frame = picture();
  // Without a plan nothing is drawn or written until the release ends the drag.
  if (!frame) return true;
  const Qt::KeyboardModifiers keys = event->modifiers();
  const bool snapping = !(keys & (Qt::AltModifier | Qt::ControlModifier));
  // Both are read before the step below, which sets the drag state that lit() reports. Only a step
  // that finds everything idle restarts the fade; going through relight would restart it at every
  // move.
  const bool starting = !editor_.dragStart() && !editor_.seamStart() && !captions_.dragging();
  const Lit before = lit();
  switch (hit.kind) {
    case Hit::Kind::box:
      editor_.dragBox(t, *hit.target, hit.box, *frame, canvas(), snapping);
      break;
    case Hit::Kind::corner:
      editor_.dragCorner(t, *hit.target, hit.box, hit.corner, *frame, canvas(), snapping,
                         keys.testFlag(Qt::ShiftModifier));
      break;
    case Hit::Kind::seam:
      // A seam whose handle went away mid-drag has ended already.
      if (press_->seamPosition)
        editor_.dragSeam(t.y(), std::get<PlayerOverlayEditor::Seam>(*hit.target).segment, *press_->seamPosition, *frame,
                         canvas(), snapping);
      break;
    case Hit::Kind::captions:
      captions_.dragStep(t.y(), QSizeF(size()), snapping);
      break;
    default:
      break;
  }
  if (starting) {
    before_ = before;
    fade_.stop();
    fade_.start();
  }
  update();
  return true;
}

// The drag ends first, so that hover tests against the boxes where they finally lie and sets the
// cursor after the grab is gone.
bool PlayerOverlayView::released(QPointF at) {
  finishDrag();
  hover(at);
  return true;
}

// Called on release, when the player hides and on destruction. press_ is copied and cleared before
// anything else, so a second or nested call finds nothing to do. A press that never became a drag
// opened no gesture and has none to close.
void PlayerOverlayView::finishDrag() {
  if (!press_) return;
  const Press press = *press_;
  press_.reset();
  if (!press.dragging) return;
  if (player_) player_->releaseMouse();
  relight([&] {
    switch (press.hit.kind) {
      case Hit::Kind::box:
      case Hit::Kind::corner:
        editor_.endBoxDrag(*press.hit.target);
        break;
      case Hit::Kind::seam:
        // refresh may have ended this drag already, when the seam went away under it.
        if (editor_.seamStart()) editor_.endSeamDrag();
        break;
      case Hit::Kind::captions:
        captions_.endDrag();
        break;
      default:
        break;
    }
  });
}

// Qt sends the second press of a double-click as this event, so press_ stays empty and no drag can
// start from it. Hits without an action of their own are still consumed, which keeps the player's
// double-click from firing on a box or handle.
bool PlayerOverlayView::doubleClicked(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const Hit hit = hitAt(event->position());
  switch (hit.kind) {
    case Hit::Kind::none:
      return false;
    case Hit::Kind::captions:
      captions_.resetPosition();
      return true;
    case Hit::Kind::box:
      if (const auto* item = std::get_if<PlayerOverlayEditor::Item>(&*hit.target))
        if (editor_.compositionItem(item->id) && state_) state_->setEditingText(true);
      return true;
    default:
      return true;
  }
}

void PlayerOverlayView::hover(QPointF point) {
  const Hit hit = hitAt(point);
  // The captions have no Target, so their hover travels as a separate flag.
  setHover(hit.kind == Hit::Kind::captions ? std::nullopt : hit.target, hit.kind == Hit::Kind::captions);
  if (!player_) return;
  switch (hit.kind) {
    case Hit::Kind::none:
      player_->unsetCursor();
      break;
    case Hit::Kind::seam:
      player_->setCursor(Qt::SizeVerCursor);
      break;
    case Hit::Kind::corner:
      player_->setCursor(cornerCursor(hit.corner));
      break;
    case Hit::Kind::pencil:
      player_->setCursor(Qt::PointingHandCursor);
      break;
    default:
      player_->setCursor(Qt::OpenHandCursor);
  }
}

void PlayerOverlayView::setHover(std::optional<Target> target, bool captions) {
  // Moves within the same target stop here; otherwise every one would restart the fade.
  if (editor_.hovered() == target && captions_.hovering() == captions) return;
  relight([&] {
    editor_.setHovered(std::move(target));
    captions_.setHovering(captions);
  });
}

void PlayerOverlayView::refresh() {
  // The seam's handle went away while it was dragged: its drag ends now.
  if (editor_.seamStart() && !editor_.seam(canvas())) {
    editor_.endSeamDrag();
    // The button may still be down. With the position gone, further moves write nothing and cannot
    // open a second seam gesture.
    if (press_) press_->seamPosition.reset();
  }
  // The text editor serves one graphic, so a selection of several items counts as not editing.
  const bool editing = state_ && state_->editingText() && editor_.selectedItems().size() == 1;
  std::optional<std::string> item;
  if (editing) {
    const std::string& id = *editor_.selectedItems().begin();
    const auto entries = editor_.targets(canvas());
    // Without a box there is nothing to place the popover beside, so it is not opened, and one
    // already open closes.
    if (editor_.compositionItem(id) && !entries.empty()) item = id;
  }
  // Three outcomes: open the popover or replace it when the item changed, close it when no item
  // qualifies, or else refill the open one with the item's current values.
  if (item && (!popover_ || popoverItem_ != item))
    showPopover();
  else if (!item && popover_)
    closePopover();
  else if (popover_)
    if (auto* section = popover_->findChild<CompositionVariablesSection*>())
      if (const auto current = editor_.compositionItem(*item)) section->show(*current, model_->project().url);
  update();
}

// Needs a non-empty selection, which refresh has checked before it calls.
void PlayerOverlayView::showPopover() {
  if (popover_) {
    // Taken off first, so that hiding the old popover cannot reach closePopover, which would turn
    // text editing off while the next one is being opened.
    popover_->removeEventFilter(this);
    delete popover_;
  }
  const std::string id = *editor_.selectedItems().begin();
  const auto item = editor_.compositionItem(id);
  const auto frame = picture();
  const auto entries = editor_.targets(canvas());
  if (!item || !frame || entries.empty()) return;
  popoverItem_ = id;
  auto* pop = new QFrame(this, Qt::Popup);
  pop->setObjectName(QStringLiteral("graphicTextPopover"));
  pop->setFrameShape(QFrame::StyledPanel);
  pop->setFixedWidth(int(kPopoverWidth));
  pop->setMaximumHeight(int(kPopoverHeight));
  auto* column = new QVBoxLayout(pop);
  column->setContentsMargins(0, 12, 0, 8);
  column->setSpacing(8);
  auto* title = new QLabel(QString::fromStdString(item->title));
  title->setObjectName(QStringLiteral("graphicTitle"));
  QFont font = title->font();
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  title->setContentsMargins(16, 0, 16, 0);
  column->addWidget(title);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* form = new QWidget;
  auto* formColumn = new QVBoxLayout(form);
  formColumn->setContentsMargins(16, 0, 16, 0);
  auto* section = new CompositionVariablesSection(InspectorEditor{model_, editor_.undoStack()});
  section->show(*item, model_->project().url);
  formColumn->addWidget(section);
  formColumn->addStretch();
  scroll->setWidget(form);
  column->addWidget(scroll, 1);
  pop->adjustSize();
  // The height follows the content up to a limit: a hint of 300 gives 340, and a hint of 400 gives
  // 420, after which the content scrolls.
  pop->resize(int(kPopoverWidth), std::min(int(kPopoverHeight), pop->sizeHint().height() + 40));

  // Beside the graphic's box: below it, or above it where the screen ends.
  const QRectF box = viewRect(entries.front().box, *frame);
  QPoint at = mapToGlobal(QPointF(box.center().x() - kPopoverWidth / 2, box.bottom() + 8).toPoint());
  if (const QScreen* screen = this->screen()) {
    const QRect room = screen->availableGeometry();
    if (at.y() + pop->height() > room.bottom()) at.setY(mapToGlobal(box.topLeft().toPoint()).y() - pop->height() - 8);
    // std::clamp requires its lower bound not to exceed the upper one, so the upper is raised to
    // the left edge for a screen narrower than the popover.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - pop->width())));
    at.setY(std::max(at.y(), room.top()));
  }
  pop->move(at);
  // Set before the popover is shown, because the filter recognises it by this pointer.
  popover_ = pop;
  pop->installEventFilter(this);
  pop->show();
}

void PlayerOverlayView::closePopover() {
  QFrame* pop = popover_;
  // Cleared before hide(), so neither the Hide event nor a refresh caused by the flag below finds
  // a popover to close again.
  popover_ = nullptr;
  popoverItem_.reset();
  if (pop) {
    pop->removeEventFilter(this);
    pop->hide();
    // This can run inside the popover's own Hide event, where deleting it at once would destroy an
    // object still in use.
    pop->deleteLater();
  }
  if (state_) state_->setEditingText(false);
}

// Paints from the bottom up: captions, guides, boxes, seam. hitAt tests in the opposite order, and
// the two have to change together.
void PlayerOverlayView::paintEvent(QPaintEvent*) {
  const auto frame = picture();
  if (!frame) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  const QSizeF W = canvas();

  // The caption band lies under everything the overlay editor offers.
  if (const auto band = captions_.band(QSizeF(size()))) {
    if (const auto& g = captions_.guide())
      p.fillRect(QRectF(frame->left(), frame->top() + frame->height() * *g, frame->width(), 1), accent);
    if (captions_.dragging()) {
      QPainterPath path;
      path.addRoundedRect(*band, 10, 10);
      p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.18f));
    }
    const double shown = faded([](const Lit& l) { return l.captions ? 1.0 : 0.0; });
    if (shown > 0) {
      p.setOpacity(shown);
      p.setPen(strokePen(QColor::fromRgbF(1, 1, 1, 0.9f), std::pair{5.0, 4.0}));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(inside(*band, kLine), 10, 10);
      QFont font = p.font();
      font.setPixelSize(11);
      font.setWeight(QFont::Medium);
      p.setFont(font);
      const QString hint = captions_.dragging() ? CaptionDragLayer::kDraggingHint : CaptionDragLayer::kHint;
      const QFontMetricsF metrics(font);
      const QRectF capsule(band->left() + 6, band->top() - 24, metrics.horizontalAdvance(hint) + 14,
                           metrics.height() + 6);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
      p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
      p.setPen(Qt::white);
      p.drawText(capsule, Qt::AlignCenter, hint);
      p.setOpacity(1);
    }
  }

  // Guides are fractions of the picture, like the seam's position: x = 0.5 draws a vertical line
  // through its middle.
  const SnapGuides& guides = editor_.guides();
  if (guides.x)
    p.fillRect(QRectF(frame->left() + frame->width() * *guides.x, frame->top(), 1, frame->height()), accent);
  if (guides.y)
    p.fillRect(QRectF(frame->left(), frame->top() + frame->height() * *guides.y, frame->width(), 1), accent);

  for (const auto& entry : editor_.targets(W)) {
    const QRectF r = viewRect(entry.box, *frame);
    const bool slot = std::holds_alternative<PlayerOverlayEditor::Slot>(entry.target);
    // Only slots are dimmed, and a drag of any box brings all of them to full strength, so the
    // whole layout is visible while one part moves.
    const double opacity =
        faded([&](const Lit& l) { return slot && l.hovered != entry.target && !l.boxDrag ? kDimmed : 1.0; });
    p.setOpacity(opacity);
    p.setBrush(Qt::NoBrush);
    p.setPen(slot ? strokePen(accent, std::pair{5.0, 3.0}) : strokePen(accent));
    p.drawRect(inside(r, kLine));
    for (const Corner c : kOverlayCorners) {
      p.setPen(strokePen(accent));
      p.setBrush(Qt::white);
      p.drawRoundedRect(inside(handleRect(r, c, 0), kLine), 2, 2);
    }
    p.setOpacity(1);
    if (const auto* item = std::get_if<PlayerOverlayEditor::Item>(&entry.target))
      if (editor_.compositionItem(item->id)) {
        const QRectF pencil = pencilRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(pencil);
        const QPixmap glyph = Symbols::pixmap("pencil", 11, Qt::white, devicePixelRatioF());
        // Half of the 11 wide glyph is 5.5, which puts it in the middle of the circle.
        p.drawPixmap(QPointF(pencil.center().x() - 5.5, pencil.center().y() - 5.5), glyph);
      }
  }

  if (const auto seam = editor_.seam(W)) {
    const QRectF bar = seamBar(*frame, seam->position);
    const Target target = PlayerOverlayEditor::Seam{seam->segment};
    // The grip's outline switches at once on this flag, while the line across the picture fades.
    const bool lit = editor_.hovered() == target || editor_.seamStart().has_value();
    const double line = faded([&](const Lit& l) { return l.hovered == target || l.seamDrag ? 1.0 : 0.0; });
    p.setOpacity(line);
    p.fillRect(QRectF(bar.left(), bar.center().y() - kLine / 2, bar.width(), kLine), accent);
    p.setOpacity(1);
    const QRectF grip(bar.right() - 10 - 30, bar.center().y() - 3.5, 30, 7);
    // A soft shadow, a point below.
    p.setPen(Qt::NoPen);
    // Three layers, each a point larger than the one drawn after it. Where all overlap their
    // opacity adds up to about 0.31, and the outermost ring keeps 0.12, which gives the soft edge.
    for (int i = 3; i >= 1; --i) {
      p.setBrush(QColor::fromRgbF(0, 0, 0, 0.35f / 3));
      const QRectF s = grip.translated(0, 1).adjusted(-i, -i, i, i);
      p.drawRoundedRect(s, s.height() / 2, s.height() / 2);
    }
    p.setBrush(Qt::white);
    p.setPen(lit ? strokePen(accent) : Qt::NoPen);
    const QRectF g = lit ? inside(grip, kLine) : grip;
    p.drawRoundedRect(g, g.height() / 2, g.height() / 2);
  }
}

}  // namespace brevanto
