#include "capture/hud/HUDPanel.h"

#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "capture/hud/HUDView.h"

namespace brevanto {

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name, std::size_t length) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(length), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

}  // namespace

HUDPanel::HUDPanel(HUDView* content, bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      content_(content) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground, translucent);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QStringLiteral("Take controls"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  content_->setParent(this);
  content_->setTranslucent(translucent);
  column->addWidget(content_);
  connect(content_, &HUDView::contentResized, this, &HUDPanel::followContent);
  resize(content_->sizeHint());
}

void HUDPanel::followContent() {
  const QSize wanted = content_->sizeHint();
  if (size() == wanted) return;
  resize(wanted);
}

void HUDPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Without a compositing manager the window cannot be see-through: it is cut to
  // the capsule instead, so no box shows around it.
  if (!testAttribute(Qt::WA_TranslucentBackground)) {
    const QRectF capsule =
        QRectF(rect()).adjusted(HUDView::kMargin, HUDView::kMargin, -HUDView::kMargin, -HUDView::kMargin);
    QPainterPath outline;
    outline.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
  }
  if (onResized) onResized();
}

void HUDPanel::keepAboveEverywhere() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const auto window = static_cast<xcb_window_t>(winId());
  const char desktop[] = "_NET_WM_DESKTOP", state[] = "_NET_WM_STATE", sticky[] = "_NET_WM_STATE_STICKY",
             above[] = "_NET_WM_STATE_ABOVE";
  const xcb_atom_t desktopAtom = atom(c, desktop, sizeof desktop - 1), stateAtom = atom(c, state, sizeof state - 1),
                   stickyAtom = atom(c, sticky, sizeof sticky - 1), aboveAtom = atom(c, above, sizeof above - 1);
  const std::uint32_t everyDesktop = 0xFFFFFFFF;
  if (desktopAtom != XCB_ATOM_NONE)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
  if (isVisible() && stateAtom != XCB_ATOM_NONE) {
    // A mapped window asks the window manager (EWMH: 1 adds the two states).
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = stateAtom;
    message.data.data32[0] = 1;
    message.data.data32[1] = stickyAtom;
    message.data.data32[2] = aboveAtom;
    message.data.data32[3] = 1;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  xcb_flush(c);
}

void HUDPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (onMoved) onMoved(pos());
}

void HUDPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) grab_ = event->position().toPoint();
}

void HUDPanel::mouseMoveEvent(QMouseEvent* event) {
  if (grab_) move(event->globalPosition().toPoint() - *grab_);
}

void HUDPanel::mouseReleaseEvent(QMouseEvent*) { grab_.reset(); }

}  // namespace brevanto
