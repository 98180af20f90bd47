// The read-only query engine over a dataset's table: one reading statement, row and
// byte caps, the time limit, the authorizer and the row guard.
#include <gtest/gtest.h>

#include "datasets/SQLShape.h"
#include "datasets/SQLiteTable.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using QueryEngine = testing::ScratchTest;

// A table of `regions` groups of the given sizes: columns region (text), name (text)
// and price (number).
std::filesystem::path tableOf(const std::filesystem::path& dir, const std::vector<int>& groupSizes) {
  // Tests that need several tables reuse this one path, so the file of an earlier call is removed
  // first and its table must be closed by then.
  const auto file = dir / "data.sqlite";
  std::filesystem::remove(file);
  SQLiteTable table(file, false);
  std::vector<ColumnSummary> columns(3);
  columns[0].name = "region";
  columns[1].name = "name";
  columns[2].name = "price";
  columns[2].type = ColumnType::number;
  std::vector<std::vector<DataCell>> rows;
  // Runs on across the groups rather than restarting in each, so name and price are unique in the
  // whole table. Grouping by price therefore gives groups of one row.
  int n = 0;
  for (std::size_t g = 0; g < groupSizes.size(); ++g)
    for (int i = 0; i < groupSizes[g]; ++i, ++n)
      rows.push_back({std::string("r") + std::to_string(g), std::string("person ") + std::to_string(n), double(n)});
  table.write(rows, columns);
  return file;
}

// Runs the statement unguarded and returns the kind of its failure. If it runs after all, the test
// is failed here, and the kind returned is one that no caller expects.
DataQueryError::Kind failureOf(SQLiteTable& table, const std::string& sql) {
  try {
    table.query(sql, 100, false, 2);
  } catch (const DataQueryError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "ran: " << sql;
  return DataQueryError::Kind::missing;
}

// Trailing semicolons and blanks are accepted, but the statement has to open with a reading
// keyword: a bracket, a comment or EXPLAIN in front is refused. Anything else after the semicolon
// counts as a second statement, even a comment.
TEST_F(QueryEngine, OnlyOneReadingStatementRuns) {
  SQLiteTable table(tableOf(dir, {25, 25}), true);
  EXPECT_EQ(table.query("select * from data;", 100, false, 2).rows.size(), 50u);
  EXPECT_EQ(table.query("  SELECT count(*) FROM data ;; ", 100, false, 2).rows.size(), 1u);
  EXPECT_EQ(table.query("SELECT 1;;", 100, false, 2).rows.size(), 1u);
  EXPECT_EQ(table.query("VALUES (1), (2)", 100, false, 2).rows.size(), 2u);
  using K = DataQueryError::Kind;
  EXPECT_EQ(failureOf(table, "(SELECT 1)"), K::notReadOnly);
  EXPECT_EQ(failureOf(table, "explain select 1"), K::notReadOnly);
  EXPECT_EQ(failureOf(table, "-- hi\nselect 1"), K::notReadOnly);
  EXPECT_EQ(failureOf(table, "SELECT 1; SELECT 2"), K::multiple);
  EXPECT_EQ(failureOf(table, "SELECT 1; -- more"), K::multiple);
  // It opens with WITH, as reading statements may, so the first word isn't enough to tell that
  // this one writes.
  EXPECT_EQ(failureOf(table, "WITH t AS (SELECT 1) DELETE FROM data"), K::notReadOnly);
  EXPECT_EQ(failureOf(table, "SELECT nope FROM data"), K::sql);
  // One value of 2,000,000 bytes is too large and fails as an SQL error, while the 500,000-byte
  // blobs of the cap test go through.
  EXPECT_EQ(failureOf(table, "SELECT zeroblob(2000000)"), K::sql);
}

// A reading statement reaches nothing past its table: no address of the process
// read out, no tokenizer set, no library loaded, guarded or not.
TEST_F(QueryEngine, AReadingStatementReachesNothingPastItsTable) {
  SQLiteTable table(tableOf(dir, {5}), true);
  for (const bool guarded : {false, true})
    for (const char* sql :
         {"SELECT fts3_tokenizer('simple')", "SELECT hex(FTS3_TOKENIZER('porter')) FROM data",
          "SELECT fts3_tokenizer('mine', x'0000000000000000')", "SELECT load_extension('/tmp/nothing.so')"}) {
      try {
        table.query(sql, 1, guarded, 2);
        ADD_FAILURE() << "ran: " << sql << (guarded ? " (guarded)" : "");
      } catch (const DataQueryError& e) {
        // These are plain SELECTs, so they pass the check for reading statements and fail as SQL
        // errors, in both modes.
        EXPECT_EQ(e.kind(), DataQueryError::Kind::sql) << sql;
      }
    }
  EXPECT_EQ(table.query("SELECT count(*) FROM data", 1, false, 2).rows[0][0], QueryValue(std::int64_t(5)));
}

TEST_F(QueryEngine, RowsAndBytesAreCappedAndCellsKeepTheirKinds) {
  SQLiteTable table(tableOf(dir, {25}), true);
  const auto ten = table.query("SELECT * FROM data", 10, false, 2);
  EXPECT_EQ(ten.rows.size(), 10u);
  EXPECT_TRUE(ten.truncated);
  // Exactly as many rows as the cap is not truncated. The flag means that a further row was there,
  // which is also why a cap of 0 over a filled table sets it.
  const auto exact = table.query("SELECT * FROM data LIMIT 10", 10, false, 2);
  EXPECT_FALSE(exact.truncated);
  const auto none = table.query("SELECT * FROM data", 0, false, 2);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.truncated);
  // The row cap of 100 is out of reach of these 20 rows, so only the byte cap can end the result.
  // 15 rows come to 7,500,240 bytes, still under the cap, and the row that crosses it is kept.
  const auto big = table.query(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) SELECT randomblob(500000) FROM n",
      100, false, 2);
  EXPECT_TRUE(big.truncated);
  EXPECT_EQ(big.rows.size(), 16u);  // 16 × 500,016 bytes cross 8,000,000; the 17th ends it
  // A blob arrives as a string of its bytes, so x'41' is "A", and NULL arrives as monostate. A
  // column without an alias is named by the text of its expression.
  const auto cells = table.query("SELECT x'41', NULL, 2, 2.5, 'a' AS t", 10, false, 2);
  EXPECT_EQ(cells.columns, (std::vector<std::string>{"x'41'", "NULL", "2", "2.5", "t"}));
  EXPECT_EQ(cells.rows[0],
            (std::vector<QueryValue>{std::string("A"), std::monostate{}, std::int64_t(2), 2.5, std::string("a")}));
  // JSON rows round to six decimals, so 2.5e-7 becomes 0. The literal 1e999 overflows to infinity,
  // which JSON can't hold, and turns into null.
  const auto json = table.query("SELECT 0.1234567 AS a, 2.5e-7 AS b, 1e999 AS c", 1, false, 2).jsonRows();
  EXPECT_EQ(json[0]["a"], 0.123457);
  EXPECT_EQ(json[0]["b"], 0.0);
  EXPECT_TRUE(json[0]["c"].is_null());
}

// The count never produces its first row, so neither the row cap nor the byte cap can end it, and
// only the time limit does.
TEST_F(QueryEngine, ARunawayRecursiveStatementStopsAtItsLimit) {
  SQLiteTable table(tableOf(dir, {5}), true);
  const auto started = std::chrono::steady_clock::now();
  try {
    table.query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n", 10, false,
                0.3);
    ADD_FAILURE() << "it ran to the end";
  } catch (const DataQueryError& e) {
    EXPECT_EQ(e.kind(), DataQueryError::Kind::timeout);
    // The sentence speaks of 2 seconds although this call passes 0.3, so its wording doesn't
    // repeat the argument.
    EXPECT_NE(std::string(e.what()).find("2 seconds"), std::string::npos);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(table.query("SELECT count(*) FROM data", 10, false, 2).rows.size(), 1u);  // still usable
}

// The guard's statements share the limit, and one that runs out is told as running
// out: the caller never runs it again against a limit of its own.
TEST_F(QueryEngine, TheRowGuardToldOfAStatementThatRunsOutOfTime) {
  SQLiteTable table(tableOf(dir, {5}), true);
  try {
    table.passesRowGuard("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
                         {"region", "name"}, 5, 5, 0.3);
    ADD_FAILURE() << "judged without running out";
  } catch (const DataQueryError& e) {
    EXPECT_EQ(e.kind(), DataQueryError::Kind::timeout);
  }
  // A statement that can't be run at all gives false instead of throwing, unlike one that runs out
  // of time.
  EXPECT_FALSE(table.passesRowGuard("SELECT name FROM nowhere", {"region", "name"}, 5, 5, 0.3))
      << "other failures are a refusal";
}

// The third argument turns the guard on. The function is denied by name, in either letter case,
// because it would pack the rows' values into a single cell.
TEST_F(QueryEngine, TheAuthorizerDeniesRowListingFunctionsOnlyWhenGuarded) {
  SQLiteTable table(tableOf(dir, {5}), true);
  EXPECT_EQ(table.query("SELECT group_concat(name) FROM data", 1, false, 2).rows.size(), 1u);
  EXPECT_THROW(table.query("SELECT group_concat(name) FROM data", 1, true, 2), DataQueryError);
  EXPECT_THROW(table.query("SELECT GROUP_CONCAT(name) FROM data", 1, true, 2), DataQueryError);
}

TEST_F(QueryEngine, TheRowGuardPassesOnlyBigGroupsAndFewRows) {
  // The text columns, whose extremes would be some row's own value. Price is left out, so
  // max(price) may pass.
  const std::set<std::string> hidden{"region", "name"};
  {
    // Each table lives in a block of its own, so it is closed before tableOf replaces the file for
    // the next one.
    SQLiteTable table(tableOf(dir, {25, 25, 25, 25}), true);
    EXPECT_TRUE(table.passesRowGuard("SELECT region, count(*) FROM data GROUP BY region", hidden, 100, 5));
    EXPECT_TRUE(table.passesRowGuard("SELECT count(*) FROM data", hidden, 100, 5));
    EXPECT_FALSE(table.passesRowGuard("SELECT name FROM data", hidden, 100, 5));
    EXPECT_FALSE(table.passesRowGuard("SELECT group_concat(name) FROM data", hidden, 100, 5));
    EXPECT_FALSE(table.passesRowGuard("SELECT max(name) FROM data", hidden, 100, 5));
    EXPECT_FALSE(table.passesRowGuard("SELECT max(name || '') FROM data", hidden, 100, 5));
    EXPECT_FALSE(table.passesRowGuard("SELECT max(name, '') AS m, count(*) FROM data GROUP BY price", hidden, 100, 5));
    EXPECT_TRUE(table.passesRowGuard("SELECT max(price) FROM data", hidden, 100, 5));
    // 50 groups of 2 prices each... price is unique: groups of 1.
    EXPECT_FALSE(table.passesRowGuard("SELECT price, count(*) FROM data GROUP BY price", hidden, 100, 5));
    // 20 groups of 5 (price / 5): 20 rows of 100 pass; the row total is what counts.
    EXPECT_TRUE(table.passesRowGuard("SELECT cast(price / 5 AS int), count(*) FROM data GROUP BY 1", hidden, 100, 5));
  }
  {
    // A single group under the minimum is enough to refuse the statement: here 3 rows, beside
    // groups of 25, 25 and 47.
    SQLiteTable table(tableOf(dir, {25, 25, 47, 3}), true);
    EXPECT_FALSE(table.passesRowGuard("SELECT region, count(*) FROM data GROUP BY region", hidden, 100, 5));
  }
  {
    SQLiteTable table(tableOf(dir, std::vector<int>(51, 5)), true);  // 51 groups of 5 in 255 rows
    // The groups have the 5 rows they need, so the row total passed in decides. 51 result rows
    // pass against 102 and fail against 101: the result may have at most half as many rows as the
    // total.
    EXPECT_TRUE(table.passesRowGuard("SELECT region, count(*) FROM data GROUP BY region", hidden, 102, 5));
    EXPECT_FALSE(table.passesRowGuard("SELECT region, count(*) FROM data GROUP BY region", hidden, 101, 5));
  }
  {
    SQLiteTable table(tableOf(dir, {}), true);
    // A count over an empty table still returns one row, but the group behind it has 0 rows, under
    // the minimum of 5.
    EXPECT_FALSE(table.passesRowGuard("SELECT count(*) FROM data", hidden, 0, 5));
  }
}

}  // namespace
}  // namespace brevanto
