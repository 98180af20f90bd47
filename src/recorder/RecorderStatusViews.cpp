/*
 * Builds the widgets of the recorder page's status area: the camera and microphone check, the idle
 * status, the countdown and the running take. The idle and running statuses connect the recorder's
 * signals to a refresh that reads the values again and rewrites the labels, so no signal has to
 * carry data and a refresh may run at any time. The countdown is handed its number from outside
 * and acts on the recorder only when clicked. The idle status has two panels, one before a take
 * and one for a saved take, and the recorder's last recording decides which is visible. The texts
 * and the choice of notice come from the plain functions of RecorderStatus.
 */
#include "recorder/RecorderStatusViews.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/PreRecording.h"
#include "capture/camera/CameraHub.h"
#include "capture/devices/Permissions.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "recorder/TakeReviewCard.h"
#include "storage/LocationRowFacts.h"
#include "storage/LocationStore.h"

namespace brevanto {
namespace {

// A review card that goes, hidden now and deleted later: a refresh may run inside one
// of the card's own slots (Take Two clears the last take), which still has the card
// to finish with.
void letGoOf(QWidget* card) {
  // Null is accepted, so refresh can call this whether or not there is a card. The caller must
  // replace its own pointer straight after, since the card is deleted once control is back in the
  // event loop.
  if (card == nullptr) return;
  card->hide();
  card->deleteLater();
}

// A string_view need not end in a zero byte, so the length is passed along; the texts are UTF-8
// and hold characters such as "…".
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont typeface(int pixels, QFont::Weight weight = QFont::Normal, bool fixedDigits = false) {
  // Figures that change while shown keep one width: the kit's fixed-digit face.
  QFont f = fixedDigits ? DesignFont::timecode() : DesignFont::body();
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

QLabel* label(const QString& text, const QFont& f, const QColor& colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// Only the text role changes; the rest of the label's palette stays as it was.
void colour(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

// Adds the leading stretch only. The caller must add another stretch after its last widget, or the
// contents sit at the right edge instead of the centre.
QHBoxLayout* centredRow(int spacing) {
  auto* row = new QHBoxLayout;
  row->setSpacing(spacing);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  return row;
}

}  // namespace

// ---- the pre-recording check row ----

PreRecordCheckRow::PreRecordCheckRow(RunCheck run, QWidget* parent) : QWidget(parent), run_(std::move(run)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* button = new QPushButton(this);
  button->setFlat(true);
  button->setFont(DesignFont::caption());
  button->setCursor(Qt::PointingHandCursor);
  button_ = button;
  column->addWidget(button_, 0, Qt::AlignHCenter);
  results_ = new QWidget(this);
  resultsLayout_ = new QVBoxLayout(results_);
  resultsLayout_->setContentsMargins(0, 0, 0, 0);
  resultsLayout_->setSpacing(2);
  // The full row's width, so that a wrapped sentence gets the height of its lines; its
  // lines are centred by their labels.
  column->addWidget(results_);
  connect(button_, &QAbstractButton::clicked, this, [this] {
    // The test keeps a second check from starting while one is waiting for its outcome.
    if (!checking_) check();  // not kept: it ends by itself
  });
  refresh();
}

// The row can be deleted while the check is awaited. The guarded pointer is therefore tested on
// resuming, before any member is touched, and the outcome is dropped if the row has gone.
QCoro::Task<> PreRecordCheckRow::check() {
  QPointer<PreRecordCheckRow> self(this);
  checking_ = true;
  // Refreshing before the wait disables the button, shows the listening text and takes away the
  // previous check's lines.
  refresh();
  PreRecordCheck outcome = co_await run_();
  if (!self) co_return;
  result_ = std::move(outcome);
  // The flag must be cleared before the refresh, because resultLines gives nothing while it is
  // set.
  checking_ = false;
  refresh();
}

// Empty before the first check and during a check; otherwise one line of praise when there are no
// issues, or one sentence per issue in the order of the result.
QStringList PreRecordCheckRow::resultLines() const {
  QStringList lines;
  if (checking_ || !result_) return lines;
  if (result_->issues.empty()) return {q(RecorderText::kLooksGood)};
  for (const auto issue : result_->issues) lines << q(PreRecordCheck::message(issue));
  return lines;
}

void PreRecordCheckRow::refresh() {
  button_->setText(q(checking_ ? RecorderText::kListening : RecorderText::kCheckButton));
  button_->setEnabled(!checking_);
  // Taking an item out of a layout frees neither the item nor its label, so both are deleted here;
  // otherwise old lines would stay on screen under the new ones.
  while (auto* item = resultsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QStringList lines = resultLines();
  // During a repeated check this still reflects the previous result, but there are no lines then
  // for it to colour.
  const bool good = result_ && result_->issues.empty();
  for (const auto& line : lines) {
    auto* l = label(line, DesignFont::caption(), good ? DesignColor::success() : DesignColor::warning(), results_);
    l->setWordWrap(true);
    resultsLayout_->addWidget(l);
  }
  results_->setVisible(!lines.isEmpty());
  if (!lines.isEmpty()) fadeIn(results_, Motion::appear);
}

// ---- the idle status ----

IdleStatus::IdleStatus(AppModel& app, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), app_(app), openWindow_(std::move(openWindow)) {
  const QPalette& palette = this->palette();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  before_ = new QWidget(this);
  auto* b = new QVBoxLayout(before_);
  b->setContentsMargins(0, 0, 0, 0);
  b->setSpacing(8);
  b->addWidget(
      label(q(RecorderText::kNewRecording), typeface(28, QFont::DemiBold), DesignColor::primary(palette), before_));
  dataRate_ = label({}, typeface(13, QFont::Medium, true), DesignColor::secondary(palette), before_);
  b->addWidget(dataRate_);
  auto* saveRow = centredRow(4);
  saveRow->addWidget(label(q(RecorderText::kSaveTo), typeface(11), DesignColor::tertiary(palette), before_));
  saveTo_ = new QToolButton(before_);
  saveTo_->setObjectName(QStringLiteral("saveToMenu"));
  saveTo_->setFont(typeface(11, QFont::Medium));
  saveTo_->setAutoRaise(true);
  // A click opens the menu at once; the button has no action of its own.
  saveTo_->setPopupMode(QToolButton::InstantPopup);
  saveTo_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  saveTo_->setIconSize(QSize(12, 12));
  saveTo_->setToolTip(QStringLiteral("Where recordings are saved"));
  // The colour is written with its alpha, so a translucent secondary colour stays so. The built-in
  // menu arrow is hidden because refresh appends an arrow to the location's name.
  saveTo_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 } "
                                        "QToolButton::menu-indicator { image: none; }")
                             .arg(DesignColor::secondary(palette).name(QColor::HexArgb)));
  auto* saveMenu = new QMenu(saveTo_);
  // Filled again at each opening, so the locations, their connection state and the tick are those
  // of that moment.
  connect(saveMenu, &QMenu::aboutToShow, this, [this, saveMenu] { fillSaveToMenu(*saveMenu); });
  saveTo_->setMenu(saveMenu);
  saveRow->addWidget(saveTo_);
  connect(&app.storage(), &LocationStore::defaultLocationIDChanged, this, &IdleStatus::refresh);
  connect(&app.storage(), &LocationStore::locationsChanged, this, &IdleStatus::refresh);
  connect(&app.storage(), &LocationStore::volumesChanged, this, &IdleStatus::refresh);
  // The phase decides both whether the save menu is enabled and whether a saved take's warning is
  // told.
  connect(&app.recorder(), &RecorderModel::phaseChanged, this, &IdleStatus::refresh);
  saveRow->addStretch();
  b->addLayout(saveRow);
  // The check keeps a reference to the app model, which must outlive this row.
  checkRow_ = new PreRecordCheckRow([&app]() { return runPreRecordCheck(app); }, before_);
  b->addWidget(checkRow_);
  column->addWidget(before_);

  after_ = new QWidget(this);
  auto* a = new QVBoxLayout(after_);
  a->setContentsMargins(0, 0, 0, 0);
  a->setSpacing(8);
  // An empty slot that holds the mascot's place; refresh creates the mascot once it knows which
  // one the take calls for.
  mascotSlot_ = new QVBoxLayout;
  mascotSlot_->setContentsMargins(0, 0, 0, 0);
  a->addLayout(mascotSlot_);
  a->addWidget(label("✓ " + q(RecorderText::kSaved), typeface(15, QFont::DemiBold), DesignColor::success(), after_));
  takeName_ = label({}, typeface(13), DesignColor::secondary(palette), after_);
  a->addWidget(takeName_);
  moving_ = new QWidget(after_);
  auto* movingRow = centredRow(8);
  moving_->setLayout(movingRow);
  auto* spinner = new QProgressBar(moving_);
  // A range of zero to zero makes the bar a busy indicator without a percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 6);
  movingRow->addWidget(spinner);
  movingText_ = label({}, typeface(11), DesignColor::secondary(palette), moving_);
  movingRow->addWidget(movingText_);
  movingRow->addStretch();
  a->addWidget(moving_);
  a->addSpacing(8);
  auto* buttons = centredRow(8);
  newRecording_ = new BVButton(q(RecorderText::kNewRecordingButton), BVButtonStyle::Kind::secondary, after_);
  showInFolder_ = new BVButton(q(RecorderText::kShowInFolder), BVButtonStyle::Kind::secondary, after_);
  openInEditor_ = new BVButton(q(RecorderText::kOpenInEditor), BVButtonStyle::Kind::primary, after_);
  for (auto* button : {newRecording_, showInFolder_, openInEditor_}) buttons->addWidget(button);
  buttons->addStretch();
  a->addLayout(buttons);
  column->addWidget(after_);

  noticeLabel_ = label({}, typeface(11), DesignColor::secondary(palette), this);
  noticeLabel_->setWordWrap(true);
  noticeLabel_->setContentsMargins(0, 8, 0, 0);
  column->addWidget(noticeLabel_);

  RecorderModel& r = app_.recorder();
  // The signal goes out before the take is cleared, so its receivers can still read it. The error
  // is cleared as well, because it is the first rule of idleNotice and would go on showing above
  // the fresh controls.
  connect(newRecording_, &QAbstractButton::clicked, this, [this, &r] {
    emit newRecordingRequested();
    r.setLastRecording(std::nullopt);
    r.setErrorMessage(std::nullopt);
  });
  // Return opens the take, as the default button would.
  auto* open = new QShortcut(QKeySequence(Qt::Key_Return), this);
  // Return works only while the focus is on this widget or inside it, so it does not take the key
  // from the rest of the window.
  open->setContext(Qt::WidgetWithChildrenShortcut);
  connect(open, &QShortcut::activated, this, [this] {
    // The shortcut also exists before a take and while a take is being moved; these two tests make
    // it do nothing then.
    if (after_->isVisible() && openInEditor_->isEnabled()) openInEditor_->click();
  });
  connect(showInFolder_, &QAbstractButton::clicked, this, [&r] { r.revealLastRecording(); });
  connect(openInEditor_, &QAbstractButton::clicked, this, [this, &r] {
    if (r.lastRecording() && openWindow_) openWindow_(SceneID::editor, r.lastRecording()->url);
  });

  // Everything refresh or the notice reads has its signal here. The braces need pointers of one
  // type, so a signal with other parameters has to be connected on its own.
  for (auto signal :
       {&RecorderModel::lastRecordingChanged, &RecorderModel::movingToChanged, &RecorderModel::errorMessageChanged,
        &RecorderModel::warningChanged, &RecorderModel::cameraIDChanged, &RecorderModel::captureMicrophoneChanged,
        &RecorderModel::presetChanged, &RecorderModel::cameraFilesChanged, &RecorderModel::freeBytesChanged,
        &RecorderModel::microphoneIDChanged, &RecorderModel::microphonesChanged,
        &RecorderModel::captureSystemAudioChanged, &RecorderModel::targetChanged, &RecorderModel::displaysChanged,
        &RecorderModel::windowsChanged})
    connect(&r, signal, this, &IdleStatus::refresh);
  for (auto signal : {&PermissionsModel::cameraChanged, &PermissionsModel::microphoneChanged})
    connect(&app_.permissions(), signal, this, &IdleStatus::refresh);
  refresh();
}

void IdleStatus::fillSaveToMenu(QMenu& menu) {
  menu.clear();
  LocationStore& store = app_.storage();
  for (const StorageLocation& location : store.locations()) {
    QString title = QString::fromStdString(location.name);
    // A location that is not connected is marked but can still be chosen.
    if (!store.url(location)) title += QStringLiteral(" \u2014 not connected");
    QAction* toggle = menu.addAction(title);
    toggle->setCheckable(true);
    toggle->setChecked(location.id == store.defaultLocationID());
    // Copied, because the handler runs long after the loop's reference to the location has ended.
    const Uuid id = location.id;
    connect(toggle, &QAction::triggered, this, [this, id](bool on) {
      // Clicking the current default unticks it and arrives here with false. Nothing is stored,
      // and the next opening of the menu builds the tick anew.
      if (!on) {  // the checked one stays checked
        refresh();
        return;
      }
      app_.storage().setDefaultLocationID(id);
      // Comes after the new default is set, so that the free space is worked out for the place
      // just chosen.
      app_.recorder().updateFreeSpace();
    });
  }
  menu.addSeparator();
  connect(menu.addAction(QStringLiteral("Add Location\u2026")), &QAction::triggered, this, [this] {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose where Brevanto saves recordings: a folder on this "
                                                            "computer, an external drive, or a network share."));
    // The dialog is opened without blocking and outlives this handler, so it deletes itself on
    // closing. Cancelling emits no fileSelected and changes nothing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use This Folder"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) { addSaveFolder(folder); });
    dialog->open();
  });
  connect(menu.addAction(QStringLiteral("Storage Settings\u2026")), &QAction::triggered, this, [this] {
    if (openWindow_) openWindow_(SceneID::settings, std::nullopt);
  });
}

void IdleStatus::addSaveFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  // Only a folder the store accepted becomes the default; if adding fails, the default stays as it
  // was.
  if (const auto added = app_.storage().add(folder.toStdString())) app_.storage().setDefaultLocationID(*added);
  app_.recorder().updateFreeSpace();
}

bool IdleStatus::showsSavedTake() const { return app_.recorder().lastRecording().has_value(); }

// The early return also ends a loop: refresh calls this for a new card, and a change here calls
// refresh again. That inner refresh finds the card already in place and builds no second one.
void IdleStatus::setTooShort(bool tooShort) {
  if (tooShort_ == tooShort) return;
  tooShort_ = tooShort;
  refresh();
}

QString IdleStatus::dataRate() const {
  const RecorderModel& r = app_.recorder();
  // An unknown remaining time is passed on as none, which leaves the line with the rate alone.
  const auto remaining = r.remainingRecordingTime();
  return QString::fromStdString(
      dataRateLine(r.bytesPerSecond(), remaining ? std::optional<double>(remaining->count()) : std::nullopt));
}

std::optional<IdleNotice> IdleStatus::notice() const {
  const RecorderModel& r = app_.recorder();
  std::optional<std::string> effect;
  // The effect is looked up only for a chosen camera; without one the notice has no effect to
  // report.
  if (r.cameraID()) effect = DeviceOption::activeEffect(r.camera().system(), r.cameraID());
  return idleNotice(idleNoticeInputs(r, app_.permissions().camera(), app_.permissions().microphone(), effect));
}

void IdleStatus::refresh() {
  const RecorderModel& r = app_.recorder();
  const bool saved = r.lastRecording().has_value();
  before_->setVisible(!saved);
  after_->setVisible(saved);
  if (!saved) {
    dataRate_->setText(dataRate());
    const LocationStore& store = r.storage();
    // The default location may have no entry among the volumes; it is then passed on as none.
    const auto volume = store.volumes().find(store.defaultLocationID());
    const std::string symbol = volumeSymbol(
        volume == store.volumes().end() ? std::nullopt : std::optional<VolumeInfo>(volume->second), "folder");
    saveTo_->setIcon(QIcon(Symbols::pixmap(symbol, 12, DesignColor::secondary(palette()), devicePixelRatioF())));
    saveTo_->setProperty("symbol", QString::fromStdString(symbol));
    saveTo_->setText(QString::fromStdString(store.defaultLocation().name) + QStringLiteral(" \u2195"));
    // The place can be changed only between takes.
    saveTo_->setEnabled(r.phase().isIdle());
    letGoOf(card_);
    card_ = nullptr;
    // Reset along with the card, so that the next take does not start with the errors mascot
    // because the last one was too short.
    tooShort_ = false;
  } else {
    const Mascot wanted = tooShort_ ? Mascot::errors : Mascot::celebrating;
    // Many signals lead here, so the mascot is replaced only when another kind is wanted; building
    // it at each refresh would start it over every time. Deleting a null mascot does nothing.
    if (!mascot_ || mascot_->mascot() != wanted) {
      delete mascot_;
      mascot_ = tooShort_ ? new MascotView(Mascot::errors, 96, after_) : new CelebratingMascot(96, after_);
      mascotSlot_->addWidget(mascot_, 0, Qt::AlignHCenter);
    }
    takeName_->setText(QString::fromStdString(takeName(*r.lastRecording())));
    moving_->setVisible(r.movingTo().has_value());
    if (r.movingTo()) movingText_->setText(q(RecorderText::kMovingTo) + QString::fromStdString(*r.movingTo()) + "…");
    // This also stops the Return shortcut, so a take cannot be opened from here until its move is
    // over.
    openInEditor_->setEnabled(!r.movingTo().has_value());
    // A new take gets a card of its own, with its state fresh.
    if (!card_ || card_->bundle() != r.lastRecording()->url) {
      letGoOf(card_);
      card_ = new TakeReviewCard(app_, r.lastRecording()->url, after_);
      connect(card_, &TakeReviewCard::deliveryMissingChanged, this, &IdleStatus::setTooShort);
      static_cast<QVBoxLayout*>(after_->layout())->addWidget(card_, 0, Qt::AlignHCenter);
      // The card may have known its state before the signal was connected, so the state is read
      // once here. With tooShort_ false and a card that reports true, this runs refresh once more
      // and swaps the mascot.
      setTooShort(card_->deliveryMissing());
    }
  }
  // A saved take's warning stands under its name, above the review card that may
  // reach below the window; before a take the notice stands under the controls.
  if (saved != noticeUnderTake_) {
    noticeUnderTake_ = saved;
    auto* column = static_cast<QBoxLayout*>(layout());
    auto* take = static_cast<QBoxLayout*>(after_->layout());
    // Removing the label from a layout that does not hold it does nothing, so both are asked
    // rather than tracking which one has it.
    column->removeWidget(noticeLabel_);
    take->removeWidget(noticeLabel_);
    if (saved)
      take->insertWidget(take->indexOf(moving_) + 1, noticeLabel_);
    else
      column->insertWidget(column->indexOf(after_) + 1, noticeLabel_);
  }
  const auto n = notice();
  // Set after the move, since a widget that changes its parent is hidden by Qt.
  noticeLabel_->setVisible(n.has_value());
  if (n) {
    noticeLabel_->setText(QString::fromStdString(n->text));
    colour(noticeLabel_, n->warning ? DesignColor::warning() : DesignColor::secondary(palette()));
  }
}

// ---- the countdown ----

CountdownStatus::CountdownStatus(RecorderModel& recorder, int remaining, QWidget* parent)
    : QAbstractButton(parent), recorder_(recorder), remaining_(remaining) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QString::fromStdString(countdownAccessibleName(remaining_)));
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A click that lands after the countdown has ended finds no task and does nothing.
    if (recorder_.hasCountdownTask()) recorder_.cancelCountdownTask();
  });
}

void CountdownStatus::setRemaining(int remaining) {
  // A repeated number causes neither a repaint nor a new accessible name.
  if (remaining_ == remaining) return;
  remaining_ = remaining;
  setAccessibleName(QString::fromStdString(countdownAccessibleName(remaining_)));
  update();
}

QSize CountdownStatus::sizeHint() const { return {420, 150}; }

void CountdownStatus::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Fixed-width digits keep the number from shifting sideways as it counts down.
  const QFont number = typeface(88, QFont::DemiBold, true);
  const QFont line = typeface(13);
  const QFont caption = DesignFont::caption();
  const int numberHeight = QFontMetrics(number).height();
  const int lineHeight = QFontMetrics(line).height();
  const int captionHeight = QFontMetrics(caption).height();
  const int total = numberHeight + 8 + lineHeight + 8 + captionHeight;
  // Centres the three lines as one block. With heights of 104, 16 and 14 the total is 150; in a
  // widget 200 high the number starts at 25, the line at 137 and the caption at 161, which leaves
  // 25 below.
  int y = (height() - total) / 2;
  p.setPen(DesignColor::primary(palette()));
  p.setFont(number);
  p.drawText(QRect(0, y, width(), numberHeight), Qt::AlignCenter, QString::number(remaining_));
  y += numberHeight + 8;
  p.setFont(line);
  p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignCenter, q(RecorderText::kBreathe));
  y += lineHeight + 8;
  p.setFont(caption);
  p.setPen(DesignColor::secondary(palette()));
  p.drawText(QRect(0, y, width(), captionHeight), Qt::AlignCenter, q(RecorderText::kClickToStart));
}

// ---- the running take ----

RecordingStatus::RecordingStatus(RecorderModel& recorder, QWidget* parent) : QWidget(parent), recorder_(recorder) {
  const QPalette& palette = this->palette();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* top = centredRow(8);
  // This must match the 18 in paintEvent, where the dot takes 10 and the gap to the digits 8.
  top->addSpacing(18);  // room for the dot, painted left of the time
  elapsed_ = label({}, typeface(56, QFont::Medium, true), DesignColor::primary(palette), this);
  top->addWidget(elapsed_);
  top->addStretch();
  column->addLayout(top);
  auto* figures = centredRow(12);
  const QFont figureFont = typeface(13, QFont::Medium);
  state_ = label({}, figureFont, DesignColor::secondary(palette), this);
  bytes_ = label({}, figureFont, DesignColor::secondary(palette), this);
  markers_ = label({}, figureFont, DesignColor::secondary(palette), this);
  dropped_ = label({}, figureFont, DesignColor::warning(), this);
  for (auto* l : {state_, bytes_, markers_, dropped_}) figures->addWidget(l);
  figures->addStretch();
  column->addLayout(figures);
  warning_ = label({}, DesignFont::caption(), DesignColor::warning(), this);
  warning_->setWordWrap(true);
  warning_->setContentsMargins(0, 4, 0, 0);
  column->addWidget(warning_);
  for (auto signal : {&RecorderModel::statsChanged, &RecorderModel::markerCountChanged, &RecorderModel::warningChanged})
    connect(&recorder_, signal, this, &RecordingStatus::refresh);
  connect(&recorder_, &RecorderModel::phaseChanged, this, &RecordingStatus::refresh);
  refresh();
}

// Keeps the row as a member because paintEvent picks the dot's colour from it.
void RecordingStatus::refresh() {
  row_ = recordingRow(recorder_.phase(), recorder_.stats(), recorder_.markerCount());
  elapsed_->setText(QString::fromStdString(row_.elapsed));
  state_->setText(QString::fromStdString(row_.state));
  bytes_->setText(QString::fromStdString(row_.bytes));
  // A hidden label takes no room, so the remaining figures close up and stay centred.
  markers_->setVisible(row_.markers.has_value());
  markers_->setText(QString::fromStdString(row_.markers.value_or("")));
  dropped_->setVisible(row_.dropped.has_value());
  dropped_->setText(QString::fromStdString(row_.dropped.value_or("")));
  // Read before the visibility changes. Refresh runs at each change of the stats, and without this
  // the warning would fade in again every time.
  const bool hadWarning = warning_->isVisible();
  warning_->setVisible(recorder_.warning().has_value());
  if (recorder_.warning()) {
    warning_->setText("⚠ " + QString::fromStdString(*recorder_.warning()));
    if (!hadWarning) fadeIn(warning_, Motion::appear);
  }
  // The whole status is read out as one name, in the order on screen, leaving out the markers and
  // dropped frames when there are none.
  QStringList parts{QString::fromStdString(row_.elapsed), state_->text(), bytes_->text()};
  if (row_.markers) parts << markers_->text();
  if (row_.dropped) parts << dropped_->text();
  setAccessibleName(parts.join(", "));
  // The labels repaint themselves, but the dot is painted by this widget and has to follow the
  // pause and the width of the time.
  update();
}

void RecordingStatus::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(row_.paused ? DesignColor::secondary(palette()) : DesignColor::live());
  const QRect time = elapsed_->geometry();
  const int textWidth = elapsed_->fontMetrics().horizontalAdvance(elapsed_->text());
  // Measured from the text, not the label's edge, as the label may be wider than its centred text.
  // With the centre at 200 and a text 120 wide the dot starts at 122 and ends at 132, 8 before the
  // digits at 140.
  const int left = time.center().x() - textWidth / 2 - 18;
  p.drawEllipse(QRectF(left, time.center().y() - 5, 10, 10));
}

}  // namespace brevanto
