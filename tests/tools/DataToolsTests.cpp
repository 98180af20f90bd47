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
#include "tools/DataStory.h"
#include "tools/DataTools.h"
#include "tools/VoiceoverTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Exercises the data, chart, story and voiceover tools by calling them as a caller would and
// checking both the answer and what lands on disk. Each fixture builds on the one before: a
// support folder, then a 36-row sales dataset, then a registry whose voice and model are scripted.
// The tools and the DataLibrary objects opened here share the folder host.support / "Data", so a
// test can read back or change what a tool will see. A recurring thread is the rows rule: while a
// dataset's rows are hidden, answers to AI callers hold aggregates and no individual rows.
class DataTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.support = dir / "support";
    fs::create_directories(host.support);
  }
  ToolResult add(Json arguments) { return call("add_dataset", std::move(arguments), ToolCallContext::assistant()); }
  // Gives back the path under dir, not the bare name, because add_dataset refuses a relative path.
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
  // The upper-case extension checks that the format is recognised whatever its case, and the name
  // "sales" is the file name without it.
  const fs::path sales = file("sales.CSV", "Region,Sales\nNorth,10\nSouth,20\nEast,5\n");
  // The file comes first; a pasted table given too is left alone.
  const ToolResult r = add({{"path", sales.string()}, {"text", "a,b\n1,2\n"}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  EXPECT_EQ(answer.at("name"), "sales");
  EXPECT_EQ(answer.at("rows"), 3);
  // Rows start out hidden; a test that wants them shown has to set shareRows and save the dataset.
  EXPECT_EQ(answer.at("rows_visible_to_ai"), false);
  ASSERT_EQ(answer.at("columns").size(), 2U);
  // The header "Region" is stored as "region", so the answer carries the column's name as queries
  // use it.
  EXPECT_EQ(answer.at("columns")[0].at("name"), "region");
  EXPECT_EQ(answer.at("columns")[1].at("type"), "integer");
  // Each of the three regions is held by a single row, which is below the five rows a value needs
  // before it may be listed.
  EXPECT_FALSE(answer.at("columns")[0].contains("samples")) << "rows stay hidden from the AI";
  EXPECT_FALSE(answer.at("columns")[0].contains("top")) << "no value held by fewer than five rows";
  // Opens the folder the tool has just written, so the lookups below read what was really kept and
  // not the tool's answer.
  const DataLibrary library(host.support / "Data");
  const Dataset kept = resolveDataset(library, Json{{"dataset", answer.at("dataset")}});
  // For a file the source is its name with the case kept, without the folder it came from.
  EXPECT_EQ(kept.source, "sales.CSV");

  // A path of spaces counts as not given; otherwise it would win over the text, as the file did
  // above.
  const ToolResult pasted = add({{"text", "Year\tVisitors\n2023\t1200\n2024\t1500\n"}, {"path", "   "}});
  ASSERT_TRUE(pasted.ok) << pasted.text;
  EXPECT_EQ(pasted.structured->at("name"), "Pasted table");
  // The list runs from newest to oldest, so its front is the pasted table.
  const std::string newest = library.list().front().id;
  EXPECT_EQ(resolveDataset(library, Json::object()).id, newest) << "no dataset named: the newest";
  EXPECT_EQ(resolveDataset(library, Json{{"dataset", "latest"}}).id, newest);
  // Names match whatever their case: the dataset is called "Pasted table".
  EXPECT_EQ(resolveDataset(library, Json{{"dataset", "pasted table"}}).id, pasted.structured->at("dataset"));
  EXPECT_EQ(resolveDataset(library, Json{{"dataset", "SAL"}}).id, answer.at("dataset")) << "part of a name";
  try {
    resolveDataset(library, Json{{"dataset", "weather"}});
    // Reached only when nothing was thrown, so a lookup that quietly falls back to another dataset
    // fails here.
    ADD_FAILURE() << "found a dataset that isn't there";
  } catch (const ToolError& e) {
    // Called directly, the lookup names the tool describe_dataset. The same refusal reaches the
    // assistant with the grouped tool's action instead, as the suggested charts test checks.
    EXPECT_STREQ(e.what(), "No dataset \"weather\". describe_dataset with list: true lists them.");
  }
}

TEST_F(DataTools, RefusedSourcesSayWhatToDoAndKeepNothing) {
  // The files are really written, each holding just "x", so their refusals come from the extension
  // and not from a missing file. Blank text and a url that isn't a link are treated like no source
  // at all. The http link is turned down for its scheme, before the port could matter.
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
  // Checked after the whole table has run, so one refused source that left a dataset behind would
  // show here.
  EXPECT_TRUE(DataLibrary(host.support / "Data").list().empty());
  try {
    // With nothing kept, "latest" gets the sentence for an empty library and not the one for an
    // unknown name.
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
    // Matches "/missing.csv" too, so the address has a readable extension and the refusal has to
    // come from the 404 status.
    if (r.target.starts_with("/missing")) return testing::TlsAnswer::json("{}", 404);
    if (r.target.starts_with("/table.tsv")) {
      // The handler sets no Content-Type of its own here, which leaves the address's .tsv to
      // decide the format.
      a.body = "City\tVisitors\nOslo\t12\nLima\t30\n";
    } else {
      // The address used for this answer has no extension, and the type carries a charset
      // parameter that must not stop it being recognised as JSON.
      a.headers = {{"Content-Type", "application/json; charset=utf-8"}};
      a.body = R"([{"city": "Oslo", "visitors": 12}, {"city": "Lima", "visitors": 30}])";
    }
    return a;
  });
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration tls = original;
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server.caCertificatePem())));
  // Has to come before the first add, since the server's certificate is signed by an authority
  // that the usual configuration doesn't know.
  QSslConfiguration::setDefaultConfiguration(tls);

  const ToolResult tsv = add({{"url", server.address("/table.tsv")}});
  ASSERT_TRUE(tsv.ok) << tsv.text;
  EXPECT_EQ(tsv.structured->at("name"), "table");
  // Read as comma-separated text, each line would be a single column, so two columns show that the
  // tabs were used.
  EXPECT_EQ(tsv.structured->at("columns").size(), 2U) << "read as TSV";
  const ToolResult typed = add({{"url", server.address("/api/visits")}, {"name", "Visits"}});
  ASSERT_TRUE(typed.ok) << typed.text;
  EXPECT_EQ(typed.structured->at("rows"), 2) << "read as JSON by its type";
  // A link is kept whole as the source, unlike a file, which keeps only its name.
  EXPECT_EQ(resolveDataset(DataLibrary(host.support / "Data"), Json{{"dataset", "Visits"}}).source,
            server.address("/api/visits"));
  const ToolResult missing = add({{"url", server.address("/missing.csv")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "The server answered 404.");
  // This comes after two downloads that were read and one that failed. A folder that was removed
  // and one left empty are both accepted.
  const fs::path downloads = host.support / "Data" / ".downloads";
  EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));
  // Puts the process-wide default back so that later tests don't inherit this server's authority.
  QSslConfiguration::setDefaultConfiguration(original);
}

// Twelve sales rows, two regions of six, and one without a region.
std::string salesTable() {
  std::string text = "Region,Sales\n";
  // Even i gives South and odd i gives North, with sales from 10 to 21: South sums to 90 and North
  // to 96. Six rows each is just enough to clear the limit of five.
  for (int i = 0; i < 12; ++i) text += std::string(i % 2 ? "North," : "South,") + std::to_string(10 + i) + "\n";
  // The thirteenth row has an empty region, a group of one that has to stay out of the lists of
  // top values.
  return text + ",99\n";
}

TEST_F(DataTools, TheListOrOneSchemaAndQueriesUnderTheRowsRule) {
  // A second dataset, added first, lets the listing show two entries and makes the id matter in
  // the calls below.
  const ToolResult first = add({{"text", "a,b\n1,2\n"}, {"name", "Tiny"}});
  ASSERT_TRUE(first.ok) << first.text;
  const ToolResult r = add({{"path", file("sales.csv", salesTable()).string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const std::string id = r.structured->at("dataset");
  const auto far = ToolCallContext::agent("far", true);

  // With list set to true the dataset argument is ignored: both datasets come back, not the one
  // named.
  const ToolResult listed = call("describe_dataset", {{"list", true}, {"dataset", id}}, far);
  ASSERT_TRUE(listed.ok) << listed.text;
  ASSERT_EQ(listed.structured->size(), 2U);
  for (const auto& entry : *listed.structured) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    // The whole list of keys is compared, so an extra key in an entry fails as surely as a missing
    // one.
    EXPECT_EQ(keys, (std::vector<std::string>{"columns", "dataset", "name", "rows", "rows_visible_to_ai", "source"}));
  }
  // The text "yes" isn't the boolean true, so this call describes the one dataset instead of
  // listing them.
  const ToolResult schema = call("describe_dataset", {{"dataset", id}, {"list", "yes"}}, far);
  ASSERT_TRUE(schema.ok) << schema.text;
  EXPECT_EQ(schema.structured->at("table"), "data");
  // Twelve rows with a region and one without.
  EXPECT_EQ(schema.structured->at("rows"), 13);
  EXPECT_EQ(schema.structured->at("columns").size(), 2U);
  EXPECT_EQ(schema.structured->at("columns")[0].at("top").size(), 2U) << "North and South, six rows each";

  // A value in rows means the query must succeed with that many rows; without one, refusal is how
  // the answer must begin. In the first query the condition also drops the row with no region,
  // because NULL <> '' isn't true in SQL, which leaves two groups of six. The recursive query
  // never ends by itself, so only the time limit can stop it.
  const struct {
    Json arguments;
    std::optional<std::size_t> rows;
    std::string refusal;
  } cases[] = {
      {{{"sql", "SELECT region, SUM(sales) AS total FROM data WHERE region <> '' GROUP BY region"}}, 2, ""},
      {{{"sql", "SELECT * FROM data"}}, std::nullopt, SQLShape::refusalMessage()},
      {{{"sql", "SELECT region FROM data WHERE"}}, std::nullopt, "SQLite: "},
      {{{"sql", "DELETE FROM data"}}, std::nullopt, "Only reading queries run here"},
      // Runs out of time once, judged by the rows rule, and says so.
      {{{"sql", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"}},
       std::nullopt,
       "The query took more than 2 seconds and was stopped."},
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
      // Compared as a prefix, because the SQLite case goes on with the engine's own words.
      EXPECT_TRUE(q.text.starts_with(c.refusal)) << q.text;
    }
  }

  // Rows the person lets the AI see: every statement runs, held to its limit.
  DataLibrary library(host.support / "Data");
  // Resolves a copy, changes its flag and saves it. The save is what lets the later query_data
  // calls, which work from the library, return individual rows.
  Dataset shared = resolveDataset(library, Json{{"dataset", id}});
  shared.shareRows = true;
  library.save(shared);
  // Limits below one are raised to one, so 0 and -3 both give a single row. 5000 is more than
  // there is and gives all 13. The text "4" isn't a number and is ignored, so the default applies,
  // which is at least 13.
  const struct {
    Json limit;
    std::size_t rows;
  } limits[] = {{0, 1}, {-3, 1}, {5, 5}, {5000, 13}, {"4", 13}};
  for (const auto& c : limits) {
    SCOPED_TRACE(c.limit.dump());
    const ToolResult q = call("query_data", {{"dataset", id}, {"sql", "SELECT * FROM data"}, {"limit", c.limit}}, far);
    ASSERT_TRUE(q.ok) << q.text;
    EXPECT_EQ(q.structured->at("rows").size(), c.rows);
    // The answer is marked as cut short just when fewer than the 13 rows came back.
    EXPECT_EQ(q.structured->at("truncated"), c.rows < 13);
  }
  // The empty cell was stored as null. Its key must still be in the row, so that a reader can tell
  // an empty value from a column that wasn't selected.
  const ToolResult nulls =
      call("query_data", {{"dataset", id}, {"sql", "SELECT region FROM data WHERE sales = 99"}}, far);
  ASSERT_TRUE(nulls.ok) << nulls.text;
  EXPECT_TRUE(nulls.structured->at("rows")[0].contains("region"));
  EXPECT_TRUE(nulls.structured->at("rows")[0].at("region").is_null());
}

TEST_F(DataTools, SuggestedChartsAreTheLibrarysInItsOrder) {
  std::string text = "Year,Country,Visitors\n";
  // Six years by four countries makes 24 rows. Visitors grow by one a year and differ by the
  // length of the country's name: Japan in 2018 has 18 + 5 = 23.
  for (int year = 2018; year < 2024; ++year)
    for (const char* country : {"Japan", "France", "Peru", "Kenya"})
      text += std::to_string(year) + "," + country + "," + std::to_string(year - 2000 + std::strlen(country)) + "\n";
  const ToolResult r = add({{"path", file("visits.csv", text).string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const ToolResult suggested = call("suggest_charts", Json::object(), ToolCallContext::agent("far", true));
  ASSERT_TRUE(suggested.ok) << suggested.text;
  const DataLibrary library(host.support / "Data");
  // An empty argument object means the newest dataset, here the only one, which is also what the
  // tool was given.
  const Dataset dataset = resolveDataset(library, Json::object());
  // The expected charts come from the same library functions as the product's, with queries run
  // through the library. The test therefore holds the tool to their result and order without
  // fixing a list that would change with the suggestions.
  const auto insights =
      Insight::compute(dataset, 8, [&](const std::string& sql) { return library.query(dataset, sql, 100000); });
  Json expected = Json::array();
  for (const ChartSpec& spec : Insight::suggestedCharts(dataset, insights)) expected.push_back(spec.toJson());
  // Without this, two empty lists would count as agreement.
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
  // Mutable because turn is const in the interface but has to record what it was sent.
  mutable std::vector<std::string> asked;
  LLMStream<std::string> stream(const std::vector<LLMMessage>&, const std::string&) const override {
    // Neither streaming call is scripted, so a tool that took that path would get an exception
    // instead of a reply.
    throw std::runtime_error("not streamed");
  }
  LLMStream<LLMStreamEvent> streamTurn(const std::vector<LLMMessage>&, const std::string&,
                                       const std::vector<LLMToolSpec>&) const override {
    throw std::runtime_error("not streamed");
  }
  // Records only the content of the last message, which is where the tests look for the prompt;
  // earlier messages aren't kept. The list must not be empty.
  QCoro::Task<std::string> turn(std::vector<LLMMessage> messages, std::string, Json) const override {
    asked.push_back(messages.back().content);
    co_return reply;
  }
};

TEST_F(DataTools, InsightsAreComputedAndWordedByTheModelOnlyWhenAsked) {
  // Shared between the test and the client handed to the tools, so the reply can be changed
  // between calls and the prompts read afterwards.
  auto model = std::make_shared<ScriptedModel>();
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  // Replaces the standard family under the same key, leaving the other families as toolFamilies
  // made them. The last argument supplies the model's client.
  e.families["dataTools"] = [&](ToolRegistry& r) {
    return dataTools(host, r, [model] { return StoredLLMClient{model, "m", ""}; });
  };
  // A registry of its own, next to the fixture's. The add call below still goes through the
  // fixture's, and the dataset is found here because both work on the same host.
  ToolRegistry tools(std::move(e));
  const auto run = [&](Json arguments) {
    return testing::callTool(tools, "insights", std::move(arguments), ToolCallContext::agent("far", true));
  };
  std::string text = "Year,Sales\n";
  // Sales rise by three a year, from 30 in 2010 to 69 in 2023, a steady trend over fourteen rows.
  for (int year = 2010; year < 2024; ++year)
    text += std::to_string(year) + "," + std::to_string(year * 3 - 6000) + "\n";
  ASSERT_TRUE(add({{"path", file("yearly.csv", text).string()}}).ok);

  // Only a real boolean should bring the model in; here the flag is text, and the computed
  // findings come back as they are.
  const ToolResult plain = run({{"words", "true"}});
  ASSERT_TRUE(plain.ok) << plain.text;
  ASSERT_FALSE(plain.structured->empty());
  EXPECT_TRUE(model->asked.empty()) << "words as text asks no model";
  for (const auto& entry : *plain.structured) {
    EXPECT_FALSE(entry.contains("computed"));
    EXPECT_TRUE(entry.at("chart").is_object());
  }
  // The scripted reply has to name a finding that exists, so the id is taken from the first run.
  const std::string first = plain.structured->at(0).at("id");
  // The reply is wrapped in a code fence and its text padded with spaces; the checks below expect
  // both to be gone.
  model->reply =
      "```json\n{\"findings\": [{\"id\": \"" + first + "\", \"text\": \"  Sales grew every year.  \"}]}\n```";
  const ToolResult worded = run({{"words", true}});
  ASSERT_TRUE(worded.ok) << worded.text;
  ASSERT_EQ(model->asked.size(), 1U);
  EXPECT_EQ(model->asked[0].find("\"samples\""), std::string::npos) << "no rows while they are hidden";
  EXPECT_NE(model->asked[0].find("Row access for AI: not allowed (aggregates only)."), std::string::npos)
      << model->asked[0];
  EXPECT_NE(model->asked[0].find("Findings (computed on device):\n- [" + first + "] "), std::string::npos);
  EXPECT_EQ(worded.structured->at(0).at("finding"), "Sales grew every year.");
  // A reworded finding keeps the computed sentence beside it, so the original can still be
  // compared.
  EXPECT_EQ(worded.structured->at(0).at("computed"), plain.structured->at(0).at("finding"));
  // A finding the reply didn't mention keeps its own words, and so has no separate "computed"
  // entry.
  if (worded.structured->size() > 1) {
    EXPECT_FALSE(worded.structured->at(1).contains("computed"));
  }
  // Not JSON at all, which must neither fail the call nor change the findings.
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
    // Six months, three regions and two rows for each pair make 36 rows, 12 to a region. North in
    // month 1 gets $11 and $12, and East in month 6 gets $36 and $37. Each month has only two rows
    // per region, so a chart split by both has groups under five.
    for (int m = 1; m <= 6; ++m)
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 2; ++k)
          csv +=
              "2026-0" + std::to_string(m) + "-01," + regions[r] + ",$" + std::to_string(10 * (r + 1) + m + k) + "\n";
    const ToolResult r = add({{"path", file("sales.csv", csv).string()}});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // dataset id.
    ASSERT_TRUE(r.ok) << r.text;
    dataset = r.structured->at("dataset").get<std::string>();
  }
  ToolResult make(Json spec) { return call("make_chart", {{"spec", std::move(spec)}}, ToolCallContext::assistant()); }
  // Finds the item by the id the tool answered, and gives null when the timeline has no such item.
  // The result must be a successful one, as its structured part is read without a check.
  const TrackItem* placed(const EditDocument& document, const ToolResult& r) {
    const auto where = document.timeline.locateItem(r.structured->at("id").get<std::string>());
    return where ? &document.timeline.tracks[where->track].items[where->item] : nullptr;
  }
  std::string dataset;
};

TEST_F(DataCharts, InlineChartsAreDrawnUnsavedAndDatasetChartsAreSavedWithTheirQuery) {
  // Values passed in the spec belong to no dataset, so there is no query to show and nowhere to
  // save the chart; the answer has neither "chart" nor "sql".
  const Json values{{"labels", {"A", "B"}}, {"series", {{{"name", "n"}, {"values", {1, 2}}}}}};
  const ToolResult inline_ = make({{"type", "pie"}, {"values", values}});
  ASSERT_TRUE(inline_.ok) << inline_.text;
  EXPECT_FALSE(inline_.structured->contains("chart"));
  EXPECT_FALSE(inline_.structured->contains("sql"));
  EXPECT_EQ(inline_.structured->at("data"), values);

  // The regions sum to 408 for East, 288 for South and 168 for North, which gives the order of the
  // labels. "Region" is accepted although the column is stored in lower case.
  const ToolResult bars = make({{"type", "bar"}, {"dataset", dataset}, {"x", "Region"}, {"y", "Sales"}});
  ASSERT_TRUE(bars.ok) << bars.text;
  const Json& answer = *bars.structured;
  // Summed per region, the largest first, with the column's unit filled in.
  EXPECT_EQ(answer.at("data").at("labels"), Json::array({"East", "South", "North"}));
  // The spec asked for no prefix; the dollar sign comes from the values of the Sales column.
  EXPECT_EQ(answer.at("spec").at("prefix"), "$");
  EXPECT_NE(answer.at("sql").get<std::string>().find("GROUP BY"), std::string::npos);
  const std::string id = answer.at("chart");
  // The namespace is spelled out because the fixture of the same name hides the library's
  // DataCharts here.
  EXPECT_TRUE(brevanto::DataCharts::isChartID(id));
  const fs::path saved = host.support / "Data" / dataset / "charts" / ("chart-" + id + ".json");
  ASSERT_TRUE(fs::is_regular_file(saved));
  // The saved spec keeps the column as the caller wrote it.
  EXPECT_EQ(Json::parse(readFile(saved)).at("spec").at("x"), "Region");
  const DataLibrary library(host.support / "Data");
  // One chart, not two: the inline pie left nothing behind.
  ASSERT_EQ(brevanto::DataCharts::list(*library.find(dataset), library).size(), 1U);

  // Rows the AI may not see: the scatter is saved all the same, its points not shown.
  const ToolResult scatter = make({{"type", "scatter"}, {"dataset", dataset}, {"x", "Sales"}, {"y", "Sales"}});
  ASSERT_TRUE(scatter.ok) << scatter.text;
  // The chart and its query are still answered while the rows are hidden; only the points are
  // replaced by a sentence.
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
  // Each sentence is compared as a prefix, since some refusals go on with details. "latest" finds
  // the fixture's dataset, and WHERE 0 makes a valid query with no rows, so that case gets past
  // reading the spec and the lookup before it is refused.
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
  // The stack is attached before load, and the editor is entered in host.editors under the
  // project's path so that the tool edits the open document and its playhead counts.
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  editor.seek(2500);

  // The angle brackets in the title are there for the page check at the end.
  const ToolResult made =
      make({{"type", "bar"}, {"dataset", dataset}, {"x", "Region"}, {"y", "Sales"}, {"title", "Sales <by> region"}});
  ASSERT_TRUE(made.ok) << made.text;
  // The saved chart wins over a spec given too.
  const ToolResult r =
      call("chart_to_timeline",
           {{"project", project.string()}, {"chart", made.structured->at("chart")}, {"spec", {{"type", "radar"}}}},
           ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  // Placing the chart must be undone in a single step, however many changes it makes.
  EXPECT_EQ(undo.count(), 1);
  const TrackItem* item = placed(*editor.document(), r);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, TrackItem::Kind::composition);
  // Compared with where the editor says it is, so the test doesn't rest on the seek landing at
  // exactly 2500.
  EXPECT_EQ(item->anchor, Anchor::output(editor.currentTimeMs()));
  // No length was asked for, so this is the default of six seconds.
  EXPECT_EQ(item->durationMs, 6000);
  EXPECT_EQ(item->title, "Chart: Sales <by> region");
  // The credit joins the dataset's name and its source, and the item carries it without being
  // asked.
  EXPECT_EQ(item->credit, std::optional<std::string>("Data: sales (sales.csv)"));
  // The item's file is relative to the project's folder.
  const std::string page = readFile(project / item->file);
  EXPECT_NE(page.find("data-composition-id=\"data-chart\""), std::string::npos);
  EXPECT_NE(page.find("Sales &lt;by&gt; region"), std::string::npos) << "the title shows as typed";
  // The escaped title could be present together with a raw one, so the raw form right after a tag
  // is ruled out separately.
  EXPECT_EQ(page.find(">Sales <by>"), std::string::npos);
}

TEST_F(DataCharts, LengthsTitlesAndRefusalsOfPlacement) {
  const fs::path project = demo();
  const Json bar{{"type", "bar"}, {"values", {{"labels", {"A"}}, {"series", {{{"name", "n"}, {"values", {3}}}}}}}};
  struct Length {
    Json asked;
    double placed;
  };
  // 500 is raised to the shortest length, 2000, and 9000 is kept. "9000" as text isn't a number,
  // so it gives the default of 6000, the same as no length at all.
  for (const Length& c : {Length{500, 2000}, Length{9000, 9000}, Length{"9000", 6000}, Length{nullptr, 6000}}) {
    Json arguments{{"project", project.string()}, {"spec", bar}, {"output_ms", 100}};
    // Null in the table stands for leaving the argument out, not for passing null.
    if (!c.asked.is_null()) arguments["duration_ms"] = c.asked;
    const ToolResult r = call("chart_to_timeline", arguments, ToolCallContext::assistant());
    ASSERT_TRUE(r.ok) << r.text;
    const TrackItem* item = placed(savedEdit(project), r);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->durationMs, c.placed) << c.asked.dump();
    // Not open in an editor and given a start: it starts there; untitled, by its type.
    EXPECT_EQ(item->anchor, Anchor::output(100));
    EXPECT_EQ(item->title, "Chart: Bar");
    // Inline values come from no dataset, so there is nothing to credit.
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
  // An id shaped like a path gets the same sentence as one that is merely unknown. The table chart
  // would draw individual rows of the dataset, so it is refused under the rows rule even though
  // its spec reads well.
  const Refusal refusals[] = {
      {{{"project", project.string()}}, "Pass `chart` or `spec`."},
      {{{"project", project.string()}, {"chart", "../../etc"}}, "No chart ../../etc. data(action: chart) returns ids."},
      {{{"project", project.string()}, {"chart", "abc123"}}, "No chart abc123. data(action: chart) returns ids."},
      {{{"project", project.string()}, {"spec", {{"type", "table"}, {"dataset", dataset}, {"x", "Region"}}}},
       "This chart draws individual rows (or groups of fewer than 5), and the person hasn't let AI see this "
       "dataset's rows. Aggregate more, or ask them to add it from Data (Charts › Add to video)."},
  };
  // Taken after the placements above, so the comparison at the end covers the refusals alone.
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
  // The theme in the spec picks the map's style: light gives "paper" and dark gives
  // "blueprint-dark".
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

TEST_F(DataCharts, ABigNumberOfEveryRowIsPlacedWhileTheRowsAreHidden) {
  const fs::path project = demo();
  // With no x there is nothing to group by, so the whole column becomes one number labelled
  // "Total".
  const ToolResult made = make({{"type", "counter"}, {"dataset", dataset}, {"y", "Sales"}});
  ASSERT_TRUE(made.ok) << made.text;
  EXPECT_EQ(made.structured->at("data").at("labels"), Json::array({"Total"}));
  // The 720 is 12 rows a region times 10 + 20 + 30, the 126 is six rows a month times 1 + 2 + ...
  // + 6, and the 18 counts the second row of each pair, which is one higher.
  EXPECT_EQ(made.structured->at("data").at("series")[0].at("values")[0], 864) << "720 + 126 + 18";
  const ToolResult placed =
      call("chart_to_timeline", {{"project", project.string()}, {"chart", made.structured->at("chart")}},
           ToolCallContext::assistant());
  // One group of all 36 rows is well over five, so the rule that refused the table chart lets this
  // one through.
  EXPECT_TRUE(placed.ok) << placed.text;
}

TEST(DataLinks, GoogleSheetsLinksBecomeTheirCsvExport) {
  // The gid moves from the fragment into the query, because a fragment isn't sent to the server.
  // Without one, no sheet is named, and other query items such as usp are dropped. A link that
  // isn't to Google Sheets passes unchanged.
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

// The voice's stretches each beat's chart shows for.
TEST(DataStoryScript, ChartsShowFromTheirLineToTheNextOrEvenlyWithoutLineTimes) {
  using Spans = std::vector<std::pair<double, double>>;
  // The lines have pauses between them: the first ends at 3500 and the second starts at 4000.
  const Spans five{{0, 3500}, {4000, 8000}, {9000, 14000}, {15000, 19000}, {20000, 24000}};
  struct Case {
    const char* what;
    int count;
    Spans lines;
    double totalMs;
    Spans spans;
  };
  // With a line for each beat, a chart stays until the next line starts, so pauses are covered.
  // The last one ends at the later of the total and its line's end: 25000 over 24000, but 7000
  // over 5000. With too few lines the total is split evenly, 25000 / 5 = 5000. An even share of
  // 10000 / 5 = 2000 is raised to 3000, so the spans run to 15000, past the total.
  const Case cases[] = {
      {"one line each", 5, five, 25000, {{0, 4000}, {4000, 9000}, {9000, 15000}, {15000, 20000}, {20000, 25000}}},
      {"the last line's end when longer", 2, {{0, 1000}, {1000, 7000}}, 5000, {{0, 1000}, {1000, 7000}}},
      {"four lines for five beats",
       5,
       Spans(five.begin(), five.end() - 1),
       25000,
       {{0, 5000}, {5000, 10000}, {10000, 15000}, {15000, 20000}, {20000, 25000}}},
      {"at least three seconds a beat",
       5,
       {},
       10000,
       {{0, 3000}, {3000, 6000}, {6000, 9000}, {9000, 12000}, {12000, 15000}}},
      {"no beats", 0, five, 25000, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DataStory::spans(c.count, c.lines, c.totalMs), c.spans) << c.what;
}

TEST(DataStoryScript, TheModelsScriptIsReadStrictlyAndTheTemplateNeverFails) {
  EXPECT_TRUE(Json::parse(DataStory::schema()).is_object());
  // The schema is compact, without a single space, though it still has to parse as JSON.
  EXPECT_EQ(DataStory::schema().find(' '), std::string::npos);
  EXPECT_EQ(std::ranges::count(DataStory::systemText(), '\n'), 4);

  // The 2 is how many charts there are to choose from. Index 1 is kept and 7 becomes no chart,
  // without losing the beat. A line's outer spaces go and its break becomes one space.
  const DataStory read = DataStory::decode(
      R"({"title":"T","beats":[{"role":"hook","line":" Two\nlines ","chart":1},{"role":"finding","line":"  ","chart":0},)"
      R"({"role":"takeaway","line":"End.","chart":7}]})",
      2);
  ASSERT_EQ(read.beats.size(), 2U) << "an empty line is dropped";
  EXPECT_EQ(read.beats[0], (DataStory::Beat{"hook", "Two lines", 1}));
  EXPECT_EQ(read.beats[1], (DataStory::Beat{"takeaway", "End.", std::nullopt})) << "an index past the list";
  // A script needs at least two beats, so a single good one is thrown out as a whole.
  EXPECT_THROW(DataStory::decode(R"({"title":"T","beats":[{"role":"hook","line":"One","chart":null}]})", 2), Error);
  // Any exception will do here, because text that isn't JSON may fail in the parser before the
  // script's own checks.
  EXPECT_ANY_THROW(DataStory::decode("Sure! Here is a script.", 2));

  Dataset dataset;
  dataset.name = "sales";
  // With no insights and no charts the template still gives one takeaway, with "the data" standing
  // where the finding would be.
  EXPECT_EQ(DataStory::fromInsights(dataset, {}, {}).beats,
            (std::vector<DataStory::Beat>{{"takeaway", "So the one thing to remember from sales: the data.", {}}}));
  ChartSpec bars, line;
  bars.title = "bars";
  line.type = ChartType::line;
  Insight top{"top", Insight::Kind::top, "East leads", "", bars, 1};
  // Shares its chart with the insight above, which is what makes it drop out of the script.
  Insight again{"share", Insight::Kind::share, "East holds half", "", bars, 1};
  Insight trend{"trend", Insight::Kind::trend, "Sales rose", "", line, 1};
  // The charts are passed in the opposite order to the insights, so the indexes must come from
  // looking each chart up: bars is 1 and line is 0. The first finding becomes the hook and is
  // repeated in the takeaway, with its first letter in lower case.
  const DataStory written = DataStory::fromInsights(dataset, {top, again, trend}, {line, bars});
  EXPECT_EQ(written.title, "sales");
  EXPECT_EQ(written.beats, (std::vector<DataStory::Beat>{
                               {"hook", "Here's the number that stands out: east leads.", 1},
                               {"finding", "Sales rose.", 0},
                               {"takeaway", "So the one thing to remember from sales: east leads.", {}},
                           }))
      << "a finding whose chart already showed is left out";
}

// make_voiceover as a scripted stand-in: what it was asked and what it answers.
struct VoiceoverStandIn {
  // One entry per call, in order, so an empty list proves that nothing was voiced.
  std::vector<Json> asked;
  std::vector<ToolCallContext> callers;
  Json answer = Json::object();
  std::vector<AgentTool> tools() {
    AgentTool tool;
    tool.name = "make_voiceover";
    tool.title = "Make a voiceover";
    tool.description = "Stand-in";
    tool.confirm = true;
    tool.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      asked.push_back(arguments);
      callers.push_back(call);
      co_return answer;
    };
    return {tool};
  }
};

class DataStories : public DataCharts {
 protected:
  void SetUp() override {
    // Runs first, so the sales dataset is added through the original registry before it is
    // replaced below.
    DataCharts::SetUp();
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.families["dataTools"] = [this](ToolRegistry& r) {
      // The flag is read each time a client is asked for, so a test can turn the model on halfway
      // through. A null model means none is set up.
      return dataTools(host, r, [this] { return StoredLLMClient{withModel ? model : nullptr, "m", ""}; });
    };
    e.families["voiceoverTools"] = [this](ToolRegistry&) { return voice.tools(); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }
  ToolResult story(Json arguments) { return call("data_story", std::move(arguments), ToolCallContext::assistant()); }
  // Five lines of voice, 25 s in all.
  void fiveLines(const std::string& film = "") {
    voice.answer = {{"file", (dir / "voiceover.m4a").string()}, {"seconds", 25}};
    voice.answer["lines"] = Json::array();
    for (double start : {0, 4000, 9000, 15000, 20000})
      voice.answer["lines"].push_back({{"start_ms", start}, {"end_ms", start + 3000}});
    if (!film.empty()) voice.answer["film"] = film;
  }
  std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
  bool withModel = false;
  VoiceoverStandIn voice;
};

TEST_F(DataStories, ACallersScriptKeepsItsBeatsAndItsOwnCharts) {
  const Json inline_{{"type", "pie"},
                     {"title", "Mine"},
                     {"values", {{"labels", {"A"}}, {"series", {{{"name", "n"}, {"values", {1}}}}}}}};
  // The first beat has no role and an index past the list, so it becomes a "finding" without a
  // chart. The second has a chart but no line, and is dropped.
  const Json beats = Json::array({
      {{"line", "No role given."}, {"chart", 999}},
      {{"role", "hook"}, {"chart", 0}},
      {{"role", "finding"}, {"line", "Regions."}, {"chart", {{"type", "bar"}, {"x", "Region"}, {"y", "Sales"}}}},
      {{"role", "takeaway"}, {"line", "Mine."}, {"chart", inline_}},
  });
  const ToolResult r = story({{"beats", beats}, {"write_only", 1}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  EXPECT_EQ(answer.at("title"), "sales");
  EXPECT_EQ(answer.at("written_by"), "template (no cloud model)");
  EXPECT_EQ(answer.at("next"), "Call data_story again with these `beats` to voice it and lay out the charts.");
  ASSERT_EQ(answer.at("beats").size(), 3U) << "the beat without a line is dropped";
  EXPECT_EQ(answer.at("beats")[0], (Json{{"role", "finding"}, {"line", "No role given."}}));
  // The caller's own charts are added after the suggested ones. How many are suggested is up to
  // the library, so only the step from one own chart to the next is fixed.
  const int suggested = answer.at("beats")[1].at("chart").at("index");
  EXPECT_EQ(answer.at("beats")[2].at("chart"), (Json{{"index", suggested + 1}, {"type", "pie"}, {"title", "Mine"}}));
  EXPECT_TRUE(voice.asked.empty()) << "nothing is voiced for a write-only call";

  // A chart that doesn't read stops the whole call before any voice is made.
  const ToolResult broken = story({{"beats", Json::array({{{"line", "x"}, {"chart", {{"type", "radar"}}}}})}});
  EXPECT_FALSE(broken.ok);
  EXPECT_TRUE(broken.text.starts_with("The chart spec doesn't read: ")) << broken.text;
  EXPECT_TRUE(voice.asked.empty());
}

TEST_F(DataStories, TheModelWritesTheScriptFromAggregatesElseTheTemplate) {
  // An empty list of beats counts as none, so the script is written instead of being refused.
  const ToolResult plain = story({{"beats", Json::array()}, {"write_only", true}});
  ASSERT_TRUE(plain.ok) << plain.text;
  EXPECT_EQ(plain.structured->at("written_by"), "template (no cloud model)");
  EXPECT_EQ(plain.structured->at("beats").back().at("role"), "takeaway");

  withModel = true;
  model->reply =
      "```json\n{\"title\":\"Where sales go\",\"beats\":[{\"role\":\"hook\",\"line\":\"East sells most.\","
      "\"chart\":0},{\"role\":\"takeaway\",\"line\":\"Watch the East.\",\"chart\":null}]}\n```";
  const ToolResult worded = story({{"brief", "  For the sales team  "}, {"write_only", true}});
  ASSERT_TRUE(worded.ok) << worded.text;
  EXPECT_EQ(worded.structured->at("title"), "Where sales go");
  EXPECT_EQ(worded.structured->at("written_by"), "your AI model (from aggregates)");
  ASSERT_EQ(model->asked.size(), 1U);
  // A reference into the model's list, used only before the next story call, which adds to the
  // list and may move its strings.
  const std::string& prompt = model->asked[0];
  EXPECT_TRUE(prompt.starts_with("Dataset: sales (36 rows). Row access for AI: not allowed (aggregates only)."))
      << prompt;
  EXPECT_EQ(prompt.find("\"samples\""), std::string::npos) << "no rows while they are hidden";
  EXPECT_LT(prompt.find("\n\nCharts:\n0. "), prompt.find("\n\nThe person's brief: For the sales team"));

  // Valid JSON with one beat, so the script is refused after reading and the template takes over
  // without failing the call.
  model->reply = "{\"title\":\"x\",\"beats\":[{\"role\":\"hook\",\"line\":\"Only one.\",\"chart\":null}]}";
  const ToolResult thin = story({{"brief", "   "}, {"write_only", true}});
  ASSERT_TRUE(thin.ok) << thin.text;
  EXPECT_EQ(thin.structured->at("written_by"), "template (no cloud model)") << "one beat is too few";
  EXPECT_EQ(model->asked.back().find("The person's brief"), std::string::npos) << "an all-space brief is none";
}

TEST_F(DataStories, EachChartLandsAsItsLineIsSpokenInTheProject) {
  const fs::path project = demo();
  fiveLines();
  const Json chart{{"type", "bar"}, {"x", "Region"}, {"y", "Sales"}, {"title", "By region"}};
  // Reads as a chart, but its query returns no rows, so it can only fail when it comes to be
  // drawn.
  const Json nothing{{"type", "bar"}, {"sql", "SELECT Region, Sales FROM data WHERE 0"}, {"title", "Nothing"}};
  const Json beats = Json::array({{{"role", "hook"}, {"line", "One."}},
                                  {{"line", "Two."}, {"chart", chart}},
                                  {{"line", "Three."}, {"chart", nothing}},
                                  {{"line", "Four."}, {"chart", 999}},
                                  {{"role", "takeaway"}, {"line", "Five."}, {"chart", chart}}});
  const ToolResult r = story({{"beats", beats}, {"project", project.string()}, {"output_ms", 10000}});
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_EQ(voice.asked.size(), 1U);
  // The whole request is compared, so the defaults for engine and pace are held too, and an extra
  // argument would fail. The lines are joined by blank lines, one paragraph to a beat.
  EXPECT_EQ(voice.asked[0], (Json{{"script", "One.\n\nTwo.\n\nThree.\n\nFour.\n\nFive."},
                                  {"engine", "mac"},
                                  {"pace", "natural"},
                                  {"project", project.string()},
                                  {"output_ms", 10000}}));
  EXPECT_EQ(voice.callers[0].caller, "assistant") << "the voice is made for the same caller";
  const Json& charts = r.structured->at("charts");
  // Three entries for five beats: the first has no chart and the fourth's index is past the list,
  // while the one that couldn't be drawn is reported as skipped.
  ASSERT_EQ(charts.size(), 3U) << charts.dump();
  EXPECT_EQ(charts[0], (Json{{"line", "Two."}, {"chart", "By region"}, {"at_ms", 14000}, {"duration_ms", 5000}}));
  EXPECT_TRUE(charts[1].at("skipped").get<std::string>().starts_with("The query returned nothing to draw: "));
  // 10000 plus the fifth line's start at 20000; its length runs to the end of the voice, 25000 -
  // 20000 = 5000.
  EXPECT_EQ(charts[2].at("at_ms"), 30000) << "the next chart is placed all the same";
  EXPECT_EQ(r.structured->at("project"), project.string());
  EXPECT_EQ(r.structured->at("seconds"), 25);
  const EditDocument edit = savedEdit(project);
  // Reads the charts back from the saved project, not from the answer. They are sorted because the
  // order of tracks and items isn't part of what is tested.
  std::vector<std::pair<double, double>> graphics;
  for (const auto& track : edit.timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::composition && item.title == "Chart: By region")
        graphics.emplace_back(item.anchor.ms, item.durationMs);
  std::ranges::sort(graphics);
  EXPECT_EQ(graphics, (std::vector<std::pair<double, double>>{{14000, 5000}, {30000, 5000}}));
}

TEST_F(DataStories, WithoutAProjectTheVoiceMakesANewFilmAndAVoiceNotReadyPlacesNothing) {
  const fs::path film = demo("Sales story.brevn");
  QUndoStack undo;
  const fs::path other = demo();
  auto editor = openedEditor(other, undo);
  // A different project is open with its playhead at 1500. Neither may be used while the call
  // names no project.
  editor->seek(1500);
  fiveLines(film.string());
  const Json beats = Json::array(
      {{{"line", "One."}, {"chart", {{"type", "bar"}, {"x", "Region"}, {"y", "Sales"}}}}, {{"line", "Two."}}});
  const ToolResult r = story({{"beats", beats}, {"engine", "elevenlabs"}, {"voice", "v1"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(voice.asked[0].at("new_film"), true);
  EXPECT_EQ(voice.asked[0].at("title"), "sales");
  EXPECT_EQ(voice.asked[0].at("engine"), "elevenlabs");
  EXPECT_EQ(voice.asked[0].at("voice"), "v1");
  EXPECT_FALSE(voice.asked[0].contains("output_ms"));
  EXPECT_EQ(r.structured->at("project"), film.string());
  // A missing time reads as -1, so a skipped chart fails the comparison instead of throwing.
  EXPECT_EQ(r.structured->at("charts")[0].value("at_ms", -1), 0) << "the line's own start in the voice";
  EXPECT_EQ(undo.count(), 0) << "the open project is left alone";

  // With a project and no start: the open editor's playhead.
  story({{"beats", beats}, {"project", other.string()}});
  EXPECT_EQ(voice.asked.back().at("output_ms"), 1500);

  // There is a note but no file, and the line has no end time: the shape of a voice still being
  // made. The answer is handed on as it is.
  const Json starting{{"note", "The GPU machine is starting."}, {"lines", Json::array({{{"start_ms", 0}}})}};
  voice.answer = starting;
  // Counted before the call so that a chart placed in the film too early would show as a new
  // track.
  const std::size_t before = savedEdit(film).timeline.tracks.size();
  const ToolResult waiting = story({{"beats", beats}});
  ASSERT_TRUE(waiting.ok) << waiting.text;
  EXPECT_EQ(waiting.structured->at("note"), "The voice isn't ready yet; call data_story again with these beats.");
  EXPECT_EQ(waiting.structured->at("voiceover"), starting);
  EXPECT_FALSE(waiting.structured->contains("charts"));
  EXPECT_EQ(savedEdit(film).timeline.tracks.size(), before);

  // The beats' lines all empty: the voice's refusal is the tool's.
  voice.answer = Json::object();
  EXPECT_TRUE(story({{"beats", Json::array({{{"line", ""}}})}}).ok) << "an empty answer is not ready";
  const ToolResult gone = story({{"dataset", "nothing"}, {"write_only", true}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text, "No dataset \"nothing\". data(action: describe) with list: true lists them.");
}

// This computer's voice spoken into a project at a time, and as a new film.
TEST_F(DataTools, AVoiceoverIsLaidIntoAProjectOrMadeIntoANewFilm) {
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["voiceoverTools"] = [this](ToolRegistry& r) {
    return voiceoverTools(host, r, {.voice = {}, .voiceovers = dir / "Voiceovers", .synthesizer = nullptr});
  };
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));
  const fs::path project = demo();
  // The blank line in the script separates two lines of voice, which come back with their own
  // times.
  const ToolResult into =
      call("make_voiceover",
           {{"script", "Sales grew.\n\nThe East leads."}, {"project", project.string()}, {"output_ms", 1200}},
           ToolCallContext::assistant());
  ASSERT_TRUE(into.ok) << into.text;
  const Json& answer = *into.structured;
  ASSERT_EQ(answer.at("lines").size(), 2U);
  EXPECT_EQ(answer.at("lines")[1].at("text"), "The East leads.");
  // Strictly greater, so there has to be a pause between the two lines.
  EXPECT_GT(answer.at("lines")[1].at("start_ms").get<double>(), answer.at("lines")[0].at("end_ms").get<double>());
  EXPECT_GT(answer.at("seconds").get<double>(), 1);
  EXPECT_TRUE(fs::is_regular_file(answer.at("file").get<std::string>()));
  // Looks through every track, because which one receives the voice isn't fixed here; its kind and
  // its start at 1200 are.
  bool laid = false;
  for (const auto& track : savedEdit(project).timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::audio && item.anchor == Anchor::output(1200)) laid = true;
  EXPECT_TRUE(laid);

  const ToolResult film =
      call("make_voiceover", {{"script", "A new film."}, {"new_film", true}, {"title", "Sales story"}},
           ToolCallContext::assistant());
  ASSERT_TRUE(film.ok) << film.text;
  const fs::path made = film.structured->at("film").get<std::string>();
  EXPECT_EQ(made.filename(), "Sales story.brevn");
  // The new film has a transcript from the start, made of the script's three words: "A", "new" and
  // "film.".
  const auto words = Transcript::load(made);
  ASSERT_TRUE(words);
  ASSERT_EQ(words->words.size(), 3U);
  EXPECT_EQ(words->words[0].text, "A");

  // With neither a project nor new_film, the voice is made as a file and no timeline is touched.
  const ToolResult alone = call("make_voiceover", {{"script", "x"}}, ToolCallContext::assistant());
  ASSERT_TRUE(alone.ok) << alone.text;
  EXPECT_TRUE(alone.structured->contains("file")) << "spoken, and placed nowhere";
  EXPECT_FALSE(alone.structured->contains("added"));
  EXPECT_FALSE(alone.structured->contains("film"));
  EXPECT_EQ(call("make_voiceover", {{"script", "x"}, {"new_film", true}}, ToolCallContext::agent("far", true)).ok,
            false)
      << "not offered to remote callers";
}

}  // namespace
}  // namespace brevanto
