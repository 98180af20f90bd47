/*
 * Runs one sign-in window inside a Qt event loop and reports its outcome as JSON. The window's
 * callback fills a local value and quits the loop, and printing waits until the loop has returned.
 * The environment and the context-sharing attribute are set before QApplication exists, because Qt
 * reads them as it starts.
 */
#include "MetaLogin.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QScreen>

#include "foundation/Json.h"
#include "publishing/metawindow/LoginWindow.h"

namespace brevanto::web {

int metaLoginMain(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "Usage: brevanto-web meta-login DIALOG REDIRECT\n");
    return 64;
  }
  const QUrl dialog(QString::fromUtf8(argv[2]), QUrl::StrictMode);
  const std::string redirect = argv[3];
  if (!dialog.isValid() || (dialog.scheme() != "https" && dialog.scheme() != "http")) {
    std::fprintf(stderr, "meta-login takes a web address.\n");
    return 64;
  }
  // Chromium's sandbox cannot start for root (containers, CI).
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Appended, so flags already in the environment still reach Chromium.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  flags += " --disable-background-networking --disable-component-update --disable-sync --no-pings --disable-breakpad";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt sees the program name alone and cannot take DIALOG or REDIRECT for options of its own.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName("Brevanto");
  QApplication::setDesktopFileName("brevanto");
  Json said;
  auto* window = new LoginWindow(dialog, redirect, [&said](LoginWindow::Outcome outcome) {
    if (outcome) {
      said = Json{{"parameters", Json::object()}};
      for (const auto& [name, value] : *outcome) said["parameters"][name] = value;
    } else {
      said = Json{{"closed", true}};
    }
    QCoreApplication::quit();
  });
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->show();
  window->raise();
  window->activateWindow();
  app.exec();
  // Null means the loop ended without the callback, which counts as closed. Invalid UTF-8 in a
  // parameter is replaced, where a strict dump would throw.
  const std::string line =
      said.is_null() ? R"({"closed": true})" : said.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", line.c_str());
  // _Exit flushes no stdio buffers, so the line would be lost without this.
  std::fflush(stdout);
  // Chromium's shutdown can wait on a renderer that hangs; the answer is out.
  std::_Exit(0);
}

}  // namespace brevanto::web
