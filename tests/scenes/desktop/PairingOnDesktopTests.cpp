// Pairing a phone with the whole program on the desktop session, as a new user would,
// with the links as the program gives them (no mDNS daemon answers here): the link
// copied from Settings › iPhone pairs brevanto phone on this computer, and the tab
// lists it. With the iPhone link turned on the program listens on a UDP port (ss
// shows it), an outside agent's companion_pairing_code waits in the floating panel and, allowed
// with a click, answers with a pairing link; a test phone in this process dials it
// over real QUIC, checks the certificate's pin and pairs; companion_status through
// the official MCP client (tests/support/mcp) then lists it connected. Then brevanto
// phone, paired with such a link, starts a take of the running program, marks it and
// stops it, while the recorder page follows; an agent's request that waits in the
// panel is listed by brevanto phone approvals and allowed with brevanto phone allow,
// which settles the panel and gives the agent its answer. brevanto phone plays and
// pauses the prompter, throws a short take away (it goes to the Trash) and calls a
// tool that waits in the panel under the phone's name; its chat line joins the home
// chat and the stand-in model's answer comes back; a file it shares, killed part-way
// and shared again, resumes and arrives byte-identical (sha256sum). brevanto phone
// camera, ticked in the recorder bar's camera menu, records along with a take
// started from the window: its file lands in the take's folder (ffprobe), the
// manifest gains its entry and offset (jq), companion_status through the MCP client
// lists the placed take, and key 2 in the editor cuts to it. A file and a note
// shared from the phone land in the Inbox, a link to write from asks the home chat.
// Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "DesktopProgram.h"
#include "app/AppCompanionControls.h"
#include "app/Folders.h"
#include "app/SingleInstance.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/server/AgentServer.h"
#include "capture/recorder/RecorderModel.h"
#include "chatpanel/AgentApprovalView.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "library/LibraryModel.h"
#include "link/CompanionService.h"
#include "link/QuicLink.h"
#include "link/RemoteClient.h"
#include "link/RemoteHost.h"
#include "prompter/PrompterModel.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "scenes/ProgramFixture.h"
#include "settings/CompanionSettingsView.h"
#include "settings/SettingsTabs.h"
#include "support/SseStandIn.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

class PairingOnDesktop : public DesktopProgramFixture {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr || QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_scenes_desktop";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);  // lives as long as the test program
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    settings->set(CompanionService::kEnabledKey, true);
  }

  // One tool call as an outside agent makes it (delete-request.mjs); `respond`
  // answers the panel when the call waits there.
  Json agentCall(const QString& tool, const std::function<void(AgentApprovalView&)>& respond = {}) {
    QProcess agent;
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()), "-", tool, "{}"});
    EXPECT_TRUE(agent.waitForStarted(10000));
    if (respond) {
      AgentApprovals& approvals = app().tools().approvals();
      const bool shown = waitFor([&] {
        return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
               static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
      });
      EXPECT_TRUE(shown) << "the request is shown in the panel";
      if (shown) respond(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
    }
    EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s)) << "the agent got its answer";
    return Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
  }

  // The program started with the agent server, and the pairing link its assistant
  // hands out, as it stands.
  std::optional<std::string> startWithPairingLink(
      std::unique_ptr<SyntheticCameraSystem> cameraSystem = std::make_unique<SyntheticCameraSystem>()) {
    startRecording(std::move(cameraSystem));
    if (HasFatalFailure()) return std::nullopt;
    EXPECT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
    auto link = allowedPairingLink();
    EXPECT_TRUE(link) << "the assistant handed out a pairing link";
    if (!link) return std::nullopt;
    return link->link();
  }

  // The assistant's model: the stand-in, which answers once with these words.
  void answerWithStandIn(testing::SseStandIn& model, const std::string& words) {
    LLMProviderSettings chosen;
    chosen.preset = LLMProviderPreset::thisMac;
    chosen.baseURL = model.address("/v1");
    chosen.modelId = "local-chat";
    chosen.save(*settings);
    model.script({testing::SseFixture::chatAnswer(words)});
  }

  // The pairing link the assistant hands an outside agent, allowed in the panel.
  std::optional<PairingCode> allowedPairingLink() {
    const Json code = agentCall("companion_pairing_code", [](AgentApprovalView& view) {
      QTest::qWait(int(AgentApprovalView::kClickGuard.count()));
      testing::clickHandled(*view.allowButton());
    });
    if (!code.is_object() || code.value("isError", true)) return std::nullopt;
    return PairingCode::parse(Json::parse(code.at("text").get<std::string>()).at("url").get<std::string>());
  }
};

// brevanto phone as a person runs it, one line of words a run, all under one throwaway
// keyring so that the phone's key lasts from the pairing to the last command.
class PhoneShell {
 public:
  PhoneShell(const std::filesystem::path& folder, const std::string& link) {
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(BV_SOURCE_DIR "/tests/config/keyring/run-with-keyring.sh",
                {"present", "sh", "-c",
                 "\"$0\" phone --folder \"$1\" pair \"$2\" && echo '== paired' || exit 1; "
                 "while read -r words; do \"$0\" phone --folder \"$1\" $words & echo \"== pid $!\"; wait $!; "
                 "echo \"== $words $?\"; done",
                 BV_PROGRAM, QString::fromStdString(folder.string()), QString::fromStdString(link)});
  }
  ~PhoneShell() {
    shell.closeWriteChannel();
    if (!shell.waitForFinished(10000)) shell.kill();
  }
  // Waits for the line that ends a step; what was printed up to it.
  bool waitForLine(const QByteArray& line, std::chrono::seconds limit = 40s) {
    return waitFor(
               [&] {
                 output += shell.readAll();
                 return output.contains("\n" + line + "\n") || output.startsWith(line + "\n") ||
                        shell.state() == QProcess::NotRunning;
               },
               limit) &&
           (output += shell.readAll(), output.contains(line + "\n"));
  }
  void send(const char* word) { shell.write(QByteArray(word) + "\n"); }
  QProcess shell;
  QByteArray output;
};

TEST_F(PairingOnDesktop, APhonePairsWithTheLinkTheAgentIsAllowedToHandOut) {
  startRecording(std::make_unique<SyntheticCameraSystem>());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  CompanionService& companion = app().companion();
  ASSERT_TRUE(companion.isRunning()) << companion.error().value_or("");
  const std::uint16_t port = *companion.port();

  // The program listens: its UDP socket, as ss lists it.
  QProcess ss;
  ss.start("ss", {"-Huln"});
  ASSERT_TRUE(ss.waitForFinished(10000));
  EXPECT_TRUE(ss.readAllStandardOutput().contains(QByteArray(":") + QByteArray::number(port) + " "))
      << "ss lists UDP port " << port;

  const Json code = agentCall("companion_pairing_code", [](AgentApprovalView& view) {
    EXPECT_NE(view.titleText().toStdString().find("iPhone pairing link"), std::string::npos)
        << view.titleText().toStdString();
    testing::shownAtRest(view);
    QTest::qWait(int(AgentApprovalView::kClickGuard.count()));
    QWidget* panel = view.window();
    const QRect frame = panel->frameGeometry();
    testing::saveScreenshot(
        panel->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
        "desktop-companion-pairing-request");
    testing::clickHandled(*view.allowButton());
  });
  ASSERT_TRUE(code.is_object());
  ASSERT_FALSE(code.value("isError", true)) << code.dump();
  const Json answer = Json::parse(code.at("text").get<std::string>());
  const auto parsed = PairingCode::parse(answer.at("url").get<std::string>());
  ASSERT_TRUE(parsed) << answer.dump();
  EXPECT_EQ(parsed->port, port);
  EXPECT_EQ(answer.at("expiresInSeconds"), 120);

  // A test phone dials the link's port on this computer over QUIC and pairs.
  Settings phoneSettings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "phone.conf").string()), QSettings::IniFormat));
  SecretStore phoneSecrets(std::make_unique<MemorySecretBackend>(), phoneSettings);
  LinkStore phoneStore(phoneSecrets, phoneSettings);
  RemoteClient phone("Test iPhone", "testphone.", phoneStore, phoneSettings);
  LinkThread thread;
  std::atomic<bool> paired = false;
  std::mutex answered;
  std::optional<ToolMessage::Result> toolResult;
  QuicEndpoint::ClientEvents on;
  on.received = [&](std::string_view bytes) {
    for (const auto& event : phone.received(bytes)) {
      if (event.kind == RemoteClient::Event::Kind::paired) paired = true;
      if (event.kind != RemoteClient::Event::Kind::message || !event.payload) continue;
      if (const auto* tool = std::get_if<Payload::Tool>(&event.payload->value))
        if (const auto* result = std::get_if<ToolMessage::Result>(&tool->value.value)) {
          const std::lock_guard lock(answered);
          toolResult = *result;
        }
    }
  };
  // No mDNS daemon answers here: the link names this computer by an address of its own.
  EXPECT_FALSE(parsed->host.ends_with(".local")) << parsed->host;
  auto dialled = QuicEndpoint::dial(thread, parsed->host, parsed->port, parsed->pin, on);
  dialled->send(phone.beginPairing(*parsed));
  ASSERT_TRUE(waitFor([&] { return paired.load(); }, 20s)) << "the phone paired";
  ASSERT_TRUE(waitFor([&] { return companion.connected().contains(phone.deviceID()); }))
      << "the program lists it connected";

  const Json status = agentCall("companion_status");
  ASSERT_TRUE(status.is_object());
  const Json state = Json::parse(status.at("text").get<std::string>());
  ASSERT_EQ(state.at("paired").size(), 1u) << state.dump();
  EXPECT_EQ(state.at("paired")[0].at("name"), "Test iPhone");
  EXPECT_EQ(state.at("paired")[0].at("connected"), true);
  EXPECT_EQ(state.at("paired")[0].at("id"), phone.deviceID().text());

  // A tool call whose arguments nest 100,000 deep is answered with a sentence, and the
  // program goes on: the next agent's call is answered.
  const std::string deep = R"({"limit": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  const Uuid call = Uuid::random();
  thread.call([&] {
    dialled->send(
        phone.frame(Payload{Payload::Tool{ToolMessage{ToolMessage::Call{call, "list_projects", LinkBytes{deep}}}}}));
    return 0;
  });
  ASSERT_TRUE(waitFor(
      [&] {
        const std::lock_guard lock(answered);
        return toolResult.has_value();
      },
      20s))
      << "the phone is answered";
  {
    const std::lock_guard lock(answered);
    EXPECT_EQ(toolResult->id, call);
    EXPECT_FALSE(toolResult->ok);
    EXPECT_EQ(tryParseJson(toolResult->json.data).value_or(Json()),
              (Json{{"error",
                     "The tool's arguments couldn't be read: The value nests arrays and objects more than 256 levels "
                     "deep."}}));
  }
  const Json after = agentCall("companion_status");
  ASSERT_TRUE(after.is_object()) << "the program still answers";
  EXPECT_FALSE(after.value("isError", true)) << after.dump();
  dialled.reset();
}

// Settings › iPhone as a new user meets it here, where no mDNS daemon runs: its steps
// say how to pair today, and the link Copy Pairing Link puts on the clipboard pairs
// brevanto phone on this computer as it stands. The tab then lists the phone, which
// reaches the computer again at the address it kept.
TEST_F(PairingOnDesktop, TheLinkCopiedFromSettingsPairsBrevantoPhoneHereAsItStands) {
  startRecording(std::make_unique<SyntheticCameraSystem>());
  if (HasFatalFailure()) return;
  CompanionService& companion = app().companion();
  ASSERT_TRUE(waitFor([&] { return companion.isRunning(); })) << companion.error().value_or("");
  app().settings().set(kSettingsTabKey, QStringLiteral("iphone"));
  QWidget* window = program->windows().open(SceneID::settings);
  ASSERT_NE(window, nullptr);
  testing::shownAtRest(*window);
  testing::bringToFront(*window);
  auto* tab = window->findChild<CompanionSettingsView*>();
  ASSERT_NE(tab, nullptr);
  auto* copy = tab->findChild<BVButton*>(QStringLiteral("copyPairingLink"));
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(waitFor([&] { return copy->isVisible(); })) << "a code on show";
  QStringList stepTexts;
  for (const QLabel* step : tab->findChildren<QLabel*>(QStringLiteral("pairingStep"))) stepTexts << step->text();
  EXPECT_TRUE(stepTexts.join(' ').contains("brevanto phone pair")) << stepTexts.join('\n').toStdString();
  EXPECT_FALSE(stepTexts.join(' ').contains("Pair with Mac")) << "no phone app ships to tap in";
  shoot(*window, "desktop-settings-iphone-pairing");

  testing::clickHandled(*copy);
  const std::string link = QGuiApplication::clipboard()->text().toStdString();
  const auto code = PairingCode::parse(link);
  ASSERT_TRUE(code) << link;
  EXPECT_FALSE(code->host.ends_with(".local")) << code->host << " resolves nowhere without an mDNS daemon";

  PhoneShell phone(dir / "phone", link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("Paired with " + QByteArray::fromStdString(code->machineName) + "."))
      << phone.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return companion.devices().size() == 1; })) << "the computer trusts it";
  EXPECT_EQ(companion.devices()[0].name, "Brevanto phone");
  EXPECT_TRUE(waitFor([&] { return tab->findChildren<QWidget*>(QStringLiteral("deviceRow")).size() == 1; }, 10s))
      << "the tab lists it";

  // A later run dials the address the pairing kept.
  phone.output.clear();
  phone.send("state");
  ASSERT_TRUE(phone.waitForLine("== state 0")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains(": idle")) << phone.output.toStdString();
  shoot(*window, "desktop-settings-iphone-paired");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// `brevanto tool companion_pairing_code` hands the call to the running program,
// where it waits for the person: it says so on standard error, and for how long,
// before the answer, which it prints once they allow it.
TEST_F(PairingOnDesktop, BrevantoToolSaysItWaitsForThePersonInTheProgram) {
  startRecording(std::make_unique<SyntheticCameraSystem>());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  const std::filesystem::path data = dir / "cli-data";
  SingleInstance instance(SingleInstance::socketPath(runtimeFolder(), data / "Brevanto"));
  ASSERT_EQ(instance.claim({}), SingleInstance::Claim::first);
  instance.answer(std::string(AgentServer::kAddressesQuestion),
                  [this] { return dumpCompact(app().agentServer().addresses().toJson()); });
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
  cli.setProcessEnvironment(env);
  cli.start(BV_PROGRAM, {"tool", "companion_pairing_code"});
  ASSERT_TRUE(cli.waitForStarted(10000));
  QByteArray said;
  ASSERT_TRUE(waitFor([&] {
    said += cli.readAllStandardError();
    return said.contains("\n") || cli.state() == QProcess::NotRunning;
  }));
  EXPECT_EQ(said.toStdString(),
            "Waiting for you in Brevanto: allow or refuse companion_pairing_code in its window (no answer within 2 "
            "minutes counts as no).\n");
  AgentApprovals& approvals = app().tools().approvals();
  ASSERT_TRUE(waitFor([&] {
    return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
           static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
  })) << "the request waits in the panel";
  EXPECT_EQ(cli.state(), QProcess::Running) << "nothing answered yet";
  EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
  AgentApprovalView& view = static_cast<AgentApprovalPanel*>(approvals.panel())->view();
  QTest::qWait(int(AgentApprovalView::kClickGuard.count()));
  testing::clickHandled(*view.allowButton());
  ASSERT_TRUE(waitFor([&] { return cli.state() == QProcess::NotRunning; }, 60s));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  const Json answer = Json::parse(cli.readAllStandardOutput().toStdString(), nullptr, false);
  ASSERT_TRUE(answer.is_object());
  EXPECT_TRUE(PairingCode::parse(answer.value("url", std::string()))) << answer.dump();
}

TEST_F(PairingOnDesktop, BrevantoPhoneStartsMarksAndStopsATakeWhileTheRecorderPageFollows) {
  startRecording(std::make_unique<SyntheticCameraSystem>());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  ASSERT_TRUE(app().companion().isRunning()) << app().companion().error().value_or("");
  RecorderModel& recorder = app().recorder();
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty(); }, 10s));
  HomeView& home = *mainWindow()->findChild<HomeView*>();

  auto link = allowedPairingLink();
  ASSERT_TRUE(link) << "the assistant handed out a pairing link";
  PhoneShell phone(dir / "phone", link->link());
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("Paired with ")) << phone.output.toStdString();
  ASSERT_EQ(app().companion().devices().size(), 1u);

  phone.send("command start");
  ASSERT_TRUE(phone.waitForLine("== command start 0")) << phone.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == RecorderModel::Phase::Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("") << phone.output.toStdString();
  RecorderView& page = *home.recorderPage();
  ASSERT_TRUE(waitFor([&] { return page.recordingStatus() != nullptr; }, 10s)) << "the page shows the take";

  phone.output.clear();
  phone.send("command mark");
  ASSERT_TRUE(phone.waitForLine("== command mark 0")) << phone.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return recorder.markerCount() == 1; }, 10s)) << "the phone's marker";
  EXPECT_TRUE(phone.output.contains("recording")) << "the phone sees the take: " << phone.output.toStdString();
  EXPECT_TRUE(waitFor([&] { return page.recordingStatus() && page.recordingStatus()->row().markers; }, 10s));
  if (page.recordingStatus()) {
    EXPECT_EQ(page.recordingStatus()->row().markers.value_or(""), "1 marker");
    EXPECT_EQ(page.recordingStatus()->row().state, "Recording");
  }
  testing::saveScreenshot(mainWindow()->screen()->grabWindow(0).toImage(), "desktop-phone-marked-take");

  phone.output.clear();
  phone.send("command stop");
  ASSERT_TRUE(phone.waitForLine("== command stop 0")) << phone.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(waitFor([&] { return page.idleStatus() != nullptr && mainWindow()->isVisible(); }, 20s))
      << "the page is back at rest";
  testing::shownAtRest(*mainWindow());
  testing::saveScreenshot(mainWindow()->screen()->grabWindow(0).toImage(), "desktop-phone-stopped-take");

  // The phone's state after it all: idle again, with the take it made.
  phone.output.clear();
  phone.send("state");
  ASSERT_TRUE(phone.waitForLine("== state 0")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains(": idle")) << phone.output.toStdString();
  EXPECT_TRUE(
      phone.output.contains("Project: " + QByteArray::fromStdString(recorder.lastRecording()->url.stem().string())))
      << phone.output.toStdString();

  // What the phone hands its watch: version 1, paired, and the same state.
  phone.output.clear();
  phone.send("watch");
  ASSERT_TRUE(phone.waitForLine("== watch 0")) << phone.output.toStdString();
  const QByteArray from = phone.output.mid(phone.output.indexOf('{'));
  const QByteArray line = from.left(from.indexOf('\n'));
  const Json watch = Json::parse(line.toStdString(), nullptr, false);
  ASSERT_TRUE(watch.is_object()) << phone.output.toStdString();
  EXPECT_EQ(watch.value("v", 0), 1);
  EXPECT_EQ(watch.value("paired", false), true);
  ASSERT_TRUE(watch.contains("state")) << watch.dump();
  EXPECT_EQ(watch["state"].value("projectName", ""), recorder.lastRecording()->url.stem().string()) << watch.dump();
}

TEST_F(PairingOnDesktop, BrevantoPhonePlaysThePrompterAndThrowsAShortTakeAway) {
  startRecording(std::make_unique<SyntheticCameraSystem>());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  RecorderModel& recorder = app().recorder();
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty(); }, 10s));
  PrompterModel& prompter = app().prompter();
  prompter.setMode(PrompterModel::Mode::automatic);
  const auto script = dir / "talk.md";
  writeFileAtomically(script, "# Launch talk\n\n## Hello\nHello and welcome to the launch of the new recorder.\n");
  prompter.load(script);
  ASSERT_TRUE(prompter.parsed());

  auto link = allowedPairingLink();
  ASSERT_TRUE(link);
  PhoneShell phone(dir / "phone", link->link());
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();

  // Play: the prompter counts down as its own play control does, then scrolls.
  phone.send("command prompter-play");
  ASSERT_TRUE(phone.waitForLine("== command prompter-play 0")) << phone.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return prompter.isPlaying(); }, 10s)) << "the prompter plays";
  phone.output.clear();
  phone.send("state");
  ASSERT_TRUE(phone.waitForLine("== state 0")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("Prompter: Launch talk, playing")) << phone.output.toStdString();
  phone.output.clear();
  phone.send("command prompter-pause");
  ASSERT_TRUE(phone.waitForLine("== command prompter-pause 0")) << phone.output.toStdString();
  EXPECT_TRUE(waitFor([&] { return !prompter.isPlaying(); }, 10s)) << "the prompter stops";
  prompter.closeScript();

  // A take the phone throws away before a minute is not kept: no project, no recording.
  phone.output.clear();
  phone.send("command start");
  ASSERT_TRUE(phone.waitForLine("== command start 0")) << phone.output.toStdString();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == RecorderModel::Phase::Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  // The take is saved and thrown away between two looks: its folder as the recorder names it.
  std::optional<std::filesystem::path> folder;
  const auto named = QObject::connect(&recorder, &RecorderModel::lastRecordingChanged, [&] {
    if (recorder.lastRecording()) folder = recorder.lastRecording()->url;
  });
  phone.output.clear();
  phone.send("command discard");
  ASSERT_TRUE(phone.waitForLine("== command discard 0")) << phone.output.toStdString();
  const bool gone =
      waitFor([&] { return recorder.phase().isIdle() && folder && !std::filesystem::exists(*folder); }, 60s);
  QObject::disconnect(named);
  ASSERT_TRUE(gone) << "the saved take went to the Trash " << recorder.errorMessage().value_or("");
  const auto trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
                       "/Trash/files/" + folder->filename().string();
  EXPECT_TRUE(std::filesystem::exists(trashed)) << trashed;
  EXPECT_FALSE(recorder.lastRecording()) << "the phones are told of no project";
  EXPECT_FALSE(app().companion().discardNextSave());
  EXPECT_TRUE(waitFor([&] {
    return std::ranges::none_of(app().library().projects(),
                                [&](const ProjectSummary& p) { return p.url.stem() == folder->stem(); });
  })) << "the library does not list it";
  phone.output.clear();
  phone.send("state");
  ASSERT_TRUE(phone.waitForLine("== state 0")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains(": idle")) << phone.output.toStdString();
  EXPECT_FALSE(phone.output.contains("Project: ")) << phone.output.toStdString();
}

TEST_F(PairingOnDesktop, AnAgentsRequestIsListedOnThePhoneAndAllowedFromIt) {
  const auto link = startWithPairingLink();
  if (!link) return;
  PhoneShell phone(dir / "phone", *link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();

  // The agent asks again; this time the phone answers, and the panel follows.
  AgentApprovals& approvals = app().tools().approvals();
  const Json code = agentCall("companion_pairing_code", [&](AgentApprovalView& view) {
    const std::string id = approvals.queue().at(0).id;
    phone.output.clear();
    phone.send("approvals");
    ASSERT_TRUE(phone.waitForLine("== approvals 0")) << phone.output.toStdString();
    const std::string listed = phone.output.toStdString();
    EXPECT_NE(listed.find(QString::fromStdString(id).toUpper().toStdString()), std::string::npos) << listed;
    EXPECT_NE(listed.find("iPhone pairing link"), std::string::npos) << listed;
    const QWidget* panel = view.window();
    phone.output.clear();
    phone.send(("allow " + id).c_str());
    ASSERT_TRUE(phone.waitForLine(QByteArray("== allow ") + id.c_str() + " 0")) << phone.output.toStdString();
    EXPECT_TRUE(phone.output.contains("Allowed.")) << phone.output.toStdString();
    EXPECT_TRUE(waitFor([&] { return approvals.queue().empty() && !panel->isVisible(); }, 10s))
        << "the panel is settled";
    testing::saveScreenshot(QApplication::primaryScreen()->grabWindow(0).toImage(),
                            "desktop-approval-settled-from-phone");
  });
  ASSERT_TRUE(code.is_object());
  EXPECT_FALSE(code.value("isError", true)) << code.dump();
  EXPECT_TRUE(PairingCode::parse(Json::parse(code.at("text").get<std::string>()).at("url").get<std::string>()))
      << "the agent got its answer";

  // Nothing waits now, and an answer to a settled request is refused.
  phone.output.clear();
  phone.send("approvals");
  ASSERT_TRUE(phone.waitForLine("== approvals 0")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("No requests wait for approval.")) << phone.output.toStdString();
  phone.output.clear();
  phone.send("deny 11111111-2222-4333-8444-555555555555");
  ASSERT_TRUE(phone.waitForLine("== deny 11111111-2222-4333-8444-555555555555 2")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("No request with that id waits")) << phone.output.toStdString();
}

TEST_F(PairingOnDesktop, APhonesToolCallWaitsForApprovalAsTheOutsideAgentNamedAfterThePhone) {
  const auto link = startWithPairingLink();
  if (!link) return;
  PhoneShell phone(dir / "phone", *link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();

  // A tool that does not exist: the registry's words, at once.
  phone.output.clear();
  phone.send("call-tool no_such_tool");
  ASSERT_TRUE(phone.waitForLine("== call-tool no_such_tool 2")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("Unknown tool: no_such_tool.")) << phone.output.toStdString();

  // A tool that needs the person's OK waits in the panel under the phone's name;
  // denied there, the phone is told so.
  AgentApprovals& approvals = app().tools().approvals();
  phone.output.clear();
  phone.send(R"(call-tool make_thumbnail {"prompt":"A_title_card"})");
  ASSERT_TRUE(waitFor([&] {
    return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
           static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
  })) << phone.output.toStdString();
  EXPECT_EQ(approvals.queue()[0].client, "iPhone (Brevanto phone)");
  // The phone's command says it waits for the person, and how long.
  const std::string waits =
      "Waiting for you in Brevanto: allow or refuse make_thumbnail in its window, or with "
      "brevanto phone allow " +
      QString::fromStdString(approvals.queue()[0].id).toUpper().toStdString();
  EXPECT_TRUE(waitFor([&] {
    phone.output += phone.shell.readAll();
    return phone.output.toStdString().find(waits) != std::string::npos;
  })) << phone.output.toStdString();
  EXPECT_TRUE(
      std::regex_search(phone.output.toStdString(), std::regex("no answer within (1[01][0-9]|120) seconds counts")))
      << phone.output.toStdString();
  AgentApprovalView& view = static_cast<AgentApprovalPanel*>(approvals.panel())->view();
  testing::shownAtRest(view);
  QWidget* panel = view.window();
  const QRect frame = panel->frameGeometry();
  testing::saveScreenshot(panel->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
                          "desktop-phone-tool-call-waits");
  QTest::qWait(int(AgentApprovalView::kClickGuard.count()));
  testing::clickHandled(*view.denyButton());
  ASSERT_TRUE(phone.waitForLine(R"(== call-tool make_thumbnail {"prompt":"A_title_card"} 2)", 60s))
      << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("didn't allow make_thumbnail")) << phone.output.toStdString();
  EXPECT_TRUE(waitFor([&] { return approvals.queue().empty() && !panel->isVisible(); }, 10s));
}

TEST_F(PairingOnDesktop, AFileSharedFromThePhoneAndCutOffResumesAndArrivesWhole) {
  const auto link = startWithPairingLink();
  if (!link) return;
  PhoneShell phone(dir / "phone", *link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();

  // 192 MiB that do not compress, so that the share takes a moment: a file of no
  // kind the program opens.
  const auto file = dir / "launch.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 bits(164);
    std::vector<std::uint64_t> block(1 << 17);
    for (int i = 0; i < 192; ++i) {
      for (auto& word : block) word = bits();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
  }
  const std::filesystem::path incoming =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
      "/Brevanto/Companion/Incoming";
  const std::string command = "share " + file.string();

  // Cut off part-way: the process is killed once a third has gone.
  phone.output.clear();
  phone.send(command.c_str());
  ASSERT_TRUE(phone.waitForLine("Sending: 30%", 60s)) << phone.output.toStdString();
  const QByteArray pidLine = phone.output.mid(phone.output.indexOf("== pid ") + 7);
  const QByteArray pid = pidLine.left(pidLine.indexOf('\n'));
  ASSERT_FALSE(pid.isEmpty()) << phone.output.toStdString();
  QProcess::execute("kill", {"-9", QString::fromLatin1(pid)});
  ASSERT_TRUE(phone.waitForLine(QByteArray("== ") + command.c_str() + " 137", 20s)) << phone.output.toStdString();
  std::uintmax_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(incoming / ".partial")) kept = entry.file_size();
  EXPECT_GT(kept, 0u) << "the bytes that came wait for the rest";
  EXPECT_LT(kept, std::filesystem::file_size(file));

  // Shared again: it goes on from where it stopped and arrives whole.
  phone.output.clear();
  phone.send(command.c_str());
  ASSERT_TRUE(phone.waitForLine(QByteArray("== ") + command.c_str() + " 0", 60s)) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("On your computer.")) << phone.output.toStdString();
  // It goes on from what the computer kept, which may be short of what the phone had
  // sent when it was cut off (the chunk in flight is lost with it).
  const QByteArray first = phone.output.mid(phone.output.indexOf("Sending: ") + 9);
  const auto keptPercent = static_cast<int>(kept * 100 / std::filesystem::file_size(file));
  EXPECT_GT(keptPercent, 0);
  EXPECT_GE(first.left(first.indexOf('%')).toInt(), keptPercent)
      << "resumed, not started again: " << phone.output.toStdString();
  // A file of no kind the program opens is kept in the Inbox.
  const std::filesystem::path inbox =
      QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString() + "/Brevanto/Inbox";
  std::optional<std::filesystem::path> arrived;
  EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(inbox / "launch.bin"); }, 20s)) << "in the Inbox";
  if (std::filesystem::exists(inbox / "launch.bin")) arrived = inbox / "launch.bin";
  ASSERT_TRUE(arrived);
  const auto digest = [](const std::filesystem::path& p) {
    QProcess sum;
    sum.start("sha256sum", {QString::fromStdString(p.string())});
    sum.waitForFinished(30000);
    return sum.readAllStandardOutput().left(64);
  };
  EXPECT_EQ(digest(*arrived), digest(file)) << "byte-identical";
  EXPECT_TRUE(std::filesystem::is_empty(dir / "phone" / "Outbox")) << "the phone's outbox let it go";
  phone.output.clear();
  phone.send("history");
  ASSERT_TRUE(phone.waitForLine("== history 0")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("file  launch.bin: On your computer.")) << phone.output.toStdString();
  EXPECT_TRUE(waitFor([&] {
    const auto& rows = app().companion().transfers();
    return !rows.empty() && rows.front().ok && rows.front().title == "launch.bin";
  })) << "the transfer is listed";
}

TEST_F(PairingOnDesktop, APhonesChatLineJoinsTheHomeChatAndTheAnswerComesBack) {
  testing::SseStandIn model;
  answerWithStandIn(model, "The intro now starts on the demo.");
  const auto link = startWithPairingLink();
  if (!link) return;
  PhoneShell phone(dir / "phone", *link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();

  phone.output.clear();
  phone.send("chat Trim_the_intro");
  ASSERT_TRUE(phone.waitForLine("== chat Trim_the_intro 0", 60s)) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("You: Trim_the_intro")) << phone.output.toStdString();
  EXPECT_TRUE(phone.output.contains("Assistant: The intro now starts on the demo.")) << phone.output.toStdString();
  // The line is the home chat's, and the model was told where it came from.
  ASSERT_FALSE(model.requests().empty());
  EXPECT_NE(model.requests().back().body.find("Sent from the person's iPhone."), std::string::npos);
  ASSERT_TRUE(app().homeModel);
  const auto& items = app().homeModel->chat().items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().kind, (ChatModel::Item::Kind{ChatModel::Item::User{"Trim_the_intro"}}));
}

// What a program prints for a file, for the checks a person would run by hand.
QByteArray outputOf(const QString& program, const QStringList& arguments) {
  QProcess run;
  run.setProcessChannelMode(QProcess::SeparateChannels);
  run.start(program, arguments);
  if (!run.waitForFinished(30000)) run.kill();
  return run.readAllStandardOutput().trimmed();
}

// Opens the recorder bar's camera menu and hands it to `look` while it shows.
void withCameraMenu(QAbstractButton& camera, const std::function<void(QMenu&)>& look) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    poll.stop();
    // Inside the menu's loop: an exception must not pass, it becomes the test's failure.
    try {
      testing::shownAtRest(*menu);
      look(*menu);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    if (QApplication::activePopupWidget() == menu) menu->close();
    seen = true;
  });
  poll.start();
  testing::clickHandled(camera);
  EXPECT_TRUE(waitFor([&] { return seen && !QApplication::activePopupWidget(); }, 20s));
}

TEST_F(PairingOnDesktop, APhoneCameraTickedInTheMenuRecordsAlongAndItsFileLandsInTheTake) {
  auto desk = std::make_unique<SyntheticCameraSystem>();
  desk->add({"cam-desk", "Desk Camera", {syntheticFormat(640, 360)}});
  const auto link = startWithPairingLink(std::move(desk));
  if (!link) return;
  RecorderModel& recorder = app().recorder();
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty(); }, 10s));
  // The take has a camera of its own: the phone's is its second angle.
  ASSERT_TRUE(waitFor([&] { return !recorder.cameras().empty(); }, 10s));
  recorder.setCameraID(recorder.cameras().front().id);
  PhoneShell phone(dir / "phone", *link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();

  // What the phone films: two seconds of a test picture.
  const auto film = dir / "phone-film.mov";
  ASSERT_EQ(
      QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "2",
                                   "-pix_fmt", "yuv420p", "-c:v", "libx264", QString::fromStdString(film.string())}),
      0);
  phone.output.clear();
  const std::string words = "camera " + film.string() + " --takes 1";
  phone.send(words.c_str());
  ASSERT_TRUE(
      phone.waitForLine("Offering a camera that films phone-film.mov (320x240). Pick it in the recorder's "
                        "camera menu.",
                        30s))
      << phone.output.toStdString();
  CompanionService& companion = app().companion();
  ASSERT_TRUE(waitFor([&] { return companion.cameras().size() == 1; }, 10s)) << "the phone offers its camera";
  const std::string angle = companion.cameras().begin()->first;
  ASSERT_TRUE(waitFor([&] { return companion.cameras().at(angle).clock.offset().has_value(); }, 10s))
      << "the clock pings were answered";

  // Ticked in the recorder bar's camera menu, as a person would.
  HomeView& home = *mainWindow()->findChild<HomeView*>();
  HomeModel::of(app())->stageRecorder();
  ASSERT_TRUE(waitFor([&] { return home.recorderPage()->isVisible(); }, 10s));
  testing::shownAtRest(*mainWindow());
  auto* camera = home.recorderPage()->bar()->findChild<QAbstractButton*>("camera");
  ASSERT_NE(camera, nullptr);
  const auto phoneEntry = [](QMenu& menu) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text().startsWith("Brevanto phone")) return action;
    return nullptr;
  };
  withCameraMenu(*camera, [&](QMenu& menu) {
    QAction* entry = phoneEntry(menu);
    ASSERT_NE(entry, nullptr) << "the phone is in the menu";
    testing::clickHandled(menu, menu.actionGeometry(entry).center());
  });
  ASSERT_TRUE(waitFor([&] { return companion.selectedCameras().contains(angle); }, 10s));
  withCameraMenu(*camera, [&](QMenu& menu) {
    QAction* entry = phoneEntry(menu);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isChecked()) << "ticked";
    const QRect shown = menu.geometry();
    testing::saveScreenshot(
        QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage(),
        "desktop-phone-camera-menu");
  });

  // A take started from the window's record button.
  auto* record = home.recorderPage()->bar()->findChild<QAbstractButton*>("record");
  ASSERT_NE(record, nullptr);
  testing::clickHandled(*record);
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == RecorderModel::Phase::Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(waitFor(
      [&] {
        phone.output += phone.shell.readAll();
        return phone.output.contains("Recording take ");
      },
      20s))
      << "the phone records along: " << phone.output.toStdString();
  AppCompanionControls running(app());
  ASSERT_TRUE(waitFor([&] { return running.recorder().elapsed > 1.5; }, 20s)) << "the take runs a while";
  // The window steps aside while it records: the record shortcut's action stops it.
  app().toggleRecording();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s))
      << recorder.errorMessage().value_or("");
  const std::filesystem::path bundle = recorder.lastRecording()->url;

  // The phone sends its file once the take stops; it lands in the bundle.
  ASSERT_TRUE(phone.waitForLine(QByteArray::fromStdString("== " + words + " 0"), 60s)) << phone.output.toStdString();
  ASSERT_TRUE(waitFor(
      [&] {
        return !companion.takes().empty() &&
               companion.takes().back().state == CompanionService::PendingTake::State::placed;
      },
      60s))
      << (companion.takes().empty() ? "no take" : companion.takes().back().message.value_or(""));
  const std::string placed = *companion.takes().back().file;
  EXPECT_EQ(outputOf("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                                 "csv=p=0", QString::fromStdString((bundle / placed).string())}),
            "320,240");
  const QByteArray entry = outputOf("jq", {"-c", ".cameras[] | select(.companion == true) | {file, name, startOffset}",
                                           QString::fromStdString((bundle / "manifest.json").string())});
  const Json listed = Json::parse(entry.toStdString(), nullptr, false);
  ASSERT_TRUE(listed.is_object()) << entry.toStdString();
  EXPECT_EQ(listed.value("file", ""), placed);
  EXPECT_EQ(listed.value("name", ""), "Brevanto phone");
  ASSERT_TRUE(listed.contains("startOffset") && listed["startOffset"].is_number()) << entry.toStdString();
  EXPECT_LT(std::abs(listed["startOffset"].get<double>()), 5.0) << "same clock: the phone started with the take";
  EXPECT_TRUE(waitFor([&] {
    const auto& rows = companion.transfers();
    return !rows.empty() && rows.front().ok && rows.front().result.starts_with("Camera angle " + placed);
  })) << "the transfer says where it went";

  // An outside agent with the official MCP client sees the placed take.
  const Json status = agentCall("companion_status");
  ASSERT_TRUE(status.is_object() && !status.value("isError", true)) << status.dump();
  const Json told = Json::parse(status.at("text").get<std::string>(), nullptr, false);
  ASSERT_TRUE(told.contains("takes") && !told["takes"].empty()) << told.dump();
  const Json& listedTake = told["takes"].back();
  EXPECT_EQ(listedTake.value("state", ""), "placed") << told.dump();
  EXPECT_EQ(listedTake.value("file", ""), placed);
  EXPECT_EQ(listedTake.value("project", ""), bundle.stem().string());

  // The editor shows the phone as the second angle: key 2 cuts to it at the playhead.
  app().openProject(bundle);
  QWidget* window = program->windows().window(SceneID::editor, bundle);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  testing::bringToFront(*window);
  EditorView* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document().has_value() && model.manifest().has_value(); }, 30s));
  ASSERT_TRUE(model.manifest()->cameras && model.manifest()->cameras->size() == 2) << "the take's camera and the phone";
  model.seek(500);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
  testing::shownAtRest(*window);
  ASSERT_TRUE(model.document()->timeline.sourcePosition(model.currentTimeMs()))
      << "a segment under the playhead at " << model.currentTimeMs() << " ms";
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_2);
  ASSERT_TRUE(waitFor([&] { return editor->undoStack().undoText() == "Switch Angle"; }, 10s))
      << editor->undoStack().undoText().toStdString();
  const auto at = model.document()->timeline.sourcePosition(800);
  ASSERT_TRUE(at && model.document()->multicam);
  EXPECT_EQ(model.document()->multicam->camera(at->sourceMs), placed) << "from the playhead on";
  testing::shownAtRest(*window);
  testing::saveScreenshot(window->screen()->grabWindow(0).toImage(), "desktop-phone-second-angle");
  // The angle's own picture at that moment, pulled with ffmpeg.
  const auto frame = dir / "phone-angle-frame.png";
  ASSERT_EQ(QProcess::execute(
                "ffmpeg", {"-v", "error", "-y", "-ss", "0.8", "-i", QString::fromStdString((bundle / placed).string()),
                           "-frames:v", "1", QString::fromStdString(frame.string())}),
            0);
  EXPECT_EQ(QImage(QString::fromStdString(frame.string())).size(), QSize(320, 240));
  testing::saveScreenshot(QImage(QString::fromStdString(frame.string())), "desktop-phone-second-angle-frame");
}

TEST_F(PairingOnDesktop, AFileAndANoteFromThePhoneLandInTheInboxAndALinkAsksTheChatForAScript) {
  testing::SseStandIn model;
  answerWithStandIn(model, "Here is a script about the talk.");
  const auto link = startWithPairingLink();
  if (!link) return;
  PhoneShell phone(dir / "phone", *link);
  ASSERT_TRUE(phone.waitForLine("== paired")) << phone.output.toStdString();
  const std::filesystem::path inbox = app().companion().inboxFolder;

  const auto photo = dir / "whiteboard.png";
  writeFileAtomically(photo, std::string("\x89PNG not really a picture"));
  const struct {
    std::string words;
  } shares[] = {{"share " + photo.string()},
                {"share --text remember_the_mic"},
                {"share --link https://example.com/talk --action write"}};
  for (const auto& share : shares) {
    SCOPED_TRACE(share.words);
    phone.output.clear();
    phone.send(share.words.c_str());
    ASSERT_TRUE(phone.waitForLine(QByteArray::fromStdString("== " + share.words + " 0"), 60s))
        << phone.output.toStdString();
  }
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(inbox / "whiteboard.png"); }, 20s));
  EXPECT_EQ(outputOf("sha256sum", {QString::fromStdString((inbox / "whiteboard.png").string())}).left(64),
            outputOf("sha256sum", {QString::fromStdString(photo.string())}).left(64));
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(inbox / "remember_the_mic.md"); }, 20s));
  EXPECT_EQ(outputOf("cat", {QString::fromStdString((inbox / "remember_the_mic.md").string())}),
            "# remember_the_mic\n\nremember_the_mic");

  // The link is a request in the start screen's chat.
  ASSERT_TRUE(waitFor([&] { return app().homeModel && !app().homeModel->chat().items().empty(); }, 20s));
  const auto& first = app().homeModel->chat().items().front();
  const auto* asked = std::get_if<ChatModel::Item::User>(&first.kind);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->text, "Write a script for a video from this link: https://example.com/talk");
  EXPECT_TRUE(waitFor([&] {
    const auto& rows = app().companion().transfers();
    return !rows.empty() && rows.front().result == "Writing a script from the link on this computer";
  }));
  testing::saveScreenshot(mainWindow()->screen()->grabWindow(0).toImage(), "desktop-phone-link-in-chat");
}

}  // namespace
}  // namespace brevanto
