// The Moving Image Archive: its catalogue searched and ranked, the categories of
// films, a film page read into its shots, and the catalogue fetched page by page
// and kept for a week.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "stock/ArchiveCategories.h"
#include "stock/MovingImageArchive.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace MovingImageArchive;
using testing::VoiceAnswer;
using testing::VoiceStandIn;

// Film is filled by position, so a change in the order of its fields has to be followed here. The
// fourth and sixth fields stay empty.
Film film(std::string slug, std::string title, std::optional<int> year, std::optional<int> shots = std::nullopt) {
  return Film{std::move(slug), std::move(title), year, std::nullopt, shots, std::nullopt};
}

// Keeps the order of the films, so one comparison checks both which films were found and how they
// rank.
std::vector<std::string> slugs(const std::vector<Film>& films) {
  std::vector<std::string> out;
  for (const auto& f : films) out.push_back(f.slug);
  return out;
}

TEST(MovingImageArchiveSearch, RanksByWordsThenShotsWithinTheYears) {
  // For "city rain", a and b match both words and b leads with 9 shots to 3. Then come d with 50
  // and e with 12, matching one word each; "Cityscape" counts because a word may match inside a
  // longer one. Forest matches neither and is left out.
  const std::vector<Film> films{film("a", "City Rain", 1950, 3), film("b", "Rain Over the City", 1941, 9),
                                film("c", "Forest", 1955, 40), film("d", "Cityscape", std::nullopt, 50),
                                film("e", "The rain", 1962, 12)};
  struct Case {
    std::string query;
    std::optional<int> from, to;
    int limit;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"city rain", {}, {}, 10, {"b", "a", "d", "e"}},  // two words beat one; then shot counts
           {"", {}, {}, 2, {"d", "c"}},                      // no words: all pass, most shots first
           {"a I", {}, {}, 10, {"d", "c", "e", "b", "a"}},   // words of one letter are dropped
           {"rain", 1950, 1959, 10, {"a"}},                  // years bound; a film without one is out
           {"CITY!", {}, 1945, 10, {"b"}},
       }) {
    SCOPED_TRACE(c.query);
    // The years are inclusive: from 1950 keeps the film of 1950. A single bound is enough to shut
    // out a film without a year, as "CITY!" up to 1945 shows by leaving out d.
    EXPECT_EQ(slugs(search(films, c.query, c.from, c.to, c.limit)), c.expected);
  }
  // Words and titles of any script, lower-cased in full.
  const std::vector<Film> summers{film("f", "L'ÉTÉ au lac", 1958, 1), film("g", "Winter", 1958, 5),
                                  film("h", "ÜBER DEN WOLKEN", 1960, 2)};
  // Length is counted in letters, not bytes: "é" takes two bytes in UTF-8 and is still dropped as
  // one letter. "é ü" therefore leaves no words, and the three films come back by shots, 5, 2, 1.
  for (const auto& c : std::vector<Case>{
           {"été", {}, {}, 10, {"f"}},            // three letters, none of them plain
           {"über", {}, {}, 10, {"h"}},           // the title's capitals match
           {"é ü", {}, {}, 10, {"g", "h", "f"}},  // words of one letter are dropped
       }) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(slugs(search(summers, c.query, c.from, c.to, c.limit)), c.expected);
  }
}

TEST(MovingImageArchiveSearch, CategoriesDropProceedingsAndKeepTheirDecade) {
  // The order of the table matters to this test: the decades fill the last six places, 12 to 17,
  // from the 1920s to the 1970s, so place 15 is the 1950s.
  const auto& table = ArchiveCategories::film();
  ASSERT_EQ(table.size(), 18u);
  EXPECT_EQ(table.front().id, "space");
  EXPECT_EQ(table[12].id, "1920s");
  EXPECT_EQ(table.back().title, "1970s");
  EXPECT_EQ(table.back().fromYear, 1970);
  EXPECT_EQ(table.back().toYear, 1979);
  // A decade has no words of its own and selects by its years alone.
  EXPECT_TRUE(table.back().query.empty());
  const std::vector<Film> films{film("a", "Senate Hearing on Budget", 1952), film("b", "Home Movies", 1955),
                                film("c", "Home Again", 1961)};
  // Of the three films, a is in the decade but its title names a Senate hearing, and c is from
  // 1961, which leaves b.
  EXPECT_EQ(slugs(ArchiveCategories::films(films, table[15], 36)), std::vector<std::string>{"b"});
  const auto home = std::ranges::find(table, std::string("home"), &ArchiveCategories::Category::id);
  EXPECT_EQ(slugs(ArchiveCategories::films(films, *home, 1)), std::vector<std::string>{"b"});
}

// Civic footage by the words of a title, and a category's words as a title query.
TEST(ArchiveCategoryRules, CivicTitlesAndTitleQueries) {
  // A title counts as civic when one of the listed words stands in it whole, in any case.
  // "Hearings" counts but "Hear" does not, and a word that runs on into further letters, as in
  // "Committeeman's", is no match.
  struct Civic {
    const char* title;
    bool civic;
  };
  for (const Civic& c : std::vector<Civic>{{"C-SPAN: Senate Budget Hearing", true},
                                           {"Hearings of 1954", true},
                                           {"Hear the Band", false},
                                           {"Budget2020 report", true},  // the digits end the word
                                           {"Committeeman's Picnic", false},
                                           {"Senatoré Picnic", false},  // a letter of any script goes on the word
                                           {"À la SENATE", true},
                                           {"", false}}) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(ArchiveCategories::isCivic(c.title), c.civic);
  }
  const auto health = ArchiveCategories::find("health", ArchiveLibrary::Kind::film);
  ASSERT_TRUE(health);
  // The category's words become alternatives joined by OR inside one pair of parentheses.
  EXPECT_EQ(health->titleQuery(), "title:(health OR medicus OR safety OR hospital OR doctor)");
  // The query has spaces before, between and after its words. Splitting at each space would give
  // empty pieces, and these must not reach the OR list.
  ArchiveCategories::Category spaced{"x", "X", "leaf", "  two  spaces "};
  EXPECT_EQ(spaced.titleQuery(), "title:(two OR spaces)") << "no empty alternatives";
  // Without words the result is an empty string, not "title:()", so a caller can tell that there
  // is nothing to ask by title.
  EXPECT_EQ(ArchiveCategories::find("1950s", ArchiveLibrary::Kind::film)->titleQuery(), "");
  // Lookups by id or title, trimmed and in any case, within the kind's table.
  EXPECT_EQ(ArchiveCategories::find(" Jazz ", ArchiveLibrary::Kind::music)->id, "jazz");
  // The trimming covers a tab and a no-break space as well as a plain space.
  EXPECT_EQ(ArchiveCategories::find("\tJAZZ\u00A0", ArchiveLibrary::Kind::music)->id, "jazz");
  EXPECT_FALSE(ArchiveCategories::find("jazz\n", ArchiveLibrary::Kind::music)) << "a line break is not trimmed";
  // This one is found by its title, while the id it leads to is "sky".
  EXPECT_EQ(ArchiveCategories::find("sky & weather", ArchiveLibrary::Kind::film)->id, "sky");
  // The same name is found among the music above, but a lookup stays within the table of its kind.
  EXPECT_FALSE(ArchiveCategories::find("jazz", ArchiveLibrary::Kind::film));
  EXPECT_EQ(ArchiveCategories::music().size(), 14u);
  EXPECT_EQ(ArchiveCategories::gallery("gifs").size(), 12u);
  // A gallery name that has no table gives an empty list rather than an error.
  EXPECT_TRUE(ArchiveCategories::gallery("Images").empty());
}

TEST(MovingImageArchiveShots, AFilmPageReadsIntoItsShotsInOrder) {
  // Both ids have the full 36 characters of a shot id; the "short" one at the end of the page does
  // not and is dropped for it.
  const std::string a = "aaaaaaaa-0000-0000-0000-000000000001", b = "bbbbbbbb-0000-0000-0000-000000000002";
  // One shot escaped inside a script, one plain, a repeat, one broken, and one without a required field.
  const std::string page =
      R"(<script>self.push("{\"id\":\")" + b + R"(\",\"sourceId\":7,\"sourceTitle\":\"Trains\",)" +
      R"(\"position\":1,\"durationSeconds\":2.5,\"videoUrl\":\"https:\/\/v.example\/b.mp4\"}")</script>)" +
      R"(<div>{"id":")" + a + R"(","sourceId":7,"sourceTitle":"Trains","sourceYear":1948,"durationSeconds":4,)" +
      R"("videoUrl":"https://v.example/a.mp4","thumbnailUrl":"https://v.example/a.jpg","colorMode":"bw"}</div>)" +
      R"({"id":")" + a + R"(","sourceId":7,"sourceTitle":"Again","durationSeconds":1,"videoUrl":"x"})" +
      R"({"id":"cccccccc-0000-0000-0000-000000000003","sourceId":7,"sourceTitle":"No video","durationSeconds":1})" +
      R"({"id":"short","sourceId":7,"sourceTitle":"T","durationSeconds":1,"videoUrl":"x"})";
  const auto clips = parseClips(QByteArray::fromStdString(page));
  // Five objects go in and two come out: the repeat of a, the one without a video and the one with
  // a short id are dropped.
  ASSERT_EQ(clips.size(), 2u);
  // In the page b comes before a, so this also shows the sorting: a has no position and counts as
  // 0, ahead of b at 1.
  EXPECT_EQ(clips[0].id, a) << "a shot without a position counts as the first";
  EXPECT_EQ(clips[0].sourceTitle, "Trains") << "the first of a repeated id is kept";
  EXPECT_EQ(clips[0].sourceYear, 1948);
  EXPECT_EQ(clips[0].colorMode, "bw");
  EXPECT_EQ(clips[1].id, b);
  // The slashes were written as \/ inside the script, and reading the shot has to undo that too.
  EXPECT_EQ(clips[1].videoUrl, "https://v.example/b.mp4");
  EXPECT_EQ(clips[1].position, 1);
  EXPECT_DOUBLE_EQ(clips[1].durationSeconds, 2.5);

  // A downloaded page with a very long run inside a shot is read through (this one lacks its video).
  const std::string longRun = R"({"id":")" + a + R"(","sourceId":7,"sourceTitle":")" + std::string(400'000, 'x');
  EXPECT_TRUE(parseClips(QByteArray::fromStdString(longRun + "\"}")).empty());
}

TEST(MovingImageArchiveClient, TheCatalogueIsFetchedPageByPageAndKeptForAWeek) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.answer("api/sources", [](const testing::VoiceRequest& r) {
    if (r.path.ends_with("offset=0"))
      return VoiceAnswer{200, "application/json",
                         R"({"sources": [{"slug": "one", "title": "One", "year": 1950},
                                         {"slug": "two", "title": "Two", "shotCount": 4},
                                         {"slug": "one", "title": "One again"}], "hasMore": true})"};
    if (r.path.ends_with("offset=3"))
      return VoiceAnswer{200, "application/json",
                         R"({"sources": [{"slug": "three", "title": "Three", "durationSeconds": 600.5}],
                             "hasMore": false})"};
    return VoiceAnswer{500, "application/json", "{}"};
  });
  testing::ScratchFolder scratch;
  Client client([base = standIn.baseURL()] { return base; }, scratch.path() / "library");
  const auto loaded = testing::runTask(client.loadFilms());
  ASSERT_TRUE(std::holds_alternative<std::vector<Film>>(loaded)) << std::get<std::string>(loaded);
  EXPECT_EQ(slugs(std::get<0>(loaded)), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(std::get<0>(loaded)[0].title, "One") << "a repeated slug keeps its first";
  EXPECT_EQ(std::get<0>(loaded)[2].durationSeconds, 600.5);
  // Two requests are enough, because the second page says hasMore is false.
  EXPECT_EQ(standIn.requestsTo("api/sources").size(), 2u);
  ASSERT_TRUE(std::filesystem::exists(client.cacheFile()));

  const auto again = testing::runTask(client.loadFilms());
  ASSERT_TRUE(std::holds_alternative<std::vector<Film>>(again));
  // Compares whole films, so the optional fields, such as a missing year or the length of 600.5
  // seconds, must survive being written and read as well.
  EXPECT_EQ(std::get<0>(again), std::get<0>(loaded)) << "the copy reads back the same films";
  EXPECT_EQ(standIn.requestsTo("api/sources").size(), 2u) << "a fresh copy sends nothing";

  // A week-old copy is fetched again; a broken page fails the load.
  std::filesystem::last_write_time(client.cacheFile(),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 7 + 1));
  EXPECT_TRUE(std::holds_alternative<std::vector<Film>>(testing::runTask(client.loadFilms())));
  // The two requests of the first load plus two for fetching both pages again.
  EXPECT_EQ(standIn.requestsTo("api/sources").size(), 4u);
  // Writing the file anew also makes it fresh, yet an empty list is not accepted as a catalogue.
  // The client asks again and so meets the 503.
  writeFileAtomically(client.cacheFile(), "[]");
  standIn.refuse("api/sources", 503);
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.loadFilms())), "The Internet Archive answered 503.");
}

TEST(MovingImageArchiveClient, WithoutItsAddressNothingIsAskedAndTheFailureSaysWhatToSet) {
  testing::ScratchFolder scratch;
  // An empty address stands for one that was not set. Both calls below must fail with the same
  // constant sentence.
  Client client([] { return std::string(); }, scratch.path());
  const std::string expected(mia_settings::kNoAddress);
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.loadFilms())), expected);
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.clips("trains-1948"))), expected);
  // A failed load must leave no cache file, which a later load could take for a fresh copy.
  EXPECT_FALSE(std::filesystem::exists(client.cacheFile()));
}

TEST(MovingImageArchiveClient, AFilmsShotsComeFromItsPageAndABadSlugSendsNothing) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  // The slug is the last part of the page's address, which is why the slugs tried below must be
  // checked before a request is built.
  standIn.answer("sources/trains-1948", [](const testing::VoiceRequest&) {
    return VoiceAnswer{200, "text/html",
                       R"({"id":"aaaaaaaa-0000-0000-0000-000000000001","sourceId":1,"sourceTitle":"Trains",)"
                       R"("durationSeconds":3,"videoUrl":"https://v.example/a.mp4"})"};
  });
  testing::ScratchFolder scratch;
  Client client([base = standIn.baseURL()] { return base; }, scratch.path());
  const auto shots = testing::runTask(client.clips("trains-1948"));
  ASSERT_TRUE(std::holds_alternative<std::vector<Clip>>(shots)) << std::get<std::string>(shots);
  EXPECT_EQ(std::get<0>(shots).size(), 1u);
  const std::size_t before = standIn.requests().size();
  // A step up to the parent folder, a space, and nothing at all: each is turned down before
  // anything is sent, as the unchanged count shows.
  for (const std::string bad : {"../x", "a b", ""})
    EXPECT_FALSE(std::holds_alternative<std::vector<Clip>>(testing::runTask(client.clips(bad))));
  EXPECT_EQ(standIn.requests().size(), before);

  // A shot's video is fetched once, and only from a secure address: the site's own
  // plain http is refused too.
  Clip shot = std::get<0>(shots).front();
  // The credit shows just the host, without scheme or closing slash, and leaves out the
  // parentheses when the year is unknown.
  EXPECT_EQ(credit(shot, "https://mia.example/"), "Trains. Moving Image Archive, mia.example. Public domain.");
  shot.sourceYear = 1948;
  EXPECT_EQ(credit(shot, "https://mia.example"), "Trains (1948). Moving Image Archive, mia.example. Public domain.");
  shot.videoUrl = "http://elsewhere.example/a.mp4";
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.download(shot, scratch.path() / "mia"))),
            "This shot has no video address Brevanto can fetch safely.");
  shot.videoUrl = standIn.baseURL() + "/v/a.mp4";
  // The file is really on offer here, so the refusal can come from nothing but the address. The
  // empty request list below confirms that it was never asked for.
  standIn.answer("v/a.mp4", [](const testing::VoiceRequest&) { return VoiceAnswer{200, "video/mp4", "mp4 bytes"}; });
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.download(shot, scratch.path() / "mia"))),
            "This shot has no video address Brevanto can fetch safely.");
  EXPECT_TRUE(standIn.requestsTo("v/a.mp4").empty());
  testing::ServiceStandIn files;
  testing::TlsAnswer mp4;
  mp4.headers = {{"Content-Type", "video/mp4"}};
  mp4.body = "mp4 bytes";
  files.answer("/v/a.mp4", mp4);
  shot.videoUrl = files.address("/v/a.mp4");
  const auto fetched = testing::runTask(client.download(shot, scratch.path() / "mia"));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(fetched)) << std::get<std::string>(fetched);
  // The file is named after the shot's id, not after the last part of its address.
  EXPECT_EQ(std::get<0>(fetched), scratch.path() / "mia" / (shot.id + ".mp4"));
  EXPECT_EQ(readFile(std::get<0>(fetched)), "mp4 bytes");
  // Taken after the first download, so that the second one must leave it unchanged and still
  // return the same path.
  const std::size_t afterFirst = files.requests().size();
  EXPECT_EQ(std::get<0>(testing::runTask(client.download(shot, scratch.path() / "mia"))), std::get<0>(fetched));
  EXPECT_EQ(files.requests().size(), afterFirst) << "a kept file is not fetched again";
}

TEST(MovingImageArchiveClient, AShotIdThatIsNotOneReachesNoFileAndAsksNothing) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder scratch;
  testing::ServiceStandIn files;
  testing::TlsAnswer mp4;
  mp4.body = "mp4 bytes";
  files.answer("/v/a.mp4", mp4);
  Client client([] { return std::string("https://mia.example"); }, scratch.path());
  // A file planted where a bad id would point: it must not be handed back as the shot.
  writeFileAtomically(scratch.path() / "secret.mp4", "not a shot");
  struct Case {
    std::string id;
    bool accepted;
  };
  // The address is the same valid one in each case, so the id alone decides. The last case is
  // accepted, which shows that the refusals are not due to the server or the folder.
  for (const Case& c : std::vector<Case>{{"../secret", false},
                                         {"a/b", false},
                                         {"AAAAAAAA-0000-0000-0000-000000000001", false},   // upper case
                                         {"aaaaaaaa-0000-0000-0000-00000000001", false},    // 35 characters
                                         {"aaaaaaaa-0000-0000-0000-0000000000012", false},  // 37 characters
                                         {"", false},
                                         {"aaaaaaaa-0000-0000-0000-000000000001", true}}) {
    SCOPED_TRACE(c.id);
    // The rule is checked on its own and then through the download, so the two cannot drift apart.
    EXPECT_EQ(isShotId(c.id), c.accepted);
    Clip shot;
    shot.id = c.id;
    shot.sourceTitle = "Trains";
    shot.durationSeconds = 3;
    shot.videoUrl = files.address("/v/a.mp4");
    const std::size_t before = files.requests().size();
    const auto fetched = testing::runTask(client.download(shot, scratch.path() / "mia"));
    EXPECT_EQ(std::holds_alternative<std::filesystem::path>(fetched), c.accepted);
    if (!c.accepted) {
      // Compared with the count taken in this same round, so no request may have been sent for the
      // refused id.
      EXPECT_EQ(files.requests().size(), before);
      // Looks for the end of the sentence and leaves open what comes before it.
      EXPECT_NE(std::get<std::string>(fetched).find("is not a shot of the Moving Image Archive."), std::string::npos);
    }
  }
  // The planted file must also not have been overwritten by a download.
  EXPECT_EQ(readFile(scratch.path() / "secret.mp4"), "not a shot");
}

TEST(MovingImageArchiveClient, AShotFileAnsweredWithoutSuccessIsNotKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder scratch;
  testing::ServiceStandIn files;
  Client client([] { return std::string("https://mia.example"); }, scratch.path());
  // A redirect, a missing file and a server error. The 301 is treated as a failure like the
  // others.
  for (const int status : {301, 404, 500}) {
    SCOPED_TRACE(status);
    testing::TlsAnswer answer;
    answer.status = status;
    // The body is not empty, so there is something that could wrongly be saved as a video.
    answer.body = "<html>moved</html>";
    files.answer("/v/s" + std::to_string(status) + ".mp4", answer);
    Clip shot;
    // Nine zeros and the three digits of the status fill the last group of twelve, so the id keeps
    // its 36 characters and passes the id check. Each status has its own id, and no round can find
    // a file of another.
    shot.id = "aaaaaaaa-0000-0000-0000-000000000" + std::to_string(status);
    shot.sourceTitle = "Trains";
    shot.durationSeconds = 3;
    shot.videoUrl = files.address("/v/s" + std::to_string(status) + ".mp4");
    const auto fetched = testing::runTask(client.download(shot, scratch.path() / "mia"));
    ASSERT_TRUE(std::holds_alternative<std::string>(fetched));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "mia" / (shot.id + ".mp4"))) << "nothing is left behind";
  }
}

}  // namespace
}  // namespace brevanto
