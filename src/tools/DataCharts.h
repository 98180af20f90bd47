#pragma once
// Thread: main. The chart layer the data tools and the Data window share: a spec
// decoded, resolved against the data library into the data it draws, saved with its
// dataset as "chart-<id>.json", found again by id, and composed as the animated
// "data-chart" page.

#include <optional>
#include <string>
#include <vector>

#include "charts/ChartSpec.h"
#include "datasets/DataLibrary.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

namespace DataCharts {

// A spec with its defaults and units filled in, the data it draws, the dataset it
// reads and the query it ran.
struct Resolved {
  ChartSpec spec;
  ChartData data;
  std::optional<Dataset> dataset;
  std::optional<std::string> sql;
};

// A saved chart: its id and spec.
struct Saved {
  std::string id;
  ChartSpec spec;
};

// The spec a caller passed (snake_case "duration_ms" read too); throws ToolError
// "The chart spec doesn't read: " + the reason.
ChartSpec decode(const Json& value);

// Throws ToolError with a sentence saying what to pass or what went wrong.
Resolved resolve(const ChartSpec& spec, const DataLibrary& library);

// Saves a chart with its dataset ("charts/chart-<id>.json" in its folder) and returns
// the new id; throws ToolError "A saved chart belongs to a dataset." without one.
std::string save(const Resolved& chart, const DataLibrary& library);

// Whether a text may be a chart id (and so a file name): [A-Za-z0-9_-]+.
bool isChartID(std::string_view id);

// The spec saved under an id, looked for in every dataset; none for an id that may
// not name a file or that no dataset has.
std::optional<ChartSpec> load(std::string_view id, const DataLibrary& library);

// A dataset's saved charts, newest id last.
std::vector<Saved> list(const Dataset& dataset, const DataLibrary& library);

// Whether the AI may see what a chart draws under the dataset's rows rule.
bool dataVisible(const Resolved& chart, const DataLibrary& library);

// The chart's animated page: title and subtitle escaped, the chart and data as the
// page's payload, drawn with D3 by time.
std::string page(const ChartSpec& spec, const ChartData& data);

// The chart type's display name ("Bar", "Bar race", "Big number", ...).
std::string_view displayName(ChartType type);
// The design kit's symbol of the chart type ("chart.bar", "chart.pie", ...).
std::string_view symbolName(ChartType type);

}  // namespace DataCharts

}  // namespace brevanto
