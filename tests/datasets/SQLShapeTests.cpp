// The shape check of statements a language model asks while rows are hidden: the
// tokenizer, the refusals in their order, and the group-size probe.
#include <gtest/gtest.h>

#include "datasets/SQLShape.h"

namespace brevanto {
namespace {

// The columns whose extremes give away a row's value. They are written in lower case and matched
// whatever the case in the statement; price and units are not among them, so max(price) is
// accepted.
const std::set<std::string> kProtected{"name", "region", "active"};

// Flattens both outcomes into one string so that the tables below can compare them alike. The
// prefix keeps a refusal from passing for a probe.
std::string answer(std::string_view sql) {
  const auto probe = SQLShape::probe(sql, kProtected);
  if (const auto* text = std::get_if<std::string>(&probe)) return *text;
  return "refused: " + std::get<SQLShape::Refusal>(probe).reason;
}

// The probe swaps the output list for a count and keeps FROM, WHERE, GROUP BY and HAVING, so it
// returns the size of each group the statement would show. ORDER BY and LIMIT go, since a limit
// could cut off the very groups to be measured. A position or alias in GROUP BY is replaced by its
// expression, because the output it pointed to is gone: both "GROUP BY 1" and "GROUP BY r" become
// region. The kept tokens are joined by single spaces, hence "d . units".
TEST(SQLShape, AcceptedStatementsBecomeGroupSizeProbes) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"select count(*) from data", "SELECT count(*) AS __n from data"},
      {"SELECT region, SUM(sales) AS total_sales FROM data WHERE units > 10 GROUP BY 1 ORDER BY total_sales DESC "
       "LIMIT 10",
       "SELECT count(*) AS __n FROM data WHERE units > 10 GROUP BY region"},
      {"SELECT region r, count(*) n FROM data GROUP BY r", "SELECT count(*) AS __n FROM data GROUP BY region"},
      {"SELECT DISTINCT region FROM data GROUP BY region", "SELECT count(*) AS __n FROM data GROUP BY region"},
      {"SELECT max(price) FROM data", "SELECT count(*) AS __n FROM data"},
      {"SELECT max(d.price), min(price) AS low FROM data AS d WHERE units > 3 GROUP BY d.units",
       "SELECT count(*) AS __n FROM data AS d WHERE units > 3 GROUP BY d . units"},
      {"SELECT max(price) FROM \"data\" d WHERE region IN (SELECT region FROM data)",
       "SELECT count(*) AS __n FROM \"data\" d WHERE region IN ( SELECT region FROM data )"},
      {"SELECT count(*) FROM (SELECT * FROM data)", "SELECT count(*) AS __n FROM ( SELECT * FROM data )"},
      {"WITH t AS (SELECT * FROM data) SELECT region, avg(price) FROM t GROUP BY region HAVING count(*) >= 5",
       "WITH t AS ( SELECT * FROM data ) SELECT count(*) AS __n FROM t GROUP BY region HAVING count ( * ) >= 5"},
      {"SELECT count(*) FROM data WHERE price <= 3 -- a comment\r\n AND x = x'0A'",
       "SELECT count(*) AS __n FROM data WHERE price <= 3 AND x = x'0A'"},
  };
  for (const auto& [sql, probe] : cases) EXPECT_EQ(answer(sql), probe) << sql;
}

// Many of these break more than one rule, and the expected reason fixes which check comes first.
// The row_number() statement has no aggregate either but is refused for its window, and "(SELECT
// 1)" is named as a subquery before it is judged as an output column. The word window is refused
// even as an alias.
TEST(SQLShape, FormsThatCanListRowsAreRefusedWithTheFirstFailingReason) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "unreadable SQL"},
      {"-- only a comment", "unreadable SQL"},
      {"SELECT 'open", "unreadable SQL"},
      {"SELECT /* open", "unreadable SQL"},
      {"SELECT (1 FROM data", "unreadable SQL"},
      {"SELECT 1) FROM data", "unreadable SQL"},
      {"SELECT row_number() OVER () FROM data", "window functions list rows"},
      {"SELECT count(*) AS window FROM data", "window functions list rows"},
      {"DELETE FROM data", "no SELECT"},
      {"SELECT count(*)", "no FROM"},
      {"SELECT", "no FROM"},
      {"SELECT count(*) FROM data UNION SELECT count(*) FROM data", "compound selects"},
      {"SELECT (SELECT 1) FROM data", "a subquery in the output"},
      {"SELECT name FROM data", "an output column isn't an aggregate or a GROUP BY term"},
      {"SELECT 1 FROM data", "an output column isn't an aggregate or a GROUP BY term"},
      {"SELECT 'x' FROM data", "an output column isn't an aggregate or a GROUP BY term"},
      {"SELECT \"price\" FROM data", "an output column isn't an aggregate or a GROUP BY term"},
  };
  for (const auto& [sql, reason] : cases) EXPECT_EQ(answer(sql), std::string("refused: ") + reason) << sql;
}

// An extreme of a text column is the value of one row, however large the group, so a group-size
// probe alone would let it through. It gets the same reason as a bare column. A subquery in FROM
// isn't refused as such: counting over one is accepted, and so is a numeric average over a WITH
// table.
TEST(SQLShape, TheExtremesOfAProtectedColumnAreRefusedHoweverItIsWrapped) {
  for (const char* sql :
       {"SELECT max(name) FROM data", "SELECT max(Name) FROM data", "SELECT max(DISTINCT name) FROM data",
        "SELECT min(\"NAME\") FROM data", "SELECT max(name || '') FROM data", "SELECT max(data.name) FROM data",
        "SELECT max(name COLLATE NOCASE) FROM data", "SELECT max(name, '') AS m, count(*) FROM data GROUP BY price",
        "SELECT min(substr(region, 1)) FROM data",
        // the column reached under another name: from a subquery, a WITH table or a table function
        "SELECT max(p) FROM (SELECT name AS p FROM data)", "WITH t(p) AS (SELECT name FROM data) SELECT max(p) FROM t",
        "SELECT max(value) FROM data, json_each(json_quote(name))",
        "SELECT max(j.value) FROM data JOIN json_each(json_quote(region)) AS j",
        "SELECT min(x) FROM data, (SELECT name AS x FROM data) GROUP BY price"})
    EXPECT_EQ(answer(sql), "refused: an output column isn't an aggregate or a GROUP BY term") << sql;
}

TEST(SQLShape, TokensKeepQuotesSymbolsAndNumbersWhole) {
  const auto tokens = SQLShape::tokenize("a<=b 'it''s' 1e-5 0x1e-5 [x y] ->> x'0A'");
  // The two numbers look alike but split differently. In 1e-5 the e starts an exponent, so it is
  // one token; in 0x1e-5 the e is a hex digit, so the number ends there and a minus and a 5
  // follow.
  ASSERT_TRUE(tokens);
  std::vector<std::string> texts;
  for (const auto& t : *tokens) texts.push_back(t.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"a", "<=", "b", "'it''s'", "1e-5", "0x1e", "-", "5", "[x y]", "->>", "x'0A'"}));
  EXPECT_EQ((*tokens)[3].kind, SQLShape::Token::Kind::string);
  EXPECT_EQ((*tokens)[8].kind, SQLShape::Token::Kind::quoted);
  // The doubled quote stands for a quote inside the string, so this string never closes and there
  // is no token list.
  EXPECT_FALSE(SQLShape::tokenize("'it''"));
  // A bracket carries the depth outside it and its contents one more, so an opening bracket and
  // its closing one have the same depth. Tokens 0 to 6 are f ( g ( x ) ).
  const auto depth = SQLShape::tokenize("f(g(x))");
  ASSERT_TRUE(depth);
  EXPECT_EQ((*depth)[3].depth, 1);  // the inner "("
  EXPECT_EQ((*depth)[4].depth, 2);  // x
  EXPECT_EQ((*depth)[6].depth, 0);  // the outer ")"
  // Lower case, single spaces and no comments make two spellings of one expression compare equal.
  EXPECT_EQ(SQLShape::normalized(*SQLShape::tokenize("SUM( Sales )/*c*/")), "sum ( sales )");
}

// The whole text is pinned because it has to tell a model how to ask again. The 5 in it is the
// minimum group size that the row guard tests pass in.
TEST(SQLShape, TheRefusalMessageNamesTheGroupSizeAndTheSwitch) {
  EXPECT_EQ(SQLShape::refusalMessage(),
            "That query returns individual rows (or groups of fewer than 5 rows), and the person hasn't let AI models "
            "see this dataset's rows. Aggregate instead (COUNT, SUM, AVG, MIN, MAX with GROUP BY over groups of at "
            "least 5 rows), or ask them to turn on \"Let AI see rows\" for it in Data.");
}

}  // namespace
}  // namespace brevanto
