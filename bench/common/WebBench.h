#pragma once
// What the benchmarks of pages share: the web engine set up before the application
// (offscreen, no GPU, no sandbox for root), and Debian's chromium-headless-shell to
// compare with.
#include <string>

#include <unistd.h>

#include <QCoreApplication>

namespace brevanto::bench {

// Before the QApplication is made.
inline void prepareOffscreenWeb() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging --log-level=3");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The installed chromium-headless-shell, else "".
inline std::string chromiumHeadlessShell() {
  for (const char* place : {"/usr/bin/chromium-headless-shell", "/usr/lib/chromium/headless_shell"})
    if (::access(place, X_OK) == 0) return place;
  return {};
}

}  // namespace brevanto::bench
