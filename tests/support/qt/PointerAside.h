#pragma once
// Before a synchronous pointer move (xdotool mousemove --sync) onto a point: where
// the pointer already rests there, the move waits for a motion that never comes,
// until xdotool gives up fifteen seconds later. The pointer steps one pixel aside
// first, and the move is a real one. Needs the application on the X display.

#include <QCursor>
#include <QElapsedTimer>
#include <QPoint>
#include <QThread>

namespace brevanto::testing {

inline void stepAsideFrom(QPoint point) {
  if (QCursor::pos() != point) return;
  QCursor::setPos(point + QPoint(1, 0));
  QElapsedTimer waited;
  waited.start();
  while (QCursor::pos() == point && waited.elapsed() < 2000) QThread::msleep(10);
}

}  // namespace brevanto::testing
