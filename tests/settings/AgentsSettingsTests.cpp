/*
 * Covers the agents tab from the texts people paste into their clients to the local server, the
 * remote passcode, the relay and the skills. The text tests call free functions. The others build
 * a program model over a keyring in memory, open the tab on it and compare its widgets with the
 * settings, the keyring and the model. Tests replace the view's hooks for finding npx, showing
 * files and opening links, so they control what those do. Results that arrive through the event
 * loop or from another thread are waited for, and the view has to go before its model.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayTesting.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "settings/AgentsSettingsView.h"
#include "settings/CopyButton.h"
#include "settings/SettingsTabs.h"
#include "settings/SettingsView.h"
#include "support/FakeKeyring.h"
#include "support/qt/AppFixture.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Handling a layout event can post more events, so one pass isn't enough. This is a fixed ten
// rounds and no wait for a condition, so work on other threads needs qWaitFor() as well.
void settle() {
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
}

// Wants 48 lowercase hex digits, the length 24 bytes take when written out. kLocal and kRemote
// have the same shape.
bool isPasscode(const std::string& text) {
  return QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(QString::fromStdString(text)).hasMatch();
}

// The lines between the two --- marks carry the name and the description, and the skill's own text
// follows. Missing folders are made first. The stream is a temporary, closed at the end of its
// statement, so a scan started right after the call finds the whole file.
void writeSkill(const fs::path& file, std::string_view name, std::string_view description) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "---\nname: " << name << "\ndescription: " << description << "\n---\nDo it well.\n";
}

class AgentsSettings : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The one built-in skill. It has to be in place before a model is made, and it is why the
    // skill counts in the tests start at 1.
    writeSkill(dir / "resources" / "walkthrough-shots.skill.md", "walkthrough-shots",
               "Shots for product walkthroughs.");
  }
  // The view was built on the model, so it goes first. Waiting for the thread pool then lets a
  // look-up that is still running finish before the fixture's members are destroyed.
  void TearDown() override {
    view.reset();
    model.reset();
    QThreadPool::globalInstance()->waitForDone();
  }
  // Makes the model once and a new view on every call. Whatever a test wants found at the start
  // has to be in the settings or the keyring before this. The hooks are replaced before show(), so
  // showing the tab finds no npx and opens no file manager; paths to be shown are collected in
  // `revealed`.
  AgentsSettingsView& open() {
    if (!model) {
      auto e = environment();
      e.secrets = &store;
      e.resourcesFolder = dir / "resources";
      model = std::make_unique<AppModel>(e);
    }
    view = std::make_unique<AgentsSettingsView>(*model);
    view->findNpx = [] { return std::optional<fs::path>(); };
    view->reveal = [this](const fs::path& item) { revealed.push_back(item); };
    view->resize(660, 500);
    view->show();
    return *view;
  }
  template <class W = QWidget>
  W* part(const char* name) {
    // Null when the current view has no child of that name and class. A pointer from here dies
    // with the view, so look the part up again once the view is replaced.
    return view->findChild<W*>(QString::fromLatin1(name));
  }
  QString text(const char* name) { return part<QLabel>(name)->text(); }
  // Shown, as far as the tab's own rows go (the test's view is never on a screen).
  bool shown(const char* name) {
    QWidget* w = part(name);
    return w != nullptr && w->isVisibleTo(view.get());
  }
  // The library scans in the background, so the count is polled for up to ten seconds. It comes
  // from the model, and the extra round of events lets the tab bring its rows up to date before a
  // test reads them.
  void waitForSkills(std::size_t count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->skills().skills().size() == count; }, 10000))
        << model->skills().skills().size();
    QCoreApplication::processEvents();
  }
  QWidget* skillRow(const QString& name) {
    for (QWidget* row : skillRows())
      if (row->property("skillName").toString() == name) return row;
    // Null tells a test that no row bears the name, which is how the skills test sees that a skill
    // has gone.
    return nullptr;
  }
  // The tab scrolled so that a section shows, then drawn once its layouts have
  // settled (a change of size travels up one level of layout per round).
  void screenshot(const char* section, const std::string& name) {
    settle();
    auto* scroll = part<QScrollArea>("agentsScroll");
    QWidget* shownPart = part(section);
    // mapTo() gives the section's top within the scrolled content, and 8 pixels less leaves a gap
    // above it: a section at 300 puts the bar at 292. QScrollBar holds a value outside its range
    // at the nearest end.
    scroll->verticalScrollBar()->setValue(shownPart->mapTo(scroll->widget(), QPoint(0, 0)).y() - 8);
    testing::saveScreenshot(*view, name);
  }
  std::vector<QWidget*> skillRows() {
    std::vector<QWidget*> rows;
    for (QWidget* row : part("skillRows")->findChildren<QWidget*>(QStringLiteral("skillRow"))) rows.push_back(row);
    return rows;
  }

  // The FakeKeyring inside `store` works on this same object. A test can read what the tab stored,
  // put a passcode in beforehand, or make writes and removals fail while the tab is open.
  testing::Keyring keyring;
  // The model gets a pointer to this in open(), so it is declared above the model and destroyed
  // after it. It is separate from the base fixture's `secrets`, and the relay test checks that the
  // token ends up here and not there.
  SecretStore store{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  std::unique_ptr<AppModel> model;
  std::unique_ptr<AgentsSettingsView> view;
  std::vector<fs::path> revealed;
};

// ---- the set-up texts ------------------------------------------------------------------

constexpr const char* kLocal = "0123456789abcdef0123456789abcdef0123456789abcdef";
// Differs from kLocal in its very first digit, so a text that carries the wrong passcode can't
// pass by accident.
constexpr const char* kRemote = "fedcba9876543210fedcba9876543210fedcba9876543210";

// The port and the local passcode are fixed, and the second field is the first with /mcp/ and the
// passcode added. Leaving `remote` out stands for remote access turned off, leaving `relay` out
// for no relay.
AgentSetupInputs inputs(std::optional<std::string> remote = {}, std::optional<std::string> relay = {}) {
  return {"http://127.0.0.1:7879", std::string("http://127.0.0.1:7879/mcp/") + kLocal, kLocal, std::move(remote),
          std::move(relay)};
}

// The expected texts are written out in full because people paste them into other programs'
// configuration, where a lost quote or indent would break the file.
TEST(AgentSetupTexts, EveryClientsTextFromOneTable) {
  const std::string mcp = std::string("http://127.0.0.1:7879/mcp/") + kLocal;
  const std::string bearer = std::string("Bearer ") + kLocal;
  const std::string relay = "https://brevanto-relay.ada.workers.dev/mcp/" + std::string(kRemote);
  struct Case {
    AgentClient client;
    AgentSetupInputs in;
    std::string expected;
  };
  // A client has several rows where its text depends on the remote inputs. The cloud entry has
  // three: a placeholder without a passcode, the tunnel address with kRemote, and the relay
  // address once there is one. For Tessaran, kRemote without a relay still has to give the local
  // text.
  const std::vector<Case> cases{
      {AgentClient::claudeCode, inputs(), "claude mcp add --transport http --scope user brevanto " + mcp},
      {AgentClient::codex, inputs(), "# ~/.codex/config.toml\n[mcp_servers.brevanto]\nurl = \"" + mcp + "\""},
      {AgentClient::hermes, inputs(),
       "# ~/.hermes/config.yaml, then /reload-mcp (a running `hermes gateway` picks it up by itself)\nmcp_servers:\n"
       "  brevanto:\n    url: \"" +
           mcp + "\"\n    timeout: 900        # exports and renders can take minutes\n"},
      {AgentClient::hermes, inputs(kRemote, relay),
       "# ~/.hermes/config.yaml, then /reload-mcp (a running `hermes gateway` picks it up by itself)\nmcp_servers:\n"
       "  brevanto:\n    url: \"" +
           mcp +
           "\"\n    timeout: 900        # exports and renders can take minutes\n\n# Hermes on another machine (a VPS, "
           "its Telegram/Discord gateway): use this url instead\n#   url: \"" +
           relay + "\""},
      {AgentClient::tessaranApp, inputs(kRemote),
       "{ \"mcpServers\": { \"brevanto\": { \"type\": \"http\", \"url\": \"http://127.0.0.1:7879/mcp\",\n"
       "  \"headers\": { \"Authorization\": \"" +
           bearer + "\" } } } }"},
      {AgentClient::tessaranApp, inputs(kRemote, relay),
       "{ \"mcpServers\": { \"brevanto\": { \"type\": \"http\", \"url\": \"http://127.0.0.1:7879/mcp\",\n"
       "  \"headers\": { \"Authorization\": \"" +
           bearer +
           "\" } } } }\n\nFor a worker on a VPS, paste this instead (the relay on your Cloudflare account):\n"
           "{ \"mcpServers\": { \"brevanto\": { \"type\": \"http\", \"url\": \"" +
           relay + "\" } } }"},
      {AgentClient::pi, inputs(),
       "// ~/.config/mcp/mcp.json (all projects) or .mcp.json in a project\n{ \"mcpServers\": { \"brevanto\": { "
       "\"url\": \"" +
           mcp + "\" } } }"},
      {AgentClient::grok, inputs(),
       "Brevanto is running on this computer. Use its tools by running commands here:\n  List them:  curl -s -H "
       "\"Authorization: " +
           bearer + "\" http://127.0.0.1:7879/tools/openai\n  Call one:   curl -s -H \"Authorization: " + bearer +
           "\" -X POST http://127.0.0.1:7879/tools/<name> -d '<arguments as JSON>'\nFor product walkthroughs, first "
           "call read_skill with {\"name\": \"walkthrough-shots\"}."},
      {AgentClient::cursor, inputs(),
       "// ~/.cursor/mcp.json\n{ \"mcpServers\": { \"brevanto\": { \"url\": \"" + mcp + "\" } } }"},
      {AgentClient::vscode, inputs(),
       "// .vscode/mcp.json (or the command MCP: Add Server\u2026 \u203a HTTP)\n{ \"servers\": { \"brevanto\": { "
       "\"type\": \"http\", \"url\": \"" +
           mcp + "\" } } }"},
      {AgentClient::gemini, inputs(),
       "// ~/.gemini/settings.json\n{ \"mcpServers\": { \"brevanto\": { \"httpUrl\": \"" + mcp + "\" } } }"},
      {AgentClient::opencode, inputs(),
       "// opencode.json\n{ \"mcp\": { \"brevanto\": { \"type\": \"remote\", \"url\": \"" + mcp +
           "\", \"enabled\": true } } }"},
      {AgentClient::zed, inputs(),
       "// Zed settings.json (or Settings \u203a AI \u203a MCP Servers \u203a Add Remote Server)\n"
       "\"context_servers\": { \"brevanto\": { \"url\": \"" +
           mcp + "\" } }"},
      {AgentClient::windsurf, inputs(),
       "// ~/.codeium/windsurf/mcp_config.json\n{ \"mcpServers\": { \"brevanto\": { \"serverUrl\": \"" + mcp +
           "\" } } }"},
      {AgentClient::cline, inputs(),
       "// cline_mcp_settings.json (Cline \u203a MCP Servers \u203a Configure)\n{ \"mcpServers\": { \"brevanto\": { "
       "\"type\": \"streamableHttp\", \"url\": \"" +
           mcp + "\" } } }"},
      {AgentClient::claudeDesktop, inputs(),
       "// claude_desktop_config.json\n{ \"mcpServers\": { \"brevanto\": { \"command\": \"npx\", \"args\": [\"-y\", "
       "\"mcp-remote\", \"" +
           mcp + "\"] } } }"},
      {AgentClient::openAIAgents, inputs(),
       "from agents import Agent, Runner\nfrom agents.mcp import MCPServerStreamableHttp\n\nasync with "
       "MCPServerStreamableHttp(params={\"url\": \"" +
           mcp +
           "\"}) as brevanto:\n    agent = Agent(name=\"Editor\", mcp_servers=[brevanto])\n    await Runner.run(agent, "
           "\"Record my screen for 30 seconds, remove the ums, export it\")"},
      {AgentClient::cloud, inputs(),
       "// xAI (Grok) or OpenAI Responses API: a remote MCP tool\n{ \"type\": \"mcp\", \"server_label\": "
       "\"brevanto\",\n  \"server_url\": \"https://<your-tunnel>/mcp/<turn on remote access>\", "
       "\"require_approval\": \"never\" }"},
      {AgentClient::cloud, inputs(kRemote),
       "// xAI (Grok) or OpenAI Responses API: a remote MCP tool\n{ \"type\": \"mcp\", \"server_label\": "
       "\"brevanto\",\n  \"server_url\": \"https://<your-tunnel>/mcp/" +
           std::string(kRemote) + "\", \"require_approval\": \"never\" }"},
      {AgentClient::cloud, inputs(kRemote, relay),
       "// xAI (Grok) or OpenAI Responses API: a remote MCP tool\n{ \"type\": \"mcp\", \"server_label\": "
       "\"brevanto\",\n  \"server_url\": \"" +
           relay + "\", \"require_approval\": \"never\" }"},
      {AgentClient::http, inputs(),
       "# Tool definitions in OpenAI / xAI function-calling format\ncurl -H \"Authorization: " + bearer +
           "\" http://127.0.0.1:7879/tools/openai\n# Call one: the arguments are the JSON body\ncurl -H "
           "\"Authorization: " +
           bearer + "\" -X POST http://127.0.0.1:7879/tools/recorder_status -d '{}'"},
  };
  // A set, because Hermes, Tessaran and the cloud entry have several rows and may count just once.
  // A client added to kAgentClients without a row here fails the size check.
  std::set<AgentClient> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(agentClientValue(c.client)));
    EXPECT_EQ(agentSetupText(c.client, c.in), c.expected);
    covered.insert(c.client);
  }
  EXPECT_EQ(covered.size(), kAgentClients.size()) << "every client has its expected text";
  // Clients that take nothing of the relay or the remote passcode ignore them.
  for (const AgentClient c : kAgentClients) {
    if (c == AgentClient::hermes || c == AgentClient::tessaranApp || c == AgentClient::cloud) continue;
    EXPECT_EQ(agentSetupText(c, inputs(kRemote, relay)), agentSetupText(c, inputs())) << agentClientValue(c);
  }
}

TEST(AgentSetupTexts, ClientsByTheirValuesInPickerOrder) {
  EXPECT_EQ(agentClientFrom("tessaranApp"), AgentClient::tessaranApp);
  EXPECT_EQ(agentClientFrom("Claude Code"), std::nullopt) << "a title is no value";
  EXPECT_EQ(agentClientFrom(""), std::nullopt);
  for (std::size_t i = 0; i < kAgentClients.size(); ++i) {
    const AgentClient c = kAgentClients[i];
    // The enum's numbers double as positions in kAgentClients, so a client added in the middle has
    // to go to the same place in both.
    EXPECT_EQ(static_cast<std::size_t>(c), i);
    EXPECT_EQ(agentClientFrom(agentClientValue(c)), c);
    EXPECT_FALSE(agentClientTitle(c).empty());
    EXPECT_FALSE(agentClientNote(c).empty());
  }
  EXPECT_EQ(agentClientTitle(AgentClient::tessaranApp), "Tessaran (tessaran.app)");
  EXPECT_EQ(agentClientTitle(AgentClient::claudeCode), "Claude Code");
}

// ---- the server section ------------------------------------------------------------------

TEST_F(AgentsSettings, PortTableInTheAddressAndTheFooter) {
  open();
  // No stored value means the key is removed. The usable range runs from 1024 to 65535 and both
  // ends are kept. 1023 and 65536 lie just outside it and fall back to 7879, as do 0, 80 and -5.
  const struct {
    std::optional<int> stored;
    int shown;
  } table[] = {{std::nullopt, 7879}, {0, 7879},    {80, 7879},     {1023, 7879},
               {65536, 7879},        {1024, 1024}, {65535, 65535}, {-5, 7879}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.stored ? std::to_string(*row.stored) : "absent");
    if (row.stored)
      settings->set(AgentServer::kPortKey, *row.stored);
    else
      settings->remove(AgentServer::kPortKey);
    EXPECT_EQ(AgentServer::usablePort(settings->integer(AgentServer::kPortKey, 0)), row.shown);
    const QString port = QString::number(row.shown);
    // The tab stays open through the whole table, so the labels have to follow each write to the
    // settings without being made again.
    EXPECT_TRUE(text("mcpAddress").startsWith(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/mcp/")))
        << text("mcpAddress").toStdString();
    // The footer names the port twice, in the sentence and in the tailscale command, and the two
    // must not differ.
    EXPECT_TRUE(
        text("remoteFooter")
            .contains(QStringLiteral("in front of port ") + port + QStringLiteral(" (tailscale funnel ") + port));
  }
}

// Opening the tab is enough to make a passcode. It then has to agree in four places: the keyring,
// localToken(), the label and the copy button. The label gives six characters and an ellipsis, so
// a passcode starting 0123456789 would read 012345 there, while the button holds all of it.
TEST_F(AgentsSettings, ThePasscodeIsMadeOnFirstOpenAndTheAddressRowHidesIt) {
  EXPECT_TRUE(keyring.items.empty());
  AgentsSettingsView& tab = open();
  const std::string made = keyring.items.at(std::string(secret_keys::agentServerLocalToken));
  EXPECT_TRUE(isPasscode(made)) << made;
  EXPECT_EQ(tab.localToken(), made);
  // Takes the port from the server itself, so the test doesn't rest on 7879 being the one in use.
  const QString base = QStringLiteral("http://127.0.0.1:%1/mcp/").arg(model->agentServer().port());
  EXPECT_EQ(text("mcpAddress"), base + QString::fromStdString(made.substr(0, 6)) + QStringLiteral("\u2026"));

  auto* copy = part<CopyButton>("copyAddress");
  EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy"));
  EXPECT_EQ(copy->face(), QStringLiteral("doc.on.doc"));
  copy->click();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Plain text and no other format beside it, so that pasting gives the bare address in a terminal
  // and in a rich text field alike.
  EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
  EXPECT_EQ(data->text(), base + QString::fromStdString(made)) << "the whole address, all 48 characters";
  EXPECT_EQ(copy->face(), QStringLiteral("checkmark"));
  // The check mark is there for a moment and goes back by itself, so the test waits for the first
  // face to return.
  EXPECT_TRUE(QTest::qWaitFor([&] { return copy->face() == QStringLiteral("doc.on.doc"); }, 5000));
  EXPECT_FALSE(copy->copied());

  // A new passcode: stored, shown, and in every set-up text.
  part<QPushButton>("newPasscode")->click();
  const std::string renewed = keyring.items.at(std::string(secret_keys::agentServerLocalToken));
  EXPECT_NE(renewed, made);
  EXPECT_TRUE(isPasscode(renewed));
  EXPECT_EQ(text("mcpAddress"), base + QString::fromStdString(renewed.substr(0, 6)) + QStringLiteral("\u2026"));
  EXPECT_EQ(part<CopyButton>("copyAddress")->text(), base + QString::fromStdString(renewed));
  for (const AgentClient c : kAgentClients) {
    if (c == AgentClient::cloud) continue;  // the remote passcode only
    // Both checks are needed: the new passcode has to be in the text and the old one out of it, or
    // people would paste one that has been replaced.
    EXPECT_NE(tab.snippet(c).find(renewed), std::string::npos) << agentClientValue(c);
    EXPECT_EQ(tab.snippet(c).find(made), std::string::npos) << agentClientValue(c);
  }
  // The section shows what the picker chose, with its note.
  tab.setClient(AgentClient::codex);
  auto* snippet = part<SnippetView>("snippet");
  EXPECT_EQ(snippet->text().toStdString(), tab.snippet(AgentClient::codex));
  EXPECT_EQ(snippet->note().toStdString(), agentClientNote(AgentClient::codex));
  // Written as a number, so a new client has to be counted here as well as given its row in the
  // table of texts.
  EXPECT_EQ(part<QComboBox>("agentPicker")->count(), 17);
  EXPECT_EQ(snippet->copyButton()->text(), snippet->text());
}

TEST_F(AgentsSettings, TheSwitchStopsTheServerAndTheDotFollows) {
  open();
  AgentServer& server = model->agentServer();
  // The rest of the test compares on with off, so it stops here if the server didn't start.
  ASSERT_TRUE(server.isRunning());
  EXPECT_EQ(part("serverDot")->property("dotColor").toString(), QStringLiteral("green"));
  auto* on = part<QCheckBox>("agentServerEnabled");
  EXPECT_TRUE(on->isChecked());
  // The number is taken from the tool registry, so adding a tool doesn't break this line.
  EXPECT_TRUE(text("toolsFooter").contains(QStringLiteral(": %1 tools, the same").arg(model->tools().tools().size())));
  on->click();
  EXPECT_FALSE(server.isRunning());
  // With true as the default, the check passes just when false was really stored.
  EXPECT_FALSE(settings->boolean(AgentServer::kEnabledKey, true));
  EXPECT_EQ(part("serverDot")->property("dotColor").toString(), QStringLiteral("secondary"));
  QTcpSocket probe;
  // Trying to connect shows that the listener itself is gone, beyond what isRunning() reports. A
  // closed local port normally refuses at once, so the two seconds are an upper limit.
  probe.connectToHost(QHostAddress::LocalHost, server.port());
  EXPECT_FALSE(probe.waitForConnected(2000)) << "the port is closed";
  on->click();
  EXPECT_TRUE(server.isRunning());
  EXPECT_EQ(part("serverDot")->property("dotColor").toString(), QStringLiteral("green"));
  EXPECT_FALSE(shown("serverError"));
}

TEST_F(AgentsSettings, RecentActivityShowsTheEightNewestAndIsAbsentWhenEmpty) {
  open();
  EXPECT_FALSE(shown("activitySection"));
  AgentServer& server = model->agentServer();
  // Calls to unknown tools fail and are still recorded, which fills the list without doing real
  // work. The server keeps all ten, and the tab shows eight of them, from 9 down to 2.
  for (int i = 0; i < 10; ++i)
    testing::run(
        server.runTool("no_such_tool_" + std::to_string(i), Json::object(), ToolCallContext::agent("tester", false)));
  ASSERT_EQ(server.activity().size(), 10u);
  EXPECT_TRUE(shown("activitySection"));
  // The rows may be made on the next round of the event loop, so they are looked up after it.
  QCoreApplication::processEvents();
  const auto rows = part("activityRows")->findChildren<QWidget*>(QStringLiteral("activityRow"));
  ASSERT_EQ(rows.size(), 8);
  const auto tool = [&](int i) { return rows[i]->findChild<QLabel*>(QStringLiteral("activityTool"))->text(); };
  EXPECT_EQ(tool(0), QStringLiteral("no_such_tool_9")) << "newest first";
  EXPECT_EQ(tool(7), QStringLiteral("no_such_tool_2"));
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("activityClient"))->text(), QStringLiteral("tester"));
  // Looked up without a name, so this relies on the mark being the first label in the row. It
  // shows the failure sign because the tool didn't exist.
  const auto* mark = rows[0]->findChild<QLabel*>();
  EXPECT_EQ(mark->property("symbol").toString(), QStringLiteral("exclamationmark.circle"));
}

// ---- remote access ---------------------------------------------------------------------

TEST_F(AgentsSettings, RemoteAccessKeepsReplacesAndDeletesItsPasscode) {
  const std::string key(secret_keys::agentServerRemoteToken);
  // Put in before the tab opens: a passcode already in the keyring has to turn the switch on by
  // itself. The label shows its first eight characters, two more than the local address row does.
  keyring.items[key] = kRemote;
  AgentsSettingsView& tab = open();
  auto* remote = part<QCheckBox>("remoteAccess");
  EXPECT_TRUE(remote->isChecked());
  EXPECT_TRUE(shown("remoteToken"));
  EXPECT_EQ(text("remoteToken"), QStringLiteral("fedcba98\u2026"));
  EXPECT_EQ(part<CopyButton>("copyToken")->text(), QString::fromLatin1(kRemote));

  // Off deletes it and hides the row; on again makes a new one.
  remote->click();
  EXPECT_FALSE(keyring.items.contains(key));
  EXPECT_EQ(tab.token(), std::nullopt);
  EXPECT_FALSE(shown("remoteToken"));
  // The text falls back to its placeholder, so nobody can paste a passcode that has just been
  // deleted.
  EXPECT_NE(tab.snippet(AgentClient::cloud).find("<turn on remote access>"), std::string::npos);
  remote->click();
  const std::string made = keyring.items.at(key);
  EXPECT_TRUE(isPasscode(made));
  EXPECT_EQ(tab.token(), made);
  EXPECT_TRUE(shown("remoteToken"));
  EXPECT_NE(tab.snippet(AgentClient::cloud).find("https://<your-tunnel>/mcp/" + made), std::string::npos);

  // On while on keeps it; New Token replaces it.
  tab.setRemoteAccess(true, false);
  // Turning on what is on already must not change the passcode, or the bots that use it would lose
  // their access.
  EXPECT_EQ(keyring.items.at(key), made);
  part<QPushButton>("newToken")->click();
  EXPECT_NE(keyring.items.at(key), made);
  EXPECT_EQ(tab.token(), keyring.items.at(key));
  EXPECT_FALSE(shown("remoteFailure"));
}

// Three refusals follow one another: replacing the passcode, turning access on, and turning it
// off. Each time the tab has to go on showing what the keyring really holds, since that is the
// passcode in force.
TEST_F(AgentsSettings, ARefusedStoreKeepsTheOldPasscodeAndSaysSo) {
  const std::string key(secret_keys::agentServerRemoteToken);
  keyring.items[key] = kRemote;
  AgentsSettingsView& tab = open();
  keyring.refuseWrites = true;
  part<QPushButton>("newToken")->click();
  EXPECT_EQ(tab.token(), kRemote);
  EXPECT_EQ(keyring.items.at(key), kRemote);
  EXPECT_EQ(text("remoteToken"), QStringLiteral("fedcba98\u2026"));
  ASSERT_TRUE(shown("remoteFailure"));
  EXPECT_EQ(text("remoteFailure"),
            QStringLiteral("The keyring didn't take the new passcode, so the old one still works."));

  // Refused from off: it stays off.
  keyring.refuseWrites = false;
  // Turns remote access off while the keyring works again, which is the state the next refusal
  // starts from.
  part<QCheckBox>("remoteAccess")->click();
  EXPECT_FALSE(shown("remoteFailure")) << "a change that worked clears the line";
  keyring.refuseWrites = true;
  part<QCheckBox>("remoteAccess")->click();
  EXPECT_EQ(tab.token(), std::nullopt);
  // The click itself ticks the box, so the tab has to untick it once the write is refused.
  EXPECT_FALSE(part<QCheckBox>("remoteAccess")->isChecked());
  EXPECT_FALSE(shown("remoteToken"));
  EXPECT_EQ(text("remoteFailure"), QStringLiteral("The keyring didn't take the passcode, so remote access stays off."));

  // A refused removal leaves it on.
  keyring.refuseWrites = false;
  part<QCheckBox>("remoteAccess")->click();
  ASSERT_TRUE(tab.token());
  // Removals have a flag of their own. The click before needed a write that works, and this one
  // needs a delete that fails.
  keyring.refuseRemoves = true;
  part<QCheckBox>("remoteAccess")->click();
  EXPECT_TRUE(tab.token());
  // The click cleared the tick, and the tab has to set it again, because the passcode is still
  // there.
  EXPECT_TRUE(part<QCheckBox>("remoteAccess")->isChecked());
  EXPECT_TRUE(keyring.items.contains(key));
}

// ---- the graphics worker -----------------------------------------------------------------

TEST_F(AgentsSettings, TheWorkerFooterFollowsTheNpxLookUp) {
  AgentsSettingsView& tab = open();
  // The look-up runs on another thread, so its answer comes later. This first one is the empty
  // result open() put in, which gives the footer that asks for Node.js.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.npxKnown(); }));
  EXPECT_TRUE(text("workerFooter").startsWith(QStringLiteral("Needs Node.js (apt install nodejs npm). For graphics")));
  tab.findNpx = [] { return std::optional<fs::path>("/usr/local/bin/npx"); };
  tab.refreshOnShow();
  // refreshOnShow() has to make npxKnown() false again before it returns, or this wait would pass
  // on the earlier answer and the footer would be read too soon.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.npxKnown(); }));
  EXPECT_EQ(text("workerFooter"), QStringLiteral("For graphics with video or audio inside. Runs HyperFrames with this "
                                                 "computer's Node; the first render downloads it."));
  auto* worker = part<QCheckBox>("usesWorker");
  EXPECT_FALSE(worker->isChecked());
  worker->click();
  EXPECT_TRUE(settings->boolean(AgentsSettingsView::kUsesWorkerKey, false));

  // A look-up that answers after the tab is gone reaches nothing.
  std::atomic<bool> release = false;
  // Holds the look-up on its thread until the view is gone. `release` is captured by reference, so
  // the pool has to be done before this test returns, which waitForDone() sees to.
  tab.findNpx = [&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::optional<fs::path>();
  };
  tab.refreshOnShow();
  view.reset();
  release = true;
  QThreadPool::globalInstance()->waitForDone();
  // Runs whatever the look-up posted to the main thread. This is where an answer that still
  // reached for the view would show.
  QCoreApplication::processEvents();
}

// ---- reach from anywhere ---------------------------------------------------------------

TEST_F(AgentsSettings, RelaySetUpFailsKeepingTheTokenThenSwitchesShape) {
  // These locals end with the test body, before TearDown() runs. The relay in the model talks to
  // them, which is why the test drops the view and the model itself at the end.
  testing::FakeHTTP api;
  testing::FakeAccount account;
  bool refuse = true;
  // One flag serves both runs: while it is set, requests get the 401 for a bad token, and
  // afterwards the account object answers them.
  api.answer = [&](const testing::FakeHTTP::Seen& seen) {
    if (refuse) return testing::cloudflareError(401, 1000, "Invalid API Token");
    return account.answer(seen);
  };
  AgentsSettingsView& tab = open();
  RelayClient& relay = model->relay();
  // The calls to Cloudflare and the worker's own address both lead to the local server. The pause
  // between steps returns at once, so the test doesn't sit through the real waiting times.
  relay.cloudflareBase = api.url("/client/v4");
  relay.workerAddress = [&api](const std::string&) { return api.url("/"); };
  relay.cloudflarePause = [](std::chrono::nanoseconds, std::stop_token) -> QCoro::Task<void> { co_return; };

  EXPECT_TRUE(shown("cloudflareToken"));
  EXPECT_FALSE(shown("connectRelay"));
  EXPECT_FALSE(shown("mediaLinks"));
  EXPECT_TRUE(text("relayFooter").startsWith(QStringLiteral("Lets cloud bots reach this computer without a tunnel.")));
  auto* setUp = part<BVButton>("setUpRelay");
  auto* field = part<QLineEdit>("cloudflareToken");
  EXPECT_FALSE(setUp->isEnabled());
  field->setText(QStringLiteral(" \t "));
  EXPECT_FALSE(setUp->isEnabled()) << "blanks are no token";
  // The blanks are there for two later checks: after a failure the field still holds them, and
  // after the success the stored token is tok without them.
  field->setText(QStringLiteral("  tok  "));
  EXPECT_TRUE(setUp->isEnabled());
  screenshot("remoteSection", "agents-settings-relay-typed");

  setUp->click();
  // Read before the event loop runs again, so the click itself has to mark the job as started.
  // Otherwise a second click could start another one.
  EXPECT_TRUE(tab.relayWorking().has_value());
  EXPECT_FALSE(setUp->isEnabled()) << "one job at a time";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.relayWorking(); }, 20000));
  ASSERT_TRUE(tab.relayError().has_value());
  EXPECT_TRUE(shown("relayError"));
  EXPECT_EQ(text("relayError").toStdString(), *tab.relayError());
  EXPECT_EQ(part<QLabel>("relayError")->palette().color(QPalette::WindowText), DesignColor::warning());
  EXPECT_EQ(field->text(), QStringLiteral("  tok  ")) << "the typed token stays";
  EXPECT_TRUE(setUp->isEnabled());
  // A failed set-up must not leave half a relay behind, or the tab would change to its connected
  // shape.
  EXPECT_FALSE(relay.isConfigured());
  screenshot("remoteSection", "agents-settings-relay-failed");

  refuse = false;
  setUp->click();
  // Checked right after the click, while the new job is still under way, so a failure isn't on
  // show next to a running attempt.
  EXPECT_FALSE(shown("relayError")) << "a new job clears the failure";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.relayWorking(); }, 20000));
  EXPECT_FALSE(tab.relayError().has_value()) << *tab.relayError();
  EXPECT_TRUE(relay.isConfigured());
  EXPECT_EQ(secrets.string(secret_keys::cloudflareApiToken), std::nullopt) << "the test's keyring is its own";
  EXPECT_EQ(store.string(secret_keys::cloudflareApiToken), "tok") << "passed on, trimmed by the relay";
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(shown("cloudflareToken"));
  EXPECT_TRUE(shown("connectRelay"));
  EXPECT_TRUE(part<QCheckBox>("connectRelay")->isChecked());
  EXPECT_TRUE(shown("relayStatus"));
  EXPECT_TRUE(shown("mediaLinks"));
  EXPECT_EQ(text("mediaLinks"), QStringLiteral("On (R2)"));
  // The set-up made the remote passcode; the tab shows it and the relay address.
  ASSERT_TRUE(tab.token().has_value());
  EXPECT_TRUE(part<QCheckBox>("remoteAccess")->isChecked());
  const std::string address = *relay.remoteMCPAddress();
  std::string bare = address;
  if (bare.starts_with("http://")) bare.erase(0, 7);  // the stand-in is plain http
  EXPECT_TRUE(text("relayAddress").endsWith(QStringLiteral("\u2026")));
  // The label has room for at most 35 characters, the ellipsis included, and the copy button keeps
  // the whole address.
  EXPECT_LE(text("relayAddress").size(), 35);
  EXPECT_EQ(part<CopyButton>("copyRelayAddress")->text().toStdString(), address);
  EXPECT_NE(tab.snippet(AgentClient::cloud).find(address), std::string::npos);
  EXPECT_NE(tab.snippet(AgentClient::hermes).find(address), std::string::npos);
  EXPECT_TRUE(text("relayFooter").startsWith(QStringLiteral("Give a cloud bot")));
  screenshot("remoteSection", "agents-settings-relay-configured");

  // Removing it brings the token field back.
  part<QPushButton>("removeRelay")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.relayWorking(); }, 20000));
  EXPECT_FALSE(relay.isConfigured());
  EXPECT_TRUE(shown("cloudflareToken"));
  EXPECT_FALSE(shown("mediaLinks"));
  // The text for Hermes has its part for another machine just while a relay exists, so the address
  // has to disappear from it again.
  EXPECT_EQ(tab.snippet(AgentClient::hermes).find(address), std::string::npos);
  // The relay's connections go before the stand-in does.
  view.reset();
  // Objects handed to deleteLater() wait for the event loop. Sending the deferred deletions now
  // frees what the view left behind while the model is still there.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  model.reset();
}

TEST_F(AgentsSettings, MakeATokenOpensCloudflaresTokenPage) {
  open();
  std::vector<QUrl> opened;
  // Takes the place of opening a browser. The signal is then emitted by hand, as the label does
  // when someone clicks the link in it.
  view->openURL = [&](const QUrl& url) { opened.push_back(url); };
  emit part<QLabel>("makeToken")->linkActivated(QStringLiteral("https://dash.cloudflare.com/profile/api-tokens"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://dash.cloudflare.com/profile/api-tokens")));
  EXPECT_TRUE(text("makeToken").contains(QStringLiteral("https://dash.cloudflare.com/profile/api-tokens")));
}

// ---- skills ----------------------------------------------------------------------------

TEST_F(AgentsSettings, SkillsListInstallAndTrash) {
  AgentsSettingsView& tab = open();
  // The one skill is the built-in from SetUp(). It is a single file, so its button shows that
  // file, while an added skill shows its folder.
  waitForSkills(1);
  auto rows = skillRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0]->findChild<QLabel*>(QStringLiteral("builtIn")), nullptr);
  EXPECT_EQ(rows[0]->findChild<QToolButton*>(QStringLiteral("trashSkill")), nullptr) << "built-ins stay";
  auto* showBuiltIn = rows[0]->findChild<QToolButton*>(QStringLiteral("revealSkill"));
  EXPECT_EQ(showBuiltIn->toolTip(), QStringLiteral("Show in File Manager"));
  showBuiltIn->click();
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], dir / "resources" / "walkthrough-shots.skill.md");

  writeSkill(dir / "in" / "alpha" / "SKILL.md", "alpha", "First.");
  writeSkill(dir / "in" / "beta" / "SKILL.md", "beta", "Second.");
  // A folder with no SKILL.md in it, kept for the failing install further down.
  fs::create_directories(dir / "in" / "empty");
  // run() returns once the install is over, but the list is read again in the background and needs
  // its own wait. The built-in and the two added here make 3.
  const auto first = testing::run(tab.install({dir / "in" / "alpha", dir / "in" / "beta"}));
  ASSERT_FALSE(first.error) << first.what();
  EXPECT_EQ(tab.skillMessage(), "Added alpha, beta.");
  EXPECT_EQ(text("skillMessage"), QStringLiteral("Added alpha, beta."));
  waitForSkills(3);
  rows = skillRows();
  ASSERT_EQ(rows.size(), 3u);
  QWidget* alpha = skillRow(QStringLiteral("alpha"));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->findChild<QLabel*>(QStringLiteral("builtIn")), nullptr);
  alpha->findChild<QToolButton*>(QStringLiteral("revealSkill"))->click();
  EXPECT_EQ(revealed.back(), SkillLibrary::defaultRoot(dir / "support") / "alpha") << "an added skill: its folder";

  // An invalid source first: nothing installed, only the failure.
  writeSkill(dir / "in" / "gamma" / "SKILL.md", "gamma", "Third.");
  testing::run(tab.install({dir / "in" / "empty", dir / "in" / "gamma"}));
  ASSERT_TRUE(tab.skillMessage().has_value());
  EXPECT_EQ(tab.skillMessage()->find("Added"), std::string::npos) << *tab.skillMessage();
  // gamma is a valid skill, so its missing folder shows that a bad source keeps the ones after it
  // from being installed.
  EXPECT_FALSE(fs::exists(SkillLibrary::defaultRoot(dir / "support") / "gamma"));
  // An empty list clears the line.
  testing::run(tab.install({}));
  EXPECT_EQ(tab.skillMessage(), std::nullopt);
  EXPECT_FALSE(shown("skillMessage"));

  // Trash an added one (the rows are made afresh with every change of the list).
  alpha = skillRow(QStringLiteral("alpha"));
  ASSERT_NE(alpha, nullptr);
  alpha->findChild<QToolButton*>(QStringLiteral("trashSkill"))->click();
  // Of the three, the built-in and beta remain.
  waitForSkills(2);
  EXPECT_EQ(skillRow(QStringLiteral("alpha")), nullptr);
  EXPECT_NE(skillRow(QStringLiteral("beta")), nullptr);

  // Show Folder makes the skills folder and shows it.
  fs::remove_all(SkillLibrary::defaultRoot(dir / "support"));
  part<QPushButton>("showSkillsFolder")->click();
  EXPECT_TRUE(fs::is_directory(SkillLibrary::defaultRoot(dir / "support")));
  EXPECT_EQ(revealed.back(), SkillLibrary::defaultRoot(dir / "support"));
}

TEST_F(AgentsSettings, DropsTakeOnlyFilesOnThisComputer) {
  AgentsSettingsView& tab = open();
  writeSkill(dir / "in" / "alpha" / "SKILL.md", "alpha", "First.");
  // Sends the two events of a real drop: the enter asks whether the tab wants the data, and the
  // drop follows only after a yes. The events point to `data`, so both are sent while it lives.
  // The result tells whether the tab took the drop.
  const auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tab, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tab, &dropped);
    return dropped.isAccepted();
  };
  EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.com/skill.zip"))}));
  // A single web address refuses the whole drop, even with a valid local folder beside it.
  EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString((dir / "in" / "alpha").string())),
                     QUrl(QStringLiteral("https://example.com/skill.zip"))}));
  EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString((dir / "in" / "alpha").string()))}));
  // Accepting the drop just starts the install, and the message comes when that is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.skillMessage().has_value(); }, 10000));
  EXPECT_EQ(tab.skillMessage(), "Added alpha.");
}

// ---- the tab in the window -------------------------------------------------------------

TEST_F(AgentsSettings, TheWindowShowsTheTabTopMiddleAndBottom) {
  // Makes the model here and not through open(), because the window brings its own tab. The
  // fixture's `view` stays null, so part() and text() can't be used in this test.
  auto e = environment();
  e.secrets = &store;
  e.resourcesFolder = dir / "resources";
  model = std::make_unique<AppModel>(e);
  // Gives the recent activity section a few rows, so that it appears in the pictures.
  for (int i = 0; i < 3; ++i)
    testing::run(
        model->agentServer().runTool("recorder_status", Json::object(), ToolCallContext::agent("claude-code", false)));
  SettingsView window(*model);
  window.show();
  // Each showing of the tab reloads the skill library.
  const auto scans = model->skills().scanGeneration();
  window.tabs()->setCurrentIndex(static_cast<int>(*settingsTabIndex("agents")));
  // There is no wait before this check, so the new scan has to be counted by the time
  // setCurrentIndex() returns.
  EXPECT_GT(model->skills().scanGeneration(), scans);
  auto* tab = qobject_cast<AgentsSettingsView*>(window.tabs()->currentWidget());
  ASSERT_NE(tab, nullptr);
  // The window had made and shown the tab before its hook could be replaced. Asking again gives
  // the footer the same text whether or not this computer has npx.
  tab->findNpx = [] { return std::optional<fs::path>(); };
  tab->refreshOnShow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->npxKnown() && !model->skills().skills().empty(); }, 10000));
  settle();
  auto* scroll = tab->findChild<QScrollArea*>(QStringLiteral("agentsScroll"));
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  // With nothing to scroll, the three pictures below would all show the same part of the tab.
  EXPECT_GT(bar->maximum(), 0) << "the tab scrolls";
  // Nothing is wider than the window: no sideways scrolling.
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  bar->setValue(0);
  testing::saveScreenshot(window, "agents-settings-top");
  // This client's text runs over several lines and can change the height of the content. settle()
  // therefore comes before the bar's maximum is read, or the middle would be worked out from the
  // old height.
  tab->setClient(AgentClient::openAIAgents);
  settle();
  bar->setValue(bar->maximum() / 2);
  testing::saveScreenshot(window, "agents-settings-middle");
  bar->setValue(bar->maximum());
  testing::saveScreenshot(window, "agents-settings-bottom");
}

}  // namespace
}  // namespace brevanto
