// Insights: the column roles, compact numbers, statistics and ranking they rest on,
// the pass over a real dataset's table, and the charts a dataset suggests.
#include <gtest/gtest.h>

#include <cmath>

#include <unicode/locid.h>

#include "insights/Insight.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using InsightPass = testing::ScratchTest;

// Fixes ICU's default locale, so that the expected commas and decimal points do not depend on the
// machine's own settings. The default belongs to the whole process, not to one test.
class EnglishNumbers : public ::testing::Environment {
 public:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
};
// The initialiser is what matters: it registers the environment before main starts, and its SetUp
// then runs once ahead of the tests. GoogleTest owns the object and deletes it, so it must not be
// deleted here.
const auto* const kEnglish = ::testing::AddGlobalTestEnvironment(new EnglishNumbers);

// Makes a summary by hand, without a table behind it. The label is the name unless a test changes
// it, and a bound left out stays empty rather than becoming an empty string.
ColumnSummary column(const char* name, ColumnType type, std::int64_t distinct, std::optional<std::string> min = {},
                     std::optional<std::string> max = {}) {
  ColumnSummary c;
  c.name = name;
  c.label = name;
  c.type = type;
  c.distinct = distinct;
  c.min = std::move(min);
  c.max = std::move(max);
  return c;
}

TEST(InsightNumbers, CompactNumbersPercentsAndDecimals) {
  // Below 10,000 a number is written out with its commas, and from there on it is shortened.
  // Halves round up, as 1234.5 gives 1,235. The unit is settled before rounding: 999950 is 999.95
  // thousand and becomes 1000K, not 1M.
  const std::vector<std::pair<double, const char*>> compact = {
      {0, "0"},       {5, "5"},         {5.678, "5.68"},   {56.78, "56.8"},   {1234.5, "1,235"}, {9999, "9,999"},
      {10000, "10K"}, {12345, "12.3K"}, {999950, "1000K"}, {2500000, "2.5M"}, {1e9, "1B"}};
  for (const auto& [v, text] : compact) EXPECT_EQ(formatCompactNumber(v), text) << v;
  // The minus is the typographic sign U+2212 and stands before the prefix.
  EXPECT_EQ(formatCompactNumber(-1500, "$"), "\u2212$1,500");
  EXPECT_EQ(formatCompactNumber(3.14159, "", "", 2, false), "3.14");
  // The sign comes from the value before rounding, so -0.4 without decimals keeps its minus in
  // front of 0.
  EXPECT_EQ(formatCompactNumber(-0.4, "", "", 0, false), "\u22120");
  // Small shares keep one decimal and larger ones none: 0.0456 is 4.6% but 0.256 is 26%. A decimal
  // of zero is dropped, as in 5%. Negative percents use the plain hyphen, unlike the compact
  // numbers above.
  const std::vector<std::pair<double, const char*>> percents = {{0.256, "26%"},  {0.0456, "4.6%"}, {0.05, "5%"},
                                                                {0.045, "4.5%"}, {1.0, "100%"},    {-0.0456, "-4.6%"}};
  for (const auto& [v, text] : percents) EXPECT_EQ(Insight::formatPercent(v), text) << v;
  EXPECT_EQ(Insight::compactDecimal(12.0), "12");
  EXPECT_EQ(Insight::compactDecimal(12.34), "12.3");
  EXPECT_EQ(Insight::compactDecimal(123.4), "123");
}

TEST(InsightStatistics, QuantilesOutliersAndCorrelation) {
  // The input need not be sorted: the middle of 3, 1, 2 is 2. An empty list has no quantile, which
  // is an empty result and not 0.
  EXPECT_EQ(Insight::quantile({3, 1, 2}, 0.5), 2.0);
  EXPECT_FALSE(Insight::quantile({}, 0.5));
  // Four values give no outlier even with 100 among them, and neither do five where the other four
  // are equal, which leaves no typical distance to measure against. With 1, 2, 3, 4, 100 the
  // answer is 4, the position of the 100 and not its value.
  EXPECT_TRUE(Insight::outlierIndices({1, 2, 3, 100}, 3.5).empty());
  EXPECT_TRUE(Insight::outlierIndices({1, 1, 1, 1, 100}, 3.5).empty());
  EXPECT_EQ(Insight::outlierIndices({1, 2, 3, 4, 100}, 3.5), (std::vector<std::size_t>{4}));
  EXPECT_NEAR(*Insight::pearson({1, 2, 3}, {2, 4, 6}), 1, 1e-12);
  // Two points always lie on a line, so a correlation of them would say nothing, and a constant
  // column has no variance to divide by; both give an empty result.
  EXPECT_FALSE(Insight::pearson({1, 2}, {1, 2}));
  EXPECT_FALSE(Insight::pearson({1, 1, 1}, {1, 2, 3}));
  // Lists of unequal length are compared over the shorter one: the two 9s are left out, and 1, 2,
  // 3 against itself gives 1.
  EXPECT_NEAR(*Insight::pearson({1, 2, 3, 9, 9}, {1, 2, 3}), 1, 1e-12);
}

TEST(InsightColumns, RolesFollowTypesNamesAndCounts) {
  // An integer column counts as time either by its name, as season does with 1 to 30, or by its
  // range, as n does with 1990 to 2024. Starting at 1850 is outside that range, and a name like
  // year does not help a column that is not of integer type.
  EXPECT_TRUE(Insight::isTimeLikeColumn(column("season", ColumnType::integer, 30, "1", "30")));
  EXPECT_TRUE(Insight::isTimeLikeColumn(column("n", ColumnType::integer, 35, "1990", "2024")));
  EXPECT_FALSE(Insight::isTimeLikeColumn(column("n", ColumnType::integer, 35, "1850", "1990")));
  EXPECT_FALSE(Insight::isTimeLikeColumn(column("year", ColumnType::number, 35, "1990", "2024")));
  Dataset d;
  d.rowCount = 3;
  // The first four are identifiers or codes, whose sums mean nothing, so they are no measures. The
  // last shows that a name merely beginning with zip is not taken for one.
  for (const char* name : {"id", "customer_id", "zip", "country_code", "zipcode"})
    d.columns.push_back(column(name, ColumnType::integer, 10));
  const auto measures = Insight::measureColumns(d);
  ASSERT_EQ(measures.size(), 1u);
  EXPECT_EQ(measures[0]->name, "zipcode");
  EXPECT_FALSE(Insight::isCategoryColumn(column("c", ColumnType::text, 61), d));
  // Two distinct values in three rows can form groups, while three in three rows would put each
  // row in a group of its own.
  EXPECT_TRUE(Insight::isCategoryColumn(column("c", ColumnType::text, 2), d));
  EXPECT_FALSE(Insight::isCategoryColumn(column("c", ColumnType::text, 3), d));
  ColumnSummary countries = column("place", ColumnType::text, 5);
  countries.samples = {"France", "japan", "Nowhere", "Germany"};
  EXPECT_TRUE(Insight::isCountryColumn(countries));  // 3 of 4: at least two thirds
  // Two of four samples is a half, under the two thirds needed. The lower-case japan still counts,
  // or the three of four above would have failed.
  countries.samples = {"France", "japan", "Nowhere", "Elsewhere"};
  EXPECT_FALSE(Insight::isCountryColumn(countries));
  EXPECT_TRUE(Insight::isCountryColumn(column("country", ColumnType::text, 3)));
  ColumnSummary rate = column("share", ColumnType::number, 3);
  rate.suffix = "%";
  EXPECT_TRUE(Insight::isRateColumn(rate));
}

TEST(InsightRanking, WeightsThenIdsAndChartsWithoutRepeats) {
  std::vector<Insight> list{{"b", Insight::Kind::top, "", "", {}, 0.5},
                            {"a", Insight::Kind::top, "", "", {}, 0.5},
                            {"c", Insight::Kind::top, "", "", {}, 0.9}};
  // The heaviest comes first, and equal weights are ordered by id: c at 0.9, then a before b at
  // 0.5, whatever their order in the list.
  Insight::sortByWeight(list);
  EXPECT_EQ(list[0].id + list[1].id + list[2].id, "cab");
  ChartSpec bar;
  bar.x = "region";
  bar.y = {"sales"};
  ChartSpec titled = bar;
  titled.title = "other";
  ChartSpec line = bar;
  line.type = ChartType::line;
  // A title does not make a chart different, so titled repeats bar, while line differs by its
  // type: two remain of three.
  EXPECT_EQ(Insight::uniqueCharts({bar, titled, line}).size(), 2u);
  Json j = list[0].toJson();
  EXPECT_EQ(Insight::fromJson(j), list[0]);
  // The weight is required when reading, and an unknown kind is refused too, rather than either
  // being replaced by a default.
  j.erase("weight");
  EXPECT_THROW(Insight::fromJson(j), std::exception);
  Json k = list[0].toJson();
  k["kind"] = "trends";
  EXPECT_THROW(Insight::fromJson(k), std::exception);
}

// Months × regions: sales rising over 12 months, region north far ahead.
std::string salesCsv() {
  std::string csv = "Month,Region,Sales,Units\n";
  const char* regions[] = {"North", "South", "East", "West", "Centre"};
  for (int m = 1; m <= 12; ++m)
    for (int r = 0; r < 5; ++r) {
      // North runs from 510 in January to 620 in December, and South from 111 to 221, so the
      // leader and the rise are both plain. Units are a tenth rounded down, 111 giving 11, which
      // keeps the two columns almost perfectly correlated.
      const int sales = (r == 0 ? 500 : 100) + m * 10 + r;
      csv += "2024-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "-01," + regions[r] + "," +
             std::to_string(sales) + "," + std::to_string(sales / 10) + "\n";
    }
  return csv;
}

TEST_F(InsightPass, ADatasetYieldsRankedFindingsWithTheirCharts) {
  DataLibrary library(dir / "Data");
  const Dataset d = library.add(salesCsv(), DataFormat::csv, "Sales", "sales.csv", "csv");
  int queries = 0;
  // The caller supplies the queries, so the test can count them while still running them on the
  // real table.
  const auto insights = Insight::compute(d, 8, [&](const std::string& sql) {
    ++queries;
    return library.query(d, sql, 100'000);
  });
  EXPECT_LE(queries, 12);
  ASSERT_FALSE(insights.empty());
  EXPECT_LE(insights.size(), 8u);
  std::map<std::string, Insight> byId;
  for (const Insight& i : insights) byId[i.id] = i;
  for (std::size_t i = 1; i < insights.size(); ++i) EXPECT_GE(insights[i - 1].weight, insights[i].weight);
  ASSERT_TRUE(byId.count("top-region-sales"));
  // Only the first 26 characters are compared, which stops one letter short of region and leaves
  // whatever follows the name unchecked.
  EXPECT_EQ(byId["top-region-sales"].title.substr(0, 26), "North leads sales by regio");
  ASSERT_TRUE(byId.count("trend-sales"));
  EXPECT_EQ(byId["trend-sales"].chart.type, ChartType::line);
  EXPECT_EQ(byId["trend-sales"].chart.x, "month");
  ASSERT_TRUE(byId.count("corr-sales-units"));
  EXPECT_NE(byId["corr-sales-units"].title.find("move together (r = 1.00)"), std::string::npos);
  const auto charts = Insight::suggestedCharts(d, insights);
  ASSERT_GE(charts.size(), insights.size());
  bool race = false, table = false;
  for (const ChartSpec& c : charts) {
    if (c.type == ChartType::barRace) {
      race = true;
      EXPECT_EQ(c.title, "Sales by region, over time");
      EXPECT_EQ(c.durationMs, 12000);
    }
    if (c.type == ChartType::table) {
      table = true;
      EXPECT_EQ(c.y, (std::vector<std::string>{"sales", "units"}));
      EXPECT_EQ(c.limit, 6);
    }
  }
  EXPECT_TRUE(race);
  EXPECT_TRUE(table);
  // The suggestions already hold no repeats, so removing repeats must not shorten them.
  EXPECT_EQ(Insight::uniqueCharts(charts).size(), charts.size());
}

TEST_F(InsightPass, FailedQueriesAndDatasetsWithoutMeasuresGiveNoFindings) {
  DataLibrary library(dir / "Data");
  const Dataset words = library.add("Name,Note\nA,x\nB,y\n", DataFormat::csv, "Words", "w.csv", "csv");
  int queries = 0;
  // Both columns are text, so there is nothing to measure and not one query is made.
  EXPECT_TRUE(Insight::compute(words, 8, [&](const std::string&) {
                ++queries;
                return QueryResult{};
              }).empty());
  EXPECT_EQ(queries, 0);
  const Dataset d = library.add(salesCsv(), DataFormat::csv, "Sales", "sales.csv", "csv");
  // A query that throws costs its finding only: compute catches the error and returns an empty
  // list instead of passing it on.
  EXPECT_TRUE(
      Insight::compute(d, 8, [](const std::string&) -> QueryResult { throw DataQueryError::timeout(); }).empty());
  // An infinite total gives no finding rather than a number.
  const auto infinite = Insight::compute(d, 8, [](const std::string& sql) {
    QueryResult r;
    // Only statements starting with this sum get the infinite value; the rest get no rows.
    if (sql.rfind("SELECT SUM(\"sales\") FROM data", 0) == 0) r.rows = {{QueryValue(HUGE_VAL)}};
    return r;
  });
  EXPECT_TRUE(infinite.empty());
}

TEST(InsightGroups, TopShareAndOutlierFindingsFollowTheirThresholds) {
  Dataset d;
  d.id = "d";
  d.rowCount = 100;
  ColumnSummary region = column("region", ColumnType::text, 6);
  region.label = "Region";
  ColumnSummary sales = column("sales", ColumnType::number, 50);
  sales.label = "Sales";
  d.columns = {region, sales};
  const auto rowsOf = [](std::vector<std::pair<std::string, double>> groups) {
    std::vector<std::vector<QueryValue>> rows;
    for (auto& [label, v] : groups) rows.push_back({QueryValue(label), QueryValue(v)});
    return rows;
  };
  struct Case {
    // These become the rows of the grouped query, and values below those of the plain query for
    // the column.
    std::vector<std::pair<std::string, double>> groups;
    std::vector<double> values;
    std::string top;     // the top finding's title, "" for none
    bool share = false;  // whether a share finding is made
    std::string outlier;
  };
  // The title gives the lead as a ratio when it is large enough: 12 / 10 is 1.2×, but 7 / 6 is
  // about 1.17 and is left out, as is a division by 0. A negative group rules out a share, and a
  // single group leads nothing. One 100 among nine values is reported as unusual, three among nine
  // are not.
  const std::vector<Case> cases = {
      {{{"North", 12}, {"South", 10}},
       {1, 2, 3, 4, 5, 6, 7, 8, 100},
       "North leads sales by region, 1.2\u00D7 the next",
       true,
       "1 unusual sales value, up to 100"},
      {{{"North", 120}, {"South", 10}},
       {1, 2, 3, 4, 5, 6, 100, 100, 100},
       "North leads sales by region, 12\u00D7 the next",
       true,
       ""},
      {{{"North", 5}, {"South", 0}}, {1, 2, 3, 4, 5, 6, 7}, "North leads sales by region", true, ""},
      {{{"A", 7}, {"B", 6}, {"C", 5}, {"D", 4}, {"E", 3}, {"F", 2}, {"G", 1}},
       {},
       "A leads sales by region",
       false,
       ""},
      {{{"A", 7}, {"B", -6}}, {}, "A leads sales by region", false, ""},
      {{{"A", 7}}, {}, "", false, ""},
  };
  for (const Case& c : cases) {
    const auto found = Insight::compute(d, 20, [&](const std::string& sql) {
      QueryResult r;
      // Answers are chosen by the text of the SQL, so a change in how compute words its statements
      // leaves them without rows and the expected titles missing.
      if (sql.find("GROUP BY 1 ORDER BY 2 DESC") != std::string::npos)
        r.rows = rowsOf(c.groups);
      else if (sql.rfind("SELECT \"sales\" FROM data", 0) == 0)
        for (double v : c.values) r.rows.push_back({QueryValue(v)});
      return r;
    });
    // Holds pointers into found, which has to stay alive and unchanged. The count checks below
    // come before each lookup, since indexing a missing kind would insert a null pointer.
    std::map<Insight::Kind, const Insight*> byKind;
    for (const Insight& i : found) byKind[i.kind] = &i;
    SCOPED_TRACE(c.top);
    EXPECT_EQ(byKind.count(Insight::Kind::top) ? byKind[Insight::Kind::top]->title : "", c.top);
    if (c.groups.size() == 2 && c.groups[0].second == 12) {
      EXPECT_EQ(byKind[Insight::Kind::top]->detail, "Top: North 12, South 10");
    }
    EXPECT_EQ(byKind.count(Insight::Kind::share) > 0, c.share);
    EXPECT_EQ(byKind.count(Insight::Kind::outlier) ? byKind[Insight::Kind::outlier]->title : "", c.outlier);
  }
}

}  // namespace
}  // namespace brevanto
