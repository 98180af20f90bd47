/*
 * Draws a tool button's menu from a model's items and opens the dialogs that collect a name, a
 * length, example files or a rating before handing them to that model. Opening the menu draws what
 * the model already holds and then asks for a reload, and the model's changed signal draws it
 * again. Clicks reach the model directly or through a dialog that answers later, so handlers carry
 * their own copy of the version they act on. Teaching a style takes two steps that share
 * examples_: the file pick fills it, and confirming the style name sends it.
 */
#include "editor/VersionsMenu.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "editor/ToolbarIcon.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An item that reads as text, not as a choice.
void addLine(QMenu* menu, const std::string& text) {
  QAction* line = menu->addAction(QString::fromStdString(text));
  line->setEnabled(false);
}

}  // namespace

VersionsMenu::VersionsMenu(EditorModel& model, QUndoStack* undo, VersionsMenuModel::Environment environment,
                           QWidget* parent)
    : QToolButton(parent), model_(std::make_unique<VersionsMenuModel>(model, undo, std::move(environment))) {
  setObjectName(QStringLiteral("versions"));
  setText(qtext(VersionsMenuModel::kLabel));
  setToolTip(qtext(VersionsMenuModel::kHelp));
  setIcon(ToolbarIcon::icon(VersionsMenuModel::kSymbol, palette().color(QPalette::WindowText), 2));
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize({ToolbarIcon::kFrame, ToolbarIcon::kFrame});
  // A press opens the menu at once; the button has no click action of its own.
  setPopupMode(QToolButton::InstantPopup);
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("versionsMenu"));
  menu_->setToolTipsVisible(true);
  setMenu(menu_);
  // The list is read each time the menu opens; it redraws when the reading lands.
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    // Drawn before the reload, so the menu opens with the items already known instead of waiting
    // for the new reading.
    rebuild();
    model_->reload();
  });
  connect(model_.get(), &VersionsMenuModel::changed, this, &VersionsMenu::rebuild);
  rebuild();
}

VersionsMenu::~VersionsMenu() = default;

// Redraws the whole menu from the model. It runs from the constructor, on each opening and on each
// change, so no QAction or submenu pointer may be kept across calls.
void VersionsMenu::rebuild() {
  // The submenus of the last drawing go with their actions.
  for (QMenu* old : menu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
    // The old submenu remains a child of the menu until the event loop deletes it. Emptying its
    // name keeps a lookup by object name from finding it instead of its replacement.
    old->setObjectName({});
    // Deletion is deferred because a redraw can be reached from one of this submenu's own actions,
    // whose signal is then still being delivered.
    old->deleteLater();
  }
  menu_->clear();
  for (const auto& item : model_->items()) {
    switch (item.kind) {
      case VersionsMenuModel::Item::Kind::action: {
        QAction* action = menu_->addAction(QString::fromStdString(item.label));
        action->setObjectName(QString::fromStdString(item.id));
        action->setEnabled(item.enabled);
        // The id picks the handler. An id without a branch here is drawn but does nothing when
        // chosen, so a new action in the model needs its branch too.
        if (item.id == "save")
          connect(action, &QAction::triggered, this, [this] { askName(); });
        else if (item.id == "condense")
          connect(action, &QAction::triggered, this, [this] { askMinutes(); });
        else if (item.id == "make")
          connect(action, &QAction::triggered, this, [this] { model_->makeInstantVersions(); });
        else if (item.id == "teach")
          connect(action, &QAction::triggered, this, [this] { pickExamples(); });
        break;
      }
      case VersionsMenuModel::Item::Kind::line:
        addLine(menu_, item.label);
        break;
      case VersionsMenuModel::Item::Kind::section:
        menu_->addSection(QString::fromStdString(item.label));
        break;
      case VersionsMenuModel::Item::Kind::version: {
        const auto& versions = model_->versions();
        const auto found =
            std::find_if(versions.begin(), versions.end(), [&](const EditVersion& v) { return v.id == item.id; });
        // An item whose id is not among the model's versions gets no submenu, and drawing goes on
        // with the next item.
        if (found == versions.end()) break;
        // A copy, since the handlers below run long after this loop, when a reload may have
        // replaced the list that found points into.
        const EditVersion version = *found;
        QMenu* sub = menu_->addMenu(QString::fromStdString(item.label));
        sub->setObjectName(QString::fromStdString("version:" + version.id));
        for (const auto& entry : model_->entries(version)) {
          if (entry.kind == VersionsMenuModel::Entry::Kind::line) {
            addLine(sub, entry.label);
            continue;
          }
          QAction* action = sub->addAction(QString::fromStdString(entry.label));
          action->setObjectName(QString::fromStdString(entry.id));
          if (entry.destructive) action->setProperty("destructive", true);
          // As with the items above, the entry's id picks the handler, and each handler holds its
          // own copy of the version.
          if (entry.id == "restore")
            connect(action, &QAction::triggered, this, [this, version] { model_->restore(version); });
          else if (entry.id == "delete")
            connect(action, &QAction::triggered, this, [this, version] { model_->remove(version); });
          else if (entry.id == "rate")
            connect(action, &QAction::triggered, this, [this, version] { askRating(version); });
          else if (entry.id == "revise")
            connect(action, &QAction::triggered, this, [this, version] {
              if (const auto style = VersionsMenuModel::styleOf(version)) model_->revise(*style);
            });
        }
        break;
      }
    }
  }
}

// Builds a dialog with one text field and returns as soon as it is shown; the answer arrives later
// through confirmed, and cancelling calls nothing. The field's text is passed on as typed, even
// when empty, so checking it is left to the receiver. The dialog deletes itself on closing, so the
// returned pointer must not be used after that.
QDialog* VersionsMenu::alert(std::string_view title, std::string_view message, std::string_view fieldLabel,
                             std::string_view prompt, const QString& text, std::string_view confirm,
                             std::function<void(const QString&)> confirmed) {
  auto* dialog = new QDialog(window());
  dialog->setObjectName(qtext(title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(qtext(title));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(10);
  auto* heading = new QLabel(qtext(title));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  column->addWidget(heading);
  auto* note = new QLabel(qtext(message));
  note->setWordWrap(true);
  note->setMinimumWidth(300);
  column->addWidget(note);
  auto* label = new QLabel(qtext(fieldLabel));
  column->addWidget(label);
  auto* field = new QLineEdit(text);
  field->setObjectName(QStringLiteral("field"));
  field->setPlaceholderText(qtext(prompt));
  field->setAccessibleName(qtext(fieldLabel));
  label->setBuddy(field);
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(qtext(confirm), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("confirm"));
  // Return in the field confirms.
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(qtext(VersionsMenuModel::kCancelButton), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  // Without this, Cancel would become the default button whenever it has the focus, and Return
  // would then cancel.
  cancel->setAutoDefault(false);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The field belongs to the dialog that sends this signal, so the captured pointer is still valid
  // here. With this object as context, nothing is called once the menu button is gone.
  connect(dialog, &QDialog::accepted, this, [field, confirmed = std::move(confirmed)] { confirmed(field->text()); });
  // Shows the dialog without blocking, unlike exec, so the lines below still run while it is open.
  dialog->open();
  field->setFocus();
  // A proposed text, such as the minutes in askMinutes, is selected so that typing replaces it.
  field->selectAll();
  return dialog;
}

QDialog* VersionsMenu::askName() {
  return alert(VersionsMenuModel::kSaveTitle, VersionsMenuModel::kSaveMessage, VersionsMenuModel::kNameLabel,
               VersionsMenuModel::kNamePrompt, {}, VersionsMenuModel::kSaveButton,
               [this](const QString& name) { model_->saveVersion(name.toStdString()); });
}

// The field starts with the model's proposed number, but the answer goes back as text; nothing
// here parses it or checks its range.
QDialog* VersionsMenu::askMinutes() {
  return alert(VersionsMenuModel::kCondenseTitle, VersionsMenuModel::kCondenseMessage, VersionsMenuModel::kMinutesLabel,
               {}, QString::number(model_->proposedMinutes()), VersionsMenuModel::kCondenseButton,
               [this](const QString& minutes) { model_->condense(minutes.toStdString()); });
}

// Gets the example files from chooseExamples when that is set, otherwise from a file dialog, then
// opens the name dialog. Returns the files taken on, without waiting for the name; the result is
// empty when nothing was picked.
std::vector<std::filesystem::path> VersionsMenu::pickExamples() {
  std::vector<std::filesystem::path> files;
  if (chooseExamples) {
    files = chooseExamples();
  } else {
    QFileDialog dialog(window(), qtext(VersionsMenuModel::kPickMessage));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, qtext(VersionsMenuModel::kPickButton));
    // One filter of every kind of video, so the person sees all their videos at once
    // (one filter per type would show only the first type's files), from their Videos
    // folder rather than wherever the program was started.
    QStringList patterns;
    // Different types can share a file pattern, so each pattern is added once. With *.mp4 and
    // *.mkv the filter below reads "Videos (*.mp4 *.mkv)".
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
      if (type.name().startsWith(QStringLiteral("video/")))
        for (const QString& pattern : type.globPatterns())
          if (!patterns.contains(pattern)) patterns << pattern;
    dialog.setNameFilters({QStringLiteral("Videos (%1)").arg(patterns.join(u' ')), QStringLiteral("All files (*)")});
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    // This call blocks until the person answers; a cancelled dialog leaves files empty.
    if (dialog.exec() == QDialog::Accepted)
      for (const QString& file : dialog.selectedFiles()) files.emplace_back(file.toStdString());
  }
  // Returning here keeps the examples_ of an earlier pick and opens no name dialog.
  if (files.empty()) return files;
  // Only the first kMostExamples files are kept, in the order they were given; the others are
  // dropped without a message.
  if (files.size() > VersionsMenuModel::kMostExamples) files.resize(VersionsMenuModel::kMostExamples);
  // Must be set before askStyleName, which puts the number of files into its message.
  examples_ = files;
  askStyleName();
  return files;
}

// Expects examples_ to be filled. The handler reads it on confirmation, not on opening, so it must
// not change while the dialog is open.
QDialog* VersionsMenu::askStyleName() {
  return alert(VersionsMenuModel::kStyleTitle, VersionsMenuModel::teachMessage(examples_.size()),
               VersionsMenuModel::kNameLabel, VersionsMenuModel::kStylePrompt, {}, VersionsMenuModel::kTeachButton,
               [this](const QString& name) { model_->teach(name.toStdString(), examples_); });
}

// Built apart from alert because it has three confirming buttons, each with its own rating, where
// alert offers a single one. It also returns at once and deletes itself on closing.
QDialog* VersionsMenu::askRating(const EditVersion& version) {
  auto* dialog = new QDialog(window());
  dialog->setObjectName(qtext(VersionsMenuModel::kRateTitle));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(qtext(VersionsMenuModel::kRateTitle));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(10);
  auto* heading = new QLabel(qtext(VersionsMenuModel::kRateTitle));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  column->addWidget(heading);
  auto* note = new QLabel(qtext(VersionsMenuModel::kRateMessage));
  note->setWordWrap(true);
  // As wide as its one line where that is not too wide, so no word is left alone below.
  note->setMinimumWidth(std::clamp(note->fontMetrics().horizontalAdvance(note->text()) + 2, 300, 480));
  column->addWidget(note);
  auto* label = new QLabel(qtext(VersionsMenuModel::kCommentLabel));
  column->addWidget(label);
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("field"));
  field->setPlaceholderText(qtext(VersionsMenuModel::kCommentPrompt));
  field->setAccessibleName(qtext(VersionsMenuModel::kCommentLabel));
  label->setBuddy(field);
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  // Each row holds the button's text, its object name and the rating it sends, so "Great" sends 5,
  // "OK" sends 3 and "Not right" sends 1.
  const struct {
    const char* label;
    const char* name;
    int rating;
  } choices[] = {{"Great", "great", 5}, {"OK", "ok", 3}, {"Not right", "notRight", 1}};
  for (const auto& choice : choices) {
    QPushButton* b = buttons->addButton(QString::fromUtf8(choice.label), QDialogButtonBox::AcceptRole);
    b->setObjectName(QString::fromUtf8(choice.name));
    b->setAutoDefault(false);
    const int rating = choice.rating;
    // Connected per button, since the box's accepted signal does not tell which button was
    // pressed. The handler closes the dialog itself, so accepted is left unconnected.
    connect(b, &QPushButton::clicked, dialog, [this, dialog, field, version, rating] {
      // Copied out before accept, because closing the dialog leads to its deletion, and the field
      // goes with it.
      const std::string comment = field->text().toStdString();
      dialog->accept();  // closes the alert first, as a rating is sent
      model_->rate(version, rating, comment);
    });
  }
  QPushButton* cancel = buttons->addButton(qtext(VersionsMenuModel::kCancelButton), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  // Cancel closes the dialog without rating; a typed comment is lost.
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  dialog->open();
  field->setFocus();
  return dialog;
}

}  // namespace brevanto
