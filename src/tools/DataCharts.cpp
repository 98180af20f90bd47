// The chart layer: specs resolved into the numbers a chart draws by one SQL query on
// the dataset's table (or taken as given), kept beside the dataset, and drawn by
// the data-chart page.
#include "tools/DataCharts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "assistant/AgentTool.h"
#include "datasets/SQLShape.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "maps/MapScene.h"
#include "model/composition/CompositionFonts.h"

namespace brevanto::DataCharts {

namespace fs = std::filesystem;

namespace {

// Turns a chart request into something drawable in stages. decode normalises the JSON, then
// resolve picks a query by chart type, runs it and reshapes the rows into labels and series, table
// cells or scatter points. The Resolved it returns carries the dataset and SQL that save and
// dataVisible look at, so both work on a resolved chart. Disk holds a chart's id and spec but not
// its query result, so a spec from load or list has to go through resolve again before page can
// draw it.
constexpr std::int64_t kDefaultLimit = 12;
// Replaces the chart's own limit for grouped charts ordered along an axis: cutting a long time
// line at 12 labels would drop its later points.
constexpr std::int64_t kMostLabels = 500;
constexpr std::int64_t kMostRows = 5000;
constexpr std::int64_t kTableRows = 10;
constexpr double kBarRaceMs = 12000;

// Double quotes make the name an SQL identifier, so a column called Unit price works despite its
// space. resolve passes names that come from the dataset's own columns.
std::string columnSQL(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A wrong name fails here with a sentence naming the dataset, before any SQL is built from it.
const ColumnSummary& columnOf(const Dataset& dataset, const std::string& name) {
  if (const ColumnSummary* c = dataset.column(name)) return *c;
  throw ToolError("No column \"" + name + "\" in " + dataset.name + ". describe_dataset lists its columns.");
}

std::string aggregateOf(ChartSpec::Aggregate aggregate, const std::optional<std::string>& y) {
  // COUNT(*) counts rows, including those where y is null, and it is also the measure when no y
  // column was given.
  if (!y || aggregate == ChartSpec::Aggregate::count) return "COUNT(*)";
  switch (aggregate) {
    case ChartSpec::Aggregate::avg:
      return "AVG(" + columnSQL(*y) + ")";
    case ChartSpec::Aggregate::min:
      return "MIN(" + columnSQL(*y) + ")";
    case ChartSpec::Aggregate::max:
      return "MAX(" + columnSQL(*y) + ")";
    case ChartSpec::Aggregate::none:
      // No aggregate means the bare column, which the plain chart query in resolve pairs with a
      // SELECT that has no GROUP BY.
      return columnSQL(*y);
    default:
      return "SUM(" + columnSQL(*y) + ")";
  }
}

std::string orderOf(ChartSpec::Sort sort, std::string_view label, std::string_view value) {
  switch (sort) {
    case ChartSpec::Sort::asc:
      return " ORDER BY " + std::string(value) + " ASC";
    case ChartSpec::Sort::desc:
      return " ORDER BY " + std::string(value) + " DESC";
    case ChartSpec::Sort::x:
      return " ORDER BY " + std::string(label) + " ASC";
    default:
      // Without a sort the clause is empty and the rows come in whatever order the database gives
      // them.
      return "";
  }
}

std::string textOf(const QueryValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    // Dumping through Json gives the short form of a double: 2.5 reads "2.5", where std::to_string
    // would give "2.500000".
    Json j = *d;
    return j.dump();
  }
  return "";
}

double numberOf(const QueryValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  // NaN and infinity have no JSON number, so they are drawn as 0.
  if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? *d : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    try {
      // std::stod reads a leading number, so "12 kg" gives 12. Text such as "n/a" throws and falls
      // through to 0.
      return std::stod(*s);
    } catch (const std::exception&) {
    }
  }
  return 0;
}

// The first column as labels, every other as a series named by its column.
ChartData labelled(const QueryResult& r) {
  ChartData d;
  // The series are created from the column names first, so that the row loop can fill them by
  // position: column c goes to series c - 1. Columns (region, sales) with a row (North, 5) give
  // the label North and a series "sales" holding 5. A result with one column yields no series,
  // which resolve rejects.
  for (std::size_t c = 1; c < r.columns.size(); ++c) d.series.push_back({r.columns[c], {}});
  for (const auto& row : r.rows) {
    d.labels.push_back(row.empty() ? std::string() : textOf(row[0]));
    for (std::size_t c = 1; c < row.size(); ++c) d.series[c - 1].values.push_back(numberOf(row[c]));
  }
  return d;
}

// Rows of (label, key, value) as one series per key over the labels in order of
// first appearance.
ChartData pivoted(const QueryResult& r, bool keysArePeriods) {
  ChartData d;
  std::vector<std::string> keys;
  std::map<std::string, std::size_t> labelAt, keyAt;
  // Cells are kept by (label index, key index) until all rows are read, because the number of
  // labels, and so the length of each series, is not known before then.
  std::map<std::pair<std::size_t, std::size_t>, double> cell;
  for (const auto& row : r.rows) {
    if (row.size() < 3) continue;
    const std::string label = textOf(row[0]), key = textOf(row[1]);
    // The map's size is read before the insertion, so the first label gets index 0, the next 1,
    // matching its position in d.labels. Keys are numbered the same way.
    if (!labelAt.contains(label)) labelAt.emplace(label, labelAt.size()), d.labels.push_back(label);
    if (!keyAt.contains(key)) keyAt.emplace(key, keyAt.size()), keys.push_back(key);
    // If a label and key pair comes twice, the later row wins.
    cell[{labelAt[label], keyAt[key]}] = numberOf(row[2]);
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Each series starts as zeros, one per label, so a missing pair draws as 0. Rows (A, 2020, 5),
    // (B, 2020, 3), (B, 2021, 4) give labels A, B and the series 2020 = [5, 3] and 2021 = [0, 4].
    ChartData::Series s{keys[k], std::vector<double>(d.labels.size(), 0)};
    for (std::size_t l = 0; l < d.labels.size(); ++l)
      if (const auto it = cell.find({l, k}); it != cell.end()) s.values[l] = it->second;
    d.series.push_back(std::move(s));
  }
  // The periods follow first appearance in the rows, so the query must return them in time order.
  // The bar race query does this with ORDER BY 2.
  if (keysArePeriods) d.periods = keys;
  return d;
}

}  // namespace

std::string_view symbolName(ChartType type) {
  static constexpr std::pair<ChartType, std::string_view> kSymbols[] = {
      {ChartType::bar, "chart.bar"},
      {ChartType::line, "chart.xyaxis.line"},
      {ChartType::area, "chart.line.uptrend.xyaxis"},
      {ChartType::pie, "chart.pie"},
      {ChartType::donut, "circle.dashed"},
      {ChartType::scatter, "chart.dots.scatter"},
      {ChartType::barRace, "chart.bar.doc.horizontal"},
      {ChartType::counter, "number"},
      {ChartType::gauge, "gauge.with.needle"},
      {ChartType::map, "map"},
      {ChartType::table, "tablecells"}};
  // A type left out of the table falls back to the bar symbol rather than failing.
  for (const auto& [t, name] : kSymbols)
    if (t == type) return name;
  return "chart.bar";
}

std::string_view displayName(ChartType type) {
  // With no default case, a compiler can warn when a new chart type has no name here. The return
  // after the switch covers a value outside the enum.
  switch (type) {
    case ChartType::bar:
      return "Bar";
    case ChartType::line:
      return "Line";
    case ChartType::area:
      return "Area";
    case ChartType::pie:
      return "Pie";
    case ChartType::donut:
      return "Donut";
    case ChartType::scatter:
      return "Scatter";
    case ChartType::barRace:
      return "Bar race";
    case ChartType::counter:
      return "Big number";
    case ChartType::gauge:
      return "Gauge";
    case ChartType::map:
      return "Map";
    case ChartType::table:
      return "Table";
  }
  return "Chart";
}

ChartSpec decode(const Json& value) {
  try {
    if (!value.is_object()) throw Error("a spec is a JSON object");
    Json given = value;
    // Callers write the duration as duration_ms; a single y may come as text.
    if (const auto d = given.find("duration_ms"); d != given.end() && !given.contains("durationMs"))
      given["durationMs"] = *d;
    // ChartSpec holds y as a list, so a single name "sales" becomes ["sales"] before fromJson sees
    // it.
    if (const auto y = given.find("y"); y != given.end() && y->is_string()) *y = Json::array({*y});
    // A null or text duration is refused here, after the snake_case value has been copied over, so
    // both spellings get the same check.
    if (const auto d = given.find("durationMs");
        d != given.end() && (!d->is_number() || !std::isfinite(d->get<double>())))
      throw Error("duration_ms is a number of milliseconds");
    ChartSpec spec = ChartSpec::fromJson(given);
    // A bar race gets 12 seconds only when the caller gave no duration; an explicit one is kept
    // whatever its length.
    if (!given.contains("durationMs") && spec.type == ChartType::barRace) spec.durationMs = kBarRaceMs;
    return spec;
  } catch (const std::exception& e) {
    throw ToolError("The chart spec doesn't read: " + std::string(e.what()));
  }
}

Resolved resolve(const ChartSpec& asked, const DataLibrary& library) {
  Resolved out;
  out.spec = asked;
  ChartSpec& spec = out.spec;
  if (!spec.dataset) {
    // Inline values are used as given and leave dataset and sql unset. save then refuses the
    // chart, and dataVisible lets it through.
    if (!spec.values) throw ToolError("Pass `dataset` (describe_dataset lists them) or inline `values`.");
    out.data = *spec.values;
    return out;
  }
  // dataset below refers into this optional, which therefore has to outlive it.
  auto found = library.find(*spec.dataset);
  if (!found) throw ToolError("No dataset \"" + *spec.dataset + "\". describe_dataset lists them.");
  const Dataset& dataset = *found;
  // From here on the spec names the dataset by id, and that is what save writes.
  spec.dataset = dataset.id;
  // A missing limit gives 12, 0 gives 1 and 9000 gives 5000.
  const std::int64_t limit = std::clamp<std::int64_t>(spec.limit.value_or(kDefaultLimit), 1, kMostRows);
  std::string sql;
  bool pivot = false, total = false;
  const bool table = spec.type == ChartType::table, scatter = spec.type == ChartType::scatter;
  // The caller's own SQL replaces the query building below: x, y, sort and limit are not applied
  // to it, and pivot and total stay false, so its first column becomes the labels unless the chart
  // is a table.
  if (spec.sql) {
    sql = *spec.sql;
  } else {
    std::optional<std::string> x, y, series, time;
    if (spec.x) x = columnOf(dataset, *spec.x).name;
    // The first y column is the measure for the chart queries; the table branch goes through the
    // whole list.
    if (!spec.y.empty()) y = columnOf(dataset, spec.y.front()).name;
    if (spec.series) series = columnOf(dataset, *spec.series).name;
    if (spec.time) time = columnOf(dataset, *spec.time).name;
    if (y) {
      const ColumnSummary& measure = columnOf(dataset, *y);
      // The column's unit fills in only what the spec left empty, so a prefix chosen by the caller
      // stays.
      if (spec.prefix.empty()) spec.prefix = measure.prefix;
      if (spec.suffix.empty()) spec.suffix = measure.suffix;
    }
    const std::string value = aggregateOf(spec.aggregate, y);
    if (table) {
      std::vector<std::string> names;
      if (x) names.push_back(columnSQL(*x));
      for (const auto& c : spec.y) names.push_back(columnSQL(columnOf(dataset, c).name));
      // A table that names no columns shows all of the dataset's columns.
      if (names.empty())
        for (const auto& c : dataset.columns) names.push_back(columnSQL(c.name));
      std::string list;
      for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
      // Sorting by x uses the first column and asc or desc the last: city, pop, area with desc
      // orders by area. Without a limit a table takes 10 rows.
      sql = "SELECT " + list + " FROM data" + orderOf(spec.sort, names.front(), names.back()) + " LIMIT " +
            std::to_string(spec.limit.value_or(kTableRows));
    } else if (scatter) {
      if (!x || !y) throw ToolError("A scatter chart needs `x` and `y` columns.");
      // Rows with a null coordinate are left out, since numberOf would otherwise place them at 0.
      // The cap is 5000 points, not the default 12 of other charts.
      sql = "SELECT " + columnSQL(*x) + ", " + columnSQL(*y) + " FROM data WHERE " + columnSQL(*x) +
            " IS NOT NULL AND " + columnSQL(*y) + " IS NOT NULL LIMIT " + std::to_string(kMostRows);
    } else if (!x && !time) {
      // The label is added below: a literal column would read as a row's own value
      // to the rows rule, and a total of every row shows no row.
      sql = "SELECT " + value + " AS value FROM data";
      // Tells the result step to take the single value and add the label "Total" itself.
      total = true;
    } else if (spec.type == ChartType::barRace) {
      if (!time || !x) throw ToolError("A bar race needs a `time` column and a category `x`.");
      // 1 and 2 are positions in the SELECT list. Ordering by the time column first is what puts
      // pivoted's keys, and so the race's periods, in time order.
      sql =
          "SELECT " + columnSQL(*x) + ", " + columnSQL(*time) + ", " + value + " FROM data GROUP BY 1, 2 ORDER BY 2, 1";
      pivot = true;
    } else if (series) {
      // Dereferencing time is valid because the branch for neither x nor time came earlier.
      const std::string label = columnSQL(x ? *x : *time);
      // One row per label and series key, ordered by label, so pivoted meets the labels in
      // ascending order. The cap counts these pairs, not labels.
      sql = "SELECT " + label + ", " + columnSQL(*series) + ", " + value + " FROM data GROUP BY 1, 2 ORDER BY 1" +
            " LIMIT " + std::to_string(kMostRows);
      pivot = true;
    } else {
      const std::string label = columnSQL(x ? *x : *time);
      // Without x the label is the time column. Such charts, lines and areas read along the axis,
      // so their default order is by label instead of by value.
      const bool overTime = !x || spec.type == ChartType::line || spec.type == ChartType::area;
      // Raw rows keep the chart's limit and have no GROUP BY. Grouped rows default to largest
      // first: a bar chart of summed sales by region runs GROUP BY 1 ORDER BY value DESC LIMIT 12,
      // the twelve biggest regions. Along an axis the order is by label and the cap is 500.
      if (spec.aggregate == ChartSpec::Aggregate::none)
        sql = "SELECT " + label + ", " + value + " AS value FROM data" +
              orderOf(overTime ? ChartSpec::Sort::x : spec.sort, label, "value") + " LIMIT " + std::to_string(limit);
      else
        sql = "SELECT " + label + ", " + value + " AS value FROM data GROUP BY 1" +
              orderOf(spec.sort == ChartSpec::Sort::none ? (overTime ? ChartSpec::Sort::x : ChartSpec::Sort::desc)
                                                         : spec.sort,
                      "1", "value") +
              " LIMIT " + std::to_string(overTime ? kMostLabels : limit);
    }
  }
  const QueryResult r = library.query(dataset, sql, std::max(kMostRows, limit));
  // An empty result stops here, so the reshaping below can count on a first row.
  if (r.rows.empty()) throw ToolError("The query returned nothing to draw: " + sql);
  if (table) {
    ChartData d;
    // Headings come from the result, not the spec, so a table made by the caller's own SQL has
    // them too.
    d.columns = r.columns;
    d.cells.emplace();
    for (const auto& row : r.rows) {
      std::vector<std::string> line;
      for (const auto& v : row) line.push_back(textOf(v));
      d.cells->push_back(std::move(line));
    }
    out.data = std::move(d);
  } else if (scatter && !spec.sql) {
    // A scatter keeps x as numbers in xs. One made by the caller's own SQL goes through labelled
    // instead, where x becomes label text.
    ChartData d;
    d.xs.emplace();
    d.series.push_back({r.columns.size() > 1 ? r.columns[1] : "y", {}});
    for (const auto& row : r.rows) {
      d.xs->push_back(numberOf(row[0]));
      d.series[0].values.push_back(row.size() > 1 ? numberOf(row[1]) : 0);
    }
    out.data = std::move(d);
  } else if (total) {
    out.data.labels = {"Total"};
    out.data.series = {{"value", {r.rows.front().empty() ? 0 : numberOf(r.rows.front().front())}}};
  } else {
    out.data = pivot ? pivoted(r, spec.type == ChartType::barRace) : labelled(r);
  }
  // A table carries its content in cells and has no series, so it is exempt.
  if (out.data.series.empty() && !table)
    throw ToolError("The query returned nothing to draw: it needs a label column and at least one number column.");
  // Set together at the end: dataVisible judges this exact SQL against this dataset.
  out.dataset = dataset;
  out.sql = sql;
  return out;
}

// The id becomes part of a file name. Neither a dot nor a slash passes, so it cannot name another
// folder. Explicit ASCII ranges keep the answer independent of the locale.
bool isChartID(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string save(const Resolved& chart, const DataLibrary& library) {
  if (!chart.dataset) throw ToolError("A saved chart belongs to a dataset.");
  std::string id;
  // The id is the first 12 characters of a UUID with its dashes dropped: 550e8400-e29b-... gives
  // 550e8400e29b, which isChartID accepts.
  for (char c : randomUUID())
    if (c != '-' && id.size() < 12) id += c;
  // load and list build this same path, so folder and file name have to change in all three
  // together.
  const fs::path folder = library.folder() / chart.dataset->id / "charts";
  fs::create_directories(folder);
  // The id is stored inside the file as well because list reads it from there, not from the file
  // name.
  writeFileAtomically(folder / ("chart-" + id + ".json"),
                      Json{{"id", id}, {"spec", chart.spec.toJson()}}.dump(2) + "\n");
  return id;
}

std::optional<ChartSpec> load(std::string_view id, const DataLibrary& library) {
  // Checked before the id is joined into a path.
  if (!isChartID(id)) return std::nullopt;
  for (const Dataset& dataset : library.list()) {
    const fs::path file = library.folder() / dataset.id / "charts" / ("chart-" + std::string(id) + ".json");
    std::error_code missing;
    // The error_code overload turns a missing folder into "not here", so the search moves on to
    // the next dataset instead of throwing.
    if (!fs::is_regular_file(file, missing)) continue;
    try {
      return ChartSpec::fromJson(parseJson(readFile(file, ReadBounds(1'000'000))).at("spec"));
    } catch (const std::exception&) {
      // A file that exists but does not parse ends the search with none; later datasets are not
      // tried.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<Saved> list(const Dataset& dataset, const DataLibrary& library) {
  std::vector<Saved> out;
  const fs::path folder = library.folder() / dataset.id / "charts";
  std::error_code ignored;
  // A dataset with no charts folder sets the error code and gives an end iterator, so the list is
  // empty.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("chart-") || !name.ends_with(".json")) continue;
    // A damaged chart file is skipped and the others are still listed.
    try {
      const Json saved = parseJson(readFile(entry.path(), ReadBounds(1'000'000)));
      out.push_back({saved.at("id").get<std::string>(), ChartSpec::fromJson(saved.at("spec"))});
    } catch (const std::exception&) {
    }
  }
  // Directory iteration has no defined order; sorting by id text makes the result repeatable.
  std::ranges::sort(out, {}, &Saved::id);
  return out;
}

bool dataVisible(const Resolved& chart, const DataLibrary& library) {
  if (!chart.dataset) return true;
  if (!chart.sql || chart.dataset->shareRows) return true;
  // These two draw values as they stand in rows, so they are refused whoever wrote the SQL.
  if (chart.spec.type == ChartType::scatter || chart.spec.type == ChartType::table) return false;
  if (chart.spec.aggregate == ChartSpec::Aggregate::none) return false;
  try {
    // For the remaining charts the library decides on the SQL itself, and a check that throws
    // counts as not visible.
    return library.allowsQuery(*chart.dataset, *chart.sql);
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The __NAME__ marks are filled in by page, each escaped for its place: the variables sit in a
// single-quoted attribute, the params inside a script element. The data-var-text names must match
// the variable ids that page writes.
constexpr std::string_view kPage =
    "<!doctype html>\n"
    "<html lang=\"en\" data-composition-variables='__VARIABLES__'>\n"
    "<head><meta charset=\"utf-8\"><style>\n"
    "  html, body { margin: 0; background: transparent; }\n"
    "  #root { position: relative; width: 100%; height: 100%; overflow: hidden; font-family: Inter, -apple-system, "
    "system-ui, sans-serif; }\n"
    "  svg { position: absolute; inset: 0; width: 100%; height: 100%; }\n"
    "  .head { position: absolute; left: 8.3vw; right: 5vw; top: 6vh; color: __TEXT__; }\n"
    "  .title { font-size: 5.2vmin; font-weight: 800; letter-spacing: -0.02em; line-height: 1.05; }\n"
    "  .sub { margin-top: 1.2vmin; font-size: 2.4vmin; font-weight: 500; opacity: .72; }\n"
    "</style></head>\n"
    "<body>\n"
    "<div id=\"root\" data-composition-id=\"data-chart\" data-width=\"1920\" data-height=\"1080\" "
    "data-duration=\"__DURATION__\">\n"
    "  <svg id=\"chart\"></svg>\n"
    "  <div class=\"head\"><div class=\"title\" data-var-text=\"title\">__TITLE__</div>"
    "<div class=\"sub\" data-var-text=\"subtitle\">__SUBTITLE__</div></div>\n"
    "</div>\n"
    "<script>window.__bvChart = __PARAMS__;</script>\n"
    "<script>\n"
    "__SCRIPT__\n"
    "</script>\n"
    "</body></html>";

std::string strictDump(const Json& j, const std::string& fallback) {
  try {
    // The strict handler throws on text that is not valid UTF-8, and the fallback then replaces
    // the whole value, not just the bad string.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

std::string page(const ChartSpec& spec, const ChartData& data) {
  // Loaded on the first call and kept for the life of the process. If the resource is missing the
  // script is empty.
  static const std::string script = CompositionD3::resourceText("data-chart", "js").value_or("");
  Json payload{{"spec", spec.toJson()}, {"data", data.toJson()}};
  const std::string params = strictDump(payload, "{}");
  const std::string variables = strictDump(
      Json::array({Json{{"id", "title"}, {"type", "string"}, {"label", "Title"}, {"default", spec.title}},
                   Json{{"id", "subtitle"}, {"type", "string"}, {"label", "Subtitle"}, {"default", spec.subtitle}}}),
      "[]");
  const bool light = spec.theme == ChartSpec::Theme::light;
  // The ampersand is replaced first; the other way round, the & of &#39; would be escaped again.
  // In the params "</" becomes "<\/", which JSON reads as the same text, so a title containing
  // </script> does not end the script element. The duration goes from milliseconds to seconds:
  // 12000 becomes 12.
  return fillPlaceholders(kPage, {{"__VARIABLES__", replaceEvery(replaceEvery(variables, "&", "&amp;"), "'", "&#39;")},
                                  {"__DURATION__", durationText(spec.durationMs / 1000)},
                                  {"__TITLE__", escapedForHtml(spec.title)},
                                  {"__SUBTITLE__", escapedForHtml(spec.subtitle)},
                                  {"__TEXT__", light ? "#1d2230" : "#f4f6fb"},
                                  {"__PARAMS__", replaceEvery(params, "</", "<\\/")},
                                  {"__SCRIPT__", script}});
}

}  // namespace brevanto::DataCharts
