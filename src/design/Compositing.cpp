#include "design/Compositing.h"

#include <cstdlib>

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>

namespace brevanto::Compositing {

bool managerRuns() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const char name[] = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  if (!atom) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  return owned;
}

void setOpacityNow(QWidget& window, double opacity) {
  window.setWindowOpacity(opacity);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr; x11 && x11->connection())
    xcb_flush(x11->connection());
}

}  // namespace brevanto::Compositing
