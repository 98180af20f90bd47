/*
 * Shows what the memory store holds (words, usual choices, notes) and lets the person add to it or
 * forget parts of it. Single edits pass through update() to the store, whose signals lead back to
 * refresh(); that rebuilds the word and note rows from nothing and rewrites the usual values in
 * place. The widgets therefore hold no state of their own beyond text still being typed. A failed
 * save shows one warning line, which stays until a later save from here succeeds. Because
 * refresh() throws rows away, their forget buttons queue the edit instead of running it inside the
 * click.
 */
#include "settings/MemorySettingsView.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/DesignTokens.h"
#include "design/ScrollAreas.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"
#include "memory/MemoryStore.h"
#include "model/exportpresets/ExportPreset.h"
#include "model/looks/CaptionLook.h"
#include "platform/desktop/FileReveal.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsParts.h"

namespace brevanto {

namespace {

constexpr std::string_view kLearnsFooter =
    "Corrections teach Brevanto your words; captions, cleanup and exports teach it your style. It stays on this "
    "computer. The assistant and connected agents read it so they work the way you like.";

// Cuts spaces and tabs only, while addNote() uses trimmed(), which takes every kind of white
// space. A lone no-break space thus enables the Add button and is dropped by addNote(). Text of
// blanks alone ends with first equal to last and gives an empty string.
QString trimmedBlanks(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
  while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
  return text.mid(first, last - first);
}

QToolButton* forgetButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  // refresh() looks up the usual rows' buttons by this name.
  button->setObjectName(QStringLiteral("forget"));
  button->setAutoRaise(true);
  button->setToolTip(QStringLiteral("Forget"));
  button->setAccessibleName(QStringLiteral("Forget"));
  button->setIconSize(QSize(14, 14));
  button->setIcon(QIcon(
      Symbols::pixmap("minus.circle", 14, DesignColor::secondary(parent->palette()), parent->devicePixelRatioF())));
  return button;
}

void clear(QVBoxLayout* rows) {
  // takeAt() hands the item over and returns null once the layout is empty, which ends the loop.
  // Deleting the item leaves its widget alive, so the widget is dealt with separately.
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden and detached now, so the old row is gone before its replacement is added; the
      // deletion itself waits for the event loop, as an event of the row may still be running.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// ---- the texts ----------------------------------------------------------------------

QString MemorySettingsView::heardAsLine(const CreatorMemory::Term& term) {
  // Two mishearings, swift and shift, give: not “swift”, “shift”.
  if (term.heardAs.empty()) return {};
  QStringList quoted;
  for (const std::string& heard : term.heardAs)
    quoted << QStringLiteral("\u201c") + QString::fromStdString(heard) + QStringLiteral("\u201d");
  return QStringLiteral("not ") + quoted.join(QStringLiteral(", "));
}

std::optional<QString> MemorySettingsView::captionsValue(const CreatorMemory::Preferences& preferences) {
  // No value means nothing learned yet; refresh() then shows a placeholder and hides the forget
  // button. The two functions below follow the same rule.
  if (!preferences.captions) return std::nullopt;
  return QString::fromStdString(preferences.captions->look().name);
}

std::optional<QString> MemorySettingsView::cleanupValue(const CreatorMemory::Preferences& preferences) {
  if (!preferences.cleanup) return std::nullopt;
  // With both parts on, the fillers come first and the pauses follow with their shortest length,
  // joined by a comma.
  QStringList parts;
  if (preferences.cleanup->fillers) parts << QStringLiteral("fillers");
  if (preferences.cleanup->pauses)
    parts << QStringLiteral("pauses over ") +
                 QString::fromStdString(formatShortDuration(preferences.cleanup->minPauseMs));
  return parts.join(QStringLiteral(", "));
}

std::optional<QString> MemorySettingsView::exportValue(const CreatorMemory::Preferences& preferences) {
  if (!preferences.exportPreset) return std::nullopt;
  // An id that matches no standard preset is shown as it is, so the choice stays visible and can
  // still be forgotten.
  for (const ExportPreset& preset : ExportPreset::standard())
    if (preset.id() == *preferences.exportPreset) return QString::fromStdString(preset.title());
  return QString::fromStdString(*preferences.exportPreset);
}

// ---- building -----------------------------------------------------------------------

MemorySettingsView::MemorySettingsView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), store_(app.memory()) {
  setObjectName(QStringLiteral("memorySettings"));
  // This callback and the next are read at the click, so one assigned later takes the place of
  // these defaults.
  reveal = [](const std::filesystem::path& file) { revealInFileManager(file); };
  confirmForget = [this] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Forget everything Brevanto has learned?"),
                    QStringLiteral("Your words, usual look and notes are removed. Recordings aren't touched."),
                    QMessageBox::Cancel, this);
    QPushButton* forget = box.addButton(QStringLiteral("Forget Everything"), QMessageBox::DestructiveRole);
    // Blocks in its own event loop. Escape or closing the box counts as Cancel, so only the
    // destructive button gives true.
    box.exec();
    return box.clickedButton() == forget;
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ClearScrollArea(Qt::Vertical, this);
  scroll->setObjectName(QStringLiteral("memoryScroll"));
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(18);
  // The section builders fill the member pointers used by refresh() and by the saveFailed handler,
  // so all of them must run before the connections and the first refresh() below.
  column->addWidget(learnSection(content));
  column->addWidget(listSection(content, QStringLiteral("Your words"), QStringLiteral("Add a name or term"), "word",
                                words_, wordRows_, newWord_, addWord_, &MemorySettingsView::addWord));
  column->addWidget(usualSection(content));
  column->addWidget(listSection(content, QStringLiteral("Notes"),
                                QStringLiteral("Add a note, e.g. \u201cMy channel teaches Swift to beginners\u201d"),
                                "note", notes_, noteRows_, newNote_, addNote_, &MemorySettingsView::addNote));
  column->addWidget(fileSection(content));
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // Changes made elsewhere, by the assistant for example, arrive the same way as those made in
  // this tab.
  connect(&store_, &MemoryStore::memoryChanged, this, [this] { refresh(); });
  connect(&store_, &MemoryStore::learnsChanged, this, [this] { refresh(); });
  connect(&store_, &MemoryStore::saveFailed, this, [this](const QString& reason) {
    saveFailure_->setText(qtext(kSaveFailedPrefix) + reason);
    saveFailure_->show();
  });
  refresh();
}

// Learning, and the line that says a save failed.
QWidget* MemorySettingsView::learnSection(QWidget* content) {
  auto* learnForm = new SettingsForm;
  learns_ = new QCheckBox(learnForm);
  learns_->setObjectName(QStringLiteral("learnsFromEdits"));
  learns_->setAccessibleName(QStringLiteral("Learn from my edits"));
  learnForm->addRow(SettingsForm::title(QStringLiteral("Learn from my edits"), {}, learnForm), learns_);
  connect(learns_, &QCheckBox::toggled, this, [this](bool on) { store_.setLearns(on); });
  saveFailure_ = orangeLine(QStringLiteral("memorySaveFailed"), nullptr);
  // The reason comes from outside this view and must not be read as markup.
  saveFailure_->setTextFormat(Qt::PlainText);
  saveFailure_->hide();
  return section(content, {}, learnForm, {SettingsForm::footer(qtext(kLearnsFooter), true), saveFailure_},
                 QStringLiteral("learnSection"));
}

// A list section: its rows, then an add row.
QWidget* MemorySettingsView::listSection(QWidget* content, const QString& header, const QString& placeholder,
                                         const char* name, SettingsForm*& form, QVBoxLayout*& rows, QLineEdit*& field,
                                         QPushButton*& add, void (MemorySettingsView::*action)(const QString&)) {
  // form, rows, field and add are references to the caller's members; refresh() later works
  // through the ones set here.
  form = new SettingsForm;
  auto* list = new QWidget(form);
  rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  // This must stay row 0 of the form: refresh() hides that row while the list is empty.
  form->addRow(list, nullptr);
  field = new QLineEdit(form);
  // The name word gives wordField, wordAdd and wordSection.
  field->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
  field->setPlaceholderText(placeholder);
  add = new QPushButton(QStringLiteral("Add"), form);
  add->setObjectName(QString::fromLatin1(name) + QStringLiteral("Add"));
  // An empty new field emits no textChanged, so the starting state is set by hand.
  add->setEnabled(false);
  QLineEdit* edit = field;
  QPushButton* button = add;
  connect(edit, &QLineEdit::textChanged, this,
          [button](const QString& text) { button->setEnabled(!trimmedBlanks(text).isEmpty()); });
  // The field is taken and emptied first; blank text then adds nothing.
  auto run = [this, edit, action] {
    const QString text = edit->text();
    edit->clear();
    // Only the check uses the trimmed text; the action gets it as typed.
    if (trimmedBlanks(text).isEmpty()) return;
    (this->*action)(text);
  };
  connect(button, &QPushButton::clicked, this, run);
  // Return works even while the button is disabled, which is why run checks for blanks again.
  connect(edit, &QLineEdit::returnPressed, this, run);
  form->addRow(field, add);
  return section(content, header, form, {}, QString::fromLatin1(name) + QStringLiteral("Section"));
}

// The usual look: captions, clean-up and export, each with a button that forgets it.
QWidget* MemorySettingsView::usualSection(QWidget* content) {
  auto* usualForm = new SettingsForm;
  const char* usualTitles[] = {"Captions", "Cleanup", "Export"};
  // The index ties things together: 0 is captions, 1 cleanup, 2 export, here, in the forget
  // handler and in the values array of refresh(). A new entry has to be added at the same place in
  // each.
  for (int i = 0; i < 3; ++i) {
    usual_[i] = new QWidget(usualForm);
    usual_[i]->setObjectName(QStringLiteral("usual.") + QString::fromLatin1(usualTitles[i]).toLower());
    auto* line = new QHBoxLayout(usual_[i]);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* value = new QLabel(usual_[i]);
    value->setObjectName(QStringLiteral("value"));
    value->setTextFormat(Qt::PlainText);
    value->setFont(DesignFont::body());
    auto* forget = forgetButton(usual_[i]);
    // Runs directly, without the queueing of the word and note rows, because refresh() only hides
    // this button and never deletes it.
    connect(forget, &QToolButton::clicked, this, [this, i] {
      update([i](CreatorMemory& memory) {
        if (i == 0) memory.preferences.captions.reset();
        if (i == 1) memory.preferences.cleanup.reset();
        if (i == 2) memory.preferences.exportPreset.reset();
      });
    });
    line->addWidget(value);
    line->addWidget(forget);
    usualForm->addRow(SettingsForm::title(QString::fromLatin1(usualTitles[i]), {}, usualForm), usual_[i]);
  }
  return section(content, QStringLiteral("Your usual"), usualForm, {}, QStringLiteral("usualSection"));
}

// The file, and forgetting.
QWidget* MemorySettingsView::fileSection(QWidget* content) {
  auto* fileForm = new SettingsForm;
  auto* show = new QPushButton(QStringLiteral("Show the File"), fileForm);
  show->setObjectName(QStringLiteral("showFile"));
  connect(show, &QPushButton::clicked, this, [this] { reveal(MemoryStore::fileURL(app_.supportFolder())); });
  auto* forget =
      destructiveButton(QStringLiteral("Forget Everything\u2026"), QStringLiteral("forgetEverything"), fileForm);
  forget->setFont(DesignFont::body());
  connect(forget, &QPushButton::clicked, this, [this] {
    // An empty callback forgets nothing.
    if (confirmForget && confirmForget()) forgetEverything();
  });
  fileForm->addRow(rowOf(fileForm, {show, nullptr, forget}), nullptr);
  return section(content, {}, fileForm, {}, QStringLiteral("fileSection"));
}

// ---- following the store ------------------------------------------------------------

void MemorySettingsView::update(const std::function<void(CreatorMemory&)>& change) {
  // A save that works again clears the line; one that fails shows it (saveFailed).
  if (store_.update(change)) saveFailure_->hide();
}

// The text is copied into the edit, so the edit doesn't depend on the caller's string.
void MemorySettingsView::addWord(const QString& text) {
  update([word = text.toStdString()](CreatorMemory& memory) { memory.addTerm(word); });
}

void MemorySettingsView::addNote(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  update([note = trimmed.toStdString()](CreatorMemory& memory) {
    CreatorMemory::Note added;
    // The id is what the forget button compares, so of two notes with the same text only the
    // chosen one goes.
    added.id = Uuid::random();
    added.text = note;
    // Shown under the note, in front of its date.
    added.source = "you";
    added.created = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    memory.notes.push_back(std::move(added));
  });
}

void MemorySettingsView::forgetEverything() {
  // Goes past update(), so it saves and clears the warning line itself. The page empties through
  // the store's signal, not here.
  store_.setMemory(CreatorMemory{});
  if (store_.save()) saveFailure_->hide();
}

void MemorySettingsView::refresh() {
  {
    // Without the blocker, setChecked() would send the value straight back to the store through
    // toggled. The braces end it before the lists are rebuilt.
    const QSignalBlocker quiet(learns_);
    learns_->setChecked(store_.learns());
  }
  const CreatorMemory& memory = store_.memory();
  const QColor secondary = DesignColor::secondary(palette());

  clear(wordRows_);
  for (const CreatorMemory::Term& term : memory.vocabulary) {
    // Created without a parent; adding it to the layout below gives it to the list widget.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("termRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* text = new QLabel(QString::fromStdString(term.text), row);
    text->setObjectName(QStringLiteral("termText"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(DesignFont::system(13, QFont::Medium));
    line->addWidget(text);
    if (!term.heardAs.empty()) {
      auto* heard = SettingsForm::caption(heardAsLine(term), row);
      heard->setObjectName(QStringLiteral("heardAs"));
      heard->setTextFormat(Qt::PlainText);
      heard->setWordWrap(false);
      line->addWidget(heard);
    }
    line->addStretch(1);
    auto* forget = forgetButton(row);
    // Lower-cased through QString so that letters beyond ASCII fold too: Émile and émile give the
    // same key. Forgetting one removes every entry that differs only in case.
    const std::string key = QString::fromStdString(term.text).toLower().toStdString();
    connect(forget, &QToolButton::clicked, this, [this, key] {
      // The edit leads to refresh(), which would detach this button while its click is still being
      // handled; queued, it runs after the handler returns. The key is captured by value because
      // the term it came from may be gone by then, and with this as context Qt drops the call if
      // the view is destroyed first.
      QMetaObject::invokeMethod(
          this,
          [this, key] {
            update([key](CreatorMemory& m) {
              std::erase_if(m.vocabulary, [&key](const CreatorMemory::Term& t) {
                return QString::fromStdString(t.text).toLower().toStdString() == key;
              });
            });
          },
          Qt::QueuedConnection);
    });
    line->addWidget(forget);
    wordRows_->addWidget(row);
  }
  // Hides the whole form row, as an empty list would still take up its place above the add row.
  words_->setRowVisible(0, !memory.vocabulary.empty());

  const std::optional<QString> values[] = {captionsValue(memory.preferences), cleanupValue(memory.preferences),
                                           exportValue(memory.preferences)};
  for (int i = 0; i < 3; ++i) {
    // These rows are built once in usualSection(), so their labels are found by name and updated
    // in place.
    auto* value = usual_[i]->findChild<QLabel*>(QStringLiteral("value"));
    value->setText(values[i].value_or(QStringLiteral("Not learned yet")));
    // Changes one colour on a copy of the label's own palette: a learned value is drawn in the
    // secondary colour, the placeholder in the fainter tertiary one.
    QPalette p = value->palette();
    p.setColor(QPalette::WindowText, values[i] ? secondary : DesignColor::tertiary(palette()));
    value->setPalette(p);
    usual_[i]->findChild<QToolButton*>(QStringLiteral("forget"))->setVisible(values[i].has_value());
  }

  clear(noteRows_);
  for (const CreatorMemory::Note& note : memory.notes) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("noteRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The stored instant is turned into local time before the day is taken; a note written just
    // after local midnight would otherwise show the neighbouring day in many time zones.
    const QDate created = QDateTime::fromSecsSinceEpoch(
                              std::chrono::duration_cast<std::chrono::seconds>(note.created.time_since_epoch()).count())
                              .toLocalTime()
                              .date();
    auto* texts = SettingsForm::titleWithCaption(QString::fromStdString(note.text),
                                                 QString::fromStdString(note.source) + QStringLiteral(" \u00b7 ") +
                                                     QLocale().toString(created, QStringLiteral("MMM d, yyyy")),
                                                 row);
    line->addWidget(texts, 1, Qt::AlignTop);
    auto* forget = forgetButton(row);
    // Copied, since note refers to an element of the store's list that the next edit may move or
    // erase.
    const Uuid id = note.id;
    connect(forget, &QToolButton::clicked, this, [this, id] {
      // Queued for the same reason as in the word rows.
      QMetaObject::invokeMethod(
          this,
          [this, id] {
            update([id](CreatorMemory& m) { std::erase_if(m.notes, [&id](const auto& n) { return n.id == id; }); });
          },
          Qt::QueuedConnection);
    });
    line->addWidget(forget, 0, Qt::AlignTop);
    noteRows_->addWidget(row);
  }
  notes_->setRowVisible(0, !memory.notes.empty());
}

}  // namespace brevanto
