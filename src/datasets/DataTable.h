#pragma once
// Thread: any. The import half of datasets: the formats imported bytes are read in,
// the parsed table, the profile of each column (its type, counts, extremes, units
// and frequent values) and the helpers for column names and numbers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Error.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

enum class DataFormat { csv, tsv, json, xlsx, paste };
std::string_view rawValue(DataFormat format);  // "csv", "tsv", "json", "xlsx", "paste"
std::optional<DataFormat> dataFormatNamed(std::string_view text);
// The format of a file extension, any case: csv and txt, tsv and tab, json, geojson
// and ndjson, xlsx; none for any other.
std::optional<DataFormat> dataFormatForExtension(std::string_view extension);
// What to do instead with a file of a kind that is refused (parquet, xls, numbers,
// any case); none for any other extension.
std::optional<std::string> dataRefusalHint(std::string_view extension);

enum class ColumnType { integer, number, boolean, date, text };
std::string_view rawValue(ColumnType type);  // "integer", "number", "boolean", "date", "text"
std::optional<ColumnType> columnTypeNamed(std::string_view text);

struct ColumnSummary {
  struct Top {
    std::string value;
    std::int64_t count = 0;
    bool operator==(const Top&) const = default;
  };
  std::string name;   // the SQL name: a-z, 0-9 and "_", unique in the dataset
  std::string label;  // the header as read
  ColumnType type = ColumnType::text;
  std::int64_t nulls = 0;
  std::int64_t distinct = 0;
  std::optional<std::string> min;
  std::optional<std::string> max;
  std::optional<double> mean;
  std::vector<std::string> samples;
  std::string prefix;  // written before numbers ("$")
  std::string suffix;  // written after them ("%")
  std::vector<Top> top;

  bool operator==(const ColumnSummary&) const = default;
  Json toJson() const;
  static ColumnSummary fromJson(const Json& json);
};

// One cell as read: empty, an integer, a double, a yes or no, or a text.
using DataCell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

class DataParseError : public Error {
 public:
  enum class Kind { unreadable, unsupported, empty };
  static DataParseError unreadable(const std::string& text) {
    return DataParseError(Kind::unreadable, "Couldn't read the data: " + text);
  }
  static DataParseError unsupported(const std::string& text) { return DataParseError(Kind::unsupported, text); }
  static DataParseError empty() {
    return DataParseError(Kind::empty, "There's no table in it: it needs a header row and at least one row of values.");
  }
  Kind kind() const { return kind_; }

 private:
  DataParseError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
  Kind kind_;
};

// The largest import, in bytes (a decimal 200 MB).
inline constexpr std::uintmax_t kLargestImportBytes = 200'000'000;

struct DataTable {
  std::vector<std::string> columns;
  std::vector<std::vector<DataCell>> rows;  // each as long as columns

  // Throws DataParseError when the bytes are not that format or hold no table.
  static DataTable parse(std::string_view bytes, DataFormat format);
  // One profile per column, in order, with unique SQL names.
  std::vector<ColumnSummary> columnSummaries() const;
  // The same profiles, each cell replaced on the way by the cell as its column's type
  // stores it (typedCell, with a yes or no kept as a bool), ready for
  // SQLiteTable::write of typed rows. A large table's columns are read side by side;
  // once every cell is typed, `whileProfiling` gets the columns' names and types on
  // the calling thread while the rest of the profiles is counted (it may read the
  // rows, not change them).
  std::vector<ColumnSummary> typeColumns(
      const std::function<void(const std::vector<ColumnSummary>&)>& whileProfiling = {});
};

// The cell as its column's type stores it: an integer, a double, 0 or 1, a text
// (dates as ISO text), or empty when it does not read as that type.
DataCell typedCell(const DataCell& cell, const ColumnSummary& column);

// An SQL column name from a header: folded, lowercased, runs of other characters
// "_", none at either end, "column" for nothing, "c_" before a digit, at most 48.
std::string columnName(std::string_view header);

struct ParsedNumber {
  double value = 0;
  std::string prefix;
  std::string suffix;
};
// The number a cell's text says ("$1,200.50", "-3%", "(40)"), with its units; none
// when it says none.
std::optional<ParsedNumber> parseNumber(std::string_view text);
// A whole value below 1e15 as an integer, anything else as "%.6g".
std::string formatDataNumber(double value);

}  // namespace brevanto
