/*
 * Lets the person pick a decision model, fill in what it needs and try it. Controls write to
 * Settings or the secret store and do not update each other: Settings::changed leads to
 * showSettings(), which redraws the rows from what is stored. Secrets are read again in
 * appeared(). The test runs on its own path: test() builds a client through environment_, a
 * coroutine asks one question, and finishTest() stores the line that showTest() displays. testing_
 * spans that whole path and keeps a second test from starting.
 */
#include "settings/QuickDecisionsSection.h"

#include <cmath>
#include <map>

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "app/AppModel.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Both serve only as placeholder text in this section; an empty field does not write them to the
// settings.
constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:8000/v1/firstkeel";
constexpr std::string_view kDefaultCheckpoint = "varnex-decisions";

// Ozi leaves the switch and takes the final return, which therefore also covers a value outside
// the listed cases.
QString descriptionOf(DecisionProvider provider) {
  switch (provider) {
    case DecisionProvider::mirn:
      return QStringLiteral(
          "Mirn runs on your own Cloudflare account (Workers AI), within its free daily allowance for typical use. "
          "Sends transcript text and frames to Cloudflare. It doesn't locate things in frames, so smart zoom needs "
          "Ozi.");
    case DecisionProvider::teyo:
      return QStringLiteral(
          "Teyo runs on a server you start (teyo-serve), on this computer or your network; nothing leaves it. Text "
          "only: frame review and smart zoom are off. Untuned it's weak at editing judgments; it's for a checkpoint "
          "you've trained.");
    case DecisionProvider::ozi:
      break;
  }
  return QStringLiteral(
      "Ozi answers small questions in a fraction of a second. Sends the request, transcript text or frames to Varnex; "
      "a recording costs a fraction of a cent.");
}

// A text field that writes its setting on every change and follows writes made
// elsewhere.
QLineEdit* settingField(Settings& settings, std::string_view key, const QString& name, const QString& placeholder,
                        QWidget* parent) {
  auto* field = new QLineEdit(parent);
  // The object name is the settings key itself, so the field can be found by the setting it edits.
  field->setObjectName(qtext(key));
  field->setAccessibleName(name);
  field->setPlaceholderText(placeholder);
  field->setFixedWidth(KeyRow::kFormWidth);
  field->setText(QString::fromStdString(settings.text(key, {})));
  // The handler outlives this call, so it keeps its own copy of the key instead of the view. The
  // settings are held by reference and must outlive the field.
  const std::string stored(key);
  // textEdited fires for typing but not for setText(), so follow() can update the field without
  // causing another write.
  QObject::connect(field, &QLineEdit::textEdited, field,
                   [&settings, stored](const QString& text) { settings.set(stored, text); });
  return field;
}

// Copies the stored value into the field only when they differ. While someone types, their own
// write comes back through Settings::changed with equal text; calling setText() then would throw
// the cursor to the end.
void follow(QLineEdit* field, Settings& settings, std::string_view key) {
  const QString text = QString::fromStdString(settings.text(key, {}));
  if (field->text() != text) field->setText(text);
}

// The key "restart" is the one answeredLine() looks up; change both together.
std::map<std::string, DecisionQuestion> testQuestions() {
  std::map<std::string, DecisionQuestion> questions;
  questions.emplace(std::string("restart"), DecisionQuestion::noul(QuickDecisionsSection::kTestQuestion));
  return questions;
}

// The key "line" has to match the name that kTestQuestion puts in backquotes.
Json testState() { return Json{{"line", std::string(QuickDecisionsSection::kTestLine)}}; }

// An answer set without "restart" still counts as working: the probability stays empty and
// worksLine() writes "?".
QString answeredLine(const DecisionClient& client, std::chrono::nanoseconds elapsed,
                     const std::map<std::string, DecisionAnswer>& answers) {
  std::optional<double> probability;
  if (const auto found = answers.find("restart"); found != answers.end()) probability = found->second.value;
  return QuickDecisionsSection::worksLine(client.model, elapsed, probability);
}

QString failureLine(const std::exception& e) { return QString::fromStdString(e.what()); }

// Asks the one test question and hands the line to `done` on the main thread.
QCoro::Task<> askTestQuestion(DecisionClient client, QuickDecisionsSection::Environment environment,
                              std::function<void(QString)> done) {
  // Client, environment and callback are taken by value, so they live in the coroutine and survive
  // the section. The clock starts before the request, so the time covers the whole round trip.
  const auto started = environment.now();
  QString line;
  try {
    const auto answers = co_await client.ask(testState(), testQuestions());
    line = answeredLine(client, environment.now() - started, answers);
  } catch (const std::exception& e) {
    // A failed request ends as a line of text like a good one, so done still runs and the button
    // is released.
    line = failureLine(e);
  }
  done(line);
}

}  // namespace

// Both functions are called anew for each test, so a client reflects the provider and keys stored
// at that moment. The app is captured by reference and must outlive the environment.
QuickDecisionsSection::Environment QuickDecisionsSection::standard(AppModel& app) {
  Environment environment;
  environment.client = [&app]() -> std::optional<DecisionClient> {
    return DecisionClient::configured(decision_provider::selected(app.settings()), app.settings(), app.secrets());
  };
  environment.now = [] { return std::chrono::steady_clock::now(); };
  return environment;
}

QString QuickDecisionsSection::worksLine(const std::string& model, std::chrono::nanoseconds elapsed,
                                         std::optional<double> probability) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  const QString written =
      probability && std::isfinite(*probability) ? QString::number(*probability, 'f', 2) : QStringLiteral("?");
  return QStringLiteral("Works: %1 answered in %2 ms (restart probability %3).")
      .arg(QString::fromStdString(model))
      .arg(milliseconds)
      .arg(written);
}

QuickDecisionsSection::QuickDecisionsSection(AppModel& app, KeyFailures& failures, QWidget* parent)
    : AISettingsSection(QStringLiteral("Quick decisions"), parent), app_(app), environment_(standard(app)) {
  setObjectName(QStringLiteral("quickDecisions"));
  Settings& settings = app_.settings();
  SettingsForm* rows = form();

  // Each entry carries the provider's raw value as item data. Choosing and showing both go through
  // that value, so labels can change freely.
  provider_ = new QComboBox(rows);
  provider_->setObjectName(QStringLiteral("decisionProvider"));
  provider_->setAccessibleName(QStringLiteral("Decision model"));
  for (const DecisionProvider provider : decision_provider::all)
    provider_->addItem(qtext(decision_provider::label(provider)), qtext(decision_provider::rawValue(provider)));
  rows->addRow(SettingsForm::title(QStringLiteral("Decision model"), {}, rows), provider_);

  varnexKey_ = new KeyRow(secretItem(app_.secrets(), secret_keys::varnexApiKey, SecretKind::key),
                          QStringLiteral("vx_…"), failures, rows);
  varnexKey_->setFixedWidth(KeyRow::kFormWidth);
  // addRow() returns the row's number, kept so that showSettings() can show or hide the row with
  // its title.
  oziRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Varnex API key"), {}, rows), varnexKey_);

  auto* account = new QWidget(rows);
  auto* accountLine = new QHBoxLayout(account);
  accountLine->setContentsMargins(0, 0, 0, 0);
  mirnAccount_ = settingField(settings, decision_settings::mirnAccount, QStringLiteral("Account ID"),
                              QStringLiteral("32 letters and digits"), account);
  useRelayAccount_ = new QPushButton(QStringLiteral("Use the relay's account"), account);
  useRelayAccount_->setObjectName(QStringLiteral("useRelayAccount"));
  useRelayAccount_->setToolTip(QStringLiteral("The Cloudflare account Reach from anywhere uses (Settings › Agents)"));
  // settingField() gave the field a fixed width; both limits are lifted here so that it shares the
  // fixed width of the row with the button beside it.
  mirnAccount_->setMinimumWidth(0);
  mirnAccount_->setMaximumWidth(QWIDGETSIZE_MAX);
  account->setFixedWidth(KeyRow::kFormWidth);
  accountLine->addWidget(mirnAccount_, 1);
  accountLine->addWidget(useRelayAccount_);
  mirnAccountRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Cloudflare account ID"), {}, rows), account);

  mirnToken_ = new KeyRow(secretItem(app_.secrets(), secret_keys::cloudflareWorkersAiToken, SecretKind::token),
                          QStringLiteral("API token with Workers AI: Read"), failures, rows);
  mirnToken_->setFixedWidth(KeyRow::kFormWidth);
  mirnTokenRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Workers AI token"), {}, rows), mirnToken_);

  mirnSize_ = new QComboBox(rows);
  mirnSize_->setObjectName(QStringLiteral("mirnSize"));
  mirnSize_->setAccessibleName(QStringLiteral("Size"));
  // showSettings() selects these by position, 0 for mirn-flash and 1 for mirn, so their order
  // matters.
  mirnSize_->addItem(QStringLiteral("Mirn-flash (fast, cheapest)"), QStringLiteral("mirn-flash"));
  mirnSize_->addItem(QStringLiteral("Mirn (most precise)"), QStringLiteral("mirn"));
  mirnSizeRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Size"), {}, rows), mirnSize_);

  // The default address is shown as it is, never translated.
  teyoServer_ =
      settingField(settings, decision_settings::endpoint, QStringLiteral("Server"), qtext(kDefaultEndpoint), rows);
  teyoServerRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Server"), {}, rows), teyoServer_);
  teyoCheckpoint_ =
      settingField(settings, decision_settings::model, QStringLiteral("Checkpoint"), qtext(kDefaultCheckpoint), rows);
  teyoCheckpointRow_ = rows->addRow(SettingsForm::title(QStringLiteral("Checkpoint"), {}, rows), teyoCheckpoint_);

  auto* testRow = new QWidget(rows);
  auto* testLine = new QHBoxLayout(testRow);
  testLine->setContentsMargins(0, 0, 0, 0);
  testButton_ = new QPushButton(QStringLiteral("Test"), testRow);
  testButton_->setObjectName(QStringLiteral("decisionTest"));
  testButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  testLabel_ = SettingsForm::caption(QString(), testRow);
  testLabel_->setObjectName(QStringLiteral("decisionTestLine"));
  testLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  testLine->addWidget(testButton_, 0, Qt::AlignVCenter);
  testLine->addWidget(testLabel_, 1, Qt::AlignVCenter);
  rows->addRow(testRow, nullptr);

  addUsedBy({QStringLiteral("instant assistant commands"), QStringLiteral("finding retakes and false starts"),
             QStringLiteral("highlights and hooks"), QStringLiteral("smart zoom"), QStringLiteral("chapter breaks"),
             QStringLiteral("reviewing an edit's frames and opening")});
  description_ = addNote(QString());
  description_->setObjectName(QStringLiteral("decisionDescription"));

  // activated fires when a person chooses, not on setCurrentIndex(), so redrawing the picker never
  // writes the setting again.
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    const auto chosen = decision_provider::fromRaw(provider_->itemData(index).toString().toStdString());
    decision_provider::select(app_.settings(), chosen.value_or(DecisionProvider::ozi));
  });
  connect(mirnSize_, &QComboBox::activated, this,
          [this](int index) { app_.settings().set(decision_settings::mirnModel, mirnSize_->itemData(index)); });
  // Writes only the setting; the change signal then fills the field, and with text in it the
  // button disappears.
  connect(useRelayAccount_, &QPushButton::clicked, this, [this] {
    if (relayAccountID_) app_.settings().set(decision_settings::mirnAccount, QString::fromStdString(*relayAccountID_));
  });
  connect(testButton_, &QPushButton::clicked, this, &QuickDecisionsSection::test);
  // Only the five settings shown here cause a redraw; other keys are ignored.
  connect(&settings, &Settings::changed, this, [this](const QString& key) {
    const std::string changed = key.toStdString();
    if (changed == decision_settings::provider || changed == decision_settings::mirnAccount ||
        changed == decision_settings::mirnModel || changed == decision_settings::endpoint ||
        changed == decision_settings::model)
      showSettings();
  });
  // Comes last because showSettings() uses the widgets and row numbers made above.
  showSettings();
  showTest();
}

// The change handler listens to Settings, not to the secret store, so keys and the relay's account
// are read again here. Until the first call relayAccountID_ is empty and its button stays hidden.
void QuickDecisionsSection::appeared() {
  varnexKey_->refresh();
  mirnToken_->refresh();
  // The Cloudflare account that reach from anywhere set up, offered to Mirn.
  SecretStore& secrets = app_.secrets();
  // Cleared first, so that an account since removed from the store is no longer offered.
  relayAccountID_.reset();
  // The OAuth account wins over the API token's; an empty value counts as missing and the search
  // goes on.
  for (const std::string_view key : {secret_keys::cloudflareOauthAccountId, secret_keys::cloudflareApiTokenAccountId}) {
    const auto value = secrets.string(key);
    if (value && !value->empty()) {
      relayAccountID_ = *value;
      break;
    }
  }
  showSettings();
}

// Brings every settings-backed control in line with the store. It can run at any time and
// repeatedly, since it writes no setting.
void QuickDecisionsSection::showSettings() {
  Settings& settings = app_.settings();
  const DecisionProvider provider = decision_provider::selected(settings);
  const int index = provider_->findData(qtext(decision_provider::rawValue(provider)));
  if (provider_->currentIndex() != index) provider_->setCurrentIndex(index);
  SettingsForm* rows = form();
  rows->setRowVisible(oziRow_, provider == DecisionProvider::ozi);
  for (const int row : {mirnAccountRow_, mirnTokenRow_, mirnSizeRow_})
    rows->setRowVisible(row, provider == DecisionProvider::mirn);
  for (const int row : {teyoServerRow_, teyoCheckpointRow_})
    rows->setRowVisible(row, provider == DecisionProvider::teyo);
  description_->setText(descriptionOf(provider));

  follow(mirnAccount_, settings, decision_settings::mirnAccount);
  follow(teyoServer_, settings, decision_settings::endpoint);
  follow(teyoCheckpoint_, settings, decision_settings::model);
  // Anything other than "mirn", including a setting never written, shows as mirn-flash.
  const int size = settings.text(decision_settings::mirnModel, {}) == "mirn" ? 1 : 0;
  if (mirnSize_->currentIndex() != size) mirnSize_->setCurrentIndex(size);
  // Offered only while the account field is empty, so one click cannot replace an ID already
  // entered. Read after follow() above, which brings the field up to date.
  useRelayAccount_->setVisible(mirnAccount_->text().isEmpty() && relayAccountID_.has_value());
}

// Draws the button and line from testing_ and testLine_. A new test does not clear testLine_, so
// the previous result stays visible until the next one arrives.
void QuickDecisionsSection::showTest() {
  testButton_->setText(testing_ ? QStringLiteral("Testing…") : QStringLiteral("Test"));
  testButton_->setEnabled(!testing_);
  testLabel_->setText(testLine_.value_or(QString()));
  testLabel_->setVisible(testLine_.has_value());
}

void QuickDecisionsSection::test() {
  if (testing_) return;
  testing_ = true;
  showTest();
  // Built from what is stored, never from text typed and not saved.
  std::optional<DecisionClient> client = environment_.client ? environment_.client() : std::nullopt;
  // Without a client nothing is sent; finishTest() still has to run, or testing_ would stay true
  // and block further tests.
  if (!client) {
    finishTest(QString::fromLatin1(kNotSetUp));
    return;
  }
  // The guarded pointer lets the answer arrive after the section is gone; the line is then
  // dropped.
  askTestQuestion(std::move(*client), environment_, [section = QPointer<QuickDecisionsSection>(this)](QString line) {
    if (section) section->finishTest(std::move(line));
  });
}

// Shared end of both paths. testing_ is cleared before showTest(), which would otherwise leave the
// button disabled.
void QuickDecisionsSection::finishTest(QString line) {
  testLine_ = std::move(line);
  testing_ = false;
  showTest();
}

}  // namespace brevanto
