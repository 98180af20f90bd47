#pragma once
// Thread: any (pure functions). A finding about a dataset worked out on the device,
// with the chart that shows it; the roles of a dataset's columns (time axis,
// measures, categories, rates, country names), short number texts, the statistics
// the findings rest on, the pass that makes them, and the charts a dataset suggests.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/ChartSpec.h"
#include "datasets/DataLibrary.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Insight {
  enum class Kind { headline, trend, change, top, share, outlier, correlation };

  std::string id;
  Kind kind = Kind::headline;
  std::string title;
  std::string detail;
  ChartSpec chart;
  double weight = 0;

  bool operator==(const Insight&) const = default;
  // {"id", "kind", "title", "detail", "chart", "weight"}, all required.
  Json toJson() const;
  static Insight fromJson(const Json& json);

  // Column roles.
  static const ColumnSummary* timeColumn(const Dataset& dataset);
  static bool isTimeLikeColumn(const ColumnSummary& column);
  static std::vector<const ColumnSummary*> measureColumns(const Dataset& dataset);
  static bool isCategoryColumn(const ColumnSummary& column, const Dataset& dataset);
  static bool isRateColumn(const ColumnSummary& column);
  static bool isCountryColumn(const ColumnSummary& column);
  static const ColumnSummary* countryColumn(const Dataset& dataset);
  static const ColumnSummary* firstColumn(std::string_view otherThan, const std::vector<const ColumnSummary*>& columns);

  // Result rows of a label and a number.
  static bool allNonNegative(const std::vector<std::vector<QueryValue>>& rows);
  static std::string describeRow(const std::vector<QueryValue>& row, const ColumnSummary& column);
  static std::vector<std::string> describeRows(const std::vector<std::vector<QueryValue>>& rows,
                                               const ColumnSummary& column);

  static std::string compactDecimal(double value);
  static std::string formatPercent(double fraction);

  static std::optional<double> quantile(std::vector<double> values, double q);
  static std::vector<std::size_t> outlierIndices(const std::vector<double>& values, double threshold);
  static std::optional<double> pearson(const std::vector<double>& xs, const std::vector<double>& ys);

  static void sortByWeight(std::vector<Insight>& insights);
  static std::vector<ChartSpec> uniqueCharts(const std::vector<ChartSpec>& charts);

  // The findings of a dataset, heaviest first, at most `limit`; `run` answers one
  // read-only statement on its table. Never throws.
  using QueryRunner = std::function<QueryResult(const std::string& sql)>;
  static std::vector<Insight> compute(const Dataset& dataset, int limit, const QueryRunner& run);
  // The insights' charts and a bar race, a table of top rows and a map, without
  // repeats.
  static std::vector<ChartSpec> suggestedCharts(const Dataset& dataset, const std::vector<Insight>& insights);
};

std::string_view rawValue(Insight::Kind kind);
std::optional<Insight::Kind> insightKindNamed(std::string_view text);

// A number for a person: compact ("12.3K", "2.5M", "1,235") or with `decimals`
// decimals, the minus sign U+2212 before the prefix when below 0.
std::string formatCompactNumber(double value, std::string_view prefix = {}, std::string_view suffix = {},
                                int decimals = 0, bool compact = true);

}  // namespace brevanto
