// add_dataset: a local file, a pasted table or an https link kept as a dataset of
// the shared data library, answered with its columns; describe_dataset and
// query_data: the datasets, one's schema, and read-only SQL on its table under the
// rows rule.
#include "tools/DataTools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include <unistd.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include "assistant/ToolRegistry.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/StructuredAnswer.h"
#include "config/Settings.h"
#include "datasets/SQLShape.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "insights/Insight.h"
#include "platform/net/WebDownload.h"
#include "tools/DataCharts.h"
#include "tools/DataStory.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The reply: the new dataset's id, name, rows, columns and whether the AI sees rows.
Json columnsOf(const Dataset& dataset) {
  // Shared by add_dataset and describe_dataset, so a column reads the same in both answers. The
  // dataset goes along with each column because modelDescription needs both to word one.
  Json columns = Json::array();
  for (const auto& column : dataset.columns) columns.push_back(modelDescription(column, dataset));
  return columns;
}

// The one reply for all three sources (path, text and link). Its keys match those of
// describe_dataset, so a caller can go straight from adding to querying with the id.
Json added(const Dataset& dataset) {
  return Json{{"dataset", dataset.id},
              {"name", dataset.name},
              {"rows", dataset.rowCount},
              {"columns", columnsOf(dataset)},
              {"rows_visible_to_ai", dataset.shareRows}};
}

// Refusals run from the most specific to the most general, and all come before the library is
// asked to add the file. A failed check throws ToolError, so nothing has been stored by then.
Dataset addPath(DataLibrary& library, std::string path, const std::optional<std::string>& name,
                const std::optional<std::string>& project) {
  // With HOME at /Users/me, "~/data/a.csv" becomes "/Users/me/data/a.csv": substr(1) drops the
  // tilde and keeps the slash. A form such as "~other/a.csv" is not expanded and is refused below
  // as a relative path.
  if (path == "~" || path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    path = std::string(home ? home : "") + path.substr(1);
  }
  const fs::path file(path);
  // A relative path would be read against this process's working directory, which the caller
  // doesn't know.
  if (!file.is_absolute()) throw ToolError(std::string(DataText::relativePath));
  std::string extension = file.extension().string();
  // extension() keeps its dot, so ".csv" is cut to "csv"; a name without an extension stays empty
  // and the erase is skipped.
  if (!extension.empty()) extension.erase(0, 1);
  // Asked before the format lookup, so an extension with advice of its own gets that advice
  // instead of the general unknown-format message.
  if (const auto hint = dataRefusalHint(extension)) throw ToolError(*hint);
  if (!dataFormatForExtension(extension)) throw ToolError(std::string(DataText::unknownFormat));
  // The library refuses what is no regular file or is larger than it takes, before reading.
  return library.addFile(file, name, project);
}

// A coroutine that takes its arguments by value, so its frame still owns them after the download
// suspends it. The link goes to a temporary file, is read into memory and added from there; the
// temporary file is removed on success and on each failure caught here.
QCoro::Task<Dataset> addLink(DataLibrary library, std::string given, std::optional<std::string> name,
                             std::optional<std::string> project) {
  const QUrl link(QString::fromStdString(given), QUrl::StrictMode);
  if (!link.isValid() || link.scheme().isEmpty() || link.host().isEmpty())
    throw ToolError(std::string(DataText::passSource));
  // From here on `address` is what is fetched and used to tell the format, while `link`, as the
  // person gave it, supplies the dataset's name and its recorded source. Mixing them up would show
  // a rewritten export address as the source.
  const QUrl address = sheetsExportAddress(link);
  const fs::path folder = library.folder() / ".downloads";
  fs::create_directories(folder);
  // The process id and the clock's count keep the names of downloads apart, both between running
  // copies of the program and within one, as several tool calls may be waiting on downloads at
  // once.
  const fs::path destination = folder / ("link-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  DownloadedFile file;
  try {
    auto downloading = safeDownloadFile(address, destination, DataText::largestDownload);
    file = co_await std::move(downloading);
  } catch (const DownloadFailure& failure) {
    // A failed download may leave part of a file behind. The error_code form of remove doesn't
    // throw over a failed removal, so the caller still gets the download's own reason.
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw ToolError(failure.what());
  }
  // Captures `file` by reference and reads its path when called, so it is of use only after the
  // download has filled `file` in. Like the removal above it ignores errors, which lets the catch
  // blocks below call it without replacing the error they report.
  const auto removeDownload = [&] {
    std::error_code ignored;
    fs::remove(file.path, ignored);
  };
  std::string bytes;
  try {
    bytes = readFile(file.path, ReadBounds(DataText::largestDownload));
  } catch (const std::exception& e) {
    removeDownload();
    throw ToolError(e.what());
  }
  const std::string rewritten = address.toString(QUrl::FullyEncoded).toStdString();
  // A rewritten Sheets address ends in "/export" and has no extension, so its query is what tells
  // it is CSV. For other links the extension comes from the path alone, lowercased:
  // "/files/Sales.XLSX?dl=1" gives "xlsx" once the dot is cut.
  std::string extension = rewritten.find("format=csv") != std::string::npos
                              ? std::string("csv")
                              : lowercased(fs::path(address.path().toStdString()).extension().string());
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  // The extension decides first, then the reply's MIME type, then CSV. For example "/api/export"
  // answered as "application/json" has no known extension and becomes JSON, while the same path
  // answered as "text/plain" stays CSV.
  DataFormat format = DataFormat::csv;
  if (const auto named = dataFormatForExtension(extension))
    format = *named;
  else if (file.mimeType.find("json") != std::string::npos)
    format = DataFormat::json;
  else if (file.mimeType.find("spreadsheetml") != std::string::npos)
    format = DataFormat::xlsx;
  const std::string title = linkDatasetName(link);
  // The extension the kept copy is given. A format other than XLSX or JSON is kept as "csv".
  const std::string stored = format == DataFormat::xlsx ? "xlsx" : format == DataFormat::json ? "json" : "csv";
  try {
    // A name from the caller wins over the one taken from the link. The add finishes before the
    // download is removed, and `bytes` holds the whole content, so the dataset doesn't depend on
    // the temporary file.
    Dataset dataset = library.add(bytes, format, name.value_or(title), link.toString().toStdString(), stored, project);
    removeDownload();
    co_return dataset;
  } catch (...) {
    // Rethrown as it is, so the library's own error type and message reach the caller.
    removeDownload();
    throw;
  }
}

// Resolves the project, then takes the first source present in the order path, text, url. When
// several are passed the later ones are ignored, and with none the call fails with the passSource
// message.
QCoro::Task<ToolValue> addDataset(ToolHost& host, ToolRegistry& registry, Json arguments, ToolCallContext call) {
  std::optional<std::string> project;
  // The link is kept as the resolved path and not the caller's words, so "latest" goes on meaning
  // the project that was latest when the data was added. No project is assumed when none is named.
  if (arguments.contains("project") && stringArgument(arguments, "project"))
    project = registry.resolveProject(arguments, call).string();
  DataLibrary library = dataLibrary(host);
  // dataLibrary gives an empty folder when the host has no support folder. Checked before the
  // sources, so no download or read is started for data that has nowhere to go.
  if (library.folder().empty()) throw ToolError("There's no application data folder to keep datasets in.");
  const auto name = stringArgument(arguments, "name");
  if (const auto path = stringArgument(arguments, "path")) co_return added(addPath(library, *path, name, project));
  if (const auto text = stringArgument(arguments, "text"))
    co_return added(library.add(*text, DataFormat::paste, name.value_or("Pasted table"), "pasted", "txt", project));
  if (const auto url = stringArgument(arguments, "url")) {
    auto adding = addLink(library, *url, name, project);
    co_return added(co_await std::move(adding));
  }
  throw ToolError(std::string(DataText::passSource));
}

// The insight pass's own queries: run on this computer without the rows rule, as
// only findings and chart specs made from them leave it.
constexpr int kTopCount = 8;
// The row limit handed to each query of the insight pass, far above what query_data allows,
// because the rows are worked on here and not returned as they are.
constexpr std::int64_t kInsightRows = 100'000;
// The rows query_data returns when no limit is given. The tool's declaration uses the same
// constant, so the default a caller reads is the default it gets.
constexpr std::int64_t kQueryRows = 200;
// The ceiling on a caller's limit. The parameter's description in dataTools spells out 1000 in
// words, so the two have to be changed together.
constexpr std::int64_t kMostQueryRows = 1000;

QCoro::Task<ToolValue> describeDataset(ToolHost& host, Json arguments) {
  const DataLibrary library = dataLibrary(host);
  // `list` wins over `dataset`: with both passed, the whole list is returned. In a list entry
  // "columns" is a count, while the answer for one dataset has the column descriptions there.
  if (boolArgument(arguments, "list").value_or(false)) {
    Json list = Json::array();
    for (const Dataset& d : library.list())
      list.push_back({{"dataset", d.id},
                      {"name", d.name},
                      {"rows", d.rowCount},
                      {"columns", d.columns.size()},
                      {"source", d.source},
                      {"rows_visible_to_ai", d.shareRows}});
    co_return list;
  }
  // Without a `dataset` argument resolveDataset leaves the choice to the library, so an empty call
  // still describes a dataset if there is one.
  const Dataset d = resolveDataset(library, arguments);
  co_return Json{{"dataset", d.id},
                 {"name", d.name},
                 {"rows", d.rowCount},
                 {"source", d.source},
                 {"rows_visible_to_ai", d.shareRows},
                 {"table", "data"},
                 {"columns", columnsOf(d)}};
}

// The rows rule is checked before a result is returned: a query the dataset doesn't allow ends in
// an error, whether or not it is valid SQL. Only an allowed query gets as far as the caller's
// limit.
QCoro::Task<ToolValue> queryData(ToolHost& host, Json arguments) {
  const DataLibrary library = dataLibrary(host);
  const Dataset dataset = resolveDataset(library, arguments);
  const std::string sql = stringArgument(arguments, "sql").value_or("");
  // The query run in this branch is there for its errors alone. If it throws, the caller learns
  // what is wrong with the SQL; if it works, its result is dropped and the refusal is thrown.
  if (!library.allowsQuery(dataset, sql)) {
    // A broken query says what is wrong with it before the rows rule is named.
    library.query(dataset, sql, 1);
    throw ToolError(SQLShape::refusalMessage());
  }
  // Held to its bounds as a number first: a huge number has no integer.
  const double asked = numberArgument(arguments, "limit").value_or(double(kQueryRows));
  // The fraction is dropped first and the bounds are applied after, all as a double. So 2.9 gives
  // 2, 0.5 gives 0 and then 1, and 1e300 gives 1000; casting 1e300 straight to an integer would be
  // undefined behaviour.
  const auto limit = static_cast<std::int64_t>(std::clamp(std::trunc(asked), 1.0, static_cast<double>(kMostQueryRows)));
  const QueryResult result = library.query(dataset, sql, limit);
  // `truncated` travels with the rows so that a caller can tell a cut-off result from a complete
  // one.
  co_return Json{{"columns", result.columns}, {"rows", result.jsonRows()}, {"truncated", result.truncated}};
}

// What the person's model is asked for: one plain sentence per computed finding, given
// the dataset's brief (its samples only when its rows may be seen) and the findings.
constexpr std::string_view kWordingSystem =
    "Word each finding about this dataset as one plain sentence a viewer understands, keeping its numbers. Never "
    "invent numbers, causes or context. Answer with one entry per finding: its id and its sentence.";
// The name and the schema below go to askJSON together. sentencesOf reads the same keys
// (`findings`, then `id` and `text`), so a key renamed in the schema has to be renamed there too.
constexpr std::string_view kWordingSchemaName = "insight_words";
constexpr std::string_view kWordingSchema =
    R"({"type":"object","additionalProperties":false,"required":["findings"],"properties":{"findings":{"type":)"
    R"("array","items":{"type":"object","additionalProperties":false,"required":["id","text"],"properties":{"id":)"
    R"({"type":"string"},"text":{"type":"string"}}}}}})";

// The sentences of a reply by finding id; none for a reply of another form.
std::map<std::string, std::string> sentencesOf(const std::string& reply) {
  // Reads leniently: an entry of the wrong shape is skipped and the rest are kept. One malformed
  // sentence therefore costs one finding its wording and not the whole reply.
  std::map<std::string, std::string> out;
  const Json read = tryParseJson(answerBody(reply)).value_or(Json());
  if (!read.is_object()) return out;
  const auto findings = read.find("findings");
  if (findings == read.end() || !findings->is_array()) return out;
  for (const Json& finding : *findings) {
    if (!finding.is_object()) continue;
    const auto id = finding.find("id"), text = finding.find("text");
    if (id == finding.end() || text == finding.end() || !id->is_string() || !text->is_string()) continue;
    // `said` is a view into the parsed JSON, so it is copied into the map as a string. A sentence
    // of nothing but spaces is dropped, which leaves the computed title in use, and when an id
    // comes twice the later sentence replaces the earlier.
    if (const std::string_view said = trimWhitespace(text->get_ref<const std::string&>()); !said.empty())
      out[id->get<std::string>()] = std::string(said);
  }
  return out;
}

// The model's sentences by finding id; none when it fails or answers in another form.
QCoro::Task<std::map<std::string, std::string>> wordings(std::function<StoredLLMClient()> model, std::string brief) {
  // Called without a check for an empty function, as dataTools fills in a default before any tool
  // captures it. `chosen` stays in the coroutine's frame and so keeps the client alive while the
  // request is under way.
  const StoredLLMClient chosen = model();
  if (!chosen.client) co_return sentencesOf("");
  std::vector<LLMMessage> messages(2);
  messages[0].role = LLMRole::system;
  messages[0].content = std::string(kWordingSystem);
  messages[1].content = std::move(brief);
  std::string reply;
  try {
    auto asking = askJSON(*chosen.client, chosen.model, std::move(messages), std::string(kWordingSchemaName),
                          std::string(kWordingSchema));
    reply = co_await std::move(asking);
  } catch (const std::exception&) {
    // Wording is an extra, so a failed request isn't passed on as an error. The cleared reply
    // yields no sentences and the findings go out with their computed titles.
    reply.clear();
  }
  co_return sentencesOf(reply);
}

QCoro::Task<ToolValue> insightsOf(ToolHost& host, std::function<StoredLLMClient()> model, Json arguments) {
  const DataLibrary library = dataLibrary(host);
  const Dataset dataset = resolveDataset(library, arguments);
  // Findings are computed before the model is involved, and the loop below goes over these and not
  // over the reply. The model can reword a finding but can't add, drop or reorder one.
  const std::vector<Insight> insights = datasetInsights(library, dataset);
  std::map<std::string, std::string> worded;
  const auto words = arguments.find("words");
  // The type is tested before boolArgument sees the value, so true or a number can switch wording
  // on, while a string such as "true" counts as not asked. With no findings the model isn't called
  // at all.
  if (words != arguments.end() && (words->is_boolean() || words->is_number()) &&
      boolArgument(arguments, "words").value_or(false) && !insights.empty()) {
    auto asking = wordings(std::move(model), datasetBrief(dataset, insights));
    worded = co_await std::move(asking);
  }
  Json out = Json::array();
  for (const Insight& i : insights) {
    // Stays null when the spec can't be written as JSON, so the finding itself is still returned,
    // just without a chart to pass on.
    Json chart = nullptr;
    try {
      chart = i.chart.toJson();
    } catch (const std::exception&) {
    }
    Json entry{{"id", i.id},
               {"kind", std::string(rawValue(i.kind))},
               {"finding", i.title},
               {"detail", i.detail},
               {"chart", chart}};
    // The model's sentence takes the place of the title, and the computed title moves to
    // "computed". A caller can then check the numbers in the sentence against it; an entry without
    // "computed" was not reworded.
    if (const auto it = worded.find(i.id); it != worded.end()) {
      entry["finding"] = it->second;
      entry["computed"] = i.title;
    }
    out.push_back(std::move(entry));
  }
  co_return out;
}

QCoro::Task<ToolValue> suggestCharts(ToolHost& host, Json arguments) {
  const DataLibrary library = dataLibrary(host);
  const Dataset dataset = resolveDataset(library, arguments);
  const auto insights = datasetInsights(library, dataset);
  Json specs = Json::array();
  for (const ChartSpec& spec : Insight::suggestedCharts(dataset, insights)) {
    try {
      specs.push_back(spec.toJson());
    } catch (const std::exception&) {
      // A spec that can't be written keeps its place as null. data_story takes chart indexes into
      // this list, so leaving one out would shift those after it: with spec 2 missing, index 3
      // would point at what is really chart 4.
      specs.push_back(nullptr);
    }
  }
  co_return specs;
}

constexpr std::string_view kNotShown =
    "Not shown: these are individual rows and the person hasn't let AI see this dataset's rows. The chart has them.";
// The shortest length a caller's duration_ms can give a chart on the timeline; a request for 500
// ms becomes 2,000.
constexpr double kShortestChartMs = 2000;

// Decodes the spec, resolves it against the library and answers with the resolved form, so the
// caller sees the units and SQL really used. The data is a separate step at the end, since a chart
// may be made and saved even when its rows may not be shown.
QCoro::Task<ToolValue> makeChart(ToolHost& host, Json arguments) {
  const DataLibrary library = dataLibrary(host);
  const auto given = arguments.find("spec");
  // A missing spec is decoded as an empty object, so the decoder treats it like any other
  // incomplete spec and no second message is needed here.
  const ChartSpec spec = DataCharts::decode(given == arguments.end() ? Json::object() : *given);
  const DataCharts::Resolved chart = DataCharts::resolve(spec, library);
  Json answer{{"spec", chart.spec.toJson()}};
  // A chart drawn from values in the spec has no dataset to be saved with. It gets no id, and the
  // spec in the answer is what the caller passes on.
  if (chart.dataset) answer["chart"] = DataCharts::save(chart, library);
  if (chart.sql) answer["sql"] = *chart.sql;
  if (DataCharts::dataVisible(chart, library))
    answer["data"] = chart.data.toJson();
  else
    answer["data"] = std::string(kNotShown);
  co_return answer;
}

// Takes a saved chart or a spec, applies the caller's length, resolves the data and hands over to
// placeChart. The rows rule is checked in between, so a refused chart never reaches the project.
QCoro::Task<ToolValue> chartToTimeline(ToolHost& host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  if (!registry) co_return Json::object();
  const DataLibrary library = dataLibrary(host);
  ChartSpec spec;
  // `chart` wins when both are passed. An id that isn't found is an error even if a spec came with
  // it, so a mistyped id doesn't quietly place another chart.
  if (const auto id = stringArgument(arguments, "chart")) {
    const auto saved = DataCharts::load(*id, library);
    if (!saved) throw ToolError("No chart " + *id + ". make_chart returns ids.");
    spec = *saved;
  } else if (const auto given = arguments.find("spec"); given != arguments.end()) {
    spec = DataCharts::decode(*given);
  } else {
    throw ToolError("Pass `chart` or `spec`.");
  }
  if (const auto d = arguments.find("duration_ms"); d != arguments.end() && d->is_number()) {
    const double asked = d->get<double>();
    // NaN fails every comparison and so becomes the least, as does anything shorter.
    spec.durationMs = asked >= kShortestChartMs ? asked : kShortestChartMs;
  }
  // Resolved after the duration is set, because placeChart reads the length from the resolved
  // spec. The visibility check also needs the resolved chart, which holds the data actually drawn.
  const DataCharts::Resolved chart = DataCharts::resolve(spec, library);
  if (!DataCharts::dataVisible(chart, library))
    throw ToolError("This chart draws individual rows (or groups of fewer than " +
                    std::to_string(SQLShape::minimumGroup) +
                    "), and the person hasn't let AI see this dataset's rows. Aggregate more, or ask them to add it "
                    "from Data (Charts › Add to video).");
  std::optional<double> outputMs, sourceMs;
  if (const auto v = arguments.find("output_ms"); v != arguments.end() && v->is_number()) outputMs = v->get<double>();
  if (const auto v = arguments.find("source_ms"); v != arguments.end() && v->is_number()) sourceMs = v->get<double>();
  const auto project = stringArgument(arguments, "project");
  // The playhead is the fallback when neither time is given; if the host has none, both stay empty
  // and the tool that places the chart decides. This has to come before the next statement, which
  // moves `call` away.
  if (!outputMs && !sourceMs) outputMs = host.playheadMs(registry->resolveProject(arguments, call));
  auto placing = placeChart(*registry, chart, project, outputMs, sourceMs, std::move(call));
  co_return co_await std::move(placing);
}

// data_story: the script (the caller's, the person's model's or the template's),
// then the voice through make_voiceover and each beat's chart for its line's span,
// every nested call made for the same caller.
constexpr std::string_view kStoryNext = "Call data_story again with these `beats` to voice it and lay out the charts.";
constexpr std::string_view kStoryNotReady = "The voice isn't ready yet; call data_story again with these beats.";
constexpr std::string_view kByModel = "your AI model (from aggregates)";
constexpr std::string_view kByTemplate = "template (no cloud model)";
// The least time a story's chart stays on screen, applied when a beat's line is spoken in less.
constexpr double kShortestStoryChartMs = 2500;

// Whole milliseconds, the fraction dropped; held inside what an integer holds.
std::int64_t wholeMs(double ms) {
  // Infinity and NaN become 0, since neither can be cast to an integer. The bounds lie just under
  // 2^53, up to which a double holds each whole number exactly, so nothing is rounded on the way:
  // 14200.9 gives 14200 and -1.9 gives -1.
  if (!std::isfinite(ms)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(ms, -9.0e15, 9.0e15)));
}

// A caller's beat; a chart spec it carries joins the chart list.
DataStory::Beat storyBeat(const Json& element, const Dataset& dataset, std::vector<ChartSpec>& charts) {
  // Missing fields get defaults instead of errors: the role becomes "finding" and the line stays
  // empty, on which dataStory drops the beat.
  DataStory::Beat beat;
  beat.role = stringArgument(element, "role").value_or("finding");
  beat.line = stringArgument(element, "line").value_or("");
  const auto chart = element.find("chart");
  if (chart == element.end()) return beat;
  if (chart->is_number()) {
    const double index = chart->get<double>();
    // The range test keeps the cast to int defined. A number outside it leaves the beat without a
    // chart, while a negative or too large index is kept here and turned away later by
    // chartInList.
    if (std::isfinite(index) && std::abs(index) < 1e9) beat.chart = static_cast<int>(std::trunc(index));
  } else if (chart->is_object()) {
    ChartSpec spec = DataCharts::decode(*chart);
    // A spec that names neither a dataset nor values of its own is taken to be about the story's
    // dataset, so a caller need not repeat the id in each beat.
    if (!spec.dataset && !spec.values) spec.dataset = dataset.id;
    charts.push_back(std::move(spec));
    // Added at the end, so indexes into the suggested charts stay valid. With six suggested charts
    // (0 to 5), the first spec a caller brings becomes chart 6.
    beat.chart = static_cast<int>(charts.size()) - 1;
  }
  return beat;
}

// The one test to pass before indexing the chart list with a beat's number, which may come from a
// caller unchecked. Both the script's listing and the placing loop use it, so a chart left out of
// one is left out of the other.
bool chartInList(const DataStory::Beat& beat, const std::vector<ChartSpec>& charts) {
  return beat.chart && *beat.chart >= 0 && static_cast<std::size_t>(*beat.chart) < charts.size();
}

Json storyBeatEntries(const std::vector<DataStory::Beat>& beats, const std::vector<ChartSpec>& charts) {
  Json out = Json::array();
  for (const auto& beat : beats) {
    Json entry{{"role", beat.role}, {"line", beat.line}};
    // With six charts, a beat that asks for chart 12 keeps its line and is listed without a chart.
    if (chartInList(beat, charts)) {
      const ChartSpec& chart = charts[static_cast<std::size_t>(*beat.chart)];
      entry["chart"] = {{"index", *beat.chart}, {"type", std::string(rawValue(chart.type))}, {"title", chart.title}};
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The reply trimmed, without a code fence around it.
std::string unfenced(std::string reply) {
  // The first half matches an opening fence with its language word and the second a closing one.
  // The anchors hold for the whole text, not each line, so backticks inside the JSON stay. The
  // reply is trimmed beforehand so that the opening fence stands at the very start.
  static const QRegularExpression fence(QStringLiteral("^```[a-zA-Z]*\\s*|\\s*```$"));
  QString text = QString::fromStdString(std::string(trimWhitespace(reply)));
  text.remove(fence);
  return text.trimmed().toStdString();
}

// The person's model's script; none without a model or when it fails or answers
// in another form.
QCoro::Task<std::optional<DataStory>> modelStory(std::function<StoredLLMClient()> model, std::string prompt,
                                                 std::size_t chartCount) {
  // An empty function is treated like a model that isn't set up. Each failure in here ends as
  // nullopt, which dataStory takes as the sign to write the script from the findings instead.
  const StoredLLMClient chosen = model ? model() : StoredLLMClient{};
  if (!chosen.client) co_return std::nullopt;
  std::vector<LLMMessage> messages(2);
  messages[0].role = LLMRole::system;
  messages[0].content = DataStory::systemText();
  messages[1].content = std::move(prompt);
  std::string reply;
  try {
    auto asking = askJSON(*chosen.client, chosen.model, std::move(messages), std::string(DataStory::schemaName),
                          DataStory::schema());
    reply = co_await std::move(asking);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  try {
    // chartCount is the length of the list the prompt numbered, so the decoder can drop an index
    // the model made up. A reply it rejects, such as one with too few beats, throws and counts as
    // no script.
    co_return DataStory::decode(unfenced(reply), chartCount);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// `engine` repeats the default declared for the tool, as an omitted argument may arrive here
// unset. `voice` is left out when not given, so that make_voiceover picks one for the engine.
Json voiceoverArguments(const Json& arguments, const std::vector<DataStory::Beat>& beats) {
  Json voice{{"script", DataStory::script(beats)},
             {"engine", stringArgument(arguments, "engine").value_or("mac")},
             {"pace", "natural"}};
  if (const auto v = stringArgument(arguments, "voice")) voice["voice"] = *v;
  return voice;
}

// For optional numbers in another tool's result: a missing key and a value of another type both
// give `otherwise` instead of throwing.
double numberOr(const Json& object, const char* key, double otherwise) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : otherwise;
}

// Gets a script, voices it, then places a chart for each beat that has one. The order matters: the
// lengths and starts of the charts come from the times of the finished voice. Charts are refused
// one by one, so a story can come back with some placed and others marked skipped.
QCoro::Task<ToolValue> dataStory(ToolHost& host, ToolRegistry* registry, std::function<StoredLLMClient()> model,
                                 Json arguments, ToolCallContext call) {
  if (!registry) co_return Json::object();
  const DataLibrary library = dataLibrary(host);
  const Dataset dataset = resolveDataset(library, arguments);
  const std::vector<Insight> insights = datasetInsights(library, dataset);
  // The same two calls suggest_charts makes, so for an unchanged dataset an index from that tool
  // means the same chart here.
  std::vector<ChartSpec> charts = Insight::suggestedCharts(dataset, insights);

  DataStory story;
  bool byModel = false;
  const auto given = arguments.find("beats");
  // The caller's beats are used only when the list is a non-empty array of objects throughout.
  // Anything else counts as not given and the script is written here.
  const bool callers = given != arguments.end() && given->is_array() && !given->empty() &&
                       std::ranges::all_of(*given, [](const Json& b) { return b.is_object(); });
  if (callers) {
    story.title = dataset.name;
    for (const Json& element : *given) {
      DataStory::Beat beat = storyBeat(element, dataset, charts);
      // storyBeat has already added the beat's chart by now, so dropping a beat with no line
      // leaves its chart in the list unused. Later beats' indexes are therefore not affected.
      if (!beat.line.empty()) story.beats.push_back(std::move(beat));
    }
  } else {
    // The charts are numbered in the prompt by their place in `charts`, and the same list's size
    // goes to modelStory for checking the answer. Nothing may be added to or taken from the list
    // in between.
    std::string prompt = datasetBrief(dataset, insights) + "\n\nCharts:\n" + DataStory::chartLines(charts);
    if (const auto brief = stringArgument(arguments, "brief")) prompt += "\n\nThe person's brief: " + *brief;
    auto asking = modelStory(std::move(model), std::move(prompt), charts.size());
    std::optional<DataStory> written = co_await std::move(asking);
    byModel = written.has_value();
    // fromInsights is the fallback that needs no model, so a failed request still ends in a
    // script.
    story = written ? std::move(*written) : DataStory::fromInsights(dataset, insights, charts);
  }
  Json answer{{"title", story.title},
              {"beats", storyBeatEntries(story.beats, charts)},
              {"written_by", std::string(byModel ? kByModel : kByTemplate)}};
  // Accepts true or a number other than 0; a string is not taken as a yes. Returning here means
  // that no voice is made and no project touched.
  if (const auto w = arguments.find("write_only");
      w != arguments.end() && ((w->is_boolean() && w->get<bool>()) || (w->is_number() && w->get<double>() != 0))) {
    answer["next"] = std::string(kStoryNext);
    co_return answer;
  }

  // The voice: into the project from its start time, or as a new film.
  Json voice = voiceoverArguments(arguments, story.beats);
  // Where the narration starts on the timeline, in ms. It stays 0 for a new film; in an existing
  // project each chart's start is moved by it.
  double base = 0;
  const auto project = stringArgument(arguments, "project");
  if (project) {
    const fs::path bundle = registry->resolveProject(arguments, call);
    const auto at = arguments.find("output_ms");
    if (at != arguments.end() && at->is_number()) {
      base = at->get<double>();
      // Refused before the voice is made, since this number goes on to place both the voice and
      // the charts.
      if (!std::isfinite(base)) throw ToolError("`output_ms` is a number of milliseconds.");
    } else {
      base = host.playheadMs(bundle).value_or(0.0);
    }
    voice["project"] = *project;
    voice["output_ms"] = base;
  } else {
    // Without a project make_voiceover is asked to create the film, and its answer names it in
    // "film", which the charts below then use as their target.
    voice["new_film"] = true;
    voice["title"] = story.title;
  }
  // `call` is copied here and not moved, as each chart placed below is made on behalf of the same
  // caller.
  const ToolResult voiced = co_await registry->call("make_voiceover", std::move(voice), call);
  if (!voiced.ok || !voiced.structured || !voiced.structured->is_object()) throw ToolError(voiced.text);
  // A reference into `voiced`, which has to stay in scope for as long as `made` is read, down to
  // the end of the function.
  const Json& made = *voiced.structured;
  // A successful call without a "file" means there is no voice to time the charts by. The script
  // is returned with whatever make_voiceover said, and no chart is placed.
  if (made.empty() || !made.contains("file")) {
    answer["voiceover"] = made;
    answer["note"] = std::string(kStoryNotReady);
    co_return answer;
  }
  std::optional<std::string> target = project;
  // A film named in the result takes precedence over the project argument, so the charts land
  // where the voice did.
  if (const auto film = made.find("film"); film != made.end() && film->is_string()) target = film->get<std::string>();
  std::vector<std::pair<double, double>> lines;
  if (const auto l = made.find("lines");
      l != made.end() && l->is_array() && std::ranges::all_of(*l, [](const Json& e) { return e.is_object(); }))
    for (const Json& line : *l) lines.emplace_back(numberOr(line, "start_ms", 0), numberOr(line, "end_ms", 0));
  // "seconds" is turned into the milliseconds used elsewhere here: 42.5 becomes 42,500.
  const double totalMs = numberOr(made, "seconds", 0) * 1000;
  // Spans are asked for over all the beats, including those without a chart, so that spans[k]
  // below belongs to story.beats[k].
  const auto spans = DataStory::spans(static_cast<int>(story.beats.size()), lines, totalMs);

  Json placed = Json::array();
  for (std::size_t k = 0; k < story.beats.size(); ++k) {
    const DataStory::Beat& beat = story.beats[k];
    if (!chartInList(beat, charts)) continue;
    // A copy, because the duration set below belongs to this beat. Two beats may show the same
    // chart for different lengths.
    ChartSpec spec = charts[static_cast<std::size_t>(*beat.chart)];
    Json entry{{"line", beat.line}, {"chart", spec.title}};
    // A line whose span is 1,800 ms gives its chart 2,500, while one of 6,000 ms keeps 6,000.
    const double duration = std::max(spans[k].second - spans[k].first, kShortestStoryChartMs);
    spec.durationMs = duration;
    const double at = base + spans[k].first;
    try {
      const DataCharts::Resolved chart = DataCharts::resolve(spec, library);
      if (!DataCharts::dataVisible(chart, library)) {
        // The rows rule applies chart by chart. The entry says why this one was left out and the
        // loop goes on with the next.
        entry["skipped"] = SQLShape::refusalMessage();
        placed.push_back(std::move(entry));
        continue;
      }
      auto placing = placeChart(*registry, chart, target, at, std::nullopt, call);
      // Charts are placed one after another, each awaited before the next begins. The two times
      // are written into the entry only after that, so an entry with "at_ms" is one whose chart
      // was placed.
      co_await std::move(placing);
      entry["at_ms"] = wholeMs(at);
      entry["duration_ms"] = wholeMs(duration);
    } catch (const std::exception& e) {
      // By this point the voice has been made, so a chart that fails is noted in its entry and
      // doesn't throw away the rest of the story.
      entry["skipped"] = std::string(e.what());
    }
    placed.push_back(std::move(entry));
  }
  if (target) answer["project"] = *target;
  // `at` can't fail here: a result without "file" has already returned above.
  answer["voiceover"] = made.at("file");
  answer["charts"] = std::move(placed);
  if (const auto s = made.find("seconds"); s != made.end()) answer["seconds"] = *s;
  co_return answer;
}

}  // namespace

// Turns a resolved chart into a call to another tool: a map becomes a map scene and any other type
// an HTML composition. `chart` is taken by value because the coroutine's frame must own it while
// `spec`, a reference into it, is in use. Rows are not checked here; both callers in this file do
// that first.
QCoro::Task<Json> placeChart(ToolRegistry& registry, DataCharts::Resolved chart, std::optional<std::string> project,
                             std::optional<double> outputMs, std::optional<double> sourceMs, ToolCallContext call) {
  const ChartSpec& spec = chart.spec;
  Json arguments;
  std::string tool;
  if (spec.type == ChartType::map) {
    tool = "make_map_scene";
    // Starts as an object, so a map with no labels sends {} and not null. Only the first series is
    // used, as a map has one value per place; a label without a value gets 0, and a repeated label
    // keeps its last value.
    Json values = Json::object();
    const std::vector<double>* first = chart.data.series.empty() ? nullptr : &chart.data.series.front().values;
    for (std::size_t i = 0; i < chart.data.labels.size(); ++i)
      values[chart.data.labels[i]] = first && i < first->size() ? (*first)[i] : 0.0;
    arguments = Json{{"kind", "choropleth"},
                     {"values", values},
                     {"title", spec.title},
                     {"subtitle", spec.subtitle},
                     {"value_prefix", spec.prefix},
                     {"value_suffix", spec.suffix},
                     {"duration_ms", spec.durationMs},
                     {"style", spec.theme == ChartSpec::Theme::light ? "paper" : "blueprint-dark"}};
  } else {
    tool = "add_composition";
    // The whole chart travels as a page of HTML with its data built in, so the composition doesn't
    // go back to the dataset. An untitled chart is named after its type.
    arguments = Json{
        {"html", DataCharts::page(spec, chart.data)},
        {"duration_ms", spec.durationMs},
        {"title", "Chart: " + (spec.title.empty() ? std::string(DataCharts::displayName(spec.type)) : spec.title)}};
    // Charts built from values in the spec have no dataset to credit, so the key is left out for
    // them.
    if (chart.dataset) arguments["credit"] = "Data: " + chart.dataset->name + " (" + chart.dataset->source + ")";
  }
  // Absent options are left out instead of sent as null, so the called tool applies its own
  // defaults.
  if (project) arguments["project"] = *project;
  if (outputMs) arguments["output_ms"] = *outputMs;
  if (sourceMs) arguments["source_ms"] = *sourceMs;
  // On behalf of the same caller: a remote agent reaches no project through the
  // chart that it could not name itself.
  const ToolResult placed = co_await registry.call(tool, std::move(arguments), std::move(call));
  if (!placed.ok) throw ToolError(placed.text);
  // The result is an object either way; a tool that answered in plain text has it wrapped as
  // "message".
  co_return placed.structured&& placed.structured->is_object() ? *placed.structured : Json{{"message", placed.text}};
}

// Each call computes the findings anew, with no cache. The lambda captures by reference, which
// holds because compute returns the finished list and isn't awaited. It calls the library
// directly, without the allowsQuery check that query_data makes.
std::vector<Insight> datasetInsights(const DataLibrary& library, const Dataset& dataset) {
  return Insight::compute(dataset, kTopCount,
                          [&](const std::string& sql) { return library.query(dataset, sql, kInsightRows); });
}

DataLibrary dataLibrary(const ToolHost& host) {
  const fs::path support = host.supportFolder();
  // An empty support folder has to stay empty: joined with "Data" it would become a relative path,
  // and the library would end up in the working directory. addDataset looks for this empty folder
  // before it stores anything.
  return DataLibrary(support.empty() ? fs::path() : support / "Data");
}

Dataset resolveDataset(const DataLibrary& library, const Json& arguments) {
  const std::string asked = stringArgument(arguments, "dataset").value_or("");
  // A blank name is passed as nullopt, which asks the library for its default, while any other
  // text has to match a dataset.
  if (auto found = library.find(asked.empty() ? std::nullopt : std::optional<std::string_view>(asked)))
    return std::move(*found);
  // An empty library gets its own message, as telling the caller to list the datasets would be no
  // help there.
  if (library.list().empty()) throw ToolError(std::string(DataText::noDatasets));
  throw ToolError("No dataset \"" + asked + "\". describe_dataset with list: true lists them.");
}

std::string linkDatasetName(const QUrl& link) {
  // Trailing slashes are dropped so that "/reports/q3.csv/" gives "q3". stem() cuts only the last
  // extension, so "/files/sales.2024.csv" gives "sales.2024", and a link to a bare host falls back
  // to "Downloaded data".
  std::string path = link.path().toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string name = fs::path(path).stem().string();
  return name.empty() ? std::string("Downloaded data") : name;
}

// Turns a Google Sheets link into its CSV export and returns anything else unchanged, so addLink
// can pass each link through it. For example "/spreadsheets/d/abc/edit#gid=7" becomes
// "/spreadsheets/d/abc/export?format=csv&gid=7".
QUrl sheetsExportAddress(const QUrl& link) {
  static const QRegularExpression document(QStringLiteral("^(/spreadsheets/d/[^/]+)"));
  if (link.host() != QStringLiteral("docs.google.com")) return link;
  const auto match = document.match(link.path());
  if (!match.hasMatch()) return link;
  QString gid = QUrlQuery(link).queryItemValue(QStringLiteral("gid"));
  // The sheet's number can stand in the query or after the #; the query wins. mid(4) cuts the
  // "gid=" in front, and with no number in either place the export address is left without one.
  if (gid.isEmpty() && link.fragment().startsWith(QStringLiteral("gid="))) gid = link.fragment().mid(4);
  QUrl address = link;
  address.setPath(match.captured(1) + QStringLiteral("/export"));
  address.setFragment({});
  // "format=csv" is also the text addLink searches for to tell the format, so changing it here
  // means changing it there.
  address.setQuery(QStringLiteral("format=csv") + (gid.isEmpty() ? QString() : QStringLiteral("&gid=") + gid));
  return address;
}

std::vector<AgentTool> dataTools(ToolHost& host, ToolRegistry& registry, std::function<StoredLLMClient()> model) {
  // The tools keep these pointers in their run functions, so the host and the registry must
  // outlive the returned tools. The functions aren't coroutines themselves: they pass everything
  // on as arguments, so no suspended task depends on a lambda's captures.
  ToolHost* h = &host;
  ToolRegistry* owner = &registry;
  AgentTool add = coreFamilyTool(
      "add_dataset", "Add a dataset",
      "Add data for analysis and charts, kept on this computer: a local file (`path`: CSV, TSV, JSON, Excel .xlsx), "
      "pasted `text` (a table copied from a spreadsheet, Markdown or CSV), or an https `url` (a CSV/JSON/XLSX link "
      "or a Google Sheets link shared as \"anyone with the link\"; downloaded once). Returns its id, columns and "
      "types. Parquet comes later (DuckDB).",
      false, false);
  add.openWorld = true;
  add.confirm = true;
  add.declare({param::string("path", "A local file"), param::string("text", "Or a pasted table"),
               param::string("url", "Or an https link (Google Sheets links become their CSV export)"),
               param::string("name", "A name for it"),
               param::string("project", "Link it to this project (path, name or \"latest\")")});
  add.run = [h, owner](Json arguments, ToolCallContext call) {
    return addDataset(*h, *owner, std::move(arguments), std::move(call));
  };
  const ToolParameter datasetParameter =
      param::string("dataset", "The dataset: its id or name from describe_dataset (default the newest)");
  AgentTool describe = coreFamilyTool(
      "describe_dataset", "Describe a dataset",
      "A dataset's schema: each column's SQL name, original label, type (integer, number, boolean, date, text), "
      "nulls, distinct values, range, mean, most common values, unit prefix/suffix; samples only if the person lets "
      "AI see rows. With no `dataset` and `list: true`: every dataset. Query it with query_data (the table is "
      "`data`).",
      true);
  describe.declare({datasetParameter, param::boolean("list", "List all datasets instead")});
  describe.run = [h](Json arguments) { return describeDataset(*h, std::move(arguments)); };
  AgentTool query = coreFamilyTool(
      "query_data", "Query a dataset",
      "Run one read-only SQLite query on a dataset, on this computer: SELECT (or WITH … SELECT) over the table "
      "`data`, column names from describe_dataset. At most 2 seconds and `limit` rows. Unless the "
      "person lets AI see rows, the query must aggregate (COUNT/SUM/AVG/MIN/MAX, GROUP BY) and return at most half "
      "as many rows as the table.",
      true);
  query.declare({datasetParameter, param::string("sql", "The query").needed(),
                 param::integer("limit", "Most rows back, at most 1000").defaultsTo(kQueryRows)});
  query.run = [h](Json arguments) { return queryData(*h, std::move(arguments)); };
  AgentTool found = coreFamilyTool(
      "insights", "Find insights",
      "Findings in a dataset, computed on this computer: the headline total, trends over the time column, the latest "
      "period's change, top-N per category and the leader's share, unusual values, strong correlations. Each comes "
      "with a chart spec that shows it (make_chart / chart_to_timeline). `words: true` also has the person's AI model "
      "word them plainly (it sees only the schema and these aggregates).",
      true);
  found.declare({datasetParameter, param::boolean("words", "Plain-language wording by the person's AI model")});
  // Has to come before the run functions below, which copy `model` as it is at that moment. The
  // default loads the settings on each call, so a model chosen later is picked up without building
  // the tools again.
  if (!model)
    model = [] { return storedLLMClient(LLMProviderSettings::load(*Settings::standard()), std::string(kLLMAppTitle)); };
  found.run = [h, model](Json arguments) { return insightsOf(*h, model, std::move(arguments)); };
  AgentTool suggest = coreFamilyTool(
      "suggest_charts", "Suggest charts",
      "Chart specs worth making from a dataset (from its insights and its shape: trends, rankings, shares, a bar race "
      "when there's a time column and categories, a table of top rows, a map for countries or US states). Pass one to "
      "make_chart or chart_to_timeline.",
      true);
  suggest.declare({datasetParameter});
  suggest.run = [h](Json arguments) { return suggestCharts(*h, std::move(arguments)); };
  // One description of the spec for both tools that take it. It has to keep up with what
  // DataCharts::decode reads, as this text is how a caller learns the fields.
  const ToolParameter specParameter = param::object(
      "spec",
      "A chart spec: {type: bar|line|area|pie|donut|scatter|bar_race|counter|gauge|map|table, title, subtitle, "
      "dataset, x (category/time column), y (measure column or list), series (a column to split into series), time "
      "(bar_race's period column), aggregate (sum|avg|count|min|max|none), sort (desc|asc|x|none), limit, sql "
      "(instead of x/y: first column = labels, the rest = series), values ({labels, series:[{name, values}]} instead "
      "of a dataset), theme (dark|light), palette (standard|brand), animation (grow|fade|none), duration_ms, prefix, "
      "suffix, decimals, target (gauge's goal)}");
  AgentTool make = coreFamilyTool(
      "make_chart", "Make a chart",
      "Build a chart from a spec on this computer and save it with its dataset: returns the chart id, the resolved "
      "spec (units filled in), the SQL it ran, and the data drawn (labels and series; a scatter's points and a "
      "table's cells only if the person lets AI see rows). Then chart_to_timeline (with `chart` id or the chart "
      "itself) puts "
      "it in a video as an animated graphic.",
      false);
  // A copy is marked as needed, so the shared parameter stays optional for chart_to_timeline,
  // where `chart` can stand in for it.
  make.declare({ToolParameter(specParameter).needed()});
  make.run = [h](Json arguments) { return makeChart(*h, std::move(arguments)); };
  AgentTool place = coreFamilyTool(
      "chart_to_timeline", "Add a chart to the video",
      "Put a chart in a project as an animated graphic (one undo step, editable title afterwards): `chart` (an id "
      "from make_chart) or `spec`. Starts at `output_ms` (edited time) or `source_ms` (recording time), default the "
      "playhead; lasts the chart's duration_ms (default 6 s, longer for a bar race). Bars grow, lines draw, numbers "
      "count, then it fades; drawn frame by frame from time, so preview equals export. Maps become a choropleth map "
      "scene.",
      false);
  place.declare({param::project(), param::string("chart", "A chart id from make_chart"), specParameter,
                 param::number("output_ms", "Start, edited-video time"),
                 param::number("source_ms", "Or start, recording time"),
                 param::number("duration_ms", "Length (overrides the chart's)")});
  place.run = [h, owner](Json arguments, ToolCallContext call) {
    return chartToTimeline(*h, owner, std::move(arguments), std::move(call));
  };
  AgentTool story = coreFamilyTool(
      "data_story", "Make a data video",
      "\"Write the script from this data\": a narrated explainer (hook \u2192 3\u20135 findings \u2192 takeaway), each "
      "beat "
      "paired with a chart, voiced and laid out so every chart lands on the timeline as its line is spoken. Without "
      "`beats`, the person's AI model writes it from the insights (aggregates only; a template without a model). "
      "`write_only: true` returns the script and charts without voicing (show it to the person first). Voicing goes "
      "through make_voiceover (`engine` default mac: free, offline); `project` adds it to that project at "
      "`output_ms`, otherwise a new film is made. Ask before a paid engine.",
      false);
  story.openWorld = true;
  story.heavy = true;
  story.confirm = true;
  story.declare({datasetParameter, param::string("brief", "What the video is for, who watches, how long"),
                 param::list("beats", "Your own script: [{role, line, chart: index into suggest_charts or a spec}]",
                             Json::object()),
                 param::boolean("write_only", "Return the script and charts only"),
                 param::string("engine", "Voiceover engine", {"mac", "open", "elevenlabs", "sarvam"}).defaultsTo("mac"),
                 param::string("voice", "Voice id (voiceover_options)"),
                 param::string("project", "Add to this project (path, name or \"latest\") instead of a new film"),
                 param::number("output_ms", "With project: where the narration starts (default the playhead)")});
  story.run = [h, owner, model](Json arguments, ToolCallContext call) {
    return dataStory(*h, owner, model, std::move(arguments), std::move(call));
  };
  return {add, describe, query, found, suggest, make, place, story};
}

}  // namespace brevanto
