/*
 * Builds the settings tab through which outside agents are let in: the local server, the graphics
 * worker, set-up texts, remote access, the relay, skills and recent activity. The build methods
 * run once and create the widgets, mostly empty; the refresh methods then copy the services'
 * present state into them, and may run again at any time. Service signals lead to the matching
 * refresh, while clicks go to a service or the keyring first and are shown afterwards. token_ and
 * localToken_ are the view's own copies of the two passcodes, shared by the address rows and the
 * set-up text, so whatever changes a passcode must update the copy before refreshing. Relay and
 * skill work runs in coroutines that may outlast the view and check for that before touching it.
 */
#include "settings/AgentsSettingsView.h"

#include "compositor/CompositionWorker.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/AppModel.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayMedia.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/ScrollAreas.h"
#include "design/Symbols.h"
#include "foundation/Text.h"
#include "platform/desktop/FileReveal.h"
#include "settings/CopyButton.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsParts.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// The text can be selected with the mouse, but callers put a shortened form in it; the whole value
// comes from the copy button beside it.
QLabel* addressLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(DesignFont::digits(13, QFont::Medium));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The button has no text, so the help string serves as its accessible name too. The icon is drawn
// once, in the parent's colours and at its pixel ratio, so the parent must be given.
QToolButton* symbolButton(std::string_view symbol, const QString& help, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolTip(help);
  button->setAccessibleName(help);
  button->setIconSize(QSize(14, 14));
  button->setIcon(
      QIcon(Symbols::pixmap(symbol, 14, DesignColor::secondary(parent->palette()), parent->devicePixelRatioF())));
  return button;
}

// The ellipsis is added whatever the length: with keep 6, "abcdefghij" becomes "abcdef…" and "abc"
// becomes "abc…". The count is in bytes, which equals characters for plain ASCII passcodes and
// addresses.
QString shortened(const std::string& text, std::size_t keep) {
  return qtext(std::string_view(text).substr(0, std::min(keep, text.size()))) + QStringLiteral("\u2026");
}

// The open panel lists files and folders alike: a folder that holds a SKILL.md is
// chosen as it is instead of being opened.
class SkillPanel : public QFileDialog {
 public:
  explicit SkillPanel(QWidget* parent)
      : QFileDialog(parent, QStringLiteral("Choose a skill folder (with a SKILL.md) or a .zip of one.")) {
    // accept() below can decide what the button does only in Qt's own dialog; a native one applies
    // the platform's rule for folders first.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilter(QStringLiteral("Skill folders and archives (*.zip)"));
    setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
  }
  // Takes the choice as it stands only if each chosen item is a skill folder or a .zip file. One
  // ordinary folder among them sends the whole choice down the usual path.
  void accept() override {
    const QStringList chosen = selectedFiles();
    const bool skills = !chosen.isEmpty() && std::ranges::all_of(chosen, [](const QString& item) {
      // The error_code forms keep a vanished or unreadable item from throwing out of a button
      // press; it then just doesn't count as a skill.
      const fs::path path = item.toStdString();
      std::error_code ec;
      if (fs::is_directory(path, ec)) return fs::exists(path / SkillLibrary::kInstructionFile, ec);
      return path.extension() == ".zip" && fs::is_regular_file(path, ec);
    });
    if (skills) {
      // This skips QFileDialog's own accept, which would open a chosen folder in the panel instead
      // of returning it. selectedFiles() still holds the choice after the dialog closes.
      QDialog::accept();
      return;
    }
    // Anything else behaves as in an ordinary file dialog, so a folder without the instruction
    // file is opened and can be looked through.
    QFileDialog::accept();
  }
};

}  // namespace

AgentsSettingsView::AgentsSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("agentsSettings"));
  setAcceptDrops(true);
  // The ways out to the desktop are kept as functions, and the actions below call them through
  // these members, so another function can be put in their place after construction.
  reveal = [](const fs::path& item) { revealInFileManager(item); };
  openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // An empty list means the panel was cancelled, and chooseSkills() then does nothing.
  chooseSources = [this] {
    SkillPanel panel(this);
    std::vector<fs::path> chosen;
    if (panel.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : panel.selectedFiles()) chosen.emplace_back(file.toStdString());
    return chosen;
  };

  // Both passcodes are read before the first refresh(), which shows them. From here on the view
  // works from these copies and does not ask the keyring at each refresh.
  token_ = readToken();
  localToken_ = app_.agentServer().localToken();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new ClearScrollArea(Qt::Vertical, this);
  scroll_->setObjectName(QStringLiteral("agentsScroll"));
  scrollWheelPastControls(scroll_);
  // Made without a parent because setWidget() below hands it to the scroll area, which then owns
  // it.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("agentsContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(18);
  column->addWidget(buildServer());
  column->addWidget(buildWorker());
  column->addWidget(buildConnect());
  column->addWidget(buildRemote());
  column->addWidget(buildRelay());
  column->addWidget(buildSkills());
  column->addWidget(buildActivity());
  // The stretch takes up spare height, so the sections stay together at the top of a tall window.
  column->addStretch(1);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);

  // The view is the connection's context object, so Qt drops the connection when the view is
  // destroyed.
  connect(&app_.agentServer(), &AgentServer::changed, this, [this] {
    refreshServer();
    refreshActivity();
  });
  connect(&app_.relay(), &RelayClient::changed, this, [this] {
    refreshRelay();
    refreshSnippet();
  });
  // This callback has no context object to end it, so it holds a guarded pointer that turns null
  // with the view; a later notice then does nothing.
  app_.skills().observe([self = QPointer<AgentsSettingsView>(this)] {
    if (self) self->refreshSkills();
  });
  // The port appears in the address row, the set-up text and the remote footer, hence the full
  // refresh. Other settings keys are ignored here.
  connect(&app_.settings(), &Settings::changed, this, [this](const QString& key) {
    if (key == qtext(AgentServer::kPortKey)) refresh();
  });
  // Must come last: the refresh methods use the widgets and row numbers that the build methods
  // stored.
  refresh();
}

AgentsSettingsView::~AgentsSettingsView() = default;

// ---- building ------------------------------------------------------------------------

QWidget* AgentsSettingsView::buildServer() {
  serverForm_ = new SettingsForm;
  const QString title = QStringLiteral("Let agents use Brevanto");
  enabled_ = new QCheckBox(serverForm_);
  enabled_->setObjectName(QStringLiteral("agentServerEnabled"));
  enabled_->setAccessibleName(title);
  serverForm_->addRow(SettingsForm::title(title, {}, serverForm_), enabled_);
  // toggled also fires when code sets the box. Comparing with the server's own state lets through
  // only a real change, so showing the state can't switch the server.
  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != app_.agentServer().isEnabled()) app_.agentServer().setEnabled(on);
  });

  dot_ = dot(serverForm_);
  dot_->setObjectName(QStringLiteral("serverDot"));
  address_ = addressLabel(serverForm_);
  address_->setObjectName(QStringLiteral("mcpAddress"));
  copyAddress_ = new CopyButton({}, serverForm_);
  copyAddress_->setObjectName(QStringLiteral("copyAddress"));
  auto* renew = smallButton(QStringLiteral("New Passcode"), QStringLiteral("newPasscode"), serverForm_);
  renew->setToolTip(QStringLiteral("Agents set up with the old address stop working until you give them the new one"));
  // The new passcode replaces the one in the address, so texts already pasted into agents hold an
  // outdated address afterwards.
  connect(renew, &QPushButton::clicked, this, &AgentsSettingsView::newPasscode);
  serverForm_->addRow(SettingsForm::title(QStringLiteral("MCP address"), {}, serverForm_),
                      rowOf(serverForm_, {dot_, address_, copyAddress_, renew}));

  error_ = orangeLine(QStringLiteral("serverError"), serverForm_);
  auto* warning = new QLabel(serverForm_);
  warning->setObjectName(QStringLiteral("serverErrorSymbol"));
  warning->setPixmap(
      Symbols::pixmap("exclamationmark.triangle", 12, DesignColor::warning(), serverForm_->devicePixelRatioF()));
  QWidget* errorLine = rowOf(serverForm_, {warning, error_});
  // Gives the spare width to item 1, the message, and leaves the symbol, item 0, at its own size.
  // The cast is unchecked and relies on rowOf() laying its widgets out in a QHBoxLayout.
  static_cast<QHBoxLayout*>(errorLine->layout())->setStretch(1, 1);
  // addRow() returns the row's number, kept so that refreshServer() can show the line only while
  // there is an error. The notice row below works the same way.
  errorRow_ = serverForm_->addRow(errorLine, nullptr);
  notice_ = SettingsForm::caption({}, serverForm_);
  notice_->setObjectName(QStringLiteral("passcodeNotice"));
  noticeRow_ = serverForm_->addRow(notice_, nullptr);

  // Left empty here because its sentence contains the number of tools, which refreshServer() fills
  // in.
  toolsFooter_ = SettingsForm::footer({}, false);
  toolsFooter_->setObjectName(QStringLiteral("toolsFooter"));
  auto* walkthroughs = SettingsForm::footer(
      QStringLiteral("Product walkthroughs: an agent that can also control this computer (computer use, like Claude "
                     "Code, Codex, Grok or Muse) records them for you. Ask it to read the walkthrough-shots skill "
                     "first."),
      true);
  return section(this, {}, serverForm_, {toolsFooter_, walkthroughs}, QStringLiteral("serverSection"));
}

// This section stands outside refresh(): the box is read from the settings once, here, and the
// footer stays empty until lookUpWorker() has its answer.
QWidget* AgentsSettingsView::buildWorker() {
  auto* form = new SettingsForm;
  const QString title = QStringLiteral("Render graphics Brevanto can't with HyperFrames");
  usesWorker_ = new QCheckBox(form);
  usesWorker_->setObjectName(QStringLiteral("usesWorker"));
  usesWorker_->setAccessibleName(title);
  // Set before the connection below is made, so showing the stored choice doesn't write it back to
  // the settings.
  usesWorker_->setChecked(app_.settings().boolean(kUsesWorkerKey, false));
  form->addRow(SettingsForm::title(title, {}, form), usesWorker_);
  connect(usesWorker_, &QCheckBox::toggled, this, [this](bool on) { app_.settings().set(kUsesWorkerKey, on); });
  workerFooter_ = SettingsForm::footer({}, true);
  workerFooter_->setObjectName(QStringLiteral("workerFooter"));
  return section(this, {}, form, {workerFooter_}, QStringLiteral("workerSection"));
}

QWidget* AgentsSettingsView::buildConnect() {
  auto* form = new SettingsForm;
  picker_ = new QComboBox(form);
  picker_->setObjectName(QStringLiteral("agentPicker"));
  // Items go in by the order of kAgentClients, which is also the enum's order. A row number
  // therefore equals the client's value, and both the next line and setClient() depend on that.
  for (const Client c : kAgentClients) picker_->addItem(qtext(agentClientTitle(c)), qtext(agentClientValue(c)));
  // Comes before the connection on purpose: adding items and choosing one both emit
  // currentIndexChanged, and its handler needs snippet_, which is created only afterwards.
  picker_->setCurrentIndex(static_cast<int>(client_));
  form->addRow(SettingsForm::title(QStringLiteral("Agent"), {}, form), picker_);
  connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // A combo box reports -1 when nothing is chosen, which must not reach the array.
    if (index < 0 || index >= static_cast<int>(kAgentClients.size())) return;
    client_ = kAgentClients[static_cast<std::size_t>(index)];
    refreshSnippet();
  });
  snippet_ = new SnippetView(form);
  form->addRow(snippet_, nullptr);
  return section(this, QStringLiteral("Connect"), form, {}, QStringLiteral("connectSection"));
}

// Remote access has no on/off setting of its own in this view: it counts as on exactly while
// token_ holds a value, and the box only mirrors that.
QWidget* AgentsSettingsView::buildRemote() {
  remoteForm_ = new SettingsForm;
  const QString title = QStringLiteral("Allow remote access");
  remote_ = new QCheckBox(remoteForm_);
  remote_->setObjectName(QStringLiteral("remoteAccess"));
  remote_->setAccessibleName(title);
  remoteForm_->addRow(SettingsForm::title(title, {}, remoteForm_), remote_);
  // Acts only when box and token disagree, as they do after a click. The second argument, false,
  // means an existing token is kept rather than replaced.
  connect(remote_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != token_.has_value()) setRemoteAccess(on, false);
  });
  remoteFailureLine_ = orangeLine(QStringLiteral("remoteFailure"), remoteForm_);
  remoteFailureRow_ = remoteForm_->addRow(remoteFailureLine_, nullptr);

  tokenText_ = addressLabel(remoteForm_);
  tokenText_->setObjectName(QStringLiteral("remoteToken"));
  copyToken_ = new CopyButton({}, remoteForm_);
  copyToken_->setObjectName(QStringLiteral("copyToken"));
  auto* renew = smallButton(QStringLiteral("New Token"), QStringLiteral("newToken"), remoteForm_);
  // Replaces the token while access stays on; bots that were given the old one need the new one.
  connect(renew, &QPushButton::clicked, this, [this] { setRemoteAccess(true, true); });
  tokenRow_ = remoteForm_->addRow(SettingsForm::title(QStringLiteral("Token"), {}, remoteForm_),
                                  rowOf(remoteForm_, {tokenText_, copyToken_, renew}));

  remoteFooter_ = SettingsForm::footer({}, true);
  remoteFooter_->setObjectName(QStringLiteral("remoteFooter"));
  return section(this, QStringLiteral("Remote access"), remoteForm_, {remoteFooter_}, QStringLiteral("remoteSection"));
}

// Creates the rows for both states of the relay at once, those for setting it up and those for
// using it. refreshRelay() then chooses which are visible, so no row is added or removed later.
QWidget* AgentsSettingsView::buildRelay() {
  relayForm_ = new SettingsForm;
  RelayClient* relay = &app_.relay();

  const QString connectTitle = QStringLiteral("Connect this computer");
  connectRelay_ = new QCheckBox(relayForm_);
  connectRelay_->setObjectName(QStringLiteral("connectRelay"));
  connectRelay_->setAccessibleName(connectTitle);
  connectRow_ = relayForm_->addRow(SettingsForm::title(connectTitle, {}, relayForm_), connectRelay_);
  // The comparison is with the stored setting, so a click that changes it gets through and a
  // refresh that merely shows it does not.
  connect(connectRelay_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != app_.settings().boolean(RelayClient::kEnabledKey, false)) app_.relay().setEnabled(on);
  });

  statusDot_ = dot(relayForm_);
  statusDot_->setObjectName(QStringLiteral("relayDot"));
  statusText_ = SettingsForm::caption({}, relayForm_);
  statusText_->setObjectName(QStringLiteral("relayStatus"));
  statusText_->setWordWrap(false);
  statusRow_ = relayForm_->addRow(SettingsForm::title(QStringLiteral("Status"), {}, relayForm_),
                                  rowOf(relayForm_, {statusDot_, statusText_}));

  relayAddress_ = addressLabel(relayForm_);
  relayAddress_->setObjectName(QStringLiteral("relayAddress"));
  copyRelay_ = new CopyButton({}, relayForm_);
  copyRelay_->setObjectName(QStringLiteral("copyRelayAddress"));
  relayAddressRow_ = relayForm_->addRow(SettingsForm::title(QStringLiteral("Address"), {}, relayForm_),
                                        rowOf(relayForm_, {relayAddress_, copyRelay_}));

  auto* update = new QPushButton(QStringLiteral("Update Relay"));
  update->setObjectName(QStringLiteral("updateRelay"));
  // An update passes no token, while Set Up below passes the typed one. The job is wrapped in a
  // function so that runRelay() can first show that work has begun.
  connect(update, &QPushButton::clicked, this, [this, relay] {
    runRelay([relay](RelayClient::Progress progress) { return relay->setUp(std::nullopt, std::move(progress)); });
  });
  auto* remove = new QPushButton(QStringLiteral("Remove Relay"));
  remove->setObjectName(QStringLiteral("removeRelay"));
  QPalette red = remove->palette();
  red.setColor(QPalette::ButtonText, DesignColor::live());
  remove->setPalette(red);
  // Removal reports no progress lines: the argument is ignored, and the row keeps the general text
  // that runRelay() puts there.
  connect(remove, &QPushButton::clicked, this,
          [this, relay] { runRelay([relay](RelayClient::Progress) { return relay->remove(); }); });
  relayButtons_ = rowOf(relayForm_, {update, nullptr, remove});
  relayButtonsRow_ = relayForm_->addRow(relayButtons_, nullptr);

  cloudflareToken_ = new QLineEdit(relayForm_);
  cloudflareToken_->setObjectName(QStringLiteral("cloudflareToken"));
  cloudflareToken_->setEchoMode(QLineEdit::Password);
  cloudflareToken_->setPlaceholderText(QStringLiteral("Paste a token"));
  cloudflareToken_->setAccessibleName(QStringLiteral("Cloudflare API token"));
  cloudflareToken_->setMinimumWidth(260);
  cloudflareRow_ =
      relayForm_->addRow(SettingsForm::title(QStringLiteral("Cloudflare API token"), {}, relayForm_), cloudflareToken_);
  // Set Up is enabled only while the field holds more than white space, so this has to be worked
  // out again at each edit.
  connect(cloudflareToken_, &QLineEdit::textChanged, this, [this] { refreshRelay(); });

  auto* make = new QLabel(QStringLiteral("<a href=\"%1\">Make a token\u2026</a>").arg(QLatin1String(kTokensPage)));
  make->setObjectName(QStringLiteral("makeToken"));
  make->setFont(DesignFont::caption());
  make->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // QLabel doesn't open links itself unless told to; it emits the signal, and the page opens
  // through the replaceable openURL.
  connect(make, &QLabel::linkActivated, this, [this](const QString& link) { openURL(QUrl(link)); });
  setUp_ = new BVButton(QStringLiteral("Set Up"), BVButtonStyle::Kind::primary);
  setUp_->setObjectName(QStringLiteral("setUpRelay"));
  connect(setUp_, &QAbstractButton::clicked, this, [this, relay] {
    // Copied at the click, because the job goes on after this handler returns and the field may be
    // edited or cleared meanwhile.
    const std::string typed = cloudflareToken_->text().toStdString();
    runRelay([relay, typed](RelayClient::Progress progress) { return relay->setUp(typed, std::move(progress)); });
  });
  setUpRow_ = relayForm_->addRow(rowOf(relayForm_, {make, nullptr, setUp_}), nullptr);

  auto* spinner = new MiniSpinner(12);
  workingText_ = SettingsForm::caption({});
  workingText_->setObjectName(QStringLiteral("relayWorking"));
  workingRow_ = relayForm_->addRow(rowOf(relayForm_, {spinner, workingText_, nullptr}), nullptr);
  relayErrorLine_ = orangeLine(QStringLiteral("relayError"), relayForm_);
  relayErrorRow_ = relayForm_->addRow(relayErrorLine_, nullptr);
  mediaText_ = SettingsForm::caption({}, relayForm_);
  mediaText_->setObjectName(QStringLiteral("mediaLinks"));
  mediaText_->setWordWrap(false);
  mediaRow_ = relayForm_->addRow(SettingsForm::title(QStringLiteral("Media links"), {}, relayForm_), mediaText_);

  relayFooter_ = SettingsForm::footer({}, true);
  relayFooter_->setObjectName(QStringLiteral("relayFooter"));
  return section(this, QStringLiteral("Reach from anywhere"), relayForm_, {relayFooter_},
                 QStringLiteral("relaySection"));
}

QWidget* AgentsSettingsView::buildSkills() {
  auto* form = new SettingsForm;
  skillRows_ = new QWidget(form);
  skillRows_->setObjectName(QStringLiteral("skillRows"));
  auto* rows = new QVBoxLayout(skillRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  // The whole list is one row of the form, so refreshSkills() can rebuild its contents freely and
  // hide it with a single row number.
  skillListRow_ = form->addRow(skillRows_, nullptr);
  auto* add = new QPushButton(QStringLiteral("Add Skill\u2026"));
  add->setObjectName(QStringLiteral("addSkill"));
  connect(add, &QPushButton::clicked, this, &AgentsSettingsView::chooseSkills);
  auto* folder = new QPushButton(QStringLiteral("Show Folder"));
  folder->setObjectName(QStringLiteral("showSkillsFolder"));
  connect(folder, &QPushButton::clicked, this, &AgentsSettingsView::showSkillsFolder);
  form->addRow(rowOf(form, {add, nullptr, folder}), nullptr);
  skillMessageLine_ = SettingsForm::caption({}, form);
  skillMessageLine_->setObjectName(QStringLiteral("skillMessage"));
  auto* footer = SettingsForm::footer(
      QStringLiteral("Know-how the assistant and agents follow when a request matches: a folder with a SKILL.md (the "
                     "format Claude Code uses) and any files it needs, like a logo or music. Add a folder or a .zip, "
                     "or drop one here. Built-in skills come with Brevanto; add one with the same name to replace "
                     "it. Skills are text and files only; Brevanto never runs scripts from a skill."),
      true);
  QWidget* box = section(this, QStringLiteral("Skills"), form, {footer}, QStringLiteral("skillsSection"));
  // The message sits right under the buttons, inside the group.
  skillsForm_ = form;
  // Its number is kept because the line is visible only while skillMessage_ holds a result or an
  // error from install().
  skillMessageRow_ = form->addRow(skillMessageLine_, nullptr);
  return box;
}

QWidget* AgentsSettingsView::buildActivity() {
  auto* form = new SettingsForm;
  activityRows_ = new QWidget(form);
  activityRows_->setObjectName(QStringLiteral("activityRows"));
  auto* rows = new QVBoxLayout(activityRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  form->addRow(activityRows_, nullptr);
  // The whole section is kept, not just its rows, because it disappears together with its heading
  // while there is no activity.
  activitySection_ = section(this, QStringLiteral("Recent activity"), form, {}, QStringLiteral("activitySection"));
  return activitySection_;
}

// ---- showing -------------------------------------------------------------------------

std::uint16_t AgentsSettingsView::port() const {
  // An unset key reads as 0, and usablePort() decides which port that and other stored numbers
  // stand for. Asking here each time keeps the shown port in step with the settings.
  return AgentServer::usablePort(app_.settings().integer(AgentServer::kPortKey, 0));
}

std::optional<std::string> AgentsSettingsView::readToken() const {
  // None means remote access is off. The result goes into token_ at construction and again after
  // each relay job.
  return app_.secrets().string(secret_keys::agentServerRemoteToken);
}

// Shows each section from the state held now, except the worker's, which lookUpWorker() fills. It
// reads no passcode again: a caller that knows one has changed must update token_ or localToken_
// first.
void AgentsSettingsView::refresh() {
  refreshServer();
  refreshSnippet();
  refreshRemote();
  refreshRelay();
  refreshSkills();
  refreshActivity();
}

void AgentsSettingsView::refreshServer() {
  AgentServer& server = app_.agentServer();
  if (enabled_->isChecked() != server.isEnabled()) {
    // Without the blocker, setting the box would emit toggled and run the click handler for a
    // change that came from the server itself.
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(server.isEnabled());
  }
  const bool running = server.isRunning();
  paintDot(dot_, running ? DesignColor::success() : DesignColor::secondary(palette()),
           running ? QStringLiteral("green") : QStringLiteral("secondary"));
  // Shows only the first six characters of the passcode: "abcdefghij" appears as
  // ".../mcp/abcdef…". The copy button gets the server's complete address, so what is pasted works
  // although what is shown is cut.
  const std::string base = "http://127.0.0.1:" + std::to_string(port()) + "/mcp/";
  address_->setText(qtext(base) + shortened(localToken_, 6));
  copyAddress_->setText(qtext(server.localMCPAddress()));
  const auto& error = server.error();
  error_->setText(error ? qtext(*error) : QString());
  // The row is hidden, not just emptied, so no gap stays in the form; the notice below is treated
  // alike.
  serverForm_->setRowVisible(errorRow_, error.has_value());
  const auto notice = server.passcodeNotice();
  notice_->setText(notice ? qtext(*notice) : QString());
  serverForm_->setRowVisible(noticeRow_, notice.has_value());
  toolsFooter_->setText(
      QStringLiteral("Agents can record, edit by transcript, caption, export and run the prompter: %1 tools, the same "
                     "ones the app uses. Only this computer can connect, unless you turn on remote access below, and "
                     "only agents you've given the address (it contains a passcode).")
          .arg(app_.tools().tools().size()));
}

// Gathers what the texts need from the server, the relay and the two passcode copies. The address
// and the separate passcode both come from localToken_, so a client that uses the path and one
// that uses the header get the same passcode.
std::string AgentsSettingsView::snippet(Client client) const {
  AgentServer& server = app_.agentServer();
  AgentSetupInputs inputs;
  inputs.localBaseAddress = server.localBaseAddress();
  inputs.localMCPAddress = server.localBaseAddress() + "/mcp/" + localToken_;
  inputs.localToken = localToken_;
  inputs.remoteToken = token_;
  inputs.relayAddress = app_.relay().remoteMCPAddress();
  return agentSetupText(client, inputs);
}

// Goes through the picker, so its signal updates client_ and the text together. Choosing the
// client already shown emits nothing and changes nothing.
void AgentsSettingsView::setClient(Client client) { picker_->setCurrentIndex(static_cast<int>(client)); }

void AgentsSettingsView::refreshSnippet() {
  snippet_->setSnippet(qtext(snippet(client_)), qtext(agentClientNote(client_)));
}

void AgentsSettingsView::refreshRemote() {
  // This also puts the box back after a failed change: if the person ticks it and the keyring
  // refuses, token_ is still empty and the box is quietly unticked again.
  if (remote_->isChecked() != token_.has_value()) {
    const QSignalBlocker quiet(remote_);
    remote_->setChecked(token_.has_value());
  }
  remoteForm_->setRowVisible(tokenRow_, token_.has_value());
  // With no token the old text stays in the label, but the line above has hidden its row.
  if (token_) {
    tokenText_->setText(shortened(*token_, 8));
    copyToken_->setText(qtext(*token_));
  }
  remoteFailureLine_->setText(remoteFailure_ ? qtext(*remoteFailure_) : QString());
  remoteForm_->setRowVisible(remoteFailureRow_, remoteFailure_.has_value());
  const QString p = QString::number(port());
  remoteFooter_->setText(
      QStringLiteral("For bots that run in the cloud. Put a tunnel in front of port %1 (tailscale funnel %1, or "
                     "cloudflared tunnel --url %2), then give the bot https://<tunnel>/mcp/<token>, or the token as a "
                     "Bearer header. Remote callers can't delete recordings or use file paths outside your library.")
          .arg(p, qtext(app_.agentServer().localBaseAddress())));
}

// Shows the relay from its configuration, its connection state and the job that may be running,
// held in relayWorking_. It runs at each typed character and progress line too, so it only sets
// widgets and starts nothing.
void AgentsSettingsView::refreshRelay() {
  RelayClient& relay = app_.relay();
  const bool configured = relay.isConfigured();
  const bool working = relayWorking_.has_value();
  // Two sets of rows take turns: a configured relay shows its switch, status and buttons,
  // otherwise the token field and Set Up appear.
  for (const int row : {connectRow_, statusRow_, relayButtonsRow_}) relayForm_->setRowVisible(row, configured);
  for (const int row : {cloudflareRow_, setUpRow_}) relayForm_->setRowVisible(row, !configured);

  const bool on = app_.settings().boolean(RelayClient::kEnabledKey, false);
  if (connectRelay_->isChecked() != on) {
    const QSignalBlocker quiet(connectRelay_);
    connectRelay_->setChecked(on);
  }
  using Kind = RelayClient::State::Kind;
  const Kind kind = relay.state().kind;
  const QColor stateColor = kind == Kind::connected    ? DesignColor::success()
                            : kind == Kind::connecting ? QColor(255, 204, 0)
                            : kind == Kind::waiting    ? DesignColor::warning()
                                                       : DesignColor::secondary(palette());
  // Indexed by the state's number, so these names must stand in the order in which RelayClient
  // declares its kinds, with one name for each.
  static constexpr std::array kKindNames{"waiting", "off", "connecting", "connected"};
  paintDot(statusDot_, stateColor, QString::fromLatin1(kKindNames[static_cast<std::size_t>(kind)]));
  statusText_->setText(qtext(relay.statusText()));

  const auto address = relay.remoteMCPAddress();
  relayForm_->setRowVisible(relayAddressRow_, configured && address.has_value());
  if (address) {
    std::string shown = *address;
    if (shown.starts_with("https://")) shown.erase(0, 8);
    relayAddress_->setText(shortened(shown, 34));
    copyRelay_->setText(qtext(*address));
  }
  // Disabling the container disables both buttons in it. Together with the next line this keeps a
  // second relay job from being started here while one runs.
  relayButtons_->setEnabled(!working);
  setUp_->setEnabled(!working && !trimWhitespace(cloudflareToken_->text().toStdString()).empty());

  relayForm_->setRowVisible(workingRow_, working);
  workingText_->setText(working ? qtext(*relayWorking_) : QString());
  relayForm_->setRowVisible(relayErrorRow_, relayError_.has_value());
  relayErrorLine_->setText(relayError_ ? qtext(*relayError_) : QString());
  relayForm_->setRowVisible(mediaRow_, configured && !working);
  // Two conditions must hold: there is a media endpoint, and the setting says media storage is on.
  // The row is hidden during a job, when the answer may be changing.
  const bool media =
      RelayMedia(app_.settings(), app_.secrets()).endpoint() && app_.settings().boolean(RelayClient::kMediaKey, false);
  mediaText_->setText(media ? QStringLiteral("On (R2)")
                            : QStringLiteral("Off: turn on R2 in Cloudflare, then Update Relay"));
  relayFooter_->setText(
      configured ? QStringLiteral("Give a cloud bot (Grok, ChatGPT, Claude) the address. It reaches this computer "
                                  "through the relay on your Cloudflare account; your computer needs to be awake "
                                  "with Brevanto open.")
                 : QStringLiteral("Lets cloud bots reach this computer without a tunnel. Brevanto puts a small relay "
                                  "on your own Cloudflare account (the free plan is enough); nothing goes through "
                                  "Brevanto's servers. Make an API token with the Edit Cloudflare Workers template, "
                                  "then paste it here."));
}

void AgentsSettingsView::refreshSkills() {
  auto* rows = static_cast<QVBoxLayout*>(skillRows_->layout());
  // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item doesn't
  // own its widget, so both are deleted.
  while (QLayoutItem* item = rows->takeAt(0)) {
    // Rebuilt only from the services' notices, never from a row's own event.
    delete item->widget();
    delete item;
  }
  for (const Skill& skill : app_.skills().skills()) {
    auto* row = new QWidget(skillRows_);
    row->setObjectName(QStringLiteral("skillRow"));
    row->setProperty("skillName", qtext(skill.name));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* text = new QWidget(row);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* name = new QLabel(qtext(skill.name), text);
    name->setObjectName(QStringLiteral("skillName"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    name->setFont(mono);
    if (skill.builtIn) {
      auto* badge = SettingsForm::caption(QStringLiteral("Built in"), text);
      badge->setObjectName(QStringLiteral("builtIn"));
      badge->setWordWrap(false);
      column->addWidget(rowOf(text, {name, badge, nullptr}));
    } else {
      column->addWidget(name);
    }
    auto* description = SettingsForm::caption(qtext(skill.description), text);
    description->setObjectName(QStringLiteral("skillDescription"));
    // Caps the description at two lines plus two pixels: with a line spacing of 15 that is 32
    // pixels. Longer text is cut off, so one wordy skill can't fill the section.
    description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(description);
    line->addWidget(text, 1);
    auto* show = symbolButton("folder", QStringLiteral("Show in File Manager"), QStringLiteral("revealSkill"), row);
    // A built-in skill is shown by its file, an added one by its folder. The path is copied into
    // the handler, as the loop's reference ends long before a click.
    const fs::path shown = skill.builtIn ? skill.fileURL() : skill.folder;
    connect(show, &QToolButton::clicked, this, [this, shown] { reveal(shown); });
    line->addWidget(show, 0, Qt::AlignTop);
    // Built-in skills get no trash button; only added ones can be removed from here.
    if (!skill.builtIn) {
      auto* trash =
          symbolButton("minus.circle", QStringLiteral("Move to the Trash"), QStringLiteral("trashSkill"), row);
      connect(trash, &QToolButton::clicked, this, [this, name = skill.name] {
        // The coroutine takes its values as parameters, which are kept in its frame. Captures
        // would sit in the lambda object, which is gone by the time the coroutine resumes. Nothing
        // here takes the row away: that happens when the library's notice leads to
        // refreshSkills().
        [](SkillLibrary& library, std::string named) -> QCoro::Task<> {
          try {
            QCoro::Task<void> removing = library.remove(std::move(named));
            co_await std::move(removing);
          } catch (...) {
            // A skill that can't be trashed stays listed; there is nothing to add.
          }
        }(app_.skills(), name);
      });
      line->addWidget(trash, 0, Qt::AlignTop);
    }
    rows->addWidget(row);
  }
  skillsForm_->setRowVisible(skillListRow_, !app_.skills().skills().empty());
  skillsForm_->setRowVisible(skillMessageRow_, skillMessage_.has_value());
  skillMessageLine_->setText(skillMessage_ ? qtext(*skillMessage_) : QString());
}

void AgentsSettingsView::refreshActivity() {
  const auto& activity = app_.agentServer().activity();
  activitySection_->setVisible(!activity.empty());
  auto* rows = static_cast<QVBoxLayout*>(activityRows_->layout());
  while (QLayoutItem* item = rows->takeAt(0)) {
    // Rebuilt only from the services' notices, never from a row's own event.
    delete item->widget();
    delete item;
  }
  // Shows at most kActivityRows entries, the first ones in the order the server keeps them; a
  // shorter list is shown whole.
  const std::size_t shown = std::min(activity.size(), kActivityRows);
  for (std::size_t i = 0; i < shown; ++i) {
    const AgentServer::Activity& entry = activity[i];
    auto* row = new QWidget(activityRows_);
    row->setObjectName(QStringLiteral("activityRow"));
    row->setProperty("activityID", qtext(entry.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* mark = new QLabel(row);
    const std::string_view symbol = entry.ok ? "checkmark.circle" : "exclamationmark.circle";
    mark->setProperty("symbol", qtext(symbol));
    mark->setPixmap(
        Symbols::pixmap(symbol, 14, entry.ok ? DesignColor::success() : DesignColor::warning(), devicePixelRatioF()));
    line->addWidget(mark);
    auto* tool = new QLabel(qtext(entry.tool), row);
    tool->setObjectName(QStringLiteral("activityTool"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    tool->setFont(mono);
    line->addWidget(tool);
    auto* client = SettingsForm::caption(qtext(entry.client), row);
    client->setObjectName(QStringLiteral("activityClient"));
    client->setWordWrap(false);
    line->addWidget(client);
    line->addStretch(1);
    // Counts whole seconds from the Unix epoch, dropping fractions, and converts them to local
    // time. Only the time of day is shown, in the locale's short form, without a date.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(entry.date.time_since_epoch()).count());
    auto* time = SettingsForm::caption(QLocale().toString(when.time(), QLocale::ShortFormat), row);
    time->setObjectName(QStringLiteral("activityTime"));
    time->setWordWrap(false);
    line->addWidget(time);
    rows->addWidget(row);
  }
}

// Looks for npx on a pool thread, so a slow search doesn't hold up the window, and sets the worker
// footer when the answer arrives. Until then npxKnown_ is false and the footer keeps its previous
// text.
void AgentsSettingsView::lookUpWorker() {
  npxKnown_ = false;
  auto* watcher = new QFutureWatcher<bool>(this);
  // The watcher goes with the view, so an answer after it is gone reaches nothing.
  connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
    npxFound_ = watcher->result();
    npxKnown_ = true;
    // Deletion is put off because this code is running inside the watcher's own signal.
    watcher->deleteLater();
    workerFooter_->setText(
        npxFound_ ? QStringLiteral("For graphics with video or audio inside. Runs HyperFrames with this computer's "
                                   "Node; the first render downloads it.")
                  : QStringLiteral("Needs Node.js (apt install nodejs npm). For graphics with video or audio inside, "
                                   "which Brevanto's own renderer leaves out."));
  });
  // Started after the connection is made, so a search that ends at once is still reported. The
  // function is copied into the job, which therefore doesn't touch the view from the other thread;
  // an empty function counts as not found.
  watcher->setFuture(QtConcurrent::run([find = findNpx] { return find && find().has_value(); }));
}

std::optional<fs::path> AgentsSettingsView::lookUpNpx() { return CompositionWorker::npxPath(); }

void AgentsSettingsView::refreshOnShow() {
  lookUpWorker();
  // The library is passed as a parameter, not captured, so the reference stays usable after the
  // lambda object is gone. Nobody waits for the reload; the list changes through the library's
  // notice.
  [](SkillLibrary& library) -> QCoro::Task<> { co_await library.reload(); }(app_.skills());
}

void AgentsSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window
  // returns. Skipping them means the search and the reload run only when the program itself shows
  // the tab.
  if (!event->spontaneous()) refreshOnShow();
}

// ---- actions -------------------------------------------------------------------------

void AgentsSettingsView::newPasscode() {
  // The copy is replaced first, because both refreshes below read it. The remote token is a
  // separate passcode and is left alone.
  localToken_ = app_.agentServer().newLocalToken();
  refreshServer();
  refreshSnippet();
}

// Turns remote access on or off by storing or deleting its token. token_ changes only after the
// keyring has accepted, so on failure it still tells what is really stored, and the failure
// sentence is worded to match.
void AgentsSettingsView::setRemoteAccess(bool on, bool regenerate) {
  SecretStore& secrets = app_.secrets();
  if (!on) {
    // Storing no value is how the token is deleted.
    if (secrets.set(std::nullopt, secret_keys::agentServerRemoteToken)) {
      token_.reset();
      remoteFailure_.reset();
    } else {
      remoteFailure_ = "The keyring didn't delete the remote passcode, so remote access is still on.";
    }
  } else {
    // Makes a new token only if there is none or a new one was asked for. Turning access on with
    // "abc" already held stores "abc" again, so bots that know it keep working.
    const std::string made = (!token_ || regenerate) ? AgentServer::makePasscode() : *token_;
    if (secrets.set(made, secret_keys::agentServerRemoteToken)) {
      token_ = made;
      remoteFailure_.reset();
    } else {
      // A refusal leaves the earlier state in force, which depends on whether there was a token:
      // with one, access goes on under the old passcode; without one, it stays off.
      remoteFailure_ = token_ ? "The keyring didn't take the new passcode, so the old one still works."
                              : "The keyring didn't take the passcode, so remote access stays off.";
    }
  }
  // Runs after success and failure alike: it shows the failure or clears it, and sets the box to
  // the real state. The set-up text follows because the cloud one may contain the token.
  refreshRemote();
  refreshSnippet();
}

// Runs one relay job with its progress, failure and result shown in the section. The working text
// is set and shown before the job starts, which disables the buttons that could start another.
void AgentsSettingsView::runRelay(RelayJob job) {
  relayError_.reset();
  relayWorking_ = "Working\u2026";
  refreshRelay();
  // The guarded pointer and the job are parameters, so they live in the coroutine's frame until it
  // ends. The job has to last that long, because its captures belong to work still under way.
  [](QPointer<AgentsSettingsView> self, RelayJob work) -> QCoro::Task<> {
    std::optional<std::string> failure;
    // Named, not a temporary of the awaited expression: the compiler would destroy
    // such a temporary twice.
    RelayClient::Progress progress = [self](const std::string& line) {
      // A progress line can arrive after the tab is gone; the job goes on, but there is nothing
      // left to show it in.
      if (!self) return;
      self->relayWorking_ = line;
      self->refreshRelay();
    };
    try {
      QCoro::Task<void> running = work(std::move(progress));
      co_await std::move(running);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Must come before the first use of a member after the wait, since the view may have been
    // destroyed in the meantime.
    if (!self) co_return;
    // Cleared only on success: after a failure the typed token stays in the field, so the person
    // can correct it or try again.
    if (!failure) self->cloudflareToken_->clear();
    // Assigned in both cases, so a success leaves no value and hides the error row.
    self->relayError_ = failure;
    self->relayWorking_.reset();
    // A set-up makes the remote passcode when there is none.
    self->token_ = self->readToken();
    // Everything is shown anew, because a job can change the relay's address, the remote token and
    // the set-up text made from them.
    self->refresh();
  }(QPointer<AgentsSettingsView>(this), std::move(job));
}

// Installs the sources one after another and leaves one message for the whole batch. The list is
// taken by value, so it lives in the coroutine's frame although the callers return at the first
// wait.
QCoro::Task<void> AgentsSettingsView::install(std::vector<fs::path> sources) {
  const QPointer<AgentsSettingsView> self(this);
  // Fetched before the first wait, while the view certainly exists; the loop then uses only this
  // reference and local variables.
  SkillLibrary& library = app_.skills();
  std::vector<std::string> names;
  std::optional<std::string> message;
  for (const fs::path& source : sources) {
    try {
      QCoro::Task<Skill> installing = library.install(source);
      const Skill installed = co_await std::move(installing);
      names.push_back(installed.name);
    } catch (const std::exception& e) {
      message = e.what();
      // Stops at the first failure. If the second of three sources fails, the first stays
      // installed, the third isn't tried, and the message is the second one's error with no
      // mention of the first.
      break;
    }
  }
  if (!self) co_return;
  // Names are listed only when nothing failed: "a" and "b" give "Added a, b." An empty list of
  // sources leaves no message at all and so hides the line.
  if (!message && !names.empty()) {
    std::string line = "Added ";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    message = line + ".";
  }
  self->skillMessage_ = message;
  self->refreshSkills();
}

void AgentsSettingsView::chooseSkills() {
  std::vector<fs::path> chosen = chooseSources();
  if (chosen.empty()) return;
  // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
  // without being awaited. install() reports its own failures as the message.
  install(std::move(chosen));
}

void AgentsSettingsView::showSkillsFolder() {
  const fs::path root = SkillLibrary::defaultRoot(app_.supportFolder());
  std::error_code ec;
  // The folder may not exist before the first skill is added, so it is made here to give the file
  // manager something to show. The error code keeps a failure from throwing.
  fs::create_directories(root, ec);
  reveal(root);
}

void AgentsSettingsView::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // A drag is accepted only if it carries at least one URL and each is a local file or folder.
  // Whether it is a skill isn't judged here; install() shows the library's error if it isn't one.
  const bool files = !urls.isEmpty() && std::ranges::all_of(urls, [](const QUrl& url) { return url.isLocalFile(); });
  if (files) event->acceptProposedAction();
}

void AgentsSettingsView::dropEvent(QDropEvent* event) {
  std::vector<fs::path> sources;
  for (const QUrl& url : event->mimeData()->urls()) {
    // One address from elsewhere refuses the whole drop, including the local files already
    // gathered, so a mixed drop is never half installed.
    if (!url.isLocalFile()) return;  // only files on this computer
    sources.emplace_back(url.toLocalFile().toStdString());
  }
  if (sources.empty()) return;
  // Accepted before the installation, which goes on after this handler has returned; the drop's
  // source hears only that the files were taken.
  event->acceptProposedAction();
  install(std::move(sources));
}

}  // namespace brevanto
