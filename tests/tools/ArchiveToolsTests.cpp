#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include <QDate>
#include <QUrl>
#include <QUrlQuery>

#include "config/Settings.h"
#include "stock/ArchiveLibrary.h"
#include "stock/MovingImageArchive.h"

#include "foundation/Files.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/ServiceStandIn.h"
#include "support/VoiceStandIn.h"

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;
using testing::VoiceAnswer;
using testing::VoiceRequest;

// Both archives over https, as their files are fetched over nothing else: the
// https stand-in routed by the path's ending (its query left aside), as the voice
// stand-in's routes are, each request kept in the order it came.
class SecureArchives {
 public:
  using Answer = std::function<VoiceAnswer(const VoiceRequest&)>;
  SecureArchives() {
    // One handler at the root takes every request and picks the answer itself. It captures the
    // shared route list by value, not this, so the list lives as long as the handler does.
    service_.answer("/", [routes = routes_](const testing::TlsRequest& r) {
      VoiceRequest asked{r.method, r.target, {}, r.body};
      for (const auto& [name, value] : r.headers) asked.headers[name] = value;
      // Endings are compared without the query: "/advancedsearch.php?q=trains" becomes
      // "/advancedsearch.php" and so matches the route "advancedsearch.php".
      const std::string path = r.target.substr(0, r.target.find('?'));
      Answer chosen;
      {
        // The lock covers only the choice. The chosen answer is copied out and run after the lock
        // is released, so a slow answer does not hold up a test that is adding routes.
        std::lock_guard lock(routes->mutex);
        // Walks from the newest route to the oldest, so a later answer for the same ending
        // replaces an earlier one. Tests use this to make a working service fail halfway through.
        for (auto it = routes->list.rbegin(); it != routes->list.rend() && !chosen; ++it)
          if (path.ends_with(it->first)) chosen = it->second;
      }
      // A path no route fits gets a 404 with a JSON body, so a forgotten route shows up as a
      // refusal by the service and not as a hang.
      if (!chosen) return testing::TlsAnswer::json(R"({"error": "not here"})", 404);
      const VoiceAnswer a = chosen(asked);
      testing::TlsAnswer out;
      out.status = a.status;
      out.headers = {{"Content-Type", a.contentType}};
      out.body = a.body;
      return out;
    });
  }
  // May be called while the server is running, hence the lock. When several endings fit a path the
  // newest route wins, not the longest.
  void answer(const std::string& suffix, Answer answer) {
    std::lock_guard lock(routes_->mutex);
    routes_->list.emplace_back(suffix, std::move(answer));
  }
  void refuse(const std::string& suffix, int status) {
    answer(suffix, [status](const VoiceRequest&) { return VoiceAnswer{status, "application/json", "{}"}; });
  }
  std::string baseURL() const { return service_.address(); }
  // The requests a GET sent (the downloads' size probes left aside).
  std::vector<VoiceRequest> requests() const { return requestsTo(""); }
  // Compares the ending without the query, but the path handed back is the whole target, query
  // included, which archiveQueries relies on. Headers are left empty. An empty suffix fits every
  // path, which is how requests() gets its list.
  std::vector<VoiceRequest> requestsTo(const std::string& suffix) const {
    std::vector<VoiceRequest> out;
    for (const auto& r : service_.requests())
      if (r.method != "HEAD" && r.target.substr(0, r.target.find('?')).ends_with(suffix))
        out.push_back({r.method, r.target, {}, r.body});
    return out;
  }

 private:
  struct Routes {
    std::mutex mutex;
    std::vector<std::pair<std::string, Answer>> list;
  };
  // Shared because the handler inside service_ keeps its own reference; the list must not go while
  // a request may still be reading it.
  std::shared_ptr<Routes> routes_ = std::make_shared<Routes>();
  testing::ServiceStandIn service_;
};

// Both archives are one stand-in, named in the settings of a scratch configuration;
// the film catalogue's copy goes to scratch caches.
class ArchiveTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // Both variables are set before Settings::standard() is asked for, so the two base URLs below
    // are written to the scratch configuration and not to the user's.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
    auto settings = Settings::standard();
    settings->set(mia_settings::baseURL, QString::fromStdString(standIn.baseURL()));
    settings->set(archive_settings::baseURL, QString::fromStdString(standIn.baseURL()));
  }
  void TearDown() override {
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  // The q of every Internet Archive search asked so far, in order.
  std::vector<std::string> archiveQueries() const {
    // Parses the query of each kept request and decodes it fully, so the tests can compare with
    // plain text such as "year:[1950 TO 1959]" instead of percent escapes.
    std::vector<std::string> out;
    for (const auto& r : standIn.requestsTo("advancedsearch.php"))
      out.push_back(QUrlQuery(QUrl(QString::fromStdString(r.path)).query())
                        .queryItemValue("q", QUrl::FullyDecoded)
                        .toStdString());
    return out;
  }

  // The stand-in's server needs the application's event loop, so the application comes first.
  const bool applicationFirst_ = (testing::ensureOffscreenApplication(), true);
  SecureArchives standIn;
};

// Gives an empty list when there is no structured answer or it is not an array, so a failed call
// shows as a mismatch of ids. A row without an id throws.
std::vector<std::string> ids(const ToolResult& result) {
  std::vector<std::string> out;
  if (result.structured && result.structured->is_array())
    for (const Json& row : *result.structured) out.push_back(row.at("id").get<std::string>());
  return out;
}

// The answers are the same whatever is asked. What the tests see filtered, sorted or cut was
// therefore done by the tool on its side, while the years and words meant for the Internet Archive
// can be checked only in the q that was sent. The "undated" film has no year, length or shot
// count, to exercise missing values.
void serveCatalogue(SecureArchives& standIn) {
  standIn.answer("api/sources", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"sources": [
        {"slug": "trains-1952", "title": "Trains of Tomorrow", "year": 1952, "durationSeconds": 543, "shotCount": 12},
        {"slug": "hearing-1953", "title": "Senate Hearing on Trains", "year": 1953, "shotCount": 90},
        {"slug": "home-1955", "title": "Home Movies", "year": 1955, "shotCount": 40},
        {"slug": "storm-1938", "title": "Storm Over the City", "year": 1938, "shotCount": 7},
        {"slug": "undated", "title": "Trains and Trams"}], "hasMore": false})"};
  });
  standIn.answer("advancedsearch.php", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"response": {"docs": [
        {"identifier": "reel1", "title": "Rails West", "year": "1949", "collection": "FedFlix"},
        {"identifier": "reel2", "title": "Untagged Reel", "collection": "prelinger"},
        {"identifier": "disc1", "title": "Old Waltz", "year": "1921", "collection": "georgeblood"}]}})"};
  });
}

// Films first, then reels, each bounded by `limit`; the rows carry exactly their
// fields; what is asked of the Internet Archive follows q, the category and the years.
TEST_F(ArchiveTools, SearchListsFilmsThenReelsAndAsksByTheCategoryAndYears) {
  serveCatalogue(standIn);
  const ToolResult both = call("archive_search", {{"kind", "film"}, {"q", "trains"}});
  // Stops here on failure, since the rows are read by position below. The films come by shot
  // count, 90 then 12, and the one without a count comes last.
  ASSERT_TRUE(both.ok) << both.text;
  EXPECT_EQ(ids(both),
            (std::vector<std::string>{"miafilm:hearing-1953", "miafilm:trains-1952", "miafilm:undated", "ia:reel1"}))
      << "a search by words leaves proceedings in; reels without a licence outside FedFlix stay out";
  // The whole row is compared, so an added or renamed field fails here. The 543 seconds of the
  // catalogue are 9.05 minutes, given to one decimal as 9.1.
  EXPECT_EQ(both.structured->at(1), (Json{{"id", "miafilm:trains-1952"},
                                          {"title", "Trains of Tomorrow"},
                                          {"year", 1952},
                                          {"source", "film cut into shots"},
                                          {"shots", 12},
                                          {"minutes", 9.1},
                                          {"cleared", true},
                                          {"next", "archive_film_shots"}}));
  // A length or year the catalogue lacks comes back as null; the field is neither dropped nor set
  // to 0.
  EXPECT_EQ(both.structured->at(2).at("minutes"), nullptr);
  EXPECT_EQ(both.structured->at(2).at("year"), nullptr);
  const Json reel = both.structured->at(3);
  EXPECT_EQ(reel.at("source"), "reel");
  EXPECT_EQ(reel.at("collection"), "FedFlix");
  EXPECT_EQ(reel.at("cleared"), true);
  EXPECT_EQ(reel.at("page"), standIn.baseURL() + "/details/reel1");
  EXPECT_TRUE(reel.at("credit").get<std::string>().starts_with("Rails West")) << reel.at("credit");
  // The reel's fields are checked one by one above, as its credit is compared only by its start;
  // the count makes sure no further field slips in.
  EXPECT_EQ(reel.size(), 9u);
  // add_clip and add_music look an item up in this cache, so what a search leaves here decides
  // what can be added afterwards.
  ASSERT_TRUE(registry().archiveCache.contains("ia:reel1"));
  EXPECT_FALSE(registry().archiveCache.contains("ia:reel2")) << "only what comes back is remembered";

  // Open-ended ranges finish at the current year, so the expected text is worked out from today's
  // date and does not go stale.
  const int year = QDate::currentDate().year();
  struct Case {
    const char* what;
    Json arguments;
    std::vector<std::string> films;    // the film rows, in order
    std::optional<std::string> asked;  // the Internet Archive's q, when it is asked
  };
  // The fixed part of each film search. Words and years are joined on with AND, in brackets of
  // their own.
  const std::string films = "(collection:prelinger OR collection:FedFlix) AND mediatype:movies";
  // Records run from 1890 to 101 years before this year: in 2025 that would be 1924. In the films
  // column, 1950 to 1959 gives home (40 shots) before trains (12); the hearing is left out because
  // no words were given, and the undated film because a range of years was. With q "trains" the
  // hearing is back, but the undated film stays out.
  const Case cases[] = {
      {"records ignore the source",
       {{"kind", "music"}, {"source", "shots"}},
       {},
       "collection:georgeblood AND year:[1890 TO " + std::to_string(year - 101) + "]"},
      {"a decade browses its years alone, by shot count",
       {{"kind", "film"}, {"category", "1950s"}},
       {"miafilm:home-1955", "miafilm:trains-1952"},
       films + " AND (year:[1950 TO 1959])"},
      {"a title matches as well as an id, whatever the case and blanks; browsing leaves proceedings out",
       {{"kind", "film"}, {"category", " Sky & Weather "}, {"source", "shots"}},
       {"miafilm:trains-1952", "miafilm:storm-1938", "miafilm:undated"},  // "rain" lies in "trains"
       std::nullopt},
      {"a topic's words become a title clause",
       {{"kind", "film"}, {"category", "city"}, {"source", "reels"}},
       {},
       films + " AND (title:(city OR town OR york OR francisco OR street OR highway OR traffic))"},
      {"q outweighs the category's words",
       {{"kind", "film"}, {"category", "space"}, {"q", "storm"}},
       {"miafilm:storm-1938"},
       films + " AND (storm)"},
      {"only to_year runs from 1890",
       {{"kind", "film"}, {"to_year", 1940}, {"source", "reels"}},
       {},
       films + " AND (year:[1890 TO 1940])"},
      {"only from_year runs to this year",
       {{"kind", "film"}, {"from_year", 1950}, {"q", "trains"}},
       {"miafilm:hearing-1953", "miafilm:trains-1952"},
       films + " AND (trains AND year:[1950 TO " + std::to_string(year) + "])"},
      {"limit 0 gives one film", {{"kind", "film"}, {"limit", 0}, {"source", "shots"}}, {"miafilm:hearing-1953"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = archiveQueries().size();
    const ToolResult result = call("archive_search", c.arguments);
    ASSERT_TRUE(result.ok) << result.text;
    std::vector<std::string> filmRows;
    for (const auto& id : ids(result))
      if (id.starts_with("miafilm:")) filmRows.push_back(id);
    EXPECT_EQ(filmRows, c.films);
    const auto asked = archiveQueries();
    if (c.asked) {
      ASSERT_EQ(asked.size(), before + 1);
      EXPECT_EQ(asked.back(), *c.asked);
    } else {
      EXPECT_EQ(asked.size(), before) << "shots alone ask no reels";
    }
  }
  EXPECT_EQ(standIn.requestsTo("api/sources").size(), 1u) << "the catalogue is kept";

  // The limit is read as an integer and bounded: the rows asked for follow it.
  for (const auto& [limit, rows] : std::vector<std::pair<Json, std::string>>{{80, "200"}, {"5", "48"}, {2.9, "8"}}) {
    ASSERT_TRUE(call("archive_search", {{"kind", "music"}, {"limit", limit}}).ok);
    // The newest search is the one just made, and its rows parameter shows how the limit was read.
    // The numbers fit four rows asked for each item wanted: 2.9 is cut to 2 and gives 8. The text
    // "5" is not read as a number, which would give 20, and 80 is held down, as it would give 320.
    const auto r = standIn.requestsTo("advancedsearch.php").back();
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromStdString(r.path)).query()).queryItemValue("rows").toStdString(), rows)
        << limit;
  }

  // Unverified Prelinger films come back when asked, marked as such.
  const ToolResult unverified =
      call("archive_search", {{"kind", "film"}, {"source", "reels"}, {"include_unverified", true}});
  ASSERT_TRUE(unverified.ok) << unverified.text;
  EXPECT_EQ(ids(unverified), (std::vector<std::string>{"ia:reel1", "ia:reel2", "ia:disc1"}));
  EXPECT_EQ(unverified.structured->at(1).at("cleared"), false);
}

TEST_F(ArchiveTools, SearchRefusalsSayWhatToPass) {
  serveCatalogue(standIn);
  struct Case {
    Json arguments;
    std::string message;
  };
  // Builds the list the message ends with: twelve topics, then six decades from 1920s to 1970s.
  // These are the 18 film categories that archive_categories gives.
  std::string filmIDs = "space, sky, city, nature, water, science, transport, work, home, crowds, health, history";
  for (int decade = 1920; decade <= 1970; decade += 10) filmIDs += ", " + std::to_string(decade) + "s";
  // The kind has to match exactly, so "Film" is refused, although a category may differ in case
  // and blanks. The list of categories in the message depends on the kind: "space" is a film topic
  // but no music category.
  const Case cases[] = {
      {Json::object(), "kind is film or music."},
      {{{"kind", "Film"}}, "kind is film or music."},
      {{{"kind", "film"}, {"category", "cats"}}, "No film category \u201Ccats\u201D. Try: " + filmIDs + "."},
      {{{"kind", "music"}, {"category", "space"}},
       "No music category \u201Cspace\u201D. Try: jazz, blues, dance, waltz, march, ragtime, opera, hawaiian, comedy, "
       "tango, hymn, piano, violin, banjo."},
  };
  for (const Case& c : cases) {
    const ToolResult result = call("archive_search", c.arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.message);
  }
  EXPECT_TRUE(standIn.requests().empty()) << "nothing is asked before the arguments pass";

  // A failing Internet Archive fails the whole call, films found or not.
  standIn.refuse("advancedsearch.php", 503);
  // The 503 was registered after the good answer for the same ending, so it wins. The catalogue
  // still answers and has films that fit "trains", but none of them is returned.
  const ToolResult failed = call("archive_search", {{"kind", "film"}, {"q", "trains"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "The Internet Archive answered 503.");
}

// What the archives call their items reaches the caller as printable text: a title
// with terminal controls or a line break cannot forge lines of a transcript or a log.
TEST_F(ArchiveTools, TitlesAndCreditsFromTheArchivesArePrintable) {
  // The escapes stand in the JSON itself, so the tool's parser turns them into a real escape
  // character and line break, as a hostile or careless title would hold them.
  standIn.answer("api/sources", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json",
                       R"({"sources": [{"slug": "odd", "title": "Trains\u001b[31m\nFAKE", "year": 1950}],)"
                       R"( "hasMore": false})"};
  });
  standIn.answer("advancedsearch.php", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json",
                       R"({"response": {"docs": [{"identifier": "reel1", "title": "Rails\u0007\nWest", "year": "1949",)"
                       R"( "creator": "Crew\r\nX", "collection": "FedFlix"}]}})"};
  });
  const ToolResult found = call("archive_search", {{"kind", "film"}, {"q", "trains rails"}});
  ASSERT_TRUE(found.ok) << found.text;
  // The film is found although its title has only the first of the two words, so one word that
  // fits is enough. Both rows are needed, as each comes from a different service.
  ASSERT_EQ(found.structured->size(), 2u);
  for (const char* key : {"title", "credit"}) {
    for (const Json& row : *found.structured) {
      // Film rows of a search carry no credit, so a missing key is passed over.
      if (!row.contains(key)) continue;
      const std::string text = row.at(key).get<std::string>();
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find_first_of("\x1b\x07\r\n"), std::string::npos);
    }
  }
  // The bell character becomes the replacement character and the line break a blank, so the words
  // stay apart and it still shows that something was there.
  EXPECT_EQ(found.structured->at(1).at("title"), "Rails\uFFFD West");
}

// A null kind in the table means that the argument is left out, not that null is passed.
TEST_F(ArchiveTools, CategoriesListEitherKindOrBoth) {
  for (const auto& [kind, keys] : std::vector<std::pair<Json, std::vector<std::string>>>{
           {"film", {"film"}}, {"music", {"music"}}, {nullptr, {"film", "music"}}}) {
    Json arguments = Json::object();
    if (!kind.is_null()) arguments["kind"] = kind;
    const ToolResult result = call("archive_categories", arguments);
    ASSERT_TRUE(result.ok) << result.text;
    std::vector<std::string> got;
    for (const auto& [key, value] : result.structured->items()) got.push_back(key);
    EXPECT_EQ(got, keys) << kind;
  }
  // Any other kind lists both.
  const ToolResult other = call("archive_categories", {{"kind", "other"}});
  ASSERT_TRUE(other.ok) << other.text;
  EXPECT_TRUE(other.structured->contains("film") && other.structured->contains("music"));
  const ToolResult both = call("archive_categories", Json::object());
  // The 18 film and 14 music entries are the ids that a refused category lists in its message; a
  // category added to the tool changes this test and that one.
  EXPECT_EQ(both.structured->at("film").size(), 18u);
  EXPECT_EQ(both.structured->at("film").at(1), (Json{{"id", "sky"}, {"title", "Sky & weather"}}));
  EXPECT_EQ(both.structured->at("music").size(), 14u);
  EXPECT_EQ(both.structured->at("music").at(2), (Json{{"id", "dance"}, {"title", "Dance bands"}}));
}

// A film page of `count` shots: every third black-and-white, the first without a
// position, the second with 4.25 s; pictures on the site, except shot 3's (off the
// site, over http) and shot 4's, which is too large, and shot 5's, which is missing.
std::string filmPage(const std::string& base, int count) {
  std::string page;
  for (int i = 0; i < count; ++i) {
    char id[40];
    // The number is padded to twelve digits, so the id always has the shape of a UUID: i = 5 ends
    // in 000000000005. That is 36 characters and the closing zero, which fits the 40 bytes.
    std::snprintf(id, sizeof id, "aaaaaaaa-0000-0000-0000-%012d", i);
    // Built without its id and sourceId, because the page needs those two first and dump() would
    // not promise that order. They are written by hand below, and substr(1) drops the opening
    // brace of the rest to join the two.
    Json shot = {{"sourceTitle", "Trains of Tomorrow"},
                 {"sourceYear", 1952},
                 {"durationSeconds", i == 1 ? 4.25 : 3.0},
                 {"videoUrl", base + "/v/x.mp4"},
                 {"aspectRatio", "4:3"}};
    // Positions count from 0 and the tool numbers shots from 1, so i = 12 is listed as shot 13.
    // The first shot, with no position, is still listed as shot 1.
    if (i > 0) shot["position"] = i;
    if (i > 0) shot["startSeconds"] = 3.0 * i;
    // Holds for i = 2, 5, 8 and so on up to 29: 10 of 30 shots, which leaves 20 for the colour
    // filter. The first is listed as shot 3.
    if (i % 3 == 2) shot["colorMode"] = "Black & white";
    const std::string picture = i == 2   ? "http://elsewhere.example/p.jpg"
                                : i == 3 ? base + "/pic/huge.jpg"
                                : i == 4 ? base + "/pic/missing.jpg"
                                         : base + "/pic/p" + std::to_string(i) + ".jpg";
    shot["thumbnailUrl"] = picture;
    // The page opens every shot with its id and its film's number.
    page += std::string(R"(<div>{"id":")") + id + R"(","sourceId":1,)" + shot.dump().substr(1) + "</div>";
  }
  return page;
}

TEST_F(ArchiveTools, FilmShotsArePagedFilteredRememberedAndSentWithTheirPictures) {
  const std::string base = standIn.baseURL();
  // The page is made once and captured by value, so the answer does not depend on anything local
  // to the test.
  standIn.answer("sources/trains-1952", [page = filmPage(base, 30)](const VoiceRequest&) {
    return VoiceAnswer{200, "text/html", page};
  });
  standIn.answer("sources/empty-1950", [](const VoiceRequest&) { return VoiceAnswer{200, "text/html", "<p></p>"}; });
  for (int i = 0; i < 30; ++i)
    standIn.answer("/pic/p" + std::to_string(i) + ".jpg", [](const VoiceRequest& r) {
      // The picture's bytes name the path asked for, so a test can tell that an image belongs to
      // its shot. The leading slash in the route keeps p1.jpg from also answering for p11.jpg.
      return VoiceAnswer{200, "image/jpeg", "jpeg of " + r.path};
    });
  standIn.refuse("/pic/missing.jpg", 404);
  standIn.answer("/pic/huge.jpg", [](const VoiceRequest&) {
    return VoiceAnswer{200, "image/jpeg", std::string(400'000, 'j')};
  });

  // The blanks around the film id are dropped by the tool. A limit of 6 takes in shots 3, 4 and 5,
  // whose pictures cannot be used, with good ones on both sides.
  const ToolResult first = call("archive_film_shots", {{"film", " miafilm:trains-1952 "}, {"limit", 6}});
  ASSERT_TRUE(first.ok) << first.text;
  const Json& answer = *first.structured;
  EXPECT_EQ(answer.at("film"), "Trains of Tomorrow");
  EXPECT_EQ(answer.at("total"), 30);
  // The expected credit is made from a shot the listing has just remembered, so the cache must
  // hold one by now; it was empty before this call.
  EXPECT_EQ(answer.at("credit"), MovingImageArchive::credit(registry().shotCache.begin()->second, base));
  ASSERT_EQ(answer.at("shots").size(), 6u);
  EXPECT_EQ(answer.at("shots").at(0), (Json{{"id", "mia:aaaaaaaa-0000-0000-0000-000000000000"},
                                            {"shot", 1},
                                            {"startSeconds", nullptr},
                                            {"seconds", 3.0},
                                            {"color", nullptr},
                                            {"aspect", "4:3"}}));
  // 4.25 seconds are given to one decimal as 4.3, here and in the picture's label.
  EXPECT_EQ(answer.at("shots").at(1).at("seconds"), 4.3);
  EXPECT_EQ(answer.at("shots").at(2).at("color"), "Black & white");
  // Only the listed shots are remembered, not all 30 of the film.
  EXPECT_EQ(registry().shotCache.size(), 6u);
  std::vector<std::string> labels;
  for (const auto& image : first.images) {
    EXPECT_EQ(image.mimeType, "image/jpeg");
    labels.push_back(image.label);
  }
  // The seconds in a label are the shot's length, not where it starts: shot 6 starts at 15 seconds
  // and reads 3.0.
  EXPECT_EQ(labels, (std::vector<std::string>{"mia:aaaaaaaa-0000-0000-0000-000000000000 \u00B7 shot 1 at 3.0 s",
                                              "mia:aaaaaaaa-0000-0000-0000-000000000001 \u00B7 shot 2 at 4.3 s",
                                              "mia:aaaaaaaa-0000-0000-0000-000000000005 \u00B7 shot 6 at 3.0 s"}))
      << "an off-site, too large or missing picture is left out";
  EXPECT_EQ(first.images.front().data, "jpeg of /pic/p0.jpg");
  // The large picture was asked for and then dropped, so its size does not keep the request from
  // being sent. Size probes by HEAD are not counted here.
  EXPECT_TRUE(standIn.requestsTo("/pic/huge.jpg").size() == 1u);

  struct Case {
    Json arguments;
    std::size_t listed;
    int total;
    int firstShot;  // the number of the first listed shot; 0 for none
  };
  // A start below 1 counts as 1, and the limit is held between 1 and 24. From 25 with a limit of
  // 12, only shots 25 to 30 are left, so six are listed. The total counts what passes the colour
  // filter, not what is listed, and a start past the end is an empty listing and no error.
  const Case cases[] = {
      {{{"from", 13}, {"limit", 12}}, 12, 30, 13},
      {{{"from", 25}, {"limit", 12}}, 6, 30, 25},
      {{{"from", 0}, {"limit", 0}}, 1, 30, 1},
      {{{"from", -4}, {"limit", -1}}, 1, 30, 1},
      {{{"limit", 100}}, 24, 30, 1},
      {{{"from", 31}}, 0, 30, 0},
      {{{"color", "bw"}}, 10, 10, 3},
      {{{"color", "color"}, {"limit", 1}}, 1, 20, 1},
      // Not exactly "bw": the colour shots.
      {{{"color", "BW"}, {"limit", 1}}, 1, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["film"] = "miafilm:trains-1952";
    // Keeps the pictures out of these cases, which look only at the numbers.
    arguments["thumbnails"] = false;
    const ToolResult result = call("archive_film_shots", arguments);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_TRUE(result.images.empty());
    EXPECT_EQ(result.structured->at("shots").size(), c.listed);
    EXPECT_EQ(result.structured->at("total"), c.total);
    if (c.firstShot) {
      EXPECT_EQ(result.structured->at("shots").at(0).at("shot"), c.firstShot);
    } else {
      // With no shot listed there is none to take the title or credit from, so the film's own id
      // stands in and the credit is empty.
      EXPECT_EQ(result.structured->at("film"), "miafilm:trains-1952");
      EXPECT_EQ(result.structured->at("credit"), "");
    }
  }
  const ToolResult textFalse =
      call("archive_film_shots", {{"film", "miafilm:trains-1952"}, {"limit", 1}, {"thumbnails", "false"}});
  EXPECT_EQ(textFalse.images.size(), 1u) << "only a boolean or a number turns the pictures off";

  const std::size_t asked = standIn.requests().size();
  // A shot's id, an empty text, a number and a slug without its prefix: all get the same message,
  // and no request goes out.
  for (const Json& film : {Json("mia:aaaaaaaa-0000-0000-0000-000000000000"), Json(""), Json(7), Json("trains-1952")}) {
    const ToolResult wrong = call("archive_film_shots", {{"film", film}});
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.text, "Pass `film` (miafilm:\u2026 from archive_search).") << film;
  }
  EXPECT_EQ(standIn.requests().size(), asked) << "a wrong film asks nothing";
  const ToolResult empty = call("archive_film_shots", {{"film", "miafilm:empty-1950"}});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.text, "No shots found for miafilm:empty-1950.");
  const ToolResult refused = call("archive_film_shots", {{"film", "miafilm:../etc"}});
  EXPECT_FALSE(refused.ok);
  // The one request counted is for the page of the empty film; the slug with dots and a slash
  // added none.
  EXPECT_EQ(standIn.requests().size(), asked + 1) << "a bad slug is refused before it is sent";

  // More than 500 remembered shots: the next listing starts afresh, and an id from
  // before is no longer known to add_clip.
  for (int i = 0; i < 501; ++i) {
    // The old shots are put straight into the registry's cache, under the keys a listing would
    // use, which saves listing hundreds of shots.
    MovingImageArchive::Clip old;
    old.id = "old" + std::to_string(i);
    registry().shotCache["mia:" + old.id] = old;
  }
  ASSERT_TRUE(call("archive_film_shots", {{"film", "miafilm:trains-1952"}, {"thumbnails", 0}}).ok);
  // The 12 are the shots of this listing alone, as no limit was given and 12 is the default. A
  // cache that was only trimmed would hold more.
  EXPECT_EQ(registry().shotCache.size(), 12u);
  const ToolResult gone = call("add_clip", {{"project", demo().string()}, {"clip_id", "mia:old1"}, {"output_ms", 0}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text, "Open its film with archive_film_shots first.");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A record archive_search found goes in as the music bed with its credit; one it
// did not find is refused before anything is fetched.
TEST_F(ArchiveTools, ARecordFoundGoesInAsMusicWithItsCredit) {
  serveCatalogue(standIn);
  standIn.answer("metadata/disc1", [](const VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"files": [{"name": "Side A.mp3", "size": "9000"}]})"};
  });
  // The space in the file's name is escaped here, because routes are matched with the target as it
  // was sent, undecoded.
  standIn.answer("download/disc1/Side%20A.mp3", [](const VoiceRequest&) {
    return VoiceAnswer{200, "audio/mpeg", testing::VoiceStandIn::toneMp3(1500)};
  });
  const fs::path project = demo();
  // Tried before any search, while the cache is empty. That no metadata was asked for shows that
  // the refusal comes from the cache and not from the archive.
  const ToolResult unknown = call("add_music", {{"project", project.string()}, {"track_id", "ia:disc1"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "Find ia:disc1 with archive_search first, so its rights are checked.");
  EXPECT_TRUE(standIn.requestsTo("metadata/disc1").empty());

  // Puts disc1 into the cache, which is what lets the same add_music call pass the second time.
  ASSERT_TRUE(call("archive_search", {{"kind", "music"}, {"category", "waltz"}}).ok);
  const ToolResult added = call("add_music", {{"project", project.string()}, {"track_id", "ia:disc1"}});
  ASSERT_TRUE(added.ok) << added.text;
  // Read back from the project, so the test sees what was saved and not only what the tool
  // reported.
  const EditDocument saved = savedEdit(project);
  const auto bed = saved.musicItem();
  ASSERT_TRUE(bed);
  // The record is named by its identifier alone once it is in.
  EXPECT_EQ(bed->assetID, "disc1");
  EXPECT_EQ(bed->file, "assets/music-disc1.mp3");
  ASSERT_TRUE(bed->credit);
  EXPECT_TRUE(bed->credit->starts_with("Old Waltz")) << *bed->credit;
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A reel archive_search found goes in with add_clip when its rights are cleared or it
// is a Prelinger film; any other uncleared item is refused with its reason.
TEST_F(ArchiveTools, AReelFoundGoesInAsAClipWhenItsRightsAllow) {
  serveCatalogue(standIn);
  const std::string reel = (dir / "reel.mp4").string();
  // A real two-second film without sound, made by ffmpeg, so that add_clip gets a file that can be
  // read as video.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2", "-an", "-c:v", "mpeg4", reel});
  for (const char* identifier : {"reel1", "reel2"}) {
    standIn.answer(std::string("metadata/") + identifier, [](const VoiceRequest&) {
      return VoiceAnswer{200, "application/json", R"({"files": [{"name": "reel.mp4", "size": "9000"}]})"};
    });
    // The film's bytes are read once when the route is made and kept in the answer. Both reels
    // serve the same film; only their rights differ.
    standIn.answer(std::string("download/") + identifier + "/reel.mp4", [bytes = readFile(reel)](const VoiceRequest&) {
      return VoiceAnswer{200, "video/mp4", bytes};
    });
  }
  // Unverified items have to be asked for, or reel2 and disc1 would not be remembered and both
  // would be refused as unknown instead of being judged by their rights.
  ASSERT_TRUE(call("archive_search", {{"kind", "film"}, {"source", "reels"}, {"include_unverified", true}}).ok);
  const fs::path project = demo();
  for (const char* id : {"ia:reel1", "ia:reel2"}) {
    const ToolResult added = call("add_clip", {{"project", project.string()}, {"clip_id", id}, {"output_ms", 0}});
    ASSERT_TRUE(added.ok) << id << ": " << added.text;
    const EditDocument saved = savedEdit(project);
    // Gives the positions of the track and the item within it, so the new clip is found by its id
    // wherever the tool put it.
    const auto where = saved.timeline.locateItem(testing::addedItemID(added));
    ASSERT_TRUE(where);
    const TrackItem& item = saved.timeline.tracks[where->track].items[where->item];
    // A clip keeps the id with its "ia:" prefix, unlike a music bed, which is saved under the bare
    // identifier.
    EXPECT_EQ(item.assetID, id);
    ASSERT_TRUE(item.credit);
  }
  // disc1 is known from the search above, so this refusal is about its rights: it has no licence
  // tag and comes from neither of the film collections. It happens before the item's metadata is
  // asked for.
  const ToolResult refused =
      call("add_clip", {{"project", project.string()}, {"clip_id", "ia:disc1"}, {"output_ms", 0}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "Old Waltz isn't cleared for reuse: no licence tag: believed public domain by the archive, "
            "unverified.");
  EXPECT_TRUE(standIn.requestsTo("metadata/disc1").empty());
}

// script_broll on a copy of the example take: its script's archive notes with the
// times of the lines they go over, the person's drone clips for an aerial note, and
// what it says when the script, its notes or the transcript are missing.
TEST_F(ArchiveTools, ScriptBrollListsTheNotesTimedByTheTakeWithDroneClipsForAerials) {
  const fs::path take = demo();
  // A drone project as import_drone_clips makes one: its picture and its drone facts.
  const fs::path drones = demo("Drones.brevn");
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=1", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (drones / "camera.mov").string()});
  // Saving these facts into the project folder is what makes it a drone project for the tool; its
  // place is given back in the offer below.
  DroneInfo facts;
  facts.place = "Harbour";
  facts.originalName = "DJI_0042.MP4";
  DroneInfo::save(facts, drones);
  // An ordinary project is no drone clip, whatever its items say.
  const fs::path other = demo("Other.brevn");
  EditDocument withDrone = EditDocument::read(other, Manifest::load(other));
  // The same facts on an item inside an ordinary project. If the tool went by items instead of
  // projects, this one would be offered too and the count of one below would fail.
  TrackItem clip;
  clip.id = "d1";
  clip.kind = TrackItem::Kind::video;
  clip.file = "assets/DJI_0042.MP4";
  clip.durationMs = 12'340;
  clip.drone = facts;
  withDrone.timeline.tracks.push_back(testing::track("o1", Track::Kind::overlay, {clip}));
  withDrone.save(other);
  ProjectSummary listed;
  listed.url = drones;
  listed.name = "Drones";
  ProjectSummary ordinary;
  ordinary.url = other;
  ordinary.name = "Other";
  // The ordinary project is listed first, so an offer that simply took the first entry would name
  // the wrong folder.
  host.listed = {ordinary, listed};

  const ToolResult noScript = call("script_broll", {{"project", take.string()}});
  EXPECT_FALSE(noScript.ok);
  EXPECT_EQ(noScript.text, "This recording has no script.");

  writeFileAtomically(take / "script.md", "# Demo\n\n## Start\n\nHi, this is a short demo.\n");
  const ToolResult noNotes = call("script_broll", {{"project", take.string()}});
  ASSERT_TRUE(noNotes.ok) << noNotes.text;
  // A script without archive notes is a success with an empty list and a hint, whereas a missing
  // script is a failure.
  EXPECT_EQ(*noNotes.structured,
            (Json{{"cues", Json::array()}, {"note", "The script has no [note: archive: \u2026] lines."}}));

  writeFileAtomically(take / "script.md",
                      "# Demo\n\n## Start\n\nHi, this is a short demo.\n\n"
                      "[note: Archive: 1950s office, rows of desks]\n\n"
                      "Of editing a recording by editing its words.\n\n"
                      "[note: archive: drone flying in over a town]\n");
  const int refreshesBefore = host.refreshes;
  // The script's first note is written "Archive" and the second "archive", and both are found. A
  // note goes over the spoken line before it, so the first takes its times from "Hi, this is a
  // short demo.", which runs from 400 to 2275 ms.
  const ToolResult found = call("script_broll", {{"project", take.string()}});
  ASSERT_TRUE(found.ok) << found.text;
  const Json& cues = found.structured->at("cues");
  ASSERT_EQ(cues.size(), 2u) << found.structured->dump();
  // Compared as a whole, so this also shows that a note that is not about an aerial view gets
  // neither drone_clips nor next.
  EXPECT_EQ(cues[0], (Json{{"what", "1950s office, rows of desks"},
                           {"line", "Hi, this is a short demo."},
                           {"source_ms", 400},
                           {"duration_ms", 1875}}));
  EXPECT_EQ(cues[1].at("what"), "drone flying in over a town");
  EXPECT_EQ(cues[1].at("source_ms"), 2335);
  EXPECT_EQ(cues[1].at("duration_ms"), 3045);
  ASSERT_EQ(cues[1].at("drone_clips").size(), 1U) << cues[1].dump();
  const Json& offered = cues[1].at("drone_clips").at(0);
  EXPECT_EQ(offered.at("drone"), drones.string());
  // The 6.4 seconds come from the copied project, not from the one-second picture that replaced
  // its camera file.
  EXPECT_EQ(offered.at("seconds"), 6.4) << "the drone project's length";
  EXPECT_NE(offered.at("move"), "unknown") << "its frames were analysed";
  EXPECT_EQ(offered.at("place"), "Harbour");
  EXPECT_EQ(cues[1].at("next"), "add_drone_clip with one of drone_clips at source_ms");
  // Two notes were listed but only one is aerial, so the library is refreshed once.
  EXPECT_EQ(host.refreshes, refreshesBefore + 1) << "the library is looked at once per aerial note";

  // Without drone clips an aerial note is listed all the same, with nothing to add.
  host.listed.clear();
  // The script and the take are unchanged, so what differs from the last answer comes from the
  // emptied library alone.
  const ToolResult bare = call("script_broll", {{"project", take.string()}});
  ASSERT_TRUE(bare.ok) << bare.text;
  EXPECT_FALSE(bare.structured->at("cues")[1].contains("drone_clips"));
  EXPECT_FALSE(bare.structured->at("cues")[1].contains("next"));

  // The script with its notes is still there, so it is the missing transcript that stops the call:
  // without it the lines have no times.
  fs::remove(take / "transcript.json");
  const ToolResult untranscribed = call("script_broll", {{"project", take.string()}});
  EXPECT_FALSE(untranscribed.ok);
  EXPECT_EQ(untranscribed.text, "No transcript yet; try again once it's transcribed.");
}

}  // namespace
}  // namespace brevanto
