/*
 * Keeps datasets as folders on disk without a cache: list reads the records again on each call,
 * and find picks from that list. add parses the bytes, then writes the copy, the SQLite table and,
 * last, the record, and deletes the folder if a step fails; addFile checks a file and hands its
 * bytes to add. An id becomes a folder name, so save, remove, query and allowsQuery test it before
 * they use it in a path. query does not ask whether a language model may see the result;
 * allowsQuery answers that separately.
 */
#include "datasets/DataLibrary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "datasets/SQLShape.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "log/EditorLog.h"

namespace brevanto {

namespace {

constexpr const char* kRecordFile = "dataset.json";

// The extension ends up in a file name in add, so a slash or dot that could lead elsewhere is
// refused. An empty one passes.
bool isExtension(std::string_view text) {
  if (text.size() > 16) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string newId(const std::string& name) {
  // The id has to pass isDatasetId, which takes "-" but not "_". At most 32 characters of the
  // name, a dash and 6 random ones make 39 at the longest.
  std::string base = columnName(name);
  std::replace(base.begin(), base.end(), '_', '-');
  if (base.size() > 32) base.resize(32);
  return base + "-" + randomUUID().substr(0, 6);
}

std::string trimBlanks(std::string_view text) {
  // Spaces, tabs and the other space separators; line breaks stay.
  return std::string(trimHorizontalWhitespace(text));
}

}  // namespace

// Without dots and slashes, neither ".." nor "a/b" can be an id, so the joined path stays inside
// the Data folder. An empty id would name the Data folder itself.
bool isDatasetId(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// fromJson requires each key written here. A new key required there makes older records throw, and
// list then leaves those datasets out.
Json Dataset::toJson() const {
  Json cols = Json::array();
  for (const ColumnSummary& c : columns) cols.push_back(c.toJson());
  return Json{{"id", id},
              {"name", name},
              {"format", rawValue(format)},
              {"source", source},
              {"added", isoDateTime(added)},
              {"rowCount", rowCount},
              {"columns", cols},
              {"shareRows", shareRows},
              {"projects", projects}};
}

Dataset Dataset::fromJson(const Json& json) {
  requireObject(json);
  Dataset d;
  d.id = readRequired<std::string>(json, "id");
  d.name = readRequired<std::string>(json, "name");
  const auto format = dataFormatNamed(readRequired<std::string>(json, "format"));
  if (!format) throw Error("The dataset's format is not one that can be read.");
  d.format = *format;
  d.source = readRequired<std::string>(json, "source");
  const auto added = parseIsoDateTime(readRequired<std::string>(json, "added"));
  if (!added) throw Error("The dataset's date does not read.");
  d.added = *added;
  const Json& rows = json.at("rowCount");
  if (!rows.is_number_integer()) throw Error("The dataset's row count is not a whole number.");
  d.rowCount = rows.get<std::int64_t>();
  const Json& cols = json.at("columns");
  if (!cols.is_array()) throw Error("The dataset's columns are not a list.");
  for (const Json& c : cols) d.columns.push_back(ColumnSummary::fromJson(c));
  const Json& share = json.at("shareRows");
  if (!share.is_boolean()) throw Error("The dataset's \"Let AI see rows\" is not yes or no.");
  d.shareRows = share.get<bool>();
  d.projects = readRequired<std::vector<std::string>>(json, "projects");
  return d;
}

// Each pass covers all columns before a looser one starts, so an exact SQL name further down wins
// over an earlier label. The pointer leads into columns and holds only until that vector changes
// or the dataset goes.
const ColumnSummary* Dataset::column(std::string_view text) const {
  const std::string q = lowercased(text);
  for (const ColumnSummary& c : columns)
    if (c.name == q) return &c;
  for (const ColumnSummary& c : columns)
    if (lowercased(c.label) == q) return &c;
  const std::string wanted = columnName(text);
  for (const ColumnSummary& c : columns)
    if (columnName(c.label) == wanted) return &c;
  return nullptr;
}

Json modelDescription(const ColumnSummary& column, const Dataset& dataset) {
  const bool rowsSeen = dataset.shareRows;
  const bool extremesSeen = rowsSeen || column.type == ColumnType::integer || column.type == ColumnType::number ||
                            column.type == ColumnType::date;
  Json j{{"name", column.name},
         {"label", column.label},
         {"type", rawValue(column.type)},
         {"nulls", column.nulls},
         {"distinct", column.distinct}};
  if (extremesSeen && column.min) j["min"] = *column.min;
  if (extremesSeen && column.max) j["max"] = *column.max;
  // Kept to three decimals: 12.34567 becomes 12345.67, rounds to 12346 and is given as 12.346. The
  // mean is given whether or not the rows are hidden.
  if (column.mean) j["mean"] = std::round(*column.mean * 1000) / 1000;
  if (!column.prefix.empty()) j["prefix"] = column.prefix;
  if (!column.suffix.empty()) j["suffix"] = column.suffix;
  // While the rows are hidden, a value held by fewer rows than a group may have
  // would point at those rows: it is left out.
  Json tops = Json::array();
  for (const auto& t : column.top)
    if (rowsSeen || t.count >= SQLShape::minimumGroup) tops.push_back(Json{{"value", t.value}, {"count", t.count}});
  if (!tops.empty()) j["top"] = tops;
  if (rowsSeen) j["samples"] = column.samples;
  return j;
}

std::vector<Dataset> DataLibrary::list() const {
  std::vector<Dataset> datasets;
  std::error_code error;
  // With the error code, a Data folder that is missing or can't be opened gives an empty list
  // rather than an exception.
  std::filesystem::directory_iterator entries(folder_, error);
  if (error) return datasets;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!isDatasetId(name)) continue;
    // A record that can't be read or lacks a key costs only its own dataset; the others are still
    // listed.
    try {
      Dataset d = Dataset::fromJson(parseJsonFile(entry.path() / kRecordFile, ReadBounds(64'000'000)));
      if (!isDatasetId(d.id)) continue;
      datasets.push_back(std::move(d));
    } catch (const std::exception&) {
    }
  }
  // add stores whole seconds, so two datasets can tie; they then keep the order in which the
  // folder gave them.
  std::stable_sort(datasets.begin(), datasets.end(),
                   [](const Dataset& a, const Dataset& b) { return a.added > b.added; });
  return datasets;
}

std::optional<Dataset> DataLibrary::find(std::optional<std::string_view> text) const {
  std::vector<Dataset> all = list();
  const std::string q = text ? trimBlanks(*text) : std::string();
  // Tested before ids and names, so "latest" means the newest even if a dataset bears that name.
  // An empty text must stop here, as it would match every name in the last pass.
  if (q.empty() || q == "latest") {
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  // The list runs from newest to oldest, so a pass that matches several gives the newest of them.
  for (const Dataset& d : all)
    if (d.id == q) return d;
  const std::string lower = lowercased(q);
  for (const Dataset& d : all)
    if (lowercased(d.name) == lower) return d;
  for (const Dataset& d : all)
    if (lowercased(d.name).find(lower) != std::string::npos) return d;
  return std::nullopt;
}

Dataset DataLibrary::add(std::string_view bytes, DataFormat format, const std::string& name, const std::string& source,
                         const std::string& fileExtension, const std::optional<std::string>& project) {
  if (bytes.size() > kLargestImportBytes)
    throw DataParseError::unreadable("it's larger than 200 MB. Filter or aggregate it first, or split it.");
  if (!isExtension(fileExtension))
    throw DataParseError::unsupported(
        "That file's extension can't name the copy kept of it: use a plain one such as csv.");
  std::string id = newId(name);
  // The random part keeps ids apart; an existing folder is never written into.
  for (int tries = 0; tries < 8 && std::filesystem::exists(folder_ / id); ++tries) id = newId(name);
  const std::filesystem::path folder = folder_ / id;
  // The loop can use up its 8 tries with the name still taken, so this looks once more.
  if (std::filesystem::exists(folder)) throw DataParseError::unreadable("no new folder could be made for it.");
  // Parsed before the try block: bytes that don't parse throw while there is no folder to clean
  // up.
  DataTable table = DataTable::parse(bytes, format);
  Dataset dataset;
  try {
    // The folder, the copy and the table are written while the profiles are counted:
    // the table needs only the columns' names and types.
    const std::vector<ColumnSummary> columns = table.typeColumns([&](const std::vector<ColumnSummary>& typed) {
      std::filesystem::create_directories(folder);
      {
        std::ofstream copy(folder / ("source." + fileExtension), std::ios::binary);
        copy.write(bytes.data(), std::streamsize(bytes.size()));
        if (!copy) throw DataParseError::unreadable("the copy of it couldn't be written.");
      }
      SQLiteTable file(folder / "data.sqlite", false);
      file.write(table.rows, typed, true);
    });
    dataset.id = id;
    dataset.name = name;
    dataset.format = format;
    dataset.source = source;
    dataset.added = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    dataset.rowCount = std::int64_t(table.rows.size());
    dataset.columns = columns;
    dataset.shareRows = false;
    if (project) dataset.projects.push_back(*project);
    // Written last, and save needs the folder made above. A folder left by a run that stopped
    // earlier has no record, so list passes over it.
    save(dataset);
  } catch (...) {
    // The error code keeps a failed clean-up from throwing in place of the error being handled.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    throw;
  }
  // The name stays out of the log: it is the person's own text.
  logEditorInfo(
      fmt::format("Dataset added: {} ({} rows, {} columns)", printable(id), dataset.rowCount, dataset.columns.size()));
  return dataset;
}

Dataset DataLibrary::addFile(const std::filesystem::path& file, const std::optional<std::string>& name,
                             const std::optional<std::string>& project) {
  // "Sales.CSV" gives ".CSV", then "CSV", then "csv", which picks the format and names the copy;
  // without a given name the dataset is called "Sales".
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = lowercased(extension);
  const auto format = dataFormatForExtension(extension);
  if (!format)
    throw DataParseError::unsupported(
        "Only CSV, TSV, JSON and XLSX files can be added (.csv, .txt, .tsv, .tab, .json, "
        ".geojson, .ndjson, .xlsx).");
  std::error_code error;
  // status follows links, so a link to a regular file is accepted, while a folder or FIFO is
  // refused before it is opened.
  const auto status = std::filesystem::status(file, error);
  if (error || !std::filesystem::is_regular_file(status))
    throw DataParseError::unreadable("it isn't a file that can be read.");
  // If the size can't be read, file_size returns the largest value of its type, so the file is
  // refused here as well.
  if (std::filesystem::file_size(file, error) > kLargestImportBytes)
    throw DataParseError::unreadable("it's larger than 200 MB. Filter or aggregate it first, or split it.");
  std::string bytes;
  try {
    // Bounded again, since the file can grow after its size was taken.
    bytes = readFile(file, ReadBounds(kLargestImportBytes));
  } catch (const std::exception& e) {
    throw DataParseError::unreadable(printable(e.what()));
  }
  return add(bytes, *format, name ? *name : file.stem().string(), file.filename().string(), extension, project);
}

void DataLibrary::save(const Dataset& dataset) const {
  if (!isDatasetId(dataset.id)) throw Error("A dataset's id holds only a-z, 0-9 and \"-\".");
  // Only an existing dataset's record is written: a removed one never comes back as
  // a record without its table.
  const std::filesystem::path folder = folder_ / dataset.id;
  // symlink_status doesn't follow links, so a link in the folder's place is refused and no record
  // is written to where it points.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder)))
    throw Error(fmt::format("There's no dataset {}.", printable(dataset.id)));
  writeFileAtomically(folder / kRecordFile, dumpPretty(dataset.toJson()) + "\n");
}

void DataLibrary::remove(const std::string& id) const {
  // This has to come before the path is used: an empty id would name the Data folder itself, and
  // remove_all would delete every dataset.
  if (!isDatasetId(id)) throw Error("A dataset's id holds only a-z, 0-9 and \"-\".");
  const std::filesystem::path folder = folder_ / id;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder)))
    throw Error(fmt::format("There's no dataset {}.", printable(id)));
  std::filesystem::remove_all(folder);
}

QueryResult DataLibrary::query(const Dataset& dataset, const std::string& sql, std::int64_t limit) const {
  if (!isDatasetId(dataset.id)) throw DataQueryError::missing();
  const std::filesystem::path file = tableFile(dataset);
  if (!std::filesystem::exists(file)) throw DataQueryError::missing();
  SQLiteTable table(file, true);
  return table.query(sql, limit, false, SQLiteTable::kTimeoutSeconds);
}

bool DataLibrary::allowsQuery(const Dataset& dataset, const std::string& sql) const {
  if (dataset.shareRows) return true;
  std::set<std::string> protectedNames;
  // Text and yes/no columns are protected; numbers and dates are not. The guard gets the SQL
  // names, since those are what a statement uses.
  for (const ColumnSummary& c : dataset.columns)
    if (c.type == ColumnType::text || c.type == ColumnType::boolean) protectedNames.insert(c.name);
  try {
    if (!isDatasetId(dataset.id) || !std::filesystem::exists(tableFile(dataset))) return false;
    SQLiteTable table(tableFile(dataset), true);
    return table.passesRowGuard(sql, protectedNames, dataset.rowCount, SQLShape::minimumGroup);
  } catch (const DataQueryError& e) {
    // A statement that ran out of time is told as such, not run once more.
    if (e.kind() == DataQueryError::Kind::timeout) throw;
    // Any other failure while the statement is judged counts as a no, so the caller gets
    // permission only from a guard that ran to its end.
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace brevanto
