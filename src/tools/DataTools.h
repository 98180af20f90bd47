#pragma once
// Thread: main. The data tools: datasets kept on this computer (the shared data
// library in the Data folder of the application-support folder), looked at, queried
// and charted by the assistant and agents. A dataset's rows stay away from the AI
// unless the person lets it see them ("rows_visible_to_ai").

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "assistant/AgentTool.h"
#include "assistant/llm/LLMClients.h"
#include "datasets/DataLibrary.h"
#include "foundation/JsonFwd.h"
#include "insights/Insight.h"
#include "tools/DataCharts.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

namespace DataText {
inline constexpr std::string_view passSource = "Pass `path`, `text` or `url`.";
inline constexpr std::string_view unknownFormat = "Add a CSV, TSV, JSON or .xlsx file.";
inline constexpr std::string_view relativePath = "Pass `path` as an absolute path (starting with / or ~/).";
inline constexpr std::string_view noDatasets =
    "No datasets yet: add one with add_dataset (a file, pasted table or link).";
// The largest download of a dataset link.
inline constexpr long long largestDownload = 50'000'000;
}  // namespace DataText

// The data library the tools use: "Data" in the host's application-support folder.
DataLibrary dataLibrary(const ToolHost& host);

// A dataset's findings, at most 8, computed on this computer over all its rows.
std::vector<Insight> datasetInsights(const DataLibrary& library, const Dataset& dataset);

// The dataset the `dataset` argument names (none, "" or "latest": the newest).
// Throws ToolError with the sentence naming what was asked, or the one for an empty
// library.
Dataset resolveDataset(const DataLibrary& library, const Json& arguments);

// A Google Sheets link as its CSV export address on the same host (with the sheet's
// "gid" when the link names one); any other address as it is.
QUrl sheetsExportAddress(const QUrl& link);

// The name a dataset downloaded from a link takes: the link's last path component
// without its extension, trailing slashes not counting, else "Downloaded data".
std::string linkDatasetName(const QUrl& link);

// A resolved chart placed on a project's timeline as one graphic, through another
// tool called for the same caller: a map as a choropleth map scene, any other chart
// as its page through add_composition with its dataset's credit. `project`,
// `outputMs` and `sourceMs` are passed on only when given. Answers the placing
// tool's object (or {"message": its text}); throws ToolError with its sentence.
QCoro::Task<Json> placeChart(ToolRegistry& registry, DataCharts::Resolved chart, std::optional<std::string> project,
                             std::optional<double> outputMs, std::optional<double> sourceMs, ToolCallContext call);

// The data family: add_dataset, describe_dataset, query_data,
// insights, suggest_charts, make_chart, chart_to_timeline and data_story. insights and data_story ask the model `model`
// gives (none: the person's model as the settings name it).
std::vector<AgentTool> dataTools(ToolHost& host, ToolRegistry& registry, std::function<StoredLLMClient()> model = {});

}  // namespace brevanto
