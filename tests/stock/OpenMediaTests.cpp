// The open-media sources against stand-ins on 127.0.0.1: licence labels, each
// source's request and the reading of its answer, the search that asks several
// sources at once (merged in finishing order, Pexels left out without its key,
// failures surfacing only when every source failed) and downloads written whole
// under their id or not at all.
#include <gtest/gtest.h>

#include <QTest>

#include "stock/OpenMedia.h"
#include "stock/SafeDownload.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace OpenMedia;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;

template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

Client::Environment environment(const std::string& base, std::optional<std::string> pexelsKey,
                                const fs::path& folder = {}) {
  Client::Environment e;
  e.pexelsKey = [pexelsKey] { return pexelsKey; };
  e.setting = [base](std::string_view) { return base; };
  e.openFolder = folder;
  return e;
}

const char* kOpenverse = R"({"results": [
    {"id": "ov1", "url": "https://x/a.jpg", "license": "by", "license_version": "4.0", "title": "",
     "creator": "Jane", "source": "wikimedia_commons", "thumbnail": "https://x/t.jpg", "width": 800},
    {"id": "ov2", "url": "https://x/b.jpg", "license": "by-sa", "title": "Share"},
    {"id": "ov3", "url": "https://x/c.jpg", "license": "cc0", "title": "Zero"}]})";

const char* kCommons = R"({"query": {"pages": [
    {"index": 2, "title": "File:Harbour at dawn.jpg", "imageinfo": [{"url": "https://c/full.jpg",
      "thumburl": "https://c/1920px-h.jpg", "mime": "image/jpeg", "descriptionurl": "https://c/page",
      "extmetadata": {"License": {"value": "pd"}, "LicenseShortName": {"value": "PD-USGov"},
                      "Artist": {"value": "<a href='x'>O&#039;Neil</a>"}}}]},
    {"index": 1, "title": "File:Song.mp3", "imageinfo": [{"url": "https://c/s.mp3", "mime": "audio/mpeg",
      "extmetadata": {"License": {"value": "cc0"}}}]}]}})";

const char* kPexelsPhotos = R"({"photos": [
    {"id": 123, "url": "https://www.pexels.com/photo/green-leaves-123/", "alt": "",
     "src": {"original": "https://p/o.jpg", "medium": "https://p/m.jpg"}, "photographer": "Sam"},
    {"id": 7, "url": "https://www.pexels.com/photo/7/", "src": {}}]})";

TEST(OpenMediaLicences, CodesGiveLabelsOrNothing) {
  struct Case {
    const char* code;
    std::optional<std::string> version;
    bool shareAlike;
    std::optional<Licence> expected;
  };
  const std::vector<Case> cases{
      {"CC-BY-SA-4.0", std::nullopt, true, Licence{"CC BY-SA 4.0", true}},
      {"CC-BY-SA-4.0", std::nullopt, false, std::nullopt},
      {"by-nc", std::nullopt, true, std::nullopt},
      {"by-nd-2.0", std::nullopt, true, std::nullopt},
      {"CC0", std::nullopt, false, Licence{"CC0", false}},
      {"cc0-1.0", std::nullopt, false, Licence{"CC0", false}},
      {"PDM", std::nullopt, false, Licence{"Public domain", false}},
      {"by", "2.0", false, Licence{"CC BY 2.0", false}},
      {"by-4.0", std::nullopt, false, Licence{"CC BY 4.0", false}},
      {"by-sa", std::nullopt, true, Licence{"CC BY-SA", true}},
      {"gfdl", std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(licence(c.code, c.version, c.shareAlike), c.expected);
  }
  EXPECT_EQ(providerOfResultID("pexels:123"), Provider::pexels);
  EXPECT_FALSE(providerOfResultID("flickr:1"));
  EXPECT_FALSE(providerOfResultID(""));
  EXPECT_EQ(titleFromPageURL("https://www.pexels.com/photo/green-leaves-123/"), "Green leaves");
  EXPECT_FALSE(titleFromPageURL("https://www.pexels.com/photo/123/"));
}

TEST(OpenMediaSources, AnswersReadIntoHits) {
  const auto openverse = parseOpenverse(kOpenverse, Kind::image, false);
  ASSERT_EQ(openverse.size(), 2u) << "share-alike is left out while it is not allowed";
  EXPECT_EQ(openverse[0].title, "Untitled");
  EXPECT_EQ(openverse[0].creator, "Jane (wikimedia commons)");
  EXPECT_EQ(openverse[0].licence, (Licence{"CC BY 4.0", false}));
  EXPECT_EQ(openverse[0].id(), "openverse:ov1");
  EXPECT_EQ(openverse[0].width, 800);

  const auto commons = parseCommons(kCommons, Kind::image, false, 6);
  ASSERT_EQ(commons.size(), 1u) << "a sound under images is skipped";
  EXPECT_EQ(commons[0].sourceID, "Harbour at dawn.jpg");
  EXPECT_EQ(commons[0].title, "Harbour at dawn");
  EXPECT_EQ(commons[0].licence.name, "PD-USGov");
  EXPECT_EQ(commons[0].creator, "O'Neil");
  EXPECT_EQ(commons[0].thumbURL, "https://c/330px-h.jpg");
  EXPECT_EQ(commons[0].fileURL, "https://c/1920px-h.jpg");
  EXPECT_EQ(parseCommons(kCommons, Kind::audio, false, 6).at(0).fileURL, "https://c/s.mp3");

  const auto pexels = parsePexels(kPexelsPhotos, Kind::image);
  ASSERT_EQ(pexels.size(), 1u) << "a photo without a file is skipped";
  EXPECT_EQ(pexels[0].title, "Green leaves");
  EXPECT_EQ(pexels[0].fileURL, "https://p/o.jpg");
  EXPECT_EQ(pexels[0].licence.name, "Pexels licence");
  EXPECT_EQ(pexels[0].credit(),
            "\"Green leaves\" by Sam, Pexels licence, via Pexels: https://www.pexels.com/photo/green-leaves-123/");

  const auto nasa = parseNASA(R"({"collection": {"items": [
      {"data": [{"nasa_id": "as11 1", "media_type": "image", "center": "JSC"}],
       "links": [{"href": "http://n/big~large.jpg"}, {"href": "http://n/a b~medium.jpg"}]},
      {"data": [{"nasa_id": "v", "media_type": "video"}]}]}})",
                              Kind::image, "https://images.nasa.gov");
  ASSERT_EQ(nasa.size(), 1u);
  EXPECT_EQ(nasa[0].thumbURL, "https://n/a%20b~medium.jpg");
  EXPECT_EQ(nasa[0].creator, "NASA JSC");
  EXPECT_EQ(nasa[0].page, "https://images.nasa.gov/details/as11%201");
  EXPECT_EQ(nasa[0].title, "as11 1");
  for (const char* bad : {"not json", "[]", R"({"results": 3})"})
    EXPECT_TRUE(parseOpenverse(bad, Kind::image, true).empty());
}

TEST(OpenMediaSearch, SourcesAreAskedAtOnceAndMergedInFinishingOrder) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.answer("/v1/images/", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", kOpenverse, std::chrono::milliseconds(150)};
  });
  standIn.answer("/w/api.php", [](const VoiceRequest&) { return VoiceAnswer{200, "application/json", kCommons, {}}; });
  standIn.answer("/v1/search", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", kPexelsPhotos, std::chrono::milliseconds(60)};
  });
  using P = Provider;
  const std::vector<P> photos{P::openverse, P::pexels, P::commons};
  {
    Client client(environment(standIn.baseURL(), "pexels-key"));
    const auto found = run(client.search(Kind::image, " dawn ", photos, false, 18));
    ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(found)) << std::get<std::string>(found);
    const auto& hits = std::get<std::vector<Found>>(found);
    std::vector<std::string> ids;
    for (const auto& hit : hits) ids.push_back(hit.id());
    EXPECT_EQ(ids,
              (std::vector<std::string>{"commons:Harbour at dawn.jpg", "pexels:123", "openverse:ov1", "openverse:ov3"}))
        << "the fastest source first, then round robin";
    EXPECT_EQ(standIn.mostInFlight(), 3);
    const auto pexels = standIn.requestsTo("/v1/search");
    ASSERT_EQ(pexels.size(), 1u);
    EXPECT_EQ(pexels[0].header("authorization"), "pexels-key") << "the bare key";
    EXPECT_EQ(pexels[0].path, "/v1/search?query=dawn&per_page=8");
    EXPECT_EQ(standIn.requestsTo("/v1/images/").at(0).path,
              "/v1/images/?q=dawn&page_size=8&license=cc0,pdm,by&mature=false");
    EXPECT_FALSE(standIn.requestsTo("/v1/images/").at(0).header("authorization"));
  }
  {
    // Without a key Pexels is not asked at all.
    Client client(environment(standIn.baseURL(), std::nullopt));
    const auto found = run(client.search(Kind::image, "dawn", photos, false, 18));
    ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(found));
    EXPECT_EQ(std::get<std::vector<Found>>(found).size(), 3u);
    EXPECT_EQ(standIn.requestsTo("/v1/search").size(), 1u);
    const auto alone = run(client.search(Kind::image, "dawn", std::vector<P>{P::pexels}, false, 18));
    EXPECT_EQ(std::get<std::string>(alone), "No source here has images.");
    const auto sounds = run(client.search(Kind::audio, "x", std::vector<P>{P::nasa}, false, 18));
    EXPECT_EQ(std::get<std::string>(sounds), "No source here has audio.");
    EXPECT_EQ(std::get<std::string>(run(client.searchOne(P::pexels, Kind::image, "x", false, 6))),
              "Add a free Pexels API key in Settings \u203A AI to search Pexels.");
  }
}

TEST(OpenMediaSearch, FailuresSurfaceOnlyWhenEverySourceFailed) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.refuse("/v1/images/", 503);
  standIn.answer("/w/api.php", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"query": {"pages": []}})", std::chrono::milliseconds(50)};
  });
  Client client(environment(standIn.baseURL(), std::nullopt));
  using P = Provider;
  const auto some = run(client.search(Kind::image, "x", std::vector<P>{P::openverse, P::commons}, false, 18));
  ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(some)) << "one source answered, with nothing";
  EXPECT_TRUE(std::get<std::vector<Found>>(some).empty());
  standIn.refuse("/w/api.php", 500);
  const auto none = run(client.search(Kind::image, "x", std::vector<P>{P::openverse, P::commons}, false, 18));
  EXPECT_EQ(std::get<std::string>(none), "Openverse answered 503.") << "the failure that came first";
}

TEST(OpenMediaDownload, FilesAreWrittenWholeUnderTheirIdOrNotAtAll) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  VoiceStandIn standIn;
  standIn.answer("/files/a.JPG", [](const VoiceRequest&) { return VoiceAnswer{200, "image/jpeg", "picture", {}}; });
  standIn.refuse("/files/gone.jpg", 403);
  Client client(environment(standIn.baseURL(), std::nullopt, folder.path() / "open"));
  Found hit;
  hit.provider = Provider::commons;
  hit.sourceID = "Foo bar.JPG";
  hit.title = "Foo";
  hit.fileURL = standIn.baseURL() + "/files/a.JPG";
  const auto first = run(client.download(hit));
  ASSERT_TRUE(std::holds_alternative<fs::path>(first)) << std::get<std::string>(first);
  EXPECT_EQ(std::get<fs::path>(first), folder.path() / "open" / "commons-Foo-bar.JPG.jpg");
  const auto again = run(client.download(hit));
  EXPECT_EQ(std::get<fs::path>(again), std::get<fs::path>(first));
  EXPECT_EQ(standIn.requestsTo("/files/a.JPG").size(), 1u) << "a file already there costs no request";

  hit.sourceID = "gone";
  hit.fileURL = standIn.baseURL() + "/files/gone.jpg";
  EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Wikimedia Commons answered 403.");
  hit.fileURL = "file:///etc/passwd";
  EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Only http and https links can be downloaded.");
  hit.fileURL = "ftp://x/a.jpg";
  EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Only http and https links can be downloaded.");
  for (const auto& entry : fs::directory_iterator(folder.path() / "open"))
    EXPECT_EQ(entry.path().filename(), "commons-Foo-bar.JPG.jpg") << "nothing torn or temporary is left";

  // A body over the limit is refused while it streams in, and leaves no file.
  standIn.answer("/files/big.bin", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/octet-stream", std::string(4096, 'x'), {}};
  });
  const fs::path big = folder.path() / "big.bin";
  const auto refused = run(safeDownload(QUrl(QString::fromStdString(standIn.baseURL() + "/files/big.bin")), big, 1000));
  EXPECT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_FALSE(fs::exists(big));
  const auto exact = run(safeDownload(QUrl(QString::fromStdString(standIn.baseURL() + "/files/big.bin")), big, 4096));
  EXPECT_TRUE(std::holds_alternative<fs::path>(exact)) << "a body of exactly the limit is taken";
}

}  // namespace
}  // namespace brevanto
