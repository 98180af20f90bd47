// The application object a command that draws text keeps while it runs: the only
// part of the shared command helpers that needs the toolkit's drawing, kept apart
// so the commands the front answers link none of it.
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>

#include "Commands.h"

namespace brevanto::cli {

// The toolkit's own warnings (a runtime folder it cannot find, a font it substitutes)
// stay out of a command's output, which is its result or one sentence.
void dropToolkitMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

struct TextDrawing::Application {
  struct QuietToolkit {
    QtMessageHandler previous = qInstallMessageHandler(dropToolkitMessage);
    ~QuietToolkit() { qInstallMessageHandler(previous); }
  } quiet;
  int argc = 3;
  char name[9] = "brevanto";
  char option[10] = "-platform";
  char platform[10] = "offscreen";
  char* argv[4] = {name, option, platform, nullptr};
  QGuiApplication application{argc, argv};
};

TextDrawing::TextDrawing() {
  if (!QCoreApplication::instance()) application_ = std::make_unique<Application>();
}

TextDrawing::~TextDrawing() = default;

}  // namespace brevanto::cli
