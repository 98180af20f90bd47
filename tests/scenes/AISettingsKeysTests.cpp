/*
 * Exercises the AI settings tab through its widgets and checks what reaches the settings, the
 * secret store and the keyring behind it. The fixture builds an AppModel on a SecretStore over a
 * fake keyring, then shows an AISettingsView on that model; tests type into key rows or click, and
 * compare the widgets with the stored values. Keys written straight to the store appear in a
 * section after it re-reads them, so such tests call reappear() first or save another key. The
 * connection tests talk to a local fake service and need the Qt event loop to run before an answer
 * can show. Screenshots at the end also check that sections fit the tab's width.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/AppModel.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "generate/PodManager.h"
#include "generate/RunPod.h"
#include "settings/AISettingsView.h"
#include "settings/ComfyUISection.h"
#include "settings/GenerationFlowsSection.h"
#include "settings/KeyRow.h"
#include "settings/MediaLibrarySection.h"
#include "settings/QuickDecisionsSection.h"
#include "settings/ThumbnailKeysSection.h"
#include "settings/VoiceKeysSection.h"
#include "support/FakeDecisionService.h"
#include "support/FakeKeyring.h"
#include "support/qt/AppFixture.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::DecisionReply;
using testing::DecisionRequest;
using testing::FakeDecisionService;

// Finds the first section of the wanted type by dynamic_cast, or returns null. The fixture's
// accessors dereference the result directly, so the view has to contain each section they name.
template <class Section>
Section* sectionOf(AISettingsView& view) {
  for (AISettingsSection* section : view.sections())
    if (auto* found = dynamic_cast<Section*>(section)) return found;
  return nullptr;
}

// Runs the event loop in passes of at most 20 ms until the condition holds or the limit passes.
// The condition is evaluated once more at the end, so one that comes true during the last pass
// still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The AI tab over the program's model, its keys in a keyring the test can see and
// make refuse.
class AIKeys : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The secret store has to be swapped in before the AppModel is built from this environment,
    // since the model and the sections over it work on the store given here.
    auto env = environment();
    env.secrets = &keys;
    model = std::make_unique<AppModel>(env);
    view = std::make_unique<AISettingsView>(*model);
    view->resize(660, 560);
    view->show();
  }
  void TearDown() override {
    // The view was built on a reference to the model, so it must be destroyed first.
    view.reset();
    model.reset();
  }

  QuickDecisionsSection& decisions() { return *sectionOf<QuickDecisionsSection>(*view); }
  GenerationFlowsSection& flows() { return *sectionOf<GenerationFlowsSection>(*view); }
  ComfyUISection& comfy() { return *sectionOf<ComfyUISection>(*view); }
  VoiceKeysSection& voice() { return *sectionOf<VoiceKeysSection>(*view); }
  MediaLibrarySection& media() { return *sectionOf<MediaLibrarySection>(*view); }
  ThumbnailKeysSection& thumbnails() { return *sectionOf<ThumbnailKeysSection>(*view); }
  // The tab shown again: every section re-reads what is stored.
  void reappear() {
    view->hide();
    view->show();
  }
  // Asks whether the widget would show within the view, so a row scrolled out of sight still
  // counts as shown while a hidden row doesn't.
  bool shown(QWidget* widget) { return widget->isVisibleTo(view.get()); }
  // Puts the text in whole, replacing what was there, and then presses Return, which is what makes
  // the row save. Setting the field's text without Return leaves the stored key alone.
  static void type(KeyRow* row, const QString& text) {
    row->field()->setText(text);
    QTest::keyClick(row->field(), Qt::Key_Return);
  }

  // The order of these members matters: the store is built over the keyring, and the model and
  // view use the store. Members are destroyed in reverse order, so the keyring and store outlast
  // their users.
  testing::Keyring keyring;
  SecretStore keys{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  std::unique_ptr<AppModel> model;
  std::unique_ptr<AISettingsView> view;
};

// ---- quick decisions ----------------------------------------------------------------

TEST_F(AIKeys, TheDecisionProviderPickerStoresItsChoiceAndShowsThatProvidersRows) {
  QuickDecisionsSection& d = decisions();
  ASSERT_EQ(d.providerPicker()->count(), 3);
  EXPECT_EQ(d.providerPicker()->itemText(0), QStringLiteral("Varnex Ozi"));
  EXPECT_EQ(d.providerPicker()->itemText(1), QStringLiteral("Cloudflare Mirn"));
  EXPECT_EQ(d.providerPicker()->itemText(2), QStringLiteral("Teyo on this computer"));

  struct Case {
    const char* stored;
    int shownIndex;
    QWidget* row;
    const char* descriptionStart;
  };
  // An empty value, an unknown one and one with the wrong capital all fall back to the first
  // provider. Matching is therefore exact, and a bad setting still leaves a usable row on screen.
  const Case cases[] = {
      {"", 0, d.varnexKey(), "Ozi answers"},      {"Ozi", 0, d.varnexKey(), "Ozi answers"},
      {"lemur", 0, d.varnexKey(), "Ozi answers"}, {"mirn", 1, d.mirnToken(), "Mirn runs"},
      {"teyo", 2, d.teyoServer(), "Teyo runs"},   {"ozi", 0, d.varnexKey(), "Ozi answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The setting is written behind the picker's back, so this checks that the section follows the
    // settings without being shown again.
    settings->set(decision_settings::provider, QString::fromLatin1(c.stored));
    EXPECT_EQ(d.providerPicker()->currentIndex(), c.shownIndex);
    for (QWidget* row : {static_cast<QWidget*>(d.varnexKey()), static_cast<QWidget*>(d.mirnAccount()),
                         static_cast<QWidget*>(d.mirnToken()), static_cast<QWidget*>(d.mirnSize()),
                         static_cast<QWidget*>(d.teyoServer()), static_cast<QWidget*>(d.teyoCheckpoint())}) {
      const bool mirnRow = row == d.mirnAccount() || row == d.mirnToken() || row == d.mirnSize();
      const bool teyoRow = row == d.teyoServer() || row == d.teyoCheckpoint();
      // The first provider has one row, the second three and the third two. With index 1, for
      // instance, the account, token and size rows must show and the other three must be hidden.
      const bool expected = c.shownIndex == 0 ? row == d.varnexKey() : c.shownIndex == 1 ? mirnRow : teyoRow;
      EXPECT_EQ(shown(row), expected) << row->objectName().toStdString();
    }
    EXPECT_TRUE(d.description()->text().startsWith(QString::fromLatin1(c.descriptionStart)))
        << d.description()->text().toStdString();
  }

  // Choosing writes the raw value; what was typed in a key row and not saved stays.
  d.varnexKey()->field()->setText(QStringLiteral("typed"));
  // This emits the signal a user's choice would emit, without moving the picker itself. The
  // section must act on the index it is handed: 1 stores "mirn", and the rows then change to
  // match.
  d.providerPicker()->activated(1);
  EXPECT_EQ(settings->text(decision_settings::provider, {}), "mirn");
  EXPECT_TRUE(shown(d.mirnToken()));
  EXPECT_FALSE(shown(d.varnexKey()));
  d.providerPicker()->activated(2);
  EXPECT_EQ(settings->text(decision_settings::provider, {}), "teyo");
  EXPECT_TRUE(d.description()->text().contains(QStringLiteral("on this computer or your network")));
  d.providerPicker()->activated(0);
  EXPECT_EQ(settings->text(decision_settings::provider, {}), "ozi");
  // Switching providers hides the key row but must not rebuild or clear it, or unsaved typing
  // would be lost.
  EXPECT_EQ(d.varnexKey()->field()->text(), QStringLiteral("typed"));

  // Fields and the size write their settings as they change.
  EXPECT_EQ(d.teyoServer()->placeholderText(), QStringLiteral("http://127.0.0.1:8000/v1/firstkeel"));
  EXPECT_EQ(d.teyoCheckpoint()->placeholderText(), QStringLiteral("varnex-decisions"));
  // No Return is pressed here: unlike a key row, this field stores its text as it is typed.
  QTest::keyClicks(d.teyoCheckpoint(), QStringLiteral("mine"));
  EXPECT_EQ(settings->text(decision_settings::model, {}), "mine");
  d.mirnSize()->activated(1);
  EXPECT_EQ(settings->text(decision_settings::mirnModel, {}), "mirn");
  EXPECT_EQ(d.mirnToken()->field()->placeholderText(), QStringLiteral("API token with Workers AI: Read"));
}

TEST_F(AIKeys, MirnIsOfferedTheRelaysCloudflareAccountTheSignedInOnePreferred) {
  QuickDecisionsSection& d = decisions();
  settings->set(decision_settings::provider, "mirn");
  // With no account in the secret store there is nothing to offer, so the button stays hidden even
  // though the account field is empty.
  EXPECT_FALSE(d.relayAccountID());
  EXPECT_FALSE(shown(d.useRelayAccount()));

  keys.set("tokenaccount1", secret_keys::cloudflareApiTokenAccountId);
  // The store was changed directly, so the section learns of the account when it is shown again.
  reappear();
  EXPECT_EQ(d.relayAccountID(), "tokenaccount1");
  EXPECT_TRUE(shown(d.useRelayAccount()));

  // Both accounts are now stored, and the one from the sign-in must win over the one that came
  // with the API token.
  keys.set("oauthaccount2", secret_keys::cloudflareOauthAccountId);
  reappear();
  EXPECT_EQ(d.relayAccountID(), "oauthaccount2");

  // Accepting the offer fills both the setting and the field. The field then has text, which is
  // what hides the button.
  d.useRelayAccount()->click();
  EXPECT_EQ(settings->text(decision_settings::mirnAccount, {}), "oauthaccount2");
  EXPECT_EQ(d.mirnAccount()->text(), QStringLiteral("oauthaccount2"));
  EXPECT_FALSE(shown(d.useRelayAccount()));

  // Any text in the field hides the offer; emptying it brings the offer back.
  d.mirnAccount()->clear();
  QTest::keyClicks(d.mirnAccount(), QStringLiteral("x"));
  EXPECT_FALSE(shown(d.useRelayAccount()));
  QTest::keyClick(d.mirnAccount(), Qt::Key_Backspace);
  // The fallback "unset" would come back if the setting were absent, so this shows that emptying
  // the field stores an empty string.
  EXPECT_EQ(settings->text(decision_settings::mirnAccount, {"unset"}), "");
  EXPECT_TRUE(shown(d.useRelayAccount()));
}

TEST(DecisionTestLines, TimingIsCutToWholeMillisecondsAndTheProbabilityHasTwoDecimals) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::optional<double> probability;
    const char* line;
  };
  // The values sit where rounding and cutting differ: 182.7 ms must read 182, and 1,999,999,999 ns
  // must read 1999 and not 2000. A probability of 0.934 prints as 0.93, and a missing one as a
  // question mark.
  const Case cases[] = {
      {182'700'000ns, 0.934, "Works: ozi-latest answered in 182 ms (restart probability 0.93)."},
      {400'000ns, 0.5, "Works: ozi-latest answered in 0 ms (restart probability 0.50)."},
      {1'999'999'999ns, std::nullopt, "Works: ozi-latest answered in 1999 ms (restart probability ?)."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuickDecisionsSection::worksLine("ozi-latest", c.elapsed, c.probability), QString::fromLatin1(c.line));
}

TEST_F(AIKeys, TheTestAsksOneQuestionAndSaysHowItWent) {
  QuickDecisionsSection& d = decisions();
  FakeDecisionService service;
  // Points the provider's host at the local fake service, so the requests can be inspected and no
  // real service is asked.
  settings->set(decision_settings::varnexHost, QString::fromStdString(service.address("")));

  // Nothing stored yet.
  d.testButton()->click();
  EXPECT_EQ(d.testLabel()->text(), QString::fromLatin1(QuickDecisionsSection::kNotSetUp));
  // Without a key the click must end in the message alone, before any request is sent.
  EXPECT_TRUE(service.requests().empty());

  keys.set("vx-1", secret_keys::varnexApiKey);
  auto environment = QuickDecisionsSection::standard(*model);
  std::deque<std::chrono::steady_clock::time_point> ticks;
  const auto t0 = std::chrono::steady_clock::time_point{};
  // Replaces the clock with a queue of prepared times. Each reading removes one, so a case must
  // supply as many as the section takes: one at the start of a test and one at its end.
  environment.now = [&ticks] {
    const auto t = ticks.front();
    ticks.pop_front();
    return t;
  };
  // The usual factory is copied out first because the wrapper below takes its place; calling it
  // through environment would reach the wrapper again.
  const auto shortened = environment.client;
  environment.client = [shortened]() {
    auto client = shortened();
    // The factory can yield no client when nothing is set up, so that result is passed on
    // untouched. Otherwise the timeout is cut to 300 ms to keep the timeout case short.
    if (client) client->timeoutMs = 300;
    return client;
  };
  d.setEnvironment(environment);

  struct Case {
    const char* name;
    DecisionReply reply;
    std::chrono::nanoseconds elapsed;
    QString line;
  };
  // The elapsed times come from the prepared clock, not from the real delay. The last reply is
  // held back 1500 ms against a 300 ms timeout, so the client gives up first. Its message still
  // says 30 s, since that wording doesn't follow the shortened timeout.
  const Case cases[] = {
      {"answered",
       {200, {}, R"({"answers": {"restart": {"type": "noul", "noul": 0.934}}})", 0ms},
       182'700'000ns,
       QStringLiteral("Works: ozi-latest answered in 182 ms (restart probability 0.93).")},
      {"no restart",
       {200, {}, R"({"answers": {}})", 0ms},
       400'000ns,
       QStringLiteral("Works: ozi-latest answered in 0 ms (restart probability ?).")},
      {"refused",
       {401, {}, "no", 0ms},
       1ms,
       QString::fromUtf8(kDecisionKeyRefused.data(), static_cast<qsizetype>(kDecisionKeyRefused.size()))},
      {"timed out", {200, {}, "{}", 1500ms}, 1ms, QStringLiteral("The decision model didn't answer within 30 s.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.script([&c](const DecisionRequest&, int) { return c.reply; });
    // Two readings whose difference is exactly the case's elapsed time, so the reported
    // milliseconds don't depend on the machine's speed.
    ticks = {t0, t0 + c.elapsed};
    d.testButton()->click();
    // The click returns while the question is still out, so the busy state can be checked before
    // the event loop runs. The disabled button keeps a second test from being started meanwhile.
    EXPECT_EQ(d.testButton()->text(), QStringLiteral("Testing…"));
    EXPECT_FALSE(d.testButton()->isEnabled());
    ASSERT_TRUE(waitFor([&d] { return !d.isTesting(); }));
    EXPECT_EQ(d.testLabel()->text(), c.line);
    EXPECT_TRUE(d.testButton()->isEnabled());
    EXPECT_EQ(d.testButton()->text(), QStringLiteral("Test"));
  }

  // The earlier click without a key sent nothing, so the first recorded request belongs to the
  // "answered" case.
  const auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  const auto& sent = requests.front();
  EXPECT_EQ(sent.header("authorization"), "Bearer vx-1");
  EXPECT_EQ(sent.body["state"], nlohmann::json({{"line", "So, um, today, today I'm going to show you the app."}}));
  EXPECT_EQ(sent.body["questions"]["restart"]["instructions"],
            "Does the speaker restart or repeat themselves in `line`?")
      << sent.body.dump();
  EXPECT_EQ(sent.body["model"], "ozi-latest");
}

TEST_F(AIKeys, ATestStillRunningWhenTheTabGoesShowsNothingAndHarmsNothing) {
  FakeDecisionService service;
  settings->set(decision_settings::varnexHost, QString::fromStdString(service.address("")));
  keys.set("vx-1", secret_keys::varnexApiKey);
  service.script([](const DecisionRequest&, int) { return DecisionReply{200, {}, R"({"answers": {}})", 300ms}; });
  decisions().testButton()->click();
  // Waits until the service has the request, so the view is destroyed with the question under way
  // and its reply still held back for 300 ms.
  ASSERT_TRUE(waitFor([&service] { return !service.requests().empty(); }));
  view.reset();
  // The answer arrives after the view is gone.
  QTest::qWait(600);
  // There is no widget left to compare. The test passes by getting here without a crash.
  SUCCEED();
}

// ---- media library ------------------------------------------------------------------

TEST_F(AIKeys, TheMediaLibraryRowsKeepTheirKeysUnderTheirNames) {
  struct Row {
    const char* item;
    const char* placeholder;
  };
  const Row rows[] = {{"lumasto.apiKey", "lm_live_…"},
                      {"klipy.apiKey", "GIFs, stickers and memes"},
                      {"pexels.apiKey", "Optional, free"}};
  const auto& keyRows = media().keyRows();
  ASSERT_EQ(keyRows.size(), 3u);
  // The rows are matched by position, so the table above must keep the section's order.
  for (std::size_t i = 0; i < 3; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.item);
    KeyRow* row = keyRows[i];
    EXPECT_EQ(row->itemID(), QString::fromLatin1(r.item));
    EXPECT_EQ(row->field()->placeholderText(), QString::fromUtf8(r.placeholder));
    EXPECT_EQ(row->status()->text(), QString());
    // The trailing line break, as a pasted key may carry, must be trimmed: for the first row
    // "key-0\n" is typed and "key-0" is stored.
    type(row, QStringLiteral("key-%1\n").arg(i));
    EXPECT_EQ(keyring.items.at(r.item), "key-" + std::to_string(i));
    EXPECT_EQ(row->field()->placeholderText(), QStringLiteral("Saved in the keyring"));
    EXPECT_EQ(row->status()->text(), QStringLiteral("Saved"));
  }
  // Saved elsewhere: shown when the tab comes back.
  keyring.items.erase("pexels.apiKey");
  // Setting no value deletes the key through the store. The row isn't told, and still has to be
  // shown again to notice.
  keys.set(std::nullopt, "pexels.apiKey");
  reappear();
  EXPECT_EQ(keyRows[2]->status()->text(), QString());
  EXPECT_EQ(keyRows[0]->status()->text(), QStringLiteral("Saved"));

  const auto notes = media().findChildren<QLabel*>(QStringLiteral("sectionNote"));
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(notes[0]->text().endsWith(QStringLiteral("needs a free key from pexels.com/api.")));
}

// ---- thumbnails ---------------------------------------------------------------------

// fal's key is the thumbnail maker's own, in the secret store where it reads it;
// the other image services are pointed at the assistant's keys.
TEST_F(AIKeys, FalsKeyForThumbnailsIsKeptWhereTheThumbnailMakerReadsIt) {
  KeyRow* row = thumbnails().falKeyRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->itemID(), QStringLiteral("thumbnail.falKey"));
  EXPECT_EQ(row->status()->text(), QString());
  type(row, QStringLiteral("fal-key\n"));
  EXPECT_EQ(keyring.items.at("thumbnail.falKey"), "fal-key");
  // Reads the key back through the store under the constant for it, which ties the row's item name
  // to the name used by other code.
  EXPECT_EQ(keys.string(secret_keys::thumbnailFalKey), "fal-key");
  EXPECT_EQ(row->status()->text(), QStringLiteral("Saved"));
  // Removed elsewhere (brevanto llm key fal --remove): gone when the tab comes back.
  keyring.items.erase("thumbnail.falKey");
  keys.set(std::nullopt, "thumbnail.falKey");
  reappear();
  EXPECT_EQ(row->status()->text(), QString());
  const auto notes = thumbnails().findChildren<QLabel*>(QStringLiteral("sectionNote"));
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(notes[0]->text().startsWith(QStringLiteral("OpenRouter, OpenAI, xAI and Google")));
}

// ---- generation flows ---------------------------------------------------------------

TEST_F(AIKeys, TheHuggingFaceTokenTellsTheFlowCatalogueWhetherOneIsSaved) {
  FlowCatalogStore& catalog = model->generate().catalog();
  EXPECT_FALSE(catalog.hasHuggingFaceToken());
  // The spy is attached after the starting state is known, so it counts just the changes made by
  // this test.
  QSignalSpy told(&catalog, &FlowCatalogStore::hasHuggingFaceTokenChanged);
  KeyRow* row = flows().tokenRow();
  EXPECT_EQ(row->itemID(), QStringLiteral("huggingface.token"));
  EXPECT_TRUE(shown(row->idleNote()));
  EXPECT_EQ(row->idleNote()->text(), QStringLiteral("Unlocks LTX flows"));
  // The note and the status share one place: the note shows while there is nothing to report, and
  // the status once there is.
  EXPECT_FALSE(shown(row->status()));

  type(row, QStringLiteral(" hf_abc "));
  EXPECT_EQ(keyring.items.at("huggingface.token"), "hf_abc");
  EXPECT_TRUE(catalog.hasHuggingFaceToken());
  EXPECT_EQ(told.count(), 1);
  EXPECT_FALSE(shown(row->idleNote()));
  EXPECT_EQ(row->status()->text(), QStringLiteral("Saved"));

  // The same state again tells nobody.
  type(row, QStringLiteral("hf_def"));
  // Replacing one token with another leaves the answer to "is one saved" at yes, so the count
  // stays at 1. Removing it below is a real change and raises the count to 2.
  EXPECT_EQ(told.count(), 1);

  row->removeButton()->click();
  EXPECT_FALSE(catalog.hasHuggingFaceToken());
  EXPECT_EQ(told.count(), 2);

  // A refused save: the failure badge in place of the note, and still no token.
  keyring.refuseWrites = true;
  // The token was removed above, so a refused write leaves none stored. The catalogue must follow
  // what was stored, not what was typed.
  type(row, QStringLiteral("hf_ghi"));
  EXPECT_FALSE(catalog.hasHuggingFaceToken());
  EXPECT_FALSE(shown(row->idleNote()));
  EXPECT_EQ(row->status()->text(), QStringLiteral("Not saved"));
  EXPECT_EQ(row->status()->toolTip(), QStringLiteral("The keyring refused the token."));

  // Blanks delete and count as saved-nothing.
  keyring.refuseWrites = false;
  type(row, QStringLiteral("hf_jkl"));
  EXPECT_TRUE(catalog.hasHuggingFaceToken());
  // Blanks over a saved token remove it here. The voice rows differ: they ignore blanks.
  type(row, QStringLiteral("   "));
  EXPECT_FALSE(catalog.hasHuggingFaceToken());
  EXPECT_TRUE(shown(row->idleNote()));

  EXPECT_TRUE(flows().tokensLink()->text().contains(QStringLiteral("href=\"https://huggingface.co/settings/tokens\"")));
  EXPECT_TRUE(flows().tokensLink()->text().contains(
      QStringLiteral("Create a token at huggingface.co › Settings › Access Tokens")));
}

TEST_F(AIKeys, TheRunPodKeyIsKeptUnderTheNameTheRunPodClientReads) {
  KeyRow* row = comfy().runPodKeyRow();
  EXPECT_EQ(row->itemID(), QStringLiteral("runpod.apiKey"));
  EXPECT_EQ(row->idleNote()->text(), QStringLiteral("GPU pods for ComfyUI"));
  type(row, QStringLiteral(" rpa_secret "));
  EXPECT_EQ(keyring.items.at("runpod.apiKey"), "rpa_secret");
  EXPECT_EQ(row->status()->text(), QStringLiteral("Saved"));
  // Builds the client from the same settings and store, so a mismatch between the name the row
  // writes and the name the client reads would fail here.
  EXPECT_EQ(RunPod::standard(*settings, keys).apiKey(), "rpa_secret");
  EXPECT_FALSE(row->field()->text().contains(QStringLiteral("rpa_secret"))) << "a saved key is never shown";
  row->removeButton()->click();
  EXPECT_FALSE(RunPod::standard(*settings, keys).apiKey());
  EXPECT_TRUE(shown(row->idleNote()));
}

TEST_F(AIKeys, TheFlowCatalogueStartsKnowingOfATokenSavedBefore) {
  // The fixture's view and model are dropped so that a fresh model can start with the token
  // already stored. No settings view exists afterwards, so the catalogue has to find the token by
  // itself.
  view.reset();
  model.reset();
  keyring.items["huggingface.token"] = "hf_old";
  keys.set("hf_old", secret_keys::huggingFaceToken);
  auto env = environment();
  env.secrets = &keys;
  AppModel again(env);
  EXPECT_TRUE(again.generate().catalog().hasHuggingFaceToken());
}

// ---- voice and languages ------------------------------------------------------------

TEST_F(AIKeys, VoiceRowsIgnoreBlanksRemoveTheirKeyAndReadEveryServiceAfterASave) {
  VoiceKeysSection& v = voice();
  KeyRow* eleven = v.keyRow(VoiceServiceID::elevenLabs);
  KeyRow* sarvam = v.keyRow(VoiceServiceID::sarvam);
  EXPECT_EQ(eleven->itemID(), QStringLiteral("voice.elevenLabs.apiKey"));
  EXPECT_EQ(sarvam->itemID(), QStringLiteral("voice.sarvam.apiKey"));
  EXPECT_EQ(eleven->field()->placeholderText(), sarvam->field()->placeholderText());
  EXPECT_TRUE(v.savedVoiceKeys().empty());

  // Writes and removals are counted together, because blanks must cause neither: a save would
  // store an empty key and a removal would lose a saved one.
  const int calls = keyring.writes + keyring.removes;
  type(eleven, QStringLiteral("   "));
  EXPECT_EQ(keyring.writes + keyring.removes, calls);
  // An ignored entry stays in the field, whereas a successful save empties it, as checked further
  // down.
  EXPECT_EQ(eleven->field()->text(), QStringLiteral("   "));
  EXPECT_EQ(eleven->status()->text(), QString());

  // A Sarvam key added by another part of the program shows after the next save.
  keys.set("sarvam-key", secret_keys::sarvamApiKey);
  // Saving one service's key makes the section read both again, which is how the Sarvam key set
  // directly in the store comes to show.
  type(eleven, QStringLiteral(" el-key\n"));
  EXPECT_EQ(keyring.items.at("voice.elevenLabs.apiKey"), "el-key");
  EXPECT_TRUE(eleven->field()->text().isEmpty());
  EXPECT_EQ(v.savedVoiceKeys(), (std::set{VoiceServiceID::elevenLabs, VoiceServiceID::sarvam}));
  EXPECT_EQ(sarvam->status()->text(), QStringLiteral("Saved"));

  // Remove keeps what was typed and an earlier failure.
  keyring.refuseWrites = true;
  // The refused write leaves the earlier "sarvam-key" in place, so there is still a key for the
  // remove button to delete.
  type(sarvam, QStringLiteral("new"));
  EXPECT_EQ(sarvam->status()->text(), QStringLiteral("Not saved"));
  keyring.refuseWrites = false;
  // Set without Return, so this text is unsaved when the key is removed and must still be in the
  // field afterwards.
  sarvam->field()->setText(QStringLiteral("typed"));
  sarvam->removeButton()->click();
  EXPECT_FALSE(keyring.items.contains("voice.sarvam.apiKey"));
  EXPECT_EQ(v.savedVoiceKeys(), (std::set{VoiceServiceID::elevenLabs}));
  EXPECT_EQ(sarvam->field()->text(), QStringLiteral("typed"));
  // Removing deletes the key but doesn't reset the outcome of the last save, so the failure stays
  // on show.
  EXPECT_EQ(sarvam->status()->text(), QStringLiteral("Not saved"));

  EXPECT_EQ(VoiceKeysSection::usedForText(VoiceServiceID::elevenLabs),
            QStringLiteral("**Used for:** Fix a word in your own voice, dub into other languages, voiceovers, sound "
                           "effects and music from a prompt, studio voice. [Get a key](%1)")
                .arg(QString::fromLatin1(keyPage(VoiceServiceID::elevenLabs).data())));
  EXPECT_TRUE(VoiceKeysSection::usedForText(VoiceServiceID::sarvam)
                  .startsWith(QStringLiteral("**Used for:** Hindi, Hinglish and 10 more Indian languages")));
  // The text carries bold marks and a link in Markdown, which the label would print literally
  // under a plain text format.
  EXPECT_EQ(v.usedFor(VoiceServiceID::sarvam)->textFormat(), Qt::MarkdownText);
}

// ---- the look -----------------------------------------------------------------------

TEST_F(AIKeys, ScreenshotsOfTheKeySectionsAtTheWindowsSize) {
  keys.set("vx-1", secret_keys::varnexApiKey);
  keys.set("hf_x", secret_keys::huggingFaceToken);
  keys.set("el", secret_keys::elevenLabsApiKey);
  keys.set("tokenaccount1", secret_keys::cloudflareApiTokenAccountId);
  // Writes are refused for this one entry, so the media section is pictured with a failed save.
  // The keys above had to be stored before this, and writes are allowed again before the rest.
  keyring.refuseWrites = true;
  type(media().keyRows()[1], QStringLiteral("refused"));
  keyring.refuseWrites = false;
  reappear();
  auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("aiSettingsScroll"));
  ASSERT_NE(scroll, nullptr);
  // Events run before scrolling so that pending layout changes settle and the section's position
  // is current, and again afterwards so the scrolled view is drawn. The section is placed 10
  // pixels below the top, unless the scroll bar's range ends sooner.
  const auto shoot = [&](AISettingsSection* section, const std::string& name) {
    QCoreApplication::processEvents();
    scroll->ensureWidgetVisible(section, 0, 0);
    scroll->verticalScrollBar()->setValue(section->y() - 10);
    QCoreApplication::processEvents();
    testing::saveScreenshot(*view, name);
    // Nothing of the section runs past the tab's right edge.
    EXPECT_LE(section->mapTo(view.get(), QPoint(section->width(), 0)).x(), view->width()) << name;
  };
  shoot(&decisions(), "settings-ai-quick-decisions-ozi");
  // The section follows the setting at once, so the next picture needs no reappear().
  settings->set(decision_settings::provider, "mirn");
  decisions().testButton()->click();  // not set up: no token
  shoot(&decisions(), "settings-ai-quick-decisions-mirn");
  settings->set(decision_settings::provider, "teyo");
  shoot(&decisions(), "settings-ai-quick-decisions-teyo");
  shoot(&media(), "settings-ai-media-library");
  shoot(&flows(), "settings-ai-generation-flows");
  keys.set("rpa_x", secret_keys::runpodApiKey);
  // The key just stored went past the section, so the tab is shown again before the picture to
  // bring up its saved state.
  reappear();
  shoot(&comfy(), "settings-ai-comfyui");
  shoot(&voice(), "settings-ai-voice");
}

}  // namespace
}  // namespace brevanto
