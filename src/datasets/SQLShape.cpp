/*
 * Splits a statement's text into tokens marked with their bracket depth, then judges the statement
 * by those tokens alone, without running it. probe drives the rest: it finds the clauses by words
 * at depth 0, cuts the output list into columns, and lets a column through when it is a GROUP BY
 * term or isAggregate accepts it. What passes is put together again from token texts with count(*)
 * as the only output, so each row of the new statement tells how many rows stand behind one row of
 * the old. Nothing is kept between calls: the word sets are constant, and the other steps need
 * only the token list that tokenize gives.
 */
#include "datasets/SQLShape.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"

namespace brevanto {

namespace {

using Token = SQLShape::Token;
using Kind = SQLShape::Token::Kind;

// probe looks for the window words at any depth, but for the compound words only at depth 0 from
// the main SELECT on.
const std::set<std::string> kWindowWords{"over", "window"};
const std::set<std::string> kCompoundWords{"union", "intersect", "except", "values"};
const std::set<std::string> kModifiers{"distinct", "all"};
// "->>" is missing here because tokenize tests it first; otherwise "->" would match its first two
// characters and leave a stray ">".
const char* const kTwoCharacterSymbols[] = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>", "->"};

// Only A-Z change, so the byte length and any UTF-8 sequences stay as they were.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The token's comparable text: a word lowercased, any other as written.
std::string comparable(const Token& t) { return t.kind == Kind::word ? lower(t.text) : t.text; }

bool isWord(const Token& t, std::string_view w) { return t.kind == Kind::word && lower(t.text) == w; }
bool isPunct(const Token& t, std::string_view p) { return t.kind == Kind::punct && t.text == p; }

// Wider than 0-9: letter numbers such as "Ⅷ" and other numbers such as "½" count too.
bool isNumeric(UChar32 c) {
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Gives the lowercase form that protectedNames is searched with: Salary, "Salary" and [Salary] all
// become salary. One delimiter is cut from each end of a quoted token.
std::string columnFromToken(const Token& t) {
  if (t.kind == Kind::word) return lower(t.text);
  if (t.kind == Kind::quoted && t.text.size() >= 2) return lowercased(t.text.substr(1, t.text.size() - 2));
  return t.text;
}

// Whether the expression calls min or max.
bool callsAnExtreme(const std::vector<Token>& expression) {
  // A bare word min or max is no call; the bracket has to be the very next token. Writing the
  // bound as i + 1 also keeps an empty expression from wrapping below zero.
  for (std::size_t i = 0; i + 1 < expression.size(); ++i)
    if ((isWord(expression[i], "min") || isWord(expression[i], "max")) && isPunct(expression[i + 1], "(")) return true;
  return false;
}

// Whether the source between FROM and `end` is the table `data` alone, with an alias
// or none: then every name in an output expression is one of its columns.
bool theTableAlone(const std::vector<Token>& tokens, std::size_t from, std::size_t end) {
  // A quoted name is six bytes long here: the four letters and a delimiter at each end, whichever
  // quoting style is used.
  const auto isData = [](const Token& t) {
    if (t.kind == Kind::word) return lower(t.text) == "data";
    return t.kind == Kind::quoted && t.text.size() == 6 && lower(t.text.substr(1, 4)) == "data";
  };
  // Counts the tokens strictly between FROM and `end`, so `end` must lie after `from`. "FROM data"
  // gives 1, "FROM data d" gives 2 and "FROM data AS d" gives 3; "FROM data, other" also gives 3
  // but fails on its comma, which is not "as".
  const std::size_t count = end - from - 1;
  if (count == 0 || !isData(tokens[from + 1])) return false;
  if (count == 1) return true;
  if (count == 2) return tokens[from + 2].kind == Kind::word || tokens[from + 2].kind == Kind::quoted;
  return count == 3 && isWord(tokens[from + 2], "as") &&
         (tokens[from + 3].kind == Kind::word || tokens[from + 3].kind == Kind::quoted);
}

// Takes the half-open range from `from` to `to`, and gives an empty text for an empty range. The
// single space between tokens keeps neighbouring words from running together where a comment or
// line break once stood.
std::string joinTexts(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < tokens.size(); ++i) out += (out.empty() ? "" : " ") + tokens[i].text;
  return out;
}

}  // namespace

// isAggregate takes these as aggregates only when a bracket follows directly; a column that
// happens to be called total gets no pass from this list.
const std::set<std::string>& SQLShape::aggregateFunctions() {
  static const std::set<std::string> words{"count", "sum", "avg", "min", "max", "total"};
  return words;
}

// The words an output column may hold outside its aggregate calls. Any other word there is taken
// for a possible column name and fails the column. max and min matter here only without a bracket,
// since isAggregate handles their calls before it looks at this set.
const std::set<std::string>& SQLShape::neutralWords() {
  static const std::set<std::string> words{
      "as",  "cast", "round",   "abs",   "coalesce", "ifnull",   "nullif", "printf", "format", "real", "integer",
      "int", "text", "numeric", "float", "case",     "when",     "then",   "else",   "end",    "and",  "or",
      "not", "null", "is",      "true",  "false",    "distinct", "all",    "max",    "min",    "iif"};
  return words;
}

// Not consulted by probe: the SQLite authoriser compares the functions of guarded queries with it.
// The names must stay lowercase, because the lookup is made with a lowercased name.
const std::set<std::string>& SQLShape::rowListingFunctions() {
  static const std::set<std::string> words{
      "group_concat", "string_agg", "json_group_array", "json_group_object", "jsonb_group_array", "jsonb_group_object",
      "row_number",   "rank",       "dense_rank",       "percent_rank",      "cume_dist",         "ntile",
      "lag",          "lead",       "first_value",      "last_value",        "nth_value"};
  return words;
}

// Scans left to right, each branch taking one token or gap and moving i past it. The order of the
// branches counts: comments come before punctuation so "--" isn't two minus signs, and numbers
// before words so "1e5" stays whole. A bracket and its partner carry the same depth and what they
// enclose one more: in "count(a)" the depths are 0, 0, 1, 0. Callers rely on that to find the
// closing bracket.
std::optional<std::vector<Token>> SQLShape::tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  const auto* s = reinterpret_cast<const uint8_t*>(sql.data());
  const auto length = static_cast<int32_t>(sql.size());
  int depth = 0;
  int32_t i = 0;
  // Gives -1 past the end and a negative value for ill-formed UTF-8. p is a copy, so decoding
  // moves nothing; next does the stepping.
  const auto at = [&](int32_t p) -> UChar32 {
    if (p >= length) return -1;
    UChar32 c;
    U8_NEXT(s, p, length, c);
    return c;
  };
  const auto next = [&](int32_t p) {
    U8_FWD_1(s, p, length);
    return p;
  };
  while (i < length) {
    const UChar32 c = at(i);
    // i is inside the text here, so a negative value can only mean bytes that aren't UTF-8.
    if (c < 0) return std::nullopt;
    if (u_isUWhiteSpace(c)) {
      i = next(i);
      continue;
    }
    if (c == '-' && at(i + 1) == '-') {
      const std::size_t end = sql.find('\n', std::size_t(i));
      // A line comment may run to the end of the text; leaving the loop still goes through the
      // bracket check after it.
      if (end == std::string_view::npos) break;
      i = int32_t(end) + 1;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      const std::size_t end = sql.find("*/", std::size_t(i) + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = int32_t(end) + 2;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : char(c);
      int32_t p = i + 1;
      bool closed = false;
      while (p < length) {
        if (sql[std::size_t(p)] == close) {
          // A doubled quote is part of the text, so 'it''s' is one token; square brackets have no
          // such escape. Comparing bytes is enough, as the closers are ASCII and can't occur
          // inside a multi-byte character.
          if (c != '[' && p + 1 < length && sql[std::size_t(p) + 1] == close) {
            p += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++p;
      }
      if (!closed) return std::nullopt;
      Token t{std::string(sql.substr(std::size_t(i), std::size_t(p - i + 1))), c == '\'' ? Kind::string : Kind::quoted,
              depth};
      // A blob such as X'41' arrives as the word X and then a string, and is joined into one
      // token. The byte before the quote must be the x itself: in "x 'a'" the space keeps the two
      // apart. The prefix is written back in lowercase, so both spellings compare equal.
      if (c == '\'' && !tokens.empty() && isWord(tokens.back(), "x") && i > 0 &&
          (sql[std::size_t(i) - 1] == 'x' || sql[std::size_t(i) - 1] == 'X')) {
        tokens.pop_back();
        t.text = "x" + t.text;
      }
      tokens.push_back(std::move(t));
      i = p + 1;
      continue;
    }
    if (isNumeric(c) || (c == '.' && at(i + 1) >= 0 && isNumeric(at(i + 1)))) {
      int32_t p = i;
      std::string text;
      while (p < length) {
        const UChar32 d = at(p);
        const int32_t after = next(p);
        bool more = u_isalpha(d) || isNumeric(d) || d == '.' || d == '_';
        // A sign belongs to the number only after an exponent: "1e-5" is one token. In "0xE-5" the
        // E is a hex digit, so the minus is left to be an operator.
        if (!more && (d == '+' || d == '-') && !text.empty() && (text.back() == 'e' || text.back() == 'E') &&
            lower(text).rfind("0x", 0) != 0)
          more = true;
        if (!more) break;
        text.append(sql.substr(std::size_t(p), std::size_t(after - p)));
        p = after;
      }
      tokens.push_back(Token{text, Kind::number, depth});
      i = p;
      continue;
    }
    if (c == '_' || c == '$' || u_isalpha(c) || c >= 128) {
      int32_t p = i;
      while (p < length) {
        const UChar32 d = at(p);
        if (!(d == '_' || d == '$' || u_isalpha(d) || isNumeric(d) || d >= 128)) break;
        p = next(p);
      }
      tokens.push_back(Token{std::string(sql.substr(std::size_t(i), std::size_t(p - i))), Kind::word, depth});
      i = p;
      continue;
    }
    if (c == '(') {
      tokens.push_back(Token{"(", Kind::punct, depth});
      ++depth;
      ++i;
      continue;
    }
    if (c == ')') {
      --depth;
      // A closing bracket too many is refused at once, as in "a) or (b", where the final depth
      // alone would be 0.
      if (depth < 0) return std::nullopt;
      tokens.push_back(Token{")", Kind::punct, depth});
      ++i;
      continue;
    }
    if (sql.substr(std::size_t(i), 3) == "->>") {
      tokens.push_back(Token{"->>", Kind::punct, depth});
      i += 3;
      continue;
    }
    bool two = false;
    for (const char* symbol : kTwoCharacterSymbols)
      if (sql.substr(std::size_t(i), 2) == symbol) {
        tokens.push_back(Token{symbol, Kind::punct, depth});
        i += 2;
        two = true;
        break;
      }
    if (two) continue;
    // Whatever is left becomes one punctuation token of a whole code point, so a character isn't
    // split between tokens.
    const int32_t after = next(i);
    tokens.push_back(Token{std::string(sql.substr(std::size_t(i), std::size_t(after - i))), Kind::punct, depth});
    i = after;
  }
  if (depth != 0) return std::nullopt;
  return tokens;
}

// The form in which GROUP BY terms, expressions and aliases are compared: "Region" as a plain word
// equals "region", whatever the spacing. Quoted names and strings keep their case and their
// quotes.
std::string SQLShape::normalized(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) out += (out.empty() ? "" : " ") + comparable(t);
  return out;
}

std::vector<std::vector<Token>> SQLShape::splitTopLevel(const std::vector<Token>& tokens) {
  std::vector<std::vector<Token>> pieces;
  if (tokens.empty()) return pieces;
  // The first token sets the level, so the split also works on a list taken from inside brackets.
  // "a, round(b, 2)" gives two pieces, as the second comma lies one deeper. Empty pieces are
  // dropped.
  const int level = tokens.front().depth;
  std::vector<Token> piece;
  for (const Token& t : tokens) {
    if (isPunct(t, ",") && t.depth == level) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // The piece may just have been moved from, which leaves its contents unspecified, so it is
      // cleared before reuse.
      piece.clear();
    } else {
      piece.push_back(t);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::pair<std::vector<Token>, std::optional<std::string>> SQLShape::splitAlias(const std::vector<Token>& column) {
  // An alias needs an expression before it and is a name or string, so "a" and "a + 1" come back
  // whole.
  if (column.size() < 2 || column.back().kind == Kind::number || column.back().kind == Kind::punct)
    return {column, std::nullopt};
  const Token& last = column.back();
  const Token& before = column[column.size() - 2];
  if (isWord(before, "as")) return {std::vector<Token>(column.begin(), column.end() - 2), normalized({last})};
  const bool namey = last.kind == Kind::word || last.kind == Kind::quoted;
  // Without AS, a last name is an alias only where it can't continue the expression: after a
  // bracket, after a number, or as the second of two names. "sum(a) s" splits, "a + b" doesn't,
  // and END is left out because it closes a CASE.
  if (namey && !isWord(last, "end") &&
      (isPunct(before, ")") || before.kind == Kind::number ||
       (column.size() == 2 && (column[0].kind == Kind::word || column[0].kind == Kind::quoted))))
    return {std::vector<Token>(column.begin(), column.end() - 1), normalized({last})};
  return {column, std::nullopt};
}

// True when there is at least one aggregate call and everything outside such calls is a neutral
// word, number, string or symbol. "sum(a) / count(*)" passes; "sum(a) + b" fails on b, and "1"
// fails because nothing was aggregated.
bool SQLShape::isAggregate(const std::vector<Token>& expression, const std::set<std::string>& protectedNames) {
  bool seen = false;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    const Token& t = expression[i];
    if (t.kind == Kind::quoted) return false;
    if (t.kind != Kind::word) continue;
    const std::string w = lower(t.text);
    if (aggregateFunctions().count(w) && i + 1 < expression.size() && isPunct(expression[i + 1], "(")) {
      // The partner is the first closing bracket at the opening one's own depth; those of nested
      // calls lie deeper and are passed over.
      const int level = expression[i + 1].depth;
      std::size_t close = i + 2;
      while (close < expression.size() && !(isPunct(expression[close], ")") && expression[close].depth == level))
        ++close;
      if (w == "min" || w == "max") {
        // The extremes of a protected column are its values: refused however the
        // column is reached (concatenated, qualified, collated, the scalar form).
        for (std::size_t a = i + 2; a < close; ++a) {
          const Token& arg = expression[a];
          if ((arg.kind == Kind::word || arg.kind == Kind::quoted) && protectedNames.count(columnFromToken(arg)))
            return false;
        }
      }
      seen = true;
      // Jumps to the closing bracket, so names inside the call aren't held against the neutral
      // words; the loop's own step then moves past it.
      i = close;
      continue;
    }
    if (!neutralWords().count(w)) return false;
  }
  return seen;
}

// Puts the expression in place of a position or alias, since the probe has another output list
// where "GROUP BY 1" would mean its count. With region as the first column, the term 1 becomes
// region. The first matching key wins, and a term without one is kept as written.
std::vector<std::string> SQLShape::expandGroupTerms(
    const std::vector<std::vector<Token>>& terms, const std::vector<std::pair<std::string, std::vector<Token>>>& keys) {
  std::vector<std::string> out;
  for (const auto& term : terms) {
    const std::string key = normalized(term);
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
    const std::vector<Token>& tokens = found == keys.end() ? term : found->second;
    out.push_back(joinTexts(tokens, 0, tokens.size()));
  }
  return out;
}

SQLShape::Probe SQLShape::probe(std::string_view sql, const std::set<std::string>& protectedNames) {
  const auto tokenized = tokenize(sql);
  if (!tokenized || tokenized->empty()) return Refusal{"unreadable SQL"};
  const std::vector<Token>& tokens = *tokenized;
  const std::size_t n = tokens.size();
  for (const Token& t : tokens)
    if (t.kind == Kind::word && kWindowWords.count(lower(t.text))) return Refusal{"window functions list rows"};
  // Gives n for "not found", which also serves as an end position in the slices below. Words
  // inside brackets are skipped, so in a WITH statement the SELECT found is the main one, not that
  // of a bracketed body.
  const auto topLevel = [&](std::size_t from, std::string_view word) {
    for (std::size_t i = from; i < n; ++i)
      if (tokens[i].depth == 0 && isWord(tokens[i], word)) return i;
    return n;
  };
  const std::size_t select = topLevel(0, "select");
  if (select == n) return Refusal{"no SELECT"};
  if (select == n - 1) return Refusal{"no FROM"};
  for (std::size_t i = select; i < n; ++i)
    if (tokens[i].depth == 0 && tokens[i].kind == Kind::word && kCompoundWords.count(lower(tokens[i].text)))
      return Refusal{"compound selects"};
  const std::size_t from = topLevel(select + 1, "from");
  if (from == n) return Refusal{"no FROM"};
  for (std::size_t i = select + 1; i < from; ++i)
    if (isWord(tokens[i], "select")) return Refusal{"a subquery in the output"};
  std::size_t order = n;
  for (std::size_t i = from + 1; i + 1 < n; ++i)
    if (tokens[i].depth == 0 && isWord(tokens[i], "order") && isWord(tokens[i + 1], "by")) {
      order = i;
      break;
    }
  const std::size_t limit = topLevel(from + 1, "limit");
  // The probe stops here. Ordering doesn't change a group's size, and a LIMIT kept in the probe
  // could hide small groups from the count.
  const std::size_t tail = std::min(order, limit);
  std::size_t group = n;
  for (std::size_t i = from + 1; i + 1 < n; ++i)
    if (tokens[i].depth == 0 && isWord(tokens[i], "group") && isWord(tokens[i + 1], "by")) {
      group = i;
      break;
    }
  std::vector<std::vector<Token>> groupTerms;
  std::set<std::string> groupKeys;
  std::size_t groupEnd = tail;
  const bool grouped = group != n;
  if (grouped) {
    const std::size_t having = topLevel(from + 1, "having");
    // A HAVING ends the terms only when it comes after GROUP BY; otherwise they run to the tail.
    groupEnd = (having != n && having > group) ? std::min(having, tail) : tail;
    if (group + 2 <= groupEnd)
      groupTerms = splitTopLevel(
          std::vector<Token>(tokens.begin() + std::ptrdiff_t(group + 2), tokens.begin() + std::ptrdiff_t(groupEnd)));
    for (const auto& term : groupTerms) groupKeys.insert(normalized(term));
  }
  auto columns = splitTopLevel(
      std::vector<Token>(tokens.begin() + std::ptrdiff_t(select + 1), tokens.begin() + std::ptrdiff_t(from)));
  // DISTINCT or ALL stands before the list, not in the first column; left there, "distinct region"
  // would not match the GROUP BY term region.
  if (!columns.empty() && !columns[0].empty() && columns[0][0].kind == Kind::word &&
      kModifiers.count(lower(columns[0][0].text)))
    columns[0].erase(columns[0].begin());
  // The extremes of a protected column are its values, and a name read from another
  // source (a subquery, a WITH table, a table function such as json_each) can carry
  // them under a name of its own: min and max are taken of the table's columns only.
  bool extremes = false;
  for (const auto& column : columns) extremes = extremes || callsAnExtreme(column);
  if (extremes) {
    std::size_t sourceEnd = n;
    for (std::size_t i = from + 1; i < n && sourceEnd == n; ++i)
      for (const char* word : {"where", "group", "having", "order", "limit", "window"})
        if (tokens[i].depth == 0 && isWord(tokens[i], word)) {
          sourceEnd = i;
          break;
        }
    // Tokens before SELECT mean a WITH clause, which can define a table called data itself, so the
    // name alone isn't enough.
    if (select != 0 || !theTableAlone(tokens, from, sourceEnd))
      return Refusal{"an output column isn't an aggregate or a GROUP BY term"};
  }
  std::vector<std::pair<std::string, std::vector<Token>>> keys;
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const auto [expression, alias] = splitAlias(columns[p]);
    const std::string position = std::to_string(p + 1);
    keys.emplace_back(position, expression);
    if (alias) keys.emplace_back(*alias, expression);
    // A column can match a GROUP BY term by its text, its position or its alias. In "SELECT region
    // AS r, count(*) FROM data GROUP BY r" the first column passes by alias and the second as an
    // aggregate.
    const bool passes = grouped && (groupKeys.count(normalized(expression)) || groupKeys.count(position) ||
                                    (alias && groupKeys.count(*alias)));
    if (!passes && !isAggregate(expression, protectedNames))
      return Refusal{"an output column isn't an aggregate or a GROUP BY term"};
  }
  // Whatever precedes SELECT is carried over, so tables named in a WITH clause still exist for the
  // probe.
  std::string probe = joinTexts(tokens, 0, select);
  probe += std::string(probe.empty() ? "" : " ") + "SELECT count(*) AS __n";
  const auto append = [&](const std::string& piece) {
    if (!piece.empty()) probe += " " + piece;
  };
  // HAVING is kept, so groups missing from the output aren't measured. "SELECT region, sum(x) FROM
  // data GROUP BY 1 ORDER BY 2" becomes "SELECT count(*) AS __n FROM data GROUP BY region".
  if (grouped && group < tail) {
    append(joinTexts(tokens, from, group));
    std::string terms;
    for (const std::string& t : expandGroupTerms(groupTerms, keys)) terms += (terms.empty() ? "" : ", ") + t;
    append("GROUP BY " + terms);
    append(joinTexts(tokens, groupEnd, tail));
  } else {
    // Without GROUP BY the aggregates make a single row, so the probe counts the rows left after
    // WHERE.
    append(joinTexts(tokens, from, tail));
  }
  return probe;
}

const std::string& SQLShape::refusalMessage() {
  static const std::string message =
      "That query returns individual rows (or groups of fewer than " + std::to_string(minimumGroup) +
      " rows), and the person hasn't let AI models see this dataset's rows. Aggregate instead (COUNT, SUM, AVG, "
      "MIN, MAX with GROUP BY over groups of at least " +
      std::to_string(minimumGroup) + " rows), or ask them to turn on \"Let AI see rows\" for it in Data.";
  return message;
}

}  // namespace brevanto
