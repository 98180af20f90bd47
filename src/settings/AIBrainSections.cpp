/*
 * Builds two settings sections whose controls write to the app's settings the moment the person
 * uses them. The creator brain section also waits on two coroutines, a search for Pi and a run of
 * the brain's tool, and both return through a QPointer since the section may be gone by then.
 * appeared() shows the stored values again and starts the search, and hiding the section makes
 * that search stale. A run is tracked apart from this: its answer is shown as long as the section
 * exists, hidden or not.
 */
#include "settings/AIBrainSections.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/AppModel.h"
#include "app/InstantVersions.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "config/Settings.h"
#include "memory/CreatorBrain.h"
#include "platform/async/OffMainThread.h"
#include "settings/SettingsForm.h"
#include "settings/StatusLine.h"

namespace brevanto {

namespace {

// Takes the length from the view, whose text need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// ---- instant versions -------------------------------------------------------------

InstantVersionsSection::InstantVersionsSection(AppModel& app, QWidget* parent)
    : AISettingsSection(QString(), parent), app_(app) {
  setObjectName(QStringLiteral("instantVersionsSection"));
  toggle_ = new QCheckBox(form());
  toggle_->setObjectName(QStringLiteral("instantVersions"));
  toggle_->setAccessibleName(QString::fromLatin1(kTitle));
  form()->addRow(SettingsForm::titleWithCaption(QString::fromLatin1(kTitle), QString::fromLatin1(kNote), form()),
                 toggle_);
  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { app_.settings().set(kInstantVersionsAutoKey, on); });
  // The stored value is loaded after the connection is made, so it relies on the blocker in
  // appeared().
  appeared();
}

void InstantVersionsSection::appeared() {
  // The box starts unchecked, so loading "on" would emit toggled and write a key the person never
  // set.
  const QSignalBlocker quiet(toggle_);
  // A key never written counts as on.
  toggle_->setChecked(app_.settings().boolean(kInstantVersionsAutoKey, true));
}

// ---- creator brain ----------------------------------------------------------------

CreatorBrainSection::CreatorBrainSection(AppModel& app, ToolRegistry& tools, LocatePi locatePi, QWidget* parent)
    : AISettingsSection(QStringLiteral("Creator brain"), parent),
      app_(app),
      tools_(tools),
      locatePi_(std::move(locatePi)) {
  setObjectName(QStringLiteral("creatorBrainSection"));
  SettingsForm* rows = form();

  modelPicker_ = new QComboBox(rows);
  modelPicker_->setObjectName(QStringLiteral("brainModel"));
  modelPicker_->setAccessibleName(QStringLiteral("Thinks with"));
  modelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  rows->addRow(SettingsForm::title(QStringLiteral("Thinks with"), {}, rows), modelPicker_);

  runtimePicker_ = new QComboBox(rows);
  runtimePicker_->setObjectName(QStringLiteral("brainRuntime"));
  runtimePicker_->setAccessibleName(QStringLiteral("Runs on"));
  runtimePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The order fixes the rows: showRuntime() writes its titles to row 0 for builtin and row 1 for
  // Pi. The titles are left empty until then, and the raw value kept as item data is what is
  // stored and looked up.
  for (const BrainRuntime runtime : {BrainRuntime::builtin, BrainRuntime::pi})
    runtimePicker_->addItem(QString(), qtext(CreatorBrain::rawValue(runtime)));
  auto* runtimeCell = new QWidget(rows);
  auto* runtimeColumn = new QVBoxLayout(runtimeCell);
  runtimeColumn->setContentsMargins(0, 0, 0, 0);
  runtimeColumn->setSpacing(3);
  runtimeColumn->addWidget(SettingsForm::title(QStringLiteral("Runs on"), {}, runtimeCell));
  note_ = SettingsForm::caption(QString(), runtimeCell);
  note_->setObjectName(QStringLiteral("brainNote"));
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  runtimeColumn->addWidget(note_);
  rows->addRow(runtimeCell, runtimePicker_);

  auto* action = new QWidget(rows);
  auto* line = new QHBoxLayout(action);
  line->setContentsMargins(0, 0, 0, 0);
  runButton_ = new QPushButton(QStringLiteral("Run now"), action);
  runButton_->setObjectName(QStringLiteral("brainRun"));
  runButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  status_ = statusLine(action);
  status_->setObjectName(QStringLiteral("brainStatus"));
  line->addWidget(runButton_);
  // A stretch of 100 against the spacer's 1 gives a visible line about 99 percent of the spare
  // width.
  line->addWidget(status_, 100);
  // Keeps the button at the leading edge while there is no line.
  line->addStretch(1);
  runRow_ = rows->addRow(action, nullptr);

  // activated fires for the person's choices and not for changes made in code, so refilling the
  // picker writes no setting.
  connect(modelPicker_, &QComboBox::activated, this, [this](int index) {
    app_.settings().set(CreatorBrain::kModelKey, modelPicker_->itemData(index).toString());
  });
  connect(runtimePicker_, &QComboBox::activated, this, [this](int index) {
    app_.settings().set(CreatorBrain::kRuntimeKey, runtimePicker_->itemData(index).toString());
    // Reads back the setting just written, so the note follows the choice at once.
    showRuntime();
  });
  connect(runButton_, &QPushButton::clicked, this, &CreatorBrainSection::runBrain);
  fillModels();
  showRuntime();
}

void CreatorBrainSection::appeared() {
  fillModels();
  showRuntime();
  // The pass can only be started once the registry holds it.
  form()->setRowVisible(runRow_, tools_.contains(kRunTool));
  // The raised number goes with the search. From 0, showing gives 1, hiding 2 and showing again 3,
  // so an answer that carries 1 is dropped even though the section is visible.
  lookForPi(QPointer<CreatorBrainSection>(this), locatePi_, ++appearance_);
}

void CreatorBrainSection::hideEvent(QHideEvent* event) {
  AISettingsSection::hideEvent(event);
  // The look-up ends with the section; a late answer is dropped.
  ++appearance_;
}

void CreatorBrainSection::fillModels() {
  const QSignalBlocker quiet(modelPicker_);
  modelPicker_->clear();
  modelPicker_->addItem(QString::fromLatin1(kSameAsAssistant), QString());
  for (const ChatModel::ModelChoice& choice : ChatModel::ModelChoice::available({}))
    modelPicker_->addItem(QString::fromStdString(choice.title), QString::fromStdString(choice.id()));
  // A stored id no longer offered leaves the picker without a selection and the
  // setting as it is.
  const QString stored = QString::fromStdString(app_.settings().text(CreatorBrain::kModelKey, ""));
  modelPicker_->setCurrentIndex(modelPicker_->findData(stored));
}

// Draws the row from the stored choice and piPath_. Until a search has found Pi it reads as not
// installed but can still be picked, and the note then tells how to install it.
void CreatorBrainSection::showRuntime() {
  const std::string stored = app_.settings().text(CreatorBrain::kRuntimeKey, "builtin");
  runtimePicker_->setItemText(0, QString::fromLatin1(kBuiltinTitle));
  runtimePicker_->setItemText(1, piPath_ ? QStringLiteral("Pi") : QStringLiteral("Pi (not installed)"));
  {
    const QSignalBlocker quiet(runtimePicker_);
    runtimePicker_->setCurrentIndex(runtimePicker_->findData(QString::fromStdString(stored)));
  }
  if (CreatorBrain::runtime(stored) != BrainRuntime::pi)
    note_->setText(QString::fromLatin1(kBuiltinNote));
  else if (piPath_)
    note_->setText(QStringLiteral("Pi at ") + QString::fromStdString(piPath_->string()) +
                   QStringLiteral(", with the model and key above. Its memory and web extensions come along."));
  else
    note_->setText(QString::fromLatin1(kInstallPi));
}

// Static, with its own copies of the pointer and the locator, so nothing after the wait depends on
// a section that may be deleted. An empty answer is stored too: a Pi removed since the last search
// then shows as not installed. Only a search that throws keeps the old path.
QCoro::Task<> CreatorBrainSection::lookForPi(QPointer<CreatorBrainSection> self, LocatePi locate, int appearance) {
  std::optional<std::filesystem::path> found;
  // A named lambda: GCC 12 destroys one made inside the co_await expression twice.
  auto look = [locate] { return locate(); };
  try {
    found = co_await offMainThread(std::move(look));
  } catch (const std::exception&) {
    co_return;  // what was known stays
  }
  // The null test has to come first, because appearance_ can't be read from a deleted section.
  if (self.isNull() || self->appearance_ != appearance) co_return;
  self->piPath_ = std::move(found);
  self->showRuntime();
}

void CreatorBrainSection::runBrain() {
  if (running_) return;
  // Set before the coroutine is started, since a QCoro task begins running at the call: a tool
  // that answers without waiting reaches finished() inside it, and setting the flag afterwards
  // would leave the button disabled.
  running_ = true;
  runButton_->setText(QStringLiteral("Running\u2026"));
  runButton_->setEnabled(false);
  showStatus(status_, std::nullopt);
  run(QPointer<CreatorBrainSection>(this), tools_);
}

// The registry is held by reference across the wait, so it must outlive the run even when the
// section doesn't.
QCoro::Task<> CreatorBrainSection::run(QPointer<CreatorBrainSection> self, ToolRegistry& tools) {
  // Runs to its end when the tab goes; the answer is then not shown.
  const ToolResult result = co_await tools.call(kRunTool, Json::object(), ToolCallContext::assistant());
  if (self.isNull()) co_return;
  // Cut after the conversion, so the limit counts QString's UTF-16 units: of an answer 350 long,
  // the first 200 are shown. Only the text is looked at, whatever the outcome of the run.
  self->finished(QString::fromStdString(result.text).left(kStatusLength));
}

void CreatorBrainSection::finished(const QString& answer) {
  running_ = false;
  runButton_->setText(QStringLiteral("Run now"));
  runButton_->setEnabled(true);
  showStatus(status_, answer);
}

}  // namespace brevanto
