// The Media page's searches against open-media stand-ins on 127.0.0.1 and a
// lumasto stand-in: every source asked at once with interim lists in source order,
// the final order taking each source in turn, a repeat served from the cache, the
// "Nothing matches" line, a stale search dropped, and the key sentences shown for a
// source chosen alone but silent under "All".
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "editor/gallery/MediaGallerySearch.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using MediaGallery::Kind;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;

std::vector<std::string> ids(const std::vector<GalleryMedia>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

// Five image sources, each answering two hits after its own delay.
struct Sources {
  Sources() {
    const auto delayed = [](int ms, std::string body) {
      return [ms, body](const VoiceRequest& request) {
        if (request.path.find("nothing") != std::string::npos)
          return VoiceAnswer{200,
                             "application/json",
                             R"({"results": [], "items": [], "photos": [],
              "query": {"pages": []}, "collection": {"items": []}})",
                             {}};
        return VoiceAnswer{200, "application/json", body, std::chrono::milliseconds(ms)};
      };
    };
    // Lumasto, NASA and Pexels all end their paths in "search": one route tells them apart.
    const auto lumasto = delayed(120, R"({"items": [{"id": "l1", "url": "https://l/1.jpg",
        "category": "city"}, {"id": "l2", "url": "https://l/2.jpg", "category": "sky"}]})");
    const auto nasa = delayed(320, R"({"collection": {"items": [
        {"data": [{"nasa_id": "n1", "media_type": "image"}]}, {"data": [{"nasa_id": "n2", "media_type": "image"}]},
        {"data": [{"nasa_id": "nv", "media_type": "video"}]}]}})");
    const auto pexels = delayed(220, R"({"photos": [
        {"id": 1, "url": "https://www.pexels.com/photo/a-1/", "src": {"original": "https://p/1.jpg"}},
        {"id": 2, "url": "https://www.pexels.com/photo/b-2/", "src": {"original": "https://p/2.jpg"}}]})");
    standIn.answer("search", [lumasto, nasa, pexels](const VoiceRequest& request) {
      if (request.path.starts_with("/v1/videos/search")) return lumasto(request);
      if (request.path.starts_with("/v1/search")) return pexels(request);
      return nasa(request);
    });
    standIn.answer("/w/api.php", delayed(420, R"({"query": {"pages": [
        {"index": 1, "title": "File:C1.jpg", "imageinfo": [{"url": "https://c/1.jpg", "mime": "image/jpeg",
         "extmetadata": {"License": {"value": "cc0"}}}]},
        {"index": 2, "title": "File:C2.jpg", "imageinfo": [{"url": "https://c/2.jpg", "mime": "image/jpeg",
         "extmetadata": {"License": {"value": "cc0"}}}]}]}})"));
    standIn.answer("/v1/images/", delayed(10, R"({"results": [{"id": "o1", "url": "https://o/1.jpg", "license": "cc0"},
        {"id": "o2", "url": "https://o/2.jpg", "license": "cc0"}]})"));
  }

  MediaGallerySearch::Environment environment(std::optional<std::string> pexelsKey) {
    const std::string base = standIn.baseURL();
    OpenMedia::Client::Environment open;
    open.pexelsKey = [pexelsKey] { return pexelsKey; };
    open.setting = [base](std::string_view) { return base; };
    auto client = std::make_shared<OpenMedia::Client>(open);
    LumastoLibrary::Environment lib;
    lib.key = [] { return std::optional<std::string>("lumasto-key"); };
    lib.baseURL = [base] { return base; };
    auto e = MediaGallerySearch::asking(client, std::make_shared<LumastoLibrary>(lib));
    e.klipyKey = [] { return std::optional<std::string>(); };
    return e;
  }

  VoiceStandIn standIn;
};

TEST(GalleryMediaSearch, ImagesFromEverySourceShowAsTheyArriveThenTakeEachInTurn) {
  testing::ensureOffscreenApplication();
  Sources sources;
  MediaGallerySearch search(sources.environment("pexels-key"));
  std::vector<std::vector<std::string>> interim;
  QObject::connect(&search, &MediaGallerySearch::changed, [&] { interim.push_back(ids(search.results())); });
  search.setQuery("  skyline ");
  QElapsedTimer clock;
  clock.start();
  search.search();
  EXPECT_TRUE(search.searching());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  const qint64 took = clock.elapsed();
  EXPECT_EQ(ids(search.results()),
            (std::vector<std::string>{"l1", "commons:C1.jpg", "openverse:o1", "nasa:n1", "pexels:1", "l2",
                                      "commons:C2.jpg", "openverse:o2", "nasa:n2", "pexels:2"}));
  EXPECT_LT(took, 1000) << "the sources are asked at once (one after another takes 1.1 s)";
  EXPECT_EQ(sources.standIn.mostInFlight(), 5);
  ASSERT_GE(interim.size(), 6u);
  EXPECT_EQ(interim[1], (std::vector<std::string>{"openverse:o1", "openverse:o2"})) << "the fastest shows first";
  EXPECT_EQ(interim[2], (std::vector<std::string>{"l1", "openverse:o1", "l2", "openverse:o2"})) << "in source order";
  EXPECT_NE(sources.standIn.requestsTo("/v1/images/").at(0).path.find("q=skyline&"), std::string::npos);

  // The same search again comes from the cache at once, with no request.
  const auto asked = sources.standIn.requests().size();
  search.search();
  EXPECT_FALSE(search.searching());
  EXPECT_EQ(search.results().size(), 10u);
  EXPECT_EQ(sources.standIn.requests().size(), asked);

  // Nothing found, from the network and then from the cache.
  search.setQuery("nothing");
  search.search();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_EQ(search.error(), "Nothing matches \u201Cnothing\u201D.");
  search.setQuery("skyline");
  search.search();
  EXPECT_FALSE(search.error());
  search.setQuery("nothing");
  search.search();
  EXPECT_EQ(search.error(), "Nothing matches \u201Cnothing\u201D.");
}

TEST(GalleryMediaSearch, OnlyTheNewestSearchWrites) {
  testing::ensureOffscreenApplication();
  Sources sources;
  MediaGallerySearch search(sources.environment(std::nullopt));
  search.setQuery("first");
  search.search();
  search.setProvider("openverse");  // a second search while the first runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  QTest::qWait(700);  // the first search's sources all answer meanwhile
  EXPECT_EQ(ids(search.results()), (std::vector<std::string>{"openverse:o1", "openverse:o2"}));
  EXPECT_FALSE(search.error());
}

// A search still waiting when the program ends: its stand-ins and the page are gone
// first, as when the person quits mid-search, and the program must still end cleanly.
TEST(GalleryMediaSearch, QuittingWhileASearchWaitsEndsTheProgramCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::ensureOffscreenApplication();
        {
          Sources sources;
          MediaGallerySearch search(sources.environment("pexels-key"));
          search.setQuery("first");
          search.search();
          search.setProvider("openverse");
          (void)QTest::qWaitFor([&] { return !search.searching(); }, 5000);
          QTest::qWait(50);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GalleryMediaSearch, KeySentencesShowForOneSourceAndAreSilentUnderAll) {
  testing::ensureOffscreenApplication();
  Sources sources;
  MediaGallerySearch search(sources.environment(std::nullopt));
  search.setQuery("city skyline");
  search.setProvider("pexels");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_TRUE(search.results().empty()) << "Pexels without its key gives nothing";
  EXPECT_EQ(search.error(), "Nothing matches \u201Ccity skyline\u201D.");
  for (const auto& request : sources.standIn.requests()) EXPECT_FALSE(request.path.starts_with("/v1/search"));

  search.setKind(Kind::gifs);
  EXPECT_TRUE(search.showsCategories());
  search.setQuery("mind blown");
  search.search();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_EQ(search.error(), "Nothing matches \u201Cmind blown\u201D.") << "under All a missing KLIPY key is silent";
  EXPECT_EQ(search.term(), "mind blown");
  search.setProvider("klipy-memes");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_EQ(search.error(), std::string(MediaGallerySearch::kNoKlipyKey));

  // Videos: NASA serves them, Openverse is never asked for them.
  search.setKind(Kind::videos);
  EXPECT_EQ(search.provider(), "all");
  EXPECT_EQ(search.term(), "space");
  search.setQuery("space");
  search.search();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  const auto requests = sources.standIn.requests();
  EXPECT_TRUE(std::ranges::any_of(
      requests, [](const VoiceRequest& r) { return r.path.find("media_type=video") != std::string::npos; }));
  // The lumasto library's videos come from its built-in catalogue alone (none here),
  // so its server is not asked; NASA gives its video only.
  EXPECT_FALSE(std::ranges::any_of(requests, [](const VoiceRequest& r) { return r.path.starts_with("/v1/videos"); }));
  EXPECT_EQ(ids(search.results()), (std::vector<std::string>{"nasa:nv"}));
}

TEST(GalleryMediaSearch, CategoriesStandInForResultsUntilOneIsChosenOrATermTyped) {
  testing::ensureOffscreenApplication();
  Sources sources;
  MediaGallerySearch search(sources.environment("pexels-key"));
  search.search();
  EXPECT_TRUE(search.showsCategories());
  EXPECT_EQ(search.categories().size(), 12u);
  EXPECT_FALSE(search.searching());
  EXPECT_TRUE(sources.standIn.requests().empty()) << "a new page fetches nothing";

  // A category searches its words; a typed term then wins, the category still part of the key.
  const auto city = search.categories().at(1);
  EXPECT_EQ(city.title, "City");
  search.chooseCategory(city);
  EXPECT_EQ(search.term(), "city skyline street");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_EQ(search.results().size(), 10u);
  EXPECT_NE(sources.standIn.requestsTo("/v1/images/").at(0).path.find("q=city%20skyline%20street&"), std::string::npos)
      << sources.standIn.requestsTo("/v1/images/").at(0).path;
  search.setQuery("nothing");
  search.search();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_EQ(search.error(), "Nothing matches \u201Cnothing\u201D.");

  // Going back with text in the field leaves the content empty and asks nobody.
  const auto asked = sources.standIn.requests().size();
  search.leaveCategory();
  EXPECT_FALSE(search.category());
  EXPECT_TRUE(search.results().empty());
  EXPECT_FALSE(search.error());
  EXPECT_FALSE(search.showsCategories());
  EXPECT_EQ(sources.standIn.requests().size(), asked);

  // Footage has no categories and no chips beyond "All": an empty field searches "dashboard".
  search.setKind(Kind::footage);
  EXPECT_TRUE(search.categories().empty());
  EXPECT_TRUE(MediaGallery::providers(Kind::footage).empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 5000));
  EXPECT_EQ(search.error(), "Nothing matches \u201Cdashboard\u201D.");
  EXPECT_EQ(ArchiveCategories::gallery("gifs").size(), 12u);
  EXPECT_EQ(ArchiveCategories::gallery("sounds").size(), 10u);
  EXPECT_EQ(ArchiveCategories::gallery("music").size(), 10u);
  EXPECT_EQ(ArchiveCategories::gallery("videos").size(), 10u);
  EXPECT_TRUE(ArchiveCategories::gallery("Images").empty());
}

}  // namespace
}  // namespace brevanto
