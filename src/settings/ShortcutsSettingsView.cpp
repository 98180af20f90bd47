/*
 * Lists the global shortcuts as form rows, each with a recorder and a hidden note for a message. A
 * key press goes from ShortcutRecorder through its callback to record(), which hands it to the
 * application model and shows the sentence that comes back. reflect() then reads the shortcut from
 * the model again, so the field shows what the model holds and not what was pressed. The handlers
 * carry the shortcut's name and look the row up in editors_ when they run.
 */
#include "settings/ShortcutsSettingsView.h"

#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

// A recorder that ends with the first combination pressed, rather than waiting
// for up to four.
class ShortcutRecorder : public QKeySequenceEdit {
 public:
  using QKeySequenceEdit::QKeySequenceEdit;
  // May be left empty; a key press is then just recorded in the field.
  std::function<void(QKeyCombination)> recorded;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The base class goes first, because it is what puts the pressed combination into
    // keySequence().
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence keys = keySequence();
    // A press that leaves the sequence empty, such as a modifier alone, reports nothing and the
    // recorder keeps waiting.
    if (!keys.isEmpty() && recorded) recorded(keys[0]);
  }
};

}  // namespace

const std::array<ShortcutsSettingsView::Row, 4> ShortcutsSettingsView::kRows{{
    {ShortcutName::toggleRecording, "Start or stop recording"},
    {ShortcutName::togglePause, "Pause or resume"},
    {ShortcutName::addMarker, "Add a retake marker"},
    {ShortcutName::selectArea, "Select an area to record"},
}};

ShortcutsSettingsView::ShortcutsSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("shortcutsSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  auto* form = new SettingsForm(this);
  editors_.reserve(kRows.size());
  for (const Row& row : kRows) {
    const QString label = QString::fromUtf8(row.label);
    const QString id = QString::fromUtf8(row.name.name.data(), static_cast<qsizetype>(row.name.name.size()));
    auto* leading = new QWidget(form);
    auto* text = new QVBoxLayout(leading);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(3);
    text->addWidget(SettingsForm::title(label, {}, leading));
    auto* note = SettingsForm::caption({}, leading);
    note->setObjectName(id + QStringLiteral("Note"));
    note->hide();
    text->addWidget(note);
    auto* edit = new ShortcutRecorder(form);
    edit->setObjectName(id);
    edit->setAccessibleName(label);
    edit->setFixedWidth(150);
    form->addRow(leading, edit);
    // The row must be in editors_ before anything can be recorded, since record() finds it there
    // by name.
    editors_.push_back({row.name, edit, note});
    reflect(editors_.back());
    // Captures the name and not a pointer to the Editor, so the handler does not depend on where
    // the vector keeps its elements.
    edit->recorded = [this, name = row.name](QKeyCombination keys) { record(name, keys); };
    // Left empty: the row shows what holds again.
    connect(edit, &QKeySequenceEdit::editingFinished, this, [this, name = row.name] {
      if (Editor* e = editorOf(name)) reflect(*e);
    });
  }
  column->addWidget(form);
  column->addStretch(1);
}

ShortcutsSettingsView::Editor* ShortcutsSettingsView::editorOf(ShortcutName name) {
  for (Editor& e : editors_)
    if (e.name == name) return &e;
  return nullptr;
}

void ShortcutsSettingsView::record(ShortcutName name, QKeyCombination keys) {
  Editor* editor = editorOf(name);
  if (editor == nullptr) return;
  const AppModel::ShortcutChange change = app_.setGlobalShortcut(name, keys);
  editor->note->setText(QString::fromStdString(change.sentence));
  // An empty sentence means there is nothing to tell, and it also clears away the note of an
  // earlier attempt.
  editor->note->setVisible(!change.sentence.empty());
  // Recording ends with the first combination; the row then shows what holds.
  if (editor->edit->hasFocus()) editor->edit->clearFocus();
  reflect(*editor);
}

void ShortcutsSettingsView::reflect(Editor& editor) {
  const QKeySequence shown(app_.globalShortcut(editor.name));
  // Setting a sequence also resets the recorder's editing state, so it is done just when the field
  // differs.
  if (editor.edit->keySequence() != shown) editor.edit->setKeySequence(shown);
}

}  // namespace brevanto
