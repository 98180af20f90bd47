// The data tools through the registry: add_dataset's sources in their order, the
// kinds of file it refuses with what to do instead, the columns it answers, and the
// lookup of a `dataset` argument.
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUndoStack>

#include "ToolsFixture.h"
#include "datasets/SQLShape.h"
#include "insights/Insight.h"
#include "support/TlsStandIn.h"
#include "tools/DataTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

class DataTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.support = dir / "support";
    fs::create_directories(host.support);
  }
  ToolResult add(Json arguments) { return call("add_dataset", std::move(arguments), ToolCallContext::assistant()); }
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path f = dir / name;
    writeFileAtomically(f, text);
    return f;
  }
};

TEST_F(DataTools, AddDatasetIsAskedFirstAndStaysOnThisComputer) {
  // A member of the grouped "data" tool, callable by its own name.
  const AgentTool* it = registry().tool("add_dataset");
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->title, "Add a dataset");
  EXPECT_FALSE(it->readOnly);
  EXPECT_TRUE(it->confirm);
  EXPECT_FALSE(it->remote);
}

TEST_F(DataTools, AFileOrAPastedTableBecomesADatasetWithItsColumns) {
  const fs::path sales = file("sales.CSV", "Region,Sales\nNorth,10\nSouth,20\nEast,5\n");
  // The file comes first; a pasted table given too is left alone.
  const ToolResult r = add({{"path", sales.string()}, {"text", "a,b\n1,2\n"}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  EXPECT_EQ(answer.at("name"), "sales");
  EXPECT_EQ(answer.at("rows"), 3);
  EXPECT_EQ(answer.at("rows_visible_to_ai"), false);
  ASSERT_EQ(answer.at("columns").size(), 2U);
  EXPECT_EQ(answer.at("columns")[0].at("name"), "region");
  EXPECT_EQ(answer.at("columns")[1].at("type"), "integer");
  EXPECT_FALSE(answer.at("columns")[0].contains("samples")) << "rows stay hidden from the AI";
  EXPECT_FALSE(answer.at("columns")[0].contains("top")) << "no value held by fewer than five rows";
  const DataLibrary library(host.support / "Data");
  const Dataset kept = resolveDataset(library, Json{{"dataset", answer.at("dataset")}});
  EXPECT_EQ(kept.source, "sales.CSV");

  const ToolResult pasted = add({{"text", "Year\tVisitors\n2023\t1200\n2024\t1500\n"}, {"path", "   "}});
  ASSERT_TRUE(pasted.ok) << pasted.text;
  EXPECT_EQ(pasted.structured->at("name"), "Pasted table");
  const std::string newest = library.list().front().id;
  EXPECT_EQ(resolveDataset(library, Json::object()).id, newest) << "no dataset named: the newest";
  EXPECT_EQ(resolveDataset(library, Json{{"dataset", "latest"}}).id, newest);
  EXPECT_EQ(resolveDataset(library, Json{{"dataset", "pasted table"}}).id, pasted.structured->at("dataset"));
  EXPECT_EQ(resolveDataset(library, Json{{"dataset", "SAL"}}).id, answer.at("dataset")) << "part of a name";
  try {
    resolveDataset(library, Json{{"dataset", "weather"}});
    ADD_FAILURE() << "found a dataset that isn't there";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(), "No dataset \"weather\". describe_dataset with list: true lists them.");
  }
}

TEST_F(DataTools, RefusedSourcesSayWhatToDoAndKeepNothing) {
  const struct {
    Json arguments;
    std::string refusal;
  } cases[] = {
      {Json::object(), std::string(DataText::passSource)},
      {{{"text", "  \n "}}, std::string(DataText::passSource)},
      {{{"url", "not a link"}}, std::string(DataText::passSource)},
      {{{"path", file("report.xls", "x").string()}}, "Old .xls files can't be read; save it as .xlsx or CSV."},
      {{{"path", file("model.PARQUET", "x").string()}},
       "Parquet files come with DuckDB in Phase 2. For now, export it as CSV."},
      {{{"path", file("budget.numbers", "x").string()}}, "Export the sheet from Numbers as CSV or Excel (.xlsx)."},
      {{{"path", file("notes.pdf", "x").string()}}, std::string(DataText::unknownFormat)},
      {{{"path", "sales.csv"}}, std::string(DataText::relativePath)},
      {{{"path", "/dev/zero.csv"}}, "Couldn't read the data: it isn't a file that can be read."},
      {{{"url", "http://127.0.0.1:9/sales.csv"}}, "Only https links can be downloaded."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = add(c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.refusal);
  }
  EXPECT_TRUE(DataLibrary(host.support / "Data").list().empty());
  try {
    resolveDataset(DataLibrary(host.support / "Data"), Json{{"dataset", "latest"}});
    ADD_FAILURE() << "an empty library found a dataset";
  } catch (const ToolError& e) {
    EXPECT_EQ(std::string(e.what()), DataText::noDatasets);
  }
}

// Links read by their address's extension, else by the type the server gives, and
// the downloads taken away afterwards whatever happened.
TEST_F(DataTools, ALinkIsReadByItsExtensionOrItsTypeAndLeavesNoDownload) {
  testing::TlsStandIn server([](const testing::TlsRequest& r) {
    testing::TlsAnswer a;
    if (r.target.starts_with("/missing")) return testing::TlsAnswer::json("{}", 404);
    if (r.target.starts_with("/table.tsv")) {
      a.body = "City\tVisitors\nOslo\t12\nLima\t30\n";
    } else {
      a.headers = {{"Content-Type", "application/json; charset=utf-8"}};
      a.body = R"([{"city": "Oslo", "visitors": 12}, {"city": "Lima", "visitors": 30}])";
    }
    return a;
  });
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration tls = original;
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server.caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(tls);

  const ToolResult tsv = add({{"url", server.address("/table.tsv")}});
  ASSERT_TRUE(tsv.ok) << tsv.text;
  EXPECT_EQ(tsv.structured->at("name"), "table");
  EXPECT_EQ(tsv.structured->at("columns").size(), 2U) << "read as TSV";
  const ToolResult typed = add({{"url", server.address("/api/visits")}, {"name", "Visits"}});
  ASSERT_TRUE(typed.ok) << typed.text;
  EXPECT_EQ(typed.structured->at("rows"), 2) << "read as JSON by its type";
  EXPECT_EQ(resolveDataset(DataLibrary(host.support / "Data"), Json{{"dataset", "Visits"}}).source,
            server.address("/api/visits"));
  const ToolResult missing = add({{"url", server.address("/missing.csv")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "The server answered 404.");
  const fs::path downloads = host.support / "Data" / ".downloads";
  EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));
  QSslConfiguration::setDefaultConfiguration(original);
}

// Twelve sales rows, two regions of six, and one without a region.
std::string salesTable() {
  std::string text = "Region,Sales\n";
  for (int i = 0; i < 12; ++i) text += std::string(i % 2 ? "North," : "South,") + std::to_string(10 + i) + "\n";
  return text + ",99\n";
}

TEST_F(DataTools, TheListOrOneSchemaAndQueriesUnderTheRowsRule) {
  const ToolResult first = add({{"text", "a,b\n1,2\n"}, {"name", "Tiny"}});
  ASSERT_TRUE(first.ok) << first.text;
  const ToolResult r = add({{"path", file("sales.csv", salesTable()).string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const std::string id = r.structured->at("dataset");
  const auto far = ToolCallContext::agent("far", true);

  const ToolResult listed = call("describe_dataset", {{"list", true}, {"dataset", id}}, far);
  ASSERT_TRUE(listed.ok) << listed.text;
  ASSERT_EQ(listed.structured->size(), 2U);
  for (const auto& entry : *listed.structured) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"columns", "dataset", "name", "rows", "rows_visible_to_ai", "source"}));
  }
  const ToolResult schema = call("describe_dataset", {{"dataset", id}, {"list", "yes"}}, far);
  ASSERT_TRUE(schema.ok) << schema.text;
  EXPECT_EQ(schema.structured->at("table"), "data");
  EXPECT_EQ(schema.structured->at("rows"), 13);
  EXPECT_EQ(schema.structured->at("columns").size(), 2U);
  EXPECT_EQ(schema.structured->at("columns")[0].at("top").size(), 2U) << "North and South, six rows each";

  const struct {
    Json arguments;
    std::optional<std::size_t> rows;
    std::string refusal;
  } cases[] = {
      {{{"sql", "SELECT region, SUM(sales) AS total FROM data WHERE region <> '' GROUP BY region"}}, 2, ""},
      {{{"sql", "SELECT * FROM data"}}, std::nullopt, SQLShape::refusalMessage()},
      {{{"sql", "SELECT region FROM data WHERE"}}, std::nullopt, "SQLite: "},
      {{{"sql", "DELETE FROM data"}}, std::nullopt, "Only reading queries run here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["dataset"] = id;
    const ToolResult q = call("query_data", arguments, far);
    if (c.rows) {
      ASSERT_TRUE(q.ok) << q.text;
      EXPECT_EQ(q.structured->at("rows").size(), *c.rows);
      EXPECT_EQ(q.structured->at("columns"), Json::array({"region", "total"}));
    } else {
      EXPECT_FALSE(q.ok);
      EXPECT_TRUE(q.text.starts_with(c.refusal)) << q.text;
    }
  }

  // Rows the person lets the AI see: every statement runs, held to its limit.
  DataLibrary library(host.support / "Data");
  Dataset shared = resolveDataset(library, Json{{"dataset", id}});
  shared.shareRows = true;
  library.save(shared);
  const struct {
    Json limit;
    std::size_t rows;
  } limits[] = {{0, 1}, {-3, 1}, {5, 5}, {5000, 13}, {"4", 13}};
  for (const auto& c : limits) {
    SCOPED_TRACE(c.limit.dump());
    const ToolResult q = call("query_data", {{"dataset", id}, {"sql", "SELECT * FROM data"}, {"limit", c.limit}}, far);
    ASSERT_TRUE(q.ok) << q.text;
    EXPECT_EQ(q.structured->at("rows").size(), c.rows);
    EXPECT_EQ(q.structured->at("truncated"), c.rows < 13);
  }
  const ToolResult nulls =
      call("query_data", {{"dataset", id}, {"sql", "SELECT region FROM data WHERE sales = 99"}}, far);
  ASSERT_TRUE(nulls.ok) << nulls.text;
  EXPECT_TRUE(nulls.structured->at("rows")[0].contains("region"));
  EXPECT_TRUE(nulls.structured->at("rows")[0].at("region").is_null());
}

TEST_F(DataTools, SuggestedChartsAreTheLibrarysInItsOrder) {
  std::string text = "Year,Country,Visitors\n";
  for (int year = 2018; year < 2024; ++year)
    for (const char* country : {"Japan", "France", "Peru", "Kenya"})
      text += std::to_string(year) + "," + country + "," + std::to_string(year - 2000 + std::strlen(country)) + "\n";
  const ToolResult r = add({{"path", file("visits.csv", text).string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const ToolResult suggested = call("suggest_charts", Json::object(), ToolCallContext::agent("far", true));
  ASSERT_TRUE(suggested.ok) << suggested.text;
  const DataLibrary library(host.support / "Data");
  const Dataset dataset = resolveDataset(library, Json::object());
  const auto insights =
      Insight::compute(dataset, 8, [&](const std::string& sql) { return library.query(dataset, sql, 100000); });
  Json expected = Json::array();
  for (const ChartSpec& spec : Insight::suggestedCharts(dataset, insights)) expected.push_back(spec.toJson());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(*suggested.structured, expected);
  std::vector<std::string> types;
  for (const auto& spec : *suggested.structured) types.push_back(spec.value("type", ""));
  EXPECT_NE(std::ranges::find(types, "map"), types.end()) << "a country column suggests a map";
  // The assistant reads the tool it names as the grouped tool's action.
  EXPECT_EQ(call("suggest_charts", {{"dataset", "nothing-like-it"}}, ToolCallContext::assistant()).text,
            "No dataset \"nothing-like-it\". data(action: describe) with list: true lists them.");
}

// A model that answers one reply to every request, and keeps what it was asked.
struct ScriptedModel : LLMToolClient {
  std::string reply;
  mutable std::vector<std::string> asked;
  LLMStream<std::string> stream(const std::vector<LLMMessage>&, const std::string&) const override {
    throw std::runtime_error("not streamed");
  }
  LLMStream<LLMStreamEvent> streamTurn(const std::vector<LLMMessage>&, const std::string&,
                                       const std::vector<LLMToolSpec>&) const override {
    throw std::runtime_error("not streamed");
  }
  QCoro::Task<std::string> turn(std::vector<LLMMessage> messages, std::string, Json) const override {
    asked.push_back(messages.at(0).content);
    co_return reply;
  }
};

TEST_F(DataTools, InsightsAreComputedAndWordedByTheModelOnlyWhenAsked) {
  auto model = std::make_shared<ScriptedModel>();
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["dataTools"] = [&](ToolRegistry& r) {
    return dataTools(host, r, [model] { return StoredLLMClient{model, "m", ""}; });
  };
  ToolRegistry tools(std::move(e));
  const auto run = [&](Json arguments) {
    return testing::callTool(tools, "insights", std::move(arguments), ToolCallContext::agent("far", true));
  };
  std::string text = "Year,Sales\n";
  for (int year = 2010; year < 2024; ++year)
    text += std::to_string(year) + "," + std::to_string(year * 3 - 6000) + "\n";
  ASSERT_TRUE(add({{"path", file("yearly.csv", text).string()}}).ok);

  const ToolResult plain = run({{"words", "true"}});
  ASSERT_TRUE(plain.ok) << plain.text;
  ASSERT_FALSE(plain.structured->empty());
  EXPECT_TRUE(model->asked.empty()) << "words as text asks no model";
  for (const auto& entry : *plain.structured) {
    EXPECT_FALSE(entry.contains("computed"));
    EXPECT_TRUE(entry.at("chart").is_object());
  }
  const std::string first = plain.structured->at(0).at("id");
  model->reply = "```json\n{\"" + first + "\": \"  Sales grew every year.  \"}\n```";
  const ToolResult worded = run({{"words", true}});
  ASSERT_TRUE(worded.ok) << worded.text;
  ASSERT_EQ(model->asked.size(), 1U);
  EXPECT_EQ(model->asked[0].find("\"samples\""), std::string::npos) << "no rows while they are hidden";
  EXPECT_EQ(worded.structured->at(0).at("finding"), "Sales grew every year.");
  EXPECT_EQ(worded.structured->at(0).at("computed"), plain.structured->at(0).at("finding"));
  if (worded.structured->size() > 1) {
    EXPECT_FALSE(worded.structured->at(1).contains("computed"));
  }
  model->reply = "I can't help with that.";
  const ToolResult unread = run({{"words", 1}});
  ASSERT_TRUE(unread.ok) << unread.text;
  EXPECT_EQ(*unread.structured, *plain.structured) << "an answer that doesn't read leaves the computed words";
}

// A small sales table with a time column, categories and a measure with a unit.
class DataCharts : public DataTools {
 protected:
  void SetUp() override {
    DataTools::SetUp();
    std::string csv = "Month,Region,Sales\n";
    const char* regions[] = {"North", "South", "East"};
    for (int m = 1; m <= 6; ++m)
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 2; ++k)
          csv +=
              "2026-0" + std::to_string(m) + "-01," + regions[r] + ",$" + std::to_string(10 * (r + 1) + m + k) + "\n";
    const ToolResult r = add({{"path", file("sales.csv", csv).string()}});
    ASSERT_TRUE(r.ok) << r.text;
    dataset = r.structured->at("dataset").get<std::string>();
  }
  ToolResult make(Json spec) { return call("make_chart", {{"spec", std::move(spec)}}, ToolCallContext::assistant()); }
  const TrackItem* placed(const EditDocument& document, const ToolResult& r) {
    const auto where = document.timeline.locateItem(r.structured->at("id").get<std::string>());
    return where ? &document.timeline.tracks[where->track].items[where->item] : nullptr;
  }
  std::string dataset;
};

TEST_F(DataCharts, InlineChartsAreDrawnUnsavedAndDatasetChartsAreSavedWithTheirQuery) {
  const Json values{{"labels", {"A", "B"}}, {"series", {{{"name", "n"}, {"values", {1, 2}}}}}};
  const ToolResult inline_ = make({{"type", "pie"}, {"values", values}});
  ASSERT_TRUE(inline_.ok) << inline_.text;
  EXPECT_FALSE(inline_.structured->contains("chart"));
  EXPECT_FALSE(inline_.structured->contains("sql"));
  EXPECT_EQ(inline_.structured->at("data"), values);

  const ToolResult bars = make({{"type", "bar"}, {"dataset", dataset}, {"x", "Region"}, {"y", "Sales"}});
  ASSERT_TRUE(bars.ok) << bars.text;
  const Json& answer = *bars.structured;
  // Summed per region, the largest first, with the column's unit filled in.
  EXPECT_EQ(answer.at("data").at("labels"), Json::array({"East", "South", "North"}));
  EXPECT_EQ(answer.at("spec").at("prefix"), "$");
  EXPECT_NE(answer.at("sql").get<std::string>().find("GROUP BY"), std::string::npos);
  const std::string id = answer.at("chart");
  EXPECT_TRUE(brevanto::DataCharts::isChartID(id));
  const fs::path saved = host.support / "Data" / dataset / "charts" / ("chart-" + id + ".json");
  ASSERT_TRUE(fs::is_regular_file(saved));
  EXPECT_EQ(Json::parse(readFile(saved)).at("spec").at("x"), "Region");
  const DataLibrary library(host.support / "Data");
  ASSERT_EQ(brevanto::DataCharts::list(*library.find(dataset), library).size(), 1U);

  // Rows the AI may not see: the scatter is saved all the same, its points not shown.
  const ToolResult scatter = make({{"type", "scatter"}, {"dataset", dataset}, {"x", "Sales"}, {"y", "Sales"}});
  ASSERT_TRUE(scatter.ok) << scatter.text;
  EXPECT_TRUE(scatter.structured->contains("chart"));
  EXPECT_TRUE(scatter.structured->contains("sql"));
  EXPECT_EQ(scatter.structured->at("data"),
            "Not shown: these are individual rows and the person hasn't let AI see this dataset's rows. The chart "
            "has them.");
}

TEST_F(DataCharts, SpecsThatCannotBeDrawnSayWhy) {
  struct Case {
    const char* name;
    Json arguments;
    const char* sentence;
  };
  const Case cases[] = {
      {"no spec", Json::object(), "make_chart needs spec."},
      {"unknown type", {{"spec", {{"type", "radar"}}}}, "The chart spec doesn't read: "},
      {"non-finite length", {{"spec", {{"type", "bar"}, {"duration_ms", "soon"}}}}, "The chart spec doesn't read: "},
      {"nothing to draw",
       {{"spec", {{"type", "bar"}}}},
       "Pass `dataset` (data(action: describe) lists them) or inline `values`."},
      {"unknown dataset",
       {{"spec", {{"type", "bar"}, {"dataset", "nope"}}}},
       "No dataset \"nope\". data(action: describe) lists them."},
      {"empty query",
       {{"spec", {{"type", "bar"}, {"dataset", "latest"}, {"sql", "SELECT region, 1 FROM data WHERE 0"}}}},
       "The query returned nothing to draw: "},
  };
  for (const Case& c : cases) {
    const ToolResult r = call("make_chart", c.arguments);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.text.starts_with(c.sentence)) << c.name << ": " << r.text;
  }
}

TEST_F(DataCharts, AChartIsPlacedAtThePlayheadAsOneStepWithItsCredit) {
  const fs::path project = demo();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  editor.seek(2500);

  const ToolResult made =
      make({{"type", "bar"}, {"dataset", dataset}, {"x", "Region"}, {"y", "Sales"}, {"title", "Sales <by> region"}});
  ASSERT_TRUE(made.ok) << made.text;
  // The saved chart wins over a spec given too.
  const ToolResult r =
      call("chart_to_timeline",
           {{"project", project.string()}, {"chart", made.structured->at("chart")}, {"spec", {{"type", "radar"}}}},
           ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(undo.count(), 1);
  const TrackItem* item = placed(*editor.document(), r);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, TrackItem::Kind::composition);
  EXPECT_EQ(item->anchor, Anchor::output(editor.currentTimeMs()));
  EXPECT_EQ(item->durationMs, 6000);
  EXPECT_EQ(item->title, "Chart: Sales <by> region");
  EXPECT_EQ(item->credit, std::optional<std::string>("Data: sales (sales.csv)"));
  const std::string page = readFile(project / item->file);
  EXPECT_NE(page.find("data-composition-id=\"data-chart\""), std::string::npos);
  EXPECT_NE(page.find("Sales &lt;by&gt; region"), std::string::npos) << "the title shows as typed";
  EXPECT_EQ(page.find(">Sales <by>"), std::string::npos);
}

TEST_F(DataCharts, LengthsTitlesAndRefusalsOfPlacement) {
  const fs::path project = demo();
  const Json bar{{"type", "bar"}, {"values", {{"labels", {"A"}}, {"series", {{{"name", "n"}, {"values", {3}}}}}}}};
  struct Length {
    Json asked;
    double placed;
  };
  for (const Length& c : {Length{500, 2000}, Length{9000, 9000}, Length{"9000", 6000}, Length{nullptr, 6000}}) {
    Json arguments{{"project", project.string()}, {"spec", bar}, {"output_ms", 100}};
    if (!c.asked.is_null()) arguments["duration_ms"] = c.asked;
    const ToolResult r = call("chart_to_timeline", arguments, ToolCallContext::assistant());
    ASSERT_TRUE(r.ok) << r.text;
    const TrackItem* item = placed(savedEdit(project), r);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->durationMs, c.placed) << c.asked.dump();
    // Not open in an editor and given a start: it starts there; untitled, by its type.
    EXPECT_EQ(item->anchor, Anchor::output(100));
    EXPECT_EQ(item->title, "Chart: Bar");
    EXPECT_FALSE(item->credit);
  }
  // Not open in an editor and given no start: the start of the edited video.
  const ToolResult unplaced =
      call("chart_to_timeline", {{"project", project.string()}, {"spec", bar}}, ToolCallContext::assistant());
  ASSERT_TRUE(unplaced.ok) << unplaced.text;
  EXPECT_EQ(placed(savedEdit(project), unplaced)->anchor, Anchor::output(0));

  struct Refusal {
    Json arguments;
    const char* sentence;
  };
  const Refusal refusals[] = {
      {{{"project", project.string()}}, "Pass `chart` or `spec`."},
      {{{"project", project.string()}, {"chart", "../../etc"}}, "No chart ../../etc. data(action: chart) returns ids."},
      {{{"project", project.string()}, {"chart", "abc123"}}, "No chart abc123. data(action: chart) returns ids."},
      {{{"project", project.string()}, {"spec", {{"type", "table"}, {"dataset", dataset}, {"x", "Region"}}}},
       "This chart draws individual rows (or groups of fewer than 5), and the person hasn't let AI see this "
       "dataset's rows. Aggregate more, or ask them to add it from Data (Charts › Add to video)."},
  };
  const auto before = savedEdit(project).timeline.tracks;
  for (const Refusal& c : refusals) {
    const ToolResult r = call("chart_to_timeline", c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.sentence);
  }
  EXPECT_EQ(savedEdit(project).timeline.tracks, before) << "nothing placed";
}

TEST_F(DataCharts, MapChartsBecomeChoroplethsInTheThemesStyle) {
  const fs::path project = demo();
  for (const auto& [theme, style] : {std::pair{"light", "paper"}, std::pair{"dark", "blueprint-dark"}}) {
    const ToolResult r =
        call("chart_to_timeline",
             {{"project", project.string()},
              {"output_ms", 0},
              {"spec",
               {{"type", "map"},
                {"theme", theme},
                {"values", {{"labels", {"Japan", "Peru"}}, {"series", {{{"name", "n"}, {"values", {4, 2}}}}}}}}}},
             ToolCallContext::assistant());
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.structured->at("style"), style);
  }
}

TEST(DataLinks, GoogleSheetsLinksBecomeTheirCsvExport) {
  const struct {
    const char* link;
    const char* address;
  } cases[] = {
      {"https://docs.google.com/spreadsheets/d/abc123/edit#gid=42",
       "https://docs.google.com/spreadsheets/d/abc123/export?format=csv&gid=42"},
      {"https://docs.google.com/spreadsheets/d/abc123/edit?usp=sharing",
       "https://docs.google.com/spreadsheets/d/abc123/export?format=csv"},
      {"https://example.org/data/sales.csv", "https://example.org/data/sales.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sheetsExportAddress(QUrl(c.link)).toString().toStdString(), c.address) << c.link;
}

}  // namespace
}  // namespace brevanto
