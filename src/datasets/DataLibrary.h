#pragma once
// Thread: any, one call at a time per dataset; every call reads the disk afresh and
// opens its own SQLite connection. The datasets the person or the assistant added:
// one folder each in the Data folder, holding "dataset.json" (the record),
// "data.sqlite" (the table `data`) and "source.<extension>" (the bytes as given).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/DataTable.h"
#include "datasets/SQLiteTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Dataset {
  std::string id;
  std::string name;
  DataFormat format = DataFormat::csv;
  std::string source;  // "sales.csv", or "pasted"
  std::chrono::system_clock::time_point added;
  std::int64_t rowCount = 0;
  std::vector<ColumnSummary> columns;
  bool shareRows = false;  // the person's "Let AI see rows"
  std::vector<std::string> projects;

  bool operator==(const Dataset&) const = default;
  Json toJson() const;
  // Every key required; throws on a record that lacks one or holds a wrong type.
  static Dataset fromJson(const Json& json);

  // The column of that SQL name, else of that label, else whose label makes the
  // same SQL name ("Sales (USD)" finds "Sales USD").
  const ColumnSummary* column(std::string_view text) const;
};

// What a language model is told of a column: no samples, and no extremes of text
// or yes/no columns, while the dataset's rows are hidden.
Json modelDescription(const ColumnSummary& column, const Dataset& dataset);

// Whether a text may name a dataset's folder: [a-z0-9-]+.
bool isDatasetId(std::string_view id);

class DataLibrary {
 public:
  // The Data folder ("Brevanto/Data" in the application-support folder).
  explicit DataLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  // Every readable dataset, newest first.
  std::vector<Dataset> list() const;
  // By id, then name ignoring case, then part of a name; none, "" or "latest" is
  // the newest.
  std::optional<Dataset> find(std::optional<std::string_view> text) const;
  // Stores the bytes as a new dataset. Throws DataParseError or DataQueryError; a
  // failed add leaves nothing behind.
  Dataset add(std::string_view bytes, DataFormat format, const std::string& name, const std::string& source,
              const std::string& fileExtension, const std::optional<std::string>& project = std::nullopt);
  // A file as a new dataset: a regular file of at most 200 MB, its format from its
  // extension, named after it unless a name is given.
  Dataset addFile(const std::filesystem::path& file, const std::optional<std::string>& name = std::nullopt,
                  const std::optional<std::string>& project = std::nullopt);
  // Writes the record of a dataset whose folder exists.
  void save(const Dataset& dataset) const;
  void remove(const std::string& id) const;
  QueryResult query(const Dataset& dataset, const std::string& sql, std::int64_t limit) const;
  // Whether a language model may see the statement's result. Throws
  // DataQueryError::timeout when the statement runs out of time while this is
  // judged; nothing else.
  bool allowsQuery(const Dataset& dataset, const std::string& sql) const;

  std::filesystem::path tableFile(const Dataset& dataset) const { return folder_ / dataset.id / "data.sqlite"; }

 private:
  std::filesystem::path folder_;
};

}  // namespace brevanto
