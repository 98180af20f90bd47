#include "app/GlobalShortcuts.h"

#include <QKeySequence>

#include "log/Log.h"

namespace brevanto {

namespace {

// What each global shortcut does, as the person knows it.
std::string_view purpose(ShortcutName name) {
  if (name == ShortcutName::toggleRecording) return "start and stop recording";
  if (name == ShortcutName::togglePause) return "pause and resume a recording";
  if (name == ShortcutName::addMarker) return "add a marker";
  return "select an area to record";
}

}  // namespace

std::string GlobalShortcuts::takenSentence(ShortcutName name, QKeyCombination keys) {
  const std::string combination = QKeySequence(keys).toString(QKeySequence::NativeText).toStdString();
  return combination + " is used by another program, so it can't " + std::string(purpose(name)) +
         " here. The menu still can.";
}

void GlobalShortcuts::reportProblem(std::string sentence) {
  qCWarning(Log::app, "%s", sentence.c_str());
  problems_.push_back(sentence);
  emit problemFound(QString::fromStdString(sentence));
}

}  // namespace brevanto
