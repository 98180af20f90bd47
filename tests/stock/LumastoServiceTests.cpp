// The lumasto library against its https stand-in: the key goes only where no one on
// the way reads it, only 2xx answers count (a 204 or a redirect's page is never
// kept), answers and downloads stop at their limits and leave nothing, and cached
// files are named safely from ids.
#include <gtest/gtest.h>

#include "stock/Lumasto.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ServiceStandIn;
using testing::TlsAnswer;

// Runs one library task to its end. What comes back is either the value or the sentence a user
// would read, so each test first checks which of the two it holds before taking it out.
template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

// Builds a library that talks to the given address. A key of nullopt stands for a user without
// one, and the cache folder matters only to tests that download or ask for a cached file's name.
LumastoLibrary::Environment environment(const std::string& base, std::optional<std::string> key,
                                        const fs::path& cache = {}) {
  LumastoLibrary::Environment e;
  e.key = [key] { return key; };
  e.baseURL = [base] { return base; };
  e.cacheFolder = cache;
  return e;
}

TEST(LumastoService, TheKeyGoesOnlyToASafeAddressInItsHeader) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  service.json("/v1/sfx", R"({"items": [{"id": "s1", "url": "https://x/s1.wav", "title": "Pop", "category": "ui"}]})");
  LumastoLibrary library(environment(service.address(), "the-key"));
  // The mood is given but empty, so it must vanish from the address, while the category is sent as
  // a parameter. The category in the answer comes back as the item's tag.
  const auto found = run(library.search(LibraryItem::Kind::sound, "pop", {{"category", "ui"}, {"mood", ""}}));
  ASSERT_TRUE(std::holds_alternative<std::vector<LibraryItem>>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<0>(found).at(0).tags, (std::vector<std::string>{"ui"}));
  const auto asked = service.requestsTo("/v1/sfx");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/v1/sfx?q=pop&category=ui") << "an empty filter is not sent";
  // The key travels in this header and, as the exact target above shows, not in the address.
  EXPECT_EQ(asked[0].header("authorization"), "Bearer the-key");
  EXPECT_EQ(asked[0].header("user-agent"), "Brevanto");

  // Plain http to another host, a wrong scheme even on this computer, and text that is no address:
  // each must end with the same sentence about the address.
  for (const std::string base : {"http://lumasto.example", "ftp://127.0.0.1", "not an address"}) {
    SCOPED_TRACE(base);
    LumastoLibrary plain(environment(base, "the-key"));
    EXPECT_EQ(std::get<std::string>(run(plain.search(LibraryItem::Kind::music, "", {}))),
              LibraryError::badAddress().what());
  }
}

// A search answered by a redirect to another server would hand that server the key.
TEST(LumastoService, TheKeyFollowsARedirectOnlyOnTheSameServer) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  ServiceStandIn elsewhere;
  // The other server has a valid, empty result ready. If the redirect were followed, the search
  // would succeed, so the mistake couldn't hide behind a failed request.
  elsewhere.json("/v1/music", R"({"items": []})");
  TlsAnswer away = TlsAnswer::json("{}", 302);
  away.headers = {{"Location", elsewhere.address("/v1/music?q=away")}};
  service.answer("/v1/music?q=away", away);
  TlsAnswer near = TlsAnswer::json("{}", 302);
  near.headers = {{"Location", service.address("/v1/music?q=here")}};
  service.answer("/v1/music?q=near", near);
  service.json("/v1/music?q=here", R"({"items": [{"id": "m1", "url": "https://x/m1.mp3", "title": "M"}]})");
  LumastoLibrary library(environment(service.address(), "the-key"));

  // A redirect that isn't followed is treated as the answer itself, so its status 302 appears in
  // the sentence.
  const auto refused = run(library.search(LibraryItem::Kind::music, "away", {}));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "The lumasto library answered 302: ");
  EXPECT_TRUE(elsewhere.requests().empty()) << "the other server was asked, with the key";

  // Here the redirect stays on the server that was given the key, so it is followed, and the
  // second request must carry the key again.
  const auto followed = run(library.search(LibraryItem::Kind::music, "near", {}));
  ASSERT_TRUE(std::holds_alternative<std::vector<LibraryItem>>(followed)) << std::get<std::string>(followed);
  EXPECT_EQ(std::get<0>(followed).at(0).id, "m1");
  ASSERT_EQ(service.requestsTo("/v1/music?q=here").size(), 1u);
  EXPECT_EQ(service.requestsTo("/v1/music?q=here")[0].header("authorization"), "Bearer the-key");
}

TEST(LumastoService, OnlyA2xxAnswerCountsAndAnswersStopAtTheirLimit) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  // Spaces are valid between the elements of a JSON array, so the text never turns malformed. Only
  // the limit on the answer's size can end the reading.
  TlsAnswer endless = TlsAnswer::json("{\"items\": [");
  endless.endless = std::string(64 * 1024, ' ');
  service.answer("/v1/music?q=endless", endless);
  // A redirect status with no address to go to. Its body would parse as JSON, so the status has to
  // be judged first.
  service.json("/v1/music?q=moved", "{}", 302);
  // Well-formed JSON, but a list where an object with items is expected.
  service.json("/v1/music?q=array", "[1]");
  service.json("/v1/music?q=refused", R"({"error": "bad key)" + std::string(300, 'x') + "\"}", 401);
  LumastoLibrary library(environment(service.address(), "k"));
  struct Case {
    std::string query;
    std::string sentence;
  };
  // A refusal quotes the start of the body, cut at 200 characters. The part up to "bad key" takes
  // 18 of them, so 182 of the 300 x's remain and the closing quote and brace are lost. The text is
  // quoted raw and not parsed.
  const Case cases[] = {
      {"endless", LibraryError::tooLarge().what()},
      {"moved", "The lumasto library answered 302: "},
      {"array", LibraryError::badResponse().what()},
      {"refused", "The lumasto library answered 401: " +
                      std::string(R"({"error": "bad key)" + std::string(300, 'x')).substr(0, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto answer = run(library.search(LibraryItem::Kind::music, c.query, {}));
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    EXPECT_EQ(std::get<std::string>(answer), c.sentence);
  }
  EXPECT_TRUE(service.earlyCloses() >= 1 || service.requestsTo("/v1/music?q=endless").size() == 1);
}

TEST(LumastoService, DownloadsKeepOnlyWholeFilesOf2xxAnswers) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  TlsAnswer file;
  file.headers = {{"Content-Type", "audio/mpeg"}};
  file.body = std::string(5000, 'a');
  service.answer("/files/ok.mp3", file);
  // 204 lies in the 2xx range but brings no content. Taken as a success, it would leave an empty
  // file in the cache that later counts as the real one.
  TlsAnswer none;
  none.status = 204;
  service.answer("/files/empty.mp3", none);
  TlsAnswer moved;
  moved.status = 302;
  moved.headers = {{"Location", "http://127.0.0.1:9/files/ok.mp3"}};
  service.answer("/files/moved.mp3", moved);
  // Copied from the good file, so it begins like a proper download and differs only in never
  // ending.
  TlsAnswer endless = file;
  endless.endless = std::string(16 * 1024, 'b');
  service.answer("/files/endless.mp3", endless);
  service.json("/files/gone.mp3", "{}", 404);
  testing::ScratchFolder scratch;
  // There is no key here, and the first download still succeeds: fetching a file doesn't depend on
  // one.
  LumastoLibrary library(environment(service.address(), std::nullopt, scratch.path()));
  // Makes a music item whose id and file name are chosen apart, because the id decides the cached
  // name and the url what is fetched.
  const auto item = [&](std::string id, const std::string& name) {
    LibraryItem i;
    i.kind = LibraryItem::Kind::music;
    i.id = std::move(id);
    i.url = service.address("/files/" + name);
    return i;
  };
  const auto got = run(library.download(item("lumasto:ok", "ok.mp3")));
  ASSERT_TRUE(std::holds_alternative<fs::path>(got)) << std::get<std::string>(got);
  EXPECT_EQ(fs::file_size(std::get<fs::path>(got)), 5000u);
  // Downloads introduce themselves with a longer text than searches, which send the bare program
  // name.
  EXPECT_EQ(service.requestsTo("/files/ok.mp3").at(0).header("user-agent"), "Brevanto (https://brevanto.app)");

  struct Case {
    std::string file;
    std::string sentence;  // empty: any failure
  };
  // For the redirect to plain http only the failure is fixed, not its wording, so its sentence
  // stays empty and is skipped below.
  const Case cases[] = {
      {"empty.mp3", "The lumasto library answered 204: "},
      {"moved.mp3", ""},  // https to http is never followed
      {"endless.mp3", LibraryError::tooLarge().what()},
      {"gone.mp3", "The lumasto library answered 404: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The file name is part of the id, so every case has a cached file of its own and can't meet
    // the one left by "ok".
    const LibraryItem refused = item("lumasto:" + c.file, c.file);
    // The small limit keeps the endless case short: 12 chunks of 16,384 bytes make 196,608, and
    // the 13th passes 200,000. The other cases end before size matters.
    const auto answer = run(library.download(refused, 200'000));
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    if (!c.sentence.empty()) {
      EXPECT_EQ(std::get<std::string>(answer), c.sentence);
    }
    EXPECT_FALSE(fs::exists(library.cachedFile(refused))) << "nothing is kept";
  }
  // Walks the whole cache folder, since a partial file might bear another name than the one
  // cachedFile gives. The one file left is the download of "ok".
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no partial file is left behind";
}

// cachedFile only works out a path, so the folder needn't exist and no server is started.
TEST(LumastoService, CachedFilesAreNamedSafelyFromIds) {
  LumastoLibrary library(environment("https://lib.example", std::nullopt, "/cache"));
  struct Case {
    std::string id, url;
    LibraryItem::Kind kind;
    std::string name;
  };
  // The kind names the folder. In the id a slash becomes a hyphen, spaces and line breaks are
  // dropped, and accented letters stay, so the result is one name and never a way up. An id that
  // is empty or just ".." becomes "asset". 300 letters are cut to 120. The extension comes from
  // the url without its query and keeps its case; without one an image gets jpg and the video here
  // mp3.
  const Case cases[] = {
      {"lumasto:x/y", "https://f/a.mp3", LibraryItem::Kind::music, "music/lumasto:x-y.mp3"},
      {"../../etc/passwd", "https://f/a.wav", LibraryItem::Kind::sound, "sound/..-..-etc-passwd.wav"},
      {"..", "https://f/a", LibraryItem::Kind::video, "video/asset.mp3"},
      {"", "https://f/a", LibraryItem::Kind::image, "image/asset.jpg"},
      {"a b\n\u00e9", "https://f/a.PNG?x=1", LibraryItem::Kind::image, "image/ab\u00e9.PNG"},
      {std::string(300, 'z'), "https://f/a.mp3", LibraryItem::Kind::music, "music/" + std::string(120, 'z') + ".mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    LibraryItem item;
    item.kind = c.kind;
    item.id = c.id;
    item.url = c.url;
    EXPECT_EQ(library.cachedFile(item), fs::path("/cache") / c.name);
  }
}

}  // namespace
}  // namespace brevanto
