// The settings window of the whole program on the desktop session, used as a person
// uses it, with real clicks and keys: the MCP address copied from the Agents tab
// is one the official MCP client (tests/support/mcp, run by node) connects to and
// lists the tools at; the Codex set-up copied from it reads as TOML (python3's
// tomllib); switching the agent server off closes its port (ss); and on the AI tab,
// a custom model server typed in, a key saved and Test pressed shows what the
// scripted model server on 127.0.0.1 answered. A Bluesky account is connected on the
// Accounts tab against a stand-in for Bluesky on 127.0.0.1 and listed; the speech
// model's download left midway for another tab resumes where it stopped (the
// stand-in's log of range requests); the shape chosen on the Look tab is the next
// recording's (its manifest read with jq); and Help › Brevanto Help opens the Help
// tab at its first topic. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "DesktopProgram.h"
#include "assistant/ToolRegistry.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/server/AgentServer.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "foundation/Json.h"
#include "generate/ComfyServer.h"
#include "generate/RunPod.h"
#include "platform/net/WebDownload.h"
#include "publishing/SocialAccounts.h"
#include "settings/AISettingsView.h"
#include "settings/AccountsSettingsView.h"
#include "settings/AgentsSettingsView.h"
#include "settings/AssistantModelSection.h"
#include "settings/ComfyUISection.h"
#include "settings/CopyButton.h"
#include "settings/HelpView.h"
#include "settings/KeyRow.h"
#include "settings/SettingsTabs.h"
#include "settings/SpeechSettingsView.h"
#include "speech/models/IndicModelStore.h"
#include "support/DesktopHands.h"
#include "support/FakeKeyring.h"
#include "support/GenerationStandIns.h"
#include "support/ModelServerStandIn.h"
#include "support/Processes.h"
#include "support/ServiceStandIn.h"
#include "support/SseStandIn.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void photographed(QWidget& window, const char* name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
                          name);
}

// Whether something listens on the port of 127.0.0.1, as `ss` sees it.
bool listening(int port) {
  const testing::ProgramRun run = testing::runCommand({"ss", "-ltnH", "sport = :" + std::to_string(port)}, 10s);
  return run.out.find(':' + std::to_string(port)) != std::string::npos;
}

class SettingsOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
  }
  // The settings window open at a tab, in front.
  QWidget& openAt(std::string_view tab, SecretStore* keys = nullptr) {
    // Before the program starts its settings are the test's; then they are the program's.
    Settings& stored = program ? app().settings() : *settings;
    stored.set(kSettingsTabKey, QString::fromUtf8(tab.data(), static_cast<qsizetype>(tab.size())));
    // The program's keys in the test's store: the desktop session's keyring is locked.
    if (!program) {
      auto o = options();
      o.secrets = keys != nullptr ? keys : &secrets;
      program = std::make_unique<BrevantoApp>(std::move(o));
    }
    QWidget* window = program->windows().open(SceneID::settings);
    EXPECT_NE(window, nullptr);
    testing::shownAtRest(*window);
    testing::bringToFront(*window);
    return *window;
  }
  static void scrollTo(QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(&widget, 20, 40);
        break;
      }
    testing::shownAtRest(*widget.window());
  }
  static QString copied() { return QGuiApplication::clipboard()->text(); }
  static void typeInto(QWidget& field, const std::string& text) {
    scrollTo(field);
    testing::clickHandled(field);
    testing::hands::type(text, 5ms);
  }
  template <class W = QWidget>
  static W& part(QWidget& window, const char* name) {
    W* found = window.findChild<W*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no ") + name);
    return *found;
  }
};

TEST_F(SettingsOnDesktop, TheAgentsTabsAddressAndCodexSetUpWorkAndTheSwitchClosesThePort) {
  QWidget& window = openAt("agents");
  auto* tab = window.findChild<AgentsSettingsView*>();
  ASSERT_NE(tab, nullptr);
  photographed(window, "desktop-settings-agents");

  auto* copyAddress = tab->findChild<CopyButton*>(QStringLiteral("copyAddress"));
  ASSERT_NE(copyAddress, nullptr);
  testing::clickHandled(*copyAddress);
  const std::string address = copied().toStdString();
  EXPECT_TRUE(std::regex_match(address, std::regex("http://127\\.0\\.0\\.1:[0-9]+/mcp/[0-9a-f]{48}"))) << address;
  // The client runs beside the program's event loop, which serves it.
  QProcess client;
  client.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/initialize-check.mjs", QString::fromStdString(address)});
  ASSERT_TRUE(client.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }, 60s)) << "the client got no answer";
  EXPECT_EQ(client.exitCode(), 0);
  const std::string listed = client.readAllStandardOutput().toStdString();
  std::smatch tools;
  ASSERT_TRUE(std::regex_search(listed, tools, std::regex("tools ([0-9]+)"))) << listed;
  EXPECT_GT(std::stoi(tools[1].str()), 50) << listed;

  // Codex, chosen from the picker with the keys, its set-up copied.
  auto* picker = tab->findChild<QComboBox*>(QStringLiteral("agentPicker"));
  ASSERT_NE(picker, nullptr);
  scrollTo(*picker);
  testing::clickHandled(*picker);
  ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10s));
  const int codex = picker->findText(QStringLiteral("Codex"));
  ASSERT_GT(codex, picker->currentIndex());
  for (int i = picker->currentIndex(); i < codex; ++i) testing::keyHandled("Down");
  testing::keyHandled("Return");
  ASSERT_TRUE(waitFor([&] { return picker->currentText() == QStringLiteral("Codex"); }, 10s));
  auto* snippet = tab->findChild<SnippetView*>();
  ASSERT_NE(snippet, nullptr);
  scrollTo(*snippet);
  photographed(window, "desktop-settings-agents-codex");
  testing::clickHandled(*snippet->copyButton());
  const fs::path toml = dir / "config.toml";
  std::ofstream(toml) << copied().toStdString();
  const testing::ProgramRun parsed = testing::runCommand({"python3", "-c",
                                                          "import sys, tomllib\n"
                                                          "with open(sys.argv[1], 'rb') as f: c = tomllib.load(f)\n"
                                                          "print(c['mcp_servers']['brevanto']['url'])",
                                                          toml.string()},
                                                         30s);
  EXPECT_EQ(parsed.status, 0) << parsed.err << copied().toStdString();
  EXPECT_EQ(parsed.out, address + "\n");

  // The server off, by its switch: its port closes.
  const int port = app().agentServer().port();
  ASSERT_TRUE(listening(port));
  auto* enabled = tab->findChild<QCheckBox*>(QStringLiteral("agentServerEnabled"));
  ASSERT_NE(enabled, nullptr);
  scrollTo(*enabled);
  testing::clickHandled(*enabled);
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_TRUE(waitFor([&] { return !listening(port); }, 20s)) << "port " << port << " still open";
  testing::clickHandled(*enabled);
  EXPECT_TRUE(waitFor([&] { return listening(port); }, 20s)) << "switched on again, it listens again";
}

TEST_F(SettingsOnDesktop, ACustomModelServerTypedInTheAITabAnswersItsTest) {
  // The provider keys in a keyring of the test's: the desktop session's is locked.
  testing::Keyring keyring;
  SecretStore providerKeys{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  KeychainService::useStore(&providerKeys);
  struct Restore {
    ~Restore() { KeychainService::useStore(nullptr); }
  } restore;
  testing::SseStandIn server;
  server.script({testing::SseFixture::chatAnswer("ready")});

  QWidget& window = openAt("ai");
  auto* section = window.findChild<AssistantModelSection*>();
  ASSERT_NE(section, nullptr);
  QComboBox* picker = section->presetPicker();
  scrollTo(*picker);
  testing::clickHandled(*picker);
  ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10s));
  const int custom = picker->findText(QStringLiteral("Custom (OpenAI-compatible)"));
  ASSERT_GE(custom, 0);
  for (int i = picker->currentIndex(); i < custom; ++i) testing::keyHandled("Down");
  testing::keyHandled("Return");
  ASSERT_TRUE(waitFor([&] { return picker->currentIndex() == custom; }, 10s));

  const auto typeInto = [&](QWidget& field, const std::string& text) {
    scrollTo(field);
    testing::clickHandled(field);
    testing::hands::type(text, 5ms);
  };
  typeInto(*section->serverField(), server.address("/v1"));
  ASSERT_TRUE(waitFor([&] { return section->serverField()->text().toStdString() == server.address("/v1"); }, 10s));
  typeInto(*section->keyRow()->field(), "local-key");
  ASSERT_TRUE(waitFor([&] { return section->keyRow()->field()->text() == QStringLiteral("local-key"); }, 10s));
  testing::keyHandled("Return");
  ASSERT_TRUE(waitFor([&] { return section->keyRow()->isSaved(); }, 10s));
  typeInto(*section->modelField(), "local-chat");
  ASSERT_TRUE(waitFor([&] { return section->modelField()->text() == QStringLiteral("local-chat"); }, 10s));

  scrollTo(*section->testButton());
  ASSERT_TRUE(section->testButton()->isEnabled());
  testing::clickHandled(*section->testButton());
  ASSERT_TRUE(waitFor([&] { return section->testLine()->text() == QStringLiteral("Works: ready"); }, 30s))
      << section->testLine()->text().toStdString();
  photographed(window, "desktop-settings-ai-test");
  // The section also asks the server for its models; the test is the one chat request.
  std::vector<testing::RecordedRequest> chats;
  for (const auto& request : server.requests())
    if (!request.path.ends_with("/models")) chats.push_back(request);
  ASSERT_EQ(chats.size(), 1U);
  EXPECT_NE(chats[0].body.find("local-chat"), std::string::npos) << chats[0].body;
}

// A new user's RunPod key, typed into Settings › AI › ComfyUI, is what the assistant's
// RunPod account and ComfyUI status tools use, against stand-ins for RunPod and a
// pod's ComfyUI on 127.0.0.1.
TEST_F(SettingsOnDesktop, TheRunPodKeyTypedInTheAITabReadsTheAccountAndAPodsComfyUI) {
  QWidget& window = openAt("ai");
  testing::ServiceStandIn service;
  testing::scriptRunPod(service, 42.5, 0.69, Json::array({testing::runPodPod("abc123", "comfy", "RUNNING")}));
  testing::scriptComfy(service, "/proxy/abc123-8188", {"KSampler", "LoadVideo"}, 1, 0);
  // The program's own settings, which the tools read on each call.
  Settings& used = app().settings();
  used.set(runpod_settings::graphQLHost, QString::fromStdString(service.address()));
  used.set(runpod_settings::restHost, QString::fromStdString(service.address()));
  used.set(comfy_settings::podAddress, QString::fromStdString(service.address("/proxy/{pod}-{port}")));

  const auto call = [&](const std::string& tool, const Json& arguments) {
    const auto outcome = testing::runTask(app().tools().call(tool, arguments, ToolCallContext::person()));
    EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome));
    return std::holds_alternative<ToolResult>(outcome) ? std::get<ToolResult>(outcome) : ToolResult{};
  };
  EXPECT_EQ(call("runpod_account", Json::object()).text,
            "Add your RunPod API key in Settings \u203A AI \u203A ComfyUI.");
  EXPECT_TRUE(service.requests().empty()) << "nothing is sent without a key";

  auto* section = window.findChild<ComfyUISection*>();
  ASSERT_NE(section, nullptr);
  KeyRow* row = section->runPodKeyRow();
  scrollTo(*row->field());
  testing::clickHandled(*row->field());
  testing::hands::type("rpa_desktop", 5ms);
  ASSERT_TRUE(waitFor([&] { return row->field()->text() == QStringLiteral("rpa_desktop"); }, 10s));
  testing::keyHandled("Return");
  ASSERT_TRUE(waitFor([&] { return row->isSaved(); }, 10s));
  photographed(window, "desktop-settings-ai-comfyui");

  const ToolResult account = call("runpod_account", Json::object());
  ASSERT_TRUE(account.ok) << account.text;
  EXPECT_EQ(account.structured->at("balance"), 42.5);
  EXPECT_EQ(account.structured->at("pods").at(0).at("id"), "abc123");
  ASSERT_FALSE(service.requestsTo("/graphql").empty());
  EXPECT_EQ(service.requestsTo("/graphql")[0].header("authorization"), "Bearer rpa_desktop");

  const ToolResult status = call("comfy_status", {{"server", "abc123"}});
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_EQ(status.structured->at("server"), "RunPod abc123");
  EXPECT_EQ(status.structured->at("videoNodes"), true);
  EXPECT_EQ(status.structured->at("running"), 1);
  EXPECT_FALSE(service.requestsTo("/proxy/abc123-8188/system_stats").at(0).header("authorization"))
      << "the pod's ComfyUI gets no key";
}

// Where no keyring service runs, keys are held only until the program quits: every
// key row of the AI tab says so in the secret store's words, in place of "Saved in
// the keyring" and the green "Saved".
TEST_F(SettingsOnDesktop, WithoutAKeyringTheKeyRowsSayTheKeyIsKeptUntilTheProgramQuits) {
  testing::Keyring keyring;
  SecretStore forTheRun{std::make_unique<testing::FakeKeyring>(keyring), *settings,
                        std::string(SecretStore::kNoKeyringNotice)};
  KeychainService::useStore(&forTheRun);
  struct Restore {
    ~Restore() { KeychainService::useStore(nullptr); }
  } restore;
  LLMProviderSettings chosen;
  chosen.preset = LLMProviderPreset::anthropic;
  chosen.save(*settings);
  QWidget& window = openAt("ai", &forTheRun);
  const QString notice = QString::fromUtf8(SecretStore::kNoKeyringNotice.data());

  auto* assistant = window.findChild<AssistantModelSection*>();
  auto* comfy = window.findChild<ComfyUISection*>();
  ASSERT_TRUE(assistant && comfy);
  for (KeyRow* row : {assistant->keyRow(), comfy->runPodKeyRow()}) {
    SCOPED_TRACE(row->itemID().toStdString());
    typeInto(*row->field(), "desk-key");
    ASSERT_TRUE(waitFor([&] { return row->field()->text() == QStringLiteral("desk-key"); }, 10s));
    testing::keyHandled("Return");
    ASSERT_TRUE(waitFor([&] { return row->isSaved(); }, 10s));
    EXPECT_EQ(row->field()->placeholderText(), notice);
    EXPECT_EQ(row->status()->text(), QStringLiteral("Saved until quit"));
    EXPECT_EQ(row->status()->toolTip(), notice);
  }
  scrollTo(*assistant->keyRow());
  photographed(window, "desktop-settings-ai-keys-until-quit");
}

// ---- the Accounts, Speech, Look and Help tabs as a new person meets them ----------

TEST_F(SettingsOnDesktop, ANewUserConnectsABlueskyAccountAndSeesItListed) {
  testing::ServiceStandIn bluesky;
  bluesky.json("/xrpc/com.atproto.server.createSession",
               R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "accessJwt": "a", "refreshJwt": "r"})");
  bluesky.json("/xrpc/app.bsky.actor.getProfile",
               R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "displayName": "Sam"})");
  QWidget& window = openAt("accounts");
  app().settings().set(std::string(publishing_settings::endpointPrefix) + "bluesky.entry",
                       QString::fromStdString(bluesky.address()));
  auto& tab = part<AccountsSettingsView>(window, "accountsSettings");
  QWidget& tile = part(tab, "tile.bluesky");
  scrollTo(tile);
  testing::clickHandled(tile);
  ASSERT_TRUE(waitFor([&] { return tab.chosen() == SocialPlatform::bluesky; }, 10s));
  typeInto(part(tab, "blueskyHandle"), "sam.bsky.social");
  typeInto(part(tab, "blueskyPassword"), "abcd-efgh-ijkl-mnop");
  auto& connect = part<QPushButton>(tab, "connect.bluesky");
  ASSERT_TRUE(waitFor([&] { return connect.isEnabled(); }, 10s));
  testing::clickHandled(connect);
  ASSERT_TRUE(waitFor([&] { return !tab.findChildren<QWidget*>(QStringLiteral("accountRow")).isEmpty(); }, 30s))
      << tab.error().value_or(QString()).toStdString();
  EXPECT_EQ(app().accounts().accounts().at(0).handle, "@sam.bsky.social");
  EXPECT_TRUE(part<QLineEdit>(tab, "blueskyPassword").text().isEmpty());
  EXPECT_EQ(bluesky.requestsTo("/xrpc/com.atproto.server.createSession").size(), 1U);
  scrollTo(*tab.findChildren<QWidget*>(QStringLiteral("accountRow")).at(0));
  shoot(window, "desktop-settings-accounts-bluesky");
}

TEST_F(SettingsOnDesktop, ASpeechModelDownloadLeftForAnotherTabResumesWhereItStopped) {
  const std::string& model = testing::kSmallIndicModelFile;
  testing::TestServer server;
  std::atomic<bool> slow = true;
  const QUrl manifest = testing::publishSmallIndicModel(server, slow);
  settings->set(IndicModelStore::manifestURLKey, manifest.toString());

  QWidget& window = openAt("speech");
  auto& tab = part<SpeechSettingsView>(window, "speechSettings");
  testing::clickHandled(part(tab, "downloadModel"));
  const fs::path partial =
      stagedDownloadPath(IndicModelStore::directory(app().supportFolder()).parent_path() / "indic.download" / model);
  ASSERT_TRUE(waitFor([&] { return fs::exists(partial) && fs::file_size(partial) >= 1'000'000; }, 30s));
  ASSERT_TRUE(waitFor([&] { return tab.progress() && tab.progress()->bytes >= 1'000'000; }, 30s));
  shoot(window, "desktop-settings-speech-downloading");
  // Another tab: the download pauses.
  testing::clickHandled(part(window, "tab.look"));
  ASSERT_TRUE(waitFor([&] { return !tab.progress(); }, 30s));
  EXPECT_EQ(tab.problem(), QString::fromUtf8(SpeechSettingsView::kPausedSentence.data()));
  const auto kept = fs::file_size(partial);
  slow = false;
  testing::clickHandled(part(window, "tab.speech"));
  ASSERT_TRUE(waitFor([&] { return tab.isVisible(); }, 10s));
  testing::shownAtRest(window);
  testing::clickHandled(part(tab, "downloadModel"));
  ASSERT_TRUE(waitFor([&] { return tab.model().has_value(); }, 60s)) << tab.problem().value_or("").toStdString();
  const auto asked = server.requests("/models/" + model);
  ASSERT_GE(asked.size(), 2U);
  EXPECT_EQ(asked.back().headers.at("range"), "bytes=" + std::to_string(kept) + "-");
  shoot(window, "desktop-settings-speech-installed");
}

TEST_F(SettingsOnDesktop, TheShapeChosenOnTheLookTabIsTheNextRecordingsCanvas) {
  auto o = options();
  o.secrets = &secrets;
  o.cameraSystem = std::make_unique<SyntheticCameraSystem>();
  o.audioSystem = std::make_unique<PulseAudioSystem>();
  o.showMenuBarItem = false;
  program = std::make_unique<BrevantoApp>(std::move(o));
  QWidget& window = openAt("look");
  auto& shape = part<QComboBox>(window, "shape");
  scrollTo(shape);
  testing::clickHandled(shape);
  ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10s));
  const int vertical = shape.findText(QStringLiteral("9:16"));
  for (int i = shape.currentIndex(); i < vertical; ++i) testing::keyHandled("Down");
  testing::keyHandled("Return");
  ASSERT_TRUE(waitFor([&] { return app().canvasStyle().aspect == CanvasStyle::Aspect::vertical; }, 10s));
  shoot(window, "desktop-settings-look-vertical");
  window.close();

  auto& recorder = app().recorder();
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty(); }, 10s));
  app().toggleRecording();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == RecorderModel::Phase::Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(waitFor([&] { return recorder.stats().elapsed > 1s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s));
  // The take keeps the canvas it starts with in its manifest; its edit, once made,
  // starts from it.
  const fs::path take = recorder.lastRecording()->url;
  for (const char* file : {"manifest.json", "edit.json"}) {
    if (!fs::exists(take / file)) continue;
    const testing::ProgramRun jq = testing::runCommand({"jq", "-r", "..|.aspect? // empty", (take / file).string()});
    ASSERT_EQ(jq.status, 0) << jq.err;
    EXPECT_NE(jq.out.find("vertical"), std::string::npos) << file << ": " << jq.out;
  }
  ASSERT_TRUE(fs::exists(take / "manifest.json"));
}

TEST_F(SettingsOnDesktop, HelpBrevantoHelpOpensTheHelpTabAtItsFirstTopic) {
  settings->set(HelpView::kTopicKey, QStringLiteral("editing"));
  QWidget& window = openAt("look");
  program->command("help")->trigger();
  auto* help = window.findChild<HelpView*>();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(waitFor([&] { return help->isVisible(); }, 10s));
  EXPECT_EQ(help->shownTopic(), "start");
  EXPECT_EQ(app().settings().text(kSettingsTabKey, ""), "help");
  shoot(window, "desktop-settings-help");
}

}  // namespace
}  // namespace brevanto
