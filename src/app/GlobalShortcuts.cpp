/*
 * Decides which key combination a global shortcut may have and words the sentences shown when it
 * can't have it. storedShortcut() reads the settings and falls back to the key map's default;
 * shortcutRefusal() builds on it to compare a new combination with the other shortcuts. Neither
 * writes a setting or grabs a key.
 */
#include "app/GlobalShortcuts.h"

#include <QKeySequence>

#include "config/Settings.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// What each global shortcut does, as the person knows it.
std::string_view purpose(ShortcutName name) {
  // Each phrase has to read on after both "is already the shortcut to" and "so it can't".
  if (name == ShortcutName::toggleRecording) return "start and stop recording";
  if (name == ShortcutName::togglePause) return "pause and resume a recording";
  if (name == ShortcutName::addMarker) return "add a marker";
  return "select an area to record";
}

QString keysText(QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); }

// The keys both registrars can grab: letters, digits, printable punctuation and the
// function keys.
bool grabbable(Qt::Key key) { return (key > 0x20 && key <= 0x7e) || (key >= Qt::Key_F1 && key <= Qt::Key_F35); }

}  // namespace

std::string shortcutSettingKey(ShortcutName name) {
  return std::string(kShortcutSettingPrefix) + std::string(name.name);
}

QKeyCombination storedShortcut(const Settings& settings, ShortcutName name) {
  const auto text = settings.text(shortcutSettingKey(name), {});
  if (text.empty()) return defaultKeys(name);
  const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
  // The count is tested before sequence[0] is read. "Ctrl+K, Ctrl+C" parses to two combinations,
  // so it gives the default.
  if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) return defaultKeys(name);
  return sequence[0];
}

std::optional<std::string> shortcutRefusal(const Settings& settings, ShortcutName name, QKeyCombination keys) {
  const QString text = keysText(keys);
  // Shift alone does not count: Shift+R is refused here, and so is a bare F5, before the key
  // itself is looked at.
  if (!(keys.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return text.toStdString() + " has no Ctrl, Alt or Super, so it would take the key from every program.";
  if (!grabbable(keys.key()))
    return "A global shortcut ends in a letter, a digit, a punctuation key or a function key.";
  for (const ShortcutName other : ShortcutName::all)
    if (other != name && storedShortcut(settings, other) == keys)
      return text.toStdString() + " is already the shortcut to " + std::string(purpose(other)) + ".";
  for (const KeyBinding& binding : keyMap()) {
    // The loop above has compared the global shortcuts by their stored combinations. Comparing
    // their defaults here too would keep Ctrl+Alt+R blocked after recording had moved to other
    // keys.
    if (binding.scope == ShortcutScope::global) continue;
    for (const QKeyCombination combination : binding.combinations())
      if (combination == keys) return text.toStdString() + " is already one of Brevanto's own shortcuts.";
  }
  return std::nullopt;
}

std::string GlobalShortcuts::takenSentence(ShortcutName name, QKeyCombination keys) {
  const std::string combination = QKeySequence(keys).toString(QKeySequence::NativeText).toStdString();
  return combination + " is used by another program, so it can't " + std::string(purpose(name)) +
         " here. The menu still can.";
}

void GlobalShortcuts::reportProblem(std::string sentence) {
  qCWarning(Log::app, "%s", sentence.c_str());
  // Stored before the signal, so a slot that reads problems() finds the new sentence there.
  problems_.push_back(sentence);
  emit problemFound(QString::fromStdString(sentence));
}

}  // namespace brevanto
