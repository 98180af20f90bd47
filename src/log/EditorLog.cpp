/*
 * Both log functions go through send(), which hands the line to the sink if one is set, and
 * otherwise to the editor category as a warning or as info.
 */
#include "log/EditorLog.h"

#include <mutex>

#include <QLoggingCategory>
#include <QString>

#include "log/Log.h"

namespace brevanto {

namespace {

std::mutex gMutex;
std::function<void(const std::string&)> gSink;

void send(std::string_view message, bool problem) {
  const std::string line = std::string(message);
  // Held while the sink runs, so replacing the sink waits for a call in progress. A sink must not
  // log through here itself: the mutex is not recursive.
  std::lock_guard lock(gMutex);
  if (gSink) {
    gSink(line);
    return;
  }
  if (problem)
    qCWarning(Log::editor()).noquote() << QString::fromStdString(line);
  else
    qCInfo(Log::editor()).noquote() << QString::fromStdString(line);
}

}  // namespace

void logEditorError(std::string_view message) { send(message, true); }
void logEditorInfo(std::string_view message) { send(message, false); }

void setEditorLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

}  // namespace brevanto
