// The editor's gallery in the whole program on the desktop session, clicked through
// the X server where its tiles are drawn: a style tile gives the video that style
// as one "Style" step and the ring follows it, the Layouts chip opens its page,
// whose tile sets the playhead's segment as one "Layout" step, and the next editor
// window opens the gallery on the page chosen last, whose Graphics page adds a
// template at the playhead as one "Add Graphic" step and a community block below it
// (one already on this computer, as after its first download) the same way, its
// author credited; and a block used for the first time, downloaded from a stand-in
// for the registry's file host (https on 127.0.0.1) named by the settings' registry
// address, made to draw offline and drawn in the player. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>
#include <QUndoStack>

#include "DesktopProgram.h"
#include "compositor/ProjectFixtures.h"
#include "design/GalleryChip.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "editor/gallery/GalleryKit.h"
#include "editor/gallery/GalleryPanel.h"
#include "editor/gallery/GallerySections.h"
#include "foundation/Files.h"
#include "model/composition/CommunityBlock.h"
#include "model/composition/CompositionCheck.h"
#include "support/Processes.h"
#include "support/ServiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"
#include "tools/CommunityBlockStore.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void click(QWidget* widget, QPoint at) { testing::clickHandled(*widget, at); }

void shoot(QWidget* window, const std::string& name) {
  testing::shownAtRest(*window);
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
    // The community blocks kept on this computer are this test's own.
    if (const char* data = std::getenv("XDG_DATA_HOME")) dataHome = data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  }
  void TearDown() override {
    DesktopProgramFixture::TearDown();
    if (dataHome)
      qputenv("XDG_DATA_HOME", QByteArray::fromStdString(*dataHome));
    else
      qunsetenv("XDG_DATA_HOME");
  }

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

  // The news ticker block on the edit at the moment, credited to its author, its
  // page in the project with its words a field to change.
  static void expectTickerAt(const EditorModel& model, const fs::path& take, double ms) {
    std::optional<TrackItem> block;
    for (const TrackItem& item : model.document()->allItems())
      if (item.kind == TrackItem::Kind::composition && item.title == "News ticker") block = item;
    ASSERT_TRUE(block);
    EXPECT_NEAR(block->anchor.ms, ms, 1);
    EXPECT_EQ(block->credit, "\u201CNews ticker\u201D by HyperFrames, HyperFrames registry (Apache-2.0)");
    ASSERT_TRUE(fs::exists(take / block->file));
    const auto words = CompositionCheck::lint(readFile(take / block->file)).variables;
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].label, "Headline") << "the block's words are a field to change";
  }

  std::optional<std::string> dataHome;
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
  testing::shownAtRest(*window);  // drawn where it was scrolled to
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.hasUnsavedChanges(); }, 20000)) << "the edit saves itself first";
  const QPointer<QWidget> closing(window);
  window->close();
  // Gone, not only hidden: until then the program still lists it as the project's window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 10000)) << "the window closes";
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
  testing::shownAtRest(*again);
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

  // A community block already downloaded: its tile adds it at the playhead as one
  // step, credited to its author, with the page copied into the project.
  const fs::path kept = dir / "data" / "Brevanto" / "community-blocks" / "v3" / "news-ticker";
  fs::create_directories(kept);
  // Kept as its download left it: made to draw offline, its words made variables.
  CommunityBlock news;
  news.id = "news-ticker";
  writeFileAtomically(
      kept / "index.html",
      CommunityBlocks::offlinePage("<!doctype html><html><body><div id=\"root\" data-composition-id=\"news-ticker\" "
                                   "data-duration=\"8\" style=\"position:absolute;inset:0\"><div class=\"bar\" "
                                   "style=\"position:absolute;left:0;right:0;bottom:0;height:18%;background:#c8102e;"
                                   "color:white;font:bold 64px sans-serif\"><span class=\"headline\">Breaking "
                                   "news</span></div></div></body></html>",
                                   news));
  // The added graphic opened the Style tab: back to the gallery, still on Graphics.
  for (QTabBar* bar : again->findChildren<QTabBar*>())
    if (bar->accessibleName() == QStringLiteral("Sidebar"))
      click(bar, bar->tabRect(int(EditorSidebar::gallery)).center());
  ASSERT_TRUE(next->isVisible());
  EXPECT_EQ(next->section(), GallerySection::graphics);
  auto* blocks = next->findChild<CommunityBlocksSection*>();
  GalleryTile* ticker = blocks->tile("news-ticker");
  ASSERT_TRUE(ticker);
  next->findChild<GalleryScroll*>()->scrollArea()->ensureWidgetVisible(ticker);
  shoot(again, "gallery-desktop-blocks");
  nextEditor->model().seek(2000);
  const int stepsBeforeBlock = nextEditor->undoStack().count();
  click(ticker, ticker->pictureRect().center().toPoint());
  const bool added = QTest::qWaitFor([&] { return nextEditor->undoStack().count() == stepsBeforeBlock + 1; }, 15000);
  shoot(again, "gallery-desktop-block");
  ASSERT_TRUE(added) << blocks->errorLine()->text().toStdString();
  EXPECT_EQ(nextEditor->undoStack().undoText(), QStringLiteral("Add Graphic"));
  expectTickerAt(nextEditor->model(), take, 2000);
}

// The registry's blocks folder as its file host serves it: each block a folder of
// its name holding its page, <name>.html, a HyperFrames composition that loads its
// font from the web font service.
constexpr const char* kRegistryBlocks = "/heygen-com/hyperframes/main/registry/blocks";
constexpr const char* kTickerPage =
    "<!doctype html><html><head>"
    "<link href=\"https://fonts.googleapis.com/css2?family=Inter:wght@700&display=swap\" rel=\"stylesheet\">"
    "</head><body><div id=\"root\" data-composition-id=\"news-ticker\" data-width=\"1920\" data-height=\"1080\" "
    "data-duration=\"8\" style=\"position:absolute;inset:0\"><div class=\"bar\" style=\"position:absolute;left:0;"
    "right:0;bottom:0;height:18%;background:#1040c0;color:white;font:bold 64px Inter, sans-serif\"><span "
    "class=\"headline\">Markets rally today</span></div></div></body></html>";

TEST_F(GalleryOnDesktop, ABlockUsedForTheFirstTimeIsDownloadedFromTheRegistryOfTheSettings) {
  // The settings the program reads are this test's own.
  std::optional<std::string> configHome;
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) configHome = config;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
  struct Restore {
    std::optional<std::string> value;
    ~Restore() {
      if (value)
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*value));
      else
        qunsetenv("XDG_CONFIG_HOME");
    }
  } restore{configHome};
  testing::ServiceStandIn registry;
  registry.answer(std::string(kRegistryBlocks) + "/news-ticker/news-ticker.html", [](const testing::TlsRequest&) {
    testing::TlsAnswer page;
    page.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    page.body = kTickerPage;
    return page;
  });
  Settings::standard()->set(CommunityBlockStore::kRegistryKey,
                            QString::fromStdString(registry.address(kRegistryBlocks)));

  // A four-second take of a dark screen, which the edit fills the frame with.
  const fs::path take = dir / "Videos" / "Brevanto" / "Blocks.brevn";
  const Manifest m = testing::takeManifest(1280, 720, {ProjectBundle::Track::screen}, 4);
  testing::writeProject(take, m, testing::plainEdit(m, {testing::seg("s1", 0, 4000)}));
  testing::makeMovie(take / "screen.mov", testing::solidSource("202020", 1280, 720), 120);
  start();
  QWidget* window = openEditor(take);
  ASSERT_NE(window, nullptr);
  EditorView* editor = window->findChild<EditorView*>();
  ASSERT_TRUE(editor);
  EditorModel& model = editor->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.document().has_value(); }, 30000));
  for (QTabBar* bar : window->findChildren<QTabBar*>())
    if (bar->accessibleName() == QStringLiteral("Sidebar"))
      click(bar, bar->tabRect(int(EditorSidebar::gallery)).center());
  auto* panel = window->findChild<GalleryPanel*>();
  ASSERT_TRUE(panel && panel->isVisible());
  click(panel->chip(GallerySection::graphics), panel->chip(GallerySection::graphics)->rect().center());
  ASSERT_EQ(panel->section(), GallerySection::graphics);
  auto* blocks = panel->findChild<CommunityBlocksSection*>();
  ASSERT_TRUE(blocks);
  GalleryTile* ticker = blocks->tile("news-ticker");
  ASSERT_TRUE(ticker);
  panel->findChild<GalleryScroll*>()->scrollArea()->ensureWidgetVisible(ticker);
  testing::shownAtRest(*window);
  const fs::path kept = dir / "data" / "Brevanto" / "community-blocks" / "v3" / "news-ticker";
  ASSERT_FALSE(fs::exists(kept)) << "not on this computer yet";

  model.seek(1000);
  QUndoStack& undo = editor->undoStack();
  const int before = undo.count();
  click(ticker, ticker->pictureRect().center().toPoint());
  const bool added = QTest::qWaitFor([&] { return undo.count() == before + 1; }, 20000);
  ASSERT_TRUE(added) << blocks->errorLine()->text().toStdString();
  EXPECT_EQ(undo.undoText(), QStringLiteral("Add Graphic"));
  const auto asked = registry.requests();
  ASSERT_EQ(asked.size(), 1u) << "the page, from the registry of the settings";
  EXPECT_EQ(asked[0].target, std::string(kRegistryBlocks) + "/news-ticker/news-ticker.html");

  // Kept on this computer made to draw offline: no web font link.
  const std::string stored = readFile(kept / "index.html");
  EXPECT_EQ(stored.find("fonts.googleapis.com"), std::string::npos) << stored;
  expectTickerAt(model, take, 1000);

  // Drawn in the player over the take a second and a half into it.
  model.seek(2500);
  testing::shownAtRest(*window);
  QImage drawn;
  const bool drew = QTest::qWaitFor(
      [&] {
        QWidget* player = editor->playerSurface();
        const QPoint origin = player->mapToGlobal(QPoint(0, 0));
        drawn = player->screen()->grabWindow(0, origin.x(), origin.y(), player->width(), player->height()).toImage();
        // The ticker's blue bar along the bottom of the picture.
        int blue = 0;
        for (int x = drawn.width() / 4; x < drawn.width() * 3 / 4; x += 8)
          for (int y = drawn.height() / 2; y < drawn.height(); y += 8) {
            const QColor c = drawn.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 60 && c.green() < 100;
          }
        return blue > 10;
      },
      20000);
  testing::saveScreenshot(drawn, "gallery-desktop-block-player");
  shoot(window, "gallery-desktop-block-downloaded");
  EXPECT_TRUE(drew) << "the player draws the block";
}

}  // namespace
}  // namespace brevanto
