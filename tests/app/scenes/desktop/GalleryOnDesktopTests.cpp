// The editor's gallery in the whole program on the desktop session, clicked through
// the X server where its tiles are drawn: a style tile gives the video that style
// as one "Style" step and the ring follows it, the Layouts chip opens its page,
// whose tile sets the playhead's segment as one "Layout" step, and the next editor
// window opens the gallery on the page chosen last, whose Graphics page adds a
// template at the playhead as one "Add Graphic" step. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>
#include <QUndoStack>

#include "DesktopProgram.h"
#include "design/GalleryChip.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/gallery/GalleryKit.h"
#include "editor/gallery/GalleryPanel.h"
#include "editor/gallery/GallerySections.h"
#include "support/Processes.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  testing::runTool(arguments);
}

void click(QWidget* widget, QPoint at) {
  const QPoint global = widget->mapToGlobal(at);
  xdotool({"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())});
  xdotool({"click", "1"});
  QTest::qWait(400);
}

void shoot(QWidget* window, const std::string& name) {
  QTest::qWait(800);
  const QRect frame = window->frameGeometry();
  testing::saveScreenshot(
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(), name);
}

class GalleryOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    settings->set("agentServer.enabled", false);
  }

  QWidget* openEditor(const fs::path& take) {
    app().openProject(take);
    QWidget* window = program->windows().window(SceneID::editor, take);
    EXPECT_NE(window, nullptr);
    if (!window) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    xdotool({"windowactivate", "--sync", std::to_string(window->winId())});
    QTest::qWait(800);
    return window;
  }
};

TEST_F(GalleryOnDesktop, TilesChangeTheEditThroughTheirToolsAndThePageIsKept) {
  start();
  const fs::path take = dir / "Videos" / "Brevanto" / "Gallery.brevn";
  fs::create_directories(take.parent_path());
  fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", take, fs::copy_options::recursive);
  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = window->findChild<EditorView*>();
  ASSERT_TRUE(editor);
  EditorModel& model = editor->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.document().has_value(); }, 30000));
  QUndoStack& undo = editor->undoStack();

  QTabBar* tabs = nullptr;
  for (QTabBar* bar : window->findChildren<QTabBar*>())
    if (bar->accessibleName() == QStringLiteral("Sidebar")) tabs = bar;
  ASSERT_TRUE(tabs);
  click(tabs, tabs->tabRect(int(EditorSidebar::gallery)).center());
  auto* panel = window->findChild<GalleryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  EXPECT_EQ(panel->section(), GallerySection::styles);
  auto* styles = panel->findChild<StylesSection*>();
  ASSERT_TRUE(styles);
  GalleryTile* noir = styles->tile("noir");
  ASSERT_TRUE(noir && noir->isVisible());
  // The last row: scrolled to, as a person would.
  auto* scroll = panel->findChild<GalleryScroll*>();
  ASSERT_TRUE(scroll);
  scroll->scrollArea()->ensureWidgetVisible(noir);
  QTest::qWait(300);
  click(noir, noir->pictureRect().center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.document()->style == "noir"; }, 10000));
  EXPECT_EQ(undo.undoText(), QStringLiteral("Style"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return noir->isOn(); }, 5000));
  shoot(window, "gallery-desktop-styles");

  click(panel->chip(GallerySection::layouts), panel->chip(GallerySection::layouts)->rect().center());
  ASSERT_EQ(panel->section(), GallerySection::layouts);
  auto* layouts = panel->findChild<LayoutsSection*>();
  ASSERT_TRUE(layouts);
  GalleryTile* split = layouts->tile("split");
  ASSERT_TRUE(split && split->isVisible());
  model.seek(0);
  const int before = undo.count();
  click(split, split->pictureRect().center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& segments = model.document()->timeline.segments;
        return !segments.empty() && segments.front().layout == SegmentLayout::split;
      },
      10000));
  EXPECT_EQ(undo.count(), before + 1);
  EXPECT_EQ(undo.undoText(), QStringLiteral("Layout"));
  shoot(window, "gallery-desktop-layouts");

  // Another window on the project opens its gallery on the page chosen last.
  QTest::qWait(1500);  // the edit saves itself first
  window->close();
  QTest::qWait(500);
  QWidget* again = openEditor(take);
  ASSERT_NE(again, nullptr);
  auto* next = again->findChild<GalleryPanel*>();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->section(), GallerySection::layouts);

  // The Graphics page: a template tile adds the graphic at the playhead as one step,
  // and the community blocks follow below.
  EditorView* nextEditor = again->findChild<EditorView*>();
  ASSERT_TRUE(nextEditor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return nextEditor->model().document().has_value(); }, 30000));
  click(next->chip(GallerySection::graphics), next->chip(GallerySection::graphics)->rect().center());
  ASSERT_EQ(next->section(), GallerySection::graphics);
  auto* graphics = next->findChild<GraphicTemplatesSection*>();
  ASSERT_TRUE(graphics);
  EXPECT_TRUE(next->findChild<CommunityBlocksSection*>());
  GalleryTile* lower = graphics->tile("lower-third");
  ASSERT_TRUE(lower);
  next->findChild<GalleryScroll*>()->scrollArea()->ensureWidgetVisible(lower);
  QTest::qWait(300);
  nextEditor->model().seek(1000);
  const int stepsBefore = nextEditor->undoStack().count();
  click(lower, lower->pictureRect().center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return nextEditor->undoStack().count() == stepsBefore + 1; }, 15000));
  EXPECT_EQ(nextEditor->undoStack().undoText(), QStringLiteral("Add Graphic"));
  bool placed = false;
  for (const TrackItem& item : nextEditor->model().document()->allItems())
    placed |= item.templateID == std::optional<std::string>("lower-third") && std::abs(item.anchor.ms - 1000) < 1;
  EXPECT_TRUE(placed);
  shoot(again, "gallery-desktop-graphics");
}

}  // namespace
}  // namespace brevanto
