// The gallery's pages on the offscreen platform with the application's real tools:
// every tile makes its change through its tool as one undo step with the tool's
// title, the marks follow the stored document, a failing tool's sentence stays
// under the header until the next success, a take without a camera gets the
// layouts header alone, saved designs follow the built-in ones, and the chosen page
// is a setting the next window opens on. Screenshots of each state.
#include <gtest/gtest.h>

#include <cmath>

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include "GalleryFixture.h"
#include "design/GalleryChip.h"
#include "design/SegmentedControl.h"
#include "editor/gallery/GalleryPanel.h"
#include "editor/gallery/GallerySections.h"
#include "editor/gallery/MediaGallerySection.h"
#include "layouts/LayoutStore.h"

namespace brevanto {
namespace {

using testing::GalleryFixture;

// Lays the page out in a sidebar as wide as the editor's default.
template <class Page>
void showInSidebar(Page& page, int width = 336) {
  page.resize(width, 1400);
  page.show();
  QApplication::processEvents();
  page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width) : page.sizeHint().height());
  QApplication::processEvents();
}

TEST(GalleryPages, StylesApplyThroughTheToolAndRingTheStoredStyle) {
  GalleryFixture f;
  StylesSection page(*f.model, f.registry.get());
  showInSidebar(page);
  ASSERT_EQ(int(EditStyle::builtIns().size()), page.grid()->count());
  for (const EditStyle& style : EditStyle::builtIns()) {
    GalleryTile* tile = page.tile(style.id);
    ASSERT_TRUE(tile) << style.id;
    EXPECT_FALSE(tile->isOn());
    EXPECT_NEAR(tile->aspect(), 1.7778, 1e-3);
    EXPECT_EQ(tile->subtitle(), QString::fromStdString(style.summary));
  }
  EXPECT_EQ(page.grid()->columns(), kWideGalleryColumns);
  // Two columns in the sidebar; each picture's height follows its width.
  GalleryTile* noir = page.tile("noir");
  EXPECT_NEAR(noir->pictureRect().height(), noir->width() / 1.7778, 0.5);
  EXPECT_EQ(noir->height(), noir->heightForWidth(noir->width())) << "room for the title and the subtitle";
  testing::saveScreenshot(page, "gallery-styles-wide");

  QTest::mouseClick(noir, Qt::LeftButton, {}, noir->pictureRect().center().toPoint());
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_EQ(f.document().style, "noir");
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), QStringLiteral("Style"));
  EXPECT_TRUE(noir->isOn());
  EXPECT_FALSE(page.tile("clean")->isOn());
  EXPECT_TRUE(page.errorLine()->isHidden());

  // Undo moves the ring back: it follows the stored document, not the click.
  f.undo.undo();
  EXPECT_FALSE(noir->isOn());
  // Applying the style that is on runs the tool again, which finds nothing to change.
  f.undo.redo();
  page.apply("noir");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_TRUE(page.errorLine()->isHidden());
  EXPECT_EQ(f.undo.count(), 1);

  // A style that no longer exists: the tool's sentence, nothing changed, until the
  // next success.
  const EditDocument before = f.document();
  page.apply("gone");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_FALSE(page.errorLine()->isHidden());
  EXPECT_EQ(page.errorLine()->text().toStdString(), "Unknown style; see list_styles.");
  EXPECT_EQ(f.document(), before);
  showInSidebar(page);
  testing::saveScreenshot(page, "gallery-styles-error-line");
  page.apply("clean");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_TRUE(page.errorLine()->isHidden());
  EXPECT_TRUE(page.tile("clean")->isOn());
}

TEST(GalleryPages, EveryTileMakesItsChangeAsOneStepOfItsTool) {
  GalleryFixture f;
  StylesSection styles(*f.model, f.registry.get());
  showInSidebar(styles);
  for (const EditStyle& style : EditStyle::builtIns()) {
    SCOPED_TRACE(style.id);
    const int before = f.undo.count();
    GalleryTile* tile = styles.tile(style.id);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->pictureRect().center().toPoint());
    ASSERT_TRUE(GalleryFixture::settle([&] { return !styles.pageState().busy(); }));
    EXPECT_FALSE(styles.pageState().error());
    EXPECT_EQ(f.document().style, style.id);
    EXPECT_EQ(f.undo.count(), before + 1);
    EXPECT_EQ(f.undo.undoText(), QStringLiteral("Style"));
    for (const EditStyle& other : EditStyle::builtIns()) EXPECT_EQ(styles.tile(other.id)->isOn(), other.id == style.id);
  }
  LayoutsSection layouts(*f.model, f.registry.get(), nullptr);
  showInSidebar(layouts);
  layouts.setWholeVideo(true);
  for (GalleryTile* tile : layouts.tiles()) {
    SCOPED_TRACE(tile->objectName().toStdString());
    const EditDocument before = f.document();
    const int steps = f.undo.count();
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->pictureRect().center().toPoint());
    ASSERT_TRUE(GalleryFixture::settle([&] { return !layouts.pageState().busy(); }));
    EXPECT_FALSE(layouts.pageState().error());
    if (f.document() == before) continue;  // the bubble over segments that had none of their own
    EXPECT_EQ(f.undo.count(), steps + 1);
    EXPECT_EQ(f.undo.undoText(), QStringLiteral("Layout"));
  }
  EXPECT_EQ(f.undo.count(), int(EditStyle::builtIns().size() + layouts.tiles().size()) - 1)
      << "only the first Bubble changed nothing";
}

TEST(GalleryPages, ABusyTileTakesNoClicksWhileTheOthersDo) {
  GalleryFixture f;
  bool release = false;
  int calls = 0;
  f.registry->replaceRun("apply_style", [&](Json) -> QCoro::Task<ToolValue> {
    ++calls;
    while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return Json("Applied.");
  });
  StylesSection page(*f.model, f.registry.get());
  showInSidebar(page);
  GalleryTile* film = page.tile("film");
  QTest::mouseClick(film, Qt::LeftButton, {}, film->pictureRect().center().toPoint());
  EXPECT_TRUE(film->isBusy());
  EXPECT_FALSE(film->isEnabled());
  QTest::mouseClick(film, Qt::LeftButton, {}, film->pictureRect().center().toPoint());
  EXPECT_EQ(calls, 1) << "the busy tile ignores the second click";
  EXPECT_TRUE(page.tile("clean")->isEnabled());
  // The veil fades in (a quarter of a second, more on a busy machine).
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(film->veilOpacity() - 0.4) < 1e-6; }, 5000)) << film->veilOpacity();
  EXPECT_EQ(film->brightening(), 0);
  testing::saveScreenshot(page, "gallery-styles-busy-tile");
  release = true;
  ASSERT_TRUE(GalleryFixture::settle([&] { return !film->isBusy(); }));
  EXPECT_TRUE(film->isEnabled());
}

TEST(GalleryPages, HoverLiftsAndRingsOnlyWhatIsNotChosen) {
  testing::ensureOffscreenApplication();
  GalleryTile on(
      QStringLiteral("On"), std::nullopt, 16.0 / 9,
      [](QPainter& p, const QRectF& area) { p.fillRect(area, QColor(40, 40, 40)); }, [] {});
  GalleryTile off(
      QStringLiteral("A title far too long to fit on its one line under the picture"), std::nullopt, 16.0 / 9,
      [](QPainter& p, const QRectF& area) { p.fillRect(area, QColor(40, 40, 40)); }, [] {});
  on.setOn(true);
  for (GalleryTile* tile : {&on, &off}) {
    tile->resize(128, tile->heightForWidth(128));
    tile->show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(tile, &enter);
  }
  QTest::qWait(250);
  EXPECT_NEAR(on.pictureRect().height(), 72, 0.01);
  EXPECT_EQ(on.height(), off.height()) << "a long title never takes a second line";
  const QImage chosen = on.grab().toImage(), hovered = off.grab().toImage();
  const QColor accent = on.palette().color(QPalette::Highlight);
  EXPECT_EQ(chosen.pixelColor(1, 36).rgb(), accent.rgb()) << "the chosen tile keeps its accent ring";
  EXPECT_NE(hovered.pixelColor(1, 36).rgb(), accent.rgb());
  // The hovered picture is lifted by 0.04 (about 10 of 255); a busy one is not.
  EXPECT_NEAR(hovered.pixelColor(64, 36).red(), 40 + 10, 2);
  off.setBusy(true);
  QTest::qWait(250);
  EXPECT_NEAR(off.grab().toImage().pixelColor(64, 20).red(), 40 * 0.6, 3) << "veiled, not lifted";
}

TEST(GalleryPages, TallProjectsGetNarrowColumnsAndTallPreviews) {
  const struct {
    CanvasStyle::Aspect aspect;
    double tile;
    std::string shot;
  } cases[] = {{CanvasStyle::Aspect::vertical, 0.5625, "gallery-styles-portrait"},
               {CanvasStyle::Aspect::square, 1, ""},
               {CanvasStyle::Aspect::portrait, 0.8, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile);
    GalleryFixture f(true, c.aspect);
    StylesSection page(*f.model, f.registry.get());
    showInSidebar(page);
    EXPECT_EQ(page.grid()->columns(), kNarrowGalleryColumns);
    ASSERT_TRUE(page.tile("studio"));
    EXPECT_NEAR(page.tile("studio")->aspect(), c.tile, 1e-3);
    if (!c.shot.empty()) testing::saveScreenshot(page, c.shot);
    // The layouts keep the wide columns, with tiles of the frame's shape.
    LayoutsSection layouts(*f.model, f.registry.get(), nullptr);
    showInSidebar(layouts);
    ASSERT_TRUE(layouts.tile("card"));
    EXPECT_NEAR(layouts.tile("card")->aspect(), c.tile, 1e-3);
    EXPECT_EQ(galleryColumnCount(kWideGalleryColumns, layouts.width()), 2);
    EXPECT_EQ(layouts.tile("card")->width(), layouts.tile("pip")->width());
    EXPECT_GT(layouts.tile("pip")->width(), 128);
    if (!c.shot.empty()) testing::saveScreenshot(layouts, "gallery-layouts-portrait");
  }
}

TEST(GalleryPages, LayoutsReachThePlayheadsSegmentOrTheWholeVideo) {
  GalleryFixture f;
  testing::ScratchFolder support;
  LayoutStore store(support.path());
  LayoutsSection page(*f.model, f.registry.get(), &store);
  showInSidebar(page);
  const std::vector<GalleryTile*> tiles = page.tiles();
  ASSERT_EQ(tiles.size(), 6 + LayoutDesign::builtins().size());
  EXPECT_EQ(tiles[0]->title(), QStringLiteral("Bubble"));
  EXPECT_EQ(tiles[5]->title(), QStringLiteral("Facecam"));
  for (std::size_t i = 0; i < LayoutDesign::builtins().size(); ++i)
    EXPECT_EQ(tiles[6 + i]->title(), QString::fromStdString(LayoutDesign::builtins()[i].name));
  testing::saveScreenshot(page, "gallery-layouts-camera");

  // This segment: the one under the playhead, read at the click.
  f.model->seek(5000);
  GalleryTile* split = page.tile("split");
  QTest::mouseClick(split, Qt::LeftButton, {}, split->pictureRect().center().toPoint());
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_FALSE(f.document().timeline.segments[0].layout);
  EXPECT_EQ(f.document().timeline.segments[1].layout, SegmentLayout::split);
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), QStringLiteral("Layout"));
  for (GalleryTile* tile : page.tiles()) EXPECT_FALSE(tile->isOn()) << "layout tiles never show a choice";

  // Whole video: every segment, one step.
  page.applyTo()->activated(1);
  EXPECT_TRUE(page.wholeVideo());
  GalleryTile* card = page.tile("card");
  QTest::mouseClick(card, Qt::LeftButton, {}, card->pictureRect().center().toPoint());
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_EQ(f.undo.count(), 2);
  for (const auto& segment : f.document().timeline.segments) {
    ASSERT_TRUE(segment.design) << segment.id;
    EXPECT_EQ(segment.design->id, "card");
  }

  // Saved designs follow the built-in ones as soon as the store changes; one the
  // tools no longer know comes back as the tool's sentence, nothing changed.
  LayoutDesign mine = LayoutDesign::builtins().front();
  mine.id = "mine";
  mine.name = "My Card";
  store.setSaved({mine});
  ASSERT_EQ(page.tiles().size(), 7 + LayoutDesign::builtins().size());
  EXPECT_EQ(page.tiles().back()->title(), QStringLiteral("My Card"));
  EXPECT_TRUE(page.tiles().back()->isVisible()) << "tiles made while the page is shown show too";
  EXPECT_TRUE(page.wholeVideo()) << "the choice lives as long as the page";
  const EditDocument before = f.document();
  page.apply("mine", true);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  ASSERT_TRUE(page.errorLine()->isVisible());
  EXPECT_TRUE(page.errorLine()->text().startsWith(QStringLiteral("No design \"mine\". list_layouts has them: card")));
  EXPECT_EQ(f.document(), before);
  showInSidebar(page);
  testing::saveScreenshot(page, "gallery-layouts-error-line");
}

TEST(GalleryPages, ATakeWithoutACameraGetsTheLayoutsHeaderAlone) {
  GalleryFixture f(false);
  LayoutsSection page(*f.model, f.registry.get(), nullptr);
  showInSidebar(page);
  EXPECT_TRUE(page.tiles().empty());
  EXPECT_FALSE(page.applyTo());
  const auto labels = page.findChildren<QLabel*>();
  const bool said = std::ranges::any_of(
      labels, [](QLabel* l) { return l->text() == QString::fromUtf8(LayoutsSection::kNoCamera.data()); });
  EXPECT_TRUE(said);
  testing::saveScreenshot(page, "gallery-layouts-no-camera");

  // Styles without a camera: previews without a bubble, never a sketch, and a header
  // that promises no camera look; with a camera the header names it.
  StylesSection styles(*f.model, f.registry.get());
  showInSidebar(styles);
  const auto detail = [](const StylesSection& shown) {
    return shown.findChild<QLabel*>(QStringLiteral("sectionDetail"))->text().toStdString();
  };
  EXPECT_EQ(detail(styles), StylesSection::kDetailWithoutCamera);
  // Nor does a tile's line: no round camera, no corner card for a person not filmed.
  for (const EditStyle& style : EditStyle::builtIns()) {
    SCOPED_TRACE(style.id);
    const QString line = *styles.tile(style.id)->subtitle();
    EXPECT_FALSE(line.contains(QStringLiteral("camera"), Qt::CaseInsensitive)) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QStringLiteral("You "))) << line.toStdString();
    EXPECT_EQ(styles.tile(style.id)->toolTip(), line);
  }
  EXPECT_EQ(*styles.tile("creator")->subtitle(), QStringLiteral("Big uppercase captions that pop, warm canvas"));
  testing::saveScreenshot(styles, "gallery-styles-no-camera");
  GalleryFixture withCamera;
  StylesSection cameraStyles(*withCamera.model, withCamera.registry.get());
  EXPECT_EQ(detail(cameraStyles), StylesSection::kDetail);
  for (const EditStyle& style : EditStyle::builtIns())
    EXPECT_EQ(cameraStyles.tile(style.id)->subtitle()->toStdString(), style.summary) << style.id;
}

// Each chip is as wide as its symbol and title with the padding on both sides, and
// its title is drawn whole inside its capsule, in the light and on the accent.
TEST(GalleryPages, EveryChipIsSizedToItsText) {
  EditorWindowState::SettingsAccess access{[](std::string_view) { return QVariant(); },
                                           [](std::string_view, const QVariant&) {}};
  GalleryFixture f;
  EditorWindowState state(access);
  GalleryPanel panel(*f.model, state, f.registry.get(), nullptr);
  panel.resize(560, 400);
  panel.show();
  QApplication::processEvents();
  ASSERT_FALSE(panel.chips().empty());
  for (GalleryChip* chip : panel.chips()) {
    SCOPED_TRACE(chip->text().toStdString());
    const QFontMetricsF metrics(chip->font());
    const double text = std::ceil(metrics.horizontalAdvance(chip->text()));
    const int symbol = chip->symbol().empty() ? 0 : GalleryChip::kSymbolSize + GalleryChip::kGap;
    EXPECT_GE(chip->width(), 2 * GalleryChip::kPadding + symbol + text);
    EXPECT_LE(chip->width(), 2 * GalleryChip::kPadding + symbol + text + 1);
    EXPECT_EQ(chip->height(), GalleryChip::kHeight);
    EXPECT_GE(chip->height(), metrics.height());
    // The title's ink ends inside the capsule, with most of the padding after it
    // (the capsule's round end lies in the last three points of the middle rows).
    const QImage picture = chip->grab().toImage();
    const QColor fill = picture.pixelColor(picture.width() / 2, 2);
    int lastInk = -1;
    for (int x = 0; x < picture.width() - 3 * picture.devicePixelRatio(); ++x)
      for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.lightness() - fill.lightness()) > 60) lastInk = std::max(lastInk, x);
      }
    EXPECT_GT(lastInk, 0);
    EXPECT_LE(lastInk, picture.width() - 1 - (GalleryChip::kPadding - 2) * picture.devicePixelRatio());
  }
  testing::saveScreenshot(*panel.findChild<QWidget*>(QStringLiteral("galleryChips")), "gallery-chips-sized");

  // In a sidebar narrower than the chips side by side (the editor's own is 360 wide)
  // they keep one row that scrolls sideways, and the chosen one is in view whole,
  // whichever it is, above the page.
  auto* strip = panel.findChild<QScrollArea*>(QStringLiteral("galleryChips"));
  ASSERT_NE(strip, nullptr);
  for (const int width : {336, 200, 140}) {
    panel.resize(width, 400);
    for (const GallerySection section : GalleryPanel::offeredSections()) {
      SCOPED_TRACE(std::to_string(width) + " " + std::string(toText(section)));
      state.setGallerySection(QString::fromUtf8(toText(section).data()));
      GalleryChip* chosen = panel.chip(section);
      const auto shownWhole = [&] {
        const QRect at(chosen->mapTo(strip->viewport(), QPoint(0, 0)), chosen->size());
        return strip->viewport()->rect().contains(at);
      };
      EXPECT_TRUE(QTest::qWaitFor(shownWhole));
      for (GalleryChip* chip : panel.chips()) {
        EXPECT_EQ(chip->y(), chosen->y()) << "one row";
        EXPECT_EQ(chip->size(), chip->sizeHint());
      }
      EXPECT_GE(panel.page()->mapTo(&panel, QPoint(0, 0)).y(), strip->height()) << "the page starts below the chips";
    }
    if (width == 200) testing::saveScreenshot(panel, "gallery-chips-narrow-sidebar");
  }
}

TEST(GalleryPages, TheChosenPageIsASettingTheNextWindowOpensOn) {
  std::map<std::string, QVariant> settings;
  EditorWindowState::SettingsAccess access{
      [&](std::string_view key) {
        const auto it = settings.find(std::string(key));
        return it == settings.end() ? QVariant() : it->second;
      },
      [&](std::string_view key, const QVariant& value) { settings[std::string(key)] = value; }};
  GalleryFixture f;
  {
    EditorWindowState state(access);
    GalleryPanel panel(*f.model, state, f.registry.get(), nullptr);
    panel.resize(336, 700);
    panel.show();
    EXPECT_EQ(panel.section(), GallerySection::styles) << "a first start opens on Styles";
    ASSERT_EQ(panel.chips().size(), GalleryPanel::offeredSections().size());
    EXPECT_TRUE(panel.chip(GallerySection::backgrounds));
    EXPECT_TRUE(panel.chip(GallerySection::styles)->isOn());
    QWidget* styles = panel.page();
    // Clicking the chosen chip changes nothing.
    QTest::mouseClick(panel.chip(GallerySection::styles), Qt::LeftButton);
    EXPECT_EQ(panel.page(), styles);
    QTest::mouseClick(panel.chip(GallerySection::layouts), Qt::LeftButton);
    EXPECT_EQ(panel.section(), GallerySection::layouts);
    EXPECT_TRUE(panel.chip(GallerySection::layouts)->isOn());
    EXPECT_FALSE(panel.chip(GallerySection::styles)->isOn());
    EXPECT_TRUE(panel.page()->findChild<LayoutsSection*>());
    EXPECT_TRUE(panel.page()->isVisible());
    EXPECT_EQ(settings["gallerySection"].toString(), QStringLiteral("layouts"));
    // A narrow sidebar: the chips keep one row and scroll sideways.
    panel.resize(120, 400);
    QApplication::processEvents();
    EXPECT_EQ(panel.chip(GallerySection::styles)->y(), panel.chip(GallerySection::layouts)->y());
    EXPECT_GT(panel.chip(GallerySection::media)->mapTo(&panel, QPoint(0, 0)).x(), 120);
    testing::saveScreenshot(panel, "gallery-chips-narrow");
  }
  {
    EditorWindowState next(access);
    GalleryPanel panel(*f.model, next, f.registry.get(), nullptr);
    EXPECT_EQ(panel.section(), GallerySection::layouts) << "the choice survives a restart";
    next.setGallerySection(QStringLiteral("media"));
    EXPECT_EQ(panel.section(), GallerySection::media);
    EXPECT_TRUE(qobject_cast<MediaGallerySection*>(panel.page()));
    // A text naming no page opens on Styles.
    next.setGallerySection(QStringLiteral("layouts"));
    next.setGallerySection(QStringLiteral("nonsense"));
    EXPECT_EQ(panel.section(), GallerySection::styles);
  }
}

}  // namespace
}  // namespace brevanto
