#pragma once
// In-process Qt tests driven by real input: a click or a key goes through the X
// server (support/DesktopHands.h) and these return once the program has received
// it, so the next step never races the event queue. Each gives up after 20 s with
// std::runtime_error saying what did not arrive.

#include <chrono>
#include <filesystem>
#include <string>

#include <QPoint>

class QWidget;

namespace brevanto::testing {

// Clicks `button` (1 the left one, 3 the right one) `times` times at a point of the
// widget, and returns once the widget, or a child of it, has received the last
// release; or once a press on it has opened a popup, which takes the release.
void clickHandled(QWidget& widget, QPoint at, int button = 1, int times = 1);
// The same at the widget's centre.
void clickHandled(QWidget& widget);
// The pointer moved to a point of the widget, returned once a widget of its window
// has seen it there (a move with a button held goes to the one pressed).
void moveHandled(QWidget& widget, QPoint at);
// Presses the left button at a point of the widget, or lets it go where the pointer
// is, returned once the widget's window has received it.
void pressHandled(QWidget& widget, QPoint at);
void releaseHandled(QWidget& widget);
// Presses and lets go of the keys as xdotool names them ("Return", "ctrl+z"), and
// returns once the application has received the release of the key that is not a
// modifier, or its press and a window that it opened. Not for keys the program
// grabs for the whole desktop: those reach no widget.
void keyHandled(const std::string& xdotoolKeys);
// Brings the widget's window to the front with the focus, and returns once Qt has it
// as the active window.
void bringToFront(QWidget& widget);
// Returns once the widget's window is exposed, its frame stays where it is from one
// turn of the event loop to the next, and no animation runs in the window.
void shownAtRest(QWidget& widget);
// Returns once the widget is shown and stays at the same place on the screen over a
// few turns: what a click on it needs where something beside it never rests (a live
// meter, a camera's picture).
void heldStill(QWidget& widget);

// The widget's window as the screen shows it, the window manager's frame included,
// once it is at rest (shownAtRest; one that keeps moving as it is), saved as the
// screenshot `name`.
std::filesystem::path shootWindow(QWidget& widget, const std::string& name);
// What a person drops from the file manager on the widget's centre: the file's
// address. Whether the widget took it.
bool dropLocalFile(QWidget& target, const std::filesystem::path& file);

// How long each of these waits before it gives up.
inline constexpr std::chrono::seconds kHandledPatience{20};

}  // namespace brevanto::testing
