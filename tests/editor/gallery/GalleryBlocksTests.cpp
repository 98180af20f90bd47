// The Graphics page's community blocks: the category chips in code-point order, the
// blocks of the canvas's shape first, each tile's preview and subtitle, and a click
// that downloads the block from a stand-in registry and adds it at the playhead as
// one step, or shows the download's sentence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "GalleryFixture.h"
#include "design/GalleryChip.h"
#include "editor/EditorWindowState.h"
#include "editor/gallery/GallerySections.h"
#include "editor/gallery/GalleryTools.h"
#include "support/SseStandIn.h"
#include "tools/CommunityBlockStore.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::GalleryFixture;
using testing::SseFixture;
using testing::SseStandIn;

// Only id, category and shape differ between blocks, as these are what the sorting and filtering
// look at. The title and summary are built from the id, so the expected texts below can be read
// off it.
CommunityBlock block(std::string id, std::string category, std::int64_t w, std::int64_t h) {
  CommunityBlock b;
  b.id = std::move(id);
  b.title = "Block " + b.id;
  b.summary = "The " + b.id + " block";
  b.author = "Ann";
  b.category = std::move(category);
  b.width = w, b.height = h;
  b.durationSeconds = 3;
  return b;
}

// The list mixes wide, tall and square blocks on purpose: the expected orders below depend on this
// sequence, because blocks of the same shape group keep it. The lowercase "chat" is there for the
// category sort.
CommunityCatalog catalogAt(const std::string& source) {
  CommunityCatalog c;
  c.source = source;
  c.license = "Apache-2.0";
  c.blocks = {block("wide", "Social", 1920, 1080), block("tall", "Social", 1080, 1920),
              block("square", "chat", 1080, 1080), block("ticker", "Lower thirds", 1920, 1080),
              block("phone", "Mock UI", 1080, 1920)};
  return c;
}

// Wraps a whole body and status as one scripted reply of the local server.
SseFixture answer(std::string body, int status = 200) { return SseFixture::file(std::move(body), status, "text/html"); }

// Returns the ids in the order the section holds its tiles, so a comparison covers both the filter
// and the order.
std::vector<std::string> ids(const CommunityBlocksSection& page) {
  std::vector<std::string> out;
  for (const auto& entry : page.tiles()) out.push_back(entry.first);
  return out;
}

// The first layout at a fixed height lets the size hint settle; the page is then given just the
// height it asks for.
void show(QWidget& page) {
  page.resize(336, 900);
  page.show();
  QApplication::processEvents();
  page.resize(336, page.sizeHint().height());
  QApplication::processEvents();
}

// Checks the plain functions without a window. In code-point order capitals come before small
// letters, so "chat" follows "Social" where a dictionary order would put it first.
TEST(GalleryBlocks, TheRulesOrderCategoriesAndPutTheCanvassShapeFirst) {
  const CommunityCatalog c = catalogAt("https://raw.githubusercontent.com/o/r/main/blocks");
  EXPECT_EQ(Gallery::blockCategories(c.blocks),
            (std::vector<std::string>{"Lower thirds", "Mock UI", "Social", "chat"}));
  // The function under test returns pointers into `c.blocks`, so the catalogue has to stay alive
  // and unchanged while they are read; only the ids are copied out.
  auto order = [&](const std::string& category, bool tall) {
    std::vector<std::string> out;
    for (const CommunityBlock* b : Gallery::shownBlocks(c.blocks, category, tall)) out.push_back(b->id);
    return out;
  };
  using V = std::vector<std::string>;
  // On a wide canvas the wide blocks lead, the square one among them, and the tall ones follow,
  // both groups in catalogue order. The next line is the same split with the groups swapped.
  EXPECT_EQ(order("All", false), (V{"wide", "square", "ticker", "tall", "phone"}));
  EXPECT_EQ(order("All", true), (V{"tall", "phone", "wide", "square", "ticker"}));
  EXPECT_EQ(order("Social", true), (V{"tall", "wide"}));
  EXPECT_EQ(order("social", false), V{}) << "letter case counts";
  // 1080 by 1920 reduces to 9:16. Wide and square blocks show the author alone.
  EXPECT_EQ(Gallery::blockSubtitle(c.blocks[1]), "9:16 \u00B7 Ann");
  EXPECT_EQ(Gallery::blockSubtitle(c.blocks[2]), "Ann") << "a square block is wide";
}

// Follows one section through a stored category that is gone, a pick, a successful add, a failed
// add and a filter. The canvas is vertical, so tall blocks are expected first throughout.
TEST(GalleryBlocks, ChipsFilterTilesFollowTheCanvasAndAClickAddsTheBlockAsOneStep) {
  GalleryFixture f(true, CanvasStyle::Aspect::vertical);
  SseStandIn server;
  const std::string page =
      "<!doctype html><html><body><div data-composition-id=\"tall\" data-duration=\"3\"></div></body></html>";
  // The replies are used in order: the first download gets the page, the second a 404. An
  // additional request before the click on "tall" would shift them and break both halves of the
  // test.
  server.script({answer(page), answer("missing", 404)});
  testing::ScratchFolder folder;
  CommunityBlockStore store({catalogAt(server.address("/registry")), folder.path() / "blocks", {}});
  // The section is handed only the catalogue; the store that does the downloading reaches the
  // tools through the host.
  f.host.blocks = &store;
  // A preview picture for one block: drawn over the grey ground.
  const fs::path preview = folder.path() / "block-tall.jpg";
  QImage picture(320, 180, QImage::Format_RGB32);
  picture.fill(QColor(20, 120, 220));
  ASSERT_TRUE(picture.save(QString::fromStdString(preview.string())));
  // The setting as stored: a category no block carries.
  QVariant stored = QStringLiteral("Gone");
  // Reads and writes go to one variable whatever the key, so the test sees at once what the
  // section stored.
  EditorWindowState window(
      {[&](std::string_view) { return stored; }, [&](std::string_view, const QVariant& value) { stored = value; }});
  CommunityBlocksSection section(*f.model, f.registry.get(), window, store.catalog(),
                                 [&](const CommunityBlock& b) -> std::optional<fs::path> {
                                   // Only "tall" has a preview, which leaves the other tiles to
                                   // show their plain ground.
                                   if (b.id == "tall") return preview;
                                   return std::nullopt;
                                 });
  // A stored category no block carries: no chip on and no tiles, until one is picked.
  ASSERT_EQ(section.chips().size(), 5u);
  EXPECT_EQ(section.chips()[0]->text(), QStringLiteral("All"));
  EXPECT_EQ(section.chips()[4]->text(), QStringLiteral("chat"));
  for (const GalleryChip* chip : section.chips()) EXPECT_FALSE(chip->isOn());
  EXPECT_TRUE(section.tiles().empty());
  QTest::mouseClick(section.chips()[0], Qt::LeftButton);
  EXPECT_TRUE(section.chips()[0]->isOn());
  EXPECT_EQ(stored.toString(), QStringLiteral("All"));
  EXPECT_EQ(ids(section), (std::vector<std::string>{"tall", "phone", "wide", "square", "ticker"}));
  EXPECT_EQ(section.tile("tall")->subtitle(), QStringLiteral("9:16 \u00B7 Ann"));
  EXPECT_EQ(section.tile("tall")->toolTip(), QStringLiteral("The tall block"));
  // The tiles need a real layout before the grab, since the sample points are mapped from their
  // positions.
  show(section);
  const QImage shot = section.grab().toImage();
  const GalleryTile* tall = section.tile("tall");
  const GalleryTile* phone = section.tile("phone");
  const QPoint inTall = tall->mapTo(&section, tall->pictureRect().center().toPoint());
  const QPoint inPhone = phone->mapTo(&section, phone->pictureRect().center().toPoint());
  // The picture was filled with a blue of 220; the wide margin allows for JPEG loss and scaling.
  // The plain ground stays below 60.
  EXPECT_GT(shot.pixelColor(inTall).blue(), 180) << "the preview picture";
  EXPECT_LT(shot.pixelColor(inPhone).blue(), 60) << "no preview: the grey ground";
  testing::saveScreenshot(section, "gallery-blocks-all");

  // A click downloads the block, adds it at the playhead and credits its author.
  f.model->seek(1500);
  QTest::mouseClick(section.tile("tall"), Qt::LeftButton, {}, tall->pictureRect().center().toPoint());
  ASSERT_TRUE(GalleryFixture::settle([&] { return !section.pageState().busy(); }));
  EXPECT_TRUE(section.errorLine()->isHidden()) << section.errorLine()->text().toStdString();
  EXPECT_EQ(f.undo.count(), 1);
  std::optional<TrackItem> added;
  // The fixture's document starts without a composition, so the one found here is the block just
  // added.
  for (const TrackItem& item : f.document().allItems())
    if (item.kind == TrackItem::Kind::composition) added = item;
  ASSERT_TRUE(added);
  EXPECT_NEAR(added->anchor.ms, 1500, 1);
  EXPECT_EQ(added->credit, "\u201CBlock tall\u201D by Ann, HyperFrames registry (Apache-2.0)");

  // A download that fails: its sentence under the chips, the project unchanged.
  section.add("phone");
  // Takes the 404 from the script. The expected sentence names the file, which is the block's id
  // with ".html".
  ASSERT_TRUE(GalleryFixture::settle([&] { return !section.pageState().busy(); }));
  EXPECT_EQ(section.errorLine()->text(),
            QStringLiteral("Couldn't download phone.html from the HyperFrames registry. Check the connection and try "
                           "again."));
  EXPECT_EQ(f.undo.count(), 1);
  show(section);
  testing::saveScreenshot(section, "gallery-blocks-error");

  // A chip filters the grid, the canvas's shape still first.
  QTest::mouseClick(section.chips()[3], Qt::LeftButton);
  // Chips run All, Lower thirds, Mock UI, Social, chat, so index 3 is Social. Its blocks are wide
  // and tall in the catalogue, and the vertical canvas turns them round.
  EXPECT_EQ(ids(section), (std::vector<std::string>{"tall", "wide"}));
}

}  // namespace
}  // namespace brevanto
