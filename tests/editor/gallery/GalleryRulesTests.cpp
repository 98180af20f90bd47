// The gallery's rules without its pages: the tiles' picture height and the grid's
// columns, the list helpers, the stored section, what a layout tile asks of
// set_layout, and the runner handing a tool the open project.
#include <gtest/gtest.h>

#include "GalleryFixture.h"
#include "editor/gallery/GalleryKit.h"
#include "editor/gallery/GalleryTools.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

// A tile's picture height is the column width divided by the aspect: 128 at 1.7778 gives 72, and
// 128 at 0.5625 gives 227.56. An aspect of 0 cannot be divided by, so the tile falls back to a
// square, as 90 by 90 shows.
TEST(GalleryRules, PictureHeightFollowsTheColumnWidthAndAspect) {
  const struct {
    double width, aspect, height;
  } cases[] = {{128, 1.7778, 72}, {128, 0.5625, 227.56}, {100, 1, 100}, {120, 0.8, 150}, {90, 0, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aspect);
    EXPECT_NEAR(tilePictureHeight(c.width, c.aspect), c.height, 0.01);
  }
  // Columns share the row: as many as fit at the least width, 8 apart.
  const struct {
    // The gaps come off the row before it is shared: 336 in two wide columns is (336 - 8) / 2 =
    // 164, and 400 in three is (400 - 16) / 3 = 128. At 263 a second wide column no longer fits,
    // since two of 128 and a gap need 264. A row of 60 still gets one column, as wide as the row,
    // so the count never reaches 0 here.
    GalleryColumns columns;
    int width, count;
    double columnWidth;
  } grids[] = {{kWideGalleryColumns, 336, 2, 164},
               {kWideGalleryColumns, 263, 1, 263},
               {kWideGalleryColumns, 400, 3, 128},
               {kNarrowGalleryColumns, 336, 3, 106.67},
               {kNarrowGalleryColumns, 60, 1, 60}};
  for (const auto& g : grids) {
    SCOPED_TRACE(g.width);
    EXPECT_EQ(galleryColumnCount(g.columns, g.width), g.count);
    EXPECT_NEAR(galleryColumnWidth(g.columns, g.width), g.columnWidth, 0.01);
  }
}

TEST(GalleryRules, TypedPlacesAndTheirNumbers) {
  using Gallery::PlaceEntry;
  // A trailing number becomes the value, with k and M multiplying it and a percent sign dropped.
  // Text that is only a number stays a name, as 2024 does. A malformed number such as 1.2.3 is
  // removed without giving a value. The comma always separates entries, so 1,200 reads as the
  // value 1 and a second place called 200.
  const struct {
    std::string text;
    std::vector<PlaceEntry> entries;
  } cases[] = {
      {"Lisbon \u2192 New York \u2192 Tokyo", {{"Lisbon", {}}, {"New York", {}}, {"Tokyo", {}}}},
      {"Lisbon -> New York -> Tokyo", {{"Lisbon", {}}, {"New York", {}}, {"Tokyo", {}}}},
      {"Seattle 1200, Austin 860, Miami 410", {{"Seattle", 1200}, {"Austin", 860}, {"Miami", 410}}},
      {"Austin: 1.5k", {{"Austin", 1500}}},
      {"Lagos 15M", {{"Lagos", 15'000'000}}},
      {"Japan 12%", {{"Japan", 12}}},
      {"Tokyo", {{"Tokyo", {}}}},
      {"Route 66", {{"Route", 66}}},
      {"2024", {{"2024", {}}}},
      {"Version 1.2.3", {{"Version", {}}}},
      {"Seattle 1,200", {{"Seattle", 1}, {"200", {}}}},
      {"\u00a0 Kyoto\t ->  -> ;", {{"Kyoto", {}}}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<PlaceEntry> entries;
    // Splitting comes first and parsing works on one entry at a time. Blank entries must be gone
    // by the end, so a run of separators after Kyoto adds no nameless places.
    for (const std::string& entry : Gallery::placeEntries(c.text)) entries.push_back(Gallery::parsePlace(entry));
    EXPECT_EQ(entries, c.entries);
  }
}

TEST(GalleryRules, EachMapKindSendsItsArguments) {
  using Gallery::MapRequest;
  // Style and output time are fixed here, so the cases below differ only in kind, places, title
  // and traveller.
  const auto arguments = [](std::string kind, std::string places, std::string title = {}, std::string traveler = {}) {
    return Gallery::mapSceneArguments(MapRequest{kind, "paper", places, title, traveler, 2500.5});
  };
  // An empty title is left out of the arguments altogether, while the route keeps its traveller
  // and lists its places as plain names.
  EXPECT_EQ(arguments("route", "Lisbon \u2192 Tokyo", "", "plane"), (Json{{"kind", "route"},
                                                                          {"style", "paper"},
                                                                          {"output_ms", 2500.5},
                                                                          {"traveler", "plane"},
                                                                          {"places", {"Lisbon", "Tokyo"}}}));
  // A place with a number is sent as an object with name and value, one without as a bare string,
  // so a single list can mix both.
  EXPECT_EQ(arguments("pins", "Seattle 1200, Austin", "  ", "plane"),
            (Json{{"kind", "pins"},
                  {"style", "paper"},
                  {"output_ms", 2500.5},
                  {"title", "  "},
                  {"places", Json::array({Json{{"name", "Seattle"}, {"value", 1200.0}}, "Austin"})}}))
      << "a title as typed; no traveller but on a route";
  // Values are keyed by name, so a repeated place keeps its last number: India ends at 50, not 42.
  // Peru has no number and is dropped.
  EXPECT_EQ(arguments("choropleth", "India 42, Brazil 18, India 50, Peru")["values"],
            (Json{{"India", 50.0}, {"Brazil", 18.0}}));
  EXPECT_FALSE(arguments("choropleth", "India 42").contains("places"));
  // Only the first two places count: the first is the focus, the second the comparison with its
  // number stripped, and Chile goes unused.
  const Json truesize = arguments("truesize", "Greenland \u2192 Brazil 3 \u2192 Chile");
  EXPECT_EQ(truesize["focus"], "Greenland");
  EXPECT_EQ(truesize["compare_to"], "Brazil");
  EXPECT_FALSE(truesize.contains("places"));
  EXPECT_EQ(arguments("spotlight", "Japan")["focus"], "Japan");
  EXPECT_FALSE(arguments("spotlight", "Japan").contains("compare_to"));
  // With nothing typed the focus is still sent, as an empty string, and a route likewise sends an
  // empty list instead of leaving the key out.
  EXPECT_EQ(arguments("spotlight", "")["focus"], "");
  EXPECT_EQ(arguments("route", "   ")["places"], Json::array());

  // A suggestion's own arguments, with the chosen style over the one it carried.
  const Json suggestion{{"kind", "route"},
                        {"make_map_scene", {{"kind", "route"}, {"style", "night-lights"}, {"source_ms", 1200}}}};
  EXPECT_EQ(Gallery::suggestionArguments(suggestion, "paper"),
            (Json{{"kind", "route"}, {"style", "paper"}, {"source_ms", 1200}}));
  // Arguments that are not an object, or are absent, yield no result, so a caller has to check
  // before using it.
  EXPECT_FALSE(Gallery::suggestionArguments(Json{{"make_map_scene", "route"}}, "paper"));
  EXPECT_FALSE(Gallery::suggestionArguments(Json{{"kind", "pins"}}, "paper"));
}

TEST(GalleryRules, ListHelpers) {
  // Pieces keep their surrounding spaces, so trimming is left to the caller, but empty pieces are
  // dropped. The arrow is several bytes in UTF-8 and must be consumed whole, without harming other
  // multi-byte letters such as the one in São.
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } places[] = {
      {"Lisbon \u2192 New York \u2192 Tokyo", {"Lisbon ", " New York ", " Tokyo"}},
      {"India 42, Brazil 18, Japan 12", {"India 42", " Brazil 18", " Japan 12"}},
      {"Paris;Rome\nBerlin", {"Paris", "Rome", "Berlin"}},
      {",;,;", {}},
      {"", {}},
      {"\u2192\u2192S\u00e3o Paulo", {"S\u00e3o Paulo"}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(Gallery::splitPlaces(p.text), p.pieces);
  }
  const std::map<std::string, std::vector<int>> results{{"c", {3}}, {"a", {1, 1}}};
  // The key b has no results and leaves no empty list in its place, while the repeated 1 under a
  // is kept.
  EXPECT_EQ(Gallery::orderedResultLists<int>({"a", "b", "c"}, results), (std::vector<std::vector<int>>{{1, 1}, {3}}));
  EXPECT_TRUE(Gallery::orderedResultLists<int>({"x"}, results).empty());
  // Having no lists at all counts as all empty, the same as having only empty ones.
  EXPECT_TRUE(Gallery::allEmpty<int>({}));
  EXPECT_TRUE(Gallery::allEmpty<int>({{}, {}}));
  EXPECT_FALSE(Gallery::allEmpty<int>({{}, {4}}));
}

TEST(GalleryRules, SectionsAndLayoutArguments) {
  const std::vector<GallerySection> offered{GallerySection::styles, GallerySection::layouts};
  const struct {
    std::string stored;
    GallerySection shown;
  } stored[] = {
      {"", GallerySection::styles},        {"layouts", GallerySection::layouts},
      {"styles", GallerySection::styles},  {"media", GallerySection::styles},  // a page this program does not have yet
      {"Layouts", GallerySection::styles}, {"music", GallerySection::styles}};
  // The stored name must match exactly, including case, and its section must be among those
  // offered; otherwise styles is shown.
  for (const auto& s : stored) {
    SCOPED_TRACE(s.stored);
    EXPECT_EQ(Gallery::storedSection(s.stored, offered), s.shown);
  }
  EXPECT_EQ(Gallery::storedSection("media", {GallerySection::styles, GallerySection::media}), GallerySection::media);
  EXPECT_EQ(Gallery::chipTitle(GallerySection::backgrounds), "Backgrounds");

  EXPECT_EQ(Gallery::layoutArguments("pip", false, false, 5123.5), parseJson(R"({"layout":"pip","output_ms":5123.5})"));
  // The same time is passed in both calls, but a design sent for all carries no output_ms.
  EXPECT_EQ(Gallery::layoutArguments("card", true, true, 5123.5), parseJson(R"({"design":"card","all":true})"));

  // Square counts as tall, so the boundary at an aspect of 1 falls on the tall side. A source
  // aspect on an empty document gives 16:9, the same answer as having no document.
  const struct {
    CanvasStyle::Aspect aspect;
    double tile;
    bool tall;
  } aspects[] = {{CanvasStyle::Aspect::source, 1.7778, false},
                 {CanvasStyle::Aspect::wide, 1.7778, false},
                 {CanvasStyle::Aspect::vertical, 0.5625, true},
                 {CanvasStyle::Aspect::square, 1, true},
                 {CanvasStyle::Aspect::portrait, 0.8, true}};
  for (const auto& a : aspects) {
    EditDocument document;
    document.canvas.aspect = a.aspect;
    EXPECT_NEAR(Gallery::tileAspect(&document), a.tile, 1e-4);
    EXPECT_EQ(Gallery::tallOutput(&document), a.tall);
  }
  EXPECT_NEAR(Gallery::tileAspect(nullptr), 1.7778, 1e-4);
  EXPECT_FALSE(Gallery::tallOutput(nullptr));
  EXPECT_FALSE(Gallery::hasCamera(nullptr));
}

// The outer optional is set once the run has finished; the inner one holds the error text, or
// nothing on success. The name and arguments are copied into the coroutine, but the registry,
// model and out are only referred to and must outlive it.
QCoro::Task<> runInto(ToolRegistry* tools, const EditorModel& model, std::string name, Json arguments,
                      std::optional<std::optional<std::string>>& out) {
  out = co_await runGalleryTool(tools, model, std::move(name), std::move(arguments));
}

TEST(GalleryRules, TheRunnerGivesTheToolTheOpenProjectAsThePerson) {
  testing::GalleryFixture f;
  Json seen;
  ToolCallContext seenCall;
  f.registry->replaceRun("apply_style",
                         [&seen, &seenCall](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
                           seen = arguments;
                           seenCall = call;
                           co_return Json("Applied.");
                         });
  std::optional<std::optional<std::string>> answer;
  // The arguments name another project on purpose: the runner must replace it with the open one
  // and leave the style untouched.
  runInto(f.registry.get(), *f.model, "apply_style", Json{{"style", "noir"}, {"project", "/somewhere/else.brevn"}},
          answer);
  ASSERT_TRUE(f.settle([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value()) << "a success with a text yields nothing";
  EXPECT_EQ(seen.value("project", ""), f.url.string());
  EXPECT_EQ(seen.value("style", ""), "noir");
  EXPECT_EQ(seenCall.caller, "you");

  // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
  // error travels through the task instead of escaping from the call itself.
  f.registry->replaceRun("apply_style", [](Json) -> QCoro::Task<ToolValue> {
    throw ToolError("Unknown style; see list_styles.");
    co_return Json();
  });
  // Without this reset the wait below would end at once on the previous answer.
  answer.reset();
  runInto(f.registry.get(), *f.model, "apply_style", Json{{"style", "film"}}, answer);
  ASSERT_TRUE(f.settle([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, "Unknown style; see list_styles.");

  answer.reset();
  runInto(nullptr, *f.model, "apply_style", Json::object(), answer);
  // No settling here: with no registry the answer must be ready by the time the call returns.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::string(Gallery::kNoRegistry));
}

}  // namespace
}  // namespace brevanto
