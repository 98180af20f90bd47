// Places typed into the coach: the Nominatim-compatible client against a scripted
// stand-in on 127.0.0.1 (its request, its rows, its failures in our own words), the
// nearest zone of a country, found places turned into typed places of a setup, and
// the field's searches, where an older answer never replaces a newer one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

#include "director/PlaceFinder.h"
#include "director/ShootPlanModel.h"
#include "director/views/ShootCoachPanel.h"
#include "support/SseStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// Waits for a search's task to end, with the event loop running.
std::vector<FoundPlace> ran(PlaceSearch& search, const std::string& query, std::optional<PlaceSearch::Area> near,
                            std::optional<std::string>* failure = nullptr) {
  // Stays unset when the search throws, and the caller then gets an empty list. An empty result
  // therefore does not tell a failure from a search without hits; pass failure to tell them apart.
  std::optional<std::vector<FoundPlace>> out;
  bool done = false;
  // The coroutine is a lambda without captures because the lambda object is gone after this
  // statement while the coroutine may still be suspended. The query and the area are copied into
  // its frame; the results go through references to locals that the wait below keeps alive.
  [](PlaceSearch& s, std::string q, std::optional<PlaceSearch::Area> n, std::optional<std::vector<FoundPlace>>& o,
     std::optional<std::string>* f, bool& d) -> QCoro::Task<> {
    try {
      o = co_await s.search(q, n);
    } catch (const SearchError& e) {
      if (f) *f = e.what();
    }
    // Reached after an answer and after a SearchError alike, so a failed search ends the wait at
    // once instead of running into the 20 seconds.
    d = true;
  }(search, query, near, out, failure, done);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  return out.value_or(std::vector<FoundPlace>{});
}

// Three rows for three paths through the reader: a complete one, one whose name must come from the
// address, and one whose latitude is not a number and which must be dropped.
constexpr const char* kTwoPlaces = R"([
  {"name": "Ferry Building", "display_name": "Ferry Building, 1, The Embarcadero, San Francisco, California, 94111, United States",
   "lat": "37.7955", "lon": "-122.3937", "address": {"country_code": "us"}},
  {"name": "", "display_name": "Pier 39, San Francisco, California, United States",
   "lat": "37.8087", "lon": "-122.4098", "address": {"country_code": "us"}},
  {"name": "Nowhere", "display_name": "Nowhere", "lat": "north", "lon": "-122"}
])";

TEST(NominatimSearch, AsksAroundThePlaceWithItsNameAndReadsTheRows) {
  testing::ensureOffscreenApplication();
  testing::SseStandIn server;
  server.script({testing::SseFixture::file(kTwoPlaces, 200, "application/json")});
  NominatimSearch search(QUrl(QString::fromStdString(server.address("/geo"))));
  // 40000 is the full width of the area in metres, so the box checked below reaches 20 km to each
  // side of the point.
  const auto found = ran(search, "ferry building", PlaceSearch::Area{37.77, -122.42, 40000});
  ASSERT_EQ(found.size(), 2u) << "a row without a position is left out";
  EXPECT_EQ(found[0].name, "Ferry Building");
  // The name is taken off the front of the display name and the address stops at the city: state,
  // postcode and country are left out.
  EXPECT_EQ(found[0].address, "1, The Embarcadero, San Francisco");
  EXPECT_DOUBLE_EQ(found[0].latitude, 37.7955);
  EXPECT_EQ(found[0].countryCode, "US");
  EXPECT_EQ(found[1].name, "Pier 39") << "no name: the address's first part";

  ASSERT_EQ(server.requests().size(), 1u);
  const testing::RecordedRequest request = server.requests().front();
  EXPECT_EQ(request.method, "GET");
  // The recorded path has no scheme or host; a dummy one in front lets QUrl split it into path and
  // query.
  const QUrl sent(QStringLiteral("http://x") + QString::fromStdString(request.path));
  EXPECT_EQ(sent.path(), QStringLiteral("/geo/search"));
  const QUrlQuery query(sent);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("ferry building"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("bounded")), QStringLiteral("1"));
  const QStringList box = query.queryItemValue(QStringLiteral("viewbox")).split(',');
  ASSERT_EQ(box.size(), 4);
  // 20 km either way: about 0.18 degrees of latitude, 0.23 of longitude there.
  EXPECT_NEAR(box[1].toDouble() - box[3].toDouble(), 0.359, 0.005);
  EXPECT_NEAR(box[2].toDouble() - box[0].toDouble(), 0.454, 0.01);
  ASSERT_TRUE(request.header("user-agent"));
  EXPECT_NE(request.header("user-agent")->find("Brevanto"), std::string::npos);

  // Without a place to search around, the search is unbounded.
  const QUrl unbounded = search.searchURL("Paris", std::nullopt);
  EXPECT_FALSE(QUrlQuery(unbounded).hasQueryItem(QStringLiteral("viewbox")));
  EXPECT_FALSE(QUrlQuery(unbounded).hasQueryItem(QStringLiteral("bounded")));
}

TEST(NominatimSearch, FailuresAreOurOwnSentencesWithoutTheAddress) {
  testing::ensureOffscreenApplication();
  testing::SseStandIn server;
  // The answers are used up in this order, one for each pass of the loop below. The last is
  // well-formed JSON nested 100,000 arrays deep, where a parser recursing once per level could
  // exhaust the stack; it must end in the same sentence as the HTML page.
  server.script(
      {testing::SseFixture::file("{\"error\": \"busy\"}", 503, "application/json"),
       testing::SseFixture::file("<html>not json</html>", 200, "text/html"),
       testing::SseFixture::file(std::string(100'000, '[') + std::string(100'000, ']'), 200, "application/json")});
  NominatimSearch search(QUrl(QString::fromStdString(server.address("/geo"))));
  for (const char* expected : {"The place search refused the request (HTTP 503).",
                               "The place search gave an answer that isn't a list of places.",
                               "The place search gave an answer that isn't a list of places."}) {
    std::optional<std::string> failure;
    EXPECT_TRUE(ran(search, "anything", std::nullopt, &failure).empty());
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, expected);
    EXPECT_EQ(failure->find("127.0.0.1"), std::string::npos);
  }
  const struct {
    const char* base;
    bool usable;
  } bases[] = {{"https://nominatim.example.org", true}, {"http://127.0.0.1:8080", true}, {"http://localhost:1", true},
               {"http://nominatim.example.org", false}, {"ftp://example.org", false},    {"", false}};
  for (const auto& b : bases) EXPECT_EQ(NominatimSearch::usableBase(QUrl(b.base)), b.usable) << b.base;
  std::optional<std::string> failure;
  // An unusable base can still be constructed; the refusal comes from the search, as a SearchError
  // like the failures above.
  NominatimSearch plain(QUrl("http://nominatim.example.org"));
  ran(plain, "x", std::nullopt, &failure);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "The place search's address in Settings isn't a https address.");
}

TEST(TimeZoneAtlas, TheNearestZoneOfTheCountry) {
  // Columns are separated by tabs: country codes, position, zone and an optional remark. Positions
  // are degrees, minutes and optional seconds, so +404251-0740023 is about 40.71, -74.01. The
  // comment and the malformed line must be passed over without spoiling the other rows.
  const std::string table =
      "# comment\n"
      "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
      "US\t+340308-1181434\tAmerica/Los_Angeles\tPacific\n"
      "CH,DE,LI\t+4723+00832\tEurope/Zurich\n"
      "bad line\n";
  // San Francisco lies nearer to the Los Angeles position, about 34.05, -118.24, than to New
  // York's.
  EXPECT_EQ(TimeZoneAtlas::nearestZone("US", 37.77, -122.42, table), "America/Los_Angeles");
  EXPECT_EQ(TimeZoneAtlas::nearestZone("us", 40.0, -75.0, table), "America/New_York");
  EXPECT_EQ(TimeZoneAtlas::nearestZone("DE", 52.5, 13.4, table), "Europe/Zurich") << "a zone listing several";
  // No fallback to another country's zone: France has no row in this table, and a three-letter
  // code is not matched by its first two letters.
  EXPECT_FALSE(TimeZoneAtlas::nearestZone("FR", 48.8, 2.3, table));
  EXPECT_FALSE(TimeZoneAtlas::nearestZone("USA", 40, -75, table));
  // Without a table argument the lookup uses the system's own zone list, so this check runs only
  // where that file is installed.
  if (std::filesystem::exists("/usr/share/zoneinfo/zone1970.tab")) {
    EXPECT_EQ(TimeZoneAtlas::nearestZone("FR", 48.8566, 2.3522), "Europe/Paris");
  }
}

TEST(TypedPlaces, KindRolesLightZoneAndName) {
  FoundPlace found{"Cafe Pergolesi", "Santa Cruz", 36.97493, -122.02542, "US", std::nullopt};
  const struct {
    const char* role;
    ShootLocation::Kind kind;
    bool indoor;
    std::vector<std::string> roles;
  } cases[] = {
      {"desk", ShootLocation::Kind::office, true, {"desk", "workplace", "couch"}},
      {"couch", ShootLocation::Kind::cafe, true, {"couch", "desk", "workplace"}},
      {"home", ShootLocation::Kind::home, true, {"home", "couch", "desk"}},
      {"bench", ShootLocation::Kind::park, false, {"bench", "landmark", "street"}},
      {"street", ShootLocation::Kind::street, false, {"street", "rail"}},
      {"rail", ShootLocation::Kind::landmark, false, {"landmark", "rail"}},
  };
  // The role the place was typed for decides kind, indoor and roles together. The light hint goes
  // with indoor: the three indoor roles have one, the three outdoor ones have none.
  for (const auto& c : cases) {
    const ShootLocation place = typedPlace(found, "pergolesi", c.role, std::nullopt);
    EXPECT_EQ(place.kind, c.kind) << c.role;
    EXPECT_EQ(place.indoor, c.indoor) << c.role;
    EXPECT_EQ(place.roles, c.roles) << c.role;
    EXPECT_EQ(place.light.empty(), !c.indoor) << c.role;
  }
  const ShootLocation desk = typedPlace(found, "pergolesi", "desk", std::nullopt);
  // The id is built from the position rounded to four decimals: 36.97493 becomes 36.9749 and
  // -122.02542 becomes -122.0254. Two finds that round to the same numbers would share an id.
  EXPECT_EQ(desk.id, "typed-36.9749,-122.0254");
  EXPECT_EQ(desk.light, "Sit side-on to a window for the key light.");
  EXPECT_EQ(desk.owner, "unknown");
  EXPECT_TRUE(desk.generated);
  EXPECT_EQ(desk.drone.rule, ShootLocation::DroneRule::check);
  EXPECT_FALSE(desk.drone.verified);
  ASSERT_EQ(desk.drone.links.size(), 1u);
  EXPECT_EQ(desk.drone.links.front().title, "FAA B4UFLY");
  EXPECT_EQ(desk.city, "Santa Cruz");
  if (std::filesystem::exists("/usr/share/zoneinfo/zone1970.tab")) {
    EXPECT_EQ(desk.timeZone, "America/Los_Angeles") << "the nearest zone of the country";
  }

  // The zone is settled in steps: the found place's own comes first, then that of the nearby
  // place. The desk above had neither and got its zone from the country.
  ShootLocation near;
  near.timeZone = "America/Denver";
  near.city = "San Francisco";
  FoundPlace bare{"", "", 37.7, -122.4, "", std::nullopt};
  const ShootLocation typed = typedPlace(bare, "  the old pier ", "rail", near);
  EXPECT_EQ(typed.name, "  the old pier ") << "the query as typed";
  EXPECT_EQ(typed.timeZone, "America/Denver") << "near's zone";
  EXPECT_EQ(typed.city, "San Francisco");
  bare.timeZone = "Europe/Lisbon";
  EXPECT_EQ(typedPlace(bare, "x", "rail", near).timeZone, "Europe/Lisbon") << "the place's own zone first";
}

// A search answering after `delays[i]` for its i-th call, with the query in the name.
class ScriptedSearch final : public PlaceSearch {
 public:
  // An answer's delay is chosen by call number; calls beyond the end of the list reuse the last
  // delay, and an empty list means no delay.
  std::vector<std::chrono::milliseconds> delays;
  std::size_t count = 10;
  int calls = 0, finished = 0;
  QCoro::Task<std::vector<FoundPlace>> search(std::string query, std::optional<Area>) override {
    // Read before calls is raised, so the first call takes delays[0].
    const auto delay = delays.empty() ? 0ms : delays[std::min<std::size_t>(calls, delays.size() - 1)];
    ++calls;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    // Even a delay of 0 ms suspends here until the event loop runs, so a field is still searching
    // right after its search() returns.
    co_await timer;
    std::vector<FoundPlace> out;
    if (query != "nowhere")
      for (std::size_t i = 0; i < count; ++i)
        out.push_back({query + " " + std::to_string(i), "Somewhere", 37.7 + 0.001 * static_cast<double>(i), -122.4,
                       "US", std::nullopt});
    // Raised just before the answer is handed over, while calls is raised at the start; the
    // difference is the number of searches still under way.
    ++finished;
    co_return out;
  }
};

TEST(PlaceSearchFieldRows, BlanksNothingFoundFiveRowsAndTheNewestAnswerWins) {
  testing::ensureOffscreenApplication();
  // Shared with the field so that the test can go on setting delays and reading the counters.
  auto search = std::make_shared<ScriptedSearch>();
  std::vector<ShootLocation> picked;
  PlaceSearchField field(search, std::nullopt, "desk", [&](const ShootLocation& p) { picked.push_back(p); });
  field.show();

  // Blanks alone start no search and are no failure either.
  field.queryField()->setText(QStringLiteral("  "));
  field.search();
  EXPECT_EQ(search->calls, 0);
  EXPECT_FALSE(field.searching());
  EXPECT_FALSE(field.failed());

  // The blanks around the word must be trimmed before the search: the scripted one gives no rows
  // just for the exact text "nowhere", and the message quotes it trimmed.
  field.queryField()->setText(QStringLiteral(" nowhere "));
  field.search();
  EXPECT_TRUE(field.searching());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !field.searching(); }, 5000));
  EXPECT_EQ(field.failed(), "Nothing found for \u201Cnowhere\u201D.");
  EXPECT_TRUE(field.rows().empty());

  // The first search answers last: its answer is dropped.
  search->delays = {400ms, 10ms};
  // Both counters stand at 1 from the search above. Left so, the slow search would take the second
  // delay, 10 ms, and the answers would no longer cross; the wait for two finished searches would
  // also end after one.
  search->calls = 0;
  search->finished = 0;
  field.queryField()->setText(QStringLiteral("slow"));
  field.search();
  field.queryField()->setText(QStringLiteral("quick"));
  field.search();
  // Waits for the late answer too. Checking as soon as the quick one is shown would miss a slow
  // answer replacing it 390 ms later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->finished == 2; }, 5000));
  QApplication::processEvents();
  // All ten answers are kept as results, though the field shows no more than kRowsShown of them as
  // rows.
  ASSERT_EQ(field.results().size(), 10u);
  EXPECT_EQ(field.results().front().name, "quick 0");
  EXPECT_FALSE(field.searching());
  EXPECT_FALSE(field.failed());
  EXPECT_EQ(field.rows().size(), PlaceSearchField::kRowsShown);

  // The second row must give the second result. It arrives as a typed place for the field's role,
  // desk, hence an office and indoor, and picking it clears the query and the rows.
  field.rows()[1]->click();
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked.front().name, "quick 1");
  EXPECT_EQ(picked.front().kind, ShootLocation::Kind::office);
  EXPECT_TRUE(picked.front().indoor);
  EXPECT_TRUE(field.queryField()->text().isEmpty());
  EXPECT_TRUE(field.rows().empty());
}

}  // namespace
}  // namespace brevanto
