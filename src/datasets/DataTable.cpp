#include "datasets/DataTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include "datasets/XlsxReader.h"
#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

constexpr std::pair<DataFormat, std::string_view> kFormats[] = {{DataFormat::csv, "csv"},
                                                                {DataFormat::tsv, "tsv"},
                                                                {DataFormat::json, "json"},
                                                                {DataFormat::xlsx, "xlsx"},
                                                                {DataFormat::paste, "paste"}};
constexpr std::pair<ColumnType, std::string_view> kTypes[] = {{ColumnType::integer, "integer"},
                                                              {ColumnType::number, "number"},
                                                              {ColumnType::boolean, "boolean"},
                                                              {ColumnType::date, "date"},
                                                              {ColumnType::text, "text"}};

// Names SQLite or a reader would take for something else.
const std::set<std::string> kReservedNames{"rowid", "oid",  "_rowid_", "select", "from",  "where", "group",
                                           "order", "by",   "limit",   "table",  "index", "and",   "or",
                                           "not",   "null", "values",  "as",     "on",    "join",  "having"};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// ---- delimited text ----

std::vector<std::vector<std::string>> readDelimited(std::string_view text, char delimiter) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, fieldStarted = false;
  std::size_t i = 0;
  const auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = false;
  };
  const auto endRecord = [&] {
    endField();
    const bool blank = record.size() == 1 && record[0].empty();
    if (!blank) records.push_back(std::move(record));
    record.clear();
  };
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
        ++i;
        continue;
      }
      field += c;
      ++i;
      continue;
    }
    if (c == '"' && !fieldStarted && field.empty()) {
      quoted = true;
      fieldStarted = true;
      ++i;
    } else if (c == delimiter) {
      endField();
      ++i;
    } else if (c == '\r' || c == '\n') {
      endRecord();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      field += c;
      fieldStarted = true;
      ++i;
    }
  }
  if (quoted) throw DataParseError::unreadable("a quoted value is never closed.");
  if (!field.empty() || !record.empty()) endRecord();
  return records;
}

// A pasted Markdown table: "| a | b |" lines, the "|---|" rule skipped.
std::vector<std::vector<std::string>> readPipeTable(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(trimWhitespace(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (line.front() == '|') line.erase(0, 1);
    if (!line.empty() && line.back() == '|') line.pop_back();
    std::vector<std::string> cells;
    std::size_t at = 0;
    while (true) {
      const std::size_t bar = line.find('|', at);
      cells.emplace_back(
          trimWhitespace(std::string_view(line).substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    const bool rule = std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
      return !c.empty() && c.find_first_not_of("-: ") == std::string::npos;
    });
    if (!rule) records.push_back(std::move(cells));
    if (end == text.size()) break;
  }
  return records;
}

DataTable tableFromRecords(std::vector<std::vector<std::string>> records) {
  if (records.size() < 2) throw DataParseError::empty();
  DataTable table;
  for (std::string& h : records[0]) table.columns.emplace_back(trimWhitespace(h));
  const std::size_t width = table.columns.size();
  table.rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    std::vector<DataCell> row(width);
    for (std::size_t c = 0; c < width && c < records[r].size(); ++c)
      if (!records[r][c].empty()) row[c] = std::move(records[r][c]);
    table.rows.push_back(std::move(row));
    std::vector<std::string>().swap(records[r]);  // the record's room goes as soon as it is read
  }
  return table;
}

std::string_view textOf(std::string_view bytes) {
  if (!wellFormedUtf8(bytes)) throw DataParseError::unreadable("it isn't text (UTF-8).");
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

// ---- JSON ----

DataCell cellFromJson(const nlohmann::json& v) {
  if (v.is_null()) return std::monostate{};
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::int64_t(u);
    return double(u);
  }
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (s.empty()) return std::monostate{};
    return s;
  }
  return v.dump();
}

DataTable tableFromObjects(const std::vector<const nlohmann::json*>& objects) {
  DataTable table;
  std::unordered_map<std::string, std::size_t> index;
  for (const nlohmann::json* object : objects)
    for (const auto& [key, value] : object->items())
      if (index.emplace(key, table.columns.size()).second) table.columns.push_back(key);
  for (const nlohmann::json* object : objects) {
    std::vector<DataCell> row(table.columns.size());
    for (const auto& [key, value] : object->items()) row[index[key]] = cellFromJson(value);
    table.rows.push_back(std::move(row));
  }
  if (table.columns.empty() || table.rows.empty()) throw DataParseError::empty();
  return table;
}

DataTable parseJsonTable(std::string_view text) {
  JsonFailure failure;
  std::optional<Json> whole = tryParseJson(text, &failure);
  // A text too deep anywhere is refused whole: no line of it is read either.
  if (failure.tooDeep)
    throw DataParseError::unreadable("its JSON nests deeper than " + std::to_string(kDeepestJson) + " levels.");
  nlohmann::json document;
  std::vector<nlohmann::json> lines;
  if (whole) {
    document = std::move(*whole);
  } else {
    // Newline-delimited JSON: one object a line.
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = trimWhitespace(text.substr(start, end - start));
      start = end + 1;
      if (line.empty()) continue;
      std::optional<Json> read = tryParseJson(line);
      if (!read) throw DataParseError::unreadable("it isn't JSON.");
      lines.push_back(std::move(*read));
    }
    document = nlohmann::json(std::move(lines));
  }
  const nlohmann::json* list = nullptr;
  bool features = false;
  if (document.is_array()) {
    list = &document;
  } else if (document.is_object()) {
    if (document.value("type", "") == "FeatureCollection" && document.contains("features") &&
        document["features"].is_array()) {
      list = &document["features"];
      features = true;
    } else {
      for (const auto& [key, value] : document.items())
        if (value.is_array() && !value.empty() && value[0].is_object()) {
          list = &value;
          break;
        }
    }
  }
  if (!list) throw DataParseError::unsupported("That JSON holds no list of records: give an array of objects.");
  std::vector<const nlohmann::json*> objects;
  for (const nlohmann::json& item : *list) {
    const nlohmann::json* object = &item;
    if (features && item.is_object() && item.contains("properties")) object = &item["properties"];
    if (object->is_object()) objects.push_back(object);
  }
  if (objects.empty()) {
    // An array of arrays: the first is the header.
    std::vector<std::vector<std::string>> records;
    for (const nlohmann::json& item : *list) {
      if (!item.is_array()) continue;
      std::vector<std::string> record;
      for (const nlohmann::json& v : item)
        record.push_back(v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump());
      records.push_back(std::move(record));
    }
    return tableFromRecords(std::move(records));
  }
  return tableFromObjects(objects);
}

// ---- profiles ----

std::optional<bool> readBoolean(std::string_view text) {
  const std::string t = lowerAscii(trimWhitespace(text));
  if (t == "true" || t == "yes") return true;
  if (t == "false" || t == "no") return false;
  return std::nullopt;
}

std::optional<std::int64_t> readInteger(std::string_view text, ParsedNumber* units = nullptr) {
  const std::string_view t = trimWhitespace(text);
  if (t.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  const auto n = parseNumber(t);
  if (!n || n->value != std::trunc(n->value) || std::fabs(n->value) >= 9.007199254740992e15) return std::nullopt;
  if (units) *units = *n;
  return static_cast<std::int64_t>(n->value);
}

bool digitsAt(std::string_view t, std::size_t at, std::size_t count) {
  if (at + count > t.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// "2024-03-01", "2024/03/01", "2024-03", or an ISO date and time: the ISO text.
std::optional<std::string> readDate(std::string_view text) {
  const std::string_view t = trimWhitespace(text);
  if (!digitsAt(t, 0, 4) || t.size() < 7 || (t[4] != '-' && t[4] != '/') || !digitsAt(t, 5, 2)) return std::nullopt;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  std::string iso = std::string(t.substr(0, 4)) + "-" + std::string(t.substr(5, 2));
  if (t.size() == 7) return iso;
  if (t[7] != t[4] || !digitsAt(t, 8, 2)) return std::nullopt;
  const int day = (t[8] - '0') * 10 + (t[9] - '0');
  if (day < 1 || day > 31) return std::nullopt;
  iso += "-" + std::string(t.substr(8, 2));
  if (t.size() == 10) return iso;
  if ((t[10] != 'T' && t[10] != ' ') || !digitsAt(t, 11, 2) || t.size() < 16 || t[13] != ':' || !digitsAt(t, 14, 2))
    return std::nullopt;
  return iso + "T" + std::string(t.substr(11));
}

std::string cellText(const DataCell& cell) {
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&cell)) return formatDataNumber(*d);
  if (const auto* b = std::get_if<bool>(&cell)) return *b ? "true" : "false";
  return {};
}

bool isEmptyCell(const DataCell& cell) {
  if (std::holds_alternative<std::monostate>(cell)) return true;
  if (const auto* s = std::get_if<std::string>(&cell)) return trimWhitespace(*s).empty();
  return false;
}

ColumnType inferType(const std::vector<std::vector<DataCell>>& rows, std::size_t c) {
  bool booleans = true, integers = true, numbers = true, dates = true, any = false;
  for (const auto& row : rows) {
    const DataCell& cell = row[c];
    if (isEmptyCell(cell)) continue;
    any = true;
    if (std::holds_alternative<bool>(cell)) {
      integers = numbers = dates = false;
    } else if (std::holds_alternative<std::int64_t>(cell)) {
      booleans = dates = false;
    } else if (const auto* d = std::get_if<double>(&cell)) {
      booleans = dates = false;
      if (*d != std::trunc(*d)) integers = false;
    } else {
      const std::string& s = std::get<std::string>(cell);
      if (booleans && !readBoolean(s)) booleans = false;
      if (integers && !readInteger(s)) integers = false;
      if (numbers && !parseNumber(s)) numbers = false;
      if (dates && !readDate(s)) dates = false;
    }
    if (!booleans && !integers && !numbers && !dates) return ColumnType::text;
  }
  if (!any) return ColumnType::text;
  if (booleans) return ColumnType::boolean;
  if (integers) return ColumnType::integer;
  if (numbers) return ColumnType::number;
  if (dates) return ColumnType::date;
  return ColumnType::text;
}

constexpr std::size_t kSamples = 5;
constexpr std::size_t kTopValues = 5;

}  // namespace

std::string_view rawValue(DataFormat format) {
  for (const auto& [f, name] : kFormats)
    if (f == format) return name;
  return {};
}

std::optional<DataFormat> dataFormatNamed(std::string_view text) {
  for (const auto& [f, name] : kFormats)
    if (name == text) return f;
  return std::nullopt;
}

std::optional<DataFormat> dataFormatForExtension(std::string_view extension) {
  const std::string e = lowerAscii(extension);
  if (e == "csv" || e == "txt") return DataFormat::csv;
  if (e == "tsv" || e == "tab") return DataFormat::tsv;
  if (e == "json" || e == "geojson" || e == "ndjson") return DataFormat::json;
  if (e == "xlsx") return DataFormat::xlsx;
  return std::nullopt;
}

std::optional<std::string> dataRefusalHint(std::string_view extension) {
  const std::string e = lowerAscii(extension);
  if (e == "parquet") return "Parquet files come with DuckDB in Phase 2. For now, export it as CSV.";
  if (e == "xls") return "Old .xls files can't be read; save it as .xlsx or CSV.";
  if (e == "numbers") return "Export the sheet from Numbers as CSV or Excel (.xlsx).";
  return std::nullopt;
}

std::string_view rawValue(ColumnType type) {
  for (const auto& [t, name] : kTypes)
    if (t == type) return name;
  return {};
}

std::optional<ColumnType> columnTypeNamed(std::string_view text) {
  for (const auto& [t, name] : kTypes)
    if (name == text) return t;
  return std::nullopt;
}

Json ColumnSummary::toJson() const {
  Json tops = Json::array();
  for (const Top& t : top) tops.push_back(Json{{"value", t.value}, {"count", t.count}});
  Json j{{"name", name},       {"label", label},   {"type", rawValue(type)}, {"nulls", nulls}, {"distinct", distinct},
         {"samples", samples}, {"prefix", prefix}, {"suffix", suffix},       {"top", tops}};
  if (min) j["min"] = *min;
  if (max) j["max"] = *max;
  if (mean) j["mean"] = encodeReal(*mean);
  return j;
}

ColumnSummary ColumnSummary::fromJson(const Json& json) {
  requireObject(json);
  ColumnSummary c;
  c.name = readRequired<std::string>(json, "name");
  c.label = readRequired<std::string>(json, "label");
  const auto type = columnTypeNamed(readRequired<std::string>(json, "type"));
  if (!type) throw Error("A column's type is not one of integer, number, boolean, date or text.");
  c.type = *type;
  c.nulls = readRequired<std::int64_t>(json, "nulls");
  c.distinct = readRequired<std::int64_t>(json, "distinct");
  c.min = readOptional<std::string>(json, "min");
  c.max = readOptional<std::string>(json, "max");
  c.mean = readOptional<double>(json, "mean");
  c.samples = readRequired<std::vector<std::string>>(json, "samples");
  c.prefix = readRequired<std::string>(json, "prefix");
  c.suffix = readRequired<std::string>(json, "suffix");
  const Json& tops = json.at("top");
  if (!tops.is_array()) throw Error("A column's frequent values are not a list.");
  for (const Json& t : tops) {
    requireObject(t);
    c.top.push_back(Top{readRequired<std::string>(t, "value"), readRequired<std::int64_t>(t, "count")});
  }
  return c;
}

DataTable DataTable::parse(std::string_view bytes, DataFormat format) {
  switch (format) {
    case DataFormat::csv:
      return tableFromRecords(readDelimited(textOf(bytes), ','));
    case DataFormat::tsv:
      return tableFromRecords(readDelimited(textOf(bytes), '\t'));
    case DataFormat::json:
      return parseJsonTable(textOf(bytes));
    case DataFormat::xlsx:
      return tableFromRecords(readXlsxSheet(bytes));
    case DataFormat::paste: {
      const std::string_view text = textOf(bytes);
      const std::string_view firstLine = text.substr(0, text.find('\n'));
      const std::string_view trimmed = trimWhitespace(text);
      if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '{')) {
        try {
          return parseJsonTable(text);
        } catch (const DataParseError&) {
        }
      }
      if (firstLine.find('\t') != std::string_view::npos) return tableFromRecords(readDelimited(text, '\t'));
      if (trimWhitespace(firstLine).substr(0, 1) == "|") return tableFromRecords(readPipeTable(text));
      if (firstLine.find(',') == std::string_view::npos && firstLine.find(';') != std::string_view::npos)
        return tableFromRecords(readDelimited(text, ';'));
      return tableFromRecords(readDelimited(text, ','));
    }
  }
  throw DataParseError::unsupported("That format isn't one that can be read.");
}

std::vector<ColumnSummary> DataTable::columnSummaries() const {
  std::vector<ColumnSummary> summaries;
  std::set<std::string> taken;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    ColumnSummary s;
    s.label = columns[c];
    std::string base = columnName(columns[c]);
    std::string name = base;
    for (int n = 2; taken.count(name) || kReservedNames.count(name); ++n) name = base + "_" + std::to_string(n);
    taken.insert(name);
    s.name = name;
    s.type = inferType(rows, c);

    std::unordered_map<std::string, std::int64_t> counts;
    std::vector<std::string> order;
    double sum = 0;
    std::int64_t numeric = 0;
    std::optional<double> lo, hi;
    std::optional<std::string> loText, hiText;
    std::map<std::string, std::int64_t> prefixes, suffixes;
    for (const auto& row : rows) {
      const DataCell typed = typedCell(row[c], s);
      if (std::holds_alternative<std::monostate>(typed)) {
        ++s.nulls;
        continue;
      }
      std::string text;
      if (s.type == ColumnType::integer || s.type == ColumnType::number) {
        const double v = std::holds_alternative<std::int64_t>(typed) ? double(std::get<std::int64_t>(typed))
                                                                     : std::get<double>(typed);
        text = std::holds_alternative<std::int64_t>(typed) ? std::to_string(std::get<std::int64_t>(typed))
                                                           : formatDataNumber(v);
        sum += v;
        ++numeric;
        if (!lo || v < *lo) lo = v, loText = text;
        if (!hi || v > *hi) hi = v, hiText = text;
        if (const auto* raw = std::get_if<std::string>(&row[c]))
          if (const auto n = parseNumber(*raw)) ++prefixes[n->prefix], ++suffixes[n->suffix];
      } else if (s.type == ColumnType::boolean) {
        text = std::get<std::int64_t>(typed) ? "true" : "false";
      } else {
        text = std::get<std::string>(typed);
      }
      if (s.type == ColumnType::text || s.type == ColumnType::date || s.type == ColumnType::boolean) {
        if (!loText || text < *loText) loText = text;
        if (!hiText || text > *hiText) hiText = text;
      }
      if (counts[text]++ == 0) order.push_back(text);
    }
    s.distinct = static_cast<std::int64_t>(order.size());
    s.min = loText;
    s.max = hiText;
    if (numeric > 0) s.mean = sum / double(numeric);
    for (std::size_t i = 0; i < order.size() && s.samples.size() < kSamples; ++i) s.samples.push_back(order[i]);
    const auto commonest = [](const std::map<std::string, std::int64_t>& m) {
      std::string best;
      std::int64_t most = 0;
      for (const auto& [k, n] : m)
        if (n > most) best = k, most = n;
      return best;
    };
    s.prefix = commonest(prefixes);
    s.suffix = commonest(suffixes);
    if (s.type == ColumnType::text || s.type == ColumnType::boolean) {
      std::vector<std::string> byCount = order;
      std::stable_sort(byCount.begin(), byCount.end(),
                       [&](const std::string& a, const std::string& b) { return counts[a] > counts[b]; });
      for (std::size_t i = 0; i < byCount.size() && s.top.size() < kTopValues; ++i)
        if (counts[byCount[i]] > 1) s.top.push_back({byCount[i], counts[byCount[i]]});
    }
    summaries.push_back(std::move(s));
  }
  return summaries;
}

DataCell typedCell(const DataCell& cell, const ColumnSummary& column) {
  if (isEmptyCell(cell)) return std::monostate{};
  switch (column.type) {
    case ColumnType::integer:
      if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i;
      if (const auto* d = std::get_if<double>(&cell)) return static_cast<std::int64_t>(*d);
      if (const auto* s = std::get_if<std::string>(&cell))
        if (const auto i = readInteger(*s)) return *i;
      return std::monostate{};
    case ColumnType::number:
      if (const auto* i = std::get_if<std::int64_t>(&cell)) return double(*i);
      if (const auto* d = std::get_if<double>(&cell)) return *d;
      if (const auto* s = std::get_if<std::string>(&cell))
        if (const auto n = parseNumber(*s)) return n->value;
      return std::monostate{};
    case ColumnType::boolean:
      if (const auto* b = std::get_if<bool>(&cell)) return std::int64_t(*b ? 1 : 0);
      if (const auto* s = std::get_if<std::string>(&cell))
        if (const auto b = readBoolean(*s)) return std::int64_t(*b ? 1 : 0);
      return std::monostate{};
    case ColumnType::date:
      if (const auto* s = std::get_if<std::string>(&cell))
        if (const auto d = readDate(*s)) return *d;
      return std::monostate{};
    case ColumnType::text:
      return cellText(cell);
  }
  return std::monostate{};
}

std::string columnName(std::string_view header) {
  const std::string folded = lowercased(foldedForLookup(header));
  std::string name;
  bool gap = false;
  for (const char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += c;
    } else {
      gap = true;
    }
  }
  if (name.empty()) name = "column";
  if (name[0] >= '0' && name[0] <= '9') name = "c_" + name;
  if (name.size() > 48) name.resize(48);
  return name;
}

std::optional<ParsedNumber> parseNumber(std::string_view raw) {
  std::string_view t = trimWhitespace(raw);
  if (t.empty() || t.size() > 64) return std::nullopt;
  bool negative = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    t = trimWhitespace(t.substr(1, t.size() - 2));
  }
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = negative != (t.front() == '-');
    t.remove_prefix(1);
  } else if (t.substr(0, 3) == "\u2212") {
    negative = !negative;
    t.remove_prefix(3);
  }
  ParsedNumber n;
  // A currency sign (or a few) before the digits.
  while (!t.empty()) {
    UChar32 c;
    int32_t i = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), i, static_cast<int32_t>(t.size()), c);
    if (c < 0 || u_charType(c) != U_CURRENCY_SYMBOL) break;
    n.prefix += t.substr(0, std::size_t(i));
    t.remove_prefix(std::size_t(i));
  }
  if (!n.prefix.empty() && !t.empty() && t.front() == '-' && !negative) {
    negative = true;
    t.remove_prefix(1);
  }
  t = trimWhitespace(t);
  if (!t.empty() && t.back() == '%') {
    n.suffix = "%";
    t = trimWhitespace(t.substr(0, t.size() - 1));
  }
  // Digits grouped by commas in threes, an optional fraction and exponent.
  std::string digits;
  std::size_t i = 0, group = 0;
  bool grouped = false, any = false;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == ',')) {
    if (t[i] == ',') {
      if (!any || (grouped && group != 3) || (!grouped && group > 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else {
      digits += t[i];
      ++group;
      any = true;
    }
    ++i;
  }
  if (grouped && group != 3) return std::nullopt;
  if (i < t.size() && t[i] == '.') {
    digits += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits += t[i++], any = true;
  }
  if (!any) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) exponent += t[j++];
    bool expDigits = false;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') exponent += t[j++], expDigits = true;
    if (!expDigits) return std::nullopt;
    digits += exponent;
    i = j;
  }
  if (i != t.size()) return std::nullopt;
  const double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  n.value = negative ? -value : value;
  return n;
}

std::string formatDataNumber(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return std::string(buffer) == "-0" ? "0" : buffer;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

}  // namespace brevanto
