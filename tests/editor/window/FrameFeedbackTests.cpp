// Drawing on a frame, the feedback bar's sessions with a fake dictation, the marked
// frames' folder, and comments pinned to the frame.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAction>
#include <QBuffer>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QVariantAnimation>

#include "app/KeyMap.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "compositor/ProjectFixtures.h"
#include "design/Transitions.h"
#include "editor/AssistantTab.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/FeedbackBar.h"
#include "editor/FrameComments.h"
#include "editor/FrameMarkup.h"
#include "editor/MarkedFrames.h"
#include "editor/PlayerSurface.h"
#include "editor/window/WindowModels.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/qt/SteppedClock.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The picture is one flat colour, so the lossy JPEG leaves no edges or noise that a test could
// mistake for a stroke. The default blue has a red part of only 40, which keeps it well clear of
// isRed.
QByteArray jpegOf(int width, int height, QColor colour = QColor(40, 90, 160)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

// Bytes that do not decode leave the image null, with size 0 by 0, so a caller's size check fails
// instead of comparing garbage.
QImage decoded(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes);
  return image;
}

// Plays one whole pen gesture: the first point presses, the others drag, and the release ends the
// stroke. A single point gives a press and release with no drag, which is how the eraser tap is
// made. The list must hold at least one point, since the first is read without a check.
void stroke(FrameMarkup& markup, std::initializer_list<QPointF> points) {
  auto it = points.begin();
  markup.press(*it);
  for (++it; it != points.end(); ++it) markup.drag(*it);
  markup.release();
}

// The bounds are loose on purpose: a pixel counts as pen even when its red is not pure, while the
// blue still from jpegOf fails on the red part alone.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }

// ---- the markup ------------------------------------------------------------------------

TEST(FrameMarkup, DescribesTheMarkedAreaClampedToTheFrame) {
  testing::ensureOffscreenApplication();
  // First case on the 1000 by 500 canvas: x runs from 104 - 4 = 100 to 296 + 4 = 300, so 10% to
  // 30%; y runs from 204 - 4 = 200 to 296 + 4 = 300 of 500, so 40% to 60%. The second case leaves
  // the canvas on all sides and must stop at 0% and 100%.
  struct Case {
    std::vector<QPointF> points;
    std::string text;
  };
  // The box includes half the pen's width on each side (4 of 8 points).
  const Case cases[] = {
      {{{104, 204}, {296, 296}}, "marked the area 10%\u201330% across, 40%\u201360% down"},
      {{{-50, -50}, {1100, 600}}, "marked the area 0%\u2013100% across, 0%\u2013100% down"},
  };
  for (const auto& c : cases) {
    FrameMarkup markup;
    markup.fit({1000, 500});
    markup.press(c.points.front());
    for (std::size_t i = 1; i < c.points.size(); ++i) markup.drag(c.points[i]);
    markup.release();
    EXPECT_TRUE(markup.hasMarks());
    EXPECT_EQ(markup.markedAreaText(), c.text);
  }
  // percent holds the same clamp by itself: -0.2 and 1.7 end at the limits, and 0.125 is 12.5
  // before rounding, which goes up to 13.
  EXPECT_EQ(FrameMarkup::percent(-0.2), "0%");
  EXPECT_EQ(FrameMarkup::percent(0.125), "13%") << "halves away from zero";
  EXPECT_EQ(FrameMarkup::percent(1.7), "100%");
}

TEST(FrameMarkup, ErasedStrokesLeaveNoMarksAndUndoBringsThemBack) {
  testing::ensureOffscreenApplication();
  FrameMarkup markup;
  markup.fit({400, 300});
  stroke(markup, {{100, 100}, {200, 100}});
  // Kept to show that the revision moves on erasing. A listener that looked only at hasMarks could
  // not tell an erased drawing from one that was never there.
  const int drawn = markup.revision();
  markup.setTool(FrameMarkup::Tool::eraser);
  // A tap on the middle of the line, at 150 between 100 and 200, takes the whole stroke away and
  // does not cut it in two; otherwise the two ends would still count as marks.
  stroke(markup, {{150, 100}});
  EXPECT_FALSE(markup.hasMarks());
  EXPECT_FALSE(markup.markedAreaText());
  EXPECT_GT(markup.revision(), drawn) << "the change counts though nothing is left";
  markup.undo();
  EXPECT_TRUE(markup.hasMarks());
  EXPECT_EQ(markup.strokes().size(), 1u);
}

TEST(FrameMarkup, TheFirstStrokeStampsThePlayheadAndALoadedStillItsTime) {
  testing::ensureOffscreenApplication();
  FrameMarkup markup;
  double playhead = 1234;
  // The playhead is captured by reference, so moving it below changes what the markup reads the
  // next time it asks.
  markup.currentTimeMs = [&] { return playhead; };
  markup.fit({400, 300});
  stroke(markup, {{10, 10}, {20, 20}});
  EXPECT_EQ(markup.markedAtMs(), 1234);
  playhead = 9000;
  stroke(markup, {{30, 30}, {40, 40}});
  EXPECT_EQ(markup.markedAtMs(), 1234) << "later strokes keep the first time";
  // Loading a still replaces the time taken from the first stroke: 1234 becomes 5000, because the
  // marks now belong to that picture's moment.
  markup.load(jpegOf(64, 36), 5000);
  EXPECT_EQ(markup.markedAtMs(), 5000);
  EXPECT_TRUE(markup.hasFrame());
  markup.clear();
  EXPECT_FALSE(markup.markedAtMs());
  EXPECT_FALSE(markup.hasMarks());
  // Bytes that are not a picture change nothing.
  markup.dropFrame();
  // The frame and the time are already gone here, so anything found afterwards could only have
  // come from this failed load. It must not stamp 7000 either.
  markup.load(QByteArray("not a picture"), 7000);
  EXPECT_FALSE(markup.hasFrame());
  EXPECT_FALSE(markup.markedAtMs());
}

TEST(FrameMarkup, AResizeClearsTheDrawingAndTheSameSizeKeepsIt) {
  testing::ensureOffscreenApplication();
  FrameMarkup markup;
  markup.fit({400, 300});
  stroke(markup, {{10, 10}, {90, 90}});
  markup.fit({400, 300});
  EXPECT_TRUE(markup.hasMarks());
  markup.fit({0, 300});
  EXPECT_TRUE(markup.hasMarks()) << "a size without area is ignored";
  // Stroke points are kept in canvas coordinates, and a changed width would put them over other
  // parts of the picture, so the drawing goes. The two calls before this one show which sizes do
  // not count as a change.
  markup.fit({500, 300});
  EXPECT_FALSE(markup.hasMarks());
  EXPECT_EQ(markup.size(), QSizeF(500, 300));
}

TEST(FrameMarkup, ThePictureHasTheStillsPixelSizeWithTheStrokesWhereDrawn) {
  testing::ensureOffscreenApplication();
  FrameMarkup markup;
  const QByteArray still = jpegOf(2560, 1440);
  // A readable still is not enough; without strokes there is no marked picture to make, and the
  // result is empty.
  EXPECT_FALSE(markup.markedPNG(still)) << "no drawing yet";
  // 1000 by 562.5 has the same 16:9 shape as the still, so one scale of 2.56 pixels to the point
  // serves both directions.
  markup.fit({1000, 562.5});
  markup.load(still, 0);
  // At 2.56 pixels to the point the line runs from x 1152 to 1408 at y 720. The 8 point pen
  // becomes about 20.5 pixels, some 10 on each side, so 1280 and 1160 lie on the line while a
  // pixel 20 rows higher lies outside it.
  stroke(markup, {{450, 281.25}, {550, 281.25}});  // across the middle
  const auto png = markup.markedPNG(still);
  ASSERT_TRUE(png);
  const QImage image = decoded(*png);
  EXPECT_EQ(image.size(), QSize(2560, 1440));
  EXPECT_TRUE(isRed(image.pixelColor(1280, 720)));
  EXPECT_TRUE(isRed(image.pixelColor(1160, 720)));
  EXPECT_FALSE(isRed(image.pixelColor(1280, 700))) << "the pen is 8 points, about 20 pixels here";
  EXPECT_FALSE(isRed(image.pixelColor(200, 200)));
  // The strokes are still there, so this empty result comes from the still alone, which cannot be
  // decoded.
  EXPECT_FALSE(markup.markedPNG(QByteArray("no picture")));
}

// Compares the PNG with a reference painted in one go. Both start from the same decoded JPEG and
// PNG loses nothing, so the JPEG's own losses cancel out and even one differing pixel means the
// strokes were drawn differently.
TEST(FrameMarkup, ThePNGDecodesToTheStillWithTheStrokesAsOnePainterDrawsThem) {
  testing::ensureOffscreenApplication();
  FrameMarkup markup;
  const QByteArray still = jpegOf(1280, 720);
  markup.fit({640, 360});
  markup.load(still, 0);
  // Scribbles all over, many of them across the rows where the picture is split.
  for (int i = 0; i < 120; ++i) {
    // The steps 37 and 53 scatter the starting points without randomness, so every run draws the
    // same picture. Stroke 0 starts at (10, 5) and stroke 1 at (47, 58); each then runs 30 points
    // to the right with a wave of up to 9 points.
    const double x = 10 + (i * 37) % 600, y = 5 + (i * 53) % 350;
    markup.press({x, y});
    for (int k = 1; k <= 6; ++k) markup.drag({x + 5 * k, y + 9 * std::sin(k + i)});
    markup.release();
  }
  stroke(markup, {{-20, 100}, {700, 260}});  // off the canvas at both ends
  const auto png = markup.markedPNG(still);
  ASSERT_TRUE(png);
  // Both pictures are brought to RGB32 before comparing, so that a different pixel format cannot
  // show up as a difference in colour.
  QImage want = decoded(still).convertToFormat(QImage::Format_RGB32);
  {
    // The painter has its own block because it must finish with the image before the pixels are
    // read. Passing the image's size makes the strokes scale from the 640 by 360 canvas to 1280 by
    // 720.
    QPainter painter(&want);
    markup.paintStrokes(painter, QSizeF(want.size()));
  }
  const QImage got = decoded(*png).convertToFormat(QImage::Format_RGB32);
  // The sizes must agree before the loop, which reads both pictures at the same coordinates.
  ASSERT_EQ(got.size(), want.size());
  int differing = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) differing += want.pixel(x, y) != got.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

// ---- the marked frames' folder ------------------------------------------------------------

TEST(MarkedFrames, AFolderOfTheUsersOwnWithFreshNamesRewrittenInPlaceAndDeletedAtTheEnd) {
  testing::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "marks";
  fs::path first, second;
  {
    // The block sets the lifetime: the files and the checks inside live with this object, and its
    // destructor does the cleaning up that is checked after the block.
    MarkedFrames frames(folder);
    first = frames.reserve();
    second = frames.reserve();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), folder);
    EXPECT_EQ(first.filename().string().rfind("marked-frame-", 0), 0u);
    // Checks the length only, as the six characters in the middle differ from name to name: 13 for
    // the prefix, 6 for the fresh part and 4 for the ending make 23.
    EXPECT_EQ(first.filename().string().size(), std::string("marked-frame-ABCDEF.png").size());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may do everything,
    // group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    frames.write(first, "one");
    // The second write goes to a path that already has content, and must replace it whole while
    // the name stays the same, since an attachment refers to the frame by its path.
    frames.write(first, "two");
    EXPECT_EQ(readFile(first), "two");
    // Two entries although only the first name was written: reserving already creates the file,
    // which is what keeps the name taken. A leftover from writing would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "no temporary file is left beside";
    frames.remove(second);
    EXPECT_FALSE(fs::exists(second));
  }
  EXPECT_FALSE(fs::exists(first)) << "everything it made goes with it";
  // A link in the folder's place (someone else's folder) is never written into.
  const fs::path elsewhere = scratch.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, scratch.path() / "linked");
  // Making the object on a link does not fail; the refusal comes with the first reserve, before
  // anything is created in the folder behind the link.
  MarkedFrames linked(scratch.path() / "linked");
  EXPECT_THROW(linked.reserve(), FileError);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// ---- the feedback bar ---------------------------------------------------------------------

class FakeDictation : public FeedbackDictation {
 public:
  bool isListening() const override { return listening; }
  float level() const override { return 0; }
  // Starting while already listening changes nothing, so the first base and handlers stay. A
  // refused microphone reports its sentence and leaves listening false with no signal, so nobody
  // is told of a start that did not happen.
  void start(std::string from, bool allowed, TextHandler onText, ProblemHandler onProblem) override {
    if (listening) return;
    if (!allowed) {
      onProblem(std::string("Allow the microphone in Settings \u203a Permissions to talk instead of typing."));
      return;
    }
    // An empty problem tells the bar that an earlier complaint no longer holds, before the
    // listening begins.
    onProblem(std::nullopt);
    base = std::move(from);
    text = std::move(onText);
    // The flag changes before the signal, so a slot that asks isListening in response gets the new
    // answer. stop keeps the same order.
    listening = true;
    emit listeningChanged(true);
  }
  void stop() override {
    // Without this check a stop on an idle dictation would announce a change that did not take
    // place.
    if (!listening) return;
    listening = false;
    emit listeningChanged(false);
  }
  // Hands over the whole draft, not just the new words: with base "Make it", hearing "shorter
  // please" gives "Make it shorter please". A space is added only if the base does not end in one.
  // The base itself stays as it was, so a second call replaces the earlier words, as a growing
  // transcript does. It needs an allowed start first, which sets the handler.
  void hear(const std::string& words) {
    std::string whole = base;
    if (!whole.empty() && whole.back() != ' ') whole += ' ';
    text(whole + words);
  }
  bool listening = false;
  // The draft as it stood when listening began; hear builds each text on it.
  std::string base;
  TextHandler text;
};

// Gives each test a bar joined to a real chat and markup, while the outside world is faked: the
// microphone permission, the chosen reference and the opening of the assistant are plain members
// that a test sets or reads. The environment's callbacks look at these members when called, so a
// test can change them after the bar exists.
class FeedbackBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    fs::create_directories(scratch.path() / "Take.brevn");
    model = std::make_unique<EditorModel>(ProjectBundle{scratch.path() / "Take.brevn"});
    registry = std::make_unique<ToolRegistry>(ToolRegistry::Environment{});
    chat = std::make_unique<ChatModel>(*registry, scratch.path() / "Take.brevn");
    makeBar();
  }
  void makeBar(bool withChat = true) {
    // The old bar goes first, because both bars would otherwise share the markup and the marks
    // folder, and the old one deletes its marked frames when it goes.
    bar.reset();
    FeedbackBar::Environment e;
    // Left unset, the callback stands for a window that has no chat, which the bar must cope with.
    if (withChat) e.chat = [this] { return chat.get(); };
    e.openAssistant = [this] { ++opened; };
    e.microphoneAllowed = [this] { return microphone; };
    e.makeDictation = [this] {
      auto d = std::make_unique<FakeDictation>();
      // The bar owns the dictation; the fixture keeps only a borrowed pointer to speak through. It
      // is valid as long as that bar lives and is replaced when a bar makes another.
      dictation = d.get();
      return d;
    };
    e.chooseReference = [this](QWidget*) { return reference; };
    e.markedFolder = scratch.path() / "marks";
    bar = std::make_unique<FeedbackBar>(*model, markup, std::move(e));
    bar->show();
  }
  QString problemLine() const { return bar->findChild<QLabel*>("feedbackProblem")->text(); }
  // Shown and not on its way out (a Cancel that fades out takes no clicks).
  bool cancelShown() const {
    // Visibility alone would also count a button that is fading out, so the leaving state is
    // checked as well.
    QAbstractButton* cancel = bar->button("cancel");
    return cancel->isVisibleTo(bar.get()) && !FeedbackBar::leaving(cancel);
  }
  QWidget* strip() const { return bar->findChild<QWidget*>("feedbackStrip"); }
  // Whether every part that faded in has arrived (none is fading any more).
  bool settled() const {
    // Works because an effect is attached to a part only while it is fading and taken off at the
    // end. It looks at all children of the bar, so one part still moving is enough to say no.
    const auto parts = bar->findChildren<QWidget*>();
    return std::none_of(parts.begin(), parts.end(), [](QWidget* w) { return w->graphicsEffect() != nullptr; });
  }
  // Drawing on a loaded still, as after the frame grab.
  void drawOnStill(double atMs) {
    // Stands in for the steps an editor window would do: open the session, switch drawing on, give
    // the canvas a size and put the still under it. The size has to be there before a stroke can
    // be placed on the picture.
    bar->beginSession();
    bar->setDrawing(true);
    markup.fit({640, 360});
    markup.load(jpegOf(1280, 720), atMs);
  }

  // The order of the members matters: they are destroyed from the last to the first, so the bar
  // goes before the markup, chat and model it works on, the chat before its registry, and the
  // scratch folder after everything that has files in it.
  testing::ScratchFolder scratch;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<ToolRegistry> registry;
  std::unique_ptr<ChatModel> chat;
  FrameMarkup markup;
  std::unique_ptr<FeedbackBar> bar;
  FakeDictation* dictation = nullptr;
  int opened = 0;
  bool microphone = true;
  std::optional<fs::path> reference;
};

TEST_F(FeedbackBarTest, TalkingDictatesIntoTheDraftAndTakingBackRestoresIt) {
  // Set before the session opens, so this is the text the session remembers and must give back.
  chat->setComposerDraft("Make it");
  EXPECT_EQ(bar->statusText(), "Talk, show or draw");
  EXPECT_FALSE(cancelShown());
  testing::saveScreenshot(*bar, "feedback-bar-idle");
  bar->toggleTalk();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(dictation->isListening());
  EXPECT_EQ(bar->statusText(), "Listening…");
  EXPECT_TRUE(cancelShown());
  EXPECT_TRUE(bar->button("cancel")->graphicsEffect()) << "Cancel fades in";
  dictation->hear("shorter please");
  EXPECT_EQ(chat->composerDraft(), "Make it shorter please");
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 3000));
  testing::saveScreenshot(*bar, "feedback-bar-listening");
  // Taking back must do three things at once: stop the listening, put back the remembered draft
  // and close the session. The dictated words are in the draft already, so stopping alone would
  // leave them there.
  bar->stopAndTakeBack();
  EXPECT_FALSE(dictation->isListening());
  EXPECT_EQ(chat->composerDraft(), "Make it") << "the draft as the session found it";
  EXPECT_FALSE(bar->session());
  EXPECT_FALSE(cancelShown());
}

TEST_F(FeedbackBarTest, ADeniedMicrophoneShowsItsSentenceWithTheSessionOpen) {
  microphone = false;
  // The session opens although the microphone is refused. That gives the person Cancel as a way to
  // dismiss the message, and taking back clears the problem along with the session.
  bar->toggleTalk();
  EXPECT_FALSE(dictation->isListening());
  EXPECT_EQ(problemLine(), "Allow the microphone in Settings \u203a Permissions to talk instead of typing.");
  EXPECT_TRUE(cancelShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 3000));
  testing::saveScreenshot(*bar, "feedback-bar-problem");
  bar->stopAndTakeBack();
  EXPECT_FALSE(bar->problem());
  EXPECT_FALSE(cancelShown());
}

TEST_F(FeedbackBarTest, ReferencesAreAddedOnceAndOnlyWhatTheBarAddedIsTakenBack) {
  const fs::path mine = "/clips/mine.mov", look = "/clips/look.mp4", other = "/clips/other.png";
  // Attached by the person before the session, so it must survive taking back even though it is
  // chosen as a reference below.
  chat->setComposerAttachments({mine});
  reference = mine;  // already attached: labelled anew, not recorded
  bar->chooseReference();
  reference = look;
  bar->chooseReference();
  // The list is now mine, look and other, but the session recorded only look. Taking back
  // therefore removes that one and leaves mine and other in their order.
  chat->setComposerAttachments({mine, look, other});  // the person adds one meanwhile
  EXPECT_EQ(chat->attachmentLabels().at(look), "Reference \u00b7 look.mp4");
  EXPECT_EQ(chat->attachmentNotes().at(look),
            "look.mp4 is a reference for the look or editing I mean, not footage to add.");
  EXPECT_EQ(bar->session()->added, (std::set<fs::path>{look}));
  bar->stopAndTakeBack();
  EXPECT_EQ(chat->composerAttachments(), (std::vector<fs::path>{mine, other}));
  EXPECT_EQ(chat->attachmentLabels().count(look), 0u);
  // The new label on the person's own file stays, because only entries for files the bar added are
  // cleaned up.
  EXPECT_EQ(chat->attachmentLabels().at(mine), "Reference \u00b7 mine.mov");
}

TEST_F(FeedbackBarTest, SendingClosesTheSessionUnlessDictationStillListens) {
  bar->toggleTalk();
  dictation->hear("cut the intro");
  // An empty draft normally means the message was sent. While dictation listens it can also mean
  // that the person cleared the text to start again, so the session has to stay open.
  chat->setComposerDraft("");  // emptied while listening
  EXPECT_TRUE(bar->session()) << "listening keeps the session";
  // The check for a sent message runs when the composer changes, not when listening stops, so the
  // draft that is already empty does not close the session here.
  bar->toggleTalk();  // stop: the composer did not change again
  EXPECT_TRUE(bar->session());
  // The draft is filled first so that emptying it is a real change, this time with nobody
  // listening.
  chat->setComposerDraft("again");
  chat->setComposerDraft("");  // sent
  EXPECT_FALSE(bar->session());
  EXPECT_FALSE(cancelShown());
}

TEST_F(FeedbackBarTest, WithoutAChatTalkOnlyOpensTheAssistantAndDrawingStillOpensASession) {
  // Replaces the bar from SetUp with one that has no chat; the fixture's chat still exists but
  // this bar cannot reach it.
  makeBar(false);
  bar->toggleTalk();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(dictation->isListening());
  EXPECT_FALSE(bar->session());
  bar->toggleDrawing();
  EXPECT_TRUE(bar->drawing());
  ASSERT_TRUE(bar->session());
  // With no chat there is no draft to remember, so the session holds an empty one and taking back
  // has nothing to restore.
  EXPECT_EQ(bar->session()->draft, "");
  // The wording without speech; the bar says "Draw and say what should change" only when dictation
  // listens as well.
  EXPECT_EQ(bar->statusText(), "Draw on the frame");
  bar->stopAndTakeBack();
  EXPECT_FALSE(bar->drawing());
  EXPECT_FALSE(bar->session());
}

TEST_F(FeedbackBarTest, DrawingStartsTalkingAndLeavingKeepsTheMarks) {
  bar->toggleDrawing();
  EXPECT_TRUE(bar->drawing());
  EXPECT_TRUE(dictation->isListening()) << "say what should change while drawing";
  EXPECT_EQ(bar->statusText(), "Draw and say what should change");
  EXPECT_EQ(bar->button("draw")->toolTip(), "Back to the video (your marks stay in the assistant)");
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 3000));
  testing::saveScreenshot(*bar, "feedback-bar-drawing");
  // No editor window gives the canvas its size here, so the test does, before the stroke.
  markup.fit({640, 360});
  stroke(markup, {{10, 10}, {60, 60}});
  // The second toggle only leaves the drawing mode. Unlike taking back, it keeps the strokes and
  // the session, so the marks can still be sent.
  bar->toggleDrawing();
  EXPECT_FALSE(bar->drawing());
  EXPECT_TRUE(markup.hasMarks());
  EXPECT_TRUE(bar->session());
}

TEST_F(FeedbackBarTest, ABurstOfStrokesMakesOneRenderIntoOneFileAndAttachment) {
  // 75'300 ms is 75.3 s, which the label and the note below show as 1:15.3.
  drawOnStill(75'300);
  const auto started = std::chrono::steady_clock::now();
  auto last = started;
  for (int i = 0; i < 5; ++i) {
    // Four pauses of 100 ms spread the burst over about 400 ms. That is longer than the quiet time
    // of at least 340 ms checked below, so a wait counted from the first stroke and not begun
    // again by each later one could run out within the burst.
    if (i > 0) testing::spin(100ms);
    stroke(markup, {{100.0 + 20 * i, 100}, {140.0 + 20 * i, 200}});
    last = std::chrono::steady_clock::now();
  }
  EXPECT_EQ(bar->renders(), 0) << "nothing while the strokes follow each other";
  ASSERT_TRUE(testing::waitUntil([&] { return bar->renders() > 0; }));
  // Measured from the last stroke, which shows that the wait starts afresh with it. Counting from
  // the first would let the burst itself fill the time.
  EXPECT_GE(std::chrono::steady_clock::now() - last, 340ms);
  EXPECT_LT(last - started, 2s);
  EXPECT_EQ(bar->renders(), 1);
  ASSERT_TRUE(bar->markedFrame());
  // A copy, because the bar forgets its path further down while the test still needs it to look at
  // the disk.
  const fs::path file = *bar->markedFrame();
  EXPECT_EQ(file.parent_path(), scratch.path() / "marks");
  EXPECT_EQ(chat->composerAttachments(), (std::vector<fs::path>{file}));
  EXPECT_EQ(chat->attachmentLabels().at(file), "Frame at 1:15.3 \u00b7 marked");
  EXPECT_EQ(chat->attachmentNotes().at(file),
            file.filename().string() + " is the edited video's frame at 1:15.3 with my marks drawn on it: I " +
                *markup.markedAreaText() +
                " of the frame. Look at that moment (look_at_frames) for what's there; the marks show what I mean.");
  // The file has the still's pixels, 1280 by 720, and not the 640 by 360 of the canvas drawn on.
  EXPECT_EQ(decoded(QByteArray::fromStdString(readFile(file))).size(), QSize(1280, 720));
  EXPECT_EQ(bar->session()->added, (std::set<fs::path>{file}));

  // A later stroke, after the first render is done, causes a second one. The same path must be
  // used again, or the chat would gather one attachment for each pause in the drawing.
  stroke(markup, {{500, 300}, {600, 340}});
  ASSERT_TRUE(testing::waitUntil([&] { return bar->renders() == 2; }));
  EXPECT_EQ(bar->markedFrame(), file) << "rewritten in place";
  EXPECT_EQ(chat->composerAttachments().size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // Removing the chip ends drawing and forgets the file, which stays until the end.
  chat->setComposerAttachments({});
  EXPECT_FALSE(bar->drawing());
  EXPECT_FALSE(bar->markedFrame());
  EXPECT_FALSE(markup.hasMarks());
  EXPECT_FALSE(markup.hasFrame());
  EXPECT_TRUE(fs::exists(file));
  // Ends the bar's lifetime early, as closing the window would, so the deletion can be seen within
  // the test.
  bar.reset();
  EXPECT_FALSE(fs::exists(file)) << "deleted when the bar goes with its window";
}

TEST_F(FeedbackBarTest, TakingBackCancelsAPendingRenderAndDeletesTheMarkedFrame) {
  drawOnStill(1000);
  stroke(markup, {{100, 100}, {200, 200}});
  // The first frame must be on disk before the second stroke, so that taking back meets both
  // cases: a finished file to delete and a render still waiting.
  ASSERT_TRUE(testing::waitUntil([&] { return bar->renders() == 1; }));
  const fs::path file = *bar->markedFrame();
  stroke(markup, {{300, 100}, {320, 200}});
  EXPECT_TRUE(bar->renderPending());
  bar->stopAndTakeBack();
  EXPECT_FALSE(bar->renderPending());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(chat->composerAttachments().empty());
  EXPECT_TRUE(chat->attachmentLabels().empty());
  EXPECT_FALSE(bar->drawing());
  // Waits longer than the quiet time after a stroke. A render that had not been cancelled would
  // run now, raise the count to 2 and bring the deleted file back.
  testing::spin(450ms);
  EXPECT_EQ(bar->renders(), 1);
}

using testing::SteppedClock;

// The problem line and Cancel grow in from 0.95 as they fade in; going, they fade
// out while the bar holds its size, and only then does the glass ease narrower.
TEST_F(FeedbackBarTest, TheProblemAndCancelFadeOutBeforeTheGlassEasesNarrower) {
  // Time for the animations now moves only when the test steps it, so the states in the middle of
  // a fade can be checked exactly and do not depend on the speed of the machine.
  SteppedClock clock;
  const int idle = bar->glassRect().toRect().width();
  microphone = false;
  bar->toggleTalk();
  QWidget* line = bar->findChild<QLabel*>("feedbackProblem");
  QAbstractButton* cancel = bar->button("cancel");
  auto* rising = qobject_cast<RiseEffect*>(line->graphicsEffect());
  ASSERT_TRUE(rising) << "the line grows in about its centre";
  EXPECT_TRUE(qobject_cast<RiseEffect*>(cancel->graphicsEffect()));
  const int wide = strip()->sizeHint().width();
  EXPECT_GT(wide, idle);
  // The bar takes the full width at once while its glass is still growing; the two widths are
  // separate, and the tests below compare them in both directions.
  EXPECT_GE(bar->width(), wide) << "the row is never cut off while the glass grows";
  // Far enough for the effect to have begun and too short for it to end, so progress and glass
  // width must both lie strictly between their limits.
  clock.step(40);
  EXPECT_GT(rising->progress(), 0);
  EXPECT_LT(rising->progress(), 1);
  const double growing = bar->glassRect().width();
  EXPECT_GT(growing, idle);
  EXPECT_LT(growing, wide);
  EXPECT_NEAR(bar->glassRect().left(), strip()->geometry().left(), 0.5) << "the row moves with the glass's edge";
  testing::saveScreenshot(*bar, "feedback-bar-problem-arriving");
  clock.step(1000);
  EXPECT_TRUE(settled());
  EXPECT_DOUBLE_EQ(bar->glassRect().width(), wide);
  // The size at rest with everything shown, kept to prove that the fade out does not change it.
  const QSize full = bar->size();

  bar->stopAndTakeBack();
  EXPECT_FALSE(cancelShown());
  EXPECT_TRUE(line->isVisibleTo(bar.get()) && cancel->isVisibleTo(bar.get())) << "both fade out in place";
  // A fading Cancel is still on screen, so it must let clicks through; a second click would
  // otherwise act on a session that is already closed.
  EXPECT_TRUE(cancel->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Half of the 0.18 s that the fade lasts, so the opacity must be strictly between 0 and 1.
  clock.step(90);
  auto* fading = qobject_cast<QGraphicsOpacityEffect*>(cancel->graphicsEffect());
  ASSERT_TRUE(fading);
  EXPECT_GT(fading->opacity(), 0);
  EXPECT_LT(fading->opacity(), 1);
  EXPECT_FALSE(line->property("text").toString().isEmpty()) << "the line keeps its words while it fades";
  EXPECT_EQ(bar->size(), full) << "the bar holds its size while they fade";
  testing::saveScreenshot(*bar, "feedback-bar-leaving");
  // 90 + 100 makes 190 ms, just over the 180 ms of the fade. Only now are the parts hidden and the
  // narrowing allowed to start.
  clock.step(100);  // past 0.18 s: gone
  EXPECT_TRUE(line->isHidden());
  EXPECT_TRUE(cancel->isHidden());
  // The same button is shown again in the next session, so it must get its clicks back once it is
  // hidden.
  EXPECT_FALSE(cancel->testAttribute(Qt::WA_TransparentForMouseEvents));
  clock.step(30);
  const double shrinking = bar->glassRect().width();
  EXPECT_LT(shrinking, wide);
  EXPECT_GT(shrinking, idle);
  // The glass has a fractional width while it eases, but a widget has whole pixels. Rounding up
  // keeps the glass's last partial pixel inside the bar.
  EXPECT_EQ(bar->width(), std::ceil(shrinking)) << "the bar is as wide as its glass while it shrinks";
  testing::saveScreenshot(*bar, "feedback-bar-shrinking");
  clock.step(300);
  EXPECT_DOUBLE_EQ(bar->glassRect().width(), idle);
  EXPECT_EQ(bar->width(), idle);
  EXPECT_TRUE(settled());
  testing::saveScreenshot(*bar, "feedback-bar-after-leaving");

  // Coming back while still fading: it turns round and stays.
  bar->toggleTalk();
  clock.step(1000);
  bar->stopAndTakeBack();
  // 60 of the 180 ms have passed, so both parts are still fading out when the next line calls them
  // back. The long step after it would hide them if the old fade's ending were still in force.
  clock.step(60);
  bar->toggleTalk();
  clock.step(1000);
  EXPECT_TRUE(cancelShown());
  EXPECT_TRUE(line->isVisibleTo(bar.get()));
  EXPECT_TRUE(settled());
}

TEST(FeedbackBarParts, TheWaveKeepsNineLevelsAndTheLabelTruncatesTenths) {
  testing::ensureOffscreenApplication();
  VoiceWave wave;
  // Twelve levels go in and nine are kept, so the first three, 1/12 to 3/12, drop out and the
  // oldest left is 4/12.
  for (int i = 1; i <= 12; ++i) wave.setLevel(float(i) / 12);
  ASSERT_EQ(wave.history().size(), 9u);
  EXPECT_FLOAT_EQ(wave.history().front(), 4.0f / 12);
  EXPECT_EQ(FeedbackBar::markedFrameLabel(75'300), "Frame at 1:15.3 \u00b7 marked");
  // 75'399 ms is 75.399 s; rounding would show 15.4, a tenth that the playhead has not reached.
  EXPECT_EQ(FeedbackBar::markedFrameLabel(75'399), "Frame at 1:15.3 \u00b7 marked");
}

// The bar's buttons ease into their hover and press looks rather than jumping.
TEST(FeedbackBarParts, AButtonEasesIntoItsHoverAndPressLooks) {
  testing::ensureOffscreenApplication();
  FeedbackToolButton button(FeedbackToolButton::Icon::pencil);
  button.show();
  // The enter and leave events are made by hand, since offscreen there is no pointer to move over
  // the button.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&button, &enter);
  // Read directly after the event, before the event loop has run the animation to its end. A
  // button that jumped to its hover look would already show 1.
  EXPECT_LT(button.hoverAmount(), 1) << "the brightening eases in";
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.hoverAmount() == 1; }, 2000));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.hoverAmount() == 0; }, 2000));

  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(17, 15));
  // The scale goes from 1 down to 0.96, so a value still above 0.96 right after the press shows
  // that it is on its way.
  EXPECT_GT(button.pressScale(), 0.96) << "the press eases in";
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(button.pressScale() - 0.96) < 1e-9; }, 2000));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(17, 15));
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.pressScale() == 1; }, 2000));
}

// ---- frame comments -----------------------------------------------------------------------

TEST(FrameComments, MessageLinesAreSortedByTimeAndNumbered) {
  FrameComment late{QUuid::createUuid(), 40'000, 0.1, 0.2, "later"};
  // 0.999 of the width reads as 99%: the message cuts the fraction off, unlike
  // FrameMarkup::percent, which rounds.
  FrameComment early{QUuid::createUuid(), 10'000, 0.999, 0.5, "earlier"};
  // The earliest of the three, so if blank comments were counted it would take number 1 and push
  // the others down.
  FrameComment blank{QUuid::createUuid(), 5'000, 0.3, 0.3, ""};
  // The index counts from 0 and the printed number from 1; 83'400 ms is 83.4 s, shown as 1:23.4.
  EXPECT_EQ(FrameComments::messageLine(0, {QUuid(), 83'400, 0.5, 0.25, "Blur this"}),
            "1. At 1:23.4 (edited-video time), pointing at 50% across and 25% down the frame: Blur this");
  EXPECT_EQ(FrameComments::message({late, early, blank}),
            "Please make these changes from my comments on the video:\n"
            "1. At 0:10.0 (edited-video time), pointing at 99% across and 50% down the frame: earlier\n"
            "2. At 0:40.0 (edited-video time), pointing at 10% across and 20% down the frame: later");
  // With only blank comments left there is no message at all, not a heading with nothing under it.
  EXPECT_FALSE(FrameComments::message({blank}));
  EXPECT_EQ(FrameComments::countText(1), "1 comment");
  EXPECT_EQ(FrameComments::countText(2), "2 comments");
  // 174.75 is 44 less than 218.75. Taking the same from 0 would put the bar above the top edge,
  // and there the result stops at 4.
  EXPECT_DOUBLE_EQ(FrameComments::barOffset(218.75), 174.75);
  EXPECT_DOUBLE_EQ(FrameComments::barOffset(0), 4);
}

// ---- in the editor window ----------------------------------------------------------------

QList<QKeySequence> mappedKeys(std::string_view command) {
  QList<QKeySequence> keys;
  // Each combination becomes a sequence of its own, so the list holds alternatives for one command
  // and not keys to be pressed one after another.
  for (const QKeyCombination combination : allKeysFor(command)) keys.append(QKeySequence(combination));
  return keys;
}

// Runs the feedback parts together in a real editor window, in one long pass: Escape with and
// without a session, comments sent to the chat, then drawing on a grabbed frame. Later steps use
// the chat that the first talk created. What the environment's callbacks capture is declared
// before the window, so it outlives it.
TEST(FrameFeedbackWindow, CommentsGoToAChatMadeFirstAndEscapeTakesBackOnlyASession) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const fs::path url = testing::stackedTake(folder.path());
  ToolRegistry registry(ToolRegistry::Environment{});
  EditorModel::Environment model = testing::modelWithoutPages();
  // Settings live in this map for the length of the test, so nothing is read from or left in the
  // user's own. An unknown key gives an invalid QVariant, which stands for a setting that was
  // never stored.
  std::map<std::string, QVariant> settings;
  EditorView::Environment environment;
  environment.settings = {[&](std::string_view key) {
                            const auto it = settings.find(std::string(key));
                            return it == settings.end() ? QVariant() : it->second;
                          },
                          [&](std::string_view key, const QVariant& value) { settings[std::string(key)] = value; }};
  environment.keys = mappedKeys;
  environment.makeChat = [&](const fs::path& project) { return std::make_unique<ChatModel>(registry, project); };
  FakeDictation* dictation = nullptr;
  environment.makeFeedbackDictation = [&] {
    auto d = std::make_unique<FakeDictation>();
    dictation = d.get();
    return d;
  };
  environment.microphoneAllowed = [] { return true; };
  environment.markedFramesFolder = folder.path() / "marks";
  auto window = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
  window->resize(1100, 900);
  window->show();
  // The plan arrives some time after the window opens, and the steps below seek and grab frames
  // from it, so the test stops here if it does not come.
  ASSERT_TRUE(testing::waitUntil([&] { return window->model().plan() != nullptr; }));
  FeedbackBar* bar = window->feedbackBar();
  ASSERT_TRUE(bar && bar->isVisible());
  // Both positions are brought into the window's coordinates first, since the player surface may
  // sit inside other widgets.
  EXPECT_GT(bar->geometry().top(), window->playerSurface()->mapTo(window.get(), QPoint(0, 0)).y())
      << "under the player";

  // Escape deselects while no session is open, and takes back while one is.
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_Escape)), EditorCommands::Reply::ignored);
  bar->toggleTalk();
  ASSERT_TRUE(window->assistantTab()->chat()) << "talking made the project's chat";
  dictation->hear("tighten the intro");
  EXPECT_EQ(window->assistantTab()->chat()->composerDraft(), "tighten the intro");
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_Escape)), EditorCommands::Reply::handled);
  // The chat was made by this very session and had no draft before, so taking back leaves it
  // empty.
  EXPECT_EQ(window->assistantTab()->chat()->composerDraft(), "");
  EXPECT_FALSE(bar->session());

  // Comment mode from the toolbar: a click adds a pin and opens its popover.
  window->action("comment")->trigger();
  FrameCommentLayer* layer = window->frameComments();
  ASSERT_TRUE(layer->isActive());
  const QRectF video = layer->videoRect();
  // Sets the time that the new pin takes; 1500 ms appears as 0:01.5 in the message sent below.
  window->model().seek(1500);
  // Half the width and a quarter of the height from the video's corner, which the message gives as
  // 50% across and 25% down. Adding the corner matters, as the video need not start at the layer's
  // own origin.
  layer->addComment(video.topLeft() + QPointF(video.width() * 0.5, video.height() * 0.25));
  ASSERT_EQ(layer->comments().size(), 1u);
  EXPECT_TRUE(layer->popover()->isVisible());
  layer->popover()->field()->setPlainText("Make this bigger");
  layer->popover()->hide();  // closing commits
  EXPECT_EQ(layer->comments()[0].text, "Make this bigger");
  EXPECT_EQ(layer->editing(), std::nullopt);
  layer->addComment(video.topLeft() + QPointF(video.width() * 0.8, video.height() * 0.7));
  layer->popover()->field()->setPlainText("Blur the name");
  // Lets pending layout and painting happen before the picture is taken.
  testing::spin(50ms);
  testing::saveScreenshot(*window, "frame-comments-mode");
  layer->popover()->hide();
  EXPECT_TRUE(layer->sendButton()->isEnabled());
  // Sending empties the pins and leaves comment mode, both in the layer and in the window's state,
  // so the toolbar cannot show a mode that has ended.
  layer->sendToAssistant();
  EXPECT_TRUE(layer->comments().empty());
  EXPECT_FALSE(layer->isActive());
  EXPECT_FALSE(window->state().commenting());
  const auto& items = window->assistantTab()->chat()->items();
  // The chat may hold items of other kinds, so the search looks for the first one from the user.
  // The check that follows must stop the test when there is none, because the iterator is read
  // after it.
  const auto sent = std::find_if(items.begin(), items.end(), [](const auto& item) {
    return std::holds_alternative<ChatModel::Item::User>(item.kind);
  });
  ASSERT_NE(sent, items.end());
  // Searching backwards from position 0 can only match at the very start, so 0 means the message
  // begins with this text. The second comment comes after it and is not compared.
  EXPECT_EQ(
      std::get<ChatModel::Item::User>(sent->kind)
          .text.rfind(
              "Please make these changes from my comments on the video:\n1. At 0:01.5 (edited-video time), pointing "
              "at 50% across and 25% down the frame: Make this bigger",
              0),
      0u);

  // Drawing: the frame grabbed at the playhead goes under the canvas.
  bar->toggleDrawing();
  // The frame comes from the real video here, not from a ready-made still, so it gets a much
  // longer limit than the other waits.
  ASSERT_TRUE(testing::waitUntil([&] { return window->frameMarkup()->hasFrame(); }, 20s));
  EXPECT_TRUE(window->frameMarkupLayer()->isVisible());
  EXPECT_TRUE(window->frameMarkupToolbar()->isVisible());
  FrameMarkup& markup = *window->frameMarkup();
  stroke(markup, {{100, 80}, {220, 60}, {260, 160}, {120, 170}, {100, 80}});
  ASSERT_TRUE(testing::waitUntil([&] { return bar->markedFrame().has_value(); }));
  // Copied out while the bar still exists; after the window is gone only the path is left to
  // check.
  const fs::path marked = *bar->markedFrame();
  testing::spin(50ms);
  testing::saveScreenshot(*window, "frame-markup-with-chip");
  window.reset();
  EXPECT_FALSE(fs::exists(marked)) << "no marked frame is left after the window closes";
}

}  // namespace
}  // namespace brevanto
