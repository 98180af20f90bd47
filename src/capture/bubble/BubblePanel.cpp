/*
 * Paints the newest camera or effect picture inside a morphing outline and turns menu picks and
 * pointer drags into callbacks for the owner. A pick does not alter the look held here: it goes
 * through change() to onLookChange, and the bubble changes when setLook() is called, which morphs
 * the outline, refills the menus and repaints. The same outline shapes the window's mask in
 * reshape() and the drawing in paintEvent(), so clicks and pixels agree. Frames announced on other
 * threads reach the main thread through a shared flag, and picture() keeps what it last prepared
 * until the renderer's frame or the size in pixels changes.
 */
#include "capture/bubble/BubblePanel.h"

#include <algorithm>
#include <cmath>

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <xcb/xcb.h>

#include "capture/bubble/CameraPreviewRenderer.h"
#include "capture/camera/CameraPreviewLayer.h"
#include "design/PressScale.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Transitions.h"

namespace brevanto {

namespace {

// With the inset below, the bar is 28 + 2 * 3 = 34 high, and the 17px corner radius in its style
// sheet is half of that; change them together to keep its ends round.
constexpr int kButtonSide = 28;
constexpr int kBarInset = 3;
constexpr double kPressedScale = 0.97;

struct ShapeRow {
  BubbleShape shape;
  const char* title;
  const char* symbol;
};
constexpr ShapeRow kShapeRows[] = {
    {BubbleShape::circle, "Circle", "circle"},
    {BubbleShape::squircle, "Squircle", "app"},
    {BubbleShape::roundedRectangle, "Rounded", "square"},
    {BubbleShape::rectangle, "Square", "square.dashed"},
};
constexpr std::pair<BubbleSize, const char*> kSizeRows[] = {
    {BubbleSize::small, "Small"}, {BubbleSize::medium, "Medium"}, {BubbleSize::large, "Large"}};

// These two are also compared with the current background to tick their rows, so a look whose
// colour does not compare equal to either leaves both unticked.
const CameraBackground kDark{CameraBackground::Colour{0.08, 0.08, 0.09}};
const CameraBackground kLight{CameraBackground::Colour{0.94, 0.94, 0.95}};

// A null icon tells setButton() to show its text glyph instead.
QIcon iconOf(std::string_view name) {
  const QPixmap p = Symbols::pixmap(name, 16, Qt::white, 2);
  return p.isNull() ? QIcon() : QIcon(p);
}

// A menu button of the bar: a round target whose label shrinks a little while held.
class ControlButton : public QToolButton {
 public:
  // WA_Hover has Qt repaint the button when the pointer enters or leaves, which the highlight
  // drawn from underMouse() needs.
  explicit ControlButton(QWidget* parent) : QToolButton(parent) { setAttribute(Qt::WA_Hover); }

 protected:
  // Only the inscribed circle takes clicks. In a 28 by 28 button the radius is 14: the corner is
  // 14 away on both axes, 392 against 196, and misses, while the middle of an edge gives exactly
  // 196 and hits.
  bool hitButton(const QPoint& pos) const override {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
  }
  void paintEvent(QPaintEvent*) override {
    // Followed here rather than through pressed(): a button that opens its menu at
    // once is held down without telling pressed().
    if (const double target = isDown() ? kPressedScale : 1; target != scale_.target())
      scale_.moveTo(
          target, Motion::press, this, [this] { update(); }, ReduceMotion::isOn());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, isDown() ? 56 : 40));
      p.drawEllipse(r);
    }
    // Scaling begins after the highlight is drawn, so the round background keeps its size and only
    // the icon or text shrinks.
    scaleAboutCentre(p, r, scale_.value());
    if (!icon().isNull()) {
      const QSize side = iconSize();
      const QRect at(QPoint(int(r.center().x() - side.width() / 2.0), int(r.center().y() - side.height() / 2.0)), side);
      icon().paint(&p, at);
    } else {
      QFont f = font();
      f.setPixelSize(12);
      f.setWeight(QFont::DemiBold);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(r, Qt::AlignCenter, text());
    }
  }

 private:
  AnimatedValue scale_{1};
};

// Exactly one of icon and text is used, since paintEvent() draws the text only when the icon is
// null.
void setButton(QToolButton* b, std::string_view symbol, const QString& fallback) {
  const QIcon icon = iconOf(symbol);
  b->setIcon(icon);
  b->setText(icon.isNull() ? fallback : QString());
}

}  // namespace

BubblePanel::BubblePanel(std::shared_ptr<CameraPreviewRenderer> renderer, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      renderer_(std::move(renderer)),
      repaintPending_(std::make_shared<std::atomic<bool>>(false)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Camera preview"));
  // The widget is still hidden, so Qt puts off the resize event until it is shown; resizeEvent()
  // uses the outline and the bar, which are made further down.
  resize(int(sidePoints(look_.size)), int(sidePoints(look_.size)));

  outline_ = new MorphingSuperellipse(outlineExponent(look_.shape), this);
  connect(outline_, &MorphingSuperellipse::exponentChanged, this, [this] { reshape(); });

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("bubbleControls"));
  bar_->setAttribute(Qt::WA_StyledBackground);
  // The selector names the bar alone, so its background and radius do not spread to the buttons
  // and menus below it.
  bar_->setStyleSheet(QStringLiteral("#bubbleControls { background: rgba(30, 30, 32, 180); border-radius: 17px; }"));
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(kBarInset, kBarInset, kBarInset, kBarInset);
  row->setSpacing(2);
  // Fills in the caller's menu pointer as well as returning the button. The menu is the button's
  // child and goes with it; the order of the calls is the order in the bar.
  auto button = [&](QMenu*& menu, const QString& help) {
    auto* b = new ControlButton(bar_);
    b->setFixedSize(kButtonSide, kButtonSide);
    b->setIconSize(QSize(16, 16));
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(help);
    b->setPopupMode(QToolButton::InstantPopup);
    menu = new QMenu(b);
    b->setMenu(menu);
    row->addWidget(b);
    return b;
  };
  shapeButton_ = button(shapeMenu_, QStringLiteral("Shape"));
  sizeButton_ = button(sizeMenu_, QStringLiteral("Size"));
  backgroundButton_ = button(backgroundMenu_, QStringLiteral("Background and mirror"));
  bar_->adjustSize();
  bar_->hide();
  fillMenus();
  reshape();

  // Frames come from the feed's queue or the renderer's worker; one repaint waits at
  // a time.
  QPointer<BubblePanel> self(this);
  // Held weakly by the callback: once the panel is gone the flag expires and late frames do
  // nothing.
  std::weak_ptr<std::atomic<bool>> pending = repaintPending_;
  if (renderer_)
    renderer_->setOnShown([self, pending] {
      // The exchange both tests and sets the flag. If three frames come before the main loop runs,
      // the first posts a repaint and the other two return here.
      const auto flag = pending.lock();
      if (!flag || flag->exchange(true)) return;
      QMetaObject::invokeMethod(
          qApp,
          [self, flag] {
            // Cleared before the update, so a frame arriving from here on can post a repaint of
            // its own.
            flag->store(false);
            if (self) self->update();
          },
          Qt::QueuedConnection);
    });
}

BubblePanel::~BubblePanel() {
  // The renderer is shared and may outlive the panel, so the callback is taken back.
  if (renderer_) renderer_->setOnShown(nullptr);
}

double BubblePanel::exponent() const { return outline_->exponent(); }

bool BubblePanel::controlsShown() const { return controlsWanted_; }

double BubblePanel::controlsOpacity() const {
  // isHidden() tells whether the bar itself was hidden, even while the whole panel is not on
  // screen. A shown bar without an opacity effect counts as fully opaque.
  if (bar_->isHidden()) return 0;
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(bar_->graphicsEffect());
  return effect ? effect->opacity() : 1;
}

void BubblePanel::setControlsShown(bool shown) {
  if (shown == controlsWanted_) return;
  controlsWanted_ = shown;
  placeBar();
  if (shown) {
    fadeIn(bar_, Motion::hover);
  } else {
    // A fade-out ends by hiding the bar only while it is still unwanted: the pointer
    // may have come back meanwhile.
    QPointer<BubblePanel> self(this);
    fadeOut(bar_, Motion::hover, [self] {
      if (self && !self->controlsWanted_) self->bar_->hide();
    });
  }
}

void BubblePanel::setEffectsAvailable(bool available) {
  if (available == effectsAvailable_) return;
  effectsAvailable_ = available;
  fillMenus();
}

// The size is recorded and ticked in the menu, but the window is not resized here.
void BubblePanel::setLook(const BubbleLook& look, bool animated) {
  const bool newShape = look.shape != look_.shape;
  look_ = look;
  if (newShape) {
    // Stopped before the exponent is read, so two animations never drive the outline together and
    // the new one starts from where the old one left it.
    if (morph_) morph_->stop();
    const double from = outline_->exponent(), to = outlineExponent(look.shape);
    if (animated) {
      // The outline springs to the new shape from wherever it is; under Reduce Motion
      // it eases out briefly. A spring passes its end a little: the exponent stays
      // above 1, where the outline is still convex.
      QPointer<MorphingSuperellipse> outline(outline_);
      morph_ = Motion::run(this, ReduceMotion::isOn() ? Motion::hover : Motion::settle, [outline, from, to](double t) {
        // Going from 5 to 2, for example, an overshoot to t = 1.4 would give 5 - 3 * 1.4 = 0.8,
        // which is held at 1.
        if (outline) outline->setExponent(std::max(1.0, from + (to - from) * t));
      });
    } else {
      outline_->setExponent(to);
    }
  }
  fillMenus();
  placeBar();
  update();
}

// Edits a copy of the look as it is at the click and leaves look_ alone. The timer is bound to the
// panel, so a panel destroyed before it fires gets no call.
void BubblePanel::change(const std::function<void(BubbleLook&)>& edit) {
  BubbleLook next = look_;
  edit(next);
  // Told once the menu's action is done: the new look fills the menus afresh, which
  // deletes that action.
  QTimer::singleShot(0, this, [this, next] {
    if (onLookChange) onLookChange(next);
  });
}

// Rebuilds the menus from look_ and effectsAvailable_, so it must run after either changes. The
// QMenu objects stay and their actions are replaced: pointers to the menus remain good, pointers
// to actions do not.
void BubblePanel::fillMenus() {
  const auto symbolOf = [](BubbleShape s) {
    for (const auto& r : kShapeRows)
      if (r.shape == s) return r.symbol;
    return "circle";
  };
  setButton(shapeButton_, symbolOf(look_.shape), QStringLiteral("\u25CB"));
  setButton(sizeButton_, "arrow.up.left.and.arrow.down.right", QStringLiteral("\u2922"));
  setButton(backgroundButton_, look_.background.isNone() ? "person.crop.rectangle" : "person.crop.rectangle.fill",
            QStringLiteral("\u2630"));

  shapeMenu_->clear();
  shapeMenu_->addSection(QStringLiteral("Shape"));
  auto* shapes = new QActionGroup(shapeMenu_);
  for (const auto& r : kShapeRows) {
    QAction* a = shapeMenu_->addAction(iconOf(r.symbol), QString::fromLatin1(r.title));
    a->setCheckable(true);
    a->setChecked(r.shape == look_.shape);
    shapes->addAction(a);
    // triggered() fires for the person's pick but not for setChecked(), so ticking rows during a
    // refill reports nothing.
    connect(a, &QAction::triggered, this, [this, s = r.shape] { change([s](BubbleLook& l) { l.shape = s; }); });
  }

  sizeMenu_->clear();
  sizeMenu_->addSection(QStringLiteral("Size"));
  auto* sizes = new QActionGroup(sizeMenu_);
  for (const auto& [size, title] : kSizeRows) {
    QAction* a = sizeMenu_->addAction(QString::fromLatin1(title));
    a->setCheckable(true);
    a->setChecked(size == look_.size);
    sizes->addAction(a);
    connect(a, &QAction::triggered, this, [this, s = size] { change([s](BubbleLook& l) { l.size = s; }); });
  }

  backgroundMenu_->clear();
  backgroundMenu_->addSection(QStringLiteral("Background"));
  auto* backgrounds = new QActionGroup(backgroundMenu_);
  auto row = [&](const QString& title, const CameraBackground& b) {
    QAction* a = backgroundMenu_->addAction(title);
    a->setCheckable(true);
    a->setChecked(b == look_.background);
    // Without the person found, only "None" can be drawn.
    a->setEnabled(effectsAvailable_ || b.isNone());
    backgrounds->addAction(a);
    connect(a, &QAction::triggered, this, [this, b] { change([b](BubbleLook& l) { l.background = b; }); });
  };
  row(QStringLiteral("None"), {CameraBackground::None{}});
  row(QStringLiteral("Blur"), {CameraBackground::Blur{}});
  row(QStringLiteral("Dark"), kDark);
  row(QStringLiteral("Light"), kLight);
  backgroundMenu_->addSeparator();
  for (const auto& [preset, name] : EnumTable<GradientPreset>::entries)
    row(QString::fromStdString(displayName(preset)), {CameraBackground::Gradient{preset}});
  // A picture has no fixed row, so it gets one only while it is the current background, giving the
  // tick a place to show.
  if (std::holds_alternative<CameraBackground::Image>(look_.background.value))
    row(QString::fromStdString(look_.background.label()), look_.background);
  if (!effectsAvailable_) {
    QAction* note = backgroundMenu_->addAction(QStringLiteral("Backgrounds are unavailable: no person finder"));
    note->setEnabled(false);
  }
  QAction* picture = backgroundMenu_->addAction(QStringLiteral("Picture Behind You\u2026"));
  picture->setEnabled(effectsAvailable_);
  connect(picture, &QAction::triggered, this, [this] {
    if (!choosePicture) return;
    // change() runs the edit before it returns, so the reference to the local picture holds. An
    // empty answer leaves the look as it is.
    if (const auto chosen = choosePicture()) change([&](BubbleLook& l) { l.background = *chosen; });
  });
  backgroundMenu_->addSeparator();
  QAction* mirror = backgroundMenu_->addAction(QStringLiteral("Mirror"));
  mirror->setCheckable(true);
  mirror->setChecked(look_.mirrored);
  // Connected after setChecked() on purpose: toggled() also fires for changes made in code, and
  // would otherwise report a look change at each refill of a mirrored look.
  connect(mirror, &QAction::toggled, this, [this](bool on) { change([on](BubbleLook& l) { l.mirrored = on; }); });
}

void BubblePanel::setTranslucent(bool on) {
  translucent_ = on;
  setAttribute(Qt::WA_TranslucentBackground, on);
  reshape();
}

void BubblePanel::reshape() {
  // The window's own shape: outside it the desktop shows and clicks go through. A
  // see-through window draws its soft edge itself, so its shape reaches a pixel past
  // the outline and never cuts the edge's half-covered pixels.
  const QRectF r = QRectF(rect());
  const QPainterPath path = outline_->path(translucent_ ? r.adjusted(-1, -1, 1, 1) : r);
  // A mask is made of whole pixels, in or out, so it cannot give a smooth edge by itself.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
  update();
}

void BubblePanel::placeBar() {
  bar_->adjustSize();
  // The circle narrows towards the bottom, so the bar sits higher there. In a circle 200 high, a
  // bar 34 high is placed at 200 - 18 - 34 = 148.
  const int padding = look_.shape == BubbleShape::circle ? 18 : 10;
  bar_->move((width() - bar_->width()) / 2, height() - padding - bar_->height());
}

void BubblePanel::resizeEvent(QResizeEvent*) {
  // Effects are made at no more rows than the bubble shows.
  if (renderer_) renderer_->setDisplaySize(pixelSize().width(), pixelSize().height());
  reshape();
  placeBar();
}

void BubblePanel::enterEvent(QEnterEvent*) { setControlsShown(true); }

void BubblePanel::leaveEvent(QEvent*) {
  // A menu opened from the bar takes the pointer without leaving the bubble.
  if (!shapeMenu_->isVisible() && !sizeMenu_->isVisible() && !backgroundMenu_->isVisible()) setControlsShown(false);
}

QSize BubblePanel::pixelSize() const {
  const double ratio = devicePixelRatioF();
  // Rounded up so that the picture is never short of the view: 181 points at a ratio of 1.5 are
  // 271.5 pixels and become 272.
  return {int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))};
}

// An effect's picture wins over the plain camera frame. When the renderer has neither, the last
// image stays; before the first one it is null and the bubble is painted black.
const QImage& BubblePanel::picture() {
  static const QImage none;
  if (!renderer_) return none;
  const auto shown = renderer_->newest();
  if (shown.picture) {
    // Frames are told apart by address. Because the key also owns the frame it names, that address
    // can't be used again by a newer frame while it is compared.
    if (shownKey_ != shown.picture) {
      const auto& p = *shown.picture;
      // Over the renderer's buffer, which the copy of `shown` kept here holds.
      shownKey_ = shown.picture;
      effectPicture_ = QImage(p.bytes.data(), p.width, p.height, p.bytesPerRow, QImage::Format_RGBA8888);
    }
    showingCamera_ = false;
  } else if (shown.camera && (shownKey_ != shown.camera || fittedSize_ != pixelSize())) {
    shownKey_ = shown.camera;
    fittedSize_ = pixelSize();
    // This image only pointed into the effect's buffer, which the key has just let go of.
    effectPicture_ = QImage();
    fitted_.image(*shown.camera, fittedSize_);
    showingCamera_ = true;
  }
  return showingCamera_ ? fitted_.last() : effectPicture_;
}

// A menu refill is put off to the event loop rather than done while painting. Several paints may
// queue it before it runs; setEffectsAvailable() ignores the repeats.
void BubblePanel::paintEvent(QPaintEvent*) {
  // The renderer gives up on its effects while frames flow: the menus follow.
  if (renderer_ && renderer_->effectsAvailable() != effectsAvailable_)
    QTimer::singleShot(0, this, [this] { setEffectsAvailable(renderer_->effectsAvailable()); });
  const QRectF r = QRectF(rect());
  const QPainterPath path = outline_->path(r);
  const auto drawPicture = [&](QPainter& into) {
    into.fillRect(r, Qt::black);
    const QImage& image = picture();
    if (image.isNull()) return;
    // A camera frame comes already fitted to the view; an effect's picture is cut here.
    const QRectF source =
        showingCamera_ ? QRectF(image.rect()) : CameraPreviewLayer::aspectFillSource(QSizeF(image.size()), r.size());
    into.save();
    // Maps x to width - x, so in a view 200 wide the left edge lands at 200. The restore below
    // keeps the flip from reaching the rim.
    if (look_.mirrored) into.setTransform(QTransform(-1, 0, 0, 1, r.width(), 0), true);
    into.drawImage(r, image, source);
    into.restore();
  };
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (translucent_) {
    // The picture is filled into the outline as a brush, so that the edge's pixels
    // are covered in part and the desktop shows through the rest of them.
    const qreal ratio = devicePixelRatioF();
    // This image counts device pixels while drawPicture() works in points; the scale below joins
    // the two.
    QImage inside(pixelSize(), QImage::Format_ARGB32_Premultiplied);
    {
      QPainter into(&inside);
      into.setRenderHint(QPainter::SmoothPixmapTransform);
      into.scale(ratio, ratio);
      drawPicture(into);
    }
    // Source mode replaces what is there, so the fill really clears the window; painted over in
    // the normal mode, a transparent colour would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QBrush brush(inside);
    // Undoes the scale above: at a ratio of 2, an image 400 pixels wide spans 200 points again.
    brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(path);
  } else {
    p.setClipPath(path);
    drawPicture(p);
    p.setClipping(false);
  }
  QColor rim(Qt::white);
  rim.setAlphaF(kRimOpacity);
  p.setPen(QPen(rim, 1));
  p.setBrush(Qt::NoBrush);
  // A pen 1 wide reaches half a point to each side of its path, so the inset of 0.5 keeps the
  // whole rim inside the view.
  p.drawPath(outline_->path(r.adjusted(0.5, 0.5, -0.5, -0.5)));
}

void BubblePanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  // Kept in global coordinates, because local ones would shift if the window moves during the
  // drag.
  pressedAt_ = event->globalPosition().toPoint();
}

void BubblePanel::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking is on, so moves arrive without a button held as well.
  if (!pressed_) return;
  // The distance is |dx| + |dy|: a move of (1, 0) is still a click, (1, 1) makes 2 and starts a
  // drag. Once started, the drag goes on even if the pointer returns to where it began.
  if (!dragging_ && (event->globalPosition().toPoint() - pressedAt_).manhattanLength() < kDragDistance) return;
  dragging_ = true;
  if (onDragChanged) onDragChanged();
}

void BubblePanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Copied first, so the state is already reset when the owner's callback runs; a press that never
  // became a drag reports nothing.
  const bool dragged = dragging_;
  pressed_ = dragging_ = false;
  if (dragged && onDragEnded) onDragEnded();
}

void BubblePanel::makeSticky() {
  // Null when Qt does not run on X11; the call then does nothing.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const char name[] = "_NET_WM_DESKTOP";
  // Waits for the server's answer. The length leaves out the terminating zero, and the 0 before it
  // lets the server create the atom if it does not exist yet.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  if (!reply) return;
  // The window manager hints define this value as "on all desktops".
  const std::uint32_t everyDesktop = 0xFFFFFFFF;
  // winId() creates the native window if there is none yet, so the property can be set before the
  // first show.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), reply->atom, XCB_ATOM_CARDINAL, 32, 1,
                      &everyDesktop);
  xcb_flush(c);
  // xcb hands the reply over as malloc'd memory that the caller must free.
  free(reply);
}

}  // namespace brevanto
