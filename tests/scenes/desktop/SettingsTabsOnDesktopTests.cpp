// The settings window's Accounts, Speech, Look and Help tabs of the whole program on
// the desktop session, used as a new person uses them, with real clicks and keys: a
// Bluesky account connected against a stand-in for Bluesky on 127.0.0.1 and listed;
// the speech model's download left midway by going to another tab, then resumed
// where it stopped (the stand-in's log of range requests); the shape chosen on the
// Look tab carried by the next recording's edit.json (read with jq); and Help ›
// Brevanto Help opening the Help tab at its first topic. Screenshots of the screen go
// to <build>/screenshots.
#include <gtest/gtest.h>

#include <random>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "../ProgramFixture.h"
#include "DesktopProgram.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "foundation/Json.h"
#include "publishing/SocialAccounts.h"
#include "settings/AccountsSettingsView.h"
#include "settings/HelpView.h"
#include "settings/SettingsTabs.h"
#include "settings/SpeechSettingsView.h"
#include "speech/models/IndicModelStore.h"
#include "support/DesktopHands.h"
#include "support/ModelServerStandIn.h"
#include "support/Processes.h"
#include "support/ServiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsTabsOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    // A skip inside the base SetUp returns only from that function, so this one has to stop by
    // itself before it touches the settings.
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
  }
  // The program, its keys in the test's store (the session's keyring is locked), and
  // its settings window open at a tab, in front.
  QWidget& openAt(std::string_view tab) {
    settings->set(kSettingsTabKey, QString::fromUtf8(tab.data(), static_cast<qsizetype>(tab.size())));
    // A test that needs other options builds its own program beforehand, and that one is kept.
    if (!program) {
      auto o = options();
      o.secrets = &secrets;
      program = std::make_unique<BrevantoApp>(std::move(o));
    }
    QWidget* window = program->windows().open(SceneID::settings);
    EXPECT_NE(window, nullptr);
    testing::shownAtRest(*window);
    testing::bringToFront(*window);
    return *window;
  }
  static void scrollTo(QWidget& widget) {
    // Climbs the parents to the nearest scroll area and scrolls only that one, leaving 20 pixels
    // beside the widget and 40 above or below. A widget with no scroll area around it stays where
    // it is.
    for (QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(&widget, 20, 40);
        break;
      }
    testing::shownAtRest(*widget.window());
  }
  // The click gives the field the focus; the typed keys go to whichever widget holds it.
  static void typeInto(QWidget& field, const std::string& text) {
    scrollTo(field);
    testing::clickHandled(field);
    testing::hands::type(text, 5ms);
  }
  template <class W = QWidget>
  static W& part(QWidget& window, const char* name) {
    // The search covers all descendants and matches both the object name and the type W. A miss
    // throws, because a function returning a reference can't use ASSERT; GoogleTest reports the
    // exception as a failure of the running test.
    W* found = window.findChild<W*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no ") + name);
    return *found;
  }
};

TEST_F(SettingsTabsOnDesktop, ANewUserConnectsABlueskyAccountAndSeesItListed) {
  testing::ServiceStandIn bluesky;
  bluesky.json("/xrpc/com.atproto.server.createSession",
               R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "accessJwt": "a", "refreshJwt": "r"})");
  bluesky.json("/xrpc/app.bsky.actor.getProfile",
               R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "displayName": "Sam"})");
  QWidget& window = openAt("accounts");
  // The address can be set only now, as app() needs the program openAt built, and it must be in
  // place before Connect is clicked.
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
  // The password must not stay in the field once the account is connected.
  EXPECT_TRUE(part<QLineEdit>(tab, "blueskyPassword").text().isEmpty());
  EXPECT_EQ(bluesky.requestsTo("/xrpc/com.atproto.server.createSession").size(), 1U);
  scrollTo(*tab.findChildren<QWidget*>(QStringLiteral("accountRow")).at(0));
  shoot(window, "desktop-settings-accounts-bluesky");
}

// The fixed seed gives the same bytes on every run, and each byte is the low eight bits of one
// generator value.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

TEST_F(SettingsTabsOnDesktop, ASpeechModelDownloadLeftForAnotherTabResumesWhereItStopped) {
  const std::string model = "IndicConformerCTC-pal8.mlpackage/Data/model.onnx";
  // The model is the one file large enough to be interrupted; the others are a few kilobytes at
  // most.
  const std::vector<std::pair<std::string, std::string>> files{
      {"vocab.json", R"({"hi": ["\u2581a"]})"},
      {"language_columns.json", R"({"hi": [0, 1]})"},
      {"preprocessor.json", R"({"n_fft": 512})"},
      {"preprocessor.bin", randomBytes(4000, 1)},
      {"assets.json", R"({"languages": ["hi"], "num_classes": 2})"},
      {"IndicConformerCTC-pal8.mlpackage/Manifest.json", "{}"},
      {model, randomBytes(1'500'000, 2)},
  };
  testing::TestServer server;
  std::atomic<bool> slow = true;
  Json list = Json::array();
  for (const auto& [path, bytes] : files) {
    // Size and digest are taken from the very bytes served, so the manifest agrees with the files.
    const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    list.push_back(Json{{"path", path}, {"size", bytes.size()}, {"sha256", digest.toHex().toStdString()}});
    if (path == model)
      server.handle("/models/" + path, [&slow, body = bytes](const testing::TestServer::Request& r) {
        auto answer = testing::TestServer::ranged(r, body);
        // 1,200,000 lies between the 1,000,000 bytes the test waits for and the file's 1,500,000,
        // so the first download can't finish before the tab is changed.
        return slow ? answer.trickled(5ms, 1'200'000) : answer;  // stalls mid-file
      });
    else
      server.serve("/models/" + path, bytes);
  }
  server.serve("/models/manifest.json",
               Json{{"format", 1}, {"version", "3.0"}, {"build", "pal8"}, {"files", list}}.dump());
  settings->set(IndicModelStore::manifestURLKey, server.url("/models/manifest.json").toString());

  QWidget& window = openAt("speech");
  auto& tab = part<SpeechSettingsView>(window, "speechSettings");
  testing::clickHandled(part(tab, "downloadModel"));
  const fs::path partial = IndicModelStore::directory(app().supportFolder()).parent_path() / "indic.download" /
                           (model + ".partial");
  // Existence is checked first because file_size throws for a missing file.
  ASSERT_TRUE(waitFor([&] { return fs::exists(partial) && fs::file_size(partial) >= 1'000'000; }, 30s));
  shoot(window, "desktop-settings-speech-downloading");
  // Another tab: the download pauses.
  testing::clickHandled(part(window, "tab.look"));
  ASSERT_TRUE(waitFor([&] { return !tab.progress(); }, 30s));
  EXPECT_EQ(tab.problem(), QString::fromUtf8(SpeechSettingsView::kPausedSentence.data()));
  // Measured only once the progress is gone, when the file has stopped growing; earlier, the count
  // could fall short of where the next request starts.
  const auto kept = fs::file_size(partial);
  // Cleared before the second click, so the resumed request is answered at full speed.
  slow = false;
  testing::clickHandled(part(window, "tab.speech"));
  ASSERT_TRUE(waitFor([&] { return tab.isVisible(); }, 10s));
  testing::shownAtRest(window);
  testing::clickHandled(part(tab, "downloadModel"));
  ASSERT_TRUE(waitFor([&] { return tab.model().has_value(); }, 60s)) << tab.problem().value_or("").toStdString();
  const auto asked = server.requests("/models/" + model);
  ASSERT_GE(asked.size(), 2U);
  // Byte positions count from zero, so the number of bytes kept is also the first one missing:
  // with 1,100,000 kept, the header is "bytes=1100000-" and 400,000 bytes remain.
  EXPECT_EQ(asked.back().headers.at("range"), "bytes=" + std::to_string(kept) + "-");
  shoot(window, "desktop-settings-speech-installed");
}

TEST_F(SettingsTabsOnDesktop, TheShapeChosenOnTheLookTabIsTheNextRecordingsCanvas) {
  auto o = options();
  o.secrets = &secrets;
  auto system = std::make_unique<SyntheticCameraSystem>();
  o.cameraSystem = std::move(system);
  o.audioSystem = std::make_unique<PulseAudioSystem>();
  o.showMenuBarItem = false;
  // Built before openAt, which would otherwise make a program without these capture systems.
  program = std::make_unique<BrevantoApp>(std::move(o));
  QWidget& window = openAt("look");
  auto& shape = part<QComboBox>(window, "shape");
  scrollTo(shape);
  testing::clickHandled(shape);
  ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10s));
  const int vertical = shape.findText(QStringLiteral("9:16"));
  // One Down for each row between the current shape and 9:16: from row 0 to row 2, two presses.
  // This relies on 9:16 standing below the current shape.
  for (int i = shape.currentIndex(); i < vertical; ++i) testing::keyHandled("Down");
  testing::keyHandled("Return");
  // The choice must have reached the program's canvas style before the recording starts.
  ASSERT_TRUE(waitFor([&] { return app().canvasStyle().aspect == CanvasStyle::Aspect::vertical; }, 10s));
  shoot(window, "desktop-settings-look-vertical");
  window.close();

  auto& recorder = app().recorder();
  // With both sounds and the countdown off, the recording needs only a display and starts without
  // a delay.
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty(); }, 10s));
  app().toggleRecording();
  ASSERT_TRUE(waitFor([&] { return recorder.phase().kind == RecorderModel::Phase::Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(waitFor([&] { return recorder.stats().elapsed > 1s; }, 20s));
  recorder.stop();
  // Idle alone is not enough, as the recorder is idle before a take too; the finished recording
  // must also be there.
  ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s));
  const fs::path edit = recorder.lastRecording()->url / "edit.json";
  ASSERT_TRUE(waitFor([&] { return fs::exists(edit); }, 30s));
  // The filter visits every value at any depth, passes over those that can't have an aspect and
  // drops nulls, so the test doesn't depend on where the file keeps it.
  const testing::ProgramRun jq = testing::runCommand({"jq", "-r", "..|.aspect? // empty", edit.string()});
  ASSERT_EQ(jq.status, 0) << jq.err;
  EXPECT_NE(jq.out.find("vertical"), std::string::npos) << jq.out;
}

TEST_F(SettingsTabsOnDesktop, HelpBrevantoHelpOpensTheHelpTabAtItsFirstTopic) {
  // Another topic is stored first, so that "start" below shows the menu command chose the first
  // topic rather than the last one read.
  settings->set(HelpView::kTopicKey, QStringLiteral("editing"));
  QWidget& window = openAt("look");
  program->command("help")->trigger();
  auto* help = window.findChild<HelpView*>();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(waitFor([&] { return help->isVisible(); }, 10s));
  EXPECT_EQ(help->shownTopic(), "start");
  // The stored tab follows the command too, having been "look" when the window opened.
  EXPECT_EQ(app().settings().text(kSettingsTabKey, ""), "help");
  shoot(window, "desktop-settings-help");
}

}  // namespace
}  // namespace brevanto
