/*
 * Stores a parsed table as the SQLite table `data` and answers reading statements on it within
 * limits of time, rows and bytes. A statement passes through query in a fixed order: trimmed,
 * checked by its opening word, compiled under the authoriser, checked again by SQLite's own
 * read-only test, then stepped under a deadline. passesRowGuard sends the statement, its SQLShape
 * probe and a row count through that same path and compares the numbers. The connection is shared
 * state: query puts its authoriser and progress handler on it and takes them off again, so calls
 * on one connection must not overlap.
 */
#include "datasets/SQLiteTable.h"

#include <chrono>
#include <cmath>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "datasets/SQLShape.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Semicolons go as well as blanks, so the statement can be put in brackets as a subquery. The
// result is a view into the argument and must not outlive it.
std::string_view trimStatement(std::string_view sql) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';';
  };
  while (!sql.empty() && blank(sql.front())) sql.remove_prefix(1);
  while (!sql.empty() && blank(sql.back())) sql.remove_suffix(1);
  return sql;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Functions that reach past the table into the process: a tokenizer's address is
// read out (and a new one set) through fts3_tokenizer, and a library is loaded
// through load_extension. A reading statement never needs them.
bool reachesTheProcess(const std::string& function) {
  return function == "fts3_tokenizer" || function == "load_extension";
}

// Read-only connections: the functions above are always denied; guarded queries
// also lose the row-listing functions.
int authorize(void* guarded, int action, const char*, const char* name, const char*, const char*) {
  // For a function call SQLite passes the function's name as the fourth argument; other actions
  // are let through here and judged by the later read-only test.
  if (action != SQLITE_FUNCTION || !name) return SQLITE_OK;
  const std::string function = lowerAscii(name);
  if (reachesTheProcess(function)) return SQLITE_DENY;
  if (*static_cast<const bool*>(guarded) && SQLShape::rowListingFunctions().count(function)) return SQLITE_DENY;
  return SQLITE_OK;
}

using SteadyClock = std::chrono::steady_clock;

// SQLite calls this between instructions; a result other than 0 stops the statement with
// SQLITE_INTERRUPT, which failure and query turn into a timeout.
int pastDeadline(void* deadline) {
  if (!deadline) return 0;
  return SteadyClock::now() > *static_cast<SteadyClock::time_point*>(deadline) ? 1 : 0;
}

// Reads the connection's latest error, so it has to be called before another SQLite call replaces
// it.
DataQueryError failure(sqlite3* db) {
  if (sqlite3_errcode(db) == SQLITE_INTERRUPT) return DataQueryError::timeout();
  return DataQueryError::sql(sqlite3_errmsg(db));
}

// Fractions of a double are cut towards zero, so 4.9 counts as 4 and stays below a minimum of 5. A
// NULL, such as min() over no rows, gives none.
std::optional<double> numberOf(const QueryValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::trunc(*d);
  if (const auto* s = std::get_if<std::string>(&v))
    if (const auto n = parseNumber(*s)) return n->value;
  return std::nullopt;
}

}  // namespace

Json QueryResult::jsonRows() const {
  Json out = Json::array();
  for (const auto& row : rows) {
    Json object = Json::object();
    for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c) {
      const QueryValue& v = row[c];
      Json value;
      // Doubles are rounded to six decimals (0.12345678 becomes 0.123457). JSON has no infinity or
      // NaN, so those become null, as an empty cell does.
      if (const auto* i = std::get_if<std::int64_t>(&v))
        value = *i;
      else if (const auto* d = std::get_if<double>(&v))
        value = std::isfinite(*d) ? Json(std::round(*d * 1e6) / 1e6) : Json(nullptr);
      else if (const auto* s = std::get_if<std::string>(&v))
        value = *s;
      // A repeated column name keeps its first value.
      if (!object.contains(columns[c])) object[columns[c]] = value;
    }
    out.push_back(std::move(object));
  }
  return out;
}

SQLiteTable::SQLiteTable(const std::filesystem::path& file, bool readOnly) {
  sqlite3* db = nullptr;
  // One thread at a time uses a connection, so SQLite's lock around each call is left
  // out (a table's million rows are a million calls).
  const int flags =
      (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_NOMUTEX;
  // A failed open can still hand back a connection that holds the message and needs closing. The
  // text is copied first, because closing frees it, and the destructor doesn't run when a
  // constructor throws.
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "can't open";
    sqlite3_close(db);
    throw DataQueryError::sql(message);
  }
  db_ = db;
  readOnly_ = readOnly;
  // Only reading connections get these limits; a connection opened for writing keeps SQLite's
  // defaults.
  if (readOnly) {
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLengthLimit);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, kStatementLimit);
    // No other database file is reached, and the file's own schema is not trusted
    // to call functions with side effects.
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  }
}

SQLiteTable::~SQLiteTable() { sqlite3_close(db_); }

void SQLiteTable::exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw failure(db_);
}

// Turns the duration into a point in time, so that passesRowGuard can give several statements one
// common deadline.
QueryResult SQLiteTable::query(const std::string& sql, std::int64_t limit, bool guarded, double timeoutSeconds) {
  return query(sql, limit, guarded,
               SteadyClock::now() +
                   std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeoutSeconds)));
}

QueryResult SQLiteTable::query(const std::string& sql, std::int64_t limit, bool guarded,
                               SteadyClock::time_point deadline) {
  const std::string text(trimStatement(sql));
  const std::string lowered = lowerAscii(text);
  // Tests the opening letters only. WITH can also introduce an INSERT or DELETE, so
  // sqlite3_stmt_readonly has the last word below.
  if (lowered.rfind("select", 0) != 0 && lowered.rfind("with", 0) != 0 && lowered.rfind("values", 0) != 0)
    throw DataQueryError::notReadOnly();
  const bool authorized = guarded || readOnly_;
  // The authoriser is asked while the statement is compiled. It is given the address of this
  // call's own parameter, so it is removed straight after, before that address goes stale.
  if (authorized) sqlite3_set_authorizer(db_, authorize, &guarded);
  sqlite3_stmt* statement = nullptr;
  const char* rest = nullptr;
  const int prepared = sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, &rest);
  if (authorized) sqlite3_set_authorizer(db_, nullptr, nullptr);
  if (prepared != SQLITE_OK || !statement) {
    sqlite3_finalize(statement);
    throw failure(db_);
  }
  // SQLite compiles the first statement and points `rest` behind it: "select 1; select 2" leaves
  // the second. A comment after the semicolon counts as a remainder too.
  if (rest && !trimStatement(rest).empty()) {
    sqlite3_finalize(statement);
    throw DataQueryError::multiple();
  }
  if (!sqlite3_stmt_readonly(statement)) {
    sqlite3_finalize(statement);
    throw DataQueryError::notReadOnly();
  }
  // The handler keeps the address of this call's deadline, so Cleanup must take it off on every
  // way out, exceptions included. The checks above finalise by hand because Cleanup doesn't exist
  // yet there.
  sqlite3_progress_handler(db_, kInstructionsBetweenChecks, pastDeadline, &deadline);
  struct Cleanup {
    sqlite3* db;
    sqlite3_stmt* statement;
    ~Cleanup() {
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
      sqlite3_finalize(statement);
    }
  } cleanup{db_, statement};

  QueryResult result;
  const int count = sqlite3_column_count(statement);
  for (int c = 0; c < count; ++c) {
    const char* name = sqlite3_column_name(statement, c);
    result.columns.emplace_back(name ? name : "");
  }
  std::int64_t bytes = 0;
  while (true) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
      // Tested only once a further row has arrived, so exactly `limit` rows are not called
      // truncated. The bytes are those of the rows already kept, so the last row kept may carry
      // the total over kResultBytes.
      if (std::int64_t(result.rows.size()) >= limit || bytes > kResultBytes) {
        result.truncated = true;
        break;
      }
      std::vector<QueryValue> row;
      row.reserve(std::size_t(count));
      for (int c = 0; c < count; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL:
            row.emplace_back(std::monostate{});
            bytes += 1;
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(statement, c));
            bytes += 8;
            break;
          case SQLITE_INTEGER:
            row.emplace_back(std::int64_t(sqlite3_column_int64(statement, c)));
            bytes += 8;
            break;
          default: {
            // The text is asked for before its size, since the conversion to UTF-8 can change the
            // size.
            const auto* bytesOfText = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            const int size = sqlite3_column_bytes(statement, c);
            std::string value = bytesOfText ? std::string(bytesOfText) : std::string();
            if (!wellFormedUtf8(value)) value = toUtf8(toUnicode(value));
            row.emplace_back(std::move(value));
            bytes += size + 16;
          }
        }
      }
      result.rows.push_back(std::move(row));
    } else if (step == SQLITE_DONE) {
      result.truncated = false;
      break;
    } else if (step == SQLITE_INTERRUPT) {
      throw DataQueryError::timeout();
    } else {
      throw failure(db_);
    }
  }
  return result;
}

bool SQLiteTable::passesRowGuard(const std::string& sql, const std::set<std::string>& protectedNames,
                                 std::int64_t rowCount, int minimumGroup, double timeoutSeconds) {
  // One limit for the guard's statements together: a statement that never ends
  // runs out once, and is told as running out rather than as refused.
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                                    std::chrono::duration<double>(timeoutSeconds));
  try {
    const std::string text(trimStatement(sql));
    const SQLShape::Probe probe = SQLShape::probe(text, protectedNames);
    const auto* probeText = std::get_if<std::string>(&probe);
    if (!probeText) return false;
    // Run for its errors alone: a denied function or a bad name throws here, and the handlers
    // below turn that into a refusal.
    query(text, 1, true, deadline);
    // Gives the number of output rows and the smallest count behind one: groups of 5, 12 and 40
    // give 3 and 5, which passes a minimum of 5, while a group of 4 would not.
    const QueryResult groups = query("SELECT count(*), min(__n) FROM (" + *probeText + ")", 1, true, deadline);
    const QueryResult total = query("SELECT count(*) FROM (" + text + ")", 1, true, deadline);
    if (groups.rows.empty() || groups.rows[0].size() < 2) return false;
    const auto* groupCount = std::get_if<std::int64_t>(&groups.rows[0][0]);
    if (!groupCount || *groupCount < 1) return false;
    const auto smallest = numberOf(groups.rows[0][1]);
    if (!smallest || *smallest < minimumGroup) return false;
    if (total.rows.empty() || total.rows[0].empty()) return false;
    const auto rows = numberOf(total.rows[0][0]);
    if (!rows) return false;
    // One output row is let through whatever the table's size, as its group has already met the
    // minimum. More rows may come to at most half of the table: of 1000 rows, 500 pass and 501
    // don't.
    if (*rows <= 1) return true;
    return 2 * *rows <= double(rowCount);
  } catch (const DataQueryError& e) {
    // Only running out of time reaches the caller; any other failure counts as not passing.
    if (e.kind() == DataQueryError::Kind::timeout) throw;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// Replaces the whole table. With `typed` the cells are bound as they are, so they must already
// have been through typeColumns; without it each goes through typedCell here.
void SQLiteTable::write(const std::vector<std::vector<DataCell>>& rows, const std::vector<ColumnSummary>& columns,
                        bool typed) {
  exec("DROP TABLE IF EXISTS data");
  std::string create = "CREATE TABLE data (";
  std::string insert = "INSERT INTO data VALUES (";
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ColumnType t = columns[c].type;
    // Names go between quotes without escaping, which holds because a column's SQL name has only
    // a-z, 0-9 and "_". Yes-or-no columns are stored as INTEGER, dates as TEXT.
    create += (c ? ", " : "") + std::string("\"") + columns[c].name + "\" " +
              (t == ColumnType::integer || t == ColumnType::boolean ? "INTEGER"
               : t == ColumnType::number                            ? "REAL"
                                                                    : "TEXT");
    insert += c ? ", ?" : "?";
  }
  exec(create + ")");
  insert += ")";
  // One transaction around all the inserts, so SQLite doesn't commit to disk once per row.
  exec("BEGIN");
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw failure(db_);
  }
  // A row's cells stay where they are until its step has copied them, so texts are
  // bound without a copy of their own.
  std::vector<DataCell> typedRow(columns.size());
  // Stands in for the missing cells of a short row, which become NULL.
  const DataCell none;
  for (const auto& row : rows) {
    // A stepped statement must be reset before it can be bound again. Old bindings survive a
    // reset, but the loop below binds every column anew, so no value carries over from the
    // previous row.
    sqlite3_reset(statement);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const DataCell* cell = &none;
      if (c < row.size()) {
        if (typed) {
          cell = &row[c];
        } else {
          typedRow[c] = typedCell(row[c], columns[c]);
          cell = &typedRow[c];
        }
      }
      const int at = int(c) + 1;
      if (const auto* i = std::get_if<std::int64_t>(cell))
        sqlite3_bind_int64(statement, at, *i);
      else if (const auto* d = std::get_if<double>(cell))
        sqlite3_bind_double(statement, at, *d);
      else if (const auto* b = std::get_if<bool>(cell))
        sqlite3_bind_int(statement, at, *b ? 1 : 0);
      else if (const auto* s = std::get_if<std::string>(cell))
        sqlite3_bind_text(statement, at, s->data(), int(s->size()), SQLITE_STATIC);
      else
        sqlite3_bind_null(statement, at);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
      // The error is read before finalising, which could replace it.
      const DataQueryError error = failure(db_);
      sqlite3_finalize(statement);
      throw error;
    }
  }
  sqlite3_finalize(statement);
  exec("COMMIT");
}

}  // namespace brevanto
