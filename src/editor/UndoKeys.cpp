/*
 * Turns the key map into help text and into window shortcuts that step either a text field or the
 * window's stack. A triggered shortcut tries undoInTextField first, and the stack moves only when
 * that returns false. The key map is read while binding, so later changes to it do not reach
 * actions already made.
 */
#include "editor/UndoKeys.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>

namespace brevanto {

QString keyText(const EditorKeys& keys, std::string_view command) {
  // Calling an empty std::function throws, so a missing key map counts as having no keys.
  if (!keys) return {};
  const QList<QKeySequence> sequences = keys(command);
  return sequences.isEmpty() ? QString() : sequences.front().toString(QKeySequence::NativeText);
}

QString withKey(const QString& text, const EditorKeys& keys, std::string_view command) {
  const QString key = keyText(keys, command);
  // With "Undo" and Ctrl+Z this gives "Undo (Ctrl+Z)".
  return key.isEmpty() ? text : text + QStringLiteral(" (") + key + QLatin1Char(')');
}

bool undoInTextField(bool redo) {
  QWidget* focus = QApplication::focusWidget();
  // The typed text lives in the spin box's inner line edit. If none is found, focus becomes null,
  // every cast below fails and the result is false.
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) focus = spin->findChild<QLineEdit*>();
  if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->isEditable()) focus = combo->lineEdit();
  // Read-only text (the transcript) is not being edited: the window's steps are meant.
  if (auto* line = qobject_cast<QLineEdit*>(focus); line && !line->isReadOnly()) {
    // True is returned even when the field has nothing left to step, so the window's stack stays
    // untouched.
    redo ? line->redo() : line->undo();
    return true;
  }
  if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly()) {
    redo ? text->redo() : text->undo();
    return true;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && !plain->isReadOnly()) {
    redo ? plain->redo() : plain->undo();
    return true;
  }
  return false;
}

void bindUndoKeys(QWidget& window, QUndoStack& stack, const EditorKeys& keys) {
  if (!keys) return;
  const auto bind = [&](std::string_view command, bool redo) {
    const QList<QKeySequence> sequences = keys(command);
    if (sequences.isEmpty()) return;
    // Apart from the toolbar's buttons: those are disabled with nothing to undo,
    // and a field's own undo must still be reached then.
    auto* action = new QAction(&window);
    action->setObjectName(QString::fromUtf8(command.data(), qsizetype(command.size())));
    action->setShortcuts(sequences);
    action->setShortcutContext(Qt::WindowShortcut);
    // With the stack as context, its destruction drops the connection, so the captured reference
    // is not used afterwards.
    QObject::connect(action, &QAction::triggered, &stack, [&stack, redo] {
      if (undoInTextField(redo)) return;
      redo ? stack.redo() : stack.undo();
    });
    window.addAction(action);
  };
  bind(EditorCommand::undo, false);
  bind(EditorCommand::redo, true);
}

}  // namespace brevanto
