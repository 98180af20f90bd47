/*
 * Checks the overlay views and the selector that opens them, driven without a real pointer or
 * screen. The view tests call the drag and hover methods directly and read the outcome from the
 * model, which all views of one selection share. The selector tests replace how the desktop is
 * read and the keyboard grabbed, start select() as a coroutine, and end it with key events or a
 * cancel. Each view works in the points of its own display, while the model's window frames lie in
 * the space shared by all displays.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "capture/bubble/AreaSelector.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Gives each test a fresh model with two displays and one window on each. The application must
// exist before a widget is made, hence SetUp; the model itself needs none.
class AreaSelectionViews : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  AreaSelectionModel model{{{7, {0, 0, 1440, 900}, 2}, {9, {1440, 0, 1280, 800}, 1}},
                           {{200, 150, 600, 400}, {1500, 100, 500, 300}}};
};

// A press near a corner resizes, one inside the selection moves it, and one elsewhere draws anew.
// A resize puts the corner under the pointer: grabbed at (398, 302) and dropped at (600, 500), it
// ends at exactly (600, 500). A move keeps the size and stops at the edges: 1440 - 300 = 1140 and
// 900 - 200 = 700.
TEST_F(AreaSelectionViews, DragsDrawMoveAndResize) {
  const struct {
    const char* name;
    AreaAspect aspect;
    std::optional<QRectF> before;  // the selection on this display before the drag
    QPointF from, to;
    QRectF after;  // settled at the drag's end
  } cases[] = {
      {"draw wide", AreaAspect::wide, std::nullopt, {100, 100}, {420, 130}, {100, 100, 320, 180}},
      {"draw free past the right edge",
       AreaAspect::free,
       std::nullopt,
       {1300, 100},
       {1600, 300},
       {1300, 100, 140, 200}},
      {"draw small grows to 64", AreaAspect::free, std::nullopt, {500, 500}, {510.5, 520}, {500, 500, 64, 64}},
      {"move stops at the left and top",
       AreaAspect::free,
       QRectF(100, 100, 300, 200),
       {200, 200},
       {0, 0},
       {0, 0, 300, 200}},
      {"move stops at the bottom right",
       AreaAspect::free,
       QRectF(100, 100, 300, 200),
       {200, 200},
       {2000, 2000},
       {1140, 700, 300, 200}},
      {"resize from the bottom right keeps the top left",
       AreaAspect::free,
       QRectF(100, 100, 300, 200),
       {398, 302},
       {600, 500},
       {100, 100, 500, 400}},
      {"resize from the top left keeps the bottom right",
       AreaAspect::square,
       QRectF(100, 100, 300, 300),
       {105, 95},
       {300, 250},
       {250, 250, 150, 150}},
      {"drawing elsewhere replaces the selection",
       AreaAspect::free,
       QRectF(100, 100, 300, 200),
       {700, 600},
       {900, 700},
       {700, 600, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.aspect = c.aspect;
    model.displayID = c.before ? std::optional<std::uint32_t>(7) : std::nullopt;
    model.rect = c.before;
    AreaSelectionView view(model, 7, {1440, 900}, 2);
    view.dragChanged(c.from, c.from);
    // The halfway step already changes the selection, so the kind of drag has to be held from the
    // press. In the square case the corner has by now left the starting point, and choosing again
    // from there would draw a new area.
    view.dragChanged(c.from, (c.from + c.to) / 2);
    view.dragChanged(c.from, c.to);
    view.dragEnded(c.from, c.to);
    ASSERT_EQ(model.displayID, 7u);
    ASSERT_TRUE(model.rect);
    EXPECT_EQ(*model.rect, c.after);
  }
}

TEST_F(AreaSelectionViews, AClickTakesAWindowsFrameAndHoverShowsIt) {
  AreaSelectionView left(model, 7, {1440, 900}, 2);
  AreaSelectionView right(model, 9, {1280, 800}, 1);
  // Local (100, 200) on display 9 is (1540, 200) in the shared space, inside the window that
  // starts at (1500, 100). Its frame therefore shows at local (60, 100).
  right.hover({100, 200});
  EXPECT_EQ(right.shownRect(), QRectF(60, 100, 500, 300));
  EXPECT_EQ(left.shownRect(), std::nullopt) << "the candidate shows on its own display only";
  left.dragChanged({20, 20}, {20, 20});
  // A pointer that moves by only a point or two between press and release counts as a click, not
  // as drawing a tiny area.
  left.dragEnded({20, 20}, {22, 21});
  EXPECT_EQ(model.rect, std::nullopt) << "a click on bare desktop changes nothing";
  // A window's frame seldom has the chosen shape. The click below keeps the frame as it is, 600 by
  // 400, and sets the aspect back to free.
  model.aspect = AreaAspect::square;
  left.dragChanged({300, 300}, {300, 300});
  left.dragEnded({300, 300}, {302, 302});
  EXPECT_EQ(model.rect, QRectF(200, 150, 600, 400));
  EXPECT_EQ(model.displayID, 7u);
  EXPECT_EQ(model.aspect, AreaAspect::free);
  EXPECT_EQ(model.hoveredWindow, std::nullopt);
  EXPECT_EQ(left.localRect(), model.rect);
  EXPECT_EQ(right.localRect(), std::nullopt);
  // Pointers over the selection.
  left.hover({200, 150});
  EXPECT_EQ(left.pointer(), Qt::SizeFDiagCursor);
  left.hover({800, 150});
  EXPECT_EQ(left.pointer(), Qt::SizeBDiagCursor);
  left.hover({500, 300});
  EXPECT_EQ(left.pointer(), Qt::OpenHandCursor);
  left.hover({1000, 800});
  EXPECT_EQ(left.pointer(), Qt::CrossCursor);
}

TEST_F(AreaSelectionViews, TheToolbarChoosesAnAspectAndReadsPixels) {
  model.displayID = 7;
  model.rect = QRectF(100, 100, 400, 200);
  AreaSelectionView view(model, 7, {1440, 900}, 2);
  // The model tells of changes through this callback; here it makes the view read the model again,
  // so that the label and toolbar follow the new aspect.
  model.changed = [&] { view.refresh(); };
  view.refresh();
  auto* size = view.findChild<QLabel*>(QStringLiteral("areaSize"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->text(), QStringLiteral("800 \u00d7 400"));
  view.findChild<QPushButton*>(QStringLiteral("aspect-square"))->click();
  EXPECT_EQ(model.aspect, AreaAspect::square);
  // The width of 400 stays and the height grows to 400 around the centre at y = 200, so the top
  // lands at 0. The toolbar then sits 14 below the bottom edge, at 414.
  EXPECT_EQ(model.rect, QRectF(100, 0, 400, 400));
  EXPECT_EQ(size->text(), QStringLiteral("800 \u00d7 800"));
  const QRect bar = view.toolbar()->geometry();
  EXPECT_EQ(bar.top(), 414);
  EXPECT_GE(bar.left(), 8);
}

TEST_F(AreaSelectionViews, Screenshots) {
  {
    AreaSelectionView view(model, 9, {1280, 800}, 1);
    QPixmap desktop(1280, 800);
    desktop.fill(QColor(70, 130, 180));
    view.setBackdrop(desktop);
    view.hover({100, 200});
    view.refresh();
    const QImage image = testing::render(view);
    testing::saveScreenshot(image, "area-selection-hint");
    EXPECT_TRUE(testing::near(image.pixelColor(100, 200), QColor(70, 130, 180))) << "the hovered window is clear";
    // This point lies outside the hovered window, whose local frame starts at (60, 100), so the
    // desktop is darkened here.
    EXPECT_TRUE(testing::near(image.pixelColor(10, 10), testing::blend(Qt::black, QColor(70, 130, 180), 0.45)));
  }
  model.displayID = 9;
  model.rect = QRectF(300, 200, 640, 360);
  AreaSelectionView view(model, 9, {1280, 800}, 1);
  view.refresh();
  testing::saveScreenshot(view, "area-selection-toolbar");
  // With the whole display selected there is no room below or above, so this picture shows the
  // toolbar inside the area. It is saved for looking at and not compared.
  model.rect = QRectF(0, 0, 1280, 800);
  view.refresh();
  testing::saveScreenshot(view, "area-selection-full");
}

// Stands in for the desktop and the keyboard grab, so that a test decides which displays exist and
// whether the grab succeeds, and learns which overlay asked for it.
class AreaSelectorSelect : public AreaSelectionViews {
 protected:
  void SetUp() override {
    AreaSelectionViews::SetUp();
    selector.readDesktop = [this] { return desktop; };
    selector.grabKeyboard = [this](AreaOverlayWindow& w) {
      grabbed = &w;
      return grabs;
    };
  }
  // A QCoro task starts running when called. By the time run() returns, either the overlays are
  // open or the result is already there.
  QCoro::Task<> run() { result = co_await selector.select(); }

  AreaSelector selector;
  AreaSelector::Desktop desktop{{{7, {0, 0, 640, 480}, 1}, {9, {640, 0, 800, 600}, 1}}, {{10, 10, 200, 200}}, 1};
  bool grabs = true;
  AreaOverlayWindow* grabbed = nullptr;
  // Empty while the selection is open; holding an empty value once it ended with nothing chosen.
  std::optional<std::optional<AreaSelection>> result;
};

TEST_F(AreaSelectorSelect, OneOverlayPerDisplayEscClosesAllAndASecondSelectGetsNothing) {
  auto task = run();
  ASSERT_EQ(selector.overlays().size(), 2u);
  EXPECT_FALSE(result);
  ASSERT_NE(grabbed, nullptr);
  EXPECT_EQ(grabbed, selector.overlays()[1].data()) << "the pointer's display holds the keyboard";
  EXPECT_EQ(grabbed->geometry(), QRect(640, 0, 800, 600));
  {
    std::optional<std::optional<AreaSelection>> second;
    // The lambda is a temporary, and its coroutine may use the captures only while that exists.
    // This works because the refused select() answers at once, without suspending.
    auto again = [&]() -> QCoro::Task<> { second = co_await selector.select(); }();
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(selector.overlays().size(), 2u) << "the open selection is untouched";
  }
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers before it returns, so the result can be read on the next line without
  // running the event loop.
  QApplication::sendEvent(grabbed, &esc);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_FALSE(selector.isOpen());
}

TEST_F(AreaSelectorSelect, ReturnRecordsTheDrawnArea) {
  auto task = run();
  ASSERT_TRUE(selector.isOpen());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::sendEvent(grabbed, &enter);
  EXPECT_FALSE(result) << "nothing drawn yet";
  // The area is drawn on the first display while the second one's overlay holds the keyboard.
  // Return still confirms it, because both overlays work on one model.
  AreaSelectionView* view = selector.overlays()[0]->view();
  view->dragChanged({100, 100}, {100, 100});
  view->dragChanged({100, 100}, {300, 250});
  view->dragEnded({100, 100}, {300, 250});
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(grabbed, &ret);
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE((*result)->recordNow);
  EXPECT_EQ((*result)->target, (CaptureTarget{CaptureTarget::Area{7, {100, 100, 200, 150}}}));
  EXPECT_FALSE(selector.isOpen());
}

TEST_F(AreaSelectorSelect, EndsAtOnceWithoutADisplayOrTheKeyboard) {
  const struct {
    const char* name;
    bool screens, grabs;
  } cases[] = {{"no display", false, true}, {"no keyboard", true, false}};
  // Either lack must end the selection inside run(): without a keyboard, for instance, Esc could
  // not close an overlay that covers the screen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.screens.clear();
    if (c.screens) desktop.screens = {{7, {0, 0, 640, 480}, 1}};
    grabs = c.grabs;
    result.reset();
    auto task = run();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(selector.isOpen());
  }
  // A later selection opens again.
  grabs = true;
  desktop.screens = {{7, {0, 0, 640, 480}, 1}};
  result.reset();
  auto task = run();
  EXPECT_TRUE(selector.isOpen());
  // Cancelling from the program resumes the waiting coroutine before it returns, just as Esc does.
  selector.cancel();
  ASSERT_TRUE(result);
  EXPECT_FALSE(selector.isOpen());
}

}  // namespace
}  // namespace brevanto
