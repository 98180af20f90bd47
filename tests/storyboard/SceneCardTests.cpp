// Scene cards on the offscreen platform: the thumbnail skims the sampled frames on a
// scheduler the test drives (0.15 s, then a frame every 0.35 s, wrapping, back to the
// first frame when the pointer leaves), the badges and texts a card shows, how it is
// drawn when picked, dimmed or hovered, and real stills through the footage cache.
#include <gtest/gtest.h>

#include <deque>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "editor/gallery/FootageStills.h"
#include "storyboard/StoryBoardFakes.h"
#include "storyboard/views/SceneCard.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::FakeFrames;

// shownCard repeats these numbers as its default picture, and the pixel checks compare against
// this constant, so the two must change together.
const QColor kPicture(200, 90, 40);  // unlike the accent

StoryBoard::Scene scene(std::vector<double> frames, std::string track = "screen", double fromMs = 65'900) {
  // The project path is only a label for tests with fake frames; the test with real stills
  // replaces it. The spoken text is not set here, so tooltips fall back to the title unless a test
  // fills it in.
  StoryBoard::Scene s;
  s.project = "/projects/Demo.brevn";
  s.fromMs = fromMs;
  s.toMs = fromMs + 4000;
  s.track = std::move(track);
  s.title = "Open the dashboard";
  s.frames = std::move(frames);
  return s;
}

TEST(SceneCardThumb, SkimsTheSampledFramesInOrderAndReturnsToTheFirst) {
  testing::ensureOffscreenApplication();
  FakeFrames fake;
  FrameThumb thumb(scene({1000, 2000, 3000}), fake.frames());
  thumb.start();
  ASSERT_EQ(fake.asked(), (std::vector<double>{1000})) << "the first frame loads when the thumbnail is first drawn";
  fake.answerAll();
  // shownTime and current differ: current is the step the skim has reached and is empty outside a
  // skim, while shownTime already names the first frame.
  EXPECT_EQ(thumb.shownTime(), 1000);

  thumb.setSkimming(true);
  ASSERT_EQ(fake.waits(), (std::vector<long>{150})) << "skimming waits 0.15 s first";
  EXPECT_FALSE(thumb.current()) << "a short hover leaves the first frame";
  fake.fireWait();
  // The first step only repeats the frame at 1000, so the picture first changes 150 + 350 = 500 ms
  // after the pointer arrives, or later if the frame at 2000 is slow to load.
  EXPECT_EQ(thumb.current(), 1000) << "the first step shows the first frame (already loaded)";
  ASSERT_EQ(fake.waits(), (std::vector<long>{350}));
  fake.fireWait();
  // The list holds 2000 alone, because 1000 was answered earlier and is not asked for again.
  ASSERT_EQ(fake.asked(), (std::vector<double>{2000})) << "each frame loads only when it is reached";
  EXPECT_EQ(thumb.current(), 1000) << "the frame shows once it is loaded";
  // With no wait running during a load, a slow frame delays the skim and steps cannot pile up
  // behind it.
  EXPECT_TRUE(fake.waits().empty()) << "the next wait starts after the load";
  fake.answerAll();
  EXPECT_EQ(thumb.current(), 2000);
  fake.fireWait();
  fake.answerAll();
  EXPECT_EQ(thumb.current(), 3000);
  fake.fireWait();
  EXPECT_EQ(thumb.current(), 1000) << "after the last frame it wraps to the first";
  EXPECT_TRUE(fake.asked().empty()) << "frames loaded once are kept";

  thumb.setSkimming(false);
  EXPECT_FALSE(thumb.current()) << "leaving goes back to the first frame";
  EXPECT_EQ(thumb.shownTime(), 1000);
  // The step back to 1000 needed no load, so its 350 ms wait was still pending when the pointer
  // left. Firing it now must not set current again.
  fake.fireAllWaits();
  EXPECT_FALSE(thumb.current()) << "the ended loop's wait changes nothing";

  // Leaving while a frame loads: the frame is kept, but the loop ends.
  thumb.setSkimming(true);
  fake.fireWait();
  fake.fireWait();
  thumb.setSkimming(false);
  fake.answerAll();
  EXPECT_FALSE(thumb.current());
  EXPECT_EQ(thumb.images().size(), 3u);
}

TEST(SceneCardThumb, ScenesWithoutTwoFramesNeverSkim) {
  testing::ensureOffscreenApplication();
  struct Case {
    const char* name;
    std::vector<double> frames;
    double firstLoad;
  };
  // With no sampled frames the thumbnail asks for the scene's start, 65,900 ms; with one it asks
  // for that frame's time. Neither gives two pictures to alternate, so hovering must not even
  // start the first wait.
  for (const Case& c : {Case{"no frames", {}, 65'900}, Case{"one frame", {66'000}, 66'000}}) {
    FakeFrames fake;
    FrameThumb thumb(scene(c.frames), fake.frames());
    thumb.start();
    EXPECT_EQ(fake.asked(), (std::vector<double>{c.firstLoad})) << c.name;
    fake.answerAll();
    thumb.setSkimming(true);
    EXPECT_TRUE(fake.waits().empty()) << c.name << ": nothing to skim";
    EXPECT_FALSE(thumb.current()) << c.name;
  }
  // Without sampled frames the placeholder stays, whatever was loaded at the start.
  FakeFrames fake;
  FrameThumb thumb(scene({}), fake.frames());
  thumb.start();
  fake.answerAll();
  // The start frame was asked for and answered, yet shownTime stays empty: it names only sampled
  // frames, and this scene has none.
  EXPECT_FALSE(thumb.shownTime());
}

TEST(SceneCardThumb, AFrameThatCannotBeMadeLeavesThePreviousPicture) {
  testing::ensureOffscreenApplication();
  FakeFrames fake;
  FrameThumb thumb(scene({1000, 2000}), fake.frames());
  thumb.start();
  fake.answerAll();
  thumb.setSkimming(true);
  fake.fireWait();
  // The first wait shows 1000, which is loaded; the second reaches 2000 and asks for it, and that
  // request is the one that fails.
  fake.fireWait();
  fake.failAll();
  EXPECT_EQ(thumb.images().count(2000), 0u);
  // The current time and the loaded images can disagree after a failure, so code that draws must
  // not assume that current has an image. The frame at 1000 stays in the map for it to fall back
  // on.
  EXPECT_EQ(thumb.current(), 2000) << "the time moves on";
  EXPECT_EQ(thumb.images().count(1000), 1u);
}

TEST(SceneCardTexts, BadgesAndTooltips) {
  testing::ensureOffscreenApplication();
  struct Start {
    double fromMs;
    const char* shown;
  };
  // 3,725,400 ms is 3,725 whole seconds: 1 hour, 2 minutes and 5 seconds. Fractions are cut, so
  // 65,900 ms reads 1:05 and not 1:06, and a negative start counts as zero. Hours appear only when
  // there are some.
  for (const Start& c : {Start{3'725'400, "1:02:05"}, Start{65'900, "1:05"}, Start{999, "0:00"}, Start{-20, "0:00"}})
    EXPECT_EQ(SceneCard::startText(scene({}, "screen", c.fromMs)).toStdString(), c.shown) << c.fromMs;
  EXPECT_EQ(FrameThumb::placeholderSymbol(scene({}, "camera")), "person.crop.rectangle");
  EXPECT_EQ(FrameThumb::placeholderSymbol(scene({}, "screen")), "macwindow");
  // The track must be exactly "camera"; a name that merely begins with it gets the window symbol.
  EXPECT_EQ(FrameThumb::placeholderSymbol(scene({}, "camera-2")), "macwindow");

  StoryBoard::Scene quiet = scene({});
  EXPECT_EQ(SceneCard::tooltip(quiet), QStringLiteral("Open the dashboard"));
  StoryBoard::Scene talking = scene({});
  // 500 characters, the last of two bytes.
  talking.said = QString(QString(499, QLatin1Char('a')) + QChar(0xE9)).toStdString();
  const QString tip = SceneCard::tooltip(talking);
  // The limit of 200 applies to the spoken text alone; the two quotation marks come on top, so the
  // tooltip has 202 characters.
  EXPECT_EQ(tip, QStringLiteral("\u201C") + QString(200, QLatin1Char('a')) + QStringLiteral("\u201D"));
  // The bytes C3 A9 are one "é" in UTF-8, so the text must be decoded before it is counted or cut.
  talking.said = "h\xC3\xA9llo";
  EXPECT_EQ(SceneCard::tooltip(talking), QStringLiteral("\u201Ch\u00E9llo\u201D"));
  // The 200th character an "e" with a combining accent: both stay, the rest goes.
  talking.said = std::string(199, 'a') + "e\xCC\x81" + "bc";
  // The result has 201 code units between the quotes, since the "e" and its accent U+0301 count as
  // one character. A cut after 200 units would strip the accent.
  EXPECT_EQ(SceneCard::tooltip(talking),
            QStringLiteral("\u201C") + QString(199, QLatin1Char('a')) + QStringLiteral("e\u0301\u201D"));
}

class SceneCardLook : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  // The setting is shared by the whole process, so a test that turns it on would otherwise change
  // the ones after it.
  void TearDown() override { ReduceMotion::shared().set(false); }

  // A card shown and settled, its first frame a solid picture.
  std::unique_ptr<SceneCard> shownCard(StoryBoard::Scene s, bool picked, bool dimmed, std::optional<std::string> why,
                                       QColor picture = QColor(200, 90, 40)) {
    // Set before the frame is answered, since the answer is what delivers the picture.
    fake.colour = picture;
    auto card = std::make_unique<SceneCard>(std::move(s), std::move(why), picked, dimmed, 0, fake.frames(),
                                            [this](QRect r) { clicks.push_back(r); });
    card->move(400, 400);  // away from the pointer
    card->show();
    // The order matters: the first frame is asked for when the thumbnail is first drawn, so events
    // have to run before answerAll has a request to answer, and settling comes last.
    QApplication::processEvents();
    fake.answerAll();
    settle(*card);
    EXPECT_FALSE(card->isHovering());
    return card;
  }
  // A picture taken in the middle of an animation would have in-between colours. This waits until
  // the card has entered and no QVariantAnimation is left among its children; after three seconds
  // it records a failure, but the test goes on.
  static void settle(SceneCard& card) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return card.hasEntered() && card.findChildren<QVariantAnimation*>().isEmpty(); }, 3000));
  }

  FakeFrames fake;
  std::vector<QRect> clicks;
};

TEST_F(SceneCardLook, PickedDimmedAndHoveredCardsAreDrawnApart) {
  const QColor accent = DesignColor::accent(QApplication::palette());
  const auto plain = shownCard(scene({1000}), false, false, "says “dashboard”");
  const auto picked = shownCard(scene({1000}), true, false, "picked");
  const auto dimmed = shownCard(scene({1000}), false, true, std::nullopt);
  EXPECT_EQ(plain->height(), picked->height());
  // The plain and picked cards both carry a reason, so their heights match; the dimmed one has
  // none and is shorter.
  EXPECT_LT(dimmed->height(), plain->height()) << "no reason line without a reason";

  const QImage plainPicture = testing::render(*plain);
  const QImage pickedPicture = testing::render(*picked);
  const QImage dimmedPicture = testing::render(*dimmed);
  // The frame fills the 176 × 99 thumbnail.
  EXPECT_TRUE(testing::near(plainPicture.pixelColor(88, 40), kPicture, 6))
      << testing::describe(plainPicture.pixelColor(88, 40));
  // The picked border: accent, 2.5 wide, inside the edge, away from the corners.
  EXPECT_TRUE(testing::near(pickedPicture.pixelColor(1, 50), accent, 40))
      << testing::describe(pickedPicture.pixelColor(1, 50));
  // The same pixel on the plain card shows that the accent comes from being picked and is not
  // always there.
  EXPECT_FALSE(testing::near(plainPicture.pixelColor(1, 50), accent, 40));
  // The check badge sits top trailing on the picked card only.
  EXPECT_TRUE(testing::near(pickedPicture.pixelColor(176 - 5 - 8, 5 + 2), accent, 40));
  // The pixel is (163, 7): 5 in from the edges, then 8 further left and 2 further down, which
  // falls inside the badge when there is one.
  EXPECT_TRUE(testing::near(plainPicture.pixelColor(176 - 5 - 8, 5 + 2), kPicture, 6));
  // A dimmed card is drawn at 0.55 over the background.
  const QColor ground = dimmed->palette().color(QPalette::Window);
  // On a white background the red channel would be about 0.55 × 200 + 0.45 × 255 ≈ 225, clearly
  // apart from the undimmed 200.
  EXPECT_TRUE(testing::near(dimmedPicture.pixelColor(88, 40), testing::blend(kPicture, ground, 0.55), 8))
      << testing::describe(dimmedPicture.pixelColor(88, 40));

  // Hovered, the dimming lifts and the sheen lights the picture near the pointer.
  QEnterEvent enter(QPointF(40, 30), QPointF(40, 30), QPointF(40, 30));
  // The events are sent straight to the card, so the real pointer plays no part. Both are needed:
  // the enter event starts the hover and the move gives the position.
  QApplication::sendEvent(dimmed.get(), &enter);
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(40, 30), QPointF(40, 30), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(dimmed.get(), &move);
  settle(*dimmed);
  EXPECT_TRUE(dimmed->isHovering());
  ASSERT_TRUE(dimmed->pointer());
  // The position is kept as a fraction of the width: 40 / 176 ≈ 0.227.
  EXPECT_NEAR(dimmed->pointer()->x(), 40.0 / 176, 1e-9);
  const QImage hovered = testing::render(*dimmed);
  // Lightness is the mean of the largest and smallest channel, so the plain picture has (200 + 40)
  // / 2 = 120 and the lit pixel must exceed 130.
  EXPECT_GT(hovered.pixelColor(40, 30).lightness(), kPicture.lightness() + 10) << "the sheen";
  // Near the far corner the sheen has faded, so this pixel shows whether the opacity is back to
  // full.
  EXPECT_TRUE(testing::near(hovered.pixelColor(170, 90), kPicture, 10)) << "full opacity while hovered";

  // Each card gets a column of 190. Drawn at 10, 200 and 390, the last 176-wide picture ends at
  // 566 of 570.
  QImage sheet(3 * 190, plain->height() + 20, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(plain->palette().color(QPalette::Window));
  QPainter painter(&sheet);
  painter.drawImage(10, 10, plainPicture);
  painter.drawImage(200, 10, pickedPicture);
  painter.drawImage(390, 10, hovered);
  painter.end();
  EXPECT_FALSE(testing::saveScreenshot(sheet, "scene-cards-plain-picked-hovered").empty());
}

TEST_F(SceneCardLook, PlaceholdersWithoutFramesAndReduceMotion) {
  // Set before the card is made, so that its entrance follows the setting too.
  ReduceMotion::shared().set(true);
  auto camera = std::make_unique<SceneCard>(scene({}, "camera", 3'725'400), std::nullopt, false, false, 12,
                                            fake.frames(), [](QRect) {});
  camera->move(400, 400);
  camera->show();
  QApplication::processEvents();
  // A scene without frames still asks for its start time, and failing that request leaves only the
  // placeholder to draw.
  fake.failAll();
  settle(*camera);
  EXPECT_TRUE(camera->isShown());
  QEnterEvent enter(QPointF(40, 30), QPointF(40, 30), QPointF(40, 30));
  QApplication::sendEvent(camera.get(), &enter);
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(40, 30), QPointF(40, 30), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(camera.get(), &move);
  settle(*camera);
  // The ground is about 36 in each channel (0.14 × 255), and the allowed difference of 4 leaves
  // little room for any lightening.
  const QImage picture = testing::render(*camera);
  // No sheen under Reduce Motion: the dark ground stays dark under the pointer.
  EXPECT_TRUE(testing::near(picture.pixelColor(40, 30), QColor::fromRgbF(0.14f, 0.14f, 0.14f), 4))
      << testing::describe(picture.pixelColor(40, 30));
  EXPECT_FALSE(testing::saveScreenshot(picture, "scene-card-camera-placeholder").empty());
}

TEST_F(SceneCardLook, AClickReportsTheCardsFrameInItsWindow) {
  QWidget window;
  window.resize(400, 300);
  // The window is the card's parent and deletes it, so the card is not held in a unique_ptr here.
  auto* card = new SceneCard(
      scene({1000}), std::nullopt, false, false, 0, fake.frames(), [this](QRect r) { clicks.push_back(r); }, &window);
  card->move(30, 40);
  window.show();
  QApplication::processEvents();
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_EQ(clicks.size(), 1u);
  // The click lands at (50, 50) inside the card, but the callback gets the card's whole rectangle,
  // placed at (30, 40) in the window.
  EXPECT_EQ(clicks[0], QRect(QPoint(30, 40), card->size()));
  const QPixmap preview = card->dragPreview();
  // The 176 × 99 thumbnail scaled to a width of 140 is 99 × 140 / 176 = 78.75 high, rounded to 79.
  // The device-independent size keeps this true on high-density screens.
  EXPECT_EQ(preview.deviceIndependentSize().toSize(), QSize(140, 79));
}

// Real stills: cut from the recording by the footage cache and read back small.
TEST(SceneCardStills, FramesComeFromTheRecordingsTrack) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder scratch;
  const auto project = scratch.path() / "Demo.brevn";
  std::filesystem::create_directories(project);
  // The file name has to match the track "screen" used below. The moving test pattern makes frames
  // at different times differ, and four seconds cover both sampled times.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=4", "-c:v", "libx264", "-g", "30",
                   "-pix_fmt", "yuv420p", (project / "screen.mov").string()});
  const auto folder = scratch.path() / "thumbs";
  SceneFrames frames = SceneFrames::fromStills([folder](std::string p, std::string t, double ms) {
    return footageThumbnail(std::move(p), std::move(t), ms, folder);
  });
  StoryBoard::Scene s = scene({500, 2500}, "screen", 0);
  s.project = project.string();
  FrameThumb thumb(s, frames);
  thumb.start();
  // The still is really cut from the video, hence the long limit. The assert also guards begin()
  // on the next line, which needs an entry.
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumb.images().size() == 1; }, 20000));
  EXPECT_EQ(thumb.images().begin()->second.width(), 480);
  StoryBoard::Scene wrongTrack = s;
  // From inside the project folder this name would lead to the scratch folder above it.
  wrongTrack.track = "../screen";
  FrameThumb refused(wrongTrack, frames);
  refused.start();
  thumb.setSkimming(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumb.current() == 2500; }, 20000));
  // The time moves on even when a frame fails, so reaching 2500 does not prove that it loaded;
  // at() throws if its picture is missing.
  EXPECT_NE(thumb.images().at(500), thumb.images().at(2500)) << "two seconds apart, two pictures";
  // Checked last, after the other thumbnail has loaded two frames, so an unwanted picture has had
  // time to arrive.
  EXPECT_TRUE(refused.images().empty()) << "a track name that leaves the project gives no picture";
}

}  // namespace
}  // namespace brevanto
