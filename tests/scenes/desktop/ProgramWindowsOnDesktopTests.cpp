// The program in this process on a desktop session of its own, its windows on the
// real display and driven with the real keyboard and pointer (xdotool), as a
// person would: File > New Recording stages the recorder page, a take that cannot
// start says why in the main window, a folder on a drive image is added through the
// folder dialog, chosen in the Save-to menu, recorded into and removed, the
// recorder's source menu lists the windows of other programs as they open and close
// and records the one picked; and the whole road of a take, from the record button
// to an exported file whose cut words are gone. Screenshots of the screen go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "../ProgramFixture.h"
#include "DesktopProgram.h"
#include "LiveMounts.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "design/BVButton.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "editor/TranscriptPanel.h"
#include "editor/TranscriptTextView.h"
#include "editor/exportsheet/ExportSheet.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "foundation/Json.h"
#include "home/HomeView.h"
#include "player/Player.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "settings/StorageSettingsView.h"
#include "storage/LocationRowFacts.h"
#include "storage/LocationStore.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/SpeechMicrophone.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// What the screen shows inside a window's frame once it is at rest, saved for a
// person to look at.
void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  const QPixmap shown =
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  testing::saveScreenshot(shown.toImage(), name);
}

using testing::clickHandled;
using testing::keyHandled;

// Runs a step from inside a loop Qt runs (a menu's), where an exception must not
// pass: what it threw becomes the test's failure.
void inLoop(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

// Every action's text under a menu, its submenus' included.
QStringList texts(const QMenu& menu) {
  QStringList out;
  for (const QAction* action : menu.actions()) {
    out << action->text();
    if (action->menu()) out << texts(*action->menu());
  }
  return out;
}

// Once a menu pops up, `act` runs with it, from inside the loop the menu runs
// (a tool button's menu holds the caller's loop until it closes).
void whenMenuOpens(QObject& owner, std::function<void(QMenu&)> act) {
  auto* look = new QTimer(&owner);
  look->setInterval(100);
  QObject::connect(look, &QTimer::timeout, [look, act = std::move(act)] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible()) return;
    look->stop();
    look->deleteLater();
    inLoop([&] {
      testing::shownAtRest(*menu);  // drawn in full
      act(*menu);
    });
  });
  look->start();
}

void shootMenu(QMenu& menu, const std::string& name, QRect also = {}) {
  testing::shownAtRest(menu);
  const QRect shown = also.isNull() ? menu.geometry() : menu.geometry().united(also);
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage(),
      name);
}

// Clicks the menu's item with the text, with the real pointer.
void choose(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) {
      clickHandled(menu, menu.actionGeometry(action).center());
      return;
    }
  ADD_FAILURE() << "no item " << text.toStdString() << " in " << texts(menu).join(" | ").toStdString();
}

class ProgramWindows : public DesktopProgramFixture {
 protected:
  // The program with this desktop's screen, windows, sound and global shortcuts,
  // onboarding done; its main window in front.
  QWidget& startOnDesktop() {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto o = options();
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::bringToFront(*window);
    testing::shownAtRest(*window);  // the window manager settles its frame
    return *window;
  }

  HomeView& home() { return *qobject_cast<HomeView*>(mainWindow()->findChild<HomeView*>()); }
  QAbstractButton& barButton(const char* name) {
    return *home().recorderPage()->bar()->findChild<QAbstractButton*>(name);
  }
};

TEST_F(ProgramWindows, FileNewRecordingStagesTheRecorderPage) {
  QWidget& window = startOnDesktop();
  ASSERT_FALSE(home().recorderPage()->isVisible()) << "the chat first";

  keyHandled("alt+f");
  ASSERT_TRUE(testing::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 10s))
      << "the File menu did not open";
  QMenu* file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  testing::shownAtRest(*file);
  shoot(window, "desktop-file-menu");
  EXPECT_EQ(file->actions().at(0)->text(), "New Recording");
  EXPECT_EQ(file->actions().at(1)->text(), "Open…");
  keyHandled("Return");  // the first item, highlighted

  ASSERT_TRUE(testing::waitUntil([&] { return app().recorderStaged(); }, 10s));
  RecorderView& page = *home().recorderPage();
  testing::waitUntil([&] { return page.isVisible(); }, 10s);
  testing::shownAtRest(window);
  EXPECT_TRUE(page.isVisible());
  EXPECT_FALSE(home().chat()->isVisible());
  ASSERT_NE(page.idleStatus(), nullptr);
  EXPECT_TRUE(page.backToChatButton()->isVisible());
  EXPECT_TRUE(barButton("source").isVisible()) << "what to record can be chosen before the first take";
  EXPECT_TRUE(barButton("record").isEnabled());
  shoot(window, "desktop-recorder-staged");
}

TEST_F(ProgramWindows, ATakeThatCannotStartSaysWhyInTheWindowBroughtToTheFront) {
  QWidget& window = startOnDesktop();
  auto& recorder = app().recorder();
  ASSERT_FALSE(recorder.displays().empty());
  // The microphone picked before was unplugged since.
  recorder.setCaptureMicrophone(true);
  recorder.setMicrophoneID("alsa_input.usb-Unplugged_Microphone-00.mono-fallback");
  // The person works in an editor and starts a take with the global shortcut.
  std::filesystem::create_directories(dir / "Talk.brevn");
  app().openProject(dir / "Talk.brevn");
  QWidget* editor = program->windows().window(SceneID::editor, dir / "Talk.brevn");
  ASSERT_NE(editor, nullptr);
  testing::bringToFront(*editor);
  // The program grabs this shortcut for the whole desktop: no widget sees the key,
  // and what it does is waited for below.
  testing::hands::key("ctrl+alt+r");

  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value(); }, 30s)) << "no take was tried";
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 30s));
  EXPECT_EQ(recorder.errorMessage(), "The microphone isn't available.");
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible() && window.isActiveWindow(); }, 10s))
      << "the main window comes to the front";
  testing::waitUntil([&] { return home().recorderPage()->isVisible(); }, 10s);
  testing::shownAtRest(window);
  RecorderView& page = *home().recorderPage();
  EXPECT_TRUE(page.isVisible()) << "in place of the chat the take was started from";
  IdleStatus* idle = page.idleStatus();
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->noticeLabel()->isVisible());
  EXPECT_EQ(idle->noticeLabel()->text(), "The microphone isn't available.");
  shoot(window, "desktop-take-failed");

  clickHandled(*page.backToChatButton());
  ASSERT_TRUE(testing::waitUntil([&] { return home().chat()->isVisible(); }, 10s));
  EXPECT_EQ(recorder.errorMessage(), std::nullopt);
}

TEST_F(ProgramWindows, TheSourceMenuListsWindowsAsTheyOpenAndClose) {
  startOnDesktop();
  program->command("newRecording")->trigger();
  auto& recorder = app().recorder();
  const std::string title = "Shopping list " + std::to_string(::getpid());
  const auto listed = [&] {
    return std::ranges::any_of(recorder.windows(), [&](const auto& w) { return w.title == title; });
  };
  ASSERT_FALSE(listed());

  // Another program's window opens after the program started.
  testing::StartedProgram other({"xmessage", "-title", title, "-geometry", "400x200+80+80", "Milk, eggs, bread"});
  ASSERT_TRUE(testing::waitUntil(listed, 30s)) << "the new window is not listed";

  // The person opens the source menu: the window is there to pick.
  QStringList offered;
  QTimer look;
  look.setInterval(100);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    look.stop();
    offered = texts(*menu);
    QMenu* windowsMenu = nullptr;
    for (QAction* action : menu->actions())
      if (action->menu() && texts(*action->menu()).contains(QString::fromStdString(title))) {
        menu->setActiveAction(action);
        windowsMenu = action->menu();
        windowsMenu->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
      }
    QTimer::singleShot(0, [menu, windowsMenu, title] {
      inLoop([&] {
        testing::shownAtRest(*menu);
        if (windowsMenu) testing::shownAtRest(*windowsMenu);
      });
      const QRect shown = menu->geometry().united(QRect(menu->geometry().topRight(), QSize(500, 300)));
      testing::saveScreenshot(QGuiApplication::primaryScreen()
                                  ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                                  .toImage(),
                              "desktop-source-menu-new-window");
      // The person picks it with the pointer.
      if (windowsMenu)
        inLoop([&] { choose(*windowsMenu, QString::fromStdString(title)); });
      else
        menu->close();
    });
  });
  look.start();
  clickHandled(barButton("source"));
  ASSERT_TRUE(testing::waitUntil([&] { return !offered.isEmpty() && !QApplication::activePopupWidget(); }, 20s));
  EXPECT_TRUE(offered.contains(QString::fromStdString(title))) << offered.join(" | ").toStdString();

  // Picked, the window is what Ctrl+Alt+R records, at its own size.
  const auto found = std::ranges::find_if(recorder.windows(), [&](const auto& w) { return w.title == title; });
  ASSERT_NE(found, recorder.windows().end());
  const auto picked = std::make_shared<RecorderModel::WindowOption>(*found);  // the list is made anew as windows come
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return recorder.target() && std::holds_alternative<CaptureTarget::Window>(recorder.target()->value) &&
               std::get<CaptureTarget::Window>(recorder.target()->value).id == picked->id;
      },
      10s))
      << "the pick did not become the target";
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  testing::hands::key("ctrl+alt+r");  // grabbed for the whole desktop, as above
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == RecorderModel::Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("the shortcut started no take");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 1.5s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  const auto video = testing::ffprobe(recorder.lastRecording()->url / "screen.mov",
                                      {"-select_streams", "v:0", "-show_entries", "stream=width,height"})
                         .at("streams")
                         .at(0);
  // The window's size as the X server has it.
  const auto shown = testing::runCommand({"xwininfo", "-id", std::to_string(picked->id)}, 10s);
  const auto value = [&](const std::string& key) {
    const auto at = shown.out.find(key);
    return at == std::string::npos ? -1 : std::stoi(shown.out.substr(at + key.size()));
  };
  EXPECT_EQ(video.at("width").get<int>(), value("Width: "));
  EXPECT_EQ(video.at("height").get<int>(), value("Height: "));

  other.sendSignal(SIGTERM);
  other.wait(10s);
  EXPECT_TRUE(testing::waitUntil([&] { return !listed(); }, 30s)) << "the closed window is still listed";
}

QWidget* rowFor(StorageSettingsView& view, const Uuid& id) {
  for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("locationRow")))
    if (row->isVisible() && row->property("locationID").toString().toStdString() == id.text()) return row;
  return nullptr;
}

// A drive: an ext4 image with a label, mounted through a loop device. Through the
// real folder dialog a folder on it becomes a location; the recorder page's Save-to
// menu makes it the default; the next take lands in it, where the program's own
// command reads it; "Remove" takes the row away and the default falls back.
TEST_F(ProgramWindows, AFolderOnADriveIsAddedChosenRecordedIntoAndRemoved) {
  auto drive = testing::LiveMount::loopImage(dir / "takes.img", dir / "media/TakesDisk", 700, "Takes Disk");
  if (!drive.ok()) GTEST_SKIP() << drive.why();
  const std::filesystem::path folder = drive.path() / "Takes";
  std::filesystem::create_directories(folder);
  QWidget& main = startOnDesktop();
  auto& recorder = app().recorder();
  LocationStore& store = app().storage();
  const Uuid builtIn = StorageLocation::builtInID();
  ASSERT_EQ(store.defaultLocationID(), builtIn);

  // Settings › Storage › "Add Location…", and the folder typed into the dialog; the
  // window opened at its Storage tab as another window asks for a tab.
  app().settings().set(BrevantoApp::kSettingsTabKey, QStringLiteral("storage"));
  QWidget* settingsWindow = program->windows().open(SceneID::settings);
  ASSERT_NE(settingsWindow, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow, 10000));
  // The window manager may leave a new window behind the main one; a click meant for
  // it would then land on the start screen's own buttons.
  testing::bringToFront(*settingsWindow);
  testing::shownAtRest(*settingsWindow);
  auto* view = settingsWindow->findChild<StorageSettingsView*>();
  ASSERT_NE(view, nullptr);
  clickHandled(*view->findChild<QAbstractButton*>(QStringLiteral("addLocation")));
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        dialog = settingsWindow->findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
      },
      10s))
      << "no folder dialog";
  testing::shownAtRest(*dialog);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  clickHandled(*name);
  testing::hands::type(folder.string(), 5ms);
  ASSERT_TRUE(testing::waitUntil(
      [&] { return name->text().endsWith(QString::fromStdString(folder.filename().string())); }, 10s))
      << "typed: " << name->text().toStdString();
  shoot(*dialog, "desktop-storage-add-dialog");
  QPushButton* use = nullptr;
  for (auto* button : dialog->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Use This Folder")) use = button;
  ASSERT_NE(use, nullptr) << "the dialog's button";
  // A first click may only close the completion list that typing opened. The
  // dialog deletes itself once it has closed.
  const QPointer<QFileDialog> open(dialog);
  // That first click reaches the list, not the button: it is not waited for.
  for (int tries = 0; tries < 3 && open && open->isVisible(); ++tries) {
    const QPoint at = use->mapToGlobal(use->rect().center());
    testing::hands::click(at.x(), at.y());
    testing::waitUntil([&] { return !open || !open->isVisible(); }, 1500ms);
  }
  ASSERT_TRUE(testing::waitUntil([&] { return store.locations().size() == 2; }, 10s)) << "no location was added";
  const StorageLocation added = store.locations().back();
  EXPECT_EQ(added.name, "Takes Disk") << "a drive is named by its label";
  EXPECT_EQ(added.path, std::filesystem::canonical(folder).string());
  ASSERT_TRUE(testing::waitUntil([&] { return store.volumes().contains(added.id); }, 10s));
  EXPECT_EQ(store.defaultLocationID(), builtIn) << "adding from the settings keeps the default";
  ASSERT_TRUE(testing::waitUntil([&] { return rowFor(*view, added.id) != nullptr; }, 5s));
  EXPECT_EQ(rowFor(*view, added.id)->findChild<QLabel*>(QStringLiteral("volumeIcon"))->property("symbol").toString(),
            QString::fromStdString(volumeSymbol(store.volumes().at(added.id), "-")));
  shoot(*settingsWindow, "desktop-storage-drive-added");

  // The recorder page's Save-to menu lists it; choosing it makes it the default.
  program->command("newRecording")->trigger();
  ASSERT_TRUE(testing::waitUntil([&] { return app().recorderStaged(); }, 10s));
  testing::bringToFront(main);
  testing::shownAtRest(main);
  IdleStatus* idle = home().recorderPage()->idleStatus();
  ASSERT_NE(idle, nullptr);
  auto* saveTo = idle->findChild<QToolButton*>(QStringLiteral("saveToMenu"));
  ASSERT_NE(saveTo, nullptr);
  QStringList offered;
  whenMenuOpens(main, [&](QMenu& menu) {
    offered = texts(menu);
    shootMenu(menu, "desktop-save-to-menu-drive");
    choose(menu, QStringLiteral("Takes Disk"));
  });
  clickHandled(*saveTo);
  ASSERT_TRUE(testing::waitUntil([&] { return store.defaultLocationID() == added.id; }, 20s))
      << "offered: " << offered.join(" | ").toStdString();
  EXPECT_TRUE(offered.contains(QStringLiteral("Takes Disk")));
  EXPECT_EQ(program->settings().text("defaultLocationID", {}), added.id.text());
  EXPECT_TRUE(rowFor(*view, added.id)->findChild<QLabel*>(QStringLiteral("defaultBadge"))) << "the badge moved";
  EXPECT_FALSE(rowFor(*view, builtIn)->findChild<QLabel*>(QStringLiteral("defaultBadge")));
  EXPECT_TRUE(saveTo->text().startsWith(QStringLiteral("Takes Disk")));

  // The next take lands in the drive's folder (straight, or moved there after it).
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  clickHandled(barButton("record"));
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == RecorderModel::Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 1.5s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  const std::string takeName = recorder.lastRecording()->url.filename().string();
  const std::filesystem::path landed = std::filesystem::canonical(folder) / takeName;
  ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(landed / "screen.mov"); }, 120s))
      << "the take is not in the drive's folder: " << recorder.lastRecording()->url.string();
  ASSERT_TRUE(testing::waitUntil([&] { return !store.isMovePassRunning(); }, 60s));
  const auto info = testing::runCommand({BV_PROGRAM, "info", landed.string()}, 60s);
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("screen"), std::string::npos) << info.out;

  // "Remove" from the row's menu: the row goes and the default falls back.
  // The main window came back over it with the saved take: out of the way.
  // The review of the take may bring it back once more while it finishes.
  for (int attempt = 0; attempt < 3; ++attempt) {
    main.showMinimized();
    testing::waitUntil([&] { return main.isMinimized(); }, 10s);
    ASSERT_EQ(program->windows().open(SceneID::settings), settingsWindow);
    testing::bringToFront(*settingsWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settingsWindow, 10000));
    testing::shownAtRest(*settingsWindow);
    if (main.isMinimized() && QApplication::activeWindow() == settingsWindow) break;
  }
  ASSERT_TRUE(main.isMinimized()) << "the main window keeps coming back over the settings";
  QWidget* row = rowFor(*view, added.id);
  ASSERT_NE(row, nullptr);
  whenMenuOpens(*settingsWindow, [&](QMenu& menu) {
    shootMenu(menu, "desktop-storage-row-menu", settingsWindow->frameGeometry());
    choose(menu, QStringLiteral("Remove"));
  });
  auto* more = row->findChild<QToolButton*>(QStringLiteral("locationMenu"));
  ASSERT_NE(more, nullptr);
  shoot(*settingsWindow, "desktop-storage-before-remove");
  clickHandled(*more);
  ASSERT_TRUE(testing::waitUntil([&] { return store.locations().size() == 1; }, 20s)) << "the location stayed";
  EXPECT_EQ(store.defaultLocationID(), builtIn);
  EXPECT_EQ(program->settings().text("defaultLocationID", {}), builtIn.text());
  ASSERT_TRUE(testing::waitUntil([&] { return rowFor(*view, added.id) == nullptr; }, 5s));
  EXPECT_TRUE(rowFor(*view, builtIn)->findChild<QLabel*>(QStringLiteral("defaultBadge")));
  EXPECT_TRUE(std::filesystem::exists(landed / "screen.mov")) << "removing a location deletes nothing";
  shoot(*settingsWindow, "desktop-storage-drive-removed");
  settingsWindow->close();
}

void drag(QWidget& widget, QPoint from, QPoint to) {
  const auto at = [&](QPoint p) {
    const QPoint global = widget.mapToGlobal(p);
    return testing::hands::Point{global.x(), global.y()};
  };
  testing::hands::drag({at(from), at((from + to) / 2), at(to)}, 0ms);
}

// A point inside a word of the transcript, in its viewport.
QPoint inWord(TranscriptTextView& view, std::size_t word, bool end = false) {
  QTextCursor c(view.document());
  const auto range = view.rangeOf(word);
  c.setPosition(int(end ? range.location + range.length - 1 : range.location + 1));
  const QRect rect = view.cursorRect(c);
  return {rect.left() + (end ? 0 : 2), rect.center().y()};
}

std::vector<std::string> wordsOf(const Json& transcript) {
  std::vector<std::string> words;
  for (const Json& w : transcript.at("words")) words.push_back(w.at("text").get<std::string>());
  return words;
}

bool holdsInOrder(const std::vector<std::string>& words, const std::vector<std::string>& run) {
  return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

// The road a person takes with a new take, from the record button to the file they
// publish: record speech from the window, wait for the transcript, cut three words
// by selecting them, undo and redo, play, switch captions on, export from the sheet
// with subtitles, and find the file as long as the edit with the cut words gone.
TEST_F(ProgramWindows, ATakeGoesFromTheRecordButtonToAnExportedFileWithoutTheWordsCut) {
  const SpeechMicrophone microphone;
  const std::filesystem::path speech = testing::renderClearSpeech(
      dir / "speech.wav",
      "Welcome to this short demo. The quick brown fox jumps over the lazy dog. Thank you for watching.");
  QWidget& window = startOnDesktop();
  auto& recorder = app().recorder();
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return std::ranges::any_of(recorder.microphones(),
                                   [](const auto& m) { return m.id == SpeechMicrophone::kSource; });
      },
      30s))
      << "the speech microphone is not listed";
  recorder.setCaptureMicrophone(true);
  recorder.setMicrophoneID(SpeechMicrophone::kSource);
  recorder.setCaptureSystemAudio(false);

  // File > New Recording, then the record button.
  keyHandled("alt+f");
  ASSERT_TRUE(testing::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 10s));
  testing::shownAtRest(*QApplication::activePopupWidget());
  keyHandled("Return");
  ASSERT_TRUE(testing::waitUntil([&] { return app().recorderStaged(); }, 10s));
  testing::waitUntil([&] { return barButton("record").isVisible(); }, 10s);
  testing::shownAtRest(window);
  clickHandled(barButton("record"));
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == RecorderModel::Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("the take did not start");
  microphone.play(speech);  // returns once all of it is played
  // A second of the take's own time after the speech, so that its last word is in.
  const auto spoken = recorder.stats().elapsed;
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > spoken + 1s; }, 20s));
  recorder.stop();  // the global shortcut's job; its keys are tested on their own
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  const std::filesystem::path take = recorder.lastRecording()->url;

  // The saved take's Open in Editor.
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s));
  testing::waitUntil(
      [&] { return home().recorderPage()->idleStatus() && home().recorderPage()->idleStatus()->showsSavedTake(); },
      20s);
  testing::shownAtRest(window);
  IdleStatus* idle = home().recorderPage()->idleStatus();
  ASSERT_TRUE(idle && idle->showsSavedTake());
  shoot(window, "road-take-saved");
  clickHandled(*idle->openInEditorButton());
  QWidget* editorWindow = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] { return (editorWindow = program->windows().window(SceneID::editor, take)) != nullptr; }, 20s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editorWindow, 10000));
  testing::bringToFront(*editorWindow);
  auto* editor = editorWindow->findChild<EditorView*>();
  auto* panel = editorWindow->findChild<TranscriptPanel*>();
  ASSERT_TRUE(editor && panel);
  ASSERT_TRUE(testing::waitUntil([&] { return panel->state() == TranscriptPanel::State::content; }, 240s))
      << "the panel says: " << panel->statusText().toStdString();
  EditorModel& model = editor->model();
  ASSERT_TRUE(testing::waitUntil([&] { return model.plan() != nullptr; }, 60s));
  const auto& heard = model.transcript()->words;
  ASSERT_GE(heard.size(), 10u) << "the recogniser heard too little of the take";
  shoot(*editorWindow, "road-transcribed");

  // Three words from the middle, selected with the pointer and cut with Delete.
  const std::size_t first = heard.size() / 2 - 1;
  std::vector<std::string> cutWords;
  for (std::size_t i = first; i < first + 3; ++i) cutWords.push_back(heard[i].text);
  TranscriptTextView& text = *panel->textView();
  drag(*text.viewport(), inWord(text, first), inWord(text, first + 2, true));
  testing::waitUntil([&] { return panel->selection() == TranscriptText::WordSpan{first, first + 2}; }, 10s);
  ASSERT_EQ(panel->selection(), (TranscriptText::WordSpan{first, first + 2}));
  keyHandled("Delete");
  const auto isCut = [&] { return text.markOf(first + 1) == TranscriptTextView::Mark::cut; };
  testing::waitUntil(isCut, 10s);
  EXPECT_TRUE(isCut());
  const double cutLengthMs = model.document()->timeline.durationMs();
  keyHandled("ctrl+z");
  testing::waitUntil([&] { return !isCut(); }, 10s);
  EXPECT_FALSE(isCut()) << "Ctrl+Z puts the words back";
  keyHandled("ctrl+shift+z");
  testing::waitUntil(isCut, 10s);
  ASSERT_TRUE(isCut()) << "Ctrl+Shift+Z cuts them again";
  EXPECT_DOUBLE_EQ(model.document()->timeline.durationMs(), cutLengthMs);

  // Play for a moment, then captions on from the tool strip.
  clickHandled(*editor->playerSurface());
  keyHandled("space");
  EXPECT_TRUE(testing::waitUntil([&] { return model.isPlaying(); }, 10s)) << "Space plays";
  // A second and a half of the edit played, as a person watches a moment of it.
  const double playedFrom = model.currentTimeMs();
  testing::waitUntil([&] { return !model.isPlaying() || model.currentTimeMs() > playedFrom + 1500; }, 20s);
  keyHandled("space");
  testing::waitUntil([&] { return !model.isPlaying(); }, 10s);
  auto* strip = editorWindow->findChild<EditToolStrip*>(QStringLiteral("editToolStrip"));
  ASSERT_NE(strip, nullptr);
  // The picture is taken once the player shows the build with the captions: a frame
  // drawn after that build's, not the one it showed when the build came.
  std::optional<std::shared_ptr<const ComposedFrame>> atRebuild;
  const QMetaObject::Connection rebuilt =
      QObject::connect(&model, &EditorModel::rebuilt, [&] { atRebuild = model.player().frame(); });
  clickHandled(*strip->button(ToolEntryID::captions));
  ASSERT_TRUE(testing::waitUntil([&] { return model.document()->captions.has_value(); }, 10s)) << "captions are off";
  EXPECT_TRUE(testing::waitUntil([&] { return atRebuild && model.player().frame() != *atRebuild; }, 20s))
      << "the player never showed the edit with its captions";
  QObject::disconnect(rebuilt);
  shoot(*editorWindow, "road-cut-and-captions-on");

  // Ctrl+E, subtitle files, Export. (The sheet is waited for: the keys reach the
  // editor through its shortcut, which takes them before any widget sees them.)
  testing::hands::key("ctrl+e");
  ExportSheet* sheet = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] { return (sheet = editorWindow->findChild<ExportSheet*>()) != nullptr; }, 20s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
  testing::shownAtRest(*sheet);  // the sheet comes to rest over the window
  const std::filesystem::path out = dir / "Published.mp4";
  sheet->hooks().chooseFile = [&](const QString&, bool) -> std::optional<std::filesystem::path> { return out; };
  auto* subtitles = sheet->findChild<QCheckBox*>(QStringLiteral("subtitles"));
  ASSERT_NE(subtitles, nullptr);
  if (!subtitles->isChecked()) clickHandled(*subtitles, QPoint(8, subtitles->height() / 2));  // on its box
  ASSERT_TRUE(testing::waitUntil([&] { return subtitles->isChecked(); }, 5s)) << "the click did not tick it";
  clickHandled(*sheet->findChild<QWidget*>(QStringLiteral("export")));
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->findChild<QWidget*>(QStringLiteral("done")) != nullptr; }, 300s))
      << "the export did not finish";
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->model().checkProblems().has_value(); }, 60s));
  shoot(*editorWindow, "road-exported");

  // The file: as long as the edit, pictures that are not one colour, subtitles beside
  // it, and the words cut are gone when it is heard again.
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::exists(dir / "Published.srt"));
  const double seconds = std::stod(
      testing::ffprobe(out, {"-show_entries", "format=duration"}).at("format").at("duration").get<std::string>());
  EXPECT_NEAR(seconds * 1000, cutLengthMs, 100);
  const std::filesystem::path frame = dir / "frame.png";
  testing::ffmpeg({"-ss", std::to_string(seconds / 2), "-i", out.string(), "-frames:v", "1", frame.string()});
  const QImage picture(QString::fromStdString(frame.string()));
  ASSERT_FALSE(picture.isNull());
  EXPECT_NE(picture.pixel(4, 4), picture.pixel(picture.width() / 2, picture.height() / 2))
      << "the middle frame is one colour";
  const auto again = testing::runCommand({BV_PROGRAM, "transcribe", out.string()}, 300s);
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<std::string> reheard = wordsOf(parseJson(again.out.substr(again.out.find('{'))));
  std::vector<std::string> before;
  for (const auto& w : heard) before.push_back(w.text);
  EXPECT_TRUE(holdsInOrder(before, cutWords));
  EXPECT_FALSE(holdsInOrder(reheard, cutWords)) << "the cut words are heard in the exported file";
  EXPECT_GE(reheard.size() + 3 + 2, before.size()) << "more than the cut words are missing";
}

}  // namespace
}  // namespace brevanto
