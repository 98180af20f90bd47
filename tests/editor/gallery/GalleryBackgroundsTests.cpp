// The gallery's Backgrounds page on the offscreen platform with the application's
// real tools: every tile sets the backdrop through set_background as one
// "Background" step and is then marked current, photos come from stand-ins of the
// open-media sources on 127.0.0.1 (Pexels left out without its key), an empty
// search and a failing one say so under the heading, and a chosen photo is fetched
// and becomes the backdrop. Screenshots of each state.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLineEdit>
#include <QTest>

#include "GalleryFixture.h"
#include "assistant/ToolRegistry.h"
#include "editor/gallery/BackgroundsSection.h"
#include "support/ServiceStandIn.h"
#include "support/VoiceStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::GalleryFixture;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;
using Backdrop = CanvasStyle::Backdrop;

// Photo sources on a stand-in: Openverse answers two photos (slowly), Commons one,
// Pexels would answer one but has no key; every picture is a small PNG.
class PhotoSources {
 public:
  // The search answers embed the address of `files`, so both servers must be up before this body
  // runs; as members they are. The handlers copy `base`, because they run long after this
  // constructor has returned.
  PhotoSources() {
    // The pictures come over https, as the downloads take no other.
    const std::string base = files.address();
    // The query text picks the Openverse answer: "nothing" gives an empty result list, "broken" a
    // 502, and other text the two photos o1 and o2.
    standIn.answer("/v1/images/", [base](const VoiceRequest& request) {
      if (request.path.find("q=nothing") != std::string::npos)
        return VoiceAnswer{200, "application/json", R"({"results": []})", {}};
      if (request.path.find("q=broken") != std::string::npos) return VoiceAnswer{502, "application/json", "{}", {}};
      const std::string body = R"({"results": [
          {"id": "o1", "url": ")" +
                               base + R"(/pic/o1.png", "thumbnail": ")" + base + R"(/pic/t-o1.png",
           "license": "cc0", "title": "Violet haze"},
          {"id": "o2", "url": ")" +
                               base + R"(/pic/o2.png", "thumbnail": ")" + base + R"(/pic/t-o2.png",
           "license": "by", "license_version": "4.0", "title": "Soft waves"}]})";
      // The 80 ms delay lets the Commons answer, which has none, arrive first. The first test
      // relies on this when it takes the photo at index 0 to be the Commons one.
      return VoiceAnswer{200, "application/json", body, std::chrono::milliseconds(80)};
    });
    // Here the words are looked for anywhere in the path, not behind a "q=" as above. Both sources
    // must react to the same two words, otherwise "nothing" would still bring a photo and "broken"
    // would fail only in part.
    standIn.answer("/w/api.php", [base](const VoiceRequest& request) {
      if (request.path.find("broken") != std::string::npos) return VoiceAnswer{500, "application/json", "{}", {}};
      if (request.path.find("nothing") != std::string::npos)
        return VoiceAnswer{200, "application/json", R"({"query": {"pages": []}})", {}};
      const std::string body = R"({"query": {"pages": [{"index": 1, "title": "File:Bokeh lights.png",
          "imageinfo": [{"url": ")" +
                               base + R"(/pic/c1.png", "mime": "image/png",
          "extmetadata": {"License": {"value": "cc0"}}}]}]}})";
      return VoiceAnswer{200, "application/json", body, {}};
    });
    const std::map<std::string, QColor> colours{
        {"o1", QColor("#7B5EA7")}, {"o2", QColor("#3A7CA5")}, {"c1", QColor("#E0A030")}};
    // Three colours under two prefixes make six pictures, for example /pic/o1.png and
    // /pic/t-o1.png. A full picture and its thumbnail share a colour, so a pixel of the chosen
    // backdrop tells which photo it came from.
    for (const auto& [name, colour] : colours)
      for (const std::string& prefix : {std::string("/pic/"), std::string("/pic/t-")}) {
        testing::TlsAnswer picture;
        picture.headers = {{"Content-Type", "image/png"}};
        picture.body = testing::pngBytes(colour);
        files.answer(prefix + name + ".png", picture);
      }
  }

  // The result keeps the `picked` pointer and reads it when the file tile is used, so a test can
  // change the answer between clicks. The pointed-to optional must therefore outlive the page, and
  // this object must too, since its servers answer the searches.
  BackgroundsSection::Environment environment(std::optional<std::string>* picked = nullptr) {
    BackgroundsSection::Environment e;
    const std::string base = standIn.baseURL();
    // The query is taken by value and the client is a local, so both live in the coroutine's frame
    // until the awaited search has ended. `base` is copied into the settings before the first
    // suspension.
    e.searchPhotos = [base](std::string query) -> QCoro::Task<std::vector<OpenMedia::Found>> {
      OpenMedia::Client::Environment sources;
      // Pexels is still in the list of providers asked below; the absent key alone is what keeps
      // it out of the results.
      sources.pexelsKey = [] { return std::optional<std::string>(); };
      sources.setting = [base](std::string_view) { return base; };
      OpenMedia::Client client(sources);
      using P = OpenMedia::Provider;
      auto asking =
          client.search(OpenMedia::Kind::image, std::move(query), std::vector<P>{P::openverse, P::pexels, P::commons},
                        false, BackgroundsSection::kPhotoLimit);
      co_return co_await std::move(asking);
    };
    // Without a pointer, or with an empty optional behind it, this acts like a file dialog that
    // was cancelled.
    e.pickFile = [picked](QWidget*) { return picked ? *picked : std::nullopt; };
    return e;
  }

  testing::ServiceStandIn files;
  VoiceStandIn standIn;
};

class GalleryBackgrounds : public ::testing::Test {
 protected:
  // Runs before the test body builds its fixture and page, so data and cache paths looked up
  // through these variables land in the scratch folder and not in the home of whoever runs the
  // tests.
  void SetUp() override {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((scratch.path() / "data").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((scratch.path() / "cache").string()));
  }
  void TearDown() override {
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }
  // Belongs to the test object, so the folder outlasts the fixture and page made inside the test
  // body.
  testing::ScratchFolder scratch;
};

// Works in two passes: the page is first laid out at a generous height, then cut to the height its
// content needs at this width. A widget without height-for-width returns a value that is not
// positive, and then the size hint is used. Call it again after the content changed, as the height
// is not followed.
void showInSidebar(QWidget& page, int width = 336) {
  page.resize(width, 2400);
  page.show();
  QApplication::processEvents();
  page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width) : page.sizeHint().height());
  QApplication::processEvents();
}

// Aims at the middle of the picture, not of the whole tile, so the press does not land on the
// title or subtitle.
void click(GalleryTile* tile) { QTest::mouseClick(tile, Qt::LeftButton, {}, tile->pictureRect().center().toPoint()); }

// Clicks through one tile of several kinds and compares document, undo stack and mark after each,
// then goes on to undo, an own file and a photo. The later parts build on the undo steps left by
// the earlier ones.
TEST_F(GalleryBackgrounds, EveryTileSetsTheBackdropAsOneStepAndIsThenCurrent) {
  GalleryFixture f;
  PhotoSources sources;
  std::optional<std::string> picked;
  BackgroundsSection page(*f.model, f.registry.get(), sources.environment(&picked));
  showInSidebar(page);
  // Two photos from Openverse and one from Commons make three.
  ASSERT_TRUE(GalleryFixture::settle([&] { return page.photos().size() == 3; })) << "photos load when shown";
  EXPECT_EQ(page.currentKey(), "dusk") << "a new take has the first gradient";
  // The photos arrived after the first layout and made the page longer, so it is sized again
  // before the screenshot.
  showInSidebar(page);
  QTest::qWait(200);  // thumbnails arrive
  testing::saveScreenshot(page, "gallery-backgrounds-start");

  struct Case {
    std::string key;
    Backdrop expected;
  };
  // The order matters at the end: "aurora" comes right before "none", so one undo after the loop
  // must lead back to aurora. The solid colour is its hex pairs over 255: 2C is 44, giving about
  // 0.173.
  const std::vector<Case> cases{
      {"ocean", Backdrop{Backdrop::Gradient{GradientPreset::ocean}}},
      {"#2C3E50", Backdrop{Backdrop::Solid{0x2C / 255.0, 0x3E / 255.0, 0x50 / 255.0}}},
      {"grid", Backdrop{Backdrop::Art{BackdropArt::grid}}},
      {"aurora", Backdrop{Backdrop::Art{BackdropArt::aurora}}},
      {"none", Backdrop{Backdrop::None{}}},
  };
  int steps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    GalleryTile* tile = page.tile(c.key);
    ASSERT_TRUE(tile);
    click(tile);
    // The tool runs asynchronously, so the document is compared only once the page is no longer
    // busy.
    ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
    EXPECT_EQ(f.document().canvas.backdrop, c.expected);
    // Going up by exactly one per click shows that a change is neither split into several steps
    // nor left off the stack. After the loop the count is 5.
    EXPECT_EQ(f.undo.count(), ++steps);
    EXPECT_EQ(f.undo.undoText(), QStringLiteral("Background"));
    EXPECT_TRUE(tile->isOn());
    EXPECT_EQ(page.currentKey(), c.key);
    EXPECT_TRUE(page.errorLine()->isHidden());
  }
  testing::saveScreenshot(page, "gallery-backgrounds-none-current");
  // Undo moves the mark back: it follows the document.
  f.undo.undo();
  EXPECT_TRUE(page.tile("aurora")->isOn());
  EXPECT_FALSE(page.tile("none")->isOn());

  // Your picture: the chosen file's plain path, never marked current; cancelling does nothing.
  page.pickPicture();
  // `picked` is still empty here, so the call above was a cancelled choice and no tool may have
  // started.
  EXPECT_FALSE(page.busy());
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // Folder and file name both contain a space, to show that the path is passed on plain, without
  // escaping.
  const fs::path file = f.folder.path() / "my pictures" / "desk shot.png";
  fs::create_directories(file.parent_path());
  image.save(QString::fromStdString(file.string()));
  // From here on the same callback returns a file, because it reads this variable on use.
  picked = file.string();
  click(page.tile("file"));
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  const auto* own = std::get_if<Backdrop::Image>(&f.document().canvas.backdrop.value);
  ASSERT_TRUE(own) << (page.error() ? *page.error() : "");
  // Only the end of the name is compared, because the stored file has something in front of the
  // chosen name.
  EXPECT_TRUE(own->path.ends_with("-desk shot.png"));
  EXPECT_FALSE(page.currentKey());
  EXPECT_FALSE(page.tile("file")->isOn());

  // A photo: handed to the registry's cache, fetched, and set by its id.
  const OpenMedia::Found photo = page.photos().at(0);
  EXPECT_EQ(photo.id(), "commons:Bokeh lights.png") << "the fastest source first";
  // The tile is found by the photo's id, here the source, a colon and the title without its
  // "File:" prefix.
  GalleryTile* photoTile = page.tile(photo.id());
  ASSERT_TRUE(photoTile);
  EXPECT_EQ(photoTile->subtitle(), QStringLiteral("Wikimedia Commons \u00B7 CC0"));
  click(photoTile);
  // Checked before events are processed again: the tile has to show its work from the click on,
  // and the photo must already be in the registry's cache for the tool to find it by id.
  EXPECT_TRUE(photoTile->isBusy());
  EXPECT_TRUE(f.registry->openMediaCache.contains(photo.id()));
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  ASSERT_TRUE(page.errorLine()->isHidden()) << page.errorLine()->text().toStdString();
  const auto* chosen = std::get_if<Backdrop::Image>(&f.document().canvas.backdrop.value);
  ASSERT_TRUE(chosen);
  // This is the colour the local server gives c1. PNG keeps colours exactly, so no tolerance is
  // needed.
  EXPECT_EQ(QImage(QString::fromStdString(chosen->path)).pixelColor(5, 5), QColor("#E0A030"));
  EXPECT_FALSE(photoTile->isOn()) << "photos are never marked current";
  // The loop left 5 steps. The undo kept the count at 5, the own file then replaced the undone
  // step, still 5, and the photo makes 6.
  EXPECT_EQ(f.undo.count(), 6);
}

TEST_F(GalleryBackgrounds, SearchesSayWhenNothingMatchesOrTheSourcesFail) {
  GalleryFixture f;
  PhotoSources sources;
  BackgroundsSection page(*f.model, f.registry.get(), sources.environment());
  showInSidebar(page);
  // Waiting for both conditions starts the next part from rest, so that `searching()` below can
  // only be true because of the Return key.
  ASSERT_TRUE(GalleryFixture::settle([&] { return page.photos().size() == 3 && !page.searching(); }));
  EXPECT_EQ(page.searchField()->text(), QStringLiteral("abstract background"));
  EXPECT_EQ(page.searchField()->placeholderText(), QStringLiteral("Search photos"));
  // The first request is the one the page sent by itself when shown, with the default words and
  // the space encoded as %20.
  const std::string first = sources.standIn.requestsTo("/v1/images/").at(0).path;
  EXPECT_NE(first.find("q=abstract%20background"), std::string::npos) << first;

  page.searchField()->setText("nothing");
  QTest::keyClick(page.searchField(), Qt::Key_Return);
  // Read straight after the key press, before the event loop can deliver an answer.
  EXPECT_TRUE(page.searching());
  showInSidebar(page);
  testing::saveScreenshot(page, "gallery-backgrounds-searching");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.searching(); }));
  EXPECT_TRUE(page.photos().empty());
  EXPECT_EQ(page.errorLine()->text(), QStringLiteral("No photos match."));
  EXPECT_FALSE(page.errorLine()->isHidden());

  page.searchField()->setText("broken");
  QTest::keyClick(page.searchField(), Qt::Key_Return);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.searching(); }));
  // Both sources fail here, Openverse with 502 and Commons with 500; the line is expected to carry
  // Openverse's sentence.
  EXPECT_EQ(page.errorLine()->text(), QStringLiteral("Openverse answered 502."));
  showInSidebar(page);
  testing::saveScreenshot(page, "gallery-backgrounds-search-failed");

  // A later successful change clears the line; a refused one shows the tool's sentence.
  page.setBackground(Json{{"gradient", "mint"}}, "mint");
  // The line still holds the failed search's sentence when this change starts, so finding it
  // hidden afterwards shows that a success clears it.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  EXPECT_TRUE(page.errorLine()->isHidden());
  page.setBackground(Json{{"gradient", "Mint"}}, "Mint");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  // Gradient names are matched with their letter case: "mint" was accepted, "Mint" is refused, and
  // the mark stays on the last change that worked.
  EXPECT_EQ(page.errorLine()->text().toStdString(), "Unknown gradient Mint.");
  EXPECT_TRUE(page.tile("mint")->isOn());
}

// The page gets an empty environment and is not shown, so this checks the fixed tiles without a
// photo search.
TEST_F(GalleryBackgrounds, TilesComeInTheirOrderWithTheirTitles) {
  GalleryFixture f(false);
  BackgroundsSection page(*f.model, f.registry.get(), {});
  for (const char* key : {"dusk", "steel", "#000000", "#1E5945", "file", "none", "dots", "bento", "liquid"})
    EXPECT_TRUE(page.tile(key)) << key;
  EXPECT_EQ(page.tile("dusk")->title(), QStringLiteral("Dusk"));
  EXPECT_EQ(page.tile("grid")->title(), QStringLiteral("Blueprint"));
  EXPECT_EQ(page.tile("#E9DCC9")->title(), QStringLiteral("Sand"));
  EXPECT_EQ(page.tile("none")->subtitle(), QStringLiteral("Screen fills the frame"));
  EXPECT_NEAR(page.tile("mesh")->aspect(), 16.0 / 9, 1e-9);
  // A solid backdrop that matches no listed colour marks nothing.
  EditDocument edit = f.document();
  edit.canvas.backdrop = Backdrop{Backdrop::Solid{0.5, 0.5, 0.5}};
  // Commits straight to the model instead of through a tile, so the mark has to be derived from
  // the document.
  f.model->commit(edit, &f.undo, QStringLiteral("grey"));
  EXPECT_FALSE(page.currentKey());
  edit.canvas.backdrop = Backdrop{Backdrop::Solid{1, 1, 1}};
  f.model->commit(edit, &f.undo, QStringLiteral("white"));
  // Full red, green and blue are 255 each, which is FF three times, and that is the key of a
  // listed tile.
  EXPECT_EQ(page.currentKey(), "#FFFFFF");
}

}  // namespace
}  // namespace brevanto
