// Story maps and datasets from the command line: map scenes and a flight map drawn
// by the page renderer, places and map beats of a take, and tables of every format
// added as datasets that sqlite3 and jq read back.
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <QImage>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "maps/FlightMap.h"
#include "maps/MapScene.h"
#include "maps/Places.h"
#include "support/ZipFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using MapsAndData = testing::CommandTest;

// How many sampled pixels of a frame lie within `tolerance` of the colour.
int pixelsNear(const QImage& image, QRgb want, int tolerance = 24) {
  // Every second pixel in both directions is looked at, about a quarter of the frame: 480 by 270,
  // or 129600 samples, at 960x540. The thresholds in the tests count samples, so 200 stands for
  // roughly 800 pixels.
  int n = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QRgb p = image.pixel(x, y);
      // Each channel is judged by itself. For a wanted red of 0xFB (251) and a tolerance of 24,
      // reds from 227 up pass, which lets in the softened edges of thin lines.
      if (std::abs(qRed(p) - qRed(want)) <= tolerance && std::abs(qGreen(p) - qGreen(want)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(want)) <= tolerance)
        ++n;
    }
  return n;
}

// Takes the best match and its own spelling of the name. A query that finds nothing gives a stop
// at 0, 0 instead of failing here, so the map is still drawn, only with the stop in the wrong
// place.
MapScene::Stop stopAt(const std::string& query) {
  const auto found = Places::find(query, 1);
  if (found.empty()) return MapScene::Stop{query, 0, 0, std::nullopt, std::nullopt};
  return MapScene::Stop{found[0].name, found[0].lat, found[0].lon, std::nullopt, std::nullopt};
}

// Draws the page for 6 s at a frame a second; the last frame.
QImage drawn(const fs::path& dir, const std::string& name, const std::string& page, double seconds = 6) {
  // Goes through the real renderer as a user would, with a file on disk and frames in a folder, so
  // the page's HTML and the program's drawing are tested together.
  const fs::path file = dir / (name + ".html");
  writeFileAtomically(file, page);
  const fs::path out = dir / name;
  const auto run = testing::runProgram({"render-composition", file.string(), "--size", "960x540", "--fps", "1",
                                        "--duration", fmt::format("{}", seconds), "--out", out.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Frames are numbered from 0, so 6 s at one frame a second end with frame-00005.png. A fraction
  // of a second is cut off by the conversion to int.
  const fs::path last = out / fmt::format("frame-{:05d}.png", int(seconds) - 1);
  // Kept in the build folder, to be looked at.
  const fs::path kept = fs::path(BV_BINARY_DIR) / "tests" / "map-frames";
  fs::create_directories(kept);
  // Copying for later viewing is a courtesy: an error there is dropped, and the test goes on with
  // the frame in its own folder.
  std::error_code ignored;
  fs::copy_file(last, kept / (name + ".png"), fs::copy_options::overwrite_existing, ignored);
  fs::copy_file(file, kept / (name + ".html"), fs::copy_options::overwrite_existing, ignored);
  // A missing or unreadable frame gives a null image. It has no rows, so pixelsNear returns 0 and
  // the caller's threshold fails.
  return QImage(QString::fromStdString(last.string()));
}

TEST_F(MapsAndData, RouteAndPinScenesDrawTheirMaps) {
  // The colours the blueprint-dark style is expected to draw with; a change to that style has to
  // be followed here.
  const QRgb route = qRgb(0xFB, 0x71, 0x85), land = qRgb(0x13, 0x25, 0x3F), pin = qRgb(0x5E, 0xC8, 0xF0);
  MapScene scene;
  scene.style = *MapStyle::named("blueprint-dark");
  scene.title = "From Lisbon to Tokyo";
  scene.kind = MapScene::Kind::route;
  scene.stops = {stopAt("Lisbon"), stopAt("Istanbul"), stopAt("Tokyo")};
  scene.traveler = TravelFigure::named("plane");
  const QImage routed = drawn(dir, "route", scene.html());
  // Stops at once if no frame came out, rather than reporting missing colours.
  ASSERT_FALSE(routed.isNull());
  EXPECT_GT(pixelsNear(routed, route), 200) << "the route is drawn";
  EXPECT_GT(pixelsNear(routed, land), 2000) << "the land is drawn";

  // The same scene is changed step by step, so whatever is not set again, such as the title and
  // the traveller, carries over to the next drawing.
  scene.kind = MapScene::Kind::pins;
  scene.stops = {stopAt("Paris"), stopAt("Berlin"), stopAt("Madrid")};
  // Only the first pin has a value, so pins with and without one are drawn together.
  scene.stops[0].value = 12;
  const QImage pins = drawn(dir, "pins", scene.html());
  // Pins cover far less of the frame than land does, hence the low threshold.
  EXPECT_GT(pixelsNear(pins, pin), 30) << "the pins are drawn";

  scene.style = *MapStyle::named("night-lights");
  scene.kind = MapScene::Kind::route;
  scene.projection = MapScene::Projection::globe;
  scene.stops = {stopAt("Lisbon"), stopAt("New York")};
  // A fixed instant keeps night in the same place on every run. 24 * 365 * 55 is 481800 hours, a
  // whole number of days after the epoch, so it is midnight UTC, when Lisbon and New York are both
  // dark.
  scene.dayNightStart = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 55));
  const QImage night = drawn(dir, "night-globe", scene.html());
  // Glowing lights blend into what lies behind them, so a wider tolerance of 40 is allowed.
  EXPECT_GT(pixelsNear(night, qRgb(0xFF, 0xC5, 0x6B), 40), 20) << "the city lights glow";
  EXPECT_GT(pixelsNear(night, qRgb(0x4F, 0xD1, 0xFF), 40), 20) << "the route is drawn";
}

TEST_F(MapsAndData, ChoroplethSpotlightTrueSizeAndFlightMapsDrawTheirMaps) {
  const QRgb route = qRgb(0xFB, 0x71, 0x85);
  MapScene scene;
  scene.style = *MapStyle::named("blueprint-dark");
  scene.title = "Compared";
  scene.kind = MapScene::Kind::choropleth;
  scene.stops.clear();
  // Japan has the largest value, so it should be filled with the strongest colour of the ramp,
  // which in this style is the same as the route's.
  scene.values = {{"Japan", 42}, {"Germany", 17}, {"Brazil", 30}};
  const QImage shaded = drawn(dir, "choropleth", scene.html());
  EXPECT_GT(pixelsNear(shaded, route, 30), 50) << "the top country takes the ramp's end";

  scene.kind = MapScene::Kind::spotlight;
  // The values of the shaded map are cleared so that the only country to stand out is the focus.
  scene.values.clear();
  scene.focus = "Italy";
  const QImage spot = drawn(dir, "spotlight", scene.html());
  EXPECT_GT(pixelsNear(spot, route), 2000) << "the focus country is lifted out";

  // Here the stop is not a place on a route but where the focus country is moved to: Greenland is
  // drawn over Nairobi, near the equator.
  scene.kind = MapScene::Kind::truesize;
  scene.focus = "Greenland";
  scene.stops = {stopAt("Nairobi")};
  const QImage moved = drawn(dir, "truesize", scene.html());
  EXPECT_GT(pixelsNear(moved, route), 150) << "the moved country is drawn";

  FlightMap flight;
  flight.place = "Big Sur";
  // Forty points drifting north and east in a straight line; the last, with i at 39, lies at
  // 36.2895, -121.7688, and its last number has climbed from 40 to 79.
  for (int i = 0; i < 40; ++i) flight.samples.push_back({i * 0.5, 36.27 + i * 0.0005, -121.8 + i * 0.0008, 40.0 + i});
  flight.layout = FlightMap::Layout::full;
  // Four seconds instead of six, so the frame examined is frame-00003.png.
  const QImage flown = drawn(dir, "flight", flight.html(), 4);
  EXPECT_GT(pixelsNear(flown, qRgb(0xFF, 0x5A, 0x36)), 20) << "the path is drawn in the accent";
}

TEST_F(MapsAndData, PlacesAndMapBeatsOfATakeComeWithTheirTimes) {
  const auto places = testing::runProgram({"places", "Portland, OR"});
  ASSERT_EQ(places.status, 0) << places.err;
  EXPECT_EQ(parseJson(places.out).at(0).at("region"), "Oregon");
  // A place that is not found gives status 1, apart from the 2 that other commands here give for a
  // request they refuse.
  EXPECT_EQ(testing::runProgram({"places", "Atlantis"}).status, 1);

  const fs::path project = copyOfDemo("trip.brevn");
  // Only the words are replaced; everything else in the demo's transcript stays, so the project
  // remains whole.
  Json transcript = parseJson(readFile(project / "transcript.json"));
  const std::string said = "Last spring we flew from Lisbon to Tokyo, then took the train to Osaka.";
  Json words = Json::array();
  // Word number i, counted from 0, starts at 400 + 400 * i ms and lasts 300 ms, which leaves a gap
  // of 100 ms before the next.
  double at = 400;
  for (const char* w : {"Last", "spring", "we", "flew", "from", "Lisbon", "to", "Tokyo,", "then", "took", "the",
                        "train", "to", "Osaka."}) {
    words.push_back(Json{{"text", w}, {"startMs", at}, {"endMs", at + 300}, {"confidence", 0.9}});
    at += 400;
  }
  transcript["words"] = words;
  writeFileAtomically(project / "transcript.json", transcript.dump());
  const auto run = testing::runProgram({"map-beats", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json beats = parseJson(run.out);
  // Two legs of one journey in one sentence make a single beat, not one for each pair of places.
  ASSERT_EQ(beats.size(), 1u) << run.out;
  EXPECT_EQ(beats[0]["kind"], "route");
  // The names come back in the place list's spelling, without the comma and full stop that cling
  // to the spoken words.
  EXPECT_EQ(beats[0]["places"], Json::array({"Lisbon", "Tokyo", "Ōsaka"}));
  // The beat runs from the start of the first place to the end of the last: Lisbon is word 5, so
  // 2400 ms, and Osaka is word 13, so 5600 + 300 = 5900 ms.
  EXPECT_EQ(beats[0]["startMs"], 400 + 5 * 400);
  EXPECT_EQ(beats[0]["endMs"], 400 + 13 * 400 + 300);
  // The same search works on a plain sentence, without a project.
  EXPECT_EQ(testing::runProgram({"map-beats", "--text", "Japan 42, Germany 17"}).status, 0);
}

// The tables of every format, all holding the same three rows.
struct Fixture {
  std::string file;
  // Empty when the file has already been written by other means, as the workbook is.
  std::string bytes;
};

TEST_F(MapsAndData, TablesOfEveryFormatBecomeDatasetsThatSqliteAndJqRead) {
  // Set in the test's own environment so that the programs it starts inherit it and keep their
  // datasets in the test's folder. It is unset at the end, since later tests in this process would
  // inherit it too.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path xlsx = dir / "sales.xlsx";
  // The least a workbook needs here: the shared texts and one sheet. A cell marked t="s" holds an
  // index into the shared texts, and one without it holds a number. So the 4 in A4 means East,
  // while the 4 in B3 is the South's sales.
  testing::writeZip(xlsx,
                    {{"xl/sharedStrings.xml",
                      "<sst><si><t>Region</t></si><si><t>Sales</t></si><si><t>North</t></si>"
                      "<si><t>South</t></si><si><t>East</t></si></sst>"},
                     {"xl/worksheets/sheet1.xml",
                      R"(<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                      R"(<row><c r="A2" t="s"><v>2</v></c><c r="B2"><v>10</v></c></row>)"
                      R"(<row><c r="A3" t="s"><v>3</v></c><c r="B3"><v>4</v></c></row>)"
                      R"(<row><c r="A4" t="s"><v>4</v></c><c r="B4"><v>7</v></c></row></sheetData></worksheet>)"}});
  const std::vector<Fixture> fixtures = {
      {"sales.csv", "Region,Sales\nNorth,10\nSouth,4\nEast,7\n"},
      {"sales.tsv", "Region\tSales\nNorth\t10\nSouth\t4\nEast\t7\n"},
      {"sales.json", R"([{"Region":"North","Sales":10},{"Region":"South","Sales":4},{"Region":"East","Sales":7}])"},
      {"sales.xlsx", ""},
  };
  // Filled in the order of the fixtures, so ids[0] is the dataset made from the CSV file.
  std::vector<std::string> ids;
  for (const Fixture& f : fixtures) {
    if (!f.bytes.empty()) writeFileAtomically(dir / f.file, f.bytes);
    const auto run = testing::runProgram({"data", "add", (dir / f.file).string()});
    ASSERT_EQ(run.status, 0) << f.file << ": " << run.err;
    ids.push_back(parseJson(run.out).at("id").get<std::string>());
  }
  {
    // The pasted table is Markdown given as the program's input. There is no file to take a name
    // from, so --name supplies one.
    testing::StartedProgram paste({BV_PROGRAM, "data", "add", "--paste", "--name", "Pasted sales"},
                                  {{"XDG_DATA_HOME", (dir / "data").string()}},
                                  "| Region | Sales |\n|---|---|\n| North | 10 |\n| South | 4 |\n| East | 7 |\n");
    const auto run = paste.wait();
    ASSERT_EQ(run.status, 0) << run.err;
    ids.push_back(parseJson(run.out).at("id").get<std::string>());
  }
  const fs::path data = dir / "data" / "Brevanto" / "Data";
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const fs::path table = data / id / "data.sqlite";
    // Read with the sqlite3 tool rather than the program's own code, which shows the file is a
    // database others can open.
    const auto schema = testing::runCommand({"sqlite3", table.string(), ".schema data"});
    // Headings become lower-case column names, and sales is an INTEGER column even where the
    // source, as in CSV, holds nothing but text.
    EXPECT_EQ(schema.out, "CREATE TABLE data (\"region\" TEXT, \"sales\" INTEGER);\n");
    const auto count = testing::runCommand({"sqlite3", table.string(), "SELECT count(*), sum(sales) FROM data"});
    // Three rows, and 10 + 4 + 7 = 21; the sum would be off if the heading had been taken for a
    // row or a number lost.
    EXPECT_EQ(count.out, "3|21\n");
    const auto record =
        testing::runCommand({"jq", "-r", "[.rowCount, .shareRows, (.columns | map(.name) | join(\",\"))] | @tsv",
                             (data / id / "dataset.json").string()});
    // Sharing rows with AI is off for a new dataset, which is what the refused query further down
    // depends on.
    EXPECT_EQ(record.out, "3\tfalse\tregion,sales\n");
  }
  const auto insights = testing::runProgram({"data", "insights", ids[0]});
  ASSERT_EQ(insights.status, 0) << insights.err;
  const fs::path saved = dir / "insights.json";
  writeFileAtomically(saved, insights.out);
  const auto kinds = testing::runCommand({"jq", "-r", "[.insights[].kind] | join(\",\")", saved.string()});
  EXPECT_NE(kinds.out.find("headline"), std::string::npos) << insights.out;
  const auto charts = testing::runCommand({"jq", "-r", "[.charts[].type] | join(\",\")", saved.string()});
  EXPECT_NE(charts.out.find("counter"), std::string::npos) << insights.out;
  EXPECT_NE(charts.out.find("table"), std::string::npos) << insights.out;

  // The same query is allowed to a person; --as-ai makes it subject to the dataset's sharing
  // setting, and the refusal names the setting to change.
  const auto refused = testing::runProgram({"data", "query", ids[0], "SELECT region FROM data", "--as-ai"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Let AI see rows"), std::string::npos);
  EXPECT_EQ(testing::runProgram({"data", "query", ids[0], "DELETE FROM data"}).status, 2);
  // Taken as a path below the data folder, this would climb two levels up. It must be refused as
  // an id, and the folder must still be there afterwards.
  EXPECT_EQ(testing::runProgram({"data", "remove", "../.."}).status, 2);
  EXPECT_TRUE(fs::exists(data));
  ASSERT_EQ(testing::runProgram({"data", "remove", ids[0]}).status, 0);
  EXPECT_FALSE(fs::exists(data / ids[0]));
  unsetenv("XDG_DATA_HOME");
}

// The front answers the reading forms of `data` itself, without the rest of the
// program; whatever it answers, the whole program answers the same, word for word,
// and what it does not answer (help, other options) it hands on.
TEST_F(MapsAndData, TheFrontReadsTheDatasetsAsTheWholeProgramDoes) {
  // North appears twice, so the grouped sum has something to add up: 10 + 3 = 13.
  writeFileAtomically(dir / "sales.csv", "Region,Sales\nNorth,10\nSouth,4\nEast,7\nNorth,3\n");
  const std::map<std::string, std::string> home = {{"XDG_DATA_HOME", (dir / "data").string()}};
  // Runs the same arguments through both programs against the same data folder, the front first.
  // The forms compared must therefore leave the data as it is, or the second run would see
  // something else.
  const auto both = [&](const std::vector<std::string>& args) {
    std::vector<std::string> front = {BV_PROGRAM, "data"}, whole = {BV_WHOLE_PROGRAM, "data"};
    front.insert(front.end(), args.begin(), args.end());
    whole.insert(whole.end(), args.begin(), args.end());
    return std::pair{testing::StartedProgram(front, home).wait(), testing::StartedProgram(whole, home).wait()};
  };
  // Asked before anything is added: an empty store is an empty list, not an error.
  const auto [none, noneWhole] = both({"list"});
  EXPECT_EQ(none.out, "[]\n");
  const auto added = testing::StartedProgram({BV_PROGRAM, "data", "add", (dir / "sales.csv").string()}, home).wait();
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string id = parseJson(added.out).at("id").get<std::string>();
  // The three totals differ, so the order of the rows is fixed and the output can be compared as
  // text.
  const std::string sum = "SELECT region, sum(sales) AS total FROM data GROUP BY region ORDER BY total DESC";
  // Good requests stand beside faulty ones: missing or extra operands, options before and after
  // the operands, a limit that is no number, a statement that would change the data.
  const std::vector<std::vector<std::string>> forms = {
      {"list"},
      {"list", "extra"},
      {"describe", id},
      {"describe", "latest"},
      {"describe", "nothing-like-it"},
      {"describe"},
      {"query", id, sum},
      {"query", id, "SELECT * FROM data", "--limit", "2"},
      {"query", "--as-ai", id, "SELECT region FROM data"},
      {"query", id, sum, "--as-ai"},
      {"query", id, "SELECT * FROM data", "--limit", "many"},
      {"query", id, "DELETE FROM data"},
      {"query", id},
      {"query", id, sum, "--limit=1"},
      {"query", "--help"},
      {"describe", id, "--bogus"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(fmt::format("data {}", fmt::join(form, " ")));
    const auto [front, whole] = both(form);
    // Status and both streams are compared, so even the wording of an error must agree between the
    // two.
    EXPECT_EQ(front.status, whole.status);
    EXPECT_EQ(front.out, whole.out);
    EXPECT_EQ(front.err, whole.err);
  }
  // Asked once more after all the forms: the full totals show that the DELETE among them removed
  // nothing.
  const auto [rows, rowsWhole] = both({"query", id, sum});
  ASSERT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(parseJson(rows.out).at("rows"),
            parseJson(R"([{"region": "North", "total": 13}, {"region": "East", "total": 7},
                                                          {"region": "South", "total": 4}])"));
}

}  // namespace
}  // namespace brevanto
