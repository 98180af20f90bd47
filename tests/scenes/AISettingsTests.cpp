#include <gtest/gtest.h>

#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/AppModel.h"
#include "app/InstantVersions.h"
#include "assistant/ToolRegistry.h"
#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/OnDeviceLLM.h"
#include "config/SecretStore.h"
#include "memory/CreatorBrain.h"
#include "settings/AIBrainSections.h"
#include "settings/AISettingsView.h"
#include "settings/AssistantModelSection.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"
#include "support/FakeKeyring.h"
#include "support/SseStandIn.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using Preset = LLMProviderPreset;

std::string account(Preset preset) { return *preset.apiKeyAccount(); }

std::vector<QString> itemTexts(const QComboBox* box) {
  std::vector<QString> texts;
  for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i));
  return texts;
}

// The AI tab over the test's application model, with the provider keys in a keyring
// of the test's, the model lists refreshed when the test opens `catalogGate`, pi
// found where `piAt` says and the creator brain's pass in a registry of the test's.
class AISettings : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    KeychainService::useStore(&providerKeys);
    model = makeModel();
    catalogGate.setSingleShot(true);
    brainGate.setSingleShot(true);
  }
  void TearDown() override {
    view.reset();
    model.reset();
    KeychainService::useStore(nullptr);
    LLMModelCatalog::clearCache();
    unsetenv(LLMProviderSettings::kAnthropicStandInVariable.data());
  }

  void storeSettings(Preset preset, std::string base = {}, std::string modelId = {}) {
    LLMProviderSettings chosen;
    chosen.preset = preset;
    chosen.baseURL = std::move(base);
    chosen.modelId = std::move(modelId);
    chosen.save(*settings);
  }
  AISettingsView::Environment environment() {
    AISettingsView::Environment e;
    e.refreshCatalog = [this]() -> QCoro::Task<> {
      ++refreshes;
      co_await qCoro(&catalogGate, &QTimer::timeout);
      if (!catalogLists.empty()) LLMModelCatalog::store(catalogLists);
    };
    e.locatePi = [this] { return piAt; };
    e.tools = &brainTools;
    e.testLimit = testLimit;
    return e;
  }
  AISettingsView& open() {
    view = std::make_unique<AISettingsView>(*model, environment());
    view->resize(660, 500);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return *view;
  }
  AssistantModelSection& assistant() { return *view->findChild<AssistantModelSection*>(); }
  CreatorBrainSection& brain() { return *view->findChild<CreatorBrainSection*>(); }
  static bool rowShown(QWidget* w) { return w->isVisibleTo(w->window()); }
  void choose(Preset preset) {
    QComboBox* picker = assistant().presetPicker();
    const int index = picker->findData(QString::fromUtf8(preset.rawValue().data()));
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    emit picker->activated(index);
  }
  void typeKey(const QString& text) {
    assistant().keyRow()->field()->setText(text);
    assistant().keyRow()->saveButton()->click();
  }
  // The assistant's Test to its end; the line it shows.
  QString runTest() {
    assistant().testButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !assistant().testing(); }, 20000));
    return assistant().testLine()->isVisibleTo(view.get()) ? assistant().testLine()->text() : QString();
  }
  LLMProviderSettings stored() const { return LLMProviderSettings::load(*settings); }

  testing::Keyring keyring;
  SecretStore providerKeys{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  std::unique_ptr<AppModel> model;
  std::unique_ptr<AISettingsView> view;
  QTimer catalogGate;
  int refreshes = 0;
  std::map<std::string, std::vector<LLMModelOption>> catalogLists;
  std::optional<std::filesystem::path> piAt;
  std::chrono::milliseconds testLimit{20'000};
  // The creator brain's pass: answers `brainAnswer` once `brainGate` fires.
  QTimer brainGate;
  std::vector<std::pair<Json, std::string>> brainCalls;
  std::string brainAnswer = "Indexed 3 new takes and saved 2 insights.";
  ToolRegistry brainTools{[this] {
    ToolRegistry::Environment e;
    e.families["brainTools"] = [this](ToolRegistry&) {
      AgentTool run;
      run.name = "run_brain";
      run.title = "Run the creator brain";
      run.description = "Index new takes, then notice and save insights.";
      run.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
        brainCalls.emplace_back(arguments, call.caller);
        co_await qCoro(&brainGate, &QTimer::timeout);
        co_return Json(brainAnswer);
      };
      return std::vector<AgentTool>{run};
    };
    return e;
  }()};
};

TEST_F(AISettings, TheSectionsComeInOrderAndTheTabIsTheSettingsWindowsAITab) {
  open();
  std::vector<std::string> names;
  for (const AISettingsSection* section : view->sections()) names.push_back(section->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"instantVersionsSection", "creatorBrainSection", "assistantModelSection",
                                             "quickDecisions", "mediaLibrary", "thumbnails", "generationFlows",
                                             "comfyUI", "voiceKeys"}));
  std::vector<std::string> headers;
  for (const AISettingsSection* section : view->sections()) {
    const auto* header = section->findChild<QLabel*>("sectionHeader", Qt::FindDirectChildrenOnly);
    headers.push_back(header ? header->text().toStdString() : "");
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"", "Creator brain", "", "Quick decisions", "Media library",
                                               "Thumbnails", "Generation flows", "ComfyUI", "Voice and languages"}));
  EXPECT_EQ(brain().findChild<QLabel*>("sectionHeader")->text(), QStringLiteral("Creator brain"));
  EXPECT_EQ(assistant().findChild<QLabel*>("usedBy")->text(),
            QStringLiteral("**Used by:** Home chat (ideas and scripts), the editor assistant, titles, descriptions "
                           "and chapters."));
  EXPECT_EQ(assistant().findChild<QLabel*>("sectionNote")->text(),
            QStringLiteral("Agents you connect in Settings \u203a Agents bring their own model."));
}

TEST_F(AISettings, ThePresetsAreOfferedWithTheirLabelsAndEachShowsItsOwnRows) {
  open();
  EXPECT_EQ(itemTexts(assistant().presetPicker()),
            (std::vector<QString>{"On-Device (no system model on Linux)", "Anthropic (Claude)", "OpenAI", "xAI (Grok)",
                                  "Google Gemini", "OpenRouter (400+ models)", "Custom (OpenAI-compatible)",
                                  "This computer (local)"}));
  EXPECT_EQ(assistant().presetPicker()->currentIndex(), 0) << "a fresh installation is on the on-device preset";

  struct Row {
    Preset preset;
    QString keyPlaceholder;
    QString keyPage;  // empty: no "Get a key"
    QString modelPlaceholder;
    bool server;
  };
  const std::vector<Row> rows{
      {Preset::anthropic, "sk-ant-\u2026", "https://console.anthropic.com/settings/keys", "claude-haiku-5-5", false},
      {Preset::openai, "sk-\u2026", "https://platform.openai.com/api-keys", "gpt-5.4-mini", false},
      {Preset::xai, "xai-\u2026", "https://console.x.ai", "grok-4.6", false},
      {Preset::gemini, "AIza\u2026 (aistudio key)", "https://aistudio.google.com/apikey", "gemini-3.5-flash", false},
      {Preset::openrouter, "sk-or-\u2026", "https://openrouter.ai/keys", "anthropic/claude-haiku-4-5", false},
      {Preset::custom, "API key", "", "model id", true},
      {Preset::thisMac, "No key needed", "", "model id", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.preset.rawValue()));
    choose(row.preset);
    AssistantModelSection& s = assistant();
    EXPECT_EQ(stored().preset, row.preset) << "stored at once";
    EXPECT_FALSE(rowShown(s.onDeviceNote()));
    EXPECT_EQ(rowShown(s.serverField()), row.server);
    EXPECT_EQ(s.keyRow()->field()->placeholderText(), row.keyPlaceholder);
    EXPECT_EQ(rowShown(s.keyLink()), !row.keyPage.isEmpty());
    if (!row.keyPage.isEmpty()) {
      EXPECT_TRUE(s.keyLink()->text().contains(row.keyPage));
    }
    EXPECT_EQ(s.modelField()->placeholderText(), row.modelPlaceholder);
    EXPECT_TRUE(rowShown(s.testButton()));
    EXPECT_EQ(s.testButton()->isEnabled(), !row.preset.needsAPIKey()) << "no key saved for a preset that needs one";
  }
  choose(Preset::custom);
  // The custom server: its address prompt, and Test once a key is saved.
  EXPECT_EQ(assistant().serverField()->placeholderText(), QStringLiteral("http://127.0.0.1:11434/v1"));
  assistant().serverField()->setText(QStringLiteral("http://127.0.0.1:9/v1"));
  emit assistant().serverField()->textEdited(assistant().serverField()->text());
  EXPECT_EQ(stored().baseURL, "http://127.0.0.1:9/v1");
  typeKey(QStringLiteral("local-key"));
  EXPECT_TRUE(assistant().testButton()->isEnabled());

  // On-device: only the note, which on this computer says why there is no model.
  choose(Preset::onDevice);
  AssistantModelSection& s = assistant();
  EXPECT_TRUE(rowShown(s.onDeviceNote()));
  EXPECT_EQ(s.onDeviceNote()->text().toStdString(), *OnDeviceLLM::unavailableMessage());
  for (QWidget* hidden : std::initializer_list<QWidget*>{s.serverField(), s.keyRow(), s.modelField(), s.testButton()})
    EXPECT_FALSE(rowShown(hidden));
}

TEST_F(AISettings, SwitchingTheProviderEmptiesTheModelClearsTheTestLineAndShowsThatProvidersKey) {
  testing::SseStandIn server;
  server.script({testing::SseFixture::chatAnswer("ready")});
  keyring.items[account(Preset::custom)] = "c-key";
  keyring.items[account(Preset::anthropic)] = "a-key";
  storeSettings(Preset::custom, server.address("/v1"), "local-chat");
  open();
  EXPECT_EQ(assistant().modelField()->text(), QStringLiteral("local-chat"));
  EXPECT_EQ(runTest(), QStringLiteral("Works: ready"));

  choose(Preset::openai);
  EXPECT_TRUE(assistant().modelField()->text().isEmpty());
  EXPECT_EQ(assistant().modelField()->placeholderText(), QStringLiteral("gpt-5.4-mini"));
  EXPECT_EQ(stored().modelId, "");
  EXPECT_EQ(stored().baseURL, server.address("/v1")) << "what this section does not edit stays as loaded";
  EXPECT_FALSE(rowShown(assistant().testLine()));
  EXPECT_FALSE(assistant().keyRow()->isSaved());
  EXPECT_EQ(assistant().keyRow()->status()->text(), QString());

  choose(Preset::anthropic);
  EXPECT_TRUE(assistant().keyRow()->isSaved());
  EXPECT_EQ(assistant().keyRow()->field()->placeholderText(), QStringLiteral("Saved in the keyring"));
  EXPECT_EQ(assistant().keyRow()->status()->text(), QStringLiteral("Saved"));
  EXPECT_TRUE(assistant().testButton()->isEnabled());
}

// As `brevanto llm use local --base-url …` leaves it: the picker shows the server on
// this computer, with its address.
TEST_F(AISettings, AStoredModelServerOnThisComputerIsShownWithItsAddressAndNeedsNoKey) {
  storeSettings(Preset::thisMac, "http://127.0.0.1:9/v1");
  open();
  AssistantModelSection& s = assistant();
  EXPECT_EQ(s.presetPicker()->currentText(), QStringLiteral("This computer (local)"));
  EXPECT_TRUE(rowShown(s.serverField()));
  EXPECT_EQ(s.serverField()->text(), QStringLiteral("http://127.0.0.1:9/v1"));
  testing::saveScreenshot(*view, "settings-ai-local-server");
  EXPECT_EQ(s.keyRow()->field()->placeholderText(), QStringLiteral("No key needed"));
  s.keyRow()->field()->setText(QStringLiteral("something"));
  s.keyRow()->saveButton()->click();
  QTest::keyClick(s.keyRow()->field(), Qt::Key_Return);
  EXPECT_EQ(keyring.writes + keyring.removes, 0);
  EXPECT_FALSE(s.keyRow()->removeButton()->isVisible());
  EXPECT_TRUE(s.testButton()->isEnabled());
}

// As `brevanto llm show` says of it, a custom server on this computer needs no key:
// Test is offered without one, and the model menu lists what the server serves,
// newest first, from the server itself (no catalogue knows it). One elsewhere still
// waits for a key and is not asked for its list without one.
TEST_F(AISettings, ACustomServerOnThisComputerNeedsNoKeyAndItsMenuListsItsModelsNewestFirst) {
  testing::SseStandIn server;
  testing::SseFixture list;
  list.headers = {{"Content-Type", "application/json"}};
  list.body = R"({"data":[{"id":"llama3.2-mini","created":100},{"id":"qwen3:32b","created":300},)"
              R"({"id":"nomic-embed-text","created":500}]})";
  list.framing = testing::SseFixture::Framing::sized;
  server.script({list, testing::SseFixture::chatAnswer("ready")});
  storeSettings(Preset::custom, server.address("/v1"), "qwen3:32b");
  open();
  AssistantModelSection& s = assistant();
  EXPECT_FALSE(s.keyRow()->isSaved());
  EXPECT_TRUE(s.testButton()->isEnabled()) << "no key needed on this computer";
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowShown(s.modelMenu()); }, 10000)) << "the server's own list";
  const QList<QAction*> items = s.modelMenu()->menu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->data().toString(), QStringLiteral("qwen3:32b")) << "newest first";
  EXPECT_EQ(items[1]->data().toString(), QStringLiteral("llama3.2-mini"));
  ASSERT_EQ(server.requests().size(), 1U) << "asked once";
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
  EXPECT_EQ(runTest(), QStringLiteral("Works: ready"));
  EXPECT_EQ(server.requests().size(), 2U);

  // The address typed away from this computer: a key is needed again.
  s.serverField()->setText(QStringLiteral("https://models.example.org/v1"));
  emit s.serverField()->textEdited(s.serverField()->text());
  emit s.serverField()->editingFinished();
  EXPECT_FALSE(s.testButton()->isEnabled());
  s.serverField()->setText(QString::fromStdString(server.address("/v1")));
  emit s.serverField()->textEdited(s.serverField()->text());
  EXPECT_TRUE(s.testButton()->isEnabled());
  testing::saveScreenshot(*view, "settings-ai-custom-local-server");
}

TEST_F(AISettings, TheKeyIsTrimmedBlanksDeleteItAndARefusalShowsTheKeyringsOwnSentence) {
  storeSettings(Preset::anthropic);
  open();
  QSignalSpy announced(&LLMProviderSettings::center(), &LLMProviderSettingsCenter::didChange);
  KeyRow& row = *assistant().keyRow();
  const std::string item = account(Preset::anthropic);

  typeKey(QStringLiteral("  sk-ant-1 \n"));
  EXPECT_EQ(keyring.items.at(item), "sk-ant-1");
  EXPECT_TRUE(row.field()->text().isEmpty());
  EXPECT_EQ(row.status()->text(), QStringLiteral("Saved"));
  EXPECT_EQ(announced.count(), 1) << "readers hear of the new key";

  keyring.refuseWrites = true;
  typeKey(QStringLiteral("sk-ant-2"));
  EXPECT_EQ(keyring.items.at(item), "sk-ant-1") << "a refused save keeps the old key";
  EXPECT_EQ(row.status()->text(), QStringLiteral("Not saved"));
  EXPECT_EQ(row.status()->toolTip().toStdString(), KeychainService::errorMessage(KeychainService::kNotAvailable));
  EXPECT_TRUE(row.isSaved());

  // The sentence is the provider's: it comes back with the provider.
  choose(Preset::openai);
  EXPECT_EQ(assistant().keyRow()->status()->text(), QString());
  choose(Preset::anthropic);
  EXPECT_EQ(assistant().keyRow()->status()->text(), QStringLiteral("Not saved"));

  keyring.refuseWrites = false;
  // A removal the keyring refuses is told too, and the key stays.
  keyring.refuseRemoves = true;
  typeKey(QStringLiteral("sk-ant-3"));
  EXPECT_EQ(assistant().keyRow()->status()->text(), QStringLiteral("Saved"))
      << "a save that worked clears the sentence";
  assistant().keyRow()->removeButton()->click();
  EXPECT_EQ(keyring.items.at(item), "sk-ant-3");
  EXPECT_TRUE(assistant().keyRow()->isSaved());
  EXPECT_EQ(assistant().keyRow()->status()->text(), QStringLiteral("Not saved"));
  keyring.refuseRemoves = false;
  assistant().keyRow()->removeButton()->click();
  EXPECT_FALSE(keyring.items.contains(item));
  EXPECT_FALSE(assistant().keyRow()->removeButton()->isVisible());

  typeKey(QStringLiteral("sk-ant-4"));
  assistant().keyRow()->field()->setText(QStringLiteral("   "));
  EXPECT_TRUE(assistant().keyRow()->saveButton()->isEnabled());
  assistant().keyRow()->saveButton()->click();
  EXPECT_FALSE(keyring.items.contains(item)) << "blanks delete the provider's key";
  EXPECT_EQ(assistant().keyRow()->status()->text(), QString());
  EXPECT_FALSE(assistant().testButton()->isEnabled());
}

TEST_F(AISettings, TheTestAsksTheAssistantsModelAndShowsWhatCameBack) {
  std::string longReply(60, 'x');
  testing::SseFixture failing;
  failing.status = 500;
  failing.headers = {{"Content-Type", "application/json"}};
  failing.body = R"({"error":{"message":"overloaded"}})";
  failing.framing = testing::SseFixture::Framing::sized;
  struct Case {
    std::string name;
    Preset preset;
    testing::SseFixture answer;
    QString line;  // empty: only its start is checked against `starts`
    QString starts;
  };
  const std::vector<Case> cases{
      {"chat completions", Preset::custom, testing::SseFixture::chatAnswer("  ready\n"), "Works: ready", {}},
      {"messages",
       Preset::anthropic,
       testing::SseFixture::named("anthropic-text.sse"),
       "Works: Hello from the Messages stand-in.",
       {}},
      {"long reply",
       Preset::custom,
       testing::SseFixture::chatAnswer(longReply),
       QStringLiteral("Works: ") + QString(40, 'x'),
       {}},
      {"provider error", Preset::custom, failing, {}, "Provider error (500)"},
      {"empty answer", Preset::custom, testing::SseFixture::chatAnswer(""), "The model sent an empty answer.", {}},
      {"blank answer", Preset::custom, testing::SseFixture::chatAnswer(" \n "), "The model sent an empty answer.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SseStandIn server;
    server.script({c.answer});
    setenv(LLMProviderSettings::kAnthropicStandInVariable.data(), server.address("/v1").c_str(), 1);
    ASSERT_EQ(KeychainService::save("k", account(c.preset)), KeychainService::kSuccess);
    storeSettings(c.preset, server.address("/v1"), c.preset == Preset::custom ? "local-chat" : "");
    open();
    const QString line = runTest();
    if (!c.line.isEmpty()) {
      EXPECT_EQ(line, c.line);
    }
    if (!c.starts.isEmpty()) {
      EXPECT_TRUE(line.startsWith(c.starts)) << line.toStdString();
    }
    // A custom server is also asked for its model list; the test is the one other request.
    std::vector<testing::RecordedRequest> asked;
    for (const auto& request : server.requests())
      if (!request.path.ends_with("/models")) asked.push_back(request);
    ASSERT_EQ(asked.size(), 1U);
    const Json body = Json::parse(asked[0].body);
    EXPECT_NE(body.dump().find("Reply with the single word: ready"), std::string::npos);
    if (c.preset == Preset::anthropic) {
      EXPECT_EQ(body.at("model"), "claude-haiku-5-5") << "the quick model";
    }
    EXPECT_TRUE(assistant().testButton()->isEnabled());
    EXPECT_FALSE(rowShown(assistant().progress()));
    view.reset();
  }
}

TEST_F(AISettings, AProviderThatNeverFinishesIsGivenUpOnAtTheLimit) {
  testing::SseStandIn server;
  testing::SseFixture hung = testing::SseFixture::chatAnswer("re");
  hung.body.resize(hung.body.find("\n\n") + 2);  // the first chunk, then only keep-alives
  hung.endless = ": keep-alive\n\n";
  hung.delay = std::chrono::milliseconds(50);
  server.script({hung});
  keyring.items[account(Preset::custom)] = "k";
  storeSettings(Preset::custom, server.address("/v1"), "local-chat");
  testLimit = std::chrono::milliseconds(400);
  open();
  assistant().testButton()->click();
  EXPECT_FALSE(assistant().testButton()->isEnabled()) << "one test at a time";
  EXPECT_TRUE(rowShown(assistant().progress()));
  EXPECT_EQ(runTest(), QString::fromUtf8(HttpLineTransport::kNoAnswerInTime.data()));
  EXPECT_TRUE(server.waitFor([&] { return server.earlyCloses() == 1; })) << "the request is given up";
}

TEST_F(AISettings, TheModelMenuAppearsOnceTheCatalogueRefreshHasEnded) {
  storeSettings(Preset::custom, "http://127.0.0.1:9/v1");
  catalogLists["custom"] = {{"qwen-coder", "Qwen Coder"}, {"llama-4", "Llama 4"}};
  open();
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(view->catalogLoaded());
  EXPECT_FALSE(rowShown(assistant().modelMenu())) << "a custom server has no built-in list";
  catalogGate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->catalogLoaded(); }));
  ASSERT_TRUE(rowShown(assistant().modelMenu()));
  const QList<QAction*> items = assistant().modelMenu()->menu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Qwen Coder"));
  items[1]->trigger();
  EXPECT_EQ(assistant().modelField()->text(), QStringLiteral("llama-4"));
  EXPECT_EQ(stored().modelId, "llama-4");

  // Every showing refreshes again; one that ends after the tab went changes nothing.
  view->hide();
  view->show();
  EXPECT_EQ(refreshes, 2);
  view->hide();
  catalogLists.clear();
  catalogGate.start(0);
  QTest::qWait(20);
  EXPECT_TRUE(view->catalogLoaded()) << "stays true once loaded";
}

TEST_F(AISettings, TheInstantVersionsSwitchIsStoredAtOnce) {
  open();
  QCheckBox* toggle = view->findChild<InstantVersionsSection*>()->toggle();
  EXPECT_TRUE(toggle->isChecked()) << "never written counts as on";
  EXPECT_FALSE(openSettings()->contains(kInstantVersionsAutoKey)) << "showing writes nothing";
  toggle->click();
  EXPECT_FALSE(openSettings()->boolean(kInstantVersionsAutoKey, true));
  toggle->click();
  EXPECT_TRUE(openSettings()->boolean(kInstantVersionsAutoKey, false));
}

TEST_F(AISettings, TheBrainThinksWithTheAssistantsModelOrAChoiceOfAProviderWithAKey) {
  keyring.items[account(Preset::anthropic)] = "a-key";
  open();
  QComboBox* picker = brain().modelPicker();
  EXPECT_EQ(itemTexts(picker), (std::vector<QString>{"Same as the assistant", "Claude Opus 5.5", "Claude Fable 5.1",
                                                     "Claude Sonnet 5.5"}));
  EXPECT_EQ(picker->currentIndex(), 0);
  picker->setCurrentIndex(2);
  emit picker->activated(2);
  EXPECT_EQ(settings->text(CreatorBrain::kModelKey, "?"), "anthropic/claude-fable-5-1");

  // The provider's key goes: the stored choice is no longer listed, and stays stored.
  ASSERT_EQ(KeychainService::remove(account(Preset::anthropic)), KeychainService::kSuccess);
  view->hide();
  view->show();
  EXPECT_EQ(itemTexts(picker), (std::vector<QString>{"Same as the assistant"}));
  EXPECT_EQ(picker->currentIndex(), -1);
  EXPECT_EQ(settings->text(CreatorBrain::kModelKey, "?"), "anthropic/claude-fable-5-1");
}

TEST_F(AISettings, TheRuntimeTellsWhetherPiIsInstalled) {
  open();
  CreatorBrainSection& s = brain();
  EXPECT_EQ(s.runtimePicker()->currentIndex(), 0);
  EXPECT_EQ(s.note()->text(), QString::fromLatin1(CreatorBrainSection::kBuiltinNote));
  s.runtimePicker()->setCurrentIndex(1);
  emit s.runtimePicker()->activated(1);
  EXPECT_EQ(settings->text(CreatorBrain::kRuntimeKey, "?"), "pi");
  EXPECT_EQ(itemTexts(s.runtimePicker()), (std::vector<QString>{"Brevanto (on this computer)", "Pi (not installed)"}));
  EXPECT_EQ(s.note()->text(), QStringLiteral("Install Pi with: npm install -g @earendil-works/pi-coding-agent"));

  piAt = "/home/someone/.local/bin/pi";
  view->hide();
  view->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.piPath().has_value(); }));
  EXPECT_EQ(s.runtimePicker()->itemText(1), QStringLiteral("Pi"));
  EXPECT_EQ(s.note()->text(), QStringLiteral("Pi at /home/someone/.local/bin/pi, with the model and key above. Its "
                                             "memory and web extensions come along."));
}

TEST_F(AISettings, RunNowCallsTheBrainsToolAndShowsItsAnswer) {
  open();
  CreatorBrainSection& s = brain();
  ASSERT_TRUE(rowShown(s.runButton()));
  s.runButton()->click();
  EXPECT_EQ(s.runButton()->text(), QStringLiteral("Running\u2026"));
  EXPECT_FALSE(s.runButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return brainCalls.size() == 1; }));
  EXPECT_EQ(brainCalls[0], (std::pair<Json, std::string>{Json::object(), "assistant"}));
  brainGate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.running(); }));
  EXPECT_EQ(s.runButton()->text(), QStringLiteral("Run now"));
  EXPECT_EQ(s.status()->text(), QString::fromStdString(brainAnswer));
  QTest::qWait(20);
  testing::saveScreenshot(*view, "settings-ai-brain-answered");

  // The next run clears the answer first; a long one is cut to 200 characters.
  brainAnswer = std::string(300, 'i');
  s.runButton()->click();
  EXPECT_FALSE(rowShown(s.status()));
  brainGate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.running(); }));
  EXPECT_EQ(s.status()->text(), QString(200, 'i'));
}

TEST_F(AISettings, RunNowIsOfferedOnlyWhereTheRegistryHoldsTheBrainsTool) {
  AISettingsView::Environment e = environment();
  ToolRegistry noBrain{ToolRegistry::Environment{}};  // a registry without run_brain
  e.tools = &noBrain;
  view = std::make_unique<AISettingsView>(*model, e);
  view->show();
  EXPECT_FALSE(rowShown(brain().runButton()));
  EXPECT_TRUE(rowShown(brain().modelPicker()));
}

TEST_F(AISettings, WorkThatOutlivesTheTabEndsUnseen) {
  testing::SseStandIn server;
  testing::SseFixture hung = testing::SseFixture::chatAnswer("re");
  hung.body.resize(hung.body.find("\n\n") + 2);
  hung.endless = ": keep-alive\n\n";
  hung.delay = std::chrono::milliseconds(50);
  server.script({hung});
  keyring.items[account(Preset::custom)] = "k";
  storeSettings(Preset::custom, server.address("/v1"), "local-chat");
  testLimit = std::chrono::milliseconds(300);
  piAt = "/usr/bin/pi";
  open();
  assistant().testButton()->click();
  brain().runButton()->click();
  ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 1; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return brainCalls.size() == 1; }));
  view.reset();  // the window closes with both still under way
  brainGate.start(0);
  EXPECT_TRUE(server.waitFor([&] { return server.earlyCloses() == 1; })) << "the test still ends at its limit";
  QTest::qWait(50);
  SUCCEED() << "nothing was written into the tab that went";
}

}  // namespace
}  // namespace brevanto
