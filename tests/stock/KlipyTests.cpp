// KLIPY's answers read into items, the addresses a search asks with the key as a
// path segment, refusals as sentences, downloads into the cache (once, https or
// this computer only, under a size limit) and the use report.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <QTest>

#include "stock/Klipy.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Klipy::Item;
using Klipy::Product;
using testing::VoiceAnswer;
using testing::VoiceStandIn;

// Waits for a client's task and hands back its outcome. The value comes first in the variant, so a
// test reads a success with std::get<0> and a failure sentence with std::get<std::string>; asking
// for the alternative that isn't held throws. The task is moved on because a QCoro task can't be
// copied.
template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

// Plays the part of the settings in which the install id is kept. It starts empty, so the first
// client to need an id has to make one.
struct Stored {
  std::optional<std::string> installID;
};

// Builds what a client asks of its surroundings. The lambdas hold copies of the base and key, so
// nothing dangles once the caller's strings are gone, and a key of nullopt means none was entered.
Klipy::Client::Environment environment(const std::string& base, std::optional<std::string> key,
                                       std::shared_ptr<Stored> stored, const std::filesystem::path& cache = {}) {
  Klipy::Client::Environment e;
  e.key = [key] { return key; };
  e.baseURL = [base] { return base; };
  // Both lambdas share one Stored, so an id written through storeInstallID is what the next read
  // returns, also for a second client built on the same pointer.
  e.installID = [stored] { return stored->installID; };
  e.storeInstallID = [stored](const std::string& id) { stored->installID = id; };
  e.cacheFolder = cache;
  return e;
}

TEST(KlipyItems, RenditionsAreChosenBySizeThenFormat) {
  // Wraps bare items in the two nested data levels parsePage expects. The items are pasted between
  // array brackets, so several objects parted by commas work as one argument.
  const auto page = [](const char* items, Product p) {
    return Klipy::parsePage(QByteArray("{\"data\": {\"data\": [") + items + "]}}", p);
  };
  // Four entries give three items: the second has only a gif file and drops out, so gifs[1] is the
  // third entry here and gifs[2] the fourth.
  const auto gifs = page(R"({"id": 12345, "slug": "wow-1", "title": "Wow",
      "file": {"hd": {"mp4": {"url": "https://k/hd.mp4", "width": 640, "height": 360}},
               "sm": {"mp4": {"url": "https://k/sm.mp4"}, "webp": {"url": "https://k/sm.webp"}}}},
      {"slug": "only-slug", "file": {"md": {"gif": {"url": "https://k/x.gif"}}}},
      {"slug": "no-id", "file": {"md": {"mp4": {"url": "https://k/md.mp4"}}}},
      {"file": {"md": {"mp4": {"url": "https://k/none.mp4"}}}})",
                         Product::gifs);
  ASSERT_EQ(gifs.size(), 3u) << "a GIF without an MP4 rendition gives no item";
  EXPECT_EQ(gifs[0].id, "12345");
  EXPECT_EQ(gifs[0].url, "https://k/hd.mp4") << "hd comes before sm";
  EXPECT_EQ(gifs[0].width, 640);
  EXPECT_EQ(gifs[0].previewURL, "https://k/sm.webp");
  EXPECT_EQ(gifs[1].id, "no-id") << "the slug stands in for a missing id";
  EXPECT_EQ(gifs[1].previewURL, "https://k/md.mp4") << "without a small webp the file is the preview";
  // An entry with neither id nor slug is still kept, with both left empty, as long as it has a
  // file that can be used.
  EXPECT_EQ(gifs[2].id, "");
  EXPECT_EQ(gifs[2].slug, "");
  EXPECT_TRUE(gifs[0].isVideo());

  // The md gif wins although hd offers a png, so being listed under hd doesn't settle the choice
  // for a sticker.
  const auto stickers = page(R"({"id": "s", "file": {"md": {"gif": {"url": "https://k/md.gif"}},
                                                    "hd": {"png": {"url": "https://k/hd.png"}}}})",
                             Product::stickers);
  ASSERT_EQ(stickers.size(), 1u);
  EXPECT_EQ(stickers[0].url, "https://k/md.gif") << "sizes are tried before formats";
  EXPECT_FALSE(stickers[0].isVideo());
  // Only the url changes between the two checks, so isVideo has to look at the file's address and
  // can't go by the product alone.
  Item mp4Sticker = stickers[0];
  mp4Sticker.url = "https://k/a.mp4";
  EXPECT_TRUE(mp4Sticker.isVideo());

  // Clips have a flatter form: each format maps straight to an address, and the measures sit apart
  // in file_meta. Without file_meta the width stays 0, and the empty file of c3 gives no item.
  const auto clips = page(R"({"id": "c1", "file": {"mp4": "https://k/c.mp4"}},
      {"id": "c2", "file": {"mp4": "https://k/d.mp4", "webp": "https://k/d.webp"},
       "file_meta": {"mp4": {"width": 1280, "height": 720}}}, {"id": "c3", "file": {}})",
                          Product::clips);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].width, 0);
  EXPECT_FALSE(clips[0].previewURL) << "a clip without webp has no preview";
  EXPECT_EQ(clips[1].height, 720);
  EXPECT_EQ(clips[1].previewURL, "https://k/d.webp");

  // Each body breaks the form at another level: no JSON at all, an array where the outer data
  // object belongs, a number where the list belongs, and an array at the top. All give an empty
  // page and no exception.
  for (const char* body : {"not json", R"({"data": [1]})", R"({"data": {"data": 3}})", "[1]"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(Klipy::parsePage(body, Product::gifs).empty());
  }
}

// A name is the product, a hyphen, the cleaned id and an extension. Slashes, spaces and the dots
// of "../up" are dropped, so an id can't lead out of the cache folder. The extension follows the
// url where there is one, as with webp; a meme without one gets png.
TEST(KlipyItems, FilesAreNamedSafelyByProductAndId) {
  Item sticker{"a/b c", "s", "", Product::stickers, "https://k/x/file.webp", 0, 0, std::nullopt};
  EXPECT_EQ(Klipy::Client::fileName(sticker), "stickers-abc.webp");
  Item gif{"../up", "g", "", Product::gifs, "https://k/file.gif", 0, 0, std::nullopt};
  EXPECT_EQ(Klipy::Client::fileName(gif), "gifs-up.mp4") << "a GIF is always kept as MP4";
  Item bare{"m1", "m", "", Product::memes, "https://k/file", 0, 0, std::nullopt};
  EXPECT_EQ(Klipy::Client::fileName(bare), "memes-m1.png");
  // 101 characters go in and 80 come out, so the accented letter at the end falls past the cut.
  // The next line shows that such letters, digits, underscores and hyphens are kept.
  EXPECT_EQ(Klipy::fileSafe(std::string(100, 'x') + "\u00E9"), std::string(80, 'x'));
  EXPECT_EQ(Klipy::fileSafe("\u00E9t\u00E9_2-x"), "\u00E9t\u00E9_2-x");
}

TEST(KlipySearch, AsksWithTheKeyInThePathAndTellsRefusals) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.answer("static-memes/search", [](const testing::VoiceRequest&) {
    return VoiceAnswer{200, "application/json",
                       R"({"data": {"data": [{"id": 7, "file": {"md": {"jpg": {"url": "https://k/m.jpg"}}}}]}})"};
  });
  // No id is stored yet, so the one found in the request below must have been made while the
  // search was put together.
  auto stored = std::make_shared<Stored>();
  Klipy::Client client(environment(standIn.baseURL() + "/api/v1/", "sekret", stored));
  const auto found = run(client.request("mind blown", Product::memes, 3));
  ASSERT_TRUE(std::holds_alternative<std::vector<Item>>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<0>(found).at(0).id, "7");
  const auto asked = standIn.requestsTo("static-memes/search");
  ASSERT_EQ(asked.size(), 1u);
  // Read after the search on purpose: the address checked below must already carry this same id.
  const std::string id = client.customerID();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
  ASSERT_TRUE(stored->installID) << "the install id is made on first use";
  EXPECT_EQ(client.customerID(), id) << "and stays";
  // A page size of 3 was asked for and 8 is sent, the least the client asks for. The space in the
  // query becomes %20.
  EXPECT_EQ(asked[0].path, "/api/v1/sekret/static-memes/search?q=mind%20blown&per_page=8&customer_id=" + id +
                               "&content_filter=high&locale=us");
  EXPECT_EQ(asked[0].header("user-agent")->rfind("Brevanto", 0), 0u);

  // The upper end of the page size: 16 passes unchanged and 100 is cut to 50. The plus must be
  // sent as %2B, since a bare plus in a query is often read as a space.
  for (const auto& [size, sent] : std::vector<std::pair<int, std::string>>{{16, "16"}, {100, "50"}}) {
    const auto url = client.searchURL("k", "a+b", Product::clips, size);
    ASSERT_TRUE(url);
    EXPECT_NE(url->toString().toStdString().find("/k/clips/search?q=a%2Bb&per_page=" + sent + "&"), std::string::npos)
        << url->toString().toStdString();
  }

  standIn.refuse("gifs/search", 401);
  EXPECT_EQ(std::get<std::string>(run(client.request("x", Product::gifs, 24))), "KLIPY answered 401.");

  // Counted after the refused search, so that only requests made by the clients without a key
  // could raise the number.
  const std::size_t before = standIn.requests().size();
  // A missing key and an empty one must act alike.
  for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("")}) {
    Klipy::Client keyless(environment(standIn.baseURL() + "/api/v1/", key, stored));
    EXPECT_EQ(std::get<std::string>(run(keyless.request("x", Product::gifs, 24))),
              "Add the KLIPY key in Settings \u203A AI to use GIFs, stickers and memes.");
    keyless.reportShare(Item{"1", "s", "", Product::gifs, "", 0, 0, std::nullopt}, "x");
  }
  // reportShare gives the test nothing to wait for, so the event loop runs for a moment in which a
  // stray request would arrive and be counted.
  QTest::qWait(100);
  EXPECT_EQ(standIn.requests().size(), before) << "nothing is sent without a key";

  standIn.answer("share/wow-1", [](const testing::VoiceRequest&) {
    return VoiceAnswer{200, "application/json", "{}"};
  });
  // The report's address ends in the slug, not the id, and the client doesn't wait for it; the
  // check below therefore polls for up to five seconds.
  client.reportShare(Item{"1", "wow-1", "", Product::memes, "", 0, 0, std::nullopt}, "mind blown");
  QTRY_COMPARE_WITH_TIMEOUT(standIn.requestsTo("share/wow-1").size(), std::size_t(1), 5000);
  const auto share = standIn.requestsTo("share/wow-1")[0];
  EXPECT_EQ(share.method, "POST");
  EXPECT_EQ(share.path, "/api/v1/sekret/static-memes/share/wow-1");
  EXPECT_EQ(share.json("q"), "mind blown");
  EXPECT_EQ(share.json("customer_id"), id);
}

// Media files come over https only, as the service hands them out; a plain http
// address is refused before any request, even one on this computer.
TEST(KlipyDownload, FetchesOnceOverHttpsIntoTheCacheWithinItsLimit) {
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn files;
  testing::TlsAnswer mp4;
  mp4.headers = {{"Content-Type", "video/mp4"}};
  mp4.body = "mp4";
  files.answer("/files/wow.mp4", mp4);
  VoiceStandIn plain;
  // The plain server would deliver the file if asked, so the "local" failure below comes from the
  // address being refused and not from a missing answer.
  plain.answer("files/wow.mp4", [](const testing::VoiceRequest&) { return VoiceAnswer{200, "video/mp4", "mp4"}; });
  testing::ScratchFolder scratch;
  // The base address points at the plain server while the file comes from the other one: a
  // download follows the item's own url.
  Klipy::Client client(environment(plain.baseURL() + "/api/v1/", "k", std::make_shared<Stored>(), scratch.path()));
  Item gif{"9", "wow", "Wow", Product::gifs, files.address("/files/wow.mp4"), 0, 0, std::nullopt};
  const auto first = run(client.download(gif));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(first)) << std::get<std::string>(first);
  EXPECT_EQ(std::get<0>(first), scratch.path() / "gifs-9.mp4");
  EXPECT_EQ(std::get<0>(run(client.download(gif))), std::get<0>(first));
  EXPECT_EQ(files.requestsTo("/files/wow.mp4").size(), 2u) << "one size probe and one download, then the cache";

  // Tries an item under an id of its own. With the id "9" the file cached above would be returned
  // and the new url never looked at. A download that unexpectedly succeeds comes back as
  // "downloaded", so the comparison fails with a readable text.
  const auto failing = [&](const std::string& id, const std::string& url) {
    Item item = gif;
    item.id = id;
    item.url = url;
    const auto outcome = run(client.download(item));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / ("gifs-" + id + ".mp4"))) << "nothing is left behind";
    return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "downloaded";
  };
  // No request is made for such an address, so there is no HTTP status and the sentence carries 0.
  EXPECT_EQ(failing("plain", "http://example.com/a.mp4"), "KLIPY answered 0.");
  EXPECT_EQ(failing("local", plain.baseURL() + "/files/wow.mp4"), "KLIPY answered 0.");
  EXPECT_TRUE(plain.requestsTo("files/wow.mp4").empty()) << "an http address is never fetched";
  EXPECT_EQ(failing("file", "file:///etc/passwd"), "KLIPY answered 0.");
  files.answer("/files/gone.mp4", testing::TlsAnswer::json("{}", 404));
  EXPECT_EQ(failing("gone", files.address("/files/gone.mp4")), "KLIPY answered 404.");
  // One byte over the limit. The refused size probe tells the client nothing, so it has to notice
  // the excess while the body arrives, and report it as 413.
  testing::TlsAnswer huge = mp4;
  huge.body.clear();
  huge.fillerBytes = Klipy::kLargestDownload + 1;
  huge.headStatus = 405;  // so the body itself is measured
  files.answer("/files/huge.mp4", huge);
  EXPECT_EQ(failing("huge", files.address("/files/huge.mp4")), "KLIPY answered 413.");
  // Copied from huge, so the probe is refused here too. Exactly kLargestDownload bytes must pass:
  // the limit itself is still allowed.
  testing::TlsAnswer limit = huge;
  limit.fillerBytes = Klipy::kLargestDownload;
  files.answer("/files/limit.mp4", limit);
  // Needs its own id for the same reason as the failing cases, or the cached file of "9" would be
  // the answer.
  Item atTheLimit = gif;
  atTheLimit.id = "limit";
  atTheLimit.url = files.address("/files/limit.mp4");
  const auto atLimit = run(client.download(atTheLimit));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(atLimit)) << std::get<std::string>(atLimit);
  EXPECT_EQ(std::filesystem::file_size(std::get<0>(atLimit)), std::uintmax_t(Klipy::kLargestDownload));
}

}  // namespace
}  // namespace brevanto
