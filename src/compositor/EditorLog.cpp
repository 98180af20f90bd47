/*
 * Hands each message to the installed sink or, when there is none, to the editor's logging
 * category; one mutex guards the sink.
 */
#include "compositor/EditorLog.h"

#include <mutex>

#include <QLoggingCategory>
#include <QString>

#include "app/log/Log.h"

namespace brevanto {

namespace {

std::mutex gMutex;
std::function<void(const std::string&)> gSink;

}  // namespace

void logEditorError(std::string_view message) {
  const std::string line = std::string(message);
  std::lock_guard lock(gMutex);
  if (gSink) {
    // Runs with the mutex held, so a sink must neither log nor replace the sink itself.
    gSink(line);
    return;
  }
  qCWarning(Log::editor()).noquote() << QString::fromStdString(line);
}

void setEditorLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

}  // namespace brevanto
