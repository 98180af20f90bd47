#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "ProgramFixture.h"
#include "app/FakeShortcuts.h"
#include "app/GlobalShortcuts.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "config/SecretStore.h"
#include "settings/AISettingsView.h"
#include "settings/AccountsSettingsView.h"
#include "settings/AgentsSettingsView.h"
#include "settings/AssistantModelSection.h"
#include "settings/KeyRow.h"
#include "settings/PermissionsSettingsView.h"
#include "settings/SettingsTabs.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsSettingsView.h"
#include "settings/StorageSettingsView.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Assignment = GlobalShortcuts::Assignment;

// Each kind's state is the test's to set; asking for camera or microphone gives
// whatever `answer` says, asking for the screen grants it when `screenGrant` says so.
class FakePermissions : public testing::FakeScreen {
 public:
  std::map<PermissionKind, AuthorizationStatus> status{{PermissionKind::camera, AuthorizationStatus::notDetermined},
                                                       {PermissionKind::microphone, AuthorizationStatus::denied}};
  AuthorizationStatus answer = AuthorizationStatus::authorized;
  std::vector<PermissionKind> asked;
  AuthorizationStatus authorizationStatus(PermissionKind kind) override { return status.at(kind); }
  QFuture<bool> requestAccess(PermissionKind kind) override {
    asked.push_back(kind);
    status[kind] = answer;
    return QtFuture::makeReadyFuture(answer == AuthorizationStatus::authorized);
  }
};

class SettingsWindow : public testing::ProgramFixture {
 protected:
  // The program with the test's registrar and permissions.
  void startProgram() {
    auto o = options();
    auto fakeShortcuts = std::make_unique<testing::FakeShortcuts>();
    shortcuts = fakeShortcuts.get();
    o.shortcuts = std::move(fakeShortcuts);
    auto fakePermissions = std::make_unique<FakePermissions>();
    permissions = fakePermissions.get();
    permissions->granted = false;
    o.permissionSystem = std::move(fakePermissions);
    program = std::make_unique<BrevantoApp>(std::move(o));
  }
  QWidget* open() {
    QWidget* window = program->windows().open(SceneID::settings);
    EXPECT_NE(window, nullptr);
    return window;
  }
  static QTabWidget* tabsOf(QWidget* window) {
    auto* view = window->findChild<SettingsView*>();
    return view == nullptr ? nullptr : view->tabs();
  }
  static std::string shownTab(QWidget* window) {
    QTabWidget* tabs = tabsOf(window);
    return tabs->currentWidget()->property("settingsTab").toString().toStdString();
  }
  // What the settings file holds, apart from the registered defaults.
  QVariant stored(std::string_view key) {
    program->settings().sync();
    QSettings file(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    return file.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  }
  void showTab(QWidget* window, std::string_view value) {
    tabsOf(window)->setCurrentIndex(static_cast<int>(*settingsTabIndex(value)));
  }

  testing::FakeShortcuts* shortcuts = nullptr;
  FakePermissions* permissions = nullptr;
};

TEST_F(SettingsWindow, TwelveTabsInOrderAtAFixedSizeOpeningOnRecording) {
  startProgram();
  QWidget* window = open();
  QTabWidget* tabs = tabsOf(window);
  ASSERT_NE(tabs, nullptr);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Recording", "recording"}, {"Look", "look"},           {"Storage", "storage"},         {"AI", "ai"},
      {"Speech", "speech"},       {"Memory", "memory"},       {"Agents", "agents"},           {"Accounts", "accounts"},
      {"iPhone", "iphone"},       {"Shortcuts", "shortcuts"}, {"Permissions", "permissions"}, {"Help", "help"}};
  std::vector<std::pair<std::string, std::string>> shown;
  for (int i = 0; i < tabs->count(); ++i)
    shown.emplace_back(tabs->tabText(i).toStdString(),
                       tabs->widget(i)->property("settingsTab").toString().toStdString());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(window->size(), QSize(660, 560));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed size";
  // A fresh installation: Recording, and nothing written by opening.
  EXPECT_EQ(shownTab(window), "recording");
  EXPECT_FALSE(stored(kSettingsTabKey).isValid());
  EXPECT_NE(qobject_cast<StorageSettingsView*>(tabs->widget(2)), nullptr) << "Storage keeps its content";
  EXPECT_NE(qobject_cast<AgentsSettingsView*>(tabs->widget(6)), nullptr) << "Agents keeps its content";
  EXPECT_NE(qobject_cast<AccountsSettingsView*>(tabs->widget(7)), nullptr) << "Accounts keeps its content";
  // Every tab has its own content now: none is left with a line pointing elsewhere.
  for (int i = 0; i < tabs->count(); ++i)
    EXPECT_EQ(tabs->widget(i)->findChild<QLabel*>(QStringLiteral("elsewhere")), nullptr) << i;
}

TEST_F(SettingsWindow, TheChosenTabIsKeptAndFollowed) {
  startProgram();
  QWidget* window = open();
  showTab(window, "agents");
  EXPECT_EQ(stored(kSettingsTabKey).toString(), QStringLiteral("agents"));
  window->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return program->windows().window(SceneID::settings) == nullptr; }));
  window = open();
  EXPECT_EQ(shownTab(window), "agents") << "reopened on the tab left last";

  // Another window writes the key: the open window switches at once.
  program->settings().set(kSettingsTabKey, QStringLiteral("speech"));
  EXPECT_EQ(shownTab(window), "speech");
  // The Help menu item opens the Help tab at its first topic.
  program->settings().set(BrevantoApp::kHelpTopicKey, QStringLiteral("editing"));
  program->command("help")->trigger();
  EXPECT_EQ(shownTab(window), "help");
  EXPECT_EQ(program->settings().text(BrevantoApp::kHelpTopicKey, {}), "start");

  // A value that names no tab shows the first and stays stored, open or not.
  program->settings().set(kSettingsTabKey, QStringLiteral("nonsense"));
  EXPECT_EQ(shownTab(window), "recording");
  EXPECT_EQ(stored(kSettingsTabKey).toString(), QStringLiteral("nonsense"));
  window->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return program->windows().window(SceneID::settings) == nullptr; }));
  window = open();
  EXPECT_EQ(shownTab(window), "recording");
  EXPECT_EQ(stored(kSettingsTabKey).toString(), QStringLiteral("nonsense"));
  showTab(window, "permissions");
  EXPECT_EQ(stored(kSettingsTabKey).toString(), QStringLiteral("permissions"));
}

TEST_F(SettingsWindow, RecordingSwitchesShowTheirDefaultsAndWriteThroughTheirOwners) {
  startProgram();
  QWidget* window = open();
  testing::saveScreenshot(*window, "settings-recording");
  const struct {
    std::string_view key;
    bool fresh;
    std::function<bool()> owner;
  } rows[] = {
      {"countdownEnabled", true, [this] { return app().recorder().countdownEnabled(); }},
      {"hidesWindowWhileRecording", true, [this] { return app().hidesWindowWhileRecording(); }},
      {"transcribeWhileRecording", false, [this] { return app().recorder().transcribeWhileRecording(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key));
    auto* box = window->findChild<QCheckBox*>(QString::fromUtf8(row.key.data()));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->isChecked(), row.fresh);
    EXPECT_FALSE(stored(row.key).isValid()) << "defaults are registered, never written";
    box->click();
    EXPECT_EQ(row.owner(), !row.fresh);
    EXPECT_EQ(stored(row.key).toBool(), !row.fresh) << "written at once";
    EXPECT_EQ(program->settings().boolean(row.key, row.fresh), !row.fresh);
  }
  // An owner changed elsewhere: the switch follows it.
  app().recorder().setCountdownEnabled(true);
  EXPECT_TRUE(window->findChild<QCheckBox*>(QStringLiteral("countdownEnabled"))->isChecked());
}

TEST_F(SettingsWindow, ShortcutRowsRecordWhatThePersonPressesAndRefuseWhatCantBeHad) {
  startProgram();
  QWidget* window = open();
  showTab(window, "shortcuts");
  const auto edit = [&](ShortcutName name) {
    return window->findChild<QKeySequenceEdit*>(QString::fromUtf8(name.name.data()));
  };
  const auto note = [&](ShortcutName name) {
    return window->findChild<QLabel*>(QString::fromUtf8(name.name.data()) + QStringLiteral("Note"));
  };
  const std::vector<std::pair<ShortcutName, QString>> defaults{{ShortcutName::toggleRecording, "Ctrl+Alt+R"},
                                                               {ShortcutName::togglePause, "Ctrl+Alt+P"},
                                                               {ShortcutName::addMarker, "Ctrl+Alt+M"},
                                                               {ShortcutName::selectArea, "Ctrl+Alt+A"}};
  for (const auto& [name, keys] : defaults) {
    ASSERT_NE(edit(name), nullptr);
    EXPECT_EQ(edit(name)->keySequence().toString(), keys) << name.name;
    EXPECT_TRUE(note(name)->isHidden());
  }
  testing::saveScreenshot(*window, "settings-shortcuts");

  // Pressed in the row: kept, grabbed and shown.
  constexpr auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
  edit(ShortcutName::addMarker)->setFocus();
  QTest::keyClick(edit(ShortcutName::addMarker), Qt::Key_K, ctrlAlt);
  EXPECT_EQ(stored("globalShortcut.addMarker").toString(), QStringLiteral("Ctrl+Alt+K"));
  EXPECT_EQ(shortcuts->shortcut(ShortcutName::addMarker), QKeyCombination(ctrlAlt, Qt::Key_K));
  EXPECT_EQ(app().globalShortcut(ShortcutName::addMarker), QKeyCombination(ctrlAlt, Qt::Key_K));
  EXPECT_EQ(edit(ShortcutName::addMarker)->keySequence().toString(), QStringLiteral("Ctrl+Alt+K"));
  EXPECT_TRUE(note(ShortcutName::addMarker)->isHidden());

  // Refused: the reason under the row, and nothing changes.
  auto* view = window->findChild<ShortcutsSettingsView*>();
  const struct {
    const char* what;
    QKeyCombination keys;
    Assignment answer;
    const char* sentence;
  } refusals[] = {
      {"no modifier", QKeyCombination(Qt::Key_K), Assignment::assigned, "has no Ctrl, Alt or Super"},
      {"another global's", QKeyCombination(ctrlAlt, Qt::Key_R), Assignment::assigned,
       "is already the shortcut to start and stop recording"},
      {"a command's", QKeyCombination(Qt::ControlModifier, Qt::Key_Q), Assignment::assigned,
       "is already one of Brevanto's own shortcuts"},
      {"an arrow", QKeyCombination(ctrlAlt, Qt::Key_Left), Assignment::assigned, "ends in a letter"},
      {"another program's", QKeyCombination(ctrlAlt, Qt::Key_J), Assignment::taken, "is used by another program"},
      {"the desktop's", QKeyCombination(ctrlAlt, Qt::Key_J), Assignment::desktopManaged, "its own keyboard settings"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    shortcuts->answer = r.answer;
    view->record(ShortcutName::addMarker, r.keys);
    EXPECT_FALSE(note(ShortcutName::addMarker)->isHidden());
    EXPECT_TRUE(note(ShortcutName::addMarker)->text().contains(QString::fromUtf8(r.sentence)))
        << note(ShortcutName::addMarker)->text().toStdString();
    EXPECT_EQ(stored("globalShortcut.addMarker").toString(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(edit(ShortcutName::addMarker)->keySequence().toString(), QStringLiteral("Ctrl+Alt+K"));
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // the rows' new heights
  testing::saveScreenshot(*window, "settings-shortcuts-refused");

  // No global shortcuts on this desktop: kept, with a note.
  shortcuts->answer = Assignment::unavailable;
  view->record(ShortcutName::selectArea, QKeyCombination(ctrlAlt, Qt::Key_S));
  EXPECT_EQ(stored("globalShortcut.selectArea").toString(), QStringLiteral("Ctrl+Alt+S"));
  EXPECT_TRUE(note(ShortcutName::selectArea)->text().contains(QStringLiteral("don't work on this desktop")));
  // The default again: nothing stored for it.
  shortcuts->answer = Assignment::assigned;
  view->record(ShortcutName::addMarker, QKeyCombination(ctrlAlt, Qt::Key_M));
  EXPECT_FALSE(stored("globalShortcut.addMarker").isValid());
  EXPECT_TRUE(note(ShortcutName::addMarker)->isHidden());

  window->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return program->windows().window(SceneID::settings) == nullptr; }));
  window = open();
  EXPECT_EQ(window->findChild<QKeySequenceEdit*>(QStringLiteral("selectArea"))->keySequence().toString(),
            QStringLiteral("Ctrl+Alt+S"))
      << "a new window shows what was kept";
}

TEST_F(SettingsWindow, PermissionRowsFollowTheModel) {
  startProgram();
  QWidget* window = open();
  showTab(window, "permissions");
  const auto row = [&](const char* name) { return window->findChild<QWidget*>(QString::fromLatin1(name)); };
  const auto shows = [&](const char* name) -> std::string {
    QWidget* r = row(name);
    if (auto* b = r->findChild<QPushButton*>(QStringLiteral("allow")); b && !b->isHidden()) return "button Allow";
    if (auto* l = r->findChild<QLabel*>(QStringLiteral("allowed")); l && !l->isHidden()) return l->text().toStdString();
    if (auto* n = r->findChild<QLabel*>(QStringLiteral("deniedNote")); n && !n->isHidden())
      return "note " + n->text().toStdString();
    return "(nothing)";
  };
  const std::string denied = "note " + std::string(PermissionsSettingsView::kDeniedNote);
  EXPECT_EQ(shows("screen"), "button Allow") << "never asked for";
  EXPECT_EQ(shows("camera"), "button Allow");
  EXPECT_EQ(shows("microphone"), denied);
  EXPECT_TRUE(row("microphone")->findChildren<QPushButton*>().isEmpty()) << "nothing to open here";
  testing::saveScreenshot(*window, "settings-permissions");

  // Accepting the camera's prompt: the row says so without reopening the tab.
  row("camera")->findChild<QPushButton*>(QStringLiteral("allow"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("camera") == "Allowed"; })) << shows("camera");
  EXPECT_EQ(permissions->asked, std::vector{PermissionKind::camera});
  // The screen still missing after it was asked for: refused.
  row("screen")->findChild<QPushButton*>(QStringLiteral("allow"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("screen") == denied; })) << shows("screen");
  // Granted elsewhere: the next refresh shows it.
  permissions->granted = true;
  app().permissions().refresh();
  EXPECT_EQ(shows("screen"), "Allowed");
  QCoreApplication::sendPostedEvents();
  testing::saveScreenshot(*window, "settings-permissions-answered");
}

TEST_F(SettingsWindow, StorageTabScreenshot) {
  startProgram();
  QWidget* window = open();
  showTab(window, "storage");
  EXPECT_EQ(shownTab(window), "storage");
  testing::saveScreenshot(*window, "settings-storage");
}

TEST_F(SettingsWindow, TheAITabShowsTheAssistantsProviderAndItsSavedKey) {
  // The provider keys in memory, as where no keyring answers.
  SecretStore providerKeys(std::make_unique<MemorySecretBackend>(), *settings);
  KeychainService::useStore(&providerKeys);
  ASSERT_EQ(KeychainService::save("sk-ant-test", *LLMProviderPreset(LLMProviderPreset::anthropic).apiKeyAccount()),
            KeychainService::kSuccess);
  LLMProviderSettings chosen;
  chosen.preset = LLMProviderPreset::anthropic;
  chosen.save(*settings);
  startProgram();
  QWidget* window = open();
  showTab(window, "ai");
  auto* ai = qobject_cast<AISettingsView*>(tabsOf(window)->currentWidget());
  ASSERT_NE(ai, nullptr);
  auto* assistant = ai->findChild<AssistantModelSection*>();
  EXPECT_EQ(assistant->presetPicker()->currentText(), QStringLiteral("Anthropic (Claude)"));
  EXPECT_EQ(assistant->keyRow()->status()->text(), QStringLiteral("Saved"));
  EXPECT_TRUE(assistant->testButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ai->catalogLoaded(); }));
  EXPECT_TRUE(assistant->modelMenu()->isVisibleTo(window)) << "Anthropic's own list";
  QTest::qWait(50);
  testing::saveScreenshot(*window, "settings-ai");
  // Scrolled to the end of the assistant's section, with a test line.
  assistant->testLine()->setText(QStringLiteral("Works: ready"));
  assistant->testLine()->show();
  ai->findChild<QScrollArea*>()->ensureWidgetVisible(assistant->findChild<QLabel*>(QStringLiteral("sectionNote")));
  QTest::qWait(20);
  testing::saveScreenshot(*window, "settings-ai-assistant");
  window->close();
  program.reset();
  KeychainService::useStore(nullptr);
}

}  // namespace
}  // namespace brevanto
