// The open-media sources against stand-ins on 127.0.0.1: licence labels, each
// source's request and the reading of its answer, the search that asks several
// sources at once (merged in finishing order, Pexels left out without its key,
// failures surfacing only when every source failed) and downloads written whole
// under their id or not at all.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/Json.h"
#include "platform/net/WebDownload.h"
#include "stock/OpenMedia.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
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

// Drives a coroutine to its end inside a plain test. The variant holds either the value or the
// failure's text, and std::get on the wrong one throws, so an unexpected outcome fails the test.
template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

Client::Environment environment(const std::string& base, std::optional<std::string> pexelsKey,
                                const fs::path& folder = {}) {
  Client::Environment e;
  // Captured by value because the closures leave with the returned environment, after the
  // parameters are gone.
  e.pexelsKey = [pexelsKey] { return pexelsKey; };
  e.setting = [base](std::string_view) { return base; };
  e.openFolder = folder;
  e.userAgent = userAgent("https://example.org", "team@example.org");
  return e;
}

// One hit with an empty title and an underscored source name, one share-alike hit that comes and
// goes with the setting, and one CC0 hit with the fewest fields.
const char* kOpenverse = R"({"results": [
    {"id": "ov1", "url": "https://x/a.jpg", "license": "by", "license_version": "4.0", "title": "",
     "creator": "Jane", "source": "wikimedia_commons", "thumbnail": "https://x/t.jpg", "width": 800},
    {"id": "ov2", "url": "https://x/b.jpg", "license": "by-sa", "title": "Share"},
    {"id": "ov3", "url": "https://x/c.jpg", "license": "cc0", "title": "Zero"}]})";

// The picture carries both its full file and a 1920 pixel rendering, and its artist is HTML with
// an escaped apostrophe. The sound beside it lets one answer serve both kinds.
const char* kCommons = R"({"query": {"pages": [
    {"index": 2, "title": "File:Harbour at dawn.jpg", "imageinfo": [{"url": "https://c/full.jpg",
      "thumburl": "https://c/1920px-h.jpg", "mime": "image/jpeg", "descriptionurl": "https://c/page",
      "extmetadata": {"License": {"value": "pd"}, "LicenseShortName": {"value": "PD-USGov"},
                      "Artist": {"value": "<a href='x'>O&#039;Neil</a>"}}}]},
    {"index": 1, "title": "File:Song.mp3", "imageinfo": [{"url": "https://c/s.mp3", "mime": "audio/mpeg",
      "extmetadata": {"License": {"value": "cc0"}}}]}]}})";

// The first photo has no alt text, so its title has to come from the page address; the second has
// an empty src and cannot become a hit.
const char* kPexelsPhotos = R"({"photos": [
    {"id": 123, "url": "https://www.pexels.com/photo/green-leaves-123/", "alt": "",
     "src": {"original": "https://p/o.jpg", "medium": "https://p/m.jpg"}, "photographer": "Sam"},
    {"id": 7, "url": "https://www.pexels.com/photo/7/", "src": {}}]})";

TEST(OpenMediaLicences, CodesGiveLabelsOrNothing) {
  struct Case {
    const char* code;
    // Openverse sends the version in a field of its own, while other codes carry it at their end.
    std::optional<std::string> version;
    bool shareAlike;
    // nullopt means that a hit under this code must be left out.
    std::optional<Licence> expected;
  };
  // The version is found in either place: "by" with "2.0" gives CC BY 2.0, and "by-4.0" alone
  // gives CC BY 4.0. Share-alike codes need the flag, while nc, nd and unknown codes are refused
  // even with it.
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
    // The loop checks all codes on one line, so the trace tells which one failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(licence(c.code, c.version, c.shareAlike), c.expected);
  }
  // The provider is the part before the colon; an unknown prefix or an empty id gives nothing
  // instead of a default.
  EXPECT_EQ(providerOfResultID("pexels:123"), Provider::pexels);
  EXPECT_FALSE(providerOfResultID("flickr:1"));
  EXPECT_FALSE(providerOfResultID(""));
  // The trailing number is dropped and the hyphens become spaces. A slug that is just a number
  // leaves no words, so the caller has to make up a title itself.
  EXPECT_EQ(titleFromPageURL("https://www.pexels.com/photo/green-leaves-123/"), "Green leaves");
  EXPECT_FALSE(titleFromPageURL("https://www.pexels.com/photo/123/"));
}

TEST(OpenMediaSources, AnswersReadIntoHits) {
  const auto openverse = parseOpenverse(kOpenverse, Kind::image, false);
  // An ASSERT, since indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(openverse.size(), 2u) << "share-alike is left out while it is not allowed";
  EXPECT_EQ(openverse[0].title, "Untitled");
  // The source's underscores are turned into spaces before it is put in brackets after the
  // creator.
  EXPECT_EQ(openverse[0].creator, "Jane (wikimedia commons)");
  EXPECT_EQ(openverse[0].licence, (Licence{"CC BY 4.0", false}));
  EXPECT_EQ(openverse[0].id(), "openverse:ov1");
  EXPECT_EQ(openverse[0].width, 800);

  // The last argument is the most hits to return; here the sound is dropped by its kind, not by
  // the limit of 6.
  const auto commons = parseCommons(kCommons, Kind::image, false, 6);
  ASSERT_EQ(commons.size(), 1u) << "a sound under images is skipped";
  // The id keeps the file's ending and loses just the "File:" prefix, while the title loses both.
  EXPECT_EQ(commons[0].sourceID, "Harbour at dawn.jpg");
  EXPECT_EQ(commons[0].title, "Harbour at dawn");
  EXPECT_EQ(commons[0].licence.name, "PD-USGov");
  // The link tag is stripped and &#039; is decoded to an apostrophe, as credits are plain text.
  EXPECT_EQ(commons[0].creator, "O'Neil");
  // The preview address is made by rewriting the width in the rendering's link, 1920px to 330px;
  // the answer holds no such link itself.
  EXPECT_EQ(commons[0].thumbURL, "https://c/330px-h.jpg");
  EXPECT_EQ(commons[0].fileURL, "https://c/1920px-h.jpg");
  // Read as audio, the same answer gives the sound instead. It has no rendering, so its own url is
  // the file.
  EXPECT_EQ(parseCommons(kCommons, Kind::audio, false, 6).at(0).fileURL, "https://c/s.mp3");

  const auto pexels = parsePexels(kPexelsPhotos, Kind::image);
  ASSERT_EQ(pexels.size(), 1u) << "a photo without a file is skipped";
  EXPECT_EQ(pexels[0].title, "Green leaves");
  // Without a large2x rendering the original is taken; the medium one is too small to be the file.
  EXPECT_EQ(pexels[0].fileURL, "https://p/o.jpg");
  EXPECT_EQ(pexels[0].licence.name, "Pexels licence");
  EXPECT_EQ(pexels[0].credit(),
            "\"Green leaves\" by Sam, Pexels licence, via Pexels: https://www.pexels.com/photo/green-leaves-123/");

  // The first item has no title and offers its links over http, one with a space in it. The second
  // is a video and must not show up among images.
  const auto nasa = parseNASA(R"({"collection": {"items": [
      {"data": [{"nasa_id": "as11 1", "media_type": "image", "center": "JSC"}],
       "links": [{"href": "http://n/big~large.jpg"}, {"href": "http://n/a b~medium.jpg"}]},
      {"data": [{"nasa_id": "v", "media_type": "video"}]}]}})",
                              Kind::image, "https://images.nasa.gov");
  ASSERT_EQ(nasa.size(), 1u);
  // The medium rendering wins over the larger one listed before it, http is raised to https and
  // the space is encoded.
  EXPECT_EQ(nasa[0].thumbURL, "https://n/a%20b~medium.jpg");
  EXPECT_EQ(nasa[0].creator, "NASA JSC");
  EXPECT_EQ(nasa[0].page, "https://images.nasa.gov/details/as11%201");
  // The id stands in for the missing title.
  EXPECT_EQ(nasa[0].title, "as11 1");
  // Text that is no JSON, JSON that is no object, and results that are no list each read as no
  // hits, without throwing.
  for (const char* bad : {"not json", "[]", R"({"results": 3})"})
    EXPECT_TRUE(parseOpenverse(bad, Kind::image, true).empty());
}

TEST(OpenMediaSearch, SourcesAreAskedAtOnceAndMergedInFinishingOrder) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  // The delays fix the finishing order: Commons at once, Pexels after 60 ms and Openverse after
  // 150 ms.
  standIn.answer("/v1/images/", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", kOpenverse, std::chrono::milliseconds(150)};
  });
  standIn.answer("/w/api.php", [](const VoiceRequest&) { return VoiceAnswer{200, "application/json", kCommons, {}}; });
  standIn.answer("/v1/search", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", kPexelsPhotos, std::chrono::milliseconds(60)};
  });
  using P = Provider;
  // Listed in another order than they finish, so a merge that followed this list would fail the
  // test.
  const std::vector<P> photos{P::openverse, P::pexels, P::commons};
  {
    Client client(environment(standIn.baseURL(), "pexels-key"));
    // The blanks around the query must be gone from the addresses checked below.
    const auto found = run(client.search(Kind::image, " dawn ", photos, false, 18));
    // The streamed part is evaluated when the assertion fails, so this std::get does not throw on
    // success.
    ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(found)) << std::get<std::string>(found);
    const auto& hits = std::get<std::vector<Found>>(found);
    std::vector<std::string> ids;
    for (const auto& hit : hits) ids.push_back(hit.id());
    // The first round takes one hit from each source: Commons, Pexels, then ov1. Openverse alone
    // has a second one, so ov3 ends the list; ov2 is share-alike and was dropped.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"commons:Harbour at dawn.jpg", "pexels:123", "openverse:ov1", "openverse:ov3"}))
        << "the fastest source first, then round robin";
    // Three requests open at the same moment show that no source waits for another.
    EXPECT_EQ(standIn.mostInFlight(), 3);
    const auto pexels = standIn.requestsTo("/v1/search");
    ASSERT_EQ(pexels.size(), 1u);
    EXPECT_EQ(pexels[0].header("authorization"), "pexels-key") << "the bare key";
    EXPECT_EQ(pexels[0].path, "/v1/search?query=dawn&per_page=8");
    // by-sa is missing from the licences because share-alike is off, so the source filters before
    // the reader does.
    EXPECT_EQ(standIn.requestsTo("/v1/images/").at(0).path,
              "/v1/images/?q=dawn&page_size=8&license=cc0,pdm,by&mature=false");
    // The Pexels key must not travel to another source.
    EXPECT_FALSE(standIn.requestsTo("/v1/images/").at(0).header("authorization"));
  }
  {
    // Without a key Pexels is not asked at all.
    Client client(environment(standIn.baseURL(), std::nullopt));
    const auto found = run(client.search(Kind::image, "dawn", photos, false, 18));
    ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(found));
    // One hit from Commons and two from Openverse.
    EXPECT_EQ(std::get<std::vector<Found>>(found).size(), 3u);
    EXPECT_EQ(standIn.requestsTo("/v1/search").size(), 1u);
    // With its only source left out, a search is a failure with a text, not an empty list. NASA
    // below gets the same treatment for sounds.
    const auto alone = run(client.search(Kind::image, "dawn", std::vector<P>{P::pexels}, false, 18));
    EXPECT_EQ(std::get<std::string>(alone), "No source here has images.");
    const auto sounds = run(client.search(Kind::audio, "x", std::vector<P>{P::nasa}, false, 18));
    EXPECT_EQ(std::get<std::string>(sounds), "No source here has audio.");
    // Asking one source directly reports the missing key, where the joint search leaves Pexels out
    // without a word.
    EXPECT_EQ(std::get<std::string>(run(client.searchOne(P::pexels, Kind::image, "x", false, 6))),
              "Add a free Pexels API key in Settings \u203A AI to search Pexels.");
  }
}

TEST(OpenMediaSearch, FailuresSurfaceOnlyWhenEverySourceFailed) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.refuse("/v1/images/", 503);
  // The empty but valid answer comes 50 ms after the refusal, so a search that gave up at the
  // first failure would be caught here.
  standIn.answer("/w/api.php", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"query": {"pages": []}})", std::chrono::milliseconds(50)};
  });
  Client client(environment(standIn.baseURL(), std::nullopt));
  using P = Provider;
  const auto some = run(client.search(Kind::image, "x", std::vector<P>{P::openverse, P::commons}, false, 18));
  ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(some)) << "one source answered, with nothing";
  EXPECT_TRUE(std::get<std::vector<Found>>(some).empty());
  // Takes the place of the route's earlier answer, so that now both sources fail.
  standIn.refuse("/w/api.php", 500);
  const auto none = run(client.search(Kind::image, "x", std::vector<P>{P::openverse, P::commons}, false, 18));
  EXPECT_EQ(std::get<std::string>(none), "Openverse answered 503.") << "the failure that came first";
}

// The https stand-in's file routes: a GET answered with `body`; HEAD with the head a
// GET would get unless the answer says otherwise.
testing::TlsAnswer file(std::string body, std::string type = "image/jpeg") {
  testing::TlsAnswer answer;
  answer.headers = {{"Content-Type", type}};
  answer.body = std::move(body);
  return answer;
}

// One hit is changed step by step through a success, a repeat, a refused request, refused links
// and a missing link; the folder is looked at last, after all of them.
TEST(OpenMediaDownload, FilesAreWrittenWholeUnderTheirIdOrNotAtAll) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  standIn.answer("/files/a.JPG", file("picture"));
  standIn.json("/files/gone.jpg", "{}", 403);
  // Neither "deeper" nor "open" exists yet, so the first download has to make both.
  Client client(environment(standIn.address(), "key", folder.path() / "deeper" / "open"));
  Found hit;
  hit.provider = Provider::commons;
  hit.sourceID = "Foo bar.JPG";
  hit.title = "Foo";
  hit.fileURL = standIn.address("/files/a.JPG");
  const auto first = run(client.download(hit));
  ASSERT_TRUE(std::holds_alternative<fs::path>(first)) << std::get<std::string>(first);
  // The space in the id becomes a hyphen, the id keeps its own ending, and the link's ending is
  // added in lower case.
  EXPECT_EQ(std::get<fs::path>(first), folder.path() / "deeper" / "open" / "commons-Foo-bar.JPG.jpg")
      << "the open folder is made with its parents";
  const auto again = run(client.download(hit));
  EXPECT_EQ(std::get<fs::path>(again), std::get<fs::path>(first));
  // Read after both downloads, so the two requests belong to the first and the repeat was served
  // from disk.
  const auto asked = standIn.requestsTo("/files/a.JPG");
  EXPECT_EQ(asked.size(), 2u) << "a size probe and the file, then nothing: a file already there costs no request";
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().header("user-agent"), "Brevanto/1.0 (https://example.org; team@example.org)");

  // A new id means a new file name. Under the old one the file already on disk could answer for
  // this hit and hide the failures below.
  hit.sourceID = "gone";
  hit.fileURL = standIn.address("/files/gone.jpg");
  hit.provider = Provider::pexels;
  EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Pexels answered 403.");
  hit.provider = Provider::commons;
  // The scheme decides, so plain http is refused even on this machine.
  for (const char* link : {"file:///etc/passwd", "ftp://x/a.jpg", "http://127.0.0.1:9/a.jpg"}) {
    hit.fileURL = link;
    EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Only https links can be downloaded.") << link;
  }
  // An empty link and an absent one end in the same message, which names the hit by its title.
  hit.fileURL = "";
  EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Foo has no file Brevanto can use.");
  hit.fileURL.reset();
  EXPECT_EQ(std::get<std::string>(run(client.download(hit))), "Foo has no file Brevanto can use.")
      << "only NASA hits may come without a file";
  // The failed attempts above must leave nothing behind, so the first file is still the only
  // entry.
  for (const auto& entry : fs::directory_iterator(folder.path() / "deeper" / "open"))
    EXPECT_EQ(entry.path().filename(), "commons-Foo-bar.JPG.jpg") << "nothing torn or temporary is left";
}

TEST(OpenMediaDownload, NamesComeFromTheIdAndTheLinksEnding) {
  struct Case {
    Provider provider;
    Kind kind;
    std::string sourceID;
    std::string link;
    std::string name;
  };
  // Long enough to be cut: "commons-" with 112 characters of the id makes 120, and the ending
  // comes on top, so it is kept whole.
  const std::string longID(200, 'a');
  // The ending comes from the link in lower case, or from the kind when the link has none: mp3 for
  // audio, mp4 for video. Slashes in an id become hyphens, so "a/../../b" stays one file name and
  // cannot lead out of the folder.
  const std::vector<Case> cases{
      {Provider::commons, Kind::image, "Foo bar.JPG", "https://c/x/Foo_bar.JPG", "commons-Foo-bar.JPG.jpg"},
      {Provider::openverse, Kind::audio, "s1", "https://o/listen/s1", "openverse-s1.mp3"},
      {Provider::pexels, Kind::video, "9", "https://p/video-files/9", "pexels-9.mp4"},
      {Provider::nasa, Kind::image, "a/../../b", "https://n/x~large.jpg", "nasa-a-..-..-b.jpg"},
      {Provider::commons, Kind::image, longID, "https://c/a.png", "commons-" + longID.substr(0, 112) + ".png"},
  };
  for (const auto& c : cases) {
    Found hit;
    hit.provider = c.provider;
    hit.kind = c.kind;
    hit.sourceID = c.sourceID;
    SCOPED_TRACE(c.name);
    // The link is passed beside the hit because it may not be the hit's own: a NASA hit has none
    // until its renderings are listed.
    EXPECT_EQ(downloadName(hit, QUrl(QString::fromStdString(c.link))), c.name);
  }
}

TEST(OpenMediaDownload, ANasaFileIsTheBestRenderingNotTooLarge) {
  // The list mixes renderings with a metadata file, which is no candidate, and uses http links,
  // which are raised to https.
  const std::vector<std::string> videoList{"http://n/a~orig.mp4", "http://n/a~large.mp4", "http://n/a~small.mp4",
                                           "http://n/metadata.json"};
  EXPECT_EQ(nasaAssetCandidates(videoList, Kind::video),
            (std::vector<std::string>{"https://n/a~large.mp4", "https://n/a~small.mp4"}))
      << "never the original video";
  // For images the original is kept, but behind the large rendering although it is listed first.
  EXPECT_EQ(nasaAssetCandidates({"https://n/b c~orig.png", "https://n/b c~large.png"}, Kind::image),
            (std::vector<std::string>{"https://n/b%20c~large.png", "https://n/b%20c~orig.png"}));

  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  // Each item's asset list names its renderings on the stand-in, which announces their sizes.
  auto assets = [&](const std::string& id, std::vector<std::string> endings) {
    Json items = Json::array();
    for (const auto& ending : endings) items.push_back({{"href", standIn.address("/n/" + id + ending)}});
    standIn.json("/asset/" + id, Json{{"collection", {{"items", items}}}}.dump());
  };
  // HEAD announces a size far above the few bytes GET sends, so the choice by size is tested
  // without moving hundreds of megabytes. dropHead makes the size probe itself fail.
  auto rendering = [&](const std::string& path, long long announced, bool dropHead = false) {
    standIn.answer(path, [announced, dropHead](const testing::TlsRequest& request) {
      testing::TlsAnswer answer = file("frames", "video/mp4");
      if (request.method == "HEAD") {
        answer.drop = dropHead;
        answer.announcedLength = announced;
      }
      return answer;
    });
  };
  // The large rendering at 300 MB is over the limit and the medium one at 120 MB is under it, so
  // the second candidate is fetched.
  assets("fits", {"~large.mp4", "~medium.mp4"});
  rendering("/n/fits~large.mp4", 300'000'000);
  rendering("/n/fits~medium.mp4", 120'000'000);
  // Both are over the limit, and the failure quotes the smaller: 260,000,000 bytes read as 260 MB,
  // in decimal megabytes.
  assets("huge", {"~large.mp4", "~medium.mp4"});
  rendering("/n/huge~large.mp4", 300'000'000);
  rendering("/n/huge~medium.mp4", 260'000'000);
  // The probe of the large rendering breaks off, so its size stays unknown and it is fetched as it
  // is. The medium one is listed but has no route.
  assets("silent", {"~large.mp4", "~medium.mp4"});
  rendering("/n/silent~large.mp4", 300'000'000, true);
  // Neither a thumbnail nor a metadata file is a video, so no candidate remains.
  assets("odd", {"~thumb.jpg", ".json"});
  Client client(environment(standIn.address(), std::nullopt, folder.path()));
  // No fileURL is set: for NASA the download finds its file through the asset list under the
  // item's id.
  Found hit;
  hit.provider = Provider::nasa;
  hit.kind = Kind::video;
  hit.title = "Launch";
  struct Case {
    std::string id;
    std::string outcome;  // the file's name, or the failure
  };
  const std::vector<Case> cases{
      {"fits", "nasa-fits.mp4"},
      {"huge", "Launch is 260 MB even at its smallest; pick a shorter video."},
      {"silent", "nasa-silent.mp4"},
      {"odd", "Launch has no file Brevanto can use."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    hit.sourceID = c.id;
    const auto got = run(client.download(hit));
    // A file name and a failure text share one field, so a mismatch prints whichever of the two
    // came back.
    if (std::holds_alternative<fs::path>(got))
      EXPECT_EQ(std::get<fs::path>(got).filename(), c.outcome);
    else
      EXPECT_EQ(std::get<std::string>(got), c.outcome);
  }
  // Probes and fetches go to the same path, so they are told apart by method; each comparison adds
  // 0 or 1.
  auto gets = [&](const std::string& path) {
    int n = 0;
    for (const auto& r : standIn.requestsTo(path)) n += r.method == "GET";
    return n;
  };
  EXPECT_EQ(gets("/n/fits~large.mp4"), 0) << "too large: probed, never fetched";
  EXPECT_EQ(gets("/n/fits~medium.mp4"), 1);
  EXPECT_EQ(gets("/n/huge~medium.mp4"), 0);
  EXPECT_EQ(gets("/n/silent~large.mp4"), 1) << "a probe that fails takes the first rendering";
  // The size is asked for before anything else is requested from this path.
  const auto probes = standIn.requestsTo("/n/fits~large.mp4");
  ASSERT_FALSE(probes.empty());
  EXPECT_EQ(probes[0].method, "HEAD");
}

TEST(OpenMediaFetch, AStatusNamesTheSourceAskedOrTheHostsOwner) {
  // Ownership goes by host. The file link has no host, so "commons" in its path does not count.
  EXPECT_TRUE(owns(Provider::nasa, QUrl("https://images-api.nasa.gov/search")));
  EXPECT_FALSE(owns(Provider::pexels, QUrl("https://images-api.nasa.gov/search")));
  EXPECT_FALSE(owns(Provider::commons, QUrl("file:///commons")));
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn standIn;
  standIn.json("/search", "{}", 404);
  Client client(environment(standIn.address(), std::nullopt));
  EXPECT_EQ(std::get<std::string>(run(client.searchOne(Provider::nasa, Kind::image, "moon", false, 6))),
            "NASA answered 404.");
  // With no source given and a host that belongs to none of them, a general name is used.
  EXPECT_EQ(
      std::get<std::string>(run(client.fetch(QUrl(QString::fromStdString(standIn.address("/search"))), std::nullopt))),
      "The media service answered 404.");
  // An answer that never ends stops at 16 MB.
  testing::TlsAnswer endless = testing::TlsAnswer::json("{");
  // Sent over and over after the opening brace, so the JSON never closes. About 256 of these 64
  // KiB pieces reach the limit.
  endless.endless = std::string(64 * 1024, ' ');
  standIn.answer("/w/api.php", endless);
  EXPECT_EQ(std::get<std::string>(run(client.searchOne(Provider::commons, Kind::image, "x", false, 6))),
            "Wikimedia Commons answered 413.");
}

TEST(OpenMediaSources, EachSourceIsAskedInItsOwnForm) {
  Client client(environment("https://h", "k"));
  struct Case {
    Provider provider;
    Kind kind;
    std::string query;
    bool shareAlike;
    int limit;
    std::string address;
  };
  // Commons is asked for twice the limit, as some results are dropped in reading: 6 becomes 12,
  // and 30 becomes 50, its ceiling. Openverse stops at 50, NASA at 100 and Pexels at 80. A plus
  // sign in the query has to become %2B, or it would be read as a space.
  const std::vector<Case> cases{
      {Provider::commons, Kind::image, "a+b", false, 6,
       "https://h/w/api.php?action=query&format=json&formatversion=2&generator=search&gsrnamespace=6&gsrsearch=a%2Bb%"
       "20filetype:bitmap&gsrlimit=12&prop=imageinfo&iiprop=url%7Csize%7Cmime%7Cextmetadata&iiurlwidth=1920&"
       "iiextmetadatafilter=License%7CLicenseShortName%7CArtist%7CObjectName"},
      {Provider::commons, Kind::audio, "x", false, 30,
       "https://h/w/api.php?action=query&format=json&formatversion=2&generator=search&gsrnamespace=6&gsrsearch=x%"
       "20filetype:audio&gsrlimit=50&prop=imageinfo&iiprop=url%7Csize%7Cmime%7Cextmetadata&iiurlwidth=1920&"
       "iiextmetadatafilter=License%7CLicenseShortName%7CArtist%7CObjectName"},
      {Provider::openverse, Kind::image, "x", false, 80,
       "https://h/v1/images/?q=x&page_size=50&license=cc0,pdm,by&mature=false"},
      {Provider::openverse, Kind::audio, "x", true, 6,
       "https://h/v1/audio/?q=x&page_size=6&license=cc0,pdm,by,by-sa&mature=false"},
      {Provider::nasa, Kind::video, "x", false, 150, "https://h/search?q=x&media_type=video&page_size=100"},
      {Provider::pexels, Kind::image, "x", false, 100, "https://h/v1/search?query=x&per_page=80"},
      {Provider::pexels, Kind::video, "x", false, 6, "https://h/videos/search?query=x&per_page=6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // By default toString decodes some characters for display; FullyEncoded gives the form that is
    // sent.
    EXPECT_EQ(
        client.searchURL(c.provider, c.kind, c.query, c.shareAlike, c.limit).toString(QUrl::FullyEncoded).toStdString(),
        c.address);
  }
  EXPECT_EQ(userAgent("https://a.example", "me@a.example"), "Brevanto/1.0 (https://a.example; me@a.example)");
}

TEST(OpenMediaSources, AnswersEdgeCasesAreReadAsTheSourcesMeanThem) {
  // In turn: a share-alike picture, a licence name too long to show, a sound whose title ends in
  // .jpg, and a name whose length differs in bytes and characters.
  const char* commons = R"js({"query": {"pages": [
      {"index": 1, "title": "File:SA.jpg", "imageinfo": [{"url": "https://c/sa.jpg", "mime": "image/jpeg",
        "extmetadata": {"License": {"value": "cc-by-sa-4.0"}}}]},
      {"index": 2, "title": "File:Long.jpg", "imageinfo": [{"url": "https://c/long.jpg", "mime": "image/png",
        "extmetadata": {"License": {"value": "pd"}, "LicenseShortName": {"value": "Public domain (a long reason)"}}}]},
      {"index": 3, "title": "File:Song.jpg", "imageinfo": [{"url": "https://c/s.mp3", "mime": "audio/mpeg",
        "extmetadata": {"License": {"value": "cc0"}}}]},
      {"index": 4, "title": "File:Fr.jpg", "imageinfo": [{"url": "https://c/fr.jpg", "mime": "image/jpeg",
        "extmetadata": {"License": {"value": "pd"}, "LicenseShortName": {"value": "Domaine public français"}}}]}]}})js";
  // The third page is skipped by its MIME type, since its title would pass for a picture.
  const auto off = parseCommons(commons, Kind::image, false, 6);
  ASSERT_EQ(off.size(), 2u) << "share-alike left out, a sound under images skipped";
  // The name given has 29 characters, so the label made from the code "pd" is used instead.
  EXPECT_EQ(off[0].licence, (Licence{"Public domain", false})) << "a short name of 24 characters or more is not taken";
  EXPECT_EQ(off[1].licence, (Licence{"Domaine public fran\u00e7ais", false}))
      << "23 characters are fewer than 24, though 24 bytes";
  EXPECT_EQ(off[0].fileURL, "https://c/long.jpg");
  EXPECT_EQ(off[0].thumbURL, "https://c/long.jpg") << "without a rendering the file is its own preview";
  // Share-alike adds the first page in its place by index, and the sound stays out.
  const auto on = parseCommons(commons, Kind::image, true, 6);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[0].licence, (Licence{"CC BY-SA 4.0", true}));
  EXPECT_EQ(parseCommons(commons, Kind::image, true, 1).size(), 1u) << "at most the limit";

  // The first is dropped for its FLAC ending and the third for by-sa while share-alike is off. The
  // second stays, so endings are compared without regard to case.
  const auto sounds = parseOpenverse(R"({"results": [
      {"id": "f", "url": "https://o/a.flac", "license": "by"},
      {"id": "w", "url": "https://o/a.WAV", "license": "by", "duration": 1500.5},
      {"id": "t", "url": "https://o/x", "filetype": "mp3", "license": "by-sa", "license_version": "3.0"}]})",
                                     Kind::audio, false);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].sourceID, "w");
  EXPECT_EQ(sounds[0].durationMs, 1500.5) << "milliseconds as given";

  // The first video offers a size that fits between a larger and a smaller one, the second has
  // just larger ones, the third has no MP4, and the fourth has an id beyond the range of any
  // integer type.
  const auto videos = parsePexels(R"({"videos": [
      {"id": 1, "url": "https://www.pexels.com/video/sea-waves-1/", "duration": 12, "user": {"name": "Ana"},
       "video_files": [{"file_type": "video/mp4", "width": 3840, "height": 2160, "link": "https://p/4k.mp4"},
                       {"file_type": "video/mp4", "width": 1920, "height": 1080, "link": "https://p/hd.mp4"},
                       {"file_type": "video/mp4", "width": 1280, "height": 720, "link": "https://p/sd.mp4"}]},
      {"id": 2, "url": "https://www.pexels.com/video/2/",
       "video_files": [{"file_type": "video/mp4", "width": 3840, "height": 2160, "link": "https://p/a.mp4"},
                       {"file_type": "video/mp4", "width": 2560, "height": 1440, "link": "https://p/b.mp4"}]},
      {"id": 3, "url": "https://www.pexels.com/video/3/",
       "video_files": [{"file_type": "video/webm", "link": "https://p/c.webm"}]},
      {"id": 1e300, "url": "https://www.pexels.com/video/4/",
       "video_files": [{"file_type": "video/mp4", "link": "https://p/d.mp4"}]}]})",
                                  Kind::video);
  ASSERT_EQ(videos.size(), 2u) << "WebM only, or an id no integer holds: skipped";
  // The 1920 pixel file is taken, neither the first listed nor the smallest.
  EXPECT_EQ(videos[0].fileURL, "https://p/hd.mp4");
  // Pexels gives seconds, so 12 becomes 12000, unlike the Openverse duration above.
  EXPECT_EQ(videos[0].durationMs, 12000);
  EXPECT_EQ(videos[0].title, "Sea waves");
  EXPECT_EQ(videos[0].creator, "Ana");
  EXPECT_EQ(videos[1].fileURL, "https://p/a.mp4") << "all larger: the first";
  // The page address holds no words, so the title is made from the kind and the id.
  EXPECT_EQ(videos[1].title, "Pexels video 2");
  // With both present, large2x is preferred to the original; a photo with just a small rendering
  // is skipped.
  const auto photos = parsePexels(R"({"photos": [
      {"id": 5, "url": "https://www.pexels.com/photo/5/", "src": {"original": "https://p/o.jpg", "large2x": "https://p/l.jpg"}},
      {"id": 6, "url": "https://www.pexels.com/photo/6/", "src": {"small": "https://p/s.jpg"}}]})",
                                  Kind::image);
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0].fileURL, "https://p/l.jpg");
  EXPECT_EQ(photos[0].title, "Pexels photo 5");

  const auto nasa = parseNASA(R"({"collection": {"items": [
      {"data": [{"nasa_id": "n1", "media_type": "image", "photographer": "Bill", "title": "Moon"}],
       "links": [{"href": "https://n/a~large.jpg"}, {"href": "https://n/a~thumb.jpg"}]},
      {"data": [{"nasa_id": "n2"}]}]}})",
                              Kind::image, "https://images.nasa.gov");
  ASSERT_EQ(nasa.size(), 1u) << "an item without a media type is skipped";
  EXPECT_EQ(nasa[0].thumbURL, "https://n/a~large.jpg") << "no medium rendering: the first link";
  // A named photographer takes the place of the NASA centre.
  EXPECT_EQ(nasa[0].creator, "Bill");
  // Left empty on purpose: the link is looked up when the hit is downloaded.
  EXPECT_FALSE(nasa[0].fileURL);
  EXPECT_EQ(nasa[0].licence, (Licence{"NASA media", false}));

  auto hit = [](std::string id) {
    Found f;
    f.sourceID = std::move(id);
    return f;
  };
  std::vector<std::string> merged;
  // Each round takes the next hit from every list that still has one: a1 and b1, then a2, then a3.
  for (const auto& f : merge({{hit("a1"), hit("a2"), hit("a3")}, {hit("b1")}})) merged.push_back(f.sourceID);
  EXPECT_EQ(merged, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  // The provider is left at its default, which is why the credit names Wikimedia Commons.
  Found quiet = hit("q");
  quiet.title = "Quiet";
  quiet.creator = "";
  quiet.licence = {"CC0", false};
  quiet.page = "https://x";
  EXPECT_EQ(quiet.credit(), "\"Quiet\", CC0, via Wikimedia Commons: https://x") << "no \" by \" for an empty creator";
}

}  // namespace
}  // namespace brevanto
