/*
 * Sends clicks, moves and keys through the hands functions, then runs the event loop until an
 * event filter on the whole application has seen them arrive. Each filter is installed before the
 * input it looks for is sent and removed when the function ends. shownAtRest and heldStill compare
 * geometry from turn to turn instead, and a wait that runs out throws a runtime_error.
 * dropLocalFile takes another way: it builds the drag events itself and sends them straight to the
 * target.
 */
#include "support/qt/WidgetHands.h"

#include <optional>
#include <stdexcept>

#include <QAbstractAnimation>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "support/DesktopHands.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

namespace {

// Runs the event loop until `done` holds; false once the patience is spent.
template <class Done>
bool pumpUntil(Done done) {
  QElapsedTimer waited;
  waited.start();
  // The condition is tested before the clock, so one that already holds returns without a turn of
  // the loop, and one met during the last turn still counts.
  while (!done()) {
    if (waited.elapsed() > std::chrono::milliseconds(kHandledPatience).count()) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

std::string nameOf(const QWidget& widget) {
  std::string name = widget.metaObject()->className();
  if (!widget.objectName().isEmpty()) name += " \"" + widget.objectName().toStdString() + "\"";
  return name;
}

// Sees, for the whole application, the events that reach a widget or its children.
class Watch : public QObject {
 public:
  // A filter on the application sees events before their receivers do, those of child widgets
  // included; a filter on the widget alone would miss the children's.
  explicit Watch(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
  ~Watch() override { qApp->removeEventFilter(this); }

  int presses = 0, releases = 0;
  bool popped = false;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    auto* target = qobject_cast<QWidget*>(receiver);
    // Events also pass through objects that are not widgets, such as the native window; only their
    // delivery to a widget is counted.
    if (!target || !widget_) return false;
    const bool ours = target == widget_ || widget_->isAncestorOf(target);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      // Qt delivers the second press of a double click as this type instead of MouseButtonPress,
      // so both count as presses.
      case QEvent::MouseButtonDblClick:
        if (ours) ++presses;
        break;
      case QEvent::MouseButtonRelease:
        if (ours) ++releases;
        break;
      case QEvent::Show:
        // A press that opens a popup (a menu) hands it the release.
        if (presses > 0 && target->isWindow() && target->windowType() == Qt::Popup) popped = true;
        break;
      default:
        break;
    }
    // The filter only looks on: returning true would keep the event from its receiver.
    return false;
  }

 private:
  // Turns null if the click deletes the widget; the filter then ignores events instead of
  // following a dangling pointer.
  QPointer<QWidget> widget_;
};

// Sees the pointer's events that reach any widget of a window.
class WindowWatch : public QObject {
 public:
  WindowWatch(QWidget* window, QEvent::Type type) : window_(window), type_(type) { qApp->installEventFilter(this); }
  ~WindowWatch() override { qApp->removeEventFilter(this); }

  // Global position of the latest matching event. moveHandled compares it with its goal, while
  // pressHandled and releaseHandled only ask whether it is set.
  std::optional<QPoint> seenAt;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    auto* target = qobject_cast<QWidget*>(receiver);
    if (event->type() != type_ || !target || !window_ || target->window() != window_) return false;
    // The cast relies on type_ being a mouse event type, which holds for the three types passed in
    // below. A type with another event class must not be given to this watch.
    seenAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QEvent::Type type_;
};

// Sees the keys pressed and let go anywhere in the application, and the windows
// shown after a press: a key that opens a window (a sheet, a menu) may hand its
// release to that window before Qt has it, and Qt then drops it.
class KeyWatch : public QObject {
 public:
  KeyWatch() { qApp->installEventFilter(this); }
  ~KeyWatch() override { qApp->removeEventFilter(this); }

  bool pressed = false, released = false, opened = false;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // For ctrl+z only the z sets the flags, so Control's own events cannot end the wait early.
        // Auto-repeat of a held key is skipped as well, since its releases are not the key being
        // let go. A modifier sent alone therefore never satisfies keyHandled.
        if (isModifier(key->key()) || key->isAutoRepeat()) break;
        (event->type() == QEvent::KeyPress ? pressed : released) = true;
        break;
      }
      case QEvent::Show:
        if (const auto* widget = qobject_cast<QWidget*>(receiver); pressed && widget && widget->isWindow())
          opened = true;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static bool isModifier(int key) {
    switch (key) {
      case Qt::Key_Shift:
      case Qt::Key_Control:
      case Qt::Key_Alt:
      case Qt::Key_AltGr:
      case Qt::Key_Meta:
      case Qt::Key_Super_L:
      case Qt::Key_Super_R:
      case Qt::Key_NumLock:
      case Qt::Key_CapsLock:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void clickHandled(QWidget& widget, QPoint at, int button, int times) {
  const QPoint global = widget.mapToGlobal(at);
  const std::string what =
      "a click on " + nameOf(widget) + " at " + std::to_string(global.x()) + "," + std::to_string(global.y());
  // The pointer may rest somewhere that holds events back (a drag, a menu): the
  // press and release are counted from the click's own.
  Watch watch(&widget);
  hands::click(global.x(), global.y(), times, button);
  const QPointer<QWidget> alive(&widget);
  // A widget that the click deleted counts as reached, because it can receive nothing more. For a
  // double click, times = 2, the wait goes on past the first release.
  if (!pumpUntil([&] { return !alive || watch.releases >= times || watch.popped; }))
    throw std::runtime_error(what + " did not reach it within 20 s (" + std::to_string(watch.presses) +
                             " presses and " + std::to_string(watch.releases) +
                             " releases arrived); is another window over it?");
}

void moveHandled(QWidget& widget, QPoint at) {
  const QPoint global = widget.mapToGlobal(at);
  if (QCursor::pos() == global) return;  // already there: no move comes
  WindowWatch watch(widget.window(), QEvent::MouseMove);
  hands::moveTo(global.x(), global.y());
  // An empty seenAt is unequal to any point, and a position on the way there does not match
  // either, so only the arrival ends the wait.
  if (!pumpUntil([&] { return watch.seenAt == global; }))
    throw std::runtime_error("the pointer's move to " + std::to_string(global.x()) + "," + std::to_string(global.y()) +
                             " did not reach " + nameOf(*widget.window()) + " within 20 s");
}

// The button stays down on return, so a drag is this call, then moveHandled, then releaseHandled.
void pressHandled(QWidget& widget, QPoint at) {
  const QPoint global = widget.mapToGlobal(at);
  hands::moveTo(global.x(), global.y());
  WindowWatch watch(widget.window(), QEvent::MouseButtonPress);
  hands::press();
  // The position is not compared: any press that reaches the window ends the wait.
  if (!pumpUntil([&] { return watch.seenAt.has_value(); }))
    throw std::runtime_error("a press on " + nameOf(widget) + " did not reach it within 20 s");
}

void releaseHandled(QWidget& widget) {
  // Qt sends the release to the widget that took the press, even with the pointer outside it, so
  // the widget passed in should belong to the window where the press was made.
  WindowWatch watch(widget.window(), QEvent::MouseButtonRelease);
  hands::release();
  if (!pumpUntil([&] { return watch.seenAt.has_value(); }))
    throw std::runtime_error("the button's release did not reach " + nameOf(*widget.window()) + " within 20 s");
}

void clickHandled(QWidget& widget) { clickHandled(widget, widget.rect().center()); }

void keyHandled(const std::string& xdotoolKeys) {
  KeyWatch watch;
  hands::key(xdotoolKeys);
  if (!pumpUntil([&] { return watch.released || watch.opened; }))
    throw std::runtime_error("the key " + xdotoolKeys + " did not reach the program within 20 s");
}

void bringToFront(QWidget& widget) {
  QWidget* window = widget.window();
  // On X, winId is the X window's id; asking for it creates the native window if there is none
  // yet.
  hands::activateWindow(std::to_string(window->winId()));
  if (!QTest::qWaitForWindowActive(window, int(std::chrono::milliseconds(kHandledPatience).count())))
    throw std::runtime_error(nameOf(*window) + " did not become the active window within 20 s");
}

void shownAtRest(QWidget& widget) {
  QWidget* window = widget.window();
  if (!QTest::qWaitForWindowExposed(window, int(std::chrono::milliseconds(kHandledPatience).count())))
    throw std::runtime_error(nameOf(*window) + " was not exposed within 20 s");
  const auto animating = [&] {
    const auto running = [](const QObject* under) {
      // One that loops for ever (a spinner) never rests and is not waited for.
      for (const auto* animation : under->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0) return true;
      return false;
    };
    // The widgets and the native window are separate object trees, so both are searched.
    // windowHandle is null until the native window exists, and an animation with no parent in
    // either tree goes unnoticed.
    return running(window) || (window->windowHandle() && running(window->windowHandle()));
  };
  // The frame the window manager gives it, the same over a few turns in a row, each
  // turn a frame's time apart so that a move on its way has arrived.
  QRect before = window->frameGeometry();
  int still = 0;
  QElapsedTimer waited;
  waited.start();
  bool rested = false;
  while (!rested && waited.elapsed() < std::chrono::milliseconds(kHandledPatience).count()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(16);
    const QRect now = window->frameGeometry();
    // One turn that fails a condition starts the count again: still, still, moved gives 1, 2, 0,
    // and three more still turns are needed. As before takes each new frame, a slow drift is seen
    // as movement from turn to turn.
    still = (now == before && window->isVisible() && !animating()) ? still + 1 : 0;
    before = now;
    rested = still >= 3;
  }
  if (!rested) throw std::runtime_error(nameOf(*window) + " did not come to rest within 20 s");
}

void heldStill(QWidget& widget) {
  const QPointer<QWidget> alive(&widget);
  // Screen position and size of the widget itself, so a shift inside its window, as when a layout
  // changes, counts as movement. Animations are not looked at here, unlike in shownAtRest.
  const auto place = [&] { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); };
  QRect before = place();
  int still = 0;
  QElapsedTimer waited;
  waited.start();
  while (still < 3 && waited.elapsed() < std::chrono::milliseconds(kHandledPatience).count()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(16);
    // Has to come before place(), which reads the widget by reference: the events just processed
    // may have deleted it.
    if (!alive) throw std::runtime_error("the widget went away while it was waited for");
    const QRect now = place();
    still = (now == before && widget.isVisible() && widget.window()->isVisible()) ? still + 1 : 0;
    before = now;
  }
  if (still < 3) throw std::runtime_error(nameOf(widget) + " did not hold still within 20 s");
}

std::filesystem::path shootWindow(QWidget& widget, const std::string& name) {
  try {
    shownAtRest(widget);
  } catch (const std::runtime_error&) {
    // A window that keeps moving (a progress bar being filled) is shot as it is.
  }
  // Read after the wait, since the frame may still have been moving before it.
  const QRect frame = widget.window()->frameGeometry();
  // Window id 0 means the whole screen, cut here to the frame's rectangle, so anything lying over
  // the window is in the picture too.
  const QPixmap shown =
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  return saveScreenshot(shown.toImage(), name);
}

bool dropLocalFile(QWidget& target, const std::filesystem::path& file) {
  // sendEvent returns only after the event is handled, so the data can live on the stack; a
  // handler must not keep the pointer.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  const QPointF at = QRectF(target.rect()).center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Qt gives the drop to the widget that accepted the enter, so the enter must be sent first. Only
  // the drop's acceptance is returned.
  QApplication::sendEvent(&target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  return drop.isAccepted();
}

}  // namespace brevanto::testing
