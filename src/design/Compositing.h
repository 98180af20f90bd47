#pragma once

#include <initializer_list>
#include <string_view>

class QWidget;

namespace brevanto::Compositing {

// Whether a compositing manager runs on the program's X display (it owns the
// screen's _NET_WM_CM_S0 selection): only then do a window's opacity and its
// see-through pixels show. False off X11.
bool managerRuns();

// Sets a window's opacity and sends it to the X server at once. Qt queues the
// change until something else goes out, so a fade over a window that does not
// repaint meanwhile would otherwise stand still and then jump.
void setOpacityNow(QWidget& window, double opacity);

// Asks the window manager (EWMH _NET_WM_STATE) to add or remove states of a shown
// window, such as "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY" or
// "_NET_WM_STATE_SKIP_TASKBAR"; at most two states a call. Nothing off X11.
void setWindowStates(QWidget& window, bool on, std::initializer_list<std::string_view> states);

// Puts a window on every desktop (_NET_WM_DESKTOP of all ones). Nothing off X11.
void showOnEveryDesktop(QWidget& window);

}  // namespace brevanto::Compositing
