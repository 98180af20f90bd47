#pragma once
// Thread: one task at a time per object; every query opens its own. A dataset's
// SQLite file: one read-only statement at a time under a time limit on a steady
// clock, with capped rows and bytes; the row guard that decides whether a
// statement's result is aggregate enough for a language model; and the writer that
// fills the table when a dataset is added.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "datasets/DataTable.h"
#include "foundation/Error.h"
#include "foundation/JsonFwd.h"

struct sqlite3;

namespace brevanto {

// One cell of a result: an integer, a double, a text (blobs read as text) or null.
using QueryValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<QueryValue>> rows;
  bool truncated = false;
  bool operator==(const QueryResult&) const = default;
  // One object per row keyed by column name: doubles to 6 decimals, non-finite null.
  Json jsonRows() const;
};

class DataQueryError : public Error {
 public:
  enum class Kind { sql, notReadOnly, multiple, timeout, missing };
  static DataQueryError sql(const std::string& message) {
    return DataQueryError(Kind::sql,
                          "SQLite: " + message + ". The table is `data`; describe_dataset lists its columns.");
  }
  static DataQueryError notReadOnly() {
    return DataQueryError(Kind::notReadOnly,
                          "Only reading queries run here: one SELECT (or WITH \u2026 SELECT) over the table `data`.");
  }
  static DataQueryError multiple() { return DataQueryError(Kind::multiple, "One statement at a time."); }
  static DataQueryError timeout() {
    return DataQueryError(Kind::timeout,
                          "The query took more than 2 seconds and was stopped. Aggregate more, or add a LIMIT.");
  }
  static DataQueryError missing() {
    return DataQueryError(Kind::missing, "That dataset's table is missing; add the file again.");
  }
  Kind kind() const { return kind_; }

 private:
  DataQueryError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
  Kind kind_;
};

class SQLiteTable {
 public:
  static constexpr int kLengthLimit = 1'000'000;
  static constexpr int kStatementLimit = 100'000;
  static constexpr int kInstructionsBetweenChecks = 1000;
  static constexpr std::int64_t kResultBytes = 8'000'000;
  static constexpr double kTimeoutSeconds = 2;

  // Read-only: the file must exist. Otherwise it is made when missing.
  SQLiteTable(const std::filesystem::path& file, bool readOnly);
  ~SQLiteTable();
  SQLiteTable(const SQLiteTable&) = delete;
  SQLiteTable& operator=(const SQLiteTable&) = delete;

  void exec(const std::string& sql);
  // One reading statement; at most `limit` rows. On a read-only connection the
  // functions that reach into the process are denied. `guarded` denies the row-listing
  // functions while it is prepared.
  QueryResult query(const std::string& sql, std::int64_t limit, bool guarded, double timeoutSeconds);
  QueryResult query(const std::string& sql, std::int64_t limit, bool guarded,
                    std::chrono::steady_clock::time_point deadline);
  // Whether the result shows only groups of at least `minimumGroup` table rows and
  // one row or at most half the table. Its statements share one time limit; when
  // that runs out the answer is DataQueryError::timeout, thrown, as the statement
  // itself would have run out. Throws nothing else.
  bool passesRowGuard(const std::string& sql, const std::set<std::string>& protectedNames, std::int64_t rowCount,
                      int minimumGroup, double timeoutSeconds = kTimeoutSeconds);
  // Replaces the table `data` with these rows, typed by their columns; `typed` rows
  // are already as their columns store them (DataTable::typeColumns).
  void write(const std::vector<std::vector<DataCell>>& rows, const std::vector<ColumnSummary>& columns,
             bool typed = false);

 private:
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
};

}  // namespace brevanto
