// The Graphics page's templates: their pictures drawn one at a time into the cache
// folder under names that document text cannot steer, shown again from the files by
// the next start without drawing, emptied by another palette; and the templates
// section grouping its tiles by category and adding a template at the playhead as
// one undo step through the real tool. Screenshots of the pictures, the busy tile,
// a failed add and the page reached from the Graphics chip.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include "GalleryFixture.h"
#include "assistant/ToolRegistry.h"
#include "compositor/BuiltInTemplates.h"
#include "design/GalleryChip.h"
#include "editor/gallery/GalleryPanel.h"
#include "editor/gallery/GallerySections.h"
#include "editor/gallery/TemplateThumbnails.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/composition/MapStyles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::GalleryFixture;
using testing::ScratchFolder;

// Name and summary are made from the id, so a test can tell from a tooltip or file name which
// template it sees.
CompositionTemplate templateOf(std::string id, std::string category) {
  CompositionTemplate t;
  t.id = id;
  t.name = id;
  t.summary = "About " + id;
  t.category = std::move(category);
  t.defaultDurationMs = 4000;
  return t;
}

// Only the accent goes into a picture's file name; primary colour and font are there to show that
// they do not.
StylePalette paletteOf(std::string primary, std::string accent, std::optional<std::string> font = std::nullopt) {
  return StylePalette{std::move(primary), std::move(accent), std::move(font)};
}

// A stand-in for the page renderer: a flat picture in the palette's accent, each draw
// counted, at most one at a time checked, and any draw can be held or refused.
struct FakeDrawer {
  // Atomic because the drawing may run on another thread while the test reads the counters.
  // `running` counts draws in progress, `mostAtOnce` keeps the highest value seen.
  std::atomic<int> draws{0}, running{0}, mostAtOnce{0};
  // While set, a draw waits inside the function, which lets a test look at the queue in the middle
  // of a draw.
  std::atomic<bool> hold{false};
  // A plain set without the lock, so fill it before the first request and leave it alone while
  // draws run.
  std::set<std::string> refuse;
  std::mutex lock;
  // Written under `lock`. The tests read it only after the drawing has come to rest.
  std::vector<std::string> drawn;

  // The returned function keeps `this`, so the drawer must be declared before the thumbnails that
  // use it and outlive them.
  TemplateThumbnails::Draw draw() {
    return [this](const CompositionTemplate& t, const std::optional<StylePalette>& palette, const fs::path& file) {
      const int now = ++running;
      mostAtOnce = std::max(mostAtOnce.load(), now);
      while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Counted after the hold and before the refusal, so a held draw does not count yet and a
      // refused one does.
      ++draws;
      {
        std::lock_guard guard(lock);
        drawn.push_back(t.id);
      }
      bool ok = !refuse.count(t.id);
      if (ok) {
        QImage picture(TemplateThumbnails::kWidth, TemplateThumbnails::kHeight, QImage::Format_ARGB32);
        // The fill colour shows which palette a picture was drawn in: its accent, or dark cyan
        // when there is no palette.
        picture.fill(palette ? QColor(QString::fromStdString(palette->accent)) : QColor(Qt::darkCyan));
        fs::create_directories(file.parent_path());
        ok = picture.save(QString::fromStdString(file.string()), "png");
      }
      // Reached on success and on refusal alike, so a failed draw does not leave the count raised.
      --running;
      return ok;
    };
  }
};

// Waits with the event loop running, because a finished draw has to be handed back before the next
// one can begin. Gives up and returns false after ten seconds.
bool waitIdle(const TemplateThumbnails& thumbs) {
  return QTest::qWaitFor([&] { return !thumbs.rendering(); }, 10000);
}

// Checks how a file name is put together from template id, colour tag and build. The "#" of the
// accent is dropped, a missing palette becomes "brand" and an empty build becomes "0".
TEST(TemplateThumbnails, FileNamesKeepToTheCacheFolder) {
  const struct {
    std::optional<StylePalette> palette;
    std::string build, name;
  } cases[] = {
      {paletteOf("#FFFFFF", "#FF5A36"), "0.1.0", "title-card-FF5A36-0.1.0.png"},
      {std::nullopt, "0.1.0", "title-card-brand-0.1.0.png"},
      {paletteOf("#FFFFFF", "red"), "", "title-card-red-0.png"},
      {paletteOf("#FFFFFF", "#ab-12"), "7", "title-card-ab-12-7.png"},
  };
  for (const auto& c : cases) {
    // The drawer is left empty, as working out a name does not draw.
    TemplateThumbnails thumbs("/cache/gallery", c.build, {});
    EXPECT_EQ(thumbs.cacheFile(templateOf("title-card", "Titles"), c.palette), fs::path("/cache/gallery") / c.name);
  }
  // Document text that would lead elsewhere becomes a digest of letters and digits.
  for (const std::string accent : {"/../../x", "#a/b", "..", "", "rgb(1, 2, 3)", "#ÿ"}) {
    const std::string tag = TemplateThumbnails::colourTag(paletteOf("#000000", accent));
    // Sixteen hexadecimal digits can hold neither a slash nor a dot, so such an accent cannot
    // change the folder. The empty accent is treated the same way.
    EXPECT_EQ(tag.size(), 16u) << accent;
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << accent;
  }
  // Two accents that cannot be used as they are still get different tags, so their pictures do not
  // share a file.
  EXPECT_NE(TemplateThumbnails::colourTag(paletteOf("#0", "/a")), TemplateThumbnails::colourTag(paletteOf("#0", "/b")));
}

// Follows the same cache folder through three objects: one that draws, a later one that finds the
// files, and one of another build. The running total in `draws` is what separates a drawn picture
// from one read back.
TEST(TemplateThumbnails, DrawsOneAtATimeAndTheNextStartReadsTheFiles) {
  testing::ensureOffscreenApplication();
  ScratchFolder folder;
  const fs::path cache = folder / "Brevanto" / "gallery";
  const std::vector<CompositionTemplate> list{templateOf("a", "A"), templateOf("b", "B"), templateOf("c", "A")};
  const auto brand = paletteOf("#FFFFFF", "#FF5A36");
  FakeDrawer fake;
  // Held from the start, so that the queue can be counted before the first draw ends.
  fake.hold = true;
  {
    TemplateThumbnails thumbs(cache, "9", fake.draw());
    for (const auto& t : list) thumbs.request(t, brand);
    // Asked again while queued or being drawn: not queued twice.
    thumbs.request(list[1], brand);
    EXPECT_TRUE(thumbs.rendering());
    // Three templates were asked for: one is being drawn and two wait. The repeated request for
    // "b" must not make it three.
    EXPECT_EQ(thumbs.queued(), 2u);
    // Has to come before the wait, since a held draw would keep the thumbnails busy until the
    // timeout.
    fake.hold = false;
    ASSERT_TRUE(waitIdle(thumbs));
    EXPECT_EQ(fake.draws, 3);
    EXPECT_EQ(fake.mostAtOnce, 1) << "one page at a time";
    EXPECT_EQ(fake.drawn, (std::vector<std::string>{"a", "b", "c"})) << "first asked, first drawn";
    for (const auto& t : list) {
      ASSERT_TRUE(thumbs.image(t.id)) << t.id;
      EXPECT_EQ(thumbs.image(t.id)->size(), QSize(480, 270));
      EXPECT_TRUE(fs::is_regular_file(cache / (t.id + "-FF5A36-9.png")));
    }
    // The picture is already in memory, so the request ends without touching the queue.
    thumbs.request(list[0], brand);
    EXPECT_FALSE(thumbs.rendering()) << "a shown picture is not drawn again";
  }
  // A later start: every picture from its file, no page drawn.
  TemplateThumbnails again(cache, "9", fake.draw());
  for (const auto& t : list) again.request(t, brand);
  // Checked right after the requests and without waiting: files that exist are read within the
  // request itself.
  EXPECT_FALSE(again.rendering());
  EXPECT_EQ(fake.draws, 3);
  for (const auto& t : list) EXPECT_TRUE(again.image(t.id)) << t.id;

  // A palette differing only in primary colour or font shares the files; another
  // accent empties the pictures and draws anew; a torn file is drawn again.
  again.request(list[0], paletteOf("#000000", "#FF5A36", "Inter"));
  // The palette differs but the accent is the same, so the file name is the same and "a" is read
  // back at once. The other pictures held in memory are dropped all the same, until they are asked
  // for again.
  EXPECT_FALSE(again.rendering());
  EXPECT_TRUE(again.image("a"));
  EXPECT_FALSE(again.image("b")) << "emptied for the other palette";
  // The file exists under the right name but cannot be read as an image, so its presence alone
  // must not count as a picture.
  writeFileAtomically(cache / "b-FF5A36-9.png", "not a picture");
  again.request(list[1], paletteOf("#000000", "#FF5A36", "Inter"));
  ASSERT_TRUE(waitIdle(again));
  // Three draws by the first object and one for the damaged file. The pixel below shows that the
  // new picture was loaded.
  EXPECT_EQ(fake.draws, 4);
  EXPECT_EQ(again.image("b")->pixelColor(0, 0), QColor("#FF5A36"));
  // A new build reads no old file.
  TemplateThumbnails newer(cache, "10", fake.draw());
  // The accent is unchanged and only the build went from 9 to 10, which gives another file name
  // and so a fifth draw.
  newer.request(list[2], brand);
  ASSERT_TRUE(waitIdle(newer));
  EXPECT_EQ(fake.draws, 5);
}

// Keeps a draw in the air while the palette changes, to show what happens to its result and to the
// requests behind it.
TEST(TemplateThumbnails, APaletteChangeDuringADrawAndAFailedPage) {
  testing::ensureOffscreenApplication();
  ScratchFolder folder;
  const fs::path cache = folder / "gallery";
  const auto first = paletteOf("#FFFFFF", "#112233"), second = paletteOf("#FFFFFF", "#445566");
  FakeDrawer fake;
  fake.hold = true;
  // Set before the first request, as the drawer reads it without a lock.
  fake.refuse = {"broken"};
  TemplateThumbnails thumbs(cache, "1", fake.draw());
  thumbs.request(templateOf("a", "A"), first);
  thumbs.request(templateOf("broken", "A"), first);
  // Gives the first draw time to start with the old palette; "broken" is still waiting behind it.
  QTest::qWait(20);
  // While "a" is drawn in the first palette, the edit's palette changes.
  thumbs.request(templateOf("c", "A"), second);
  fake.hold = false;
  ASSERT_TRUE(waitIdle(thumbs));
  // The file name carries the accent the draw began with, so the late picture is stored where a
  // return to that palette will find it.
  EXPECT_TRUE(fs::is_regular_file(thumbs.cacheFile(templateOf("a", "A"), first))) << "written";
  EXPECT_FALSE(thumbs.image("a")) << "but not shown in the other palette";
  EXPECT_TRUE(thumbs.image("c"));
  // The queued ones took the new palette; the page that failed left no picture and no file.
  EXPECT_FALSE(thumbs.image("broken"));
  // Looked for under the second palette, because the waiting request was moved to it before it was
  // drawn.
  EXPECT_FALSE(fs::exists(thumbs.cacheFile(templateOf("broken", "A"), second)));
  EXPECT_EQ(thumbs.queued(), 0u);
  // Asked again, both are tried once more.
  thumbs.request(templateOf("a", "A"), second);
  thumbs.request(templateOf("broken", "A"), second);
  ASSERT_TRUE(waitIdle(thumbs));
  EXPECT_TRUE(thumbs.image("a"));
  // "a", "broken" and "c" make three draws, and the second try of "a" and "broken" makes five. A
  // refused draw is not remembered as done.
  EXPECT_EQ(fake.draws, 5);
}

// Lays the page out in a sidebar as wide as the editor's default.
void showInSidebar(QWidget& page, int width = 336) {
  page.resize(width, 1400);
  page.show();
  QApplication::processEvents();
  // Cuts the page to the height its content needs at this width, with the size hint for a widget
  // that reports no height for a width.
  page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width) : page.sizeHint().height());
  QApplication::processEvents();
}

// Uses four templates in alternating categories, so grouping and order can be told apart from
// plain list order.
TEST(GalleryGraphics, TilesGroupByCategoryAndShowTheirPictures) {
  GalleryFixture f;
  ScratchFolder folder;
  FakeDrawer fake;
  fake.refuse = {"b2"};
  TemplateThumbnails thumbs(folder / "gallery", "1", fake.draw());
  // A category that comes back later in the list is one group.
  const std::vector<CompositionTemplate> list{templateOf("a1", "Titles"), templateOf("b1", "Stats"),
                                              templateOf("a2", "Titles"), templateOf("b2", "Stats")};
  // The section gets the thumbnails by reference and asks for pictures when its tiles are painted,
  // which is why nothing is requested here by hand.
  GraphicTemplatesSection page(*f.model, f.registry.get(), thumbs, list);
  showInSidebar(page);
  ASSERT_EQ(page.captions().size(), 2u);
  EXPECT_EQ(page.captions()[0]->text(), QStringLiteral("TITLES"));
  EXPECT_EQ(page.captions()[1]->text(), QStringLiteral("STATS"));
  // "a2" stands after "b1" in the list but must lie above the second caption, that is, inside the
  // first group.
  EXPECT_LT(page.tile("a2")->mapTo(&page, QPoint()).y(), page.captions()[1]->mapTo(&page, QPoint()).y());
  EXPECT_EQ(page.tile("a1")->mapTo(&page, QPoint()).y(), page.tile("a2")->mapTo(&page, QPoint()).y())
      << "side by side in their group";
  EXPECT_EQ(page.tile("b1")->toolTip(), QStringLiteral("About b1"));
  // Painted tiles ask for their pictures; without a palette they are the brand's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.draws == 4 && !thumbs.rendering(); }, 10000));
  // The take has no palette, hence "brand" in the name. The wait above needs both conditions,
  // because a draw is counted before its file is written.
  EXPECT_TRUE(fs::is_regular_file(folder / "gallery" / "a1-brand-1.png"));
  QTest::qWait(300);  // the pictures fade in
  const QImage shot = testing::render(page);
  const GalleryTile* drawn = page.tile("a1");
  const GalleryTile* refused = page.tile("b2");
  const QPoint inDrawn = drawn->mapTo(&page, drawn->pictureRect().center().toPoint());
  const QPoint inRefused = refused->mapTo(&page, refused->pictureRect().center().toPoint());
  // The drawer's colour for no palette, with a small tolerance for scaling and painting.
  EXPECT_TRUE(testing::near(shot.pixelColor(inDrawn), QColor(Qt::darkCyan), 4));
  EXPECT_LT(shot.pixelColor(inRefused).red(), 50) << "a page that fails keeps the grey ground";
  testing::saveScreenshot(page, "gallery-graphics-pictures");
}

// Uses the application's own template list and tools; the drawer is only there so that the tiles
// can be painted. The second half shows that a failed add leaves document and undo stack alone.
TEST(GalleryGraphics, AddsATemplateAtThePlayheadAsOneStep) {
  GalleryFixture f;
  ScratchFolder folder;
  FakeDrawer fake;
  TemplateThumbnails thumbs(folder / "gallery", "1", fake.draw());
  // Calling `front()` on an empty list would be undefined, so this stops the test first.
  ASSERT_FALSE(builtInTemplates().empty());
  GraphicTemplatesSection page(*f.model, f.registry.get(), thumbs, builtInTemplates());
  showInSidebar(page);
  // A time away from zero, so that an add that ignored the playhead would show in the anchor.
  f.model->seek(2500);
  const CompositionTemplate& chosen = builtInTemplates().front();
  GalleryTile* tile = page.tile(chosen.id);
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton, {}, tile->pictureRect().center().toPoint());
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_TRUE(page.errorLine()->isHidden());
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), QStringLiteral("Add Graphic"));
  std::optional<TrackItem> added;
  // The fixture's timeline has no composition of its own, so the item found is the new one.
  for (const TrackItem& item : f.document().allItems())
    if (item.kind == TrackItem::Kind::composition) added = item;
  ASSERT_TRUE(added);
  EXPECT_EQ(added->templateID, chosen.id);
  // Anchored to a time in the finished video, not to a moment of the recording.
  EXPECT_EQ(added->anchor.kind, Anchor::Kind::output);
  EXPECT_NEAR(added->anchor.ms, 2500, 1);
  EXPECT_NEAR(added->durationMs, chosen.defaultDurationMs, 1);

  // A template the tool no longer knows: its sentence under the header, nothing
  // changed, until the next add succeeds.
  page.add("gone");
  // A failed add also ends the busy state, so the same wait serves both outcomes.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_FALSE(page.errorLine()->isHidden());
  EXPECT_EQ(page.errorLine()->text(), QStringLiteral("No template \"gone\". See list_composition_templates."));
  EXPECT_EQ(f.undo.count(), 1);
  showInSidebar(page);
  testing::saveScreenshot(page, "gallery-graphics-error");
  page.add(chosen.id);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.pageState().busy(); }));
  EXPECT_TRUE(page.errorLine()->isHidden());
  // One step from the click and one from the last add; the failed one in between left none.
  EXPECT_EQ(f.undo.count(), 2);
}

// The one test here that runs the real page renderer, a separate program. It checks files,
// pictures and one colour rather than exact pixels.
TEST(GalleryGraphics, ThePageRendererDrawsTheTemplatesInTheEditsColours) {
  const fs::path program = BV_BINARY_DIR "/apps/brevanto/brevanto-web";
  // The program is an optional part of the build, so its absence skips the test instead of failing
  // it.
  if (!fs::is_regular_file(program)) GTEST_SKIP() << "the page renderer is not built";
  GalleryFixture f;
  ScratchFolder folder;
  PageRendering rendering;
  rendering.program = program;
  TemplateThumbnails thumbs(folder / "gallery", "1", templatePictureDrawer(rendering));
  std::vector<CompositionTemplate> list;
  // An id that is not built in would be left out without a word; the size check after the loop
  // turns that into a failure.
  for (const char* id : {"title-card", "lower-third", "accent-title", "big-number"})
    if (const auto* t = builtInTemplate(id)) list.push_back(*t);
  ASSERT_EQ(list.size(), 4u);
  EditDocument edit = f.document();
  edit.palette = paletteOf("#FFFFFF", "#FF5A36");
  // Puts the palette in place before the section exists, so the first painted tiles already ask
  // for pictures with this accent.
  f.model->setDocument(edit);
  GraphicTemplatesSection page(*f.model, f.registry.get(), thumbs, list);
  showInSidebar(page);
  // "big-number" is the last in the list, and waiting for idle as well covers the others. The
  // limit is a minute because real pages are rendered one after another.
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbs.image("big-number") && !thumbs.rendering(); }, 60000));
  for (const auto& t : list) {
    ASSERT_TRUE(thumbs.image(t.id)) << t.id;
    EXPECT_TRUE(fs::is_regular_file(folder / "gallery" / (t.id + "-FF5A36-1.png"))) << t.id;
  }
  // The accent band is drawn in the palette's accent.
  const QImage& band = *thumbs.image("accent-title");
  bool accent = false;
  // Goes down the middle column, x 240 of 480, in steps of four pixels until the accent turns up,
  // so the test does not depend on where the band lies. The tolerance of 12 allows for smoothing.
  for (int y = 0; y < band.height() && !accent; y += 4)
    accent = testing::near(band.pixelColor(240, y), QColor("#FF5A36"), 12);
  EXPECT_TRUE(accent);
  QTest::qWait(300);
  testing::saveScreenshot(page, "gallery-graphics-rendered");
}

// Goes through the whole panel, from a click on the chip to the templates section inside the page
// it opens.
TEST(GalleryGraphics, TheGraphicsChipOpensTheTemplates) {
  GalleryFixture f;
  GalleryPanel panel(*f.model, f.state, f.registry.get(), nullptr);
  panel.resize(336, 900);
  panel.show();
  QApplication::processEvents();
  GalleryChip* chip = panel.chip(GallerySection::graphics);
  ASSERT_TRUE(chip);
  QTest::mouseClick(chip, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(panel.section(), GallerySection::graphics);
  EXPECT_TRUE(chip->isOn());
  // Found by its type within the current page, so the page must really contain the section and not
  // just carry the name.
  ASSERT_TRUE(panel.page()->findChild<GraphicTemplatesSection*>());
  EXPECT_EQ(panel.page()->objectName(), QStringLiteral("galleryPage:graphics"));
  testing::saveScreenshot(panel, "gallery-graphics-chip");
}

// A registry double: the application's tools with make_map_scene and
// suggest_map_beats standing in, each call recorded; or, with `withMaps` false,
// without the map tools at all.
struct MapTools {
  // Name and arguments in the order the calls came, failed ones included.
  std::vector<std::pair<std::string, Json>> calls;
  // What the suggestion tool returns. It starts as an empty list, which stands for "nothing
  // found".
  Json suggestions = Json::array();
  // While it holds a sentence, both tools throw it as their error; reset it to let them work
  // again.
  std::optional<std::string> fail;

  // The tools keep a pointer to this object and the project lookup keeps a reference to `f`, so
  // both must outlive the returned registry.
  std::unique_ptr<ToolRegistry> registry(GalleryFixture& f, bool withMaps = true) {
    ToolRegistry::Environment tools;
    tools.families = toolFamilies(f.host);
    // Sets the family under this name, replacing an entry already there, and leaves the other
    // families as they are. With `withMaps` false the family is empty, so neither map tool is
    // registered.
    tools.families["mapTools"] = [this, withMaps](ToolRegistry&) {
      std::vector<AgentTool> list;
      if (!withMaps) return list;
      AgentTool make;
      make.name = "make_map_scene";
      make.title = "Map";
      make.properties = {{"project", {{"type", "string"}}}};
      make.run = [this](Json arguments) -> QCoro::Task<ToolValue> {
        // Recorded before the failure check, so the test can look at the arguments of a call that
        // failed.
        calls.emplace_back("make_map_scene", arguments);
        // Thrown inside a coroutine, so the error reaches whoever awaits the tool, as a real
        // tool's failure would.
        if (fail) throw ToolError(*fail);
        co_return Json("Added a map.");
      };
      AgentTool suggest;
      suggest.name = "suggest_map_beats";
      suggest.title = "Map moments";
      suggest.readOnly = true;
      suggest.properties = {{"project", {{"type", "string"}}}};
      suggest.run = [this](Json arguments) -> QCoro::Task<ToolValue> {
        calls.emplace_back("suggest_map_beats", arguments);
        if (fail) throw ToolError(*fail);
        // Returns a copy, so the list stays in place for further searches.
        Json found = suggestions;
        co_return found;
      };
      list.push_back(make);
      list.push_back(suggest);
      return list;
    };
    tools.resolveProject = [&f](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(f.host, arguments, call).url;
    };
    return std::make_unique<ToolRegistry>(std::move(tools));
  }
};

// Takes one maps section through a route, a comparison with a failing tool, and the suggestions.
// The settings chosen early, above all the "paper" look, are expected again near the end.
TEST(GalleryGraphics, MapsSendEachKindsArgumentsAndUseSuggestions) {
  GalleryFixture f;
  MapTools fake;
  auto registry = fake.registry(f);
  std::map<std::string, QVariant> settings;
  // Backed by a plain map. A key that was not written gives an invalid QVariant, so the section
  // falls back to its defaults, "route" and "blueprint-dark".
  EditorWindowState state({[&](std::string_view key) {
                             const auto it = settings.find(std::string(key));
                             return it == settings.end() ? QVariant() : it->second;
                           },
                           [&](std::string_view key, const QVariant& value) { settings[std::string(key)] = value; }});
  // The page shows the maps only once their tool is registered.
  {
    MapTools none;
    auto noMaps = none.registry(f, false);
    GalleryPanel without(*f.model, state, noMaps.get(), nullptr);
    // Set after the first panel was built, which has to follow the change; the second panel reads
    // it when it is made.
    state.setGallerySection(QStringLiteral("graphics"));
    EXPECT_FALSE(without.page()->findChild<MapsSection*>());
    GalleryPanel with(*f.model, state, registry.get(), nullptr);
    EXPECT_TRUE(registry->contains("make_map_scene"));
    EXPECT_EQ(with.section(), GallerySection::graphics);
    EXPECT_TRUE(with.page()->findChild<MapsSection*>());
  }
  MapsSection maps(*f.model, registry.get(), state);
  showInSidebar(maps);
  EXPECT_EQ(maps.kind(), "route");
  EXPECT_EQ(maps.style(), "blueprint-dark");
  ASSERT_EQ(maps.swatches().size(), MapStyle::all().size());
  EXPECT_EQ(maps.placesField()->placeholderText(), QStringLiteral("Lisbon \u2192 New York \u2192 Tokyo"));
  // Without a place there is nothing to send, so the button waits for text in the field.
  EXPECT_FALSE(maps.addButton()->isEnabled());
  EXPECT_TRUE(maps.travellerMenu()->isVisible());
  testing::saveScreenshot(maps, "gallery-maps-empty");

  f.model->seek(1500);
  // Mixes the typed "->" with the real arrow; both must split the text, giving three places
  // without the surrounding spaces.
  maps.placesField()->setText(QStringLiteral("Lisbon -> New York \u2192 Tokyo"));
  maps.travellerMenu()->setCurrentIndex(2);  // past "Just the line" and the divider
  EXPECT_TRUE(maps.addButton()->isEnabled());
  QTest::mouseClick(maps.swatches()[8], Qt::LeftButton);
  // Swatch 8 is "paper", and the click is stored at once, before a map is added.
  EXPECT_EQ(settings["galleryMapStyle"].toString(), QStringLiteral("paper"));
  QTest::mouseClick(maps.addButton(), Qt::LeftButton);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !maps.busy(); }));
  ASSERT_EQ(fake.calls.size(), 1u);
  Json sent = fake.calls[0].second;
  // The project path depends on the scratch folder, so it is checked by itself and taken out
  // before the rest is compared as a whole.
  EXPECT_EQ(sent["project"], f.url.string());
  sent.erase("project");
  // Comparing the whole object also catches arguments that should not be there. Index 2 of the
  // menu is the first figure, as two entries stand before it. The time is read from the model,
  // which may place the playhead at a frame near 1500 ms.
  EXPECT_EQ(sent, (Json{{"kind", "route"},
                        {"style", "paper"},
                        {"output_ms", f.model->currentTimeMs()},
                        {"traveler", TravelFigure::all()[0].id},
                        {"places", {"Lisbon", "New York", "Tokyo"}}}));
  EXPECT_TRUE(maps.errorLine()->isHidden());

  // Compare: values by name, no traveller; a failing tool's sentence stays shown.
  maps.setKind("choropleth");
  EXPECT_EQ(settings["galleryMapKind"].toString(), QStringLiteral("choropleth"));
  EXPECT_FALSE(maps.travellerMenu()->isVisible());
  EXPECT_EQ(maps.placesField()->placeholderText(), QStringLiteral("India 42, Brazil 18, Japan 12"));
  maps.placesField()->setText(QStringLiteral("India 42, Brazil 18"));
  fake.fail = "A choropleth needs `values` by country or US state name.";
  // Return in the field must do the same as the button.
  QTest::keyClick(maps.placesField(), Qt::Key_Return);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !maps.busy(); }));
  // The text is split into names and numbers: "India 42, Brazil 18" becomes two entries with the
  // values 42 and 18.
  EXPECT_EQ(fake.calls.back().second["values"], (Json{{"India", 42.0}, {"Brazil", 18.0}}));
  EXPECT_FALSE(fake.calls.back().second.contains("traveler"));
  EXPECT_FALSE(maps.errorLine()->isHidden());
  EXPECT_EQ(maps.errorLine()->text().toStdString(), *fake.fail);
  showInSidebar(maps);
  testing::saveScreenshot(maps, "gallery-maps-error");

  // Suggestions: none found says so; found ones are rows placed where they were said.
  fake.fail.reset();
  maps.findMoments();
  // The list of suggestions is still empty here, so the search succeeds and only the line about no
  // places appears, not an error.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !maps.busy(); }));
  EXPECT_TRUE(maps.errorLine()->isHidden());
  EXPECT_FALSE(maps.noPlacesLine()->isHidden());
  // The first entry carries ready arguments for the map tool, with a time of 82700 that differs
  // from the 83000 beside it, so the test can tell which one is sent. The second has no arguments.
  fake.suggestions =
      Json::array({Json{{"kind", "route"},
                        {"places", {"Lisbon", "Tokyo"}},
                        {"said", "we flew from Lisbon to Tokyo"},
                        {"source_ms", 83000},
                        {"make_map_scene",
                         {{"kind", "route"}, {"places", {"Lisbon", "Tokyo"}}, {"style", "x"}, {"source_ms", 82700}}}},
                   Json{{"kind", "pins"}, {"places", {"Austin"}}, {"said", "Austin"}}});
  maps.findMoments();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !maps.busy(); }));
  EXPECT_TRUE(maps.noPlacesLine()->isHidden());
  ASSERT_EQ(maps.suggestionRows().size(), 2u);
  showInSidebar(maps);
  testing::saveScreenshot(maps, "gallery-maps-suggestions");
  // Earlier calls are in the list too, so the next checks count from here.
  const std::size_t before = fake.calls.size();
  QTest::mouseClick(maps.suggestionRows()[1], Qt::LeftButton);
  EXPECT_EQ(fake.calls.size(), before) << "a suggestion without arguments does nothing";
  QTest::mouseClick(maps.suggestionRows()[0], Qt::LeftButton);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !maps.busy(); }));
  ASSERT_EQ(fake.calls.size(), before + 1);
  Json used = fake.calls.back().second;
  used.erase("project");
  // The arguments are passed on as suggested, 82700 included, except that the style "x" gives way
  // to "paper", chosen earlier. With a source time present, no `output_ms` is added.
  EXPECT_EQ(used, (Json{{"kind", "route"}, {"places", {"Lisbon", "Tokyo"}}, {"style", "paper"}, {"source_ms", 82700}}))
      << "the chosen look over the suggestion's, and no playhead";
  // A failed search keeps the suggestions shown.
  fake.fail = "No transcript yet.";
  maps.findMoments();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !maps.busy(); }));
  // The rows come from the last search that worked; an error is shown beside them and does not
  // empty the list.
  EXPECT_EQ(maps.suggestionRows().size(), 2u);
  EXPECT_EQ(maps.errorLine()->text(), QStringLiteral("No transcript yet."));
}

}  // namespace
}  // namespace brevanto
