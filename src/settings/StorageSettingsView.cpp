/*
 * Draws the storage locations as rows and passes clicks on them back to the store and the
 * recorder. The constructor builds the fixed frame and ties change signals to rebuild, which
 * throws the rows away and makes new ones through row. The handlers don't touch the rows
 * themselves: they change the store and leave the redraw to its signals. Adding a folder and
 * confirming a removal go through window-modal dialogs that don't block, so their answers arrive
 * in later callbacks, when the list may already differ.
 */
#include "settings/StorageSettingsView.h"

#include <algorithm>

#include <QActionGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "capture/recorder/RecorderModel.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "storage/LocationRowFacts.h"
#include "storage/LocationStore.h"

namespace brevanto {

namespace {

// The colour is pasted into the style sheet as text, so a palette role such as palette(mid) works
// as well as a hex value.
QLabel* smallLabel(const QString& text, QWidget* parent, const QString& colour = QStringLiteral("palette(mid)")) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPixelSize(11);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1").arg(colour));
  return label;
}

const QString kAccent = QStringLiteral("#2f7cf6");
// The volume symbol's column and size in a row.
constexpr int kIconColumn = 28;
// A 20-pixel symbol in the 28-pixel column leaves 8 pixels before the text; the row's own layout
// spacing is 0.
constexpr int kIconSize = 20;

}  // namespace

StorageSettingsView::StorageSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("storageSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  auto* header = new QLabel(QStringLiteral("Locations"), this);
  QFont hf = header->font();
  hf.setWeight(QFont::DemiBold);
  header->setFont(hf);
  column->addWidget(header);
  // The rows get a widget and layout of their own, so rebuild can empty them without touching the
  // header or the footer.
  auto* list = new QWidget(this);
  list->setObjectName(QStringLiteral("locationRows"));
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  column->addWidget(list);
  auto* footer = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("Add Location\u2026"), this);
  add->setObjectName(QStringLiteral("addLocation"));
  connect(add, &QPushButton::clicked, this, &StorageSettingsView::chooseFolder);
  footer->addWidget(add);
  footer->addStretch(1);
  moveState_ = smallLabel({}, this);
  moveState_->setObjectName(QStringLiteral("moveState"));
  footer->addWidget(moveState_);
  column->addLayout(footer);
  refusal_ = smallLabel({}, this, QStringLiteral("#d9822b"));
  refusal_->setObjectName(QStringLiteral("addRefusal"));
  refusal_->setWordWrap(true);
  refusal_->hide();
  column->addWidget(refusal_);
  column->addStretch(1);

  LocationStore& store = app_.storage();
  // The braced list needs one element type, so a signal added here must have the same signature as
  // the others. The recorder's signals belong to another class and are connected separately.
  for (auto signal : {&LocationStore::locationsChanged, &LocationStore::volumesChanged,
                      &LocationStore::testingSpeedChanged, &LocationStore::activeMoveChanged,
                      &LocationStore::lastMoveErrorChanged, &LocationStore::defaultLocationIDChanged})
    connect(&store, signal, this, &StorageSettingsView::rebuild);
  RecorderModel& recorder = app_.recorder();
  connect(&recorder, &RecorderModel::presetChanged, this, &StorageSettingsView::rebuild);
  connect(&recorder, &RecorderModel::targetChanged, this, &StorageSettingsView::rebuild);
  connect(&recorder, &RecorderModel::camerasChanged, this, &StorageSettingsView::rebuild);
  // The signals report later changes only, so the first set of rows is made here.
  rebuild();
}

// Empties the row layout, fills it again from the store's current list, then sets the move line.
// takeAt returns null once the layout is empty, which ends the first loop.
void StorageSettingsView::rebuild() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // Later: the click that asked for the redraw may come from this very row.
    if (QWidget* w = item->widget()) {
      // deleteLater leaves the widget alive until control is back in the event loop. Hidden and
      // detached first, the old row can't show up beside the new ones in the meantime.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt hands the item over to the caller, and deleting the item does not delete its widget.
    delete item;
  }
  for (const StorageLocation& location : app_.storage().locations()) {
    QWidget* made = row(location);
    rows_->addWidget(made);
    // A widget given to an already visible parent starts out hidden. The call comes after
    // addWidget because row returns a widget without a parent, which would open as a window of its
    // own if shown earlier.
    made->show();
  }
  const LocationStore& store = app_.storage();
  // A running move takes precedence over the last error. One label serves both, so the colour is
  // set again in either case; with neither, the text is emptied.
  if (const auto& move = store.activeMove()) {
    moveState_->setStyleSheet(QStringLiteral("color: palette(mid)"));
    moveState_->setText(QStringLiteral("Moving %1 to %2\u2026")
                            .arg(QString::fromStdString(move->project), QString::fromStdString(move->destination)));
  } else if (const auto& error = store.lastMoveError()) {
    moveState_->setStyleSheet(QStringLiteral("color: #d9822b"));
    moveState_->setText(QStringLiteral("\u26a0 ") + QString::fromStdString(*error));
  } else {
    moveState_->clear();
  }
}

// Collects what the store and recorder know about the location, lets LocationRowFacts::of decide
// what to say and offer, and then lays that out. The returned widget has no parent; rebuild gives
// it one.
QWidget* StorageSettingsView::row(const StorageLocation& location) {
  LocationStore& store = app_.storage();
  LocationRowFacts::Input in;
  in.location = location;
  // A location with no volume entry leaves this field as the Input was created.
  if (auto it = store.volumes().find(location.id); it != store.volumes().end()) in.volume = it->second;
  in.isConnected = store.url(location).has_value();
  in.isDefault = location.id == store.defaultLocationID();
  in.isTestingSpeed = store.testingSpeed().contains(location.id);
  in.bytesPerSecond = app_.recorder().bytesPerSecond();
  in.preset = app_.recorder().preset();
  // Uses the rate read two lines above, so the route and the facts rest on the same figure.
  in.route = store.route(location, in.bytesPerSecond);
  const LocationRowFacts facts = LocationRowFacts::of(in);

  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("locationRow"));
  // The object name is the same for each row, so this property is what tells one row from another.
  row->setProperty("locationID", QString::fromStdString(location.id.text()));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(0);
  auto* icon = new QLabel(row);
  icon->setObjectName(QStringLiteral("volumeIcon"));
  icon->setProperty("symbol", QString::fromStdString(facts.icon));
  icon->setFixedWidth(kIconColumn);
  icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Palette and pixel ratio are taken from the view, as the new row has no parent yet to inherit
  // them from.
  icon->setPixmap(Symbols::pixmap(facts.icon, kIconSize,
                                  in.isConnected ? DesignColor::primary(palette()) : DesignColor::tertiary(palette()),
                                  devicePixelRatioF()));
  line->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  auto* name = new QLabel(QString::fromStdString(location.name), row);
  QFont nf = name->font();
  nf.setPixelSize(15);
  nf.setWeight(QFont::DemiBold);
  name->setFont(nf);
  if (!in.isConnected) name->setStyleSheet(QStringLiteral("color: palette(mid)"));
  title->addWidget(name);
  if (in.isDefault) {
    auto* badge = new QLabel(QStringLiteral("Default"), row);
    badge->setObjectName(QStringLiteral("defaultBadge"));
    badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(47,124,246,46); border-radius: 7px; padding: 1px "
                                        "6px; font-size: 10px; font-weight: 600")
                             .arg(kAccent));
    title->addWidget(badge);
  }
  title->addStretch(1);
  text->addLayout(title);
  auto* path = smallLabel({}, row);
  // The label is made empty first so that its own small font measures the text. A path wider than
  // 420 pixels loses its middle and keeps both ends; the tooltip has it whole.
  path->setText(path->fontMetrics().elidedText(QString::fromStdString(location.path), Qt::ElideMiddle, 420));
  path->setToolTip(QString::fromStdString(location.path));
  text->addWidget(path);
  auto* factsLine = smallLabel(QString::fromStdString(facts.facts), row);
  factsLine->setObjectName(QStringLiteral("facts"));
  text->addWidget(factsLine);
  auto* route = smallLabel(QString::fromStdString(facts.routeSentence), row,
                           facts.routeIsDirect ? QStringLiteral("palette(mid)") : kAccent);
  route->setObjectName(QStringLiteral("route"));
  text->addWidget(route);
  line->addLayout(text, 1);
  line->addSpacing(12);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  // The handlers below run long after this call, when the reference may no longer be valid, so
  // they capture a copy.
  const StorageLocation copy = location;
  if (facts.button != LocationRowFacts::Button::none) {
    const bool reconnect = facts.button == LocationRowFacts::Button::reconnect;
    auto* button = new QPushButton(reconnect ? QStringLiteral("Reconnect") : QStringLiteral("Make Default"), row);
    button->setObjectName(reconnect ? QStringLiteral("reconnect") : QStringLiteral("makeDefault"));
    button->setEnabled(facts.buttonEnabled);
    connect(button, &QPushButton::clicked, this, [this, copy, reconnect] {
      if (reconnect) {
        app_.storage().reconnect(copy);
        return;
      }
      // The new default is set before the recorder is asked to update its free space, so the
      // update runs with the new choice in place.
      app_.storage().setDefaultLocationID(copy.id);
      app_.recorder().updateFreeSpace();
    });
    controls->addWidget(button);
  }
  if (facts.hasMenu) {
    auto* more = new QToolButton(row);
    more->setObjectName(QStringLiteral("locationMenu"));
    more->setText(QStringLiteral("\u2026"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // setMenu does not take ownership; the button as parent is what deletes the menu along with
    // the row.
    auto* menu = new QMenu(more);
    menu->addSection(QStringLiteral("Recording"));
    // An action group is exclusive by default, so checking one mode unchecks the others.
    auto* modes = new QActionGroup(menu);
    const std::pair<StorageLocation::Mode, const char*> choices[] = {
        {StorageLocation::Mode::automatic, "Automatic"},
        {StorageLocation::Mode::direct, "Record directly"},
        {StorageLocation::Mode::recordThenMove, "Record to this computer first"}};
    for (const auto& [mode, choice] : choices) {
      QAction* a = menu->addAction(QString::fromUtf8(choice));
      a->setCheckable(true);
      a->setChecked(location.mode == mode);
      modes->addAction(a);
      // triggered does not fire for the setChecked call above, so building the menu doesn't write
      // the mode back. The mode is copied into the handler because the choices array ends with
      // this function.
      connect(a, &QAction::triggered, this, [this, copy, m = mode] { app_.storage().setMode(m, copy); });
    }
    QAction* test = menu->addAction(QStringLiteral("Test Speed"));
    test->setEnabled(facts.canTestSpeed);
    connect(test, &QAction::triggered, this, [this, copy] { app_.storage().testSpeed(copy); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove"));
    connect(remove, &QAction::triggered, this, [this, copy] { removeLocation(copy); });
    more->setMenu(menu);
    controls->addWidget(more);
  }
  line->addLayout(controls);
  line->setAlignment(controls, Qt::AlignTop | Qt::AlignRight);
  return row;
}

void StorageSettingsView::chooseFolder() {
  // Window-modal and not blocking: the settings window keeps drawing while it is open.
  auto* dialog = new QFileDialog(window(), QStringLiteral("Choose where Brevanto saves recordings: a folder on this "
                                                          "computer, an external drive, or a network share."));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use This Folder"));
  dialog->setWindowModality(Qt::WindowModal);
  // fileSelected is emitted when the dialog is accepted, so cancelling adds nothing. The dialog
  // then deletes itself on close, and no pointer to it is kept.
  connect(dialog, &QFileDialog::fileSelected, this, &StorageSettingsView::addFolder);
  dialog->open();
}

// An add counts as done when the result is true or the list changed length: going from 2 to 3
// entries hides the refusal even if the result is false.
void StorageSettingsView::addFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  const auto before = app_.storage().locations().size();
  const auto added = app_.storage().add(folder.toStdString());
  if (added || app_.storage().locations().size() != before) {
    refusal_->hide();
    return;
  }
  // Both markers are replaced in one pass, so a folder name that itself contains %2 stays as it
  // is. The line remains until a later add succeeds, since rebuild leaves it alone.
  refusal_->setText(
      QStringLiteral("%1 can't be used for recordings. %2").arg(folder, QString::fromStdString(added.refusal)));
  refusal_->show();
}

// With nothing waiting the location goes at once. Otherwise this returns while the question is
// still open, and the removal happens in the buttonClicked handler.
void StorageSettingsView::removeLocation(const StorageLocation& location) {
  const int waiting = app_.storage().waitingTakes(location);
  if (waiting == 0) {
    app_.storage().remove(location);
    return;
  }
  // Takes staged for the location are never moved once it is gone: say so first.
  const QString name = QString::fromStdString(location.name);
  auto* box = new QMessageBox(
      QMessageBox::Warning, QStringLiteral("Remove \u201C%1\u201D?").arg(name),
      waiting == 1 ? QStringLiteral("1 recording is waiting to be moved to \u201C%1\u201D.").arg(name)
                   : QStringLiteral("%1 recordings are waiting to be moved to \u201C%2\u201D.").arg(waiting).arg(name),
      QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("removeConfirmation"));
  box->setInformativeText(waiting == 1 ? QStringLiteral("It stays on this computer and is no longer moved.")
                                       : QStringLiteral("They stay on this computer and are no longer moved."));
  QPushButton* confirm = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
  box->addButton(QMessageBox::Cancel);
  // Pressing Enter keeps the location; removing it takes a deliberate choice of the other button.
  box->setDefaultButton(QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // The id alone is kept for the handler, as the location passed in may be gone by the time of the
  // answer.
  const Uuid id = location.id;
  connect(box, &QMessageBox::buttonClicked, this, [this, confirm, id](QAbstractButton* clicked) {
    if (clicked != confirm) return;
    // The list may have changed while the question was open.
    const auto& all = app_.storage().locations();
    const auto it = std::find_if(all.begin(), all.end(), [&](const StorageLocation& l) { return l.id == id; });
    // Passes the store's present entry, found by id; if the location has already gone, nothing is
    // done.
    if (it != all.end()) app_.storage().remove(*it);
  });
  box->open();
}

}  // namespace brevanto
