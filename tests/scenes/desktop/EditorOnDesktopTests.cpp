// The program in this process on the desktop session, used as a person uses it:
// every click and key goes through the X server (xdotool) to the place where the
// widget is drawn, and the widgets are read only to see what happened. The editor
// opens a take that has no transcript, shows the queue's line while the real
// recogniser works, and takes the transcript when it is done; the undo and redo
// keys act wherever the focus is; a failed transcription says why and "Try Again"
// transcribes; the tool strip puts a transition into a cut; the Pauses row
// removes what the review proposes; the privacy button shows what its menu chose;
// a clip, a picture and a sound dragged from another window onto the timeline land
// in the edit, in its rendered frames and in its exported sound; items dragged,
// trimmed and rectangle-selected show while the button is held; on a take filmed by
// two cameras the strip's Angle, Zoom, Hide and Text menus open under the pointer,
// an angle picked there switches the camera, and the transition gallery plays only
// the swatch the pointer rests on.
// Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <tuple>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDrag>
#include <QFileDialog>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>

#include "app/PrivacyMenuItems.h"
#include "design/BVButton.h"
#include "design/BVIconToggle.h"
#include "editor/CleanupRows.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/GenerateSheet.h"
#include "editor/PlayerSurface.h"
#include "editor/TranscriptPanel.h"
#include "editor/TranscriptTextView.h"
#include "editor/timeline/PlayheadAddButton.h"
#include "editor/timeline/TimelineView.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "editor/toolstrip/TransitionGallery.h"
#include "foundation/Json.h"
#include "generatewindows/form/FlowFormModel.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/results/AudioResultView.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "generatewindows/results/ResultImageView.h"
#include "generatewindows/results/WaveformView.h"
#include "model/edit/CleanupReview.h"
#include "scenes/ProgramFixture.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = TranscriptPanel::State;

// ---- a person's hands --------------------------------------------------------------

void moveTo(QPoint global) { testing::hands::moveTo(global.x(), global.y()); }

// Each returns once the program has received what the X server was sent.
void click(QWidget* widget, QPoint at) { testing::clickHandled(*widget, at); }
void click(QWidget* widget) { testing::clickHandled(*widget); }

void drag(QWidget* widget, QPoint from, QPoint to) {
  testing::pressHandled(*widget, from);
  for (int i = 1; i <= 4; ++i) testing::moveHandled(*widget, from + (to - from) * i / 4);
  testing::releaseHandled(*widget);
}

void key(const std::string& keys) { testing::keyHandled(keys); }

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  return QTest::qWaitFor(done, int(std::chrono::milliseconds(limit).count()));
}

// The window as the screen shows it, frame and all.
void shoot(QWidget* window, const std::string& name) {
  testing::shownAtRest(*window);  // mascots and fades come to rest
  const QRect frame = window->frameGeometry();
  const QImage image = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  testing::saveScreenshot(image, name);
}

// The window with the menus open over it, wherever they reach past its frame.
void shootWithMenus(QWidget* window, const std::string& name) {
  testing::shownAtRest(*window);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMenu*>(w) && w->isVisible()) testing::shownAtRest(*w);
  QRect area = window->frameGeometry();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMenu*>(w) && w->isVisible()) area |= w->frameGeometry();
  area &= window->screen()->geometry();
  const QImage image = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  testing::saveScreenshot(image, name);
}

// Clicks a button whose menu runs a loop of its own: `inside` runs within that loop
// once the menu is drawn, and a menu still open after it is closed. False when no
// menu opened or it stayed open.
bool insideMenuOf(QWidget* button, const std::function<void(QMenu*)>& inside) {
  bool opened = false;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || opened) return;
    opened = true;
    watch.stop();
    // Inside the menu's loop an exception must not pass: it becomes the test's failure.
    try {
      testing::shownAtRest(*menu);  // the menu is drawn
      inside(menu);
      for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) key("Escape");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  });
  watch.start();
  click(button);
  return waitFor([&] { return opened && !QApplication::activePopupWidget(); }, 20s);
}

// A panel along the bottom of the screen, `height` pixels tall: a window that
// reserves that strip of the screen, as a desktop's panel or dock does.
class Panel {
 public:
  explicit Panel(int height)
      : program_({"xmessage", "-geometry", "200x30+0+" + std::to_string(1080 - height), "panel"}) {
    const auto found = testing::hands::waitForWindows({.name = "^xmessage$", .onlyVisible = false}, 10s);
    const std::string id = found.empty() ? std::string() : found.front();
    testing::runTool({"xprop", "-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                      "0,0,0," + std::to_string(height) + ",0,0,0,0,0,0,0,1919"});
  }

 private:
  testing::StartedProgram program_;  // ended with the panel
};

// ---- the program with a take --------------------------------------------------------

class EditorOnDesktop : public testing::ProgramFixture {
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
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ProgramFixture::SetUp();
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    settings->set("agentServer.enabled", false);
  }

  // The example take: 30 s of spoken phrases, three segments, its transcript.
  fs::path exampleTake(const std::string& name) {
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    const fs::path take = dir / "Videos" / (name + ".brevn");
    fs::create_directories(take.parent_path());
    fs::copy(examples / "example.brevn", take, fs::copy_options::recursive);
    fs::remove(take / ".made");
    return take;
  }

  // The example take without its transcript.
  fs::path untranscribedTake(const std::string& name) {
    const fs::path take = exampleTake(name);
    fs::remove(take / "transcript.json");
    return take;
  }

  // Opens the take in its editor window, brought to the front.
  QWidget* openEditor(const fs::path& take) {
    app().openProject(take);
    QWidget* window = program->windows().window(SceneID::editor, take);
    EXPECT_NE(window, nullptr);
    if (!window) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    testing::bringToFront(*window);
    testing::shownAtRest(*window);
    return window;
  }

  static TranscriptPanel* panelOf(QWidget* window) { return window->findChild<TranscriptPanel*>(); }
  static EditorView* editorOf(QWidget* window) { return window->findChild<EditorView*>(); }
};

// A point inside a word of the transcript, in its viewport.
QPoint inWord(TranscriptTextView* view, std::size_t word) {
  QTextCursor c(view->document());
  c.setPosition(int(view->rangeOf(word).location + 1));
  const QRect rect = view->cursorRect(c);
  return {rect.left() + 2, rect.center().y()};
}

TEST_F(EditorOnDesktop, TheEditorTakesTheTranscriptItsQueueMakesAndTheKeysUndoWhereverTheFocusIs) {
  start();
  const fs::path take = untranscribedTake("Tour");
  // A tall panel along the bottom of the 1080-pixel screen leaves 760 pixels free.
  auto bottomPanel = std::make_unique<Panel>(320);
  ASSERT_TRUE(waitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry().height() == 760; }, 10s));
  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = editorOf(window);
  TranscriptPanel* panel = panelOf(window);
  ASSERT_TRUE(editor && panel);

  // The new editor window opens whole above the panel.
  const QRect area = window->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(window->frameGeometry()))
      << "frame " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
  shoot(window, "program-editor-above-a-panel");
  bottomPanel.reset();

  // While the recogniser works: the queue's line, and the tools that need words off.
  ASSERT_TRUE(waitFor([&] { return panel->state() == State::transcribing || panel->state() == State::content; }, 30s));
  if (panel->state() == State::transcribing) {
    EXPECT_FALSE(panel->statusText().isEmpty());
    EXPECT_FALSE(editor->action("shorts")->isEnabled());
    shoot(window, "program-editor-transcribing");
  }

  // The queue writes transcript.json; the panel shows the words without reopening.
  ASSERT_TRUE(waitFor([&] { return panel->state() == State::content; }, 240s))
      << "the panel says: " << panel->statusText().toStdString();
  EditorModel& model = editor->model();
  ASSERT_TRUE(model.transcript());
  ASSERT_GE(model.transcript()->words.size(), 20u);
  EXPECT_TRUE(fs::exists(take / "transcript.json"));
  EXPECT_TRUE(editor->action("shorts")->isEnabled())
      << "Shorts… opens once the take has words and the shorts tool exists";
  auto* strip = window->findChild<EditToolStrip*>(QStringLiteral("editToolStrip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->button(ToolEntryID::dub)->isEnabled());
  ASSERT_TRUE(waitFor([&] { return model.plan() != nullptr; }, 60s));
  shoot(window, "program-editor-transcribed");
  // The editor as the AppStream metainfo shows it (packaging/linux): a take transcribed.
  testing::saveScreenshot(*window, "appstream/editor");

  // Three words selected with the mouse and cut with Delete.
  TranscriptTextView* text = panel->textView();
  QUndoStack& undo = editor->undoStack();
  drag(text->viewport(), inWord(text, 0), inWord(text, 2));
  waitFor([&] { return panel->selection() == TranscriptText::WordSpan{0, 2}; }, 10s);
  ASSERT_EQ(panel->selection(), (TranscriptText::WordSpan{0, 2}));
  key("Delete");
  ASSERT_EQ(undo.undoText(), TranscriptActions::cutWords);
  const int cut = undo.index();
  const auto isCut = [&] { return text->markOf(1) == TranscriptTextView::Mark::cut; };
  EXPECT_TRUE(isCut());

  // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y from the transcript, the timeline and the player.
  const struct {
    const char* where;
    std::function<void()> focus;
  } places[] = {
      {"the transcript", [&] { click(text->viewport(), inWord(text, 6)); }},
      {"the timeline", [&] { click(editor->timelineView(), QPoint(editor->timelineView()->width() / 2, 8)); }},
      {"the player", [&] { click(editor->playerSurface()); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    place.focus();
    ASSERT_TRUE(window->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == window);
    key("ctrl+z");
    EXPECT_EQ(undo.index(), cut - 1);
    EXPECT_FALSE(isCut());
    key("ctrl+shift+z");
    EXPECT_EQ(undo.index(), cut);
    EXPECT_TRUE(isCut());
    key("ctrl+z");
    key("ctrl+y");
    EXPECT_EQ(undo.index(), cut);
    EXPECT_TRUE(isCut());
  }
  shoot(window, "program-editor-cut-redone");

  // Transitions: the gallery starts with the plain cut and puts the chosen one into the cut.
  click(strip->button(ToolEntryID::transition));
  waitFor([&] { return strip->transitionChoices() && strip->transitionChoices()->isVisible(); }, 10s);
  TransitionGallery* choices = strip->transitionChoices();
  ASSERT_TRUE(choices && choices->isVisible());
  EXPECT_EQ(choices->cells().front()->text(), QStringLiteral("Cut"));
  shoot(window, "program-editor-transition-choices");
  TransitionCell* dip = choices->cell(Transition::Kind::dipBlack);
  ASSERT_NE(dip, nullptr);
  click(dip);
  waitFor([&] { return undo.undoText() == "Transition"; }, 10s);
  EXPECT_EQ(undo.undoText(), "Transition");
  EXPECT_TRUE(strip->statusLine()->text().isEmpty());
  choices->close();
  shoot(window, "program-editor-transition-kept");

  // The plus on the playhead: its menu on a segment and at the very end, a marker added from it.
  PlayheadAddButton* plus = editor->timelineView()->addButton();
  ASSERT_TRUE(plus && plus->isVisible());
  click(plus);
  waitFor([&] { return plus->addMenu()->isVisible(); }, 10s);
  ASSERT_TRUE(plus->addMenu()->isVisible());
  EXPECT_TRUE(plus->addMenu()->actions().front()->text().startsWith("At "));
  shoot(window, "program-editor-add-menu-segment");
  key("Escape");
  waitFor([&] { return !plus->addMenu()->isVisible(); }, 10s);
  const double playhead = model.currentTimeMs();
  model.seek(model.document()->timeline.durationMs());
  // The plus follows the playhead: clicked once it is drawn at the end.
  testing::shownAtRest(*window);
  click(plus);
  waitFor([&] { return plus->addMenu()->isVisible(); }, 10s);
  ASSERT_TRUE(plus->addMenu()->isVisible());
  shoot(window, "program-editor-add-menu-end");
  QAction* marker = nullptr;
  for (QAction* a : plus->addMenu()->actions())
    if (a->text() == "Marker") marker = a;
  ASSERT_NE(marker, nullptr);
  click(plus->addMenu(), plus->addMenu()->actionGeometry(marker).center());
  waitFor([&] { return undo.undoText() == "Add Marker"; }, 10s);
  EXPECT_EQ(undo.undoText(), "Add Marker");
  key("ctrl+z");
  model.seek(playhead);

  // Pauses: the row counts the silence before the first word and after the last,
  // as the review does, and one click leaves none for either.
  CleanupRows* rows = panel->cleanupRows();
  const auto reviewPauses = [&] {
    CleanupReview::Options pauses;
    pauses.fillers = false;
    const auto& t = *model.transcript();
    return CleanupReview::findCuts(t.words, model.document()->timeline, t.locale, pauses).size();
  };
  ASSERT_GT(reviewPauses(), 0u);
  EXPECT_TRUE(rows->pauseText().startsWith(QString::number(reviewPauses()) + " over"))
      << rows->pauseText().toStdString();
  click(rows->findChildren<QPushButton*>(QStringLiteral("remove")).at(0));
  waitFor([&] { return undo.undoText() == CleanupActions::removePauses; }, 10s);
  EXPECT_EQ(undo.undoText(), CleanupActions::removePauses);
  EXPECT_EQ(rows->pauseText(), QStringLiteral("\u2713 None left"));
  EXPECT_EQ(reviewPauses(), 0u);
  shoot(window, "program-editor-pauses-removed");
}

TEST_F(EditorOnDesktop, AFailedTranscriptionSaysWhyAndTryAgainTranscribes) {
  start();
  const fs::path take = untranscribedTake("Broken");
  const fs::path sound = dir / "mic.mov";
  fs::rename(take / "mic.mov", sound);
  std::ofstream(take / "mic.mov") << "not a recording";
  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  TranscriptPanel* panel = panelOf(window);
  ASSERT_TRUE(waitFor([&] { return panel->state() == State::failed; }, 60s))
      << "the panel says: " << panel->statusText().toStdString();
  EXPECT_FALSE(panel->statusText().isEmpty());
  for (auto* bar : panel->findChildren<QProgressBar*>()) EXPECT_FALSE(bar->isVisibleTo(window));
  shoot(window, "program-editor-transcription-failed");

  // The person puts the recording back and tries again.
  fs::remove(take / "mic.mov");
  fs::rename(sound, take / "mic.mov");
  auto* again = panel->findChild<QPushButton*>(QStringLiteral("tryAgain"));
  ASSERT_TRUE(again && again->isVisible());
  click(again);
  waitFor([&] { return panel->state() != State::failed; }, 10s);
  EXPECT_NE(panel->state(), State::failed);
  ASSERT_TRUE(waitFor([&] { return panel->state() == State::content; }, 240s))
      << "the panel says: " << panel->statusText().toStdString();
  EXPECT_GE(editorOf(window)->model().transcript()->words.size(), 20u);
}

TEST_F(EditorOnDesktop, ThePrivacyButtonShowsWhatItsMenuChose) {
  PrivacyMenuItems::registerDefaults(*settings);
  start();
  QWidget* main = mainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  app().setRecorderStaged(true);
  testing::bringToFront(*main);
  testing::shownAtRest(*main);
  auto* button = main->findChild<BVIconToggle*>(QStringLiteral("privacy"));
  ASSERT_TRUE(button && button->isVisible());
  EXPECT_EQ(button->symbol(), "eye.slash");
  EXPECT_FALSE(button->isOn());

  // The menu runs a loop of its own: the item is clicked from inside it.
  const QString icons = QString::fromUtf8(PrivacyMenuItems::kIconsTitle.data());
  ASSERT_TRUE(insideMenuOf(button, [&](QMenu* menu) {
    shoot(main, "program-recorder-privacy-menu");
    for (QAction* a : menu->actions())
      if (a->text() == icons) click(menu, menu->actionGeometry(a).center());
  }));
  EXPECT_TRUE(app().settings().boolean(PrivacyMenuItems::kIconsKey, false));
  EXPECT_EQ(button->symbol(), "eye.slash.fill");
  EXPECT_TRUE(button->isOn());
  EXPECT_TRUE(button->toolTip().startsWith(QStringLiteral("Hiding from the recording: ")))
      << button->toolTip().toStdString();
  shoot(main, "program-recorder-privacy-on");
}

// ---- media dragged in from another window -------------------------------------------

// A window of another program that files are dragged from, as a file manager's:
// pressing on it and moving away drags its files.
class FileSource : public QLabel {
 public:
  explicit FileSource(QList<QUrl> files) : QLabel(QStringLiteral("Three media files")), files_(std::move(files)) {
    setWindowTitle(QStringLiteral("Files"));
    setAlignment(Qt::AlignCenter);
    setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  bool dragged = false;
  Qt::DropAction result = Qt::IgnoreAction;

 protected:
  void mousePressEvent(QMouseEvent* event) override { pressedAt_ = event->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    auto* drag = new QDrag(this);
    auto* files = new QMimeData;
    files->setUrls(files_);
    drag->setMimeData(files);
    result = drag->exec(Qt::CopyAction);  // runs until the drop
    dragging_ = false;
    dragged = true;
  }

 private:
  QList<QUrl> files_;
  QPoint pressedAt_;
  bool dragging_ = false;
};

// How strongly a tone of `hz` sounds in [fromS, fromS + 1 s) of a file's sound: the
// amplitude of that one frequency (Goertzel) in its mono 48 kHz samples.
double toneLevel(const fs::path& file, double fromS, double hz, const fs::path& scratch) {
  const fs::path raw = scratch / "window.raw";
  testing::ffmpeg({"-ss", std::to_string(fromS), "-t", "1", "-i", file.string(), "-vn", "-ac", "1", "-ar", "48000",
                   "-f", "s16le", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  if (samples.empty()) return 0;
  const double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (const std::int16_t v : samples) {
    const double next = v / 32768.0 + c * a - b;
    b = a;
    a = next;
  }
  return std::sqrt(std::max(0.0, a * a + b * b - c * a * b)) * 2 / double(samples.size());
}

// A green clip of 2 s, a magenta picture and a 2 kHz tone of 2 s in a folder.
fs::path makeMedia(const fs::path& media) {
  fs::create_directories(media);
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x00FF00:s=320x180:r=30:d=2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (media / "green.mov").string()});
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=0xFF00FF:s=320x180", "-frames:v", "1", (media / "magenta.png").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*2000*t):s=48000:d=2", "-c:a", "pcm_s16le",
                   (media / "tone.wav").string()});
  return media;
}

TEST_F(EditorOnDesktop, AClipAPictureAndASoundDraggedFromAnotherWindowLandInTheEditAndItsExport) {
  start();
  const fs::path take = exampleTake("Dropped");
  // Real media of the three kinds, each easy to find again.
  const fs::path media = makeMedia(dir / "media");

  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = editorOf(window);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document().has_value(); }, 30s));
  ASSERT_TRUE(model.document()->timeline.tracks.empty()) << "the example take has no tracks yet";
  TimelineView* timeline = editor->timelineView();
  auto& lanes = timeline->controller();

  FileSource source({QUrl::fromLocalFile(QString::fromStdString((media / "green.mov").string())),
                     QUrl::fromLocalFile(QString::fromStdString((media / "magenta.png").string())),
                     QUrl::fromLocalFile(QString::fromStdString((media / "tone.wav").string()))});
  source.resize(220, 100);
  source.move(window->frameGeometry().right() - 260, window->frameGeometry().top() + 60);
  source.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
  testing::bringToFront(source);
  testing::shownAtRest(source);

  // From the middle of the file window to the drop lane at 0:03.
  const double dropMs = 3000;
  const QPoint from = source.mapToGlobal(source.rect().center());
  const QPoint to = timeline->viewport()->mapToGlobal(
      timeline->toViewport({dropMs * lanes.geometry().scale, lanes.scene().dropTop + 12}).toPoint());
  // The hands move on a thread of their own while the program keeps answering: the
  // drag's own loop runs inside the file window until the drop. They let go once the
  // drop lane shows the files over it, nudging the pointer while it does not yet (the
  // drag's loop may start after the moves were made, and then waits for one more).
  std::promise<void> hoverShown;
  const auto gesture = [from, to, hovered = hoverShown.get_future().share()] {
    namespace hands = testing::hands;
    hands::moveTo(from.x(), from.y());
    hands::press();
    for (int i = 1; i <= 8; ++i) {
      const QPoint at = from + (to - from) * i / 8;
      hands::moveTo(at.x(), at.y());
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (bool aside = true;
         hovered.wait_for(250ms) != std::future_status::ready && std::chrono::steady_clock::now() < end; aside = !aside)
      hands::moveTo(to.x() + (aside ? 1 : 0), to.y());
    hands::release();
  };

  // While the files hover the drop lane it is outlined in the accent colour.
  bool shotHover = false;
  QTimer watch;
  watch.setInterval(50);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (shotHover || !lanes.dropTrack()) return;
    shotHover = true;
    shoot(window, "program-timeline-media-hovering");
    hoverShown.set_value();
  });
  watch.start();
  std::future<void> moving = testing::hands::meanwhile(gesture);
  ASSERT_TRUE(waitFor([&] { return moving.wait_for(0s) == std::future_status::ready && source.dragged; }, 30s))
      << "the drag from the file window did not end";
  moving.get();
  watch.stop();
  EXPECT_EQ(source.result, Qt::CopyAction);
  EXPECT_TRUE(shotHover) << "the drop lane never showed the files over it";

  // The media tools add one file after another: a clip, a picture, then a sound.
  const auto itemOf = [&](TrackItem::Kind kind) -> std::optional<TrackItem> {
    if (!model.document()) return std::nullopt;
    for (const Track& track : model.document()->timeline.tracks)
      for (const TrackItem& item : track.items)
        if (item.kind == kind) return item;
    return std::nullopt;
  };
  ASSERT_TRUE(waitFor([&] { return itemOf(TrackItem::Kind::audio).has_value(); }, 60s))
      << "the sound never landed; the edit has " << model.document()->timeline.tracks.size() << " tracks";
  const TrackItem clip = *itemOf(TrackItem::Kind::video);
  const TrackItem picture = *itemOf(TrackItem::Kind::image);
  const TrackItem sound = *itemOf(TrackItem::Kind::audio);
  // The drop point's time, as near as one point of the lanes can say it.
  EXPECT_NEAR(clip.anchor.ms, dropMs, 2 / lanes.geometry().scale);
  EXPECT_NEAR(clip.durationMs, 2000, 40);
  EXPECT_DOUBLE_EQ(picture.anchor.ms, clip.anchor.ms + clip.durationMs);
  EXPECT_DOUBLE_EQ(sound.anchor.ms, picture.anchor.ms + picture.durationMs);
  EXPECT_EQ(editor->state().selectedItems(), std::set<std::string>{sound.id});
  EXPECT_EQ(editor->undoStack().undoText(), QStringLiteral("Add Sound"));
  shoot(window, "program-timeline-media-dropped");

  // The edit on disk names the three files, copied into the take.
  const auto saved = [&] {
    std::ifstream in(take / "edit.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(clip.file) != std::string::npos && text.find(picture.file) != std::string::npos &&
           text.find(sound.file) != std::string::npos;
  };
  ASSERT_TRUE(waitFor(saved, 30s)) << "edit.json does not name the dropped files";
  for (const auto* item : {&clip, &picture, &sound}) EXPECT_TRUE(fs::exists(take / item->file)) << item->file;

  // A rendered frame shows the clip over the whole frame, a later one the picture.
  const auto centre = [&](double ms, const std::string& name) {
    const fs::path png = dir / (name + ".png");
    const auto run = testing::runCommand(
        {BV_PROGRAM, "render-frame", take.string(), "--at", std::to_string(ms), "--out", png.string()}, 120s);
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage frame(QString::fromStdString(png.string()));
    EXPECT_FALSE(frame.isNull()) << png;
    if (!frame.isNull()) testing::saveScreenshot(frame, "program-timeline-media-" + name);
    return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
  };
  const QColor during = centre(clip.anchor.ms + clip.durationMs / 2, "clip-frame");
  EXPECT_LT(during.red(), 40);
  EXPECT_GT(during.green(), 215);
  EXPECT_LT(during.blue(), 40);
  const QColor later = centre(picture.anchor.ms + picture.durationMs / 2, "picture-frame");
  EXPECT_GT(later.red(), 215);
  EXPECT_LT(later.green(), 40);
  EXPECT_GT(later.blue(), 215);

  // The exported file sounds the tone where the sound was dropped, and not before.
  const fs::path exported = dir / "Dropped.mp4";
  const auto run = testing::runCommand({BV_PROGRAM, "export", take.string(), "--out", exported.string()}, 400s);
  ASSERT_EQ(run.status, 0) << run.err;
  const double heard = toneLevel(exported, (sound.anchor.ms + 500) / 1000, 2000, dir);
  const double before = toneLevel(exported, 0.5, 2000, dir);
  EXPECT_GT(heard, 0.02) << "the tone's level in the export";
  EXPECT_GT(heard, 20 * before) << "against " << before << " before the drop";
}

// Hand edits on the timeline with the real pointer: a keyframe's help text, a
// selection rectangle, a trim held at the clip's end, a drag onto another item's
// start with its guide, and an item carried into the other lane, each seen while
// the button is still held.
TEST_F(EditorOnDesktop, HandEditsOnTheTimelineShowWhileTheButtonIsHeld) {
  start();
  const fs::path take = exampleTake("Hands");
  makeMedia(take / "assets");
  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = editorOf(window);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document().has_value(); }, 30s));
  const auto item = [](const std::string& id, TrackItem::Kind kind, const std::string& file, double at, double ms) {
    TrackItem i;
    i.id = id, i.kind = kind, i.file = file, i.title = id, i.anchor = Anchor::output(at), i.durationMs = ms;
    return i;
  };
  QUndoStack& undo = editor->undoStack();
  model.edit(QStringLiteral("Items"), &undo, [&](EditDocument& d) {
    Track upper, lower;
    upper.id = "upper", upper.kind = Track::Kind::overlay, upper.name = "Pictures";
    lower.id = "lower", lower.kind = Track::Kind::overlay, lower.name = "Clips";
    TrackItem a = item("A", TrackItem::Kind::image, "assets/magenta.png", 2000, 4000);
    a.keyframes = std::map<std::string, std::vector<KeyPoint>>{{"x", {{0, 0.2}, {2000, 0.5}}}};
    upper.items = {a};
    TrackItem clip = item("C", TrackItem::Kind::video, "assets/green.mov", 16000, 2000);
    clip.mediaDurationMs = 2000;
    lower.items = {item("B", TrackItem::Kind::image, "assets/magenta.png", 10000, 4000), clip};
    d.timeline.tracks = {upper, lower};
  });
  testing::shownAtRest(*window);  // drawn with the two tracks
  TimelineView* timeline = editor->timelineView();
  auto& lanes = timeline->controller();
  const double scale = lanes.geometry().scale;
  const auto laneTop = [&](const std::string& id) {
    for (const auto& lane : lanes.scene().lanes)
      if (lane.track->id == id) return lane.top;
    return -1.0;
  };
  const auto onScreen = [&](double x, double y) {
    return timeline->viewport()->mapToGlobal(timeline->toViewport({x, y}).toPoint());
  };
  const auto at = [&](double ms, const std::string& lane) { return onScreen(ms * scale, laneTop(lane) + 18); };
  const auto placeOf = [&](const std::string& id) {
    for (const Track& t : model.document()->timeline.tracks)
      for (const TrackItem& i : t.items)
        if (i.id == id) return std::pair{t.id, i.anchor.ms};
    return std::pair{std::string(), -1.0};
  };
  QWidget* viewport = timeline->viewport();
  const auto local = [&](QPoint global) { return viewport->mapFromGlobal(global); };
  const auto press = [&](QPoint p) { testing::pressHandled(*viewport, local(p)); };
  // Moved in six steps, each seen by the program, as a person's hand moves.
  const auto holdAt = [&](QPoint from, QPoint to) {
    for (int i = 1; i <= 6; ++i) testing::moveHandled(*viewport, local(from + (to - from) * i / 6));
  };
  const auto release = [&] { testing::releaseHandled(*viewport); };

  // A click selects A; its diamonds show, and resting on one tells what it is.
  testing::clickHandled(*viewport, local(at(3000, "upper")));
  ASSERT_EQ(editor->state().selectedItems(), std::set<std::string>{"A"});
  ASSERT_TRUE(lanes.scene().itemOverlay);
  const auto diamond = lanes.scene().diamondRect(1);
  moveTo(onScreen(diamond.x + diamond.width / 2, diamond.y + diamond.height / 2));
  ASSERT_TRUE(waitFor([] { return QToolTip::isVisible(); }, 5s)) << "no help text on the diamond";
  EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Keyframe at "))) << QToolTip::text().toStdString();
  shoot(window, "program-timeline-hand-diamond-help");

  // A rectangle from the bare upper lane over B selects B.
  const QPoint bare = at(8000, "upper");
  press(bare);
  holdAt(bare, onScreen(15000 * scale, laneTop("lower") + 30));
  EXPECT_TRUE(lanes.marquee());
  EXPECT_EQ(editor->state().selectedItems(), std::set<std::string>{"B"});
  shoot(window, "program-timeline-hand-marquee");
  release();
  EXPECT_FALSE(lanes.marquee());

  // C's end dragged past its media stays at the clip's end.
  testing::clickHandled(*viewport, local(at(17000, "lower")));
  ASSERT_EQ(editor->state().selectedItems(), std::set<std::string>{"C"});
  const auto handle = lanes.scene().itemHandleRect(TrimEdge::trailing);
  const QPoint end = onScreen(handle.x + handle.width / 2, handle.y + handle.height / 2);
  press(end);
  holdAt(end, end + QPoint(int(3000 * scale), 0));
  ASSERT_TRUE(lanes.itemTrim());
  EXPECT_DOUBLE_EQ(lanes.itemTrim()->endMs, 18000);
  shoot(window, "program-timeline-hand-trim-limit");
  release();
  EXPECT_DOUBLE_EQ(model.document()->timeline.tracks[1].items[1].durationMs, 2000);

  // A dragged so that its start comes within a few points of B's: it snaps there.
  const int before = undo.index();
  const QPoint grab = at(3000, "upper");
  press(grab);
  holdAt(grab, grab + QPoint(int(std::lround(8000 * scale)) + 3, 0));
  ASSERT_TRUE(lanes.itemDrag());
  EXPECT_EQ(lanes.itemDrag()->guideMs, 10000);
  shoot(window, "program-timeline-hand-drag-guide");
  release();
  EXPECT_EQ(undo.undoText(), QStringLiteral("Move"));
  EXPECT_EQ(placeOf("A"), (std::pair{std::string("upper"), 10000.0}));

  // Carried down into the lower lane, where it lands after B.
  const QPoint again = at(11000, "upper");
  press(again);
  holdAt(again, at(11000 + 9000, "lower"));
  ASSERT_TRUE(lanes.itemDrag());
  EXPECT_EQ(lanes.itemDrag()->trackID, "lower");
  shoot(window, "program-timeline-hand-lane-change");
  release();
  EXPECT_EQ(undo.index(), before + 2);
  EXPECT_EQ(placeOf("A").first, "lower");
}

// The strip's menus on a take filmed by two cameras, opened with the real pointer: the
// Angle menu numbers the cameras from the main one and ticks the one shown, a row
// clicked switches the camera from the playhead as one step, and the Zoom, Hide and
// Text menus open over their buttons; the transition gallery plays only the swatch
// under the pointer.
TEST_F(EditorOnDesktop, TheStripsMenusOnATakeWithTwoCamerasOpenUnderThePointer) {
  start();
  const fs::path take = exampleTake("Angles");
  // The second camera: the first one's pictures with their hue turned, so that a switch shows.
  testing::ffmpeg({"-i", (take / "camera.mov").string(), "-an", "-vf", "hue=h=150", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (take / "camera-2.mov").string()});
  Manifest m = Manifest::load(take);
  Manifest::CameraInfo face, desk;
  face.file = "camera.mov", face.name = "Face", face.isMain = true;
  desk.file = "camera-2.mov", desk.name = "Desk";
  m.cameras = std::vector<Manifest::CameraInfo>{face, desk};
  m.write(take);

  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = editorOf(window);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document().has_value(); }, 30s));
  QUndoStack& undo = editor->undoStack();
  EditToolStrip* strip = window->findChild<EditToolStrip*>();
  ASSERT_TRUE(strip);
  ToolEntryButton* angle = strip->button(ToolEntryID::angle);
  ASSERT_TRUE(angle && angle->isVisible()) << "two cameras show the Angle entry";
  model.seek(12000);
  testing::shownAtRest(*window);  // the strip shows the playhead's segment

  const auto texts = [](QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  };
  const auto entryOf = [](QMenu* menu, const QString& title) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == title) return a;
    return nullptr;
  };
  const auto withMenu = [](ToolEntryButton* button, const std::function<void(QMenu*)>& inside) {
    EXPECT_TRUE(insideMenuOf(button, inside));
  };

  // The main camera first and ticked; a click on the second switches to it.
  withMenu(angle, [&](QMenu* menu) {
    EXPECT_EQ(menu, angle->menu());
    const QStringList rows = texts(menu);
    EXPECT_TRUE(rows.contains(QString::fromUtf8("1  Face  \u2713"))) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("2  Desk"))) << rows.join(" | ").toStdString();
    shootWithMenus(window, "program-editor-angle-menu");
    QAction* second = entryOf(menu, QStringLiteral("2  Desk"));
    ASSERT_TRUE(second);
    click(menu, menu->actionGeometry(second).center());
  });
  ASSERT_TRUE(waitFor([&] { return undo.undoText() == "Switch Angle"; }, 10s)) << undo.undoText().toStdString();
  ASSERT_TRUE(model.document()->multicam);
  const auto cameraAt = [&](double outputMs) {
    const auto at = model.document()->timeline.sourcePosition(outputMs);
    return at ? model.document()->multicam->camera(at->sourceMs) : std::string();
  };
  EXPECT_EQ(cameraAt(12500), "camera-2.mov") << "from the playhead on";
  EXPECT_EQ(cameraAt(11500), "camera.mov");
  shoot(window, "program-editor-angle-switched");

  // Opened again it ticks the camera now shown; its Sync submenu lists the other camera.
  withMenu(angle, [&](QMenu* menu) {
    const QStringList rows = texts(menu);
    EXPECT_TRUE(rows.contains(QStringLiteral("1  Face"))) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains(QString::fromUtf8("2  Desk  \u2713"))) << rows.join(" | ").toStdString();
    QAction* sync = entryOf(menu, QStringLiteral("Sync"));
    ASSERT_TRUE(sync && sync->menu());
    moveTo(menu->mapToGlobal(menu->actionGeometry(sync).center()));
    ASSERT_TRUE(waitFor([&] { return sync->menu()->isVisible(); }, 5s));
    EXPECT_EQ(texts(sync->menu()).front(), QStringLiteral("Desk"));
    shootWithMenus(window, "program-editor-angle-menu-sync");
  });

  // Zoom, Hide and Text open over their buttons, whole on the screen.
  for (const auto& [id, shot, first] :
       {std::tuple{ToolEntryID::zoom, "program-editor-zoom-menu", "Add Zoom at Playhead"},
        {ToolEntryID::hide, "program-editor-hide-menu", "Blur"},
        {ToolEntryID::text, "program-editor-text-menu", ""}}) {
    ToolEntryButton* button = strip->button(id);
    ASSERT_TRUE(button && button->isVisible()) << shot;
    withMenu(button, [&, shot = shot, first = first](QMenu* menu) {
      EXPECT_EQ(menu, button->menu()) << shot;
      EXPECT_TRUE(window->screen()->geometry().contains(menu->geometry())) << shot;
      if (*first) {
        EXPECT_EQ(texts(menu).front(), first) << shot;
      }
      shootWithMenus(window, shot);
    });
  }

  // The gallery: nothing runs until the pointer rests on a swatch; then that one plays.
  click(strip->button(ToolEntryID::transition));
  waitFor([&] { return strip->transitionChoices() && strip->transitionChoices()->isVisible(); }, 10s);
  TransitionGallery* gallery = strip->transitionChoices();
  ASSERT_TRUE(gallery && gallery->isVisible());
  EXPECT_FALSE(gallery->frameTimer().isActive());
  shoot(window, "program-editor-transition-gallery-idle");
  TransitionCell* wipe = gallery->cell(Transition::Kind::wipeLeft);
  ASSERT_TRUE(wipe);
  const QImage first = wipe->swatch();
  moveTo(wipe->mapToGlobal(wipe->rect().center()));
  ASSERT_TRUE(waitFor([&] { return wipe->isPlaying(); }, 5s));
  EXPECT_TRUE(gallery->frameTimer().isActive());
  for (TransitionCell* cell : gallery->cells()) EXPECT_EQ(cell->isPlaying(), cell == wipe);
  // The loop holds each tile for a while: within one loop the swatch moves.
  EXPECT_TRUE(waitFor([&] { return wipe->swatch() != first; }, 3s)) << "the swatch stays on its first frame";
  shoot(window, "program-editor-transition-gallery-playing");
  moveTo(gallery->mapToGlobal(QPoint(gallery->width() / 2, 2)));
  ASSERT_TRUE(waitFor([&] { return !wipe->isPlaying(); }, 5s));
  EXPECT_FALSE(gallery->frameTimer().isActive());
  EXPECT_EQ(wipe->swatch(), first) << "back on its first frame";
  gallery->close();
}

// The session's file manager: which files it was asked to show.
class ShownFiles : public QDBusVirtualObject {
 public:
  std::vector<QStringList> shown;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("ShowItems")) return false;
    shown.push_back(message.arguments().value(0).toStringList());
    connection.send(message.createReply());
    return true;
  }
};

// Answers the next file dialog that opens with `file`, from a timer inside its loop.
class DialogAnswer {
 public:
  explicit DialogAnswer(fs::path file) : file_(std::move(file)) {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || dialog == done_) return;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return;
      const QString typed = QString::fromStdString(file_.string());
      if (name->text() != typed) {
        title = dialog->windowTitle().toStdString();
        name->setFocus();
        name->setText(typed);
        return;
      }
      if (name->completer() && name->completer()->popup() && name->completer()->popup()->isVisible()) {
        name->completer()->popup()->hide();
        return;
      }
      QTest::keyClick(name, Qt::Key_Return);
      done_ = dialog;
      answered = true;
      timer_.stop();
    });
    timer_.start();
  }
  bool answered = false;
  std::string title;

 private:
  fs::path file_;
  QTimer timer_;
  QPointer<QFileDialog> done_;
};

TEST_F(EditorOnDesktop, AFlowsFormInTheSheetShowsPlaysSavesRevealsAndAddsASongAVideoAndAPicture) {
  start();
  const fs::path take = exampleTake("Flows");
  const fs::path media = makeMedia(dir / "media");
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3", "-f", "lavfi", "-i",
                   "sine=frequency=660:duration=3", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                   "yuv420p", "-c:a", "aac", (media / "talking.mp4").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*t/2)):s=44100:d=12", "-c:a",
                   "aac", (media / "song.m4a").string()});
  fs::create_directories(dir / "saved");
  ShownFiles manager;
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
      << bus.lastError().message().toStdString();
  ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));

  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = editorOf(window);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document().has_value(); }, 30s));
  const EditDocument original = *model.document();

  editor->action("flows")->trigger();
  GenerateSheet* sheet = nullptr;
  ASSERT_TRUE(waitFor([&] { return (sheet = window->findChild<GenerateSheet*>()) && sheet->isVisible(); }, 10s));
  testing::shownAtRest(*sheet);
  // A flow's form, whose results show in its result panel.
  sheet->open("mockupScene");
  FlowFormView* form = sheet->formView();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(waitFor([&] { return form->isVisible(); }, 10s));

  const auto button = [](FlowResultPanel* panel, const char* title) -> BVButton* {
    for (BVButton* b : panel->actions())
      if (b->text() == QString::fromUtf8(title)) return b;
    ADD_FAILURE() << "no " << title;
    return nullptr;
  };
  std::vector<EditDocument> after;
  for (const char* name : {"song.m4a", "talking.mp4", "magenta.png"}) {
    SCOPED_TRACE(name);
    const fs::path file = media / name;
    // The run's result, as the form shows one that a run made.
    sheet->formModel()->setShown(file);
    FlowResultPanel* panel = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
          panel = nullptr;
          for (auto* p : form->findChildren<FlowResultPanel*>(QStringLiteral("resultPanel")))
            if (p->isVisible() && p->file() == file) panel = p;
          return panel != nullptr;
        },
        10s));
    testing::shownAtRest(*sheet);
    // It plays or shows.
    if (panel->kind() == ResultKind::audio) {
      auto* card = panel->findChild<AudioResultView*>();
      ASSERT_NE(card, nullptr);
      ASSERT_TRUE(waitFor([&] { return !card->waveform()->peaks().empty(); }, 10s));
      testing::clickHandled(*card->playButton());
      ASSERT_TRUE(waitFor([&] { return card->player() && card->player()->currentSeconds() > 0.5; }, 10s));
      shoot(sheet, "program-flows-sheet-song-playing");
      testing::clickHandled(*card->playButton());
      EXPECT_FALSE(card->playing());
    } else if (panel->kind() == ResultKind::video) {
      auto* video = panel->findChild<VideoResult*>();
      ASSERT_NE(video, nullptr);
      ASSERT_TRUE(waitFor([&] { return panel->checkedSound().has_value(); }, 10s));
      EXPECT_TRUE(panel->showsOwnSound()) << "With its own sound";
      testing::clickHandled(*video->findChild<QToolButton*>(QStringLiteral("videoPlay")));
      ASSERT_TRUE(waitFor([&] { return video->player()->position() > 800; }, 10s));
      shoot(sheet, "program-flows-sheet-video-playing");
      testing::clickHandled(*video->findChild<QToolButton*>(QStringLiteral("videoPlay")));
      EXPECT_TRUE(waitFor([&] { return video->player()->playbackState() != QMediaPlayer::PlayingState; }, 5s));
    } else {
      auto* picture = panel->findChild<ResultImageView*>();
      ASSERT_NE(picture, nullptr);
      ASSERT_TRUE(waitFor([&] { return !picture->shownImage().isNull(); }, 10s));
      shoot(sheet, "program-flows-sheet-picture");
    }
    // Saved elsewhere.
    const fs::path copy = dir / "saved" / name;
    {
      DialogAnswer answer(copy);
      testing::clickHandled(*button(panel, FlowResultPanel::kSave));
      ASSERT_TRUE(waitFor([&] { return answer.answered; }, 10s));
    }
    ASSERT_TRUE(waitFor([&] { return fs::exists(copy); }, 10s));
    EXPECT_EQ(fs::file_size(copy), fs::file_size(file));
    // Shown in the file manager.
    const std::size_t asked = manager.shown.size();
    testing::clickHandled(*button(panel, FlowResultPanel::kShow));
    ASSERT_TRUE(waitFor([&] { return manager.shown.size() == asked + 1; }, 10s));
    EXPECT_EQ(manager.shown.back(), QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()});
    // Added to the timeline.
    const int undoSteps = editor->undoStack().count();
    testing::clickHandled(*button(
        panel, panel->kind() == ResultKind::image ? FlowResultPanel::kAddPicture : FlowResultPanel::kAddToTimeline));
    ASSERT_TRUE(waitFor([&] { return form->note() == std::optional<std::string>(FlowFormView::kAdded); }, 30s));
    EXPECT_EQ(editor->undoStack().count(), undoSteps + 1) << "one undo step";
    after.push_back(*model.document());
  }
  bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));

  // Closed (Escape goes back to the home, then closes it), each Ctrl+Z in the editor
  // takes one of them back off.
  const QPointer<GenerateSheet> open(sheet);
  const auto closed = [&] { return !open || !open->isVisible(); };
  for (int i = 0; i < 3 && !closed(); ++i) {
    testing::keyHandled("Escape");
    waitFor(closed, 2s);
  }
  ASSERT_TRUE(closed());
  testing::bringToFront(*window);
  for (int i = 1; i >= 0; --i) {
    testing::keyHandled("ctrl+z");
    ASSERT_TRUE(waitFor([&] { return *model.document() == after[std::size_t(i)]; }, 10s)) << i;
  }
  testing::keyHandled("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return *model.document() == original; }, 10s));
  shoot(window, "program-flows-sheet-undone");
}

}  // namespace
}  // namespace brevanto
