#pragma once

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

}  // namespace brevanto::Compositing
