// The community tab as a new user meets it: the empty state, the source chips, a
// search of the templates through the stand-in, the cards' lines and an import that
// reaches the import model.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "design/BVButton.h"
#include "generate/CommunityModel.h"
#include "generate/CommunityNet.h"
#include "generate/FlowImportModel.h"
#include "generate/ReadyPod.h"
#include "generatewindows/comfyui/CommunityTab.h"
#include "support/GenerationStandIns.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// Two templates, of which only the first contains "relight", so the search below must end with
// exactly one card. That entry has no username, and its card is expected to read "by Comfy-Org".
// Its single custom node is what the "1 pack" pill counts.
const char* kIndex = R"([{"templates": [
  {"name": "image_relight", "title": "Relight a portrait", "description": "Change the light", "mediaType": "image",
   "tags": ["Image", "Relight"], "size": 6940000000, "requiresCustomNodes": ["comfyui-ic-light"]},
  {"name": "video_wan_upscale", "title": "Wan upscale", "tags": ["Video"], "username": "someone"}]}])";

// A graph in ComfyUI's API form, keyed by node id. The pair ["1", 0] links the save node to output
// 0 of node 1, so both entries are needed for a complete graph.
const char* kWorkflow = R"({"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}},
  "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0], "filename_prefix": "out"}}})";

// Matches the whole text of a label, not a part of it. isVisibleTo asks whether the label would
// show if root did, so labels inside a hidden section don't count.
bool shows(QWidget& root, const QString& text) {
  for (auto* l : root.findChildren<QLabel*>())
    if (l->isVisibleTo(&root) && l->text() == text) return true;
  return false;
}

TEST(CommunityTab, SearchesTheTemplatesAndImportsOne) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  testing::CommunityNet net([](const TlsRequest& r) {
    if (r.target.ends_with("/templates/index.json")) return TlsAnswer::json(kIndex);
    if (r.target.ends_with("/templates/image_relight.json")) return TlsAnswer::json(kWorkflow);
    // The path ends in .webp but the body is a PNG, declared as such in the header. The thumbnail
    // check further down needs bytes that really decode.
    if (r.target.ends_with("/templates/image_relight-1.webp")) {
      TlsAnswer picture;
      picture.headers = {{"Content-Type", "image/png"}};
      picture.body = testing::pngPicture(64, 32);
      return picture;
    }
    return TlsAnswer::json("{}", 404);
  });
  // The fetcher belongs to net, so the shared pointer gets a deleter that does nothing. That makes
  // the declaration order matter: net must come before the model, the importer and the tab, which
  // all use it.
  std::shared_ptr<LiveFetcher> fetcher(&net.fetcher, [](LiveFetcher*) {});
  // The key callback returns nothing, which is what brings up the notice about the Civitai API key
  // after the search.
  CommunityModel model({fetcher, [] { return std::optional<std::string>(); }, ServiceHosts::builtIn()});
  FlowImportModel importer(
      *pod.center, {fetcher, [] { return std::optional<std::string>(); }, pod.settings.get(), ServiceHosts::builtIn()});
  std::vector<QUrl> opened;
  CommunityTab tab(*pod.center, model,
                   {[&importer](const CommunityItem& item) { importer.importCommunity(item); },
                    [&opened](const QUrl& u) { opened.push_back(u); }, fetcher});
  tab.resize(960, 640);
  tab.show();
  EXPECT_TRUE(shows(tab, QStringLiteral("Find a workflow someone already made")));
  testing::saveScreenshot(tab, "community-empty");

  auto* templates = tab.findChild<QPushButton*>(QStringLiteral("templates"));
  auto* civitai = tab.findChild<QPushButton*>(QStringLiteral("civitai"));
  ASSERT_TRUE(templates && civitai);
  // Templates is the only source at this point, so the click can't switch it off. Once Civitai is
  // on as well, the same click does remove it, leaving Civitai alone.
  templates->click();
  EXPECT_TRUE(templates->isChecked()) << "the last chosen source stays on";
  civitai->click();
  EXPECT_EQ(model.sources().size(), 2u);
  templates->click();
  EXPECT_EQ(model.sources(), std::set<CommunityItem::Source>{CommunityItem::Source::civitai});
  // Switches the templates back on, leaving both sources chosen. The search needs the templates
  // for its one result and Civitai for its notice.
  templates->click();

  auto* field = tab.findChild<QLineEdit*>();
  QTest::keyClicks(field, QStringLiteral("relight"));
  QTest::keyClick(field, Qt::Key_Return);
  // The search runs asynchronously. Waiting for both flags makes sure that it has started and also
  // ended, as "not searching" would already hold before it began.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.searched() && !model.searching(); }, 20000));
  QApplication::processEvents();
  ASSERT_EQ(model.items().size(), 1u);
  EXPECT_TRUE(shows(tab, QStringLiteral("ⓘ Civitai search needs your Civitai API key (Settings in the review, or the "
                                        "Keychain item “civitai.token”).")));
  EXPECT_TRUE(shows(tab, QStringLiteral("Relight a portrait")));
  EXPECT_TRUE(shows(tab, QStringLiteral("by Comfy-Org · Templates")));
  const std::vector<std::string> pills = CommunityTab::pills(model.items()[0]);
  // The count is asserted before indexing. Only the first two pills have their text checked.
  ASSERT_EQ(pills.size(), 3u);
  EXPECT_EQ(pills[0], "MIT");
  EXPECT_EQ(pills[1], "1 pack");
  // The picture arrives separately from the results, so the card can exist well before its
  // thumbnail. The label's thumbnailLoaded property tells when it is in place.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (auto* l : tab.findChildren<QLabel*>(QStringLiteral("communityThumbnail")))
          if (l->property("thumbnailLoaded").toBool()) return true;
        return false;
      },
      10000))
      << "the https thumbnail is drawn";
  testing::saveScreenshot(tab, "community-results");

  BVButton* import = nullptr;
  for (auto* b : tab.findChildren<BVButton*>())
    if (b->text() == QStringLiteral("Import")) import = b;
  ASSERT_TRUE(import);
  import->click();
  // An import fetches the workflow and then resolves it. The stage is read only when neither step
  // is still running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !importer.busy() && !importer.resolving(); }, 20000));
  ASSERT_EQ(importer.stage().kind, FlowImportModel::Stage::Kind::review) << importer.error().value_or("");
  EXPECT_EQ(importer.draft()->credit.via, "community:templates");
  EXPECT_EQ(importer.draft()->credit.title, "Relight a portrait");

  // Sets the query on the model and calls runSearch directly, skipping the field, since typing and
  // Return were covered above.
  model.setQuery("nothing-like-this");
  tab.runSearch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.searching(); }, 20000));
  QApplication::processEvents();
  EXPECT_TRUE(shows(tab, QStringLiteral("Nothing found for “nothing-like-this”.")));
  // Both sources are still on here, so the empty result must not offer a button to show the
  // templates.
  for (auto* b : tab.findChildren<QPushButton*>()) EXPECT_NE(b->text(), QStringLiteral("Show the templates"));
  EXPECT_TRUE(net.proxy.refused().empty());
}

TEST(CommunityTab, CardLinesAndAddresses) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  CommunityModel model(
      {std::make_shared<LiveFetcher>(), [] { return std::optional<std::string>(); }, ServiceHosts::builtIn()});
  std::vector<QUrl> opened;
  std::vector<std::string> imported;
  CommunityTab tab(*pod.center, model,
                   {[&imported](const CommunityItem& i) { imported.push_back(i.id); },
                    [&opened](const QUrl& u) { opened.push_back(u); }, nullptr});
  CommunityItem item;
  item.id = "x";
  item.output = ComfyFlow::Output::image;
  // The prices depend on whether the pod manager uses secure cloud, so the expected text follows
  // that setting instead of assuming one.
  const std::string expected = pod.pods->secureCloud() ? "~$0.01 a run · setup ~$0.09" : "~$0.01 a run · setup ~$0.07";
  EXPECT_EQ(tab.estimateText(item), expected);
  item.output = ComfyFlow::Output::video;
  EXPECT_EQ(tab.estimateText(item),
            pod.pods->secureCloud() ? "~$0.05 a run · setup ~$0.09" : "~$0.04 a run · setup ~$0.07");
  // These two licences sit on either side of the limit: 25 characters are cut to 22 plus an
  // ellipsis, while 24 are kept whole.
  item.licence = std::string(25, 'a');
  EXPECT_EQ(CommunityTab::pills(item)[0], std::string(22, 'a') + "…");
  item.licence = std::string(24, 'a');
  EXPECT_EQ(CommunityTab::pills(item)[0], std::string(24, 'a'));
  // With no licence the first pill says so instead of vanishing, and since the item has no size
  // there is no third pill.
  item.licence.reset();
  item.packs = {"a", "b", "c"};
  EXPECT_EQ(CommunityTab::pills(item), (std::vector<std::string>{"Licence unknown", "3 packs"}));

  item.thumbnail = "http://raw.githubusercontent.com/a.png";
  EXPECT_FALSE(CommunityTab::thumbnailURL(item)) << "only https thumbnails are fetched";
  item.thumbnail = "https://raw.githubusercontent.com/a.png";
  EXPECT_TRUE(CommunityTab::thumbnailURL(item));
  EXPECT_TRUE(CommunityTab::decodedThumbnail("not a picture").isNull());
  EXPECT_FALSE(CommunityTab::decodedThumbnail(QByteArray::fromStdString(testing::pngPicture(8, 8))).isNull());

  // Each address goes through both openPage and importOrOpen. The item has no workflow link yet,
  // so importOrOpen falls back to the page and must apply the same check.
  for (const char* page : {"javascript:alert(1)", "file:///etc/passwd", "https:///nohost", "ftp://example.com/x"}) {
    item.pageURL = page;
    tab.openPage(item);
    tab.importOrOpen(item);
  }
  EXPECT_TRUE(opened.empty()) << "only http or https with a host";
  item.pageURL = "https://civitai.com/models/1";
  tab.importOrOpen(item);
  EXPECT_EQ(opened.size(), 1u) << "no workflow link: the page opens";
  // With a workflow link present, importOrOpen imports the item instead of opening its page.
  item.workflowURL = "https://civitai.com/api/download/models/1";
  tab.importOrOpen(item);
  EXPECT_EQ(imported, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace brevanto
