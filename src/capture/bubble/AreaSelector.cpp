/*
 * Covers each display with a dimmed overlay and suspends select() until the person confirms or
 * cancels. Mouse events reach AreaSelectionView, which writes the shared model and notifies it;
 * the model's changed then refreshes every overlay, since a selection can jump from one display to
 * another. The toolbar, the keys and the application's quitting all end through the model, whose
 * finish closes the overlays, emits finished() and resumes the coroutine. The overlays must be
 * shown before the keyboard is grabbed, and a failed grab ends the selection at once.
 */
#include "capture/bubble/AreaSelector.h"

#include <cmath>
#include <coroutine>

#include <unistd.h>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "design/BVButton.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// In points, limit included. Dragging and releasing use the same value, so a press that never
// travels farther draws nothing and counts as a click.
constexpr double kClickReach = 3;

// Suspends select() until the model's finish resumes it, at once and exactly once.
struct Resumed {
  // Refers to a local of select(), from which the finish callback takes the handle.
  std::coroutine_handle<>& slot;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { slot = handle; }
  void await_resume() const noexcept {}
};
const QString kHint = QStringLiteral("Drag to select an area  \u00b7  Click a window to fit it  \u00b7  Esc to cancel");

void paintCapsule(QPainter& p, const QRectF& r) {
  p.setRenderHint(QPainter::Antialiasing);
  // The half-point inset below keeps this 1 wide pen inside the rectangle. The pen and brush stay
  // set on the painter, so a caller that draws on must set its own.
  p.setPen(QPen(QColor(255, 255, 255, 40), 1));
  p.setBrush(QColor(30, 30, 32, 225));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
}

class AspectChip : public QPushButton {
 public:
  AspectChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    setFont(f);
    setFixedHeight(26);
    setFixedWidth(fontMetrics().horizontalAdvance(text) + 16);
    setCursor(Qt::ArrowCursor);
  }
  // A plain flag: whoever changes it must also call update(), as AreaToolbar::place() does.
  bool selected = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = rect();
    if (isDown()) {
      const QPointF c = r.center();
      // While pressed the capsule shrinks to 97% about its centre; 0.485 is half of that.
      r = QRectF(c.x() - r.width() * 0.485, c.y() - r.height() * 0.485, r.width() * 0.97, r.height() * 0.97);
    }
    if (selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 41));
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    p.setPen(selected ? QColor(255, 255, 255) : QColor(255, 255, 255, 150));
    p.drawText(r, Qt::AlignCenter, text());
  }
};

}  // namespace

AreaToolbar::AreaToolbar(AreaSelectionModel& model, double pixelsPerPoint, QWidget* parent)
    : QWidget(parent), model_(model), pixelsPerPoint_(pixelsPerPoint) {
  setObjectName(QStringLiteral("areaToolbar"));
  setCursor(Qt::ArrowCursor);
  // The glass is dark whatever the application's palette, so its buttons read light.
  QPalette glass = palette();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
    glass.setColor(role, Qt::white);
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) glass.setColor(role, QColor(30, 30, 32));
  setPalette(glass);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(12);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(2);
  // place() pairs chips_[i] with kAreaAspects[i], so the chips must be added in this array's
  // order.
  for (AreaAspect aspect : kAreaAspects) {
    auto* chip = new AspectChip(label(aspect), this);
    chip->setObjectName(QStringLiteral("aspect-%1").arg(QString::fromUtf8(rawValue(aspect))));
    connect(chip, &QPushButton::clicked, this, [this, aspect] { choose(aspect); });
    chips->addWidget(chip);
    chips_.push_back(chip);
  }
  row->addLayout(chips);
  size_ = new QLabel(this);
  size_->setObjectName(QStringLiteral("areaSize"));
  QFont f = size_->font();
  f.setPixelSize(13);
  f.setWeight(QFont::Medium);
  size_->setFont(f);
  size_->setMinimumWidth(96);
  size_->setAlignment(Qt::AlignCenter);
  size_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150)"));
  row->addWidget(size_);
  auto* cancel = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary, this);
  cancel->setObjectName(QStringLiteral("areaCancel"));
  connect(cancel, &QAbstractButton::clicked, this, [this] { model_.cancel(); });
  row->addWidget(cancel);
  auto* record = new BVButton(QStringLiteral("Record"), BVButtonStyle::Kind::record, this);
  record->setObjectName(QStringLiteral("areaRecord"));
  record->setSymbol("record.circle");
  connect(record, &QAbstractButton::clicked, this, [this] { model_.confirm(true); });
  row->addWidget(record);
}

// Called on each refresh while the selection lies on this display. It keeps the rectangle and
// screen size because choose() reshapes from them later.
void AreaToolbar::place(const QRectF& rect, QSizeF screen) {
  rect_ = rect;
  screen_ = screen;
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    auto* chip = static_cast<AspectChip*>(chips_[i]);
    chip->selected = kAreaAspects[i] == model_.aspect;
    chip->update();
  }
  // The text comes before the size hint is read, since a longer read-out can widen the toolbar and
  // so move its centre.
  size_->setText(pixelSizeText(rect, pixelsPerPoint_));
  adjustSize();
  const QSizeF own = sizeHint();
  const QPointF centre = toolbarPosition(rect, QRectF(QPointF(0, 0), screen), own);
  setGeometry(QRectF(centre.x() - own.width() / 2, centre.y() - own.height() / 2, own.width(), own.height()).toRect());
}

// Sets no displayID, because the toolbar is visible only while the selection is already on its
// display. notify() leads back through refresh() to place(), which marks the new chip and stores
// the new rectangle.
void AreaToolbar::choose(AreaAspect aspect) {
  model_.aspect = aspect;
  model_.rect = fit(aspect, rect_, QRectF(QPointF(0, 0), screen_));
  model_.notify();
}

void AreaToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintCapsule(p, rect());
}

AreaSelectionView::AreaSelectionView(AreaSelectionModel& model, std::uint32_t displayID, QSizeF size,
                                     double pixelsPerPoint, QWidget* parent)
    : QWidget(parent), model_(model), displayID_(displayID), size_(size) {
  setObjectName(QStringLiteral("areaSelectionView"));
  // Without tracking, moves arrive only while a button is down, and hover() would never see the
  // pointer pass over a window.
  setMouseTracking(true);
  resize(size.toSize());
  setCursor(pointer_);
  toolbar_ = new AreaToolbar(model, pixelsPerPoint, this);
  // Nothing is selected yet on a fresh model, so this hides the toolbar.
  refresh();
}

// None when the selection lies on another display, which lets each view treat the shared rectangle
// as its own or ignore it.
std::optional<QRectF> AreaSelectionView::localRect() const {
  if (model_.rect && model_.displayID == displayID_) return model_.rect;
  return std::nullopt;
}

// The clear part of the dim: this display's selection first, or the hovered window, but only while
// nothing is selected on any display.
std::optional<QRectF> AreaSelectionView::shownRect() const {
  if (auto local = localRect()) return local;
  if (!model_.rect && model_.hoverDisplayID == displayID_) return model_.hoveredWindow;
  return std::nullopt;
}

void AreaSelectionView::setBackdrop(QPixmap backdrop) {
  backdrop_ = std::move(backdrop);
  update();
}

void AreaSelectionView::refresh() {
  if (auto local = localRect()) {
    toolbar_->place(*local, size_);
    toolbar_->show();
  } else {
    toolbar_->hide();
  }
  update();
}

void AreaSelectionView::setPointer(Qt::CursorShape shape) {
  pointer_ = shape;
  setCursor(shape);
}

void AreaSelectionView::hover(QPointF point) {
  const auto local = localRect();
  if (!local) {
    setPointer(Qt::CrossCursor);
    if (!model_.rect) {
      const auto before = model_.hoveredWindow;
      const auto beforeDisplay = model_.hoverDisplayID;
      model_.hoverDisplayID = displayID_;
      model_.hoveredWindow = model_.windowFrame(point, displayID_);
      // hover() runs on every move, so the overlays are told only when the window or the display
      // changed; otherwise each move would repaint them all.
      if (before != model_.hoveredWindow || beforeDisplay != model_.hoverDisplayID) model_.notify();
    }
    return;
  }
  if (const auto corner = nearCorner(point, *local)) {
    // These two corners lie on the diagonal that falls from left to right; the other two take the
    // rising cursor.
    const bool falling = *corner == AreaCorner::topLeft || *corner == AreaCorner::bottomRight;
    setPointer(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else {
    setPointer(local->contains(point) ? Qt::OpenHandCursor : Qt::CrossCursor);
  }
}

// The press picks the mode from its start point, and the mode then holds until dragEnded(),
// wherever the pointer goes. Corners are tested before the inside because their reach overlaps it,
// and a press near a corner must resize rather than move.
void AreaSelectionView::dragChanged(QPointF start, QPointF current) {
  const auto local = localRect();
  if (!dragMode_) {
    const auto corner = local ? nearCorner(start, *local) : std::nullopt;
    if (corner) {
      dragMode_ = Resizing{*corner, *local};
    } else if (local && local->contains(start)) {
      dragMode_ = Moving{*local};
      setPointer(Qt::ClosedHandCursor);
    } else {
      dragMode_ = Drawing{start};
    }
  }
  const QPointF t = current - start;
  if (const auto* moving = std::get_if<Moving>(&*dragMode_)) {
    // Moves the rectangle as it was at the press by the whole travel, not the last position by a
    // step. A drag pushed past an edge and back therefore returns to where the pointer expects it.
    QRectF n = moving->start.translated(t);
    // Limits the position and leaves the size alone: 300 wide on a 1920 wide display stays between
    // 0 and 1620.
    n.moveLeft(std::min(std::max(n.x(), 0.0), size_.width() - n.width()));
    n.moveTop(std::min(std::max(n.y(), 0.0), size_.height() - n.height()));
    model_.rect = n;
  } else if (const auto* drawing = std::get_if<Drawing>(&*dragMode_)) {
    // Until the travel passes the click reach the model is left as it is, so an earlier selection
    // and the hovered window survive a mere click.
    if (std::hypot(t.x(), t.y()) <= kClickReach) return;
    // Claims the selection for this display; one on another display is replaced, and its view
    // hides its toolbar on the next refresh.
    model_.displayID = displayID_;
    model_.hoveredWindow.reset();
    model_.rect = shapedRect(drawing->start, current, model_.aspect, size_);
  } else if (const auto* resizing = std::get_if<Resizing>(&*dragMode_)) {
    // The corner opposite the grabbed one, taken from the rectangle at the press, stays put.
    // Dragging past it flips the box, which shapedRect() handles.
    const QPointF anchor = cornerPoint(opposite(resizing->corner), resizing->start);
    model_.rect = shapedRect(anchor, current, model_.aspect, size_);
  }
  model_.notify();
}

void AreaSelectionView::dragEnded(QPointF start, QPointF end) {
  const QPointF t = end - start;
  // Only a press that would have drawn can be a click. Pressing and releasing inside the selection
  // is a move of zero, so it keeps the selection and just settles it.
  const bool click =
      (!dragMode_ || std::holds_alternative<Drawing>(*dragMode_)) && std::hypot(t.x(), t.y()) <= kClickReach;
  if (click) {
    if (const auto frame = model_.windowFrame(end, displayID_)) {
      model_.displayID = displayID_;
      // A window has any shape, so the aspect goes back to free; a fixed one would mark the wrong
      // chip and force its ratio on the next resize.
      model_.aspect = AreaAspect::free;
      model_.rect = frame;
      model_.hoveredWindow.reset();
    }
  } else if (model_.rect && model_.displayID == displayID_) {
    model_.rect = AreaSelectionModel::settled(*model_.rect, QRectF(QPointF(0, 0), size_));
  }
  dragMode_.reset();
  model_.notify();
  // The drag may have left the closed hand, so the pointer's shape is chosen afresh for where it
  // now rests.
  hover(end);
}

void AreaSelectionView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!backdrop_.isNull()) p.drawPixmap(rect(), backdrop_);
  QPainterPath dim;
  // With odd-even filling the second rectangle lies inside the first twice over and stays
  // unfilled, which makes it a hole in the dim. Winding fill would darken it too.
  dim.setFillRule(Qt::OddEvenFill);
  dim.addRect(QRectF(QPointF(0, 0), size_));
  const auto hole = shownRect();
  if (hole) dim.addRect(*hole);
  p.fillPath(dim, QColor(0, 0, 0, 115));
  p.setRenderHint(QPainter::Antialiasing);
  if (const auto local = localRect()) {
    // A soft dark edge keeps the white frame readable over light content.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 60), 3));
    p.drawRect(local->adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(QColor(255, 255, 255, 230), 1));
    p.drawRect(local->adjusted(0.5, 0.5, -0.5, -0.5));
    for (AreaCorner corner : kAreaCorners) {
      const QPointF c = cornerPoint(corner, *local);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 90));
      p.drawEllipse(c, 6, 6);
      p.setBrush(Qt::white);
      p.drawEllipse(c, 4.5, 4.5);
    }
  } else if (!model_.rect) {
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    const QSizeF text = QFontMetricsF(f).size(Qt::TextSingleLine, kHint);
    // The hint's capsule adds 16 on either side of the text and 8 above and below.
    const QRectF capsule(size_.width() / 2 - text.width() / 2 - 16, size_.height() / 2 - text.height() / 2 - 8,
                         text.width() + 32, text.height() + 16);
    paintCapsule(p, capsule);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, kHint);
  }
}

void AreaSelectionView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = event->position();
  // A drag of zero length: it fixes the mode, and shows the closed hand when moving, before the
  // pointer has travelled.
  dragChanged(*pressed_, *pressed_);
}

void AreaSelectionView::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_)
    dragChanged(*pressed_, event->position());
  else
    hover(event->position());
}

void AreaSelectionView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  // Cleared before the drag ends, so later moves count as hovering again.
  const QPointF start = *std::exchange(pressed_, std::nullopt);
  dragEnded(start, event->position());
}

// Shares ownership of the model because its view holds a plain reference to it, and close()
// deletes the overlays only later, when select() may already have let go of its own pointers. The
// window manager is bypassed, so it won't hand this window the keyboard, which is why select()
// needs a grab.
AreaOverlayWindow::AreaOverlayWindow(std::shared_ptr<AreaSelectionModel> model, std::uint32_t displayID, QRect geometry,
                                     double pixelsPerPoint)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      model_(std::move(model)),
      view_(new AreaSelectionView(*model_, displayID, geometry.size(), pixelsPerPoint, this)) {
  setObjectName(QStringLiteral("areaOverlay"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Select Area"));
  setGeometry(geometry);
  setFocusPolicy(Qt::StrongFocus);
}

void AreaOverlayWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      model_->cancel();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The same as the Record button; with nothing selected confirm() does nothing and the
      // overlay stays open.
      model_->confirm(true);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

AreaSelector::AreaSelector() : readDesktop(readX11Desktop) {
  grabKeyboard = [](AreaOverlayWindow& overlay) {
    overlay.activateWindow();
    overlay.setFocus();
    // The native window is there once the overlay has been shown; without one the grab counts as
    // failed.
    QWindow* window = overlay.windowHandle();
    return window != nullptr && window->setKeyboardGrabEnabled(true);
  };
  // Quitting, SIGTERM included (it quits the loop), never leaves a dim behind.
  if (QCoreApplication::instance() != nullptr)
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AreaSelector::cancel);
}

// Ends an open selection while the members still exist, so a suspended select() resumes here and
// returns none.
AreaSelector::~AreaSelector() { cancel(); }

QCoro::Task<std::optional<AreaSelection>> AreaSelector::pick() {
  if (picker) co_return co_await picker();
  co_return std::nullopt;
}

void AreaSelector::cancel() {
  if (model_) model_->cancel();
  // With a selection open, finish has normally closed the overlays already, and this second
  // close() finds none left.
  close();
}

void AreaSelector::close() {
  // Dropped first, so that no late notify() refreshes overlays on their way out.
  if (model_) model_->changed = nullptr;
  for (const auto& overlay : overlays_)
    if (overlay) {
      if (QWindow* w = overlay->windowHandle()) w->setKeyboardGrabEnabled(false);
      overlay->hide();
      // Deleted later because close() can run inside the overlay's own key or mouse handler, as
      // when Escape cancels.
      overlay->deleteLater();
    }
  overlays_.clear();
}

// One selection at a time: a call made while another is open returns none at once and leaves the
// first alone. model_ is still set while finished() is emitted, so a slot that calls select()
// directly gets none as well.
QCoro::Task<std::optional<AreaSelection>> AreaSelector::select() {
  if (!overlays_.empty() || model_) co_return std::nullopt;
  const Desktop desktop = readDesktop ? readDesktop() : Desktop{};
  if (desktop.screens.empty()) {
    qCInfo(Log::capture, "Area selection: no display to select on");
    co_return std::nullopt;
  }
  std::vector<AreaSelectionModel::Display> displays;
  for (const auto& s : desktop.screens) displays.push_back({s.id, QRectF(s.geometry), s.pixelsPerPoint});
  auto model = std::make_shared<AreaSelectionModel>(std::move(displays), desktop.windows);
  model_ = model;
  std::optional<AreaSelection> result;
  bool ended = false;
  std::coroutine_handle<> waiting;
  // A slot on finished() may delete the selector, so its members are touched after that only if
  // this pointer still holds.
  QPointer<AreaSelector> self(this);
  // Captures locals of this coroutine by reference, which is sound only while its frame lives; the
  // path that gives up early must therefore clear finish.
  model->finish = [this, self, &result, &ended, &waiting](std::optional<AreaSelection> selection) {
    result = std::move(selection);
    ended = true;
    if (self) {
      close();
      emit finished();
    }
    // Resuming runs the rest of select() inside this call, so the result is stored and the
    // overlays are closed beforehand. The handle is taken out first because the frame holding it
    // may be gone afterwards.
    if (waiting) std::exchange(waiting, nullptr).resume();
  };
  model->changed = [this] {
    for (const auto& overlay : overlays_)
      if (overlay) overlay->view()->refresh();
  };
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (std::size_t i = 0; i < desktop.screens.size(); ++i) {
    const auto& s = desktop.screens[i];
    auto* overlay = new AreaOverlayWindow(model, s.id, s.geometry, s.pixelsPerPoint);
    // Without a compositor a see-through window shows black, so the overlay paints
    // the desktop as it was when the selection began.
    for (QScreen* screen : screens)
      if (screen->geometry() == s.geometry) overlay->view()->setBackdrop(screen->grabWindow(0));
    overlays_.emplace_back(overlay);
  }
  // Shown only after every backdrop has been grabbed; an overlay already on screen could end up in
  // another's picture.
  for (const auto& overlay : overlays_) overlay->show();
  // The pointer's overlay takes the keyboard; with the pointer on no display, the first.
  std::size_t keyed = desktop.pointerScreen.value_or(0);
  // The pointer's index refers to desktop.screens, and overlays_ was filled in the same order.
  if (keyed >= overlays_.size()) keyed = 0;
  AreaOverlayWindow* key = overlays_[keyed].data();
  if (key == nullptr || !grabKeyboard || !grabKeyboard(*key)) {
    // A dim that eats clicks without Esc reaching it would trap the person.
    qCWarning(Log::capture, "Area selection ended: the keyboard can't be held");
    // The overlays keep the model alive until they are deleted, so finish must not outlive the
    // locals it refers to. finished() is not emitted on this path.
    model->finish = nullptr;
    close();
    model_.reset();
    co_return std::nullopt;
  }
  // finish may already have run while the overlays were being shown or the keyboard grabbed;
  // waiting then would never end.
  if (!ended) co_await Resumed{waiting};
  if (self) model_.reset();
  co_return result;
}

AreaSelector::Desktop readX11Desktop() {
  AreaSelector::Desktop desktop;
  ShareableContent content;
  try {
    content = ShareableContent::fetch();
  } catch (const std::exception& e) {
    qCInfo(Log::capture, "Area selection: %s", e.what());
    // An empty desktop makes select() log and return none.
    return desktop;
  }
  const QScreen* pointer = QGuiApplication::screenAt(QCursor::pos());
  double ratio = 1.0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const double dpr = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    // Qt's geometry is scaled to pixels to find the same display in the shared content: 1280 x 720
    // at a ratio of 1.5 matches a display of 1920 x 1080. A screen without a match gets no
    // overlay.
    const QRectF pixels(g.x() * dpr, g.y() * dpr, g.width() * dpr, g.height() * dpr);
    for (const auto& d : content.displays) {
      if (QRectF(d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height) != pixels) continue;
      // Taken before the push, so the size is the index this screen is about to get.
      if (screen == pointer) desktop.pointerScreen = desktop.screens.size();
      desktop.screens.push_back({d.displayID, g, dpr});
      ratio = dpr;
      break;
    }
  }
  // The size filter sees the frames before they are divided. The division brings them to points,
  // which windowFrame() compares with: at 1.5 a frame 600 wide becomes 400.
  for (QRectF frame : AreaSelectionModel::visibleWindowFrames(content.windows, static_cast<std::int32_t>(getpid())))
    desktop.windows.emplace_back(frame.x() / ratio, frame.y() / ratio, frame.width() / ratio, frame.height() / ratio);
  return desktop;
}

}  // namespace brevanto
