// The transition gallery: the loop's timing, every kind's frames at the start, the
// middle and the end of the loop read by pixel probes, the shared reveal masks, and
// the popup itself with its hover rules, its one running timer, the borders and the
// every-cut button; screenshots idle and mid-animation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "design/BVButton.h"
#include "editor/toolstrip/TransitionGallery.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using K = Transition::Kind;
namespace S = TransitionSwatch;

// The fixed probe points in these tests, (78, 42) for example, are pixels of this size, so
// changing the swatch's dimensions means choosing the points again.
const QSize kSize(S::kWidth, S::kHeight);

// Tile A is blue-violet, tile B orange-pink.
bool isA(QColor c) { return c.blue() > c.red() + 60; }
// The margin of 60 leaves a band where neither test holds: black, white and an even blend are
// neither A nor B. A failed isA therefore does not imply isB, which is why the tests ask for the
// expected tile directly.
bool isB(QColor c) { return c.red() > c.blue() + 60; }

// The cases describe a loop of 1.4 s: A stands until 0.28 s, the passage takes 0.84 s, and B
// stands from 1.12 s. At 0.7 s the progress is (0.7 - 0.28) / 0.84 = 0.5.
TEST(TransitionSwatchTest, TheLoopHoldsAMovesAndHoldsB) {
  struct Case {
    double seconds, u;
  };
  // The last cases test the wrapping. 1.4 s is already the start of the next loop, a thousand
  // loops plus 0.7 s must land on the half again, and -0.7 s wraps forward to 0.7 s, where a plain
  // fmod would stay negative.
  for (const Case& c : {Case{0, 0}, Case{0.28, 0}, Case{0.7, 0.5}, Case{1.12, 1}, Case{1.39, 1}, Case{1.4, 0},
                        Case{1.4 * 1000 + 0.7, 0.5}, Case{-0.7, 0.5}}) {
    SCOPED_TRACE(c.seconds);
    EXPECT_NEAR(S::loopProgress(c.seconds), c.u, 1e-6);
  }
  // Neither input has a usable remainder, so the progress falls back to 0, the frame with A,
  // instead of passing NaN on to the drawing.
  EXPECT_EQ(S::loopProgress(std::nan("")), 0);
  EXPECT_EQ(S::loopProgress(INFINITY), 0);
  // The values fit 2u² up to the half and 1 - 2(1 - u)² after it: 2 × 0.0625 = 0.125 at a quarter
  // and 1 - 0.125 = 0.875 at three quarters.
  EXPECT_DOUBLE_EQ(S::eased(0.25), 0.125);
  EXPECT_DOUBLE_EQ(S::eased(0.5), 0.5);
  EXPECT_DOUBLE_EQ(S::eased(0.75), 0.875);
  EXPECT_DOUBLE_EQ(S::eased(1), 1);
}

TEST(TransitionSwatchTest, EveryKindStartsOnAAndEndsOnB) {
  testing::ensureOffscreenApplication();
  S::Masks masks;
  // nullopt stands for the plain cut, which has no Kind. The rest comes from the enum's own table,
  // so a kind added there is tested without touching this list.
  std::vector<std::optional<K>> kinds{std::nullopt};
  for (const auto& entry : EnumTable<K>::entries) kinds.push_back(entry.first);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind ? std::string(toText(*kind)) : "cut");
    // frame takes the linear progress and then the eased one. At 0, 0.5 and 1 the two are equal,
    // so the tests can pass the same number twice.
    const QImage start = S::frame(kind, 0, 0, kSize, masks), end = S::frame(kind, 1, 1, kSize, masks);
    ASSERT_EQ(start.size(), kSize);
    // The points lie near three different corners, so a passage that leaves one side unfinished
    // shows up at one of them.
    for (const QPoint at : {QPoint(6, 6), QPoint(78, 42), QPoint(10, 40)}) {
      EXPECT_TRUE(isA(start.pixelColor(at))) << testing::describe(start.pixelColor(at));
      EXPECT_TRUE(isB(end.pixelColor(at))) << testing::describe(end.pixelColor(at));
    }
    EXPECT_EQ(S::still(kind, kSize, masks), start) << "standing still is the first frame";
  }
}

TEST(TransitionSwatchTest, HalfwayEachKindShowsItsOwnPassage) {
  testing::ensureOffscreenApplication();
  S::Masks masks;
  // Clear of the tiles' letter discs.
  const QPoint left(8, 6), right(76, 6), top(20, 5), bottom(20, 43), middle(62, 24), corner(2, 2);
  // Renders a new frame for each probe. The masks are shared, so repeated calls reuse them.
  const auto at = [&](std::optional<K> kind, QPoint p) { return S::frame(kind, 0.5, 0.5, kSize, masks).pixelColor(p); };
  EXPECT_TRUE(isB(at(std::nullopt, left))) << "a cut switches at the half";
  // The name gives the direction in which the edge travels: a wipe to the left starts at the right
  // side, so B is there first while the left still shows A.
  EXPECT_TRUE(isA(at(K::wipeLeft, left)) && isB(at(K::wipeLeft, right)));
  EXPECT_TRUE(isB(at(K::wipeRight, left)) && isA(at(K::wipeRight, right)));
  EXPECT_TRUE(isA(at(K::wipeUp, top)) && isB(at(K::wipeUp, bottom)));
  EXPECT_TRUE(isB(at(K::wipeDown, top)) && isA(at(K::wipeDown, bottom)));
  // Halfway, a push gives these two points the same colours as the wipe of the same direction,
  // because B enters from the same side.
  EXPECT_TRUE(isA(at(K::pushLeft, left)) && isB(at(K::pushLeft, right)));
  EXPECT_TRUE(isB(at(K::pushRight, left)) && isA(at(K::pushRight, right)));
  // The circle opens from the middle, so the corner is still A at the half.
  EXPECT_TRUE(isB(at(K::circle, middle)) && isA(at(K::circle, corner)));
  // The dips' colour is fully opaque at the half.
  EXPECT_TRUE(testing::near(at(K::dipBlack, left), Qt::black, 2)) << testing::describe(at(K::dipBlack, left));
  EXPECT_TRUE(testing::near(at(K::dipWhite, left), Qt::white, 2));
  // Fades show neither tile alone.
  for (const K kind : {K::dissolve, K::zoom, K::blur}) {
    const QColor c = at(kind, left);
    // Both ends are rendered at the same point, so the blend is compared with the tiles' real
    // colours there and not with constants.
    const QColor a = S::frame(kind, 0, 0, kSize, masks).pixelColor(left);
    const QColor b = S::frame(kind, 1, 1, kSize, masks).pixelColor(left);
    EXPECT_FALSE(testing::near(c, a, 20) || testing::near(c, b, 20)) << toText(kind) << " " << testing::describe(c);
  }
  // A blur fades at the edge instead of treating the tile as opaque.
  const QImage blurred = S::frame(K::blur, 0.5, 0.5, kSize, masks);
  EXPECT_LT(blurred.pixelColor(0, 24).alpha(), 250);
  // The reveals show B through their mask, as far from A as from B halfway (a fine
  // dither mixes them within each pixel).
  const auto distance = [](const QImage& x, const QImage& y) {
    // Mean absolute difference per colour channel, from 0 for equal images to 255 for black
    // against white. Alpha is left out, and both images must have the same size.
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
      for (int i = 0; i < x.width(); ++i) {
        const QColor p = x.pixelColor(i, j), q = y.pixelColor(i, j);
        sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
      }
    return sum / (3.0 * x.width() * x.height());
  };
  // A single pixel says little about a dithered mix, so these kinds are judged over the whole
  // swatch. A reveal stuck at either end would give a distance of 0 to that end.
  for (const K kind : {K::dither, K::halftone, K::ink}) {
    const QImage half = S::frame(kind, 0.5, 0.5, kSize, masks);
    EXPECT_GT(distance(half, S::frame(kind, 0, 0, kSize, masks)), 20) << toText(kind);
    EXPECT_GT(distance(half, S::frame(kind, 1, 1, kSize, masks)), 20) << toText(kind);
  }
}

TEST(TransitionSwatchTest, ARevealNeedsAtMostElevenMasksPerSize) {
  testing::ensureOffscreenApplication();
  S::Masks masks;
  // 201 different progress values go in and eleven masks come out, so the progress is rounded to
  // shared steps before a mask is made. Eleven is the number of tenths from 0 to 1 with both ends
  // counted.
  for (int i = 0; i <= 200; ++i) (void)S::frame(K::ink, i / 200.0, S::eased(i / 200.0), kSize, masks);
  EXPECT_EQ(masks.size(), 11u);
  (void)S::frame(K::ink, 0.5, 0.5, kSize * 2, masks);
  EXPECT_EQ(masks.size(), 12u) << "another size has its own";
  EXPECT_TRUE(masks.mask(K::dissolve, 0.5, kSize).isNull()) << "no mask for a kind without one";
}

// Tests set the time by assigning `seconds`, which the gallery reads through a callback, and read
// the clicks from two vectors. The callbacks capture the fixture, so a gallery must not outlive
// it; the tests hold theirs in a local variable.
class TransitionGalleryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  std::unique_ptr<TransitionGallery> open(std::optional<K> current) {
    auto gallery = std::make_unique<TransitionGallery>(
        current, [this](std::optional<K> kind) { applied.push_back(kind); },
        [this](K kind) { appliedToAll.push_back(kind); }, nullptr, [this] { return seconds; });
    // The unique_ptr owns the popup. With delete-on-close left on, Qt would delete it a second
    // time.
    gallery->setAttribute(Qt::WA_DeleteOnClose, false);
    gallery->move(40, 40);
    gallery->show();
    // Lets the pending show and layout events run, so that cell positions are final before a test
    // reads them or clicks.
    QApplication::processEvents();
    return gallery;
  }
  // sendEvent delivers at once and without a real pointer, so a test decides the exact order of
  // enter and leave.
  static void enter(QWidget* cell) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(cell, &event);
  }
  static void leave(QWidget* cell) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(cell, &event);
  }

  double seconds = 0;
  std::vector<std::optional<K>> applied;
  std::vector<K> appliedToAll;
};

TEST_F(TransitionGalleryTest, CellsBordersAndTheEveryCutButton) {
  auto gallery = open(std::nullopt);
  // The cut plus sixteen kinds.
  ASSERT_EQ(gallery->cells().size(), 17u);
  EXPECT_EQ(gallery->cells().front()->text(), "Cut");
  EXPECT_EQ(gallery->cells()[1]->kind(), K::dissolve);
  EXPECT_EQ(gallery->cells().back()->kind(), K::ink);
  EXPECT_TRUE(gallery->cell(std::nullopt)->isCurrent());
  // The button's callback takes a Kind and not an optional, so there is nothing it could pass on
  // while the cut is current.
  EXPECT_FALSE(gallery->everyCutButton()->isVisible());
  // Four to a row.
  EXPECT_EQ(gallery->cells()[4]->x(), gallery->cells()[0]->x());
  EXPECT_GT(gallery->cells()[4]->y(), gallery->cells()[0]->y());
  EXPECT_EQ(gallery->cells()[1]->x() - gallery->cells()[0]->x(), 84 + 8);
  testing::saveScreenshot(*gallery, "transition-gallery-idle");

  QTest::mouseClick(gallery->cell(K::pushLeft), Qt::LeftButton);
  EXPECT_EQ(applied, (std::vector<std::optional<K>>{K::pushLeft}));
  EXPECT_TRUE(gallery->isVisible()) << "the popup stays open";
  // The test plays the owner's part here: a click reports the choice, and setCurrent marks the
  // cell.
  gallery->setCurrent(K::pushLeft);
  EXPECT_TRUE(gallery->cell(K::pushLeft)->isCurrent());
  EXPECT_FALSE(gallery->cell(std::nullopt)->isCurrent());
  ASSERT_TRUE(gallery->everyCutButton()->isVisible());
  EXPECT_EQ(gallery->everyCutButton()->text(), "Use Push left on every cut");
  QTest::mouseClick(gallery->everyCutButton(), Qt::LeftButton);
  EXPECT_EQ(appliedToAll, (std::vector<K>{K::pushLeft}));
  // This click reports the cut, but setCurrent is not called again, so push left is still the
  // current cell when the borders are read below.
  QTest::mouseClick(gallery->cell(std::nullopt), Qt::LeftButton);
  EXPECT_EQ(applied.back(), std::nullopt);

  // The accent border is drawn on the current cell only.
  const QImage shot = testing::render(*gallery);
  const QColor accent = gallery->palette().color(QPalette::Highlight);
  // x = 42 is the middle of the top edge of a cell 84 wide, away from its corners.
  const auto edge = [&](TransitionCell* cell) { return shot.pixelColor(cell->mapTo(gallery.get(), QPoint(42, 0))); };
  EXPECT_TRUE(testing::near(edge(gallery->cell(K::pushLeft)), accent, 40))
      << testing::describe(edge(gallery->cell(K::pushLeft)));
  EXPECT_FALSE(testing::near(edge(gallery->cell(K::dissolve)), accent, 40));
}

TEST_F(TransitionGalleryTest, OnlyTheHoveredSwatchPlaysAndStoppingShowsTheFirstFrame) {
  auto gallery = open(K::dissolve);
  EXPECT_FALSE(gallery->frameTimer().isActive()) << "nothing hovered, nothing runs";
  TransitionCell* dissolve = gallery->cell(K::dissolve);
  TransitionCell* zoom = gallery->cell(K::zoom);

  // Straight from one cell to the next, the leave arriving after the enter.
  enter(dissolve);
  EXPECT_EQ(gallery->hovered(), K::dissolve);
  EXPECT_TRUE(dissolve->isPlaying());
  EXPECT_TRUE(gallery->frameTimer().isActive());
  enter(zoom);
  // The late leave belongs to a cell that is no longer hovered, so it must not clear the hover or
  // stop the timer that zoom now uses.
  leave(dissolve);
  EXPECT_EQ(gallery->hovered(), K::zoom);
  EXPECT_TRUE(zoom->isPlaying());
  EXPECT_FALSE(dissolve->isPlaying());
  for (TransitionCell* cell : gallery->cells()) EXPECT_EQ(cell->isPlaying(), cell == zoom);

  // Mid-loop the zoom shows both tiles; once it stops, its first frame again.
  const QImage first = zoom->swatch();
  seconds = 0.7;
  // The swatch follows the clock at the moment of the call; no timer tick has to pass first. 0.7 s
  // is the half of the loop.
  const QImage moving = zoom->swatch();
  EXPECT_NE(moving, first);
  testing::saveScreenshot(*gallery, "transition-gallery-mid-animation");
  leave(zoom);
  EXPECT_EQ(gallery->hovered(), std::nullopt);
  EXPECT_FALSE(gallery->frameTimer().isActive());
  // The clock still reads 0.7 s, so the first frame comes from the cell having stopped and not
  // from the time.
  EXPECT_EQ(zoom->swatch(), first);

  // The "Cut" cell never plays.
  enter(gallery->cell(std::nullopt));
  // hovered() gives nullopt both for the cut cell and for no cell, so the playing state and the
  // timer are checked as well.
  EXPECT_EQ(gallery->hovered(), std::nullopt);
  EXPECT_FALSE(gallery->cell(std::nullopt)->isPlaying());
  EXPECT_FALSE(gallery->frameTimer().isActive());
}

}  // namespace
}  // namespace brevanto
