/*
 * Puts up the covers that makeCover supplies and takes them down again, counting both calls even
 * when there is nothing to do.
 */
#include "capture/session/DesktopCover.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace brevanto {

DesktopCover::~DesktopCover() { hide(); }

void DesktopCover::show() {
  ++shows_;
  if (!makeCover) return;
  const int screens = static_cast<int>(QGuiApplication::screens().size());
  for (int i = 0; i < screens; ++i)
    if (QWidget* cover = makeCover(i)) windows_.push_back(cover);
}

void DesktopCover::hide() {
  ++hides_;
  for (QWidget* cover : windows_) {
    cover->hide();
    // Deletion waits for the event loop, so hide() comes first.
    cover->deleteLater();
  }
  windows_.clear();
}

}  // namespace brevanto
