// Community blocks from a stand-in registry on this computer: the first use
// downloads the page and its files into the block's folder, later uses are served
// from there, a failed file leaves nothing behind, and callers at once share one
// download (and one failure); a waiter resuming late leaves a newer download in
// place; the registry address of the settings takes the catalogue's place.
// add_composition puts a block on the edit as one step with its author
// credited; list_community_blocks filters the catalogue.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "ToolsFixture.h"
#include "model/composition/GSAPCompat.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::SseFixture;
using testing::SseStandIn;

// The type is the generic octet-stream for pages and pictures alike, so no test here leans on what
// the server says a file is.
SseFixture answer(std::string body, int status = 200) {
  return SseFixture::file(std::move(body), status, "application/octet-stream");
}
// An answer that comes in 16-byte pieces `pause` apart: a download that takes a while.
SseFixture slowly(std::string body, std::chrono::milliseconds pause) {
  // Everything but the pace stays a plain 200 answer. `kPage` is about 190 bytes, so 16 at a time
  // it comes in some thirteen pieces: about half a second at 40 ms, a quarter of a second at 20
  // ms.
  SseFixture fixture = answer(std::move(body));
  fixture.chunkBytes = 16;
  fixture.delay = pause;
  return fixture;
}

// The page names logo.png by a relative path, so the picture shows only when it is stored beside
// the page. Its own data-duration of 3 differs from the 2.5 s that `block` declares, which lets a
// test tell which of the two lengths was used.
const std::string kPage =
    "<!doctype html><html><body><div id=\"root\" data-composition-id=\"ticker\" data-duration=\"3\">"
    "<img src=\"logo.png\"><div style=\"position:absolute;inset:0;background:#00ff00\"></div></div></body></html>";

// Title, summary and tag are derived from the id so that searches have known hits. For "chat" they
// are "Block chat", "A chat card" and "sidechat"; the word "card" is thus in the summary of each
// block made here.
CommunityBlock block(std::string id, std::string category, std::int64_t w, std::int64_t h) {
  CommunityBlock b;
  b.id = std::move(id);
  b.title = "Block " + b.id;
  b.summary = "A " + b.id + " card";
  b.author = "Ann";
  b.category = std::move(category);
  // Glued to the id, as in "sideticker", this word stands in no other field, so a search that
  // finds it must have looked at the tags.
  b.tags = {"side" + b.id};
  b.width = w, b.height = h;
  b.durationSeconds = 2.5;
  return b;
}

// Holds the store that `host.blocks` points at. The pointer is a plain one into `store`, so
// whoever replaces the store has to set it again before a tool is called.
class CommunityBlocks : public testing::ToolsTest {
 protected:
  CommunityBlockStore& storeFor(const SseStandIn& server) {
    CommunityCatalog catalog;
    catalog.source = server.address("/registry/blocks");
    catalog.license = "Apache-2.0";
    CommunityBlock ticker = block("ticker", "Lower thirds", 1920, 1080);
    // The order matters: the tests script the server's answers as page, logo.png, img/bg.png. The
    // second file also needs a subfolder inside the block's own. The other two blocks have no
    // files and take one request.
    ticker.assets = {"logo.png", "img/bg.png"};
    // "Social" and "social" differ in letter case alone, which the list test uses to show that
    // they are two categories.
    catalog.blocks = {ticker, block("chat", "Social", 1080, 1920), block("card", "social", 1080, 1080)};
    // The empty last member means that no registry address comes from the settings, so requests go
    // to the catalogue's source.
    store = std::make_unique<CommunityBlockStore>(CommunityBlockStore::Environment{catalog, dir / "blocks" / "v3", {}});
    host.blocks = store.get();
    return *store;
  }
  std::vector<std::string> paths(const SseStandIn& server) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }
  // The sentence an install of the block ends with; none when it succeeds.
  static std::optional<std::string> failureOf(CommunityBlockStore& blocks, const std::string& id) {
    // Runs one download to its end and turns the outcome into a value, so a test can compare it
    // with a sentence or with nullopt. The id must be in the catalogue, since the result of `find`
    // is dereferenced unchecked.
    std::optional<std::string> failure;
    bool done = false;
    // The closure has a name because a coroutine lambda keeps its captures in the closure object,
    // not in the coroutine's frame; a temporary one would be gone at the first resume.
    auto run = [&]() -> QCoro::Task<> {
      try {
        co_await blocks.sharedDownload(*blocks.catalog()->find(id));
      } catch (const std::exception& e) {
        failure = e.what();
      }
      // Reached after success and after failure alike. Were it inside the try block, a failed
      // download would keep the wait below going for its full 20 seconds.
      done = true;
    };
    auto task = run();
    // Waiting this way keeps the event loop turning, which the network replies need. It is an
    // EXPECT because the ASSERT macros can't be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    return failure;
  }
  std::unique_ptr<CommunityBlockStore> store;
};

TEST_F(CommunityBlocks, TheFirstUseDownloadsThePageAndItsFilesAndLaterUsesReadThemBack) {
  SseStandIn server;
  server.script({answer(kPage), answer("PNG1"), answer("PNG2")});
  CommunityBlockStore& blocks = storeFor(server);
  const CommunityBlock ticker = *blocks.catalog()->find("ticker");
  auto first = blocks.sharedDownload(ticker);
  const fs::path folder = QCoro::waitFor(first);
  EXPECT_EQ(folder, dir / "blocks" / "v3" / "ticker");
  EXPECT_EQ(paths(server),
            (std::vector<std::string>{"/registry/blocks/ticker/ticker.html", "/registry/blocks/ticker/logo.png",
                                      "/registry/blocks/ticker/img/bg.png"}));
  // The registry calls the page ticker.html, but it is stored as index.html, and with the
  // converted text instead of the bytes that came.
  EXPECT_EQ(readFile(folder / "index.html"), GSAPCompat::convert(kPage).html) << "made to play offline";
  EXPECT_EQ(readFile(folder / "img" / "bg.png"), "PNG2");
  // The block's folder now exists, so this call adds no request to the three made before and
  // doesn't count as a download.
  auto again = blocks.sharedDownload(ticker);
  EXPECT_EQ(QCoro::waitFor(again), folder);
  EXPECT_EQ(server.requests().size(), 3u) << "served from the folder";
  EXPECT_EQ(blocks.downloads(), 1);
  for (const auto& e : fs::directory_iterator(dir / "blocks" / "v3"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "no staging folder left";
}

TEST_F(CommunityBlocks, AFileThatFailsNamesItselfAndLeavesNoHalfBlock) {
  SseStandIn server;
  // The page arrives whole and the first picture fails, so at the moment of failure there is
  // already something on disk to clear away.
  server.script({answer(kPage), answer("nope", 404)});
  CommunityBlockStore& blocks = storeFor(server);
  EXPECT_EQ(failureOf(blocks, "ticker"),
            "Couldn't download logo.png from the HyperFrames registry. Check the connection and try again.");
  // `is_empty` throws for a path that doesn't exist, so this also relies on the parent folder
  // being there after the failure.
  EXPECT_TRUE(fs::is_empty(dir / "blocks" / "v3")) << "no staging folder and no block";
}

TEST_F(CommunityBlocks, AFileOverItsCapFailsAndNoFileTakesThePagesPlace) {
  // A file named index.html is not fetched: the rewritten page stays.
  {
    SseStandIn server;
    server.script({answer(kPage), answer("PNG1")});
    CommunityBlockStore& blocks = storeFor(server);
    CommunityBlock ticker = *blocks.catalog()->find("ticker");
    // The file list is changed on a copy, and the store works from the block it is handed, not
    // from the catalogue's entry of the same id.
    ticker.assets = {"index.html", "logo.png"};
    auto install = blocks.sharedDownload(ticker);
    const fs::path folder = QCoro::waitFor(install);
    EXPECT_EQ(readFile(folder / "index.html"), GSAPCompat::convert(kPage).html);
    EXPECT_EQ(paths(server),
              (std::vector<std::string>{"/registry/blocks/ticker/ticker.html", "/registry/blocks/ticker/logo.png"}));
  }
  // A "ticker" folder left from the first half would be served as it is, and the oversized file
  // would not be asked for.
  fs::remove_all(dir / "blocks");
  // One byte over the cap of a file: the download stops and names the file.
  SseStandIn server;
  // The smallest size that must fail. The caller gets the same sentence as for a file the server
  // doesn't have.
  server.script({answer(kPage), answer(std::string(CommunityBlockStore::kLargestFile + 1, 'x'))});
  CommunityBlockStore& blocks = storeFor(server);
  EXPECT_EQ(failureOf(blocks, "ticker"),
            "Couldn't download logo.png from the HyperFrames registry. Check the connection and try again.");
  EXPECT_TRUE(fs::is_empty(dir / "blocks" / "v3"));
}

TEST_F(CommunityBlocks, TheRegistryAddressOfTheSettingsServesEveryFileInPlaceOfTheCatalogues) {
  SseStandIn server;
  server.script({answer(kPage), answer("PNG1"), answer("PNG2")});
  CommunityCatalog catalog;
  catalog.source = "https://raw.githubusercontent.com/o/r/main/registry/blocks";
  CommunityBlock ticker = block("ticker", "Lower thirds", 1920, 1080);
  // A file of its own address on the registry's host comes from the set registry too.
  ticker.files = std::vector<CommunityBlock::File>{
      {"logo.png", "https://raw.githubusercontent.com/o/r/main/logo.png", "logo.png", std::nullopt},
      {"img/bg.png", std::nullopt, "img/bg.png", std::nullopt}};
  catalog.blocks = {ticker};
  std::string registry = "  " + server.address("/mirror/blocks") + " ";
  // The store is given a function, not a text, and the function reads `registry` by reference. One
  // store can therefore meet a different address at each download, which the loop below uses.
  store = std::make_unique<CommunityBlockStore>(
      CommunityBlockStore::Environment{catalog, dir / "blocks" / "v3", [&] { return registry; }});
  const struct {
    const char* name;
    std::string registry;
    std::optional<std::string> failure;
  } cases[] = {
      {"not an address", "ftp://mirror.example/blocks",
       "The community registry address in the settings (ftp://mirror.example/blocks) isn't an http or https address."},
      {"the stand-in, with spaces around it", registry, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    registry = c.registry;
    EXPECT_EQ(failureOf(*store, "ticker"), c.failure);
  }
  // These are the requests of the second case, which had to fetch everything: the refused address
  // left no folder to serve from. logo.png is asked for in the block's folder at the set registry,
  // not under the path of its own address, /o/r/main/logo.png.
  EXPECT_EQ(paths(server),
            (std::vector<std::string>{"/mirror/blocks/ticker/ticker.html", "/mirror/blocks/ticker/logo.png",
                                      "/mirror/blocks/ticker/img/bg.png"}));
  EXPECT_EQ(readFile(dir / "blocks" / "v3" / "ticker" / "logo.png"), "PNG1");
}

TEST_F(CommunityBlocks, CallersAtOnceShareOneDownload) {
  SseStandIn server;
  server.script({answer(kPage), answer("PNG1"), answer("PNG2")});
  CommunityBlockStore& blocks = storeFor(server);
  const CommunityBlock ticker = *blocks.catalog()->find("ticker");
  std::vector<fs::path> got;
  auto one = [&]() -> QCoro::Task<> {
    const fs::path folder = co_await blocks.sharedDownload(ticker);
    got.push_back(folder);
  };
  // A QCoro task starts running when it is called and goes on to its first suspension, so the
  // first call has its download under way before the second one asks.
  auto a = one();
  auto b = one();
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 10000));
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(blocks.downloads(), 1);
  // One page and two files. Two separate downloads would have made six requests.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(CommunityBlocks, CallersAtOnceShareOneFailureAndTheNextCallTriesAgain) {
  SseStandIn server;
  // The first answer is used up by the shared failure; the other three serve the retry at the end.
  server.script({answer("gone", 404), answer(kPage), answer("PNG1"), answer("PNG2")});
  CommunityBlockStore& blocks = storeFor(server);
  const CommunityBlock ticker = *blocks.catalog()->find("ticker");
  std::vector<std::string> failures;
  auto one = [&]() -> QCoro::Task<> {
    try {
      co_await blocks.sharedDownload(ticker);
    } catch (const Error& e) {
      failures.push_back(e.what());
    }
  };
  auto a = one();
  auto b = one();
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 2; }, 10000));
  EXPECT_EQ(failures[0], failures[1]);
  // The page is named as the registry names it, ticker.html, not by the index.html under which it
  // would be stored.
  EXPECT_EQ(failures[0],
            "Couldn't download ticker.html from the HyperFrames registry. Check the connection and try again.");
  EXPECT_EQ(blocks.downloads(), 1) << "one download for both";
  EXPECT_EQ(failureOf(blocks, "ticker"), std::nullopt) << "a failure is not remembered";
  // The failed download counts too, so the retry is the second.
  EXPECT_EQ(blocks.downloads(), 2);
}

TEST_F(CommunityBlocks, DownloadsOfTwoBlocksRunSideBySide) {
  SseStandIn server;
  // One scripted answer serves both pages, so both take about half a second and overlap by a wide
  // margin.
  server.script({slowly(kPage, std::chrono::milliseconds(40))});
  CommunityBlockStore& blocks = storeFor(server);
  std::vector<std::string> paths;
  // The id is taken by value so that it lives in the coroutine's frame across the wait.
  auto one = [&](std::string id) -> QCoro::Task<> {
    const fs::path folder = co_await blocks.sharedDownload(*blocks.catalog()->find(id));
    // By the time the first page is whole, the other block's page was asked for.
    paths.push_back(folder.filename().string() + " after " + std::to_string(server.requests().size()));
  };
  auto a = one("chat");
  auto b = one("card");
  ASSERT_TRUE(QTest::qWaitFor([&] { return paths.size() == 2; }, 10000));
  // Which page finishes first is not fixed. The count in each text is what matters: run one after
  // the other, the first to finish would read "after 1".
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"card after 2", "chat after 2"}));
  EXPECT_EQ(blocks.downloads(), 2);
}

TEST_F(CommunityBlocks, AWaiterThatResumesLateLeavesALaterDownloadInTheTable) {
  // The first waiter to resume after a failure asks again at once, which starts a
  // second download; the other waiter of the first one resumes after that, and a
  // caller coming later still must join the second download, not start a third.
  SseStandIn server;
  // The page of the second download is slow so that the download is still running when the late
  // caller arrives; a finished one would be served from the folder and prove nothing about
  // joining.
  server.script({answer("gone", 404), slowly(kPage, std::chrono::milliseconds(20)), answer("PNG1"), answer("PNG2")});
  CommunityBlockStore& blocks = storeFor(server);
  const CommunityBlock ticker = *blocks.catalog()->find("ticker");
  int resumed = 0;
  std::vector<fs::path> folders;
  auto waiter = [&]() -> QCoro::Task<> {
    try {
      co_await blocks.sharedDownload(ticker);
    } catch (const Error&) {
    }
    // The first waiter to get here asks again and the second one just ends. If that second one
    // cleared whatever entry the block has by then, it would drop the running download.
    if (++resumed == 1) folders.push_back(co_await blocks.sharedDownload(ticker));
  };
  auto a = waiter();
  auto b = waiter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return resumed == 2; }, 10000));
  auto later = [&]() -> QCoro::Task<> { folders.push_back(co_await blocks.sharedDownload(ticker)); };
  auto c = later();
  ASSERT_TRUE(QTest::qWaitFor([&] { return folders.size() == 2; }, 10000));
  EXPECT_EQ(folders[0], folders[1]);
  EXPECT_EQ(blocks.downloads(), 2) << "the later caller joined the running download";
  // One request for the failed page and three for the download that followed.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(CommunityBlocks, ABlockIsAddedAtThePlayheadAsOneStepWithItsAuthorCredited) {
  SseStandIn server;
  server.script({answer(kPage), answer("PNG1"), answer("PNG2")});
  storeFor(server);
  const fs::path project = demo();
  // With the model registered in `host.editors`, the tool's change goes through its undo stack, so
  // the steps can be counted and the result read from the open document.
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  host.editors[project] = &editor;

  const ToolResult unknown = call("add_composition", {{"project", project.string()}, {"block", "gone"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "No community block \"gone\". See list_community_blocks.");
  EXPECT_EQ(undo.count(), 0);

  const ToolResult added =
      call("add_composition", {{"project", project.string()}, {"block", "ticker"}, {"output_ms", 1200}});
  ASSERT_TRUE(added.ok) << added.text;
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Add Graphic"));
  const std::string id = added.structured->at("id");
  const auto where = editor.document()->timeline.locateItem(id);
  ASSERT_TRUE(where);
  const TrackItem& item = editor.document()->timeline.tracks[where->track].items[where->item];
  EXPECT_EQ(item.kind, TrackItem::Kind::composition);
  EXPECT_EQ(item.title, "Block ticker");
  // The catalogue's 2.5 s decide, not the 3 s written in the page itself.
  EXPECT_EQ(item.durationMs, 2500);
  EXPECT_EQ(item.anchor, Anchor::output(1200));
  // Put together from the block's title and author and the catalogue's licence.
  EXPECT_EQ(item.credit, "\u201CBlock ticker\u201D by Ann, HyperFrames registry (Apache-2.0)");
  ASSERT_FALSE(item.file.empty());
  const fs::path page = project / item.file;
  EXPECT_EQ(readFile(page), GSAPCompat::convert(kPage).html);
  EXPECT_EQ(readFile(page.parent_path() / "img" / "bg.png"), "PNG2") << "its files lie beside its page";
}

TEST_F(CommunityBlocks, TheListFiltersByCategoryAndEveryWord) {
  SseStandIn server;
  // The server gets no script here: the list is answered from the catalogue alone.
  storeFor(server);
  auto ids = [&](Json arguments) {
    const ToolResult r = call("list_community_blocks", std::move(arguments));
    EXPECT_TRUE(r.ok) << r.text;
    std::vector<std::string> out;
    for (const auto& b : *r.structured) out.push_back(b.at("id"));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(Json::object()), (V{"ticker", "chat", "card"}));
  // A category outside the catalogue's lists nothing, and a blank one filters nothing.
  EXPECT_EQ(ids({{"category", "  "}}), (V{"ticker", "chat", "card"}));
  EXPECT_EQ(ids({{"category", "SOCIAL"}}), V{});
  EXPECT_EQ(ids({{"category", "Maps"}}), V{});
  EXPECT_EQ(ids({{"category", 7}}), (V{"ticker", "chat", "card"})) << "a category not in words is ignored";
  EXPECT_EQ(ids({{"category", "Social"}}), (V{"chat"})) << "letter case counts";
  const Json offered = registry().tool("list_community_blocks")->parameter("category")->schema();
  // The choices offered to callers come from the catalogue's own categories, in the order they
  // first appear.
  EXPECT_EQ(offered.value("enum", Json()), (Json{"Lower thirds", "Social", "social"}));
  // Letter case and the double space don't matter in a query, unlike in a category. Every summary
  // reads "A ... card", so both words are found in all three blocks.
  EXPECT_EQ(ids({{"query", "A  CARD"}}), (V{"ticker", "chat", "card"}));
  // Both words must be found: the block "card" lacks "chat" and drops out.
  EXPECT_EQ(ids({{"query", "chat card"}}), (V{"chat"}));
  EXPECT_EQ(ids({{"query", "sideticker"}}), (V{"ticker"})) << "tags are searched";
  const ToolResult all = call("list_community_blocks", Json::object());
  EXPECT_EQ(all.structured->at(0), (Json{{"id", "ticker"},
                                         {"title", "Block ticker"},
                                         {"summary", "A ticker card"},
                                         {"category", "Lower thirds"},
                                         {"size", "1920x1080"},
                                         {"durationMs", 2500},
                                         {"author", "Ann"}}));
}

}  // namespace
}  // namespace brevanto
