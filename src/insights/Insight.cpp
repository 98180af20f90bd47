/*
 * Turns a dataset's column summaries and a few SQL statements into short weighted findings, each
 * with a chart that shows it. Columns first get roles (time, measure, category, rate, country)
 * from their type, name and value ranges; compute then lets a Finder run its statements through
 * the caller's runner, collects what each step finds, sorts by weight and cuts to the limit.
 * suggestedCharts takes those findings and adds race, table and map charts worked out from the
 * roles, without running a statement. Column pointers passed between these steps point into the
 * dataset, which must stay alive and unchanged meanwhile.
 */
#include "insights/Insight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <unicode/numfmt.h>
#include <nlohmann/json.hpp>

#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "maps/MapBeats.h"

namespace brevanto {

namespace {

// One table serves both directions, so the name toJson writes is the name fromJson reads. A new
// kind needs a row here: without one rawValue gives an empty name, which fromJson refuses.
// Renaming an entry makes JSON saved under the old name unreadable.
constexpr std::pair<Insight::Kind, std::string_view> kKinds[] = {{Insight::Kind::headline, "headline"},
                                                                 {Insight::Kind::trend, "trend"},
                                                                 {Insight::Kind::change, "change"},
                                                                 {Insight::Kind::top, "top"},
                                                                 {Insight::Kind::share, "share"},
                                                                 {Insight::Kind::outlier, "outlier"},
                                                                 {Insight::Kind::correlation, "correlation"}};

const std::string kMinus = "\u2212";

// The format must take exactly one double. Text longer than 63 characters is cut, since snprintf
// stops at the buffer's end and still terminates it.
std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Half away from zero, grouped as the person's locale groups.
std::string groupedInteger(double value) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
  // Where ICU can't supply a formatter the number is still printed, without grouping.
  if (U_FAILURE(status) || !format) return printed("%.0f", value);
  format->setMaximumFractionDigits(0);
  format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
  icu::UnicodeString text;
  format->format(value, text);
  return toUtf8(text);
}

// Accepts an optional sign and digits with at most one point, and the whole text must match:
// "1999", "-3.5" and ".5" pass, while "1e3", "1,000", "." and the empty text fail.
// isTimeLikeColumn relies on this before it hands the text to strtod.
bool plainDecimal(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  }
  return digits && i == text.size();
}

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

// A cell's number; an infinite or undefined value is none, so no finding is made of it.
std::optional<double> numberOf(const QueryValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
  if (const auto* s = std::get_if<std::string>(&v))
    if (const auto n = parseNumber(*s)) return n->value;
  // Null and text that doesn't parse end here too. Callers choose what that means: headline and
  // outliers drop the value, while the grouped findings count it as 0.
  return std::nullopt;
}

std::string textOf(const QueryValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return formatDataNumber(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Makes a column name a quoted SQL identifier, doubling each quote inside it, so a"b becomes
// "a""b". Every column name put into a statement has to pass through here, or a space or quote in
// it would break the statement.
std::string quoted(const ColumnSummary& column) {
  std::string out = "\"";
  for (char c : column.name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

ChartSpec startingChart(ChartType type, std::string title, std::vector<std::string> y) {
  ChartSpec c;
  c.type = type;
  c.title = std::move(title);
  c.y = std::move(y);
  return c;
}

std::string lower(std::string_view text) { return lowercased(text); }

// Small ratios keep one decimal and those from 10 up have none: 3.46 gives 3.5× and 12.4 gives
// 12×.
std::string ratioText(double ratio) { return printed(ratio >= 10 ? "%.0f" : "%.1f", ratio) + "\u00D7"; }

std::string grouped(std::int64_t value) { return groupedInteger(double(value)); }

}  // namespace

std::string_view rawValue(Insight::Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return {};
}

std::optional<Insight::Kind> insightKindNamed(std::string_view text) {
  for (const auto& [k, name] : kKinds)
    if (name == text) return k;
  return std::nullopt;
}

Json Insight::toJson() const {
  return Json{{"id", id},         {"kind", rawValue(kind)},  {"title", title},
              {"detail", detail}, {"chart", chart.toJson()}, {"weight", weight}};
}

Insight Insight::fromJson(const Json& json) {
  requireObject(json);
  Insight i;
  i.id = readRequired<std::string>(json, "id");
  const auto kind = insightKindNamed(readRequired<std::string>(json, "kind"));
  // A name outside kKinds is an error rather than a default, so a damaged record is refused whole.
  if (!kind) throw Error("The insight's kind is not one of its kinds.");
  i.kind = *kind;
  i.title = readRequired<std::string>(json, "title");
  i.detail = readRequired<std::string>(json, "detail");
  const Json* chart = findKey(json, "chart");
  // A null chart counts as a missing one. This check also has to come before the dereference
  // below.
  if (!chart || chart->is_null()) throw Error("The insight has no chart.");
  i.chart = ChartSpec::fromJson(*chart);
  i.weight = readRequired<double>(json, "weight");
  return i;
}

// ---- column roles ----

bool Insight::isTimeLikeColumn(const ColumnSummary& c) {
  // The minimum and maximum are optional text, so both must be present and read as plain numbers
  // before the range test below converts them. A single distinct value can't form a series.
  if (c.type != ColumnType::integer || c.distinct < 2 || !c.min || !c.max || !plainDecimal(*c.min) ||
      !plainDecimal(*c.max))
    return false;
  for (const char* w : {"year", "yr", "period", "season", "month", "week", "quarter"})
    if (contains(c.name, w)) return true;
  // With no hint in the name, the values must look like years: a column running from 1987 to 2024
  // qualifies, one from 0 to 2024 does not. The limit of 200 distinct values goes with that range.
  return c.distinct <= 200 && std::strtod(c.min->c_str(), nullptr) >= 1900 &&
         std::strtod(c.max->c_str(), nullptr) <= 2100;
}

const ColumnSummary* Insight::timeColumn(const Dataset& d) {
  // Real date columns are searched first, so a date column wins over a year-like integer even when
  // it stands later in the dataset. The pointer returned points into d.columns.
  for (const ColumnSummary& c : d.columns)
    if (c.type == ColumnType::date && c.distinct >= 2) return &c;
  for (const ColumnSummary& c : d.columns)
    if (isTimeLikeColumn(c)) return &c;
  return nullptr;
}

std::vector<const ColumnSummary*> Insight::measureColumns(const Dataset& d) {
  const ColumnSummary* time = timeColumn(d);
  std::vector<const ColumnSummary*> out;
  const auto endsWith = [](const std::string& s, std::string_view e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
  };
  for (const ColumnSummary& c : d.columns) {
    if (c.type != ColumnType::integer && c.type != ColumnType::number) continue;
    // The column chosen as time is left out, otherwise a year would be summed and compared as if
    // it were an amount.
    if (time && c.name == time->name) continue;
    // Numbers that identify rather than measure are dropped by name, and so is a constant column,
    // which has nothing to compare. The names are matched in lower case exactly as written here.
    if (c.distinct < 2 || c.name == "id" || endsWith(c.name, "_id") || endsWith(c.name, "_code") || c.name == "zip")
      continue;
    out.push_back(&c);
  }
  return out;
}

bool Insight::isCategoryColumn(const ColumnSummary& c, const Dataset& d) {
  // The last test refuses a column whose values differ in every row, since grouping by it would
  // group nothing: 50 names over 50 rows fail, 49 pass. The floor of 3 lets a two-row dataset keep
  // a column with two values.
  return c.type == ColumnType::text && c.distinct >= 2 && c.distinct <= 60 &&
         c.distinct < std::max<std::int64_t>(3, d.rowCount);
}

bool Insight::isRateColumn(const ColumnSummary& c) {
  // Decides between AVG and SUM for a measure throughout the findings, because adding up rates or
  // averages gives a number without meaning. It also rules out share findings.
  return c.suffix == "%" || contains(c.name, "rate") || contains(c.name, "pct") || contains(c.name, "avg");
}

bool Insight::isCountryColumn(const ColumnSummary& c) {
  if (c.type != ColumnType::text || c.distinct <= 2) return false;
  for (const char* w : {"country", "nation", "state", "region_name"})
    if (contains(c.name, w)) return true;
  // When the name gives no hint, the values decide. A value present in both lists counts twice, in
  // the hits and in the total alike.
  std::vector<std::string> candidates;
  for (const auto& t : c.top) candidates.push_back(t.value);
  for (const auto& s : c.samples) candidates.push_back(s);
  if (candidates.size() < 3) return false;
  const auto& table = MapBeats::countryTable();
  std::size_t hits = 0;
  for (const std::string& v : candidates) hits += table.count(foldedForLookup(v));
  // At least two thirds must be known countries, tested in whole numbers to avoid division. Of
  // five candidates four are needed: 3 * 4 = 12 reaches 10, while 3 * 3 = 9 does not.
  return 3 * hits >= 2 * candidates.size();
}

const ColumnSummary* Insight::countryColumn(const Dataset& d) {
  for (const ColumnSummary& c : d.columns)
    if (isCountryColumn(c)) return &c;
  return nullptr;
}

const ColumnSummary* Insight::firstColumn(std::string_view otherThan,
                                          const std::vector<const ColumnSummary*>& columns) {
  for (const ColumnSummary* c : columns)
    if (c->name != otherThan) return c;
  return nullptr;
}

// ---- rows ----

bool Insight::allNonNegative(const std::vector<std::vector<QueryValue>>& rows) {
  // Looks at the second cell of each row, where the grouped statements put their aggregate. Short
  // rows and cells without a number don't count against the result.
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    const QueryValue& v = row[1];
    // The cell is read here rather than with numberOf, which turns an undefined double into none;
    // that would let NaN slip past the check below.
    std::optional<double> n;
    if (const auto* i = std::get_if<std::int64_t>(&v))
      n = double(*i);
    else if (const auto* d = std::get_if<double>(&v))
      n = *d;
    else if (const auto* s = std::get_if<std::string>(&v)) {
      if (const auto p = parseNumber(*s)) n = p->value;
    }
    if (n && (std::isnan(*n) || *n < 0)) return false;
  }
  return true;
}

std::string Insight::describeRow(const std::vector<QueryValue>& row, const ColumnSummary& column) {
  const std::string label = row.empty() ? std::string() : textOf(row[0]);
  // A missing or unreadable value is described as 0, so the row keeps its place in the list.
  const double value = row.size() > 1 ? numberOf(row[1]).value_or(0) : 0;
  return label + " " + formatCompactNumber(value, column.prefix, column.suffix, 0, true);
}

std::vector<std::string> Insight::describeRows(const std::vector<std::vector<QueryValue>>& rows,
                                               const ColumnSummary& column) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(describeRow(row, column));
  return out;
}

// ---- numbers ----

std::string Insight::compactDecimal(double value) {
  // Three digits before the point are enough without a decimal, and a trailing ".0" is removed:
  // 123.4 gives "123", 12.34 gives "12.3" and 12 gives "12".
  std::string text = printed(value >= 100 ? "%.0f" : "%.1f", value);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

std::string Insight::formatPercent(double fraction) {
  const double p = fraction * 100;
  // Rounding happens before printing because printf may send an exact half to the even neighbour.
  // A fraction of 0.125 is 12.5, rounds to 13 and gives "13%"; 0.034 keeps its decimal as "3.4%".
  // Callers pass a magnitude and write the sign or direction themselves.
  const double r = std::round(p);
  if (!std::isfinite(p)) return "%";
  return (p >= 10 || p == r ? printed("%.0f", r) : printed("%.1f", p)) + "%";
}

std::optional<double> Insight::quantile(std::vector<double> values, double q) {
  // The values arrive as a copy, so sorting leaves the caller's order alone; outlierIndices
  // depends on that for its indices. An empty list has no quantile, and q must lie between 0 and 1
  // to stay within the list.
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // The position may fall between two values, which are then blended: for 1, 2, 3, 4 and q = 0.5
  // it is 1.5, giving 2 + 0.5 * (3 - 2) = 2.5.
  const double pos = double(values.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const auto hi = static_cast<std::size_t>(std::ceil(pos));
  return values[lo] + (pos - double(lo)) * (values[hi] - values[lo]);
}

std::vector<std::size_t> Insight::outlierIndices(const std::vector<double>& values, double threshold) {
  // Four values or fewer say too little about what is usual. The return also guarantees that both
  // quantiles below have a value to dereference.
  if (values.size() <= 4) return {};
  const double m = *quantile(values, 0.5);
  std::vector<double> deviations;
  for (double v : values) deviations.push_back(std::fabs(v - m));
  // Distance is measured by the median of the deviations, which one extreme value barely moves,
  // unlike a standard deviation. It is 0 when more than half of the values are equal; nothing is
  // reported then, as the score would divide by zero.
  const double mad = *quantile(deviations, 0.5);
  if (!(mad > 0)) return {};
  std::vector<std::size_t> out;
  // For 10, 11, 12, 13, 50 the median is 12 and the median deviation 1, so 50 scores 38 * 0.6745 =
  // 25.6 and passes a threshold of 3.5, while 10 scores 1.3. The factor puts the score on the
  // scale of standard deviations for normally distributed data.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::fabs((values[i] - m) * 0.6745 / mad) > threshold) out.push_back(i);
  return out;
}

std::optional<double> Insight::pearson(const std::vector<double>& xs, const std::vector<double>& ys) {
  // Values pair up by position, and a longer list's extra values are ignored.
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 3) return std::nullopt;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += xs[i], my += ys[i];
  mx /= double(n);
  my /= double(n);
  double cov = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    cov += (xs[i] - mx) * (ys[i] - my);
    sx += (xs[i] - mx) * (xs[i] - mx);
    sy += (ys[i] - my) * (ys[i] - my);
  }
  // A list without variation has no correlation, and dividing by its zero spread would give NaN.
  if (!(sx > 0 && sy > 0)) return std::nullopt;
  // Two separate roots keep the divisor in range where the product of two large sums could
  // overflow.
  return cov / (std::sqrt(sy) * std::sqrt(sx));
}

void Insight::sortByWeight(std::vector<Insight>& insights) {
  // Heaviest first, with equal weights ordered by id, so the same findings come out in the same
  // order whatever order they were found in.
  std::stable_sort(insights.begin(), insights.end(), [](const Insight& a, const Insight& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.id < b.id;
  });
}

std::vector<ChartSpec> Insight::uniqueCharts(const std::vector<ChartSpec>& charts) {
  std::vector<ChartSpec> out;
  std::vector<std::string> keys;
  for (const ChartSpec& c : charts) {
    // Two charts count as the same when type, x, y and time agree; title, subtitle and values are
    // not compared. The first one stays, so the order of the input matters. A headline and a
    // change for one measure are both counters without x or time, so just the one listed earlier
    // survives.
    std::string key = std::string(rawValue(c.type)) + "|" + c.x.value_or("") + "|";
    for (const std::string& y : c.y) key += y;
    key += "|" + c.time.value_or("");
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    out.push_back(c);
  }
  return out;
}

std::string formatCompactNumber(double value, std::string_view prefix, std::string_view suffix, int decimals,
                                bool compact) {
  // The size is formatted without its sign, which goes back in front of the prefix at the end:
  // -1500000 with the prefix $ reads −$1.5M rather than $−1.5M.
  const double a = std::fabs(value);
  std::string number;
  if (compact) {
    // Thousands are shortened from 10,000 up, so 12345 becomes 12.3K while 9999 is written out in
    // full. Below 100 a whole number stays whole and a fraction keeps its decimals: 42, 42.5,
    // 0.50. The decimals argument has no effect in this branch.
    if (a >= 1e9)
      number = Insight::compactDecimal(a / 1e9) + "B";
    else if (a >= 1e6)
      number = Insight::compactDecimal(a / 1e6) + "M";
    else if (a >= 1e4)
      number = Insight::compactDecimal(a / 1e3) + "K";
    else if (a >= 100 || a == std::trunc(a))
      number = groupedInteger(std::round(a));
    else
      number = printed(a < 10 ? "%.2f" : "%.1f", a);
  } else {
    char format[16];
    // Builds a format such as "%.2f". Clamping the count keeps it valid and short enough for the
    // array.
    std::snprintf(format, sizeof format, "%%.%df", std::clamp(decimals, 0, 12));
    number = printed(format, a);
  }
  return (value < 0 ? kMinus : std::string()) + std::string(prefix) + number + std::string(suffix);
}

// ---- the pass ----

namespace {

// The findings of one dataset as they are worked out: its columns by role, the
// statements run over it, and what each kind of finding found.
struct Finder {
  // Both are references to compute's arguments, so a Finder must not outlive that call.
  const Dataset& dataset;
  const Insight::QueryRunner& run;
  // headline and groups read the first measure without a check, so compute returns before calling
  // them when this is empty.
  std::vector<const ColumnSummary*> measures;
  std::vector<const ColumnSummary*> categories;
  // Null when the dataset has no time column; timeSeries dereferences it and may run only when it
  // is set.
  const ColumnSummary* time = nullptr;
  std::vector<Insight> found;

  // The answer, or none where the statement fails.
  std::optional<QueryResult> ask(const std::string& sql) const {
    // A statement that fails costs just its own finding, and the rest of the pass goes on.
    try {
      return run(sql);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  static bool averaged(const ColumnSummary& m) { return Insight::isRateColumn(m); }
  static std::string agg(const ColumnSummary& m) { return std::string(averaged(m) ? "AVG" : "SUM"); }
  static ChartSpec::Aggregate aggregateOf(const ColumnSummary& m) {
    return averaged(m) ? ChartSpec::Aggregate::avg : ChartSpec::Aggregate::sum;
  }
  static std::string compactOf(double v, const ColumnSummary& m) { return formatCompactNumber(v, m.prefix, m.suffix); }
  // Gives a chart the same aggregate, prefix and suffix as the text of its finding, so the two
  // agree on what the number is.
  ChartSpec withMeasure(ChartSpec c, const ColumnSummary& m) const {
    c.dataset = dataset.id;
    c.aggregate = aggregateOf(m);
    c.prefix = m.prefix;
    c.suffix = m.suffix;
    return c;
  }

  void headline();
  void timeSeries();
  void groups();
  void outliers();
  void pairs();
};

// The first measure's total (or average, for a rate) over every row.
void Finder::headline() {
  const ColumnSummary& m = *measures[0];
  if (const auto r = ask("SELECT " + agg(m) + "(" + quoted(m) + ") FROM data");
      r && !r->rows.empty() && !r->rows[0].empty()) {
    // An aggregate over no values is NULL in SQL, which numberOf reports as none, so no headline
    // is made from it.
    if (const auto v = numberOf(r->rows[0][0])) {
      const std::string word = averaged(m) ? "Average" : "Total";
      found.push_back(Insight{"headline-" + m.name, Insight::Kind::headline,
                              word + " " + lower(m.label) + ": " + compactOf(*v, m),
                              word + " across " + grouped(dataset.rowCount) + " rows",
                              withMeasure(startingChart(ChartType::counter, m.label, {m.name}), m), 0.5});
    }
  }
}

// Each measure over time: its trend from the first period to the last, and the last
// period's change on the one before.
void Finder::timeSeries() {
  for (const ColumnSummary* mp : measures) {
    const ColumnSummary& m = *mp;
    // Ordering by the period is what makes the first and last rows the first and last periods; the
    // trend and the change both rely on it. Rows without a period are left out.
    const auto r = ask("SELECT " + quoted(*time) + ", " + agg(m) + "(" + quoted(m) + ") FROM data WHERE " +
                       quoted(*time) + " IS NOT NULL GROUP BY 1 ORDER BY 1");
    // Three periods are the least that make a trend, and they also guarantee that the last two
    // values read below exist.
    if (!r || r->rows.size() < 3) continue;
    std::vector<std::string> labels;
    std::vector<double> values;
    for (const auto& row : r->rows) {
      labels.push_back(row.empty() ? std::string() : textOf(row[0]));
      values.push_back(row.size() > 1 ? numberOf(row[1]).value_or(0) : 0);
    }
    const std::size_t L = values.size();
    std::size_t peak = 0, low = 0;
    // Strict comparisons keep the earliest period when several share the highest or lowest value.
    for (std::size_t k = 1; k < L; ++k) {
      if (values[k] > values[peak]) peak = k;
      if (values[k] < values[low]) low = k;
    }
    ChartSpec trendChart = withMeasure(
        startingChart(L < 25 ? ChartType::line : ChartType::area, m.label + " by " + lower(time->label), {m.name}), m);
    trendChart.x = time->name;
    trendChart.sort = ChartSpec::Sort::x;
    // No percentage can be taken from a start of zero, so the trend is skipped while the change
    // further down is still tried.
    if (values[0] != 0) {
      // Dividing by the magnitude keeps the direction right for negative starts: from -50 to -25
      // gives 25 / 50 = +0.5, a growth. For 100, 80, 120 the trend is +20% with weight 0.55 + 0.05
      // = 0.6.
      const double change = (values[L - 1] - values[0]) / std::fabs(values[0]);
      found.push_back(Insight{"trend-" + m.name, Insight::Kind::trend,
                              m.label + " " + (change >= 0 ? "grew" : "fell") + " " +
                                  Insight::formatPercent(std::fabs(change)) + " from " + labels[0] + " to " +
                                  labels[L - 1],
                              "Peak " + compactOf(values[peak], m) + " in " + labels[peak] + ", low " +
                                  compactOf(values[low], m) + " in " + labels[low] + ".",
                              trendChart, std::min(0.55 + 0.25 * std::fabs(change), 1.0)});
    }
    const double prev = values[L - 2], last = values[L - 1];
    if (prev != 0) {
      const double c = (last - prev) / std::fabs(prev);
      // Moves under 5% are too small to report. For 80 to 120 the change is +50%, and its weight
      // of 0.95 is capped at 0.9.
      if (std::fabs(c) >= 0.05) {
        ChartSpec counter = withMeasure(startingChart(ChartType::counter, m.label + ", " + labels[L - 1], {m.name}), m);
        counter.subtitle = (c >= 0 ? "+" : kMinus) + Insight::formatPercent(std::fabs(c)) + " vs " + labels[L - 2];
        // The chart carries the last period's value itself, because the aggregate set by
        // withMeasure covers the measure as a whole and not one period.
        ChartData data;
        data.labels = {labels[L - 1]};
        data.series = {ChartData::Series{m.label, {last}}};
        counter.values = data;
        found.push_back(Insight{"change-" + m.name, Insight::Kind::change,
                                labels[L - 1] + ": " + lower(m.label) + " " + (c >= 0 ? "up" : "down") + " " +
                                    Insight::formatPercent(std::fabs(c)) + " on " + labels[L - 2],
                                compactOf(prev, m) + " \u2192 " + compactOf(last, m), counter,
                                std::min(std::fabs(c) + 0.45, 0.9)});
      }
    }
  }
}

// The first measure by each category: the leading group, and its share where the
// groups are few and add up.
void Finder::groups() {
  for (const ColumnSummary* cp : categories) {
    const ColumnSummary& c = *cp;
    const ColumnSummary& m = *measures[0];
    // The descending order puts the leader in row 0 and the runner-up in row 1, which the lines
    // below take for granted.
    const auto r = ask("SELECT " + quoted(c) + ", " + agg(m) + "(" + quoted(m) + ") AS v FROM data WHERE " + quoted(c) +
                       " IS NOT NULL GROUP BY 1 ORDER BY 2 DESC");
    if (!r || r->rows.size() < 2) continue;
    double total = 0;
    for (const auto& row : r->rows) total += row.size() > 1 ? numberOf(row[1]).value_or(0) : 0;
    const double lead = r->rows[0].size() > 1 ? numberOf(r->rows[0][1]).value_or(0) : 0;
    const double next = r->rows[1].size() > 1 ? numberOf(r->rows[1][1]).value_or(0) : 0;
    // A runner-up of zero gives ratio 0, which avoids the division and keeps the ratio out of the
    // title. With 300 against 200 the ratio is 1.5: the title gains ", 1.5× the next" and the
    // weight is 0.5 + 0.125 = 0.625.
    const double ratio = next != 0 ? lead / next : 0;
    const std::string leader = textOf(r->rows[0][0]);
    std::string title = leader + " leads " + lower(m.label) + " by " + lower(c.label);
    if (ratio >= 1.2) title += ", " + ratioText(ratio) + " the next";
    std::vector<std::vector<QueryValue>> first3(r->rows.begin(),
                                                r->rows.begin() + std::min<std::size_t>(3, r->rows.size()));
    std::string detail = "Top: ";
    const auto described = Insight::describeRows(first3, m);
    for (std::size_t i = 0; i < described.size(); ++i) detail += (i ? ", " : "") + described[i];
    ChartSpec bar = withMeasure(startingChart(ChartType::bar, m.label + " by " + lower(c.label), {m.name}), m);
    bar.x = c.name;
    bar.sort = ChartSpec::Sort::desc;
    bar.limit = 10;
    found.push_back(Insight{"top-" + c.name + "-" + m.name, Insight::Kind::top, title, detail, bar,
                            std::min(0.5 + 0.25 * (ratio - 1), 0.95)});
    // A share makes sense just when the parts add up to the whole: averages don't, and a negative
    // group could push the leader past 100%. Six groups at most keep the donut readable. A leader
    // with 300 of 600 has share 0.5 and weight 0.35 + 0.167, about 0.52.
    if (!averaged(m) && total > 0 && r->rows.size() <= 6 && Insight::allNonNegative(r->rows)) {
      const double share = lead / total;
      ChartSpec donut = withMeasure(startingChart(ChartType::donut, "Share of " + lower(m.label), {m.name}), m);
      donut.subtitle = "By " + lower(c.label);
      donut.x = c.name;
      donut.aggregate = ChartSpec::Aggregate::sum;
      found.push_back(Insight{"share-" + c.name + "-" + m.name, Insight::Kind::share,
                              leader + " is " + Insight::formatPercent(share) + " of all " + lower(m.label),
                              std::to_string(r->rows.size()) + " groups", donut, 0.35 + share / 3});
    }
  }
}

// Values of a measure far from its median, when they are few.
void Finder::outliers() {
  for (const ColumnSummary* mp : measures) {
    const ColumnSummary& m = *mp;
    const auto r = ask("SELECT " + quoted(m) + " FROM data WHERE " + quoted(m) + " IS NOT NULL");
    if (!r || r->rows.size() < 8) continue;
    std::vector<double> values;
    // Cells without a number are dropped, so the indices found below refer to this list and not to
    // the rows.
    for (const auto& row : r->rows)
      if (!row.empty())
        if (const auto v = numberOf(row[0])) values.push_back(*v);
    const std::vector<std::size_t> indices = Insight::outlierIndices(values, 3.5);
    const std::size_t k = indices.size(), n = values.size();
    if (k == 0) continue;
    // Many far values mean a wide spread rather than exceptions. Up to nine values allow exactly
    // one outlier; beyond that a tenth, rounded down, so 25 values allow two.
    if (n > 9 ? k > n / 10 : k != 1) continue;
    const double median = *Insight::quantile(values, 0.5);
    // The title names the value farthest from the median on either side, which may be an unusually
    // low one.
    double extreme = values[indices[0]];
    for (std::size_t i : indices)
      if (std::fabs(values[i] - median) > std::fabs(extreme - median)) extreme = values[i];
    ChartSpec scatter = withMeasure(startingChart(ChartType::scatter, m.label + ": unusual values", {m.name}), m);
    scatter.aggregate = ChartSpec::Aggregate::sum;
    // The horizontal axis falls back from another measure to a category, then to time, and stays
    // unset when the dataset has none of them.
    if (const ColumnSummary* other = Insight::firstColumn(m.name, measures))
      scatter.x = other->name;
    else if (!categories.empty())
      scatter.x = categories[0]->name;
    else if (time)
      scatter.x = time->name;
    found.push_back(Insight{"outlier-" + m.name, Insight::Kind::outlier,
                            std::to_string(k) + " unusual " + lower(m.label) + " value" + (k == 1 ? "" : "s") +
                                ", up to " + compactOf(extreme, m),
                            "Typical is around " + compactOf(median, m) + " (median).", scatter, 0.4});
  }
}

// Two measures that move together, or against each other, strongly.
void Finder::pairs() {
  // Starting j after i visits each pair once and never a measure with itself; three measures make
  // three pairs.
  for (std::size_t i = 0; i < measures.size(); ++i) {
    for (std::size_t j = i + 1; j < measures.size(); ++j) {
      const ColumnSummary& a = *measures[i];
      const ColumnSummary& b = *measures[j];
      // Rows missing either value are left out, so that both lists stay paired by position.
      const auto r = ask("SELECT " + quoted(a) + ", " + quoted(b) + " FROM data WHERE " + quoted(a) +
                         " IS NOT NULL AND " + quoted(b) + " IS NOT NULL");
      if (!r || r->rows.size() < 8) continue;
      std::vector<double> xs, ys;
      for (const auto& row : r->rows) {
        xs.push_back(row.size() > 0 ? numberOf(row[0]).value_or(0) : 0);
        ys.push_back(row.size() > 1 ? numberOf(row[1]).value_or(0) : 0);
      }
      const auto rho = Insight::pearson(xs, ys);
      // Weaker links are not reported, whichever their direction. The weight grows with strength:
      // r = -0.9 gives 0.3 + 0.3 = 0.6.
      if (!rho || std::fabs(*rho) < 0.6) continue;
      ChartSpec scatter = startingChart(ChartType::scatter, b.label + " against " + lower(a.label), {b.name});
      // The fields are set by hand instead of through withMeasure because the points are single
      // rows, with nothing to sum or average.
      scatter.dataset = dataset.id;
      scatter.x = a.name;
      scatter.aggregate = ChartSpec::Aggregate::none;
      scatter.prefix = b.prefix;
      scatter.suffix = b.suffix;
      found.push_back(Insight{"corr-" + a.name + "-" + b.name, Insight::Kind::correlation,
                              a.label + " and " + lower(b.label) + " move " +
                                  (*rho > 0 ? "together" : "in opposite directions") +
                                  " (r = " + printed("%.2f", *rho) + ")",
                              "Across " + std::to_string(r->rows.size()) + " rows. Correlation, not cause.", scatter,
                              0.3 + std::fabs(*rho) / 3});
    }
  }
}

}  // namespace

std::vector<Insight> Insight::compute(const Dataset& dataset, int limit, const QueryRunner& run) {
  Finder finder{dataset, run, measureColumns(dataset), {}, nullptr, {}};
  std::vector<const ColumnSummary*>& measures = finder.measures;
  // Three measures and two categories bound the work: at most 1 headline, 3 time, 2 group, 3
  // outlier and 3 pair statements, 12 in all, however wide the dataset is.
  if (measures.size() > 3) measures.resize(3);
  for (const ColumnSummary& c : dataset.columns)
    if (finder.categories.size() < 2 && isCategoryColumn(c, dataset)) finder.categories.push_back(&c);
  finder.time = timeColumn(dataset);
  if (measures.empty()) return {};

  finder.headline();
  if (finder.time) finder.timeSeries();
  finder.groups();
  finder.outliers();
  finder.pairs();
  std::vector<Insight>& found = finder.found;
  // Sorting comes before the cut, so the limit drops the lightest findings. A negative limit keeps
  // them all and 0 keeps none.
  sortByWeight(found);
  if (limit >= 0 && found.size() > std::size_t(limit)) found.resize(std::size_t(limit));
  return found;
}

std::vector<ChartSpec> Insight::suggestedCharts(const Dataset& dataset, const std::vector<Insight>& insights) {
  std::vector<ChartSpec> charts;
  // Charts of findings go in first, so uniqueCharts keeps them over a general chart with the same
  // key added below.
  for (const Insight& i : insights) charts.push_back(i.chart);
  const std::vector<const ColumnSummary*> measures = measureColumns(dataset);
  std::vector<const ColumnSummary*> categories;
  for (const ColumnSummary& c : dataset.columns)
    if (isCategoryColumn(c, dataset)) categories.push_back(&c);
  const ColumnSummary* time = timeColumn(dataset);
  const ColumnSummary* country = countryColumn(dataset);
  const auto plain = [&](ChartType type, std::string title) {
    ChartSpec c;
    c.type = type;
    c.title = std::move(title);
    c.dataset = dataset.id;
    return c;
  };
  // A race needs enough periods to move through, not so many that they blur, and at least four
  // groups to change places.
  if (time && !categories.empty() && !measures.empty() && time->distinct >= 3 && time->distinct <= 40 &&
      categories[0]->distinct >= 4) {
    const ColumnSummary& m = *measures[0];
    const ColumnSummary& c = *categories[0];
    ChartSpec race = plain(ChartType::barRace, m.label + " by " + lower(c.label) + ", over time");
    race.x = c.name;
    race.y = {m.name};
    race.time = time->name;
    // One second for each period, held between 6 and 14: 3 periods run 6000 ms, 10 run 10000 and
    // 40 run 14000.
    race.durationMs = 1000.0 * double(std::clamp<std::int64_t>(time->distinct, 6, 14));
    race.prefix = m.prefix;
    race.suffix = m.suffix;
    charts.push_back(race);
  }
  if (!measures.empty()) {
    ChartSpec table = plain(ChartType::table, "Top rows by " + lower(measures[0]->label));
    if (!categories.empty()) {
      table.x = categories[0]->name;
    } else {
      // With no category, the first text column labels the rows, even one whose values are all
      // different; a table, unlike a grouping, can use that.
      for (const ColumnSummary& c : dataset.columns)
        if (c.type == ColumnType::text) {
          table.x = c.name;
          break;
        }
    }
    table.y = {measures[0]->name};
    if (measures.size() > 1) table.y.push_back(measures[1]->name);
    table.limit = 6;
    charts.push_back(table);
  }
  if (country && !measures.empty()) {
    ChartSpec map = plain(ChartType::map, measures[0]->label + " by " + lower(country->label));
    map.x = country->name;
    map.y = {measures[0]->name};
    charts.push_back(map);
  }
  return uniqueCharts(charts);
}

}  // namespace brevanto
