/*
 * Turns the bytes of a data file or a pasted text into a table of loosely typed cells, then
 * decides a type for each column and profiles it. DataTable::parse picks a reader by format;
 * delimited text fills the table directly, while sheets, pipe tables and JSON arrays of arrays
 * pass through tableFromRecords and JSON objects through tableFromObjects. Typing and profiling
 * run in that order in profileAndType, because the profile counts cells that typeColumn has
 * already rewritten. Both steps are spread over columns by forEachColumn, so that threads share
 * the rows but work on different cells. The small readers for numbers, booleans and dates serve
 * both the guess of a type and the conversion that follows it, which keeps the two in agreement.
 */
#include "datasets/DataTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include "datasets/XlsxReader.h"
#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// One list serves both directions: rawValue looks for the enum value and dataFormatNamed for the
// name. A format left out here has an empty name and can't be found by it.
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

// Changes only A to Z. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they
// pass through whole.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// ---- delimited text ----

// trimWhitespace, with the plain ASCII ends that nearly every cell has decided here.
std::string_view trimCell(std::string_view t) {
  // An empty view has no front or back to look at, so it has to leave first.
  if (t.empty()) return t;
  const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto front = static_cast<unsigned char>(t.front()), back = static_cast<unsigned char>(t.back());
  // A byte of 0x80 or more may belong to a space outside ASCII, which needs decoding; such a cell
  // goes to trimWhitespace even if it turns out to need no trimming.
  if (front < 0x80 && back < 0x80 && !space(front) && !space(back)) return t;
  return trimWhitespace(t);
}

// Delimited text read straight into a table. A value is quoted only when its first
// character is a quote; inside, a doubled quote is one; after the closing quote the
// rest of the value is read as it stands. A record that is one empty value is
// skipped; the first record is the header, and every other is cut or padded to its
// width. A value's characters are copied from the text in one piece unless it holds
// a doubled quote or goes on after its closing quote.
DataTable readDelimited(std::string_view text, char delimiter) {
  DataTable table;
  bool inHeader = true;
  std::size_t width = 0;
  std::vector<DataCell> row;
  std::size_t fields = 0;  // ended values of the record being read
  bool firstEmpty = false;
  // The value being read: one piece of the text, or `spilled` once it has several.
  std::string_view piece;
  std::string spilled;
  // `pieces` says that the value now lives in `spilled`; `started` that something of it has been
  // read, even just an opening quote; `quoted` that the reader is between quotes.
  bool pieces = false, started = false, quoted = false;
  // The first piece is only pointed at; a second one moves both into `spilled`. For "a""b" the
  // calls bring a, then one quote, then b: `piece` is a, then `spilled` becomes a" and at last
  // a"b.
  const auto append = [&](std::string_view more) {
    if (!pieces && piece.empty()) {
      piece = more;
      return;
    }
    if (!pieces) spilled.assign(piece), pieces = true;
    spilled.append(more);
  };
  const auto value = [&]() -> std::string_view { return pieces ? std::string_view(spilled) : piece; };
  const auto endField = [&] {
    const std::string_view v = value();
    // Noted before `fields` is raised, since endRecord asks about the first value when the view of
    // it is already gone.
    if (fields == 0) firstEmpty = v.empty();
    if (inHeader)
      table.columns.emplace_back(trimWhitespace(v));
    else if (fields < width && !v.empty())
      row[fields] = std::string(v);
    // Values past the width are counted but not stored, and an empty value leaves its cell as the
    // monostate that row.assign put there.
    ++fields;
    piece = {};
    spilled.clear();
    pieces = started = false;
  };
  const auto endRecord = [&] {
    // The last value of a record has no delimiter after it, so it is ended here. That makes
    // `fields` at least 1 when the blank test looks at it.
    endField();
    const bool blank = fields == 1 && firstEmpty;
    if (inHeader) {
      if (blank) {
        // endField has already added an empty column for the blank line. Taking it out again lets
        // the next record be the header, so leading empty lines do no harm.
        table.columns.clear();
      } else {
        inHeader = false;
        width = table.columns.size();
        row.assign(width, DataCell{});
      }
    } else if (!blank) {
      table.rows.push_back(std::move(row));
      // The row was moved away and has to be built again at full width, because endField writes
      // into it by index.
      row.assign(width, DataCell{});
    } else {
      // A blank record wrote nothing into the row; it is used again.
    }
    fields = 0;
  };
  // A line per record is about right for most files; the rows' list grows past it
  // only when values hold line breaks.
  table.rows.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')));
  const char* const all = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (quoted) {
      // Between quotes, delimiters and line breaks are plain content, so the search can jump
      // straight to the next quote.
      const void* found = std::memchr(all + i, '"', size - i);
      const std::size_t quote = found ? std::size_t(static_cast<const char*>(found) - all) : size;
      if (quote > i) append(text.substr(i, quote - i));
      // The text ran out inside quotes. `quoted` stays true, and the check after the loop turns
      // that into an error.
      if (quote == size) {
        i = size;
        break;
      }
      if (quote + 1 < size && all[quote + 1] == '"') {
        append(text.substr(quote, 1));
        i = quote + 2;
      } else {
        // `started` stays true here, so a later quote in the same value is an ordinary character:
        // "ab"c"d is read as abc"d.
        quoted = false;
        i = quote + 1;
      }
      continue;
    }
    // Takes the longest run without a special character, so that an ordinary value reaches append
    // as a single piece.
    std::size_t j = i;
    while (j < size) {
      const char c = all[j];
      if (c == delimiter || c == '"' || c == '\r' || c == '\n') break;
      ++j;
    }
    if (j > i) {
      append(text.substr(i, j - i));
      started = true;
      i = j;
      if (i == size) break;
    }
    const char c = all[i];
    if (c == '"' && !started && value().empty()) {
      quoted = true;
      started = true;
      ++i;
    } else if (c == delimiter) {
      endField();
      ++i;
    } else if (c == '\r' || c == '\n') {
      // A lone \r and a lone \n each end a record; \r\n is stepped over as one, or it would look
      // like an extra blank record.
      endRecord();
      i += (c == '\r' && i + 1 < size && all[i + 1] == '\n') ? 2 : 1;
    } else {
      append(text.substr(i, 1));  // a quote within a value
      started = true;
      ++i;
    }
  }
  if (quoted) throw DataParseError::unreadable("a quoted value is never closed.");
  // Ends a last record that has no line break. After a closing line break `fields` is 0 and the
  // value empty, so nothing is added; for a text ending in "1," `fields` is 1 and the empty last
  // value still counts.
  if (!value().empty() || fields > 0) endRecord();
  // A header without a single row under it is refused as empty, just as tableFromRecords does.
  if (inHeader || table.rows.empty()) throw DataParseError::empty();
  return table;
}

// A pasted Markdown table: "| a | b |" lines, the "|---|" rule skipped.
std::vector<std::vector<std::string>> readPipeTable(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::size_t start = 0;
  // `start` may equal the size, which gives one last empty line; the tests of `end` against the
  // size are what stop the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(trimWhitespace(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) {
      if (end == text.size()) break;
      continue;
    }
    // Just one bar goes from each end, so an empty outer cell survives: "|| b |" becomes "| b "
    // and splits into an empty cell and b.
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
    // A record counts as the rule when each of its cells is non-empty and made of dashes, colons
    // and spaces alone, which covers alignment marks such as ":---:". An empty cell is enough to
    // keep the record.
    const bool rule = std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
      return !c.empty() && c.find_first_not_of("-: ") == std::string::npos;
    });
    if (!rule) records.push_back(std::move(cells));
    if (end == text.size()) break;
  }
  return records;
}

// Takes the records by value and empties them as it goes: the first gives the column labels, the
// others the rows. Short records are padded with empty cells, and values beyond the header's width
// are dropped.
DataTable tableFromRecords(std::vector<std::vector<std::string>> records) {
  if (records.size() < 2) throw DataParseError::empty();
  DataTable table;
  for (std::string& h : records[0]) table.columns.emplace_back(trimWhitespace(h));
  const std::size_t width = table.columns.size();
  table.rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    std::vector<DataCell> row(width);
    // An empty string is not stored; the cell stays monostate, the same form of empty that
    // readDelimited leaves.
    for (std::size_t c = 0; c < width && c < records[r].size(); ++c)
      if (!records[r][c].empty()) row[c] = std::move(records[r][c]);
    table.rows.push_back(std::move(row));
    std::vector<std::string>().swap(records[r]);  // the record's room goes as soon as it is read
  }
  return table;
}

// Returns a view into the caller's bytes, so those must outlive it. The byte order mark is itself
// valid UTF-8 and is taken off after the check; left in, it would stand before a quote opening the
// first header, and that quote would be read as plain text.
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
  // An empty JSON string and null end up as the same empty cell, as in the delimited reader.
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (s.empty()) return std::monostate{};
    return s;
  }
  // An array or object inside a record has no cell form of its own and is kept as its JSON text,
  // for example [1,2].
  return v.dump();
}

// Goes over the objects twice, because a row can't be sized until all keys are known. The columns
// are the union of the keys in order of first sight, with the keys of one object in sorted order:
// {"b":1,"a":2} and {"c":3} give a, b, c.
DataTable tableFromObjects(const std::vector<const nlohmann::json*>& objects) {
  DataTable table;
  std::unordered_map<std::string, std::size_t> index;
  for (const nlohmann::json* object : objects)
    for (const auto& [key, value] : object->items())
      if (index.emplace(key, table.columns.size()).second) table.columns.push_back(key);
  for (const nlohmann::json* object : objects) {
    std::vector<DataCell> row(table.columns.size());
    // Each key was entered in the first pass, so the lookup never adds one. Keys an object lacks
    // leave their cells empty.
    for (const auto& [key, value] : object->items()) row[index[key]] = cellFromJson(value);
    table.rows.push_back(std::move(row));
  }
  if (table.columns.empty() || table.rows.empty()) throw DataParseError::empty();
  return table;
}

DataTable parseJsonTable(std::string_view text) {
  JsonFailure failure;
  // The text is tried as one document first; only when that fails is it taken apart by lines.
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
      // One line that doesn't parse refuses the whole text; no rows are returned from the lines
      // before it.
      if (!read) throw DataParseError::unreadable("it isn't JSON.");
      lines.push_back(std::move(*read));
    }
    // The lines become one array, so the search for a list below treats both forms alike.
    document = nlohmann::json(std::move(lines));
  }
  // Points into `document`, as do the entries of `objects` later, so `document` must stay alive
  // and unchanged until the table is built.
  const nlohmann::json* list = nullptr;
  bool features = false;
  if (document.is_array()) {
    list = &document;
  } else if (document.is_object()) {
    // A GeoJSON collection: each feature's properties make a row, and its geometry is left out.
    if (document.value("type", "") == "FeatureCollection" && document.contains("features") &&
        document["features"].is_array()) {
      list = &document["features"];
      features = true;
    } else {
      // Otherwise the first member that is a non-empty list starting with an object is taken. In
      // {"meta":[1],"rows":[{"a":1}]} the first is passed over and "rows" is used.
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
    // Items that aren't objects are dropped as long as at least one is; only a list without any
    // goes on to the array-of-arrays reading.
    if (object->is_object()) objects.push_back(object);
  }
  if (objects.empty()) {
    // An array of arrays: the first is the header.
    std::vector<std::vector<std::string>> records;
    for (const nlohmann::json& item : *list) {
      if (!item.is_array()) continue;
      std::vector<std::string> record;
      // Values become text here and get their types back from inferType: the number 3 turns into
      // "3", and null into an empty string that tableFromRecords leaves as an empty cell.
      for (const nlohmann::json& v : item)
        record.push_back(v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump());
      records.push_back(std::move(record));
    }
    return tableFromRecords(std::move(records));
  }
  return tableFromObjects(objects);
}

// ---- profiles ----

// A number as parseNumber reads it, its units still views of the text.
struct NumberText {
  double value = 0;
  std::string_view prefix;
  bool percent = false;
};

// Peels the text from outside in: brackets, sign, currency, a sign after the currency, percent,
// then digits. `n` may be partly written when the answer is false, so its fields count only after
// true. The prefix is a view into `raw` and lives no longer than that text.
bool readNumberText(std::string_view raw, NumberText& n) {
  std::string_view t = trimCell(raw);
  // The limit of 64 bytes also bounds the digit buffer further down.
  if (t.empty() || t.size() > 64) return false;
  bool negative = false;
  // Brackets mean a negative amount, and a sign inside them flips it again: "(5)" is -5 and "(-5)"
  // is 5.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    t = trimCell(t.substr(1, t.size() - 2));
  }
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = negative != (t.front() == '-');
    t.remove_prefix(1);
  } else if (t.substr(0, 3) == "\u2212") {
    negative = !negative;
    t.remove_prefix(3);
  }
  // A currency sign (or a few) before the digits; of ASCII only "$" is one.
  std::size_t signs = 0;
  while (signs < t.size()) {
    const auto byte = static_cast<unsigned char>(t[signs]);
    if (byte < 0x80) {
      if (byte != '$') break;
      ++signs;
      continue;
    }
    UChar32 c;
    int32_t i = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(t.data() + signs), i, static_cast<int32_t>(t.size() - signs), c);
    // ICU gives a negative code point for malformed bytes. Letters are not accepted as units, so
    // "US$5" stops at the U and later fails for want of digits.
    if (c < 0 || u_charType(c) != U_CURRENCY_SYMBOL) break;
    signs += std::size_t(i);
  }
  n.prefix = t.substr(0, signs);
  t.remove_prefix(signs);
  // Takes "$-5" as -5. With a sign or brackets already read, as in "-$-5", the second minus stays
  // and the text fails as a number.
  if (!n.prefix.empty() && !t.empty() && t.front() == '-' && !negative) {
    negative = true;
    t.remove_prefix(1);
  }
  t = trimCell(t);
  // The percent sign is noted and the value left undivided: "12%" gives 12 with `percent` set.
  n.percent = false;
  if (!t.empty() && t.back() == '%') {
    n.percent = true;
    t = trimCell(t.substr(0, t.size() - 1));
  }
  // Digits grouped by commas in threes, an optional fraction and exponent.
  char digits[80];
  std::size_t length = 0, i = 0, group = 0;
  bool grouped = false, any = false;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == ',')) {
    if (t[i] == ',') {
      // A comma needs digits before it, at most three in the first group and exactly three in each
      // later one. "1,234,567" passes; "1234,567" and "1,23,456" don't.
      if (!any || (grouped && group != 3) || (!grouped && group > 3)) return false;
      grouped = true;
      group = 0;
    } else {
      digits[length++] = t[i];
      ++group;
      any = true;
    }
    ++i;
  }
  // The last group has no comma after it and is checked here, which also refuses a decimal comma
  // such as "0,5".
  if (grouped && group != 3) return false;
  if (i < t.size() && t[i] == '.') {
    digits[length++] = '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits[length++] = t[i++], any = true;
  }
  // Asked after the fraction, so that ".5" and "5." are numbers and a lone "." is not.
  if (!any) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    digits[length++] = 'e';
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) digits[length++] = t[j++];
    bool expDigits = false;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') digits[length++] = t[j++], expDigits = true;
    // An exponent without digits, as in "3e", makes the whole text something other than a number.
    if (!expDigits) return false;
    i = j;
  }
  // Anything left over refuses the text: "12kg" is not read as 12.
  if (i != t.size()) return false;
  // Both readings round correctly; strtod takes what from_chars leaves (a value out
  // of range).
  double value = 0;
  const auto read = std::from_chars(digits, digits + length, value);
  if (read.ec != std::errc() || read.ptr != digits + length) {
    digits[length] = '\0';
    value = std::strtod(digits, nullptr);
  }
  // strtod gives infinity for a value such as 1e999, which is refused here, and zero for one such
  // as 1e-999, which is kept.
  if (!std::isfinite(value)) return false;
  n.value = negative ? -value : value;
  return true;
}

// Whether a number read from `text` is a whole one that an integer column keeps.
bool wholeNumber(std::string_view text, double value) {
  return text.find_first_of(".eE") == std::string_view::npos && value == std::trunc(value) &&
         std::fabs(value) < 9.007199254740992e15;
}

std::optional<bool> readBoolean(std::string_view text) {
  const std::string_view t = trimCell(text);
  // These lengths cover the four words and keep the copy within `lower`. "1" and "0" are too
  // short, so a column of them is an integer column.
  if (t.size() < 2 || t.size() > 5) return std::nullopt;
  char lower[5];
  for (std::size_t i = 0; i < t.size(); ++i) lower[i] = (t[i] >= 'A' && t[i] <= 'Z') ? char(t[i] - 'A' + 'a') : t[i];
  const std::string_view l(lower, t.size());
  if (l == "true" || l == "yes") return true;
  if (l == "false" || l == "no") return false;
  return std::nullopt;
}

// Hands out the units only when the text is a whole number; on failure the caller's `units` stays
// untouched.
std::optional<std::int64_t> readInteger(std::string_view text, NumberText* units = nullptr) {
  NumberText n;
  if (!readNumberText(text, n) || !wholeNumber(text, n.value)) return std::nullopt;
  if (units) *units = n;
  return static_cast<std::int64_t>(n.value);
}

// Checks the length before it reads, so a true answer also tells the caller that those positions
// exist.
bool digitsAt(std::string_view t, std::size_t at, std::size_t count) {
  if (at + count > t.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// "2024-03-01", "2024/03/01", "2024-03", or an ISO date and time: the ISO text.
std::optional<std::string> readDate(std::string_view text) {
  const std::string_view t = trimCell(text);
  // The order matters: the length is settled before the separator at position 4 is read.
  if (!digitsAt(t, 0, 4) || t.size() < 7 || (t[4] != '-' && t[4] != '/') || !digitsAt(t, 5, 2)) return std::nullopt;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  std::string iso;
  iso.reserve(t.size());
  iso.append(t.substr(0, 4)).append("-").append(t.substr(5, 2));
  if (t.size() == 7) return iso;
  // Both separators must be the same, so "2024-03/01" is refused.
  if (t[7] != t[4] || !digitsAt(t, 8, 2)) return std::nullopt;
  const int day = (t[8] - '0') * 10 + (t[9] - '0');
  if (day < 1 || day > 31) return std::nullopt;
  iso.append("-").append(t.substr(8, 2));
  if (t.size() == 10) return iso;
  // A time needs at least hours and minutes. What follows them is copied as it stands: "2024/03/01
  // 09:30Z" becomes "2024-03-01T09:30Z".
  if ((t[10] != 'T' && t[10] != ' ') || !digitsAt(t, 11, 2) || t.size() < 16 || t[13] != ':' || !digitsAt(t, 14, 2))
    return std::nullopt;
  return iso.append("T").append(t.substr(11));
}

std::string cellText(const DataCell& cell) {
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&cell)) return formatDataNumber(*d);
  if (const auto* b = std::get_if<bool>(&cell)) return *b ? "true" : "false";
  return {};
}

// Text of nothing but whitespace counts as empty, so it neither sways the type nor survives
// typing.
bool isEmptyCell(const DataCell& cell) {
  if (std::holds_alternative<std::monostate>(cell)) return true;
  if (const auto* s = std::get_if<std::string>(&cell)) return trimCell(*s).empty();
  return false;
}

// Starts with all four types possible and lets each filled cell strike out those it doesn't fit.
// "1" and "2.5" leave number; "1" and "yes" leave nothing, so the column is text. A column without
// any filled cell is text too.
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
      // A JSON number is judged by value alone, so 3.0 keeps the column integer, where the text
      // "3.0" would not.
      if (*d != std::trunc(*d)) integers = false;
    } else {
      const std::string& s = std::get<std::string>(cell);
      if (booleans && !readBoolean(s)) booleans = false;
      // A whole number is a number: one reading answers both.
      if (numbers) {
        NumberText n;
        if (!readNumberText(s, n))
          integers = numbers = false;
        else if (integers && !wholeNumber(s, n.value))
          integers = false;
      }
      if (dates && !readDate(s)) dates = false;
    }
    // Once nothing is left the answer can't change, so the remaining rows are not read.
    if (!booleans && !integers && !numbers && !dates) return ColumnType::text;
  }
  if (!any) return ColumnType::text;
  if (booleans) return ColumnType::boolean;
  // Integer is asked before number, because a column of whole numbers satisfies both.
  if (integers) return ColumnType::integer;
  if (numbers) return ColumnType::number;
  if (dates) return ColumnType::date;
  return ColumnType::text;
}

// The cell as its column's type stores it (typedCell), a boolean kept as yes or no;
// `units` has the number's units when it was read from text.
DataCell storedCell(const DataCell& cell, ColumnType type, std::optional<NumberText>* units) {
  if (isEmptyCell(cell)) return std::monostate{};
  switch (type) {
    case ColumnType::integer:
      if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i;
      if (const auto* d = std::get_if<double>(&cell)) return static_cast<std::int64_t>(*d);
      if (const auto* s = std::get_if<std::string>(&cell)) {
        NumberText n;
        if (const auto i = readInteger(*s, &n)) {
          if (units) *units = n;
          return *i;
        }
      }
      return std::monostate{};
    case ColumnType::number:
      if (const auto* i = std::get_if<std::int64_t>(&cell)) return double(*i);
      if (const auto* d = std::get_if<double>(&cell)) return *d;
      if (const auto* s = std::get_if<std::string>(&cell)) {
        NumberText n;
        if (readNumberText(*s, n)) {
          if (units) *units = n;
          return n.value;
        }
      }
      return std::monostate{};
    case ColumnType::boolean:
      if (const auto* b = std::get_if<bool>(&cell)) return *b;
      if (const auto* s = std::get_if<std::string>(&cell))
        if (const auto b = readBoolean(*s)) return *b;
      return std::monostate{};
    case ColumnType::date:
      if (const auto* s = std::get_if<std::string>(&cell))
        if (auto d = readDate(*s)) return std::move(*d);
      return std::monostate{};
    case ColumnType::text:
      // In a column of mixed kinds, numbers and booleans turn into their texts here, so a text
      // column ends up holding only strings and empty cells.
      return cellText(cell);
  }
  return std::monostate{};
}

constexpr std::size_t kSamples = 5;
constexpr std::size_t kTopValues = 5;

// Keys counted in the order they first appear, in open addressing over a power of
// two of slots (a column of millions of values keeps its counts this way in a few
// flat lists instead of a node each).
template <class Key, class Hash>
class Tally {
 public:
  // Looks from the key's slot onwards until it meets the key or a free slot. The table is kept at
  // most half full, so a free slot always exists and the loop ends. The first call finds no slots
  // and makes 64; with 32 keys held, the next call doubles them.
  void add(const Key& key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = Hash{}(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) {
        keys_.push_back(key);
        hashes_.push_back(hash);
        counts_.push_back(1);
        slots_[at] = std::uint32_t(keys_.size());
        return;
      }
      // The stored hash is compared first, so that keys are compared only when their hashes agree.
      if (hashes_[slot - 1] == hash && keys_[slot - 1] == key) {
        ++counts_[slot - 1];
        return;
      }
    }
  }
  // In the order of their first appearance.
  const std::vector<Key>& keys() const { return keys_; }
  const std::vector<std::int64_t>& counts() const { return counts_; }

 private:
  // Places the known keys again by their stored hashes, without hashing them anew. They are all
  // different, so the first free slot will do.
  void grow() {
    slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      std::size_t at = hashes_[k] & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = std::uint32_t(k + 1);
    }
  }
  std::vector<std::uint32_t> slots_;  // 1 + the key's index; 0 for a free slot
  std::vector<Key> keys_;
  std::vector<std::size_t> hashes_;
  std::vector<std::int64_t> counts_;
};

struct MixedBits {
  std::size_t operator()(std::uint64_t x) const {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return std::size_t(x ^ (x >> 31));
  }
};
using TextTally = Tally<std::string_view, std::hash<std::string_view>>;
using BitsTally = Tally<std::uint64_t, MixedBits>;

// The frequent values: the first five by count, largest first, an earlier value
// before a later one of the same count; only values held more than once.
void keepTop(ColumnSummary& s, const std::vector<std::string_view>& values, const std::vector<std::int64_t>& counts) {
  std::vector<std::size_t> best;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (counts[k] < 2) continue;
    // The list is full and its last entry is at least as frequent; on equal counts the earlier
    // value keeps its place.
    if (best.size() == kTopValues && counts[best.back()] >= counts[k]) continue;
    // upper_bound puts a value behind those of equal count. Counts 3, 5, 3, 1 give the order 1, 0,
    // 2, and the last is left out for appearing once.
    auto at = std::upper_bound(best.begin(), best.end(), k,
                               [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    best.insert(at, k);
    if (best.size() > kTopValues) best.pop_back();
  }
  for (const std::size_t k : best) s.top.push_back({std::string(values[k]), counts[k]});
}

// The values' count, samples and extremes from their texts in order of first
// appearance.
void keepDistinct(ColumnSummary& s, const std::vector<std::string_view>& values) {
  s.distinct = static_cast<std::int64_t>(values.size());
  for (std::size_t i = 0; i < values.size() && s.samples.size() < kSamples; ++i) s.samples.emplace_back(values[i]);
}

void keepTextExtremes(ColumnSummary& s, const std::vector<std::string_view>& values) {
  // Without values, minmax_element would return the end, which can't be read.
  if (values.empty()) return;
  // Compares bytes, so in a text column "10" comes before "9".
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  s.min = std::string(*lo);
  s.max = std::string(*hi);
}

// The units before numbers, counted; the commonest is the first in text order among
// those read most often.
class PrefixTally {
 public:
  void add(std::string_view prefix) {
    for (auto& [seen, n] : counts_)
      if (seen == prefix) {
        ++n;
        return;
      }
    // Copies the prefix, because the text it points into is about to be replaced by the typed
    // cell.
    counts_.emplace_back(prefix, 1);
  }
  // Numbers without a unit count under the empty prefix, so three plain values outvote two with
  // "$". The empty prefix sorts first and therefore also wins a tie.
  std::string commonest() const {
    const std::pair<std::string, std::int64_t>* best = nullptr;
    for (const auto& entry : counts_)
      if (!best || entry.second > best->second || (entry.second == best->second && entry.first < best->first))
        best = &entry;
    return best ? best->first : std::string();
  }

 private:
  std::vector<std::pair<std::string, std::int64_t>> counts_;
};

// Column c's cells made what its type stores (a boolean kept as yes or no). The units
// of numbers read from text are counted here, before the text goes.
void typeColumn(std::vector<std::vector<DataCell>>& rows, std::size_t c, ColumnSummary& s) {
  if (s.type == ColumnType::integer || s.type == ColumnType::number) {
    PrefixTally prefixes;
    std::int64_t percents = 0, plain = 0;
    for (auto& row : rows) {
      DataCell& cell = row[c];
      std::optional<NumberText> units;
      DataCell typed = storedCell(cell, s.type, &units);
      if (units) {
        // The prefix still points into the old cell, so it has to be counted before the cell is
        // overwritten below.
        prefixes.add(units->prefix);
        ++(units->percent ? percents : plain);
      }
      cell = std::move(typed);
    }
    s.prefix = prefixes.commonest();
    // Percent has to outnumber plain; a tie gives no suffix. Cells that were numbers already carry
    // no units and have no say in either.
    s.suffix = percents > plain ? "%" : "";
    return;
  }
  for (auto& row : rows) {
    DataCell& cell = row[c];
    // A text column keeps its texts as they are.
    if (s.type != ColumnType::text || !std::holds_alternative<std::string>(cell) || isEmptyCell(cell))
      cell = storedCell(cell, s.type, nullptr);
  }
}

// The rest of column c's profile, counted over its typed cells: empty cells, distinct
// values, samples, extremes, the mean and the frequent values.
void profileColumn(const std::vector<std::vector<DataCell>>& rows, std::size_t c, ColumnSummary& s) {
  switch (s.type) {
    case ColumnType::integer:
    case ColumnType::number: {
      const bool whole = s.type == ColumnType::integer;
      BitsTally seen;
      double sum = 0;
      std::int64_t numeric = 0;
      std::optional<double> lo, hi;
      // The extreme cells are kept beside their doubles, so that the smallest and largest integers
      // are written from the stored whole number and not from its rounded double.
      DataCell loCell, hiCell;
      for (const auto& row : rows) {
        const DataCell& cell = row[c];
        if (std::holds_alternative<std::monostate>(cell)) {
          ++s.nulls;
          continue;
        }
        const double v = whole ? double(std::get<std::int64_t>(cell)) : std::get<double>(cell);
        sum += v;
        ++numeric;
        if (!lo || v < *lo) lo = v, loCell = cell;
        if (!hi || v > *hi) hi = v, hiCell = cell;
        // Numbers are told apart by their bits. 0.0 and -0.0 are therefore two keys, which the
        // merging by text below joins again, as both are written "0".
        seen.add(whole ? std::uint64_t(std::get<std::int64_t>(cell)) : std::bit_cast<std::uint64_t>(v));
      }
      // Distinct values as their texts: every whole number has a text of its own, but
      // numbers close together can share one ("%.6g").
      std::vector<std::string> texts;
      texts.reserve(seen.keys().size());
      std::unordered_set<std::string_view> told;
      std::vector<std::string_view> order;
      for (const std::uint64_t key : seen.keys())
        texts.push_back(whole ? std::to_string(std::int64_t(key)) : formatDataNumber(std::bit_cast<double>(key)));
      if (whole) {
        order.assign(texts.begin(), texts.end());
      } else {
        // The views in `told` and `order` point into `texts`, which must not grow from here on:
        // short strings are stored inside the vector's own memory and would move with it.
        told.reserve(texts.size());
        for (const std::string& t : texts)
          if (told.insert(t).second) order.push_back(t);
      }
      // No keepTop follows for numbers; frequent values are gathered for boolean and text columns.
      keepDistinct(s, order);
      if (lo) s.min = cellText(loCell), s.max = cellText(hiCell);
      if (numeric > 0) s.mean = sum / double(numeric);
      break;
    }
    case ColumnType::boolean: {
      std::int64_t counts[2] = {0, 0};
      std::vector<std::string_view> order;
      for (const auto& row : rows) {
        const bool* b = std::get_if<bool>(&row[c]);
        if (!b) {
          ++s.nulls;
          continue;
        }
        // A count of zero means this value is seen for the first time, which keeps `order` in
        // order of appearance.
        if (counts[*b]++ == 0) order.push_back(*b ? "true" : "false");
      }
      keepDistinct(s, order);
      keepTextExtremes(s, order);
      std::vector<std::int64_t> orderCounts;
      for (const std::string_view v : order) orderCounts.push_back(counts[v == "true"]);
      keepTop(s, order, orderCounts);
      break;
    }
    case ColumnType::date:
    case ColumnType::text: {
      // The tally holds views of the cells' own strings, so the rows must stay as they are until
      // the summary has copied what it needs.
      TextTally seen;
      for (const auto& row : rows) {
        const std::string* text = std::get_if<std::string>(&row[c]);
        if (!text) {
          ++s.nulls;
          continue;
        }
        seen.add(*text);
      }
      keepDistinct(s, seen.keys());
      keepTextExtremes(s, seen.keys());
      if (s.type == ColumnType::text) keepTop(s, seen.keys(), seen.counts());
      break;
    }
  }
}

// Runs each(c) for every column, on threads of their own beside the caller's when
// the table has many cells; the first failure comes out once all have ended.
// `meanwhile` runs on the calling thread as they work, and then takes no part.
void forEachColumn(std::size_t columns, std::size_t rows, const std::function<void(std::size_t)>& each,
                   const std::function<void()>& meanwhile = {}) {
  // One place per column, so that threads write to different elements and need no lock.
  std::vector<std::exception_ptr> failures(columns);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic counter gives each column to exactly one thread and lets a free one fetch the
    // next, so wide differences between columns even out.
    for (std::size_t c; (c = next++) < columns;) {
      try {
        each(c);
      } catch (...) {
        failures[c] = std::current_exception();
      }
    }
  };
  constexpr std::size_t kCellsForThreads = 200'000;
  // Declared after all that `work` refers to, so it is destroyed first: if `meanwhile` throws, the
  // threads are joined before the counter and the failures go.
  std::vector<std::jthread> helpers;
  if (rows * columns < kCellsForThreads) {
    if (meanwhile) meanwhile();
    work();
  } else {
    // hardware_concurrency may answer 0, hence the lower bound of 1.
    const std::size_t threads = std::min<std::size_t>(columns, std::max(1u, std::thread::hardware_concurrency()));
    // The caller counts as a worker unless it has `meanwhile` to run. With ten columns and four
    // hardware threads that makes three helpers and the caller, or four helpers.
    for (std::size_t t = meanwhile ? 0 : 1; t < threads; ++t) helpers.emplace_back(work);
    if (meanwhile)
      meanwhile();
    else
      work();
  }
  // Must come before the failures are read, as the threads may still be writing them. The one
  // thrown is the first by column, not by time.
  helpers.clear();  // joined
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The table's column profiles with unique SQL names, each column typed in place.
// Once every column is typed, `whileProfiling` (when given) has the names and types
// while the rest of the profiles is counted beside it.
std::vector<ColumnSummary> profileAndType(
    const std::vector<std::string>& columns, std::vector<std::vector<DataCell>>& rows,
    const std::function<void(const std::vector<ColumnSummary>&)>& whileProfiling = {}) {
  std::vector<ColumnSummary> summaries(columns.size());
  std::set<std::string> taken;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    ColumnSummary& s = summaries[c];
    s.label = columns[c];
    const std::string base = columnName(columns[c]);
    std::string name = base;
    // Counts up from 2 until the name is neither taken nor reserved. Headers Total, total and
    // Order, if folded to plain lowercase, become total, total_2 and order_2.
    for (int n = 2; taken.count(name) || kReservedNames.count(name); ++n) name = base + "_" + std::to_string(n);
    taken.insert(name);
    s.name = name;
  }
  // Threads write to different cells and different summaries, and no row changes its length, so
  // the columns can be typed side by side.
  forEachColumn(columns.size(), rows.size(), [&](std::size_t c) {
    summaries[c].type = inferType(rows, c);
    typeColumn(rows, c, summaries[c]);
  });
  // A copy, because the second pass writes into `summaries` while the callback reads. The copy
  // holds names, labels, types and units; the counts are not in it yet.
  const std::vector<ColumnSummary> typed = summaries;
  const auto& readOnly = rows;
  forEachColumn(
      columns.size(), rows.size(), [&](std::size_t c) { profileColumn(readOnly, c, summaries[c]); },
      whileProfiling ? std::function<void()>([&] { whileProfiling(typed); }) : std::function<void()>());
  return summaries;
}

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

// Expects the extension without its dot and takes it in any ASCII case. A .txt file is read as
// comma-separated.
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

// Smallest, largest and mean are written only when they exist, and fromJson reads those three as
// optional in return.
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
  // The type travels by its name, so renaming an entry in kTypes makes summaries written earlier
  // unreadable here.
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
      return readDelimited(textOf(bytes), ',');
    case DataFormat::tsv:
      return readDelimited(textOf(bytes), '\t');
    case DataFormat::json:
      return parseJsonTable(textOf(bytes));
    case DataFormat::xlsx:
      return tableFromRecords(readXlsxSheet(bytes));
    case DataFormat::paste: {
      const std::string_view text = textOf(bytes);
      const std::string_view firstLine = text.substr(0, text.find('\n'));
      const std::string_view trimmed = trimWhitespace(text);
      // A bracket at the start only suggests JSON. If the parse fails with a DataParseError, the
      // text goes on to the delimited readings, since a header may begin with a bracket as well.
      if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '{')) {
        try {
          return parseJsonTable(text);
        } catch (const DataParseError&) {
        }
      }
      // Tabs are asked for first, so that tab-separated cells holding commas or semicolons stay
      // whole.
      if (firstLine.find('\t') != std::string_view::npos) return readDelimited(text, '\t');
      if (trimWhitespace(firstLine).substr(0, 1) == "|") return tableFromRecords(readPipeTable(text));
      // A semicolon separates only when the first line has no comma; "a;b,c" is split at the
      // comma.
      if (firstLine.find(',') == std::string_view::npos && firstLine.find(';') != std::string_view::npos)
        return readDelimited(text, ';');
      return readDelimited(text, ',');
    }
  }
  throw DataParseError::unsupported("That format isn't one that can be read.");
}

std::vector<ColumnSummary> DataTable::columnSummaries() const {
  // Typing rewrites cells in place, so it works on a copy here and leaves the table as it was
  // read.
  std::vector<std::vector<DataCell>> typed = rows;
  return profileAndType(columns, typed);
}

// Rewrites the table's own rows: afterwards a price such as "$5" is just its number, and the sign
// lives on in the summary's prefix.
std::vector<ColumnSummary> DataTable::typeColumns(
    const std::function<void(const std::vector<ColumnSummary>&)>& whileProfiling) {
  return profileAndType(columns, rows, whileProfiling);
}

DataCell typedCell(const DataCell& cell, const ColumnSummary& column) {
  DataCell typed = storedCell(cell, column.type, nullptr);
  // Booleans leave as 1 or 0. They stay true and false in storedCell because the profile counts
  // them as such.
  if (const auto* b = std::get_if<bool>(&typed)) return std::int64_t(*b ? 1 : 0);
  return typed;
}

// Keeps a to z and 0 to 9 and turns each run of anything else into one underscore, written only
// when another character follows. A folded header "unit price ($)" thus gives unit_price, with
// nothing at the end.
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
  // A name that would start with a digit gets a letter in front: "2024 sales" becomes
  // c_2024_sales.
  if (name[0] >= '0' && name[0] <= '9') name = "c_" + name;
  // Only ASCII is left by now, so the cut can't split a character. It comes before profileAndType
  // adds a number, so a final name may be longer than 48.
  if (name.size() > 48) name.resize(48);
  return name;
}

std::optional<ParsedNumber> parseNumber(std::string_view raw) {
  NumberText n;
  if (!readNumberText(raw, n)) return std::nullopt;
  // Copies the units into strings, so that the result doesn't depend on `raw` staying alive.
  return ParsedNumber{n.value, std::string(n.prefix), n.percent ? "%" : ""};
}

std::string formatDataNumber(double value) {
  // Whole values below 1e15 are written with all their digits; larger ones and fractions get six
  // significant digits, so 1234.5678 becomes 1234.57 and 1e15 becomes 1e+15.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    // Negative zero is printed as "-0" and is given the text of plain zero.
    return std::string(buffer) == "-0" ? "0" : buffer;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

}  // namespace brevanto
