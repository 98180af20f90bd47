/*
 * Lets the person choose the assistant's provider, key, server address and model, and try the
 * choice out. Edits change settings_ and go through save() at once, while keys go to
 * KeychainService under the provider's own account. showPreset() brings the rows in line with
 * settings_.preset, so a change of provider updates settings_ and the key row first and calls it
 * last. The model list and the connection test run as static coroutines that hold a QPointer to
 * the section, because the section may be gone when they resume. updateTestButton() has to run
 * again whenever the key, the address or testing_ changes.
 */
#include "settings/AssistantModelSection.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMClient.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "assistant/llm/OnDeviceLLM.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "foundation/Text.h"
#include "settings/SettingsForm.h"
#include "settings/StatusLine.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Success gives a null QString; other codes give the keyring's own message for that status.
QString keyFailure(std::int32_t status) {
  if (status == KeychainService::kSuccess) return {};
  return QString::fromStdString(KeychainService::errorMessage(status));
}

}  // namespace

// The order here is the order in the picker. The picker keeps each preset's raw value as item data
// and finds it by that, so reordering the list does not change what a stored choice means.
const std::array<LLMProviderPreset, 8>& AssistantModelSection::offered() {
  // The server on this computer is chosen here as with `brevanto llm use local`.
  static const std::array<LLMProviderPreset, 8> presets{LLMProviderPreset::onDevice, LLMProviderPreset::anthropic,
                                                        LLMProviderPreset::openai,   LLMProviderPreset::xai,
                                                        LLMProviderPreset::gemini,   LLMProviderPreset::openrouter,
                                                        LLMProviderPreset::custom,   LLMProviderPreset::thisMac};
  return presets;
}

// A preset without a key account gets a default item, with an empty id and none of the callbacks
// set. The callbacks otherwise hold their own copy of the account name, since the key row calls
// them long after this function has returned.
KeyItem AssistantModelSection::keyItem(LLMProviderPreset preset) {
  KeyItem item;
  const std::optional<std::string> account = preset.apiKeyAccount();
  if (!account) return item;
  item.id = QString::fromStdString(*account);
  if (const auto& notice = KeychainService::notice()) item.notice = QString::fromStdString(*notice);
  // nullopt means the key was stored; a string is the failure to show. remove below answers the
  // same way.
  item.store = [account = *account](const std::string& text) -> std::optional<QString> {
    const std::int32_t status = KeychainService::save(text, account);
    if (status == KeychainService::kSuccess) return std::nullopt;
    return keyFailure(status);
  };
  item.saved = [account = *account] { return KeychainService::exists(account); };
  item.remove = [account = *account]() -> std::optional<QString> {
    const std::int32_t status = KeychainService::remove(account);
    if (status == KeychainService::kSuccess) return std::nullopt;
    return keyFailure(status);
  };
  return item;
}

// The model shown greyed in an empty field is the provider's quick model, the same one
// testAssistant() falls back to when no model id is stored.
QString AssistantModelSection::modelPlaceholder(LLMProviderPreset preset) {
  const std::string_view quick = preset.quickModelId();
  return quick.empty() ? QStringLiteral("model id") : qtext(quick);
}

// settings_ is loaded in the initialiser list because the rows built in the body take their first
// texts, and the key row its account, from it.
AssistantModelSection::AssistantModelSection(AppModel& app, KeyFailures& failures, std::chrono::milliseconds testLimit,
                                             QWidget* parent)
    : AISettingsSection(QString(), parent),
      app_(app),
      testLimit_(testLimit),
      settings_(LLMProviderSettings::load(app.settings())) {
  setObjectName(QStringLiteral("assistantModelSection"));
  SettingsForm* rows = form();

  presetPicker_ = new QComboBox(rows);
  presetPicker_->setObjectName(QStringLiteral("assistantPreset"));
  presetPicker_->setAccessibleName(QStringLiteral("Assistant model"));
  presetPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The raw value travels as item data: followFields() turns it back into a preset and
  // showPreset() searches for it.
  for (const LLMProviderPreset preset : offered())
    presetPicker_->addItem(qtext(preset.title()), qtext(preset.rawValue()));
  rows->addRow(SettingsForm::title(QStringLiteral("Assistant model"), {}, rows), presetPicker_);

  onDeviceNote_ = SettingsForm::caption(QString(), rows);
  onDeviceNote_->setObjectName(QStringLiteral("onDeviceNote"));
  onDeviceNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The row's index is kept, as for the rows below, because showPreset() shows and hides rows by
  // index.
  noteRow_ = rows->addRow(onDeviceNote_, nullptr);

  serverField_ = new QLineEdit(rows);
  serverField_->setObjectName(QStringLiteral("assistantServer"));
  serverField_->setPlaceholderText(QString::fromLatin1(kServerPrompt));
  serverField_->setMinimumWidth(300);
  serverField_->setText(QString::fromStdString(settings_.baseURL));
  serverRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Server URL"), {}, rows), serverField_);

  addKeyRow(rows, failures);
  addModelRow(rows);
  addTestRow(rows);

  addUsedBy({QStringLiteral("Home chat (ideas and scripts)"), QStringLiteral("the editor assistant"),
             QStringLiteral("titles, descriptions and chapters")});
  addNote(QString::fromUtf8(kAgentsNote));

  // The order matters: signals are connected once all widgets they name exist, and showPreset()
  // comes last because it touches each of the rows and may already ask the server for its models.
  followFields();
  showPreset();
}

// The API key's title with its "get a key" link beside the key's own row.
void AssistantModelSection::addKeyRow(SettingsForm* rows, KeyFailures& failures) {
  auto* keyCell = new QWidget(rows);
  auto* keyColumn = new QVBoxLayout(keyCell);
  keyColumn->setContentsMargins(0, 0, 0, 0);
  keyColumn->setSpacing(3);
  keyColumn->addWidget(SettingsForm::title(QStringLiteral("API key"), {}, keyCell));
  keyLink_ = new QLabel(keyCell);
  keyLink_->setObjectName(QStringLiteral("getAKey"));
  keyLink_->setFont(DesignFont::system(11, QFont::Normal));
  keyLink_->setTextFormat(Qt::RichText);
  keyLink_->setOpenExternalLinks(true);
  keyLink_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  keyColumn->addWidget(keyLink_);
  // The row starts with the stored preset's item. Later presets reuse this same row through
  // setItem(), so the signals connected to it stay valid.
  keyRow_ = new KeyRow(keyItem(settings_.preset), qtext(settings_.preset.keyPlaceholder()), failures, rows);
  keyRow_->field()->setMinimumWidth(190);
  keyRowIndex_ = rows->addRow(keyCell, keyRow_);
}

// The model's id with the menu of the models the server lists.
void AssistantModelSection::addModelRow(SettingsForm* rows) {
  auto* modelCell = new QWidget(rows);
  auto* modelLine = new QHBoxLayout(modelCell);
  modelLine->setContentsMargins(0, 0, 0, 0);
  modelLine->setSpacing(4);
  modelField_ = new QLineEdit(modelCell);
  modelField_->setObjectName(QStringLiteral("assistantModel"));
  modelField_->setMinimumWidth(260);
  modelField_->setText(QString::fromStdString(settings_.modelId));
  modelMenu_ = new QToolButton(modelCell);
  modelMenu_->setObjectName(QStringLiteral("assistantModelMenu"));
  modelMenu_->setAccessibleName(QStringLiteral("Models"));
  modelMenu_->setAutoRaise(true);
  modelMenu_->setPopupMode(QToolButton::InstantPopup);
  modelMenu_->setArrowType(Qt::DownArrow);
  // The arrow is the button: no second one for its menu.
  modelMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  // The menu starts empty and is filled by rebuildModelMenu(), which showPreset() calls.
  modelMenu_->setMenu(new QMenu(modelMenu_));
  modelLine->addWidget(modelField_, 1);
  modelLine->addWidget(modelMenu_);
  modelRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Model"), {}, rows), modelCell);
}

// The Test button, its progress and the line it answers with.
void AssistantModelSection::addTestRow(SettingsForm* rows) {
  auto* testCell = new QWidget(rows);
  auto* testLine = new QHBoxLayout(testCell);
  testLine->setContentsMargins(0, 0, 0, 0);
  testButton_ = new QPushButton(QStringLiteral("Test"), testCell);
  testButton_->setObjectName(QStringLiteral("assistantTest"));
  testButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  progress_ = new QProgressBar(testCell);
  progress_->setObjectName(QStringLiteral("assistantTestProgress"));
  // An equal minimum and maximum make Qt draw a busy bar, as the test has no measurable progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(48, 8);
  progress_->hide();
  testLine_ = statusLine(testCell);
  testLine_->setObjectName(QStringLiteral("assistantTestLine"));
  testLine->addWidget(testButton_);
  testLine->addWidget(progress_);
  // With 100 against the trailing stretch of 1, a visible line takes nearly all the spare width:
  // of 101 spare pixels it gets about 100.
  testLine->addWidget(testLine_, 100);
  // Keeps the button at the leading edge while there is no line.
  testLine->addStretch(1);
  testRow_ = rows->addRow(testCell, nullptr);
}

// Each field and the key row save, and refresh the Test button and the model list, as they change.
void AssistantModelSection::followFields() {
  // activated comes only from the person's own choice. Picking the current preset again is
  // ignored, since choosePreset() would otherwise clear the model id that was typed for it.
  connect(presetPicker_, &QComboBox::activated, this, [this](int index) {
    const auto preset = LLMProviderPreset::fromRawValue(presetPicker_->itemData(index).toString().toStdString());
    if (preset && *preset != settings_.preset) choosePreset(*preset);
  });
  // textEdited is not sent for setText(), so only typing saves. The address is stored at each
  // keystroke, but the server is asked for its models only on editingFinished below, not for each
  // half-typed address.
  connect(serverField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.baseURL = text.toStdString();
    save();
    // A server on this computer needs no key: Test follows the address.
    updateTestButton();
  });
  connect(serverField_, &QLineEdit::editingFinished, this, &AssistantModelSection::loadServerModels);
  connect(modelField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.modelId = text.toStdString();
    save();
  });
  // The old test line spoke of the former key, so it goes. The key is not part of settings_ and
  // save() does not run here, so the change is announced directly.
  connect(keyRow_, &KeyRow::stored, this, [this] {
    showTest(std::nullopt);
    updateTestButton();
    LLMProviderSettings::postDidChange();
    // A server that wanted the key may list its models now.
    listAsked_.clear();
    loadServerModels();
  });
  // The models already listed stay in the menu; only the Test button depends on the key being
  // there.
  connect(keyRow_, &KeyRow::removed, this, [this] {
    updateTestButton();
    LLMProviderSettings::postDidChange();
  });
  connect(testButton_, &QPushButton::clicked, this, &AssistantModelSection::testAssistant);
}

// Half-typed key text is dropped each time the section appears. The model list is asked for again
// only if no request for the present provider and address is recorded in listAsked_.
void AssistantModelSection::appeared() {
  keyRow_->clear();
  updateTestButton();
  loadServerModels();
}

void AssistantModelSection::save() { settings_.save(app_.settings()); }

// baseURL is left alone, so a custom address is still there after a visit to another provider. The
// key row must get the new item before showPreset(), whose updateTestButton() reads isSaved():
// otherwise the former provider's key would decide whether Test is enabled.
void AssistantModelSection::choosePreset(LLMProviderPreset preset) {
  settings_.preset = preset;
  // The new provider's own model: the field shows its placeholder.
  settings_.modelId.clear();
  save();
  showTest(std::nullopt);
  keyRow_->setItem(keyItem(preset), qtext(preset.keyPlaceholder()));
  showPreset();
}

// Copies settings_ into the widgets and saves nothing, so it can run at start and after each
// change of preset.
void AssistantModelSection::showPreset() {
  const LLMProviderPreset preset = settings_.preset;
  {
    const QSignalBlocker quiet(presetPicker_);
    // findData() gives -1 for a preset that is not among those offered, which leaves the picker
    // with no selection.
    presetPicker_->setCurrentIndex(presetPicker_->findData(qtext(preset.rawValue())));
  }
  const bool onDevice = preset == LLMProviderPreset::onDevice;
  // The reason why the on-device model cannot run, if there is one, takes the place of the usual
  // note.
  onDeviceNote_->setText(QString::fromStdString(OnDeviceLLM::unavailableMessage().value_or(kOnDeviceNote)));
  form()->setRowVisible(noteRow_, onDevice);
  // Both servers of the person's own are reached at the address they give.
  form()->setRowVisible(serverRow_, preset == LLMProviderPreset::custom || preset == LLMProviderPreset::thisMac);
  form()->setRowVisible(keyRowIndex_, !onDevice);
  form()->setRowVisible(modelRow_, !onDevice);
  form()->setRowVisible(testRow_, !onDevice);
  const std::optional<std::string_view> page = preset.keyPageURL();
  keyLink_->setVisible(page.has_value());
  // The address is escaped because it stands inside a quoted HTML attribute, where an ampersand
  // has to be written as an entity.
  if (page) keyLink_->setText(QStringLiteral("<a href=\"%1\">Get a key</a>").arg(qtext(*page).toHtmlEscaped()));
  {
    const QSignalBlocker quiet(modelField_);
    // The stored id is empty after a change of provider, which lets the placeholder set below show
    // through.
    modelField_->setText(QString::fromStdString(settings_.modelId));
  }
  modelField_->setPlaceholderText(modelPlaceholder(preset));
  rebuildModelMenu();
  updateTestButton();
  loadServerModels();
}

// Reads the lists the catalogue holds now and asks no server. clear() also deletes the actions the
// menu owns, and their connections go with them.
void AssistantModelSection::rebuildModelMenu() {
  QMenu* menu = modelMenu_->menu();
  menu->clear();
  for (const LLMModelOption& option : LLMModelCatalog::options(settings_.preset, {})) {
    const QString id = QString::fromStdString(option.id);
    QAction* item = menu->addAction(QString::fromStdString(option.label));
    item->setData(id);
    connect(item, &QAction::triggered, this, [this, id] {
      settings_.modelId = id.toStdString();
      // setText() does not send textEdited, so the handler in followFields() stays silent and
      // settings_ has to be updated and saved here.
      modelField_->setText(id);
      save();
    });
  }
  // With no models to offer, the arrow would open an empty menu, so it is hidden.
  modelMenu_->setVisible(!menu->isEmpty());
}

// Applies only to the two presets with a server address of the person's own. Each early return
// before listAsked_ is set leaves the question open, so a later call can still ask once the
// address or key is there.
void AssistantModelSection::loadServerModels() {
  const LLMProviderPreset preset = settings_.preset;
  if (preset != LLMProviderPreset::custom && preset != LLMProviderPreset::thisMac) return;
  const std::string base = settings_.effectiveBaseURL();
  if (base.empty()) return;
  std::string key;
  // A key that cannot be read counts as an empty one, which stops the request only where the
  // settings need a key.
  if (const auto account = preset.apiKeyAccount()) key = KeychainService::read(*account).value_or("");
  if (key.empty() && settings_.needsAPIKey()) return;
  // Provider and address together name the request. The key is not part of it, which is why
  // storing a new key clears listAsked_ by hand.
  const std::string asked = std::string(preset.rawValue()) + " " + base;
  if (asked == listAsked_) return;
  // Set before the request starts, so a second call while it is under way returns early, and the
  // coroutine can tell on its return whether its answer is still wanted.
  listAsked_ = asked;
  fetchServerModels(QPointer<AssistantModelSection>(this), preset, base, std::move(key), asked);
}

// Static and with its parameters by value: they live in the coroutine's own frame, so nothing
// depends on the section or the caller while the request is out. After the co_await, self has to
// be tested before it is used.
QCoro::Task<> AssistantModelSection::fetchServerModels(QPointer<AssistantModelSection> self, LLMProviderPreset preset,
                                                       std::string base, std::string key, std::string asked) {
  std::vector<LLMModelOption> listed;
  try {
    listed = co_await LLMModelCatalog::fetch(preset, std::move(base), std::move(key), HttpLineTransport::standard());
  } catch (const std::exception&) {
    // The menu keeps what it showed; the next showing asks again.
    if (self && self->listAsked_ == asked) self->listAsked_.clear();
    co_return;
  }
  // The list is stored even when the section has gone or moved on to another provider, so that a
  // later menu finds it.
  LLMModelCatalog::store({{std::string(preset.rawValue()), std::move(listed)}});
  // A list of another provider or address than the one now chosen is kept, not shown.
  if (self && self->listAsked_ == asked) self->rebuildModelMenu();
}

// The button needs both conditions. While a test runs it stays disabled, even if a key is stored
// in the meantime.
void AssistantModelSection::updateTestButton() {
  // A custom server on this computer needs no key, as the assistant's route says.
  const bool keyReady = keyRow_->isSaved() || !settings_.needsAPIKey();
  testButton_->setEnabled(!testing_ && keyReady);
}

// nullopt is passed when an earlier answer no longer fits the provider or key now chosen.
void AssistantModelSection::showTest(std::optional<QString> line) { showStatus(testLine_, line); }

// Takes its route from a temporary ChatModel instead of settings_, so the test follows the same
// path as a chat. It ends in finishTest(), either directly when there is no client or through
// runTest().
void AssistantModelSection::testAssistant() {
  if (testing_) return;
  testing_ = true;
  progress_->show();
  // Has to follow testing_ = true, which it reads to disable the button.
  updateTestButton();
  // The route the assistant itself would take now, from what is stored.
  ChatModel::Environment environment;
  // A pointer to the app's settings is captured rather than a reference to a local, so the
  // callback stays valid after this function returns.
  Settings* stored = &app_.settings();
  environment.loadSettings = [stored] { return LLMProviderSettings::load(*stored); };
  environment.referer = stored->text(ChatModel::kRefererKey, "");
  const ChatModel chat(app_.tools(), std::nullopt, std::move(environment));
  std::optional<ChatModel::ClientSettings> route = chat.clientSettings(std::nullopt);
  if (!route || !route->client) {
    // No cloud route: the on-device model, which this computer may not have.
    finishTest(QString::fromStdString(OnDeviceLLM::unavailableMessage().value_or("Using the on-device model.")));
    return;
  }
  // An empty stored id means the provider's quick model, the one the field shows as its
  // placeholder.
  std::string model = route->settings.modelId;
  if (model.empty()) model = std::string(route->settings.preset.quickModelId());
  // The client is moved into the coroutine, which keeps it alive through its shared pointer after
  // route and chat are gone.
  runTest(QPointer<AssistantModelSection>(this), std::move(route->client), std::move(model), testLimit_);
}

// Sends the one prompt, waits for the whole answer and turns the outcome into one line. Provider
// errors become text here and do not reach the caller. As in fetchServerModels(), self is looked
// at only after the wait.
QCoro::Task<> AssistantModelSection::runTest(QPointer<AssistantModelSection> self, std::shared_ptr<LLMClient> client,
                                             std::string model, std::chrono::milliseconds limit) {
  LLMMessage message;
  message.role = LLMRole::user;
  message.content = kTestPrompt;
  LLMStream<std::string> stream = client->stream({message}, model);
  // A provider that never finishes its answer is given up on at the limit.
  auto timedOut = std::make_shared<bool>(false);
  // The application is the parent, not the section: the limit must still end the request when the
  // section is destroyed first.
  auto* limitTimer = new QTimer(QCoreApplication::instance());
  limitTimer->setSingleShot(true);
  // The canceller is taken before the stream is moved into collectText(). The flag is set before
  // cancelling, so it is already true when the cancelled stream fails.
  QObject::connect(limitTimer, &QTimer::timeout, limitTimer, [cancel = stream.canceller(), timedOut] {
    *timedOut = true;
    cancel();
  });
  limitTimer->start(limit);
  QString line;
  try {
    const std::string reply = co_await collectText(std::move(stream));
    // said points into reply, which therefore has to live until the line is built.
    const std::string_view said = trimWhitespace(reply);
    // An answer with nothing in it is no sign that the model works.
    line = said.empty()
               ? qtext(kEmptyAnswer)
               : QStringLiteral("Works: ") + firstCharacters(QString::fromStdString(std::string(said)), kShownReply);
  } catch (const std::exception& error) {
    line = *timedOut ? qtext(HttpLineTransport::kNoAnswerInTime) : QString::fromStdString(error.what());
  }
  // Both outcomes pass here. Stopping first keeps the limit from firting on a stream that has
  // already ended, before deleteLater() takes effect.
  limitTimer->stop();
  limitTimer->deleteLater();
  // The test runs to its end when the tab goes; its line is then not shown.
  if (self.isNull()) co_return;
  self->finishTest(line);
}

// The common end of a test. testing_ is cleared before updateTestButton(), which would otherwise
// leave the button disabled.
void AssistantModelSection::finishTest(const QString& line) {
  testing_ = false;
  progress_->hide();
  showTest(line);
  updateTestButton();
}

}  // namespace brevanto
