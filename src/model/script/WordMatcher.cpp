/*
 * Follows a reader by scoring the last heard words against the script tokens around a cursor.
 * advance first lets mergeSplitWords join words that were heard in two pieces, then tries each
 * token in reach as the place of the newest word and adds support from the words before it. Each
 * match counts as similarity times weight, where similarity falls back from equality through
 * spelling to phoneticKey. A move is reported only when the total reaches a threshold that grows
 * with the distance jumped.
 */
#include "model/script/WordMatcher.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "foundation/Text.h"

namespace brevanto {

namespace {

// The characters of a text; one byte each for ASCII.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : text) out.emplace_back(1, c);
    return out;
  }
  const icu::UnicodeString units = toUnicode(text);
  icu::BreakIterator& breaks = characterBreakIterator();
  breaks.setText(units);
  for (std::int32_t from = breaks.first(), to = breaks.next(); to != icu::BreakIterator::DONE;
       from = to, to = breaks.next()) {
    std::string piece;
    units.tempSubStringBetween(from, to).toUTF8String(piece);
    out.push_back(std::move(piece));
  }
  // The iterator outlives this call and refers to the text it was given, so it is moved off units
  // before units is destroyed.
  breaks.setText(icu::UnicodeString());
  return out;
}

std::size_t length(std::string_view text) { return characterCount(text); }

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool isFront(char c) { return c == 'i' || c == 'e' || c == 'y'; }

}  // namespace

std::int64_t editDistance(std::string_view a, std::string_view b, std::int64_t limit) {
  const auto x = characters(a), y = characters(b);
  const auto n = static_cast<std::int64_t>(x.size()), m = static_cast<std::int64_t>(y.size());
  // One edit changes the length by at most one, so a larger difference already exceeds the limit.
  if (std::abs(n - m) > limit) return limit + 1;
  if (n == 0) return m;
  if (m == 0) return n;
  // Two rows are enough: row holds the distances for the first r - 1 characters of a, and next is
  // built from it.
  std::vector<std::int64_t> row(static_cast<std::size_t>(m + 1)), next(row.size());
  for (std::int64_t j = 0; j <= m; ++j) row[static_cast<std::size_t>(j)] = j;
  for (std::int64_t r = 1; r <= n; ++r) {
    next[0] = r;
    std::int64_t least = r;
    for (std::int64_t j = 1; j <= m; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const std::int64_t same = x[static_cast<std::size_t>(r - 1)] == y[uj - 1] ? 0 : 1;
      // The choices are to keep or replace a character, insert one, or delete one.
      next[uj] = std::min({row[uj - 1] + same, next[uj - 1] + 1, row[uj] + 1});
      least = std::min(least, next[uj]);
    }
    // The smallest value of a row never falls in later rows, so the result can no longer come back
    // under the limit.
    if (least > limit) return limit + 1;
    std::swap(row, next);
  }
  return row[static_cast<std::size_t>(m)];
}

const std::set<std::string, std::less<>>& WordMatcher::commonWords() {
  static const std::set<std::string, std::less<>> words = {
      "a",   "an",  "the",  "and",  "or",   "but",  "so",    "to",   "of",  "in",   "on",   "at",
      "for", "is",  "it",   "its",  "this", "that", "you",   "your", "we",  "i",    "be",   "are",
      "was", "as",  "with", "if",   "then", "just", "one",   "do",   "not", "what", "when", "how",
      "all", "can", "by",   "from", "now",  "here", "there", "they", "um",  "uh",   "like", "okay"};
  return words;
}

const std::set<std::string, std::less<>>& WordMatcher::fillerWords() {
  static const std::set<std::string, std::less<>> words = {"um", "uh", "umm", "uhm", "hmm", "mm", "er", "ah"};
  return words;
}

// Builds the key from consonant sounds, reading up to two letters ahead. "knight" loses its k,
// gives N, drops the vowel and the gh, and ends with T; "night" gives the same "NT".
std::string WordMatcher::phoneticKey(std::string_view word) {
  std::string w;
  // Punctuation goes first, so "don't" is keyed as "dont" and the letters on either side of the
  // mark become neighbours.
  for (const std::string& c : characters(lowercased(word))) {
    const UChar32 scalar = toUnicode(c).char32At(0);
    if (u_isalpha(scalar) || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE) w += c;
  }
  // Only ASCII letters have codes of their own; other characters stand for
  // themselves, as the table's last row says.
  if (w.size() >= 2) {
    // The first letter of these pairs is silent at the start of a word.
    const std::string_view first = std::string_view(w).substr(0, 2);
    if (first == "kn" || first == "gn" || first == "pn" || first == "wr" || first == "ps") w.erase(0, 1);
  }
  if (!w.empty() && w[0] == 'x') w[0] = 's';
  const auto chars = characters(w);
  // Gives a null character past the end and for characters outside ASCII, so the letter tests
  // below need no bounds checks. exists tells those two cases apart.
  const auto at = [&](std::size_t k) -> char { return k < chars.size() && chars[k].size() == 1 ? chars[k][0] : '\0'; };
  const auto exists = [&](std::size_t k) { return k < chars.size(); };
  std::string key;
  // Drops a code equal to the last one. As most vowels add nothing, this also reaches across them:
  // "letter" gives "LTR" and "papa" just "P".
  const auto add = [&](std::string_view code) {
    for (const char c : code)
      if (key.empty() || key.back() != c) key += c;
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char c = at(i);
    const char next = at(i + 1), after = at(i + 2), prev = i > 0 ? at(i - 1) : '\0';
    const bool hasNext = exists(i + 1);
    bool skip = false;
    if (chars[i].size() != 1) {
      // A character outside ASCII: itself, upper-cased.
      std::string upper = toUtf8(toUnicode(chars[i]).toUpper());
      for (const char u : upper)
        if (key.empty() || key.back() != u) key += u;
      continue;
    }
    switch (c) {
      case 'a':
      case 'e':
      case 'i':
      case 'o':
      case 'u':
        // A vowel counts only at the start, where all five share one code.
        if (i == 0) add("A");
        break;
      case 'b':
        // A final b after m is silent: "thumb" gives "0M".
        if (!(prev == 'm' && !hasNext)) add("B");
        break;
      case 'c':
        if (!hasNext)
          add("K");
        else if (next == 'h')
          add("X"), skip = true;
        else if (isFront(next))
          add("S");
        else if (next == 'k')
          add("K"), skip = true;
        else
          add("K");
        break;
      case 'd':
        // The pair dg before a front vowel is one sound, so "edge" gives "AJ".
        if (next == 'g' && isFront(after))
          add("J"), skip = true;
        else
          add("T");
        break;
      case 'g':
        if (!hasNext)
          add("K");
        else if (next == 'h') {
          // At the start gh sounds as K, as in "ghost"; elsewhere it adds nothing. The h is
          // consumed either way.
          if (i == 0) add("K");
          skip = true;
        } else if (isFront(next))
          add("J");
        else
          add("K");
        break;
      case 'h':
        if (isVowel(next) && (i == 0 || std::string_view("cgpst").find(prev) == std::string_view::npos)) add("H");
        break;
      case 'k':
        if (prev != 'c') add("K");
        break;
      case 'p':
        if (next == 'h')
          add("F"), skip = true;
        else
          add("P");
        break;
      case 'q':
        add("K");
        break;
      case 's':
        if (next == 'h')
          add("X"), skip = true;
        else
          add("S");
        break;
      case 't':
        // In "tch" the t adds nothing and the ch that follows gives X, so "match" is keyed "MX".
        if (next == 'h')
          add("0"), skip = true;
        else if (next == 'c' && after == 'h') {
        } else
          add("T");
        break;
      case 'v':
        add("F");
        break;
      case 'w':
      case 'y':
        if (isVowel(next)) add(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c)))));
        break;
      case 'x':
        add("KS");
        break;
      case 'z':
        add("S");
        break;
      default:
        add(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c)))));
    }
    // The second letter of a pair has been accounted for and must not add a code of its own.
    if (skip) ++i;
  }
  return key;
}

// Tests run from the strongest evidence to the weakest and the first hit decides: "scripts" for
// "script" gives 0.75, "nose" for "note" 0.7.
double WordMatcher::similarity(std::string_view h, std::string_view w) {
  if (h == w) return 1.0;
  const std::size_t lh = length(h), lw = length(w);
  if (lh >= 4 && lw >= 4) {
    if (h.starts_with(w) || w.starts_with(h)) return 0.75;
    if (editDistance(h, w, 1) <= 1) return 0.7;
  }
  if (lh >= 3 && lw >= 3) {
    const std::string key = phoneticKey(h);
    // A key of one code says too little: "see" and "sea" both give "S" and still score 0.
    if (length(key) >= 2 && key == phoneticKey(w)) return 0.65;
  }
  return 0;
}

// The common words are tested first, so "that" weighs 0.3 despite its length.
double WordMatcher::weight(std::string_view token) {
  if (commonWords().contains(token)) return 0.3;
  return length(token) >= 3 ? 1.0 : 0.5;
}

// Goes through the heard words once, joining neighbours where the result is a window token or
// sounds like one. "ever" and "noat" make "evernoat", whose key "AFRNT" is that of "evernote", so
// the script's spelling is returned.
std::vector<std::string> WordMatcher::mergeSplitWords(const std::vector<std::string>& heard, std::int64_t first,
                                                      std::int64_t end) const {
  std::set<std::string, std::less<>> window;
  std::set<std::string, std::less<>> keys;
  std::vector<std::pair<const std::string*, std::string>> ordered;  // token and its key when long
  for (std::int64_t t = std::max<std::int64_t>(first, 0); t < end && t < static_cast<std::int64_t>(tokens.size());
       ++t) {
    const std::string& token = tokens[static_cast<std::size_t>(t)];
    window.insert(token);
    std::string key = phoneticKey(token);
    // Short keys are shared by too many words to justify a join.
    if (length(key) > 3) keys.insert(key);
    ordered.emplace_back(&token, std::move(key));
  }
  std::vector<std::string> out;
  for (std::size_t e = 0; e < heard.size();) {
    // Two words that both stand in the window on their own are left apart.
    if (e + 1 < heard.size() && !(window.contains(heard[e]) && window.contains(heard[e + 1]))) {
      const std::string joined = heard[e] + heard[e + 1];
      const std::string key = length(joined) > 3 ? phoneticKey(joined) : std::string();
      if (window.contains(joined) || (length(joined) > 3 && keys.contains(key))) {
        std::string chosen = joined;
        // Takes the first fitting token in reading order, so the later comparison sees the
        // script's own spelling.
        for (const auto& [token, tokenKey] : ordered)
          if (*token == joined || (length(*token) > 3 && tokenKey == key)) {
            chosen = *token;
            break;
          }
        out.push_back(std::move(chosen));
        e += 2;
        continue;
      }
    }
    out.push_back(heard[e]);
    ++e;
  }
  return out;
}

std::optional<std::int64_t> WordMatcher::advance(std::int64_t a, const std::vector<std::string>& heard) const {
  const auto n = static_cast<std::int64_t>(tokens.size());
  if (n == 0) return std::nullopt;
  // Starts one token before the cursor, so that hearing the last word again can match there
  // without pushing the cursor ahead.
  const std::int64_t first = std::max<std::int64_t>(a - 1, 0);
  const std::int64_t last = std::min(a + std::max<std::int64_t>(lookahead, 0), n - 1);
  if (last < first) return std::nullopt;
  const auto tailSize = std::max<std::int64_t>(tailLength, 0);
  // Takes two words more than the tail, since each join shortens the list by one: with a tail of
  // 6, eight words still leave six after two joins.
  const std::size_t take = std::min(heard.size(), static_cast<std::size_t>(tailSize + 2));
  std::vector<std::string> recent(heard.end() - static_cast<std::ptrdiff_t>(take), heard.end());
  std::vector<std::string> merged = mergeSplitWords(recent, first, last + 1);
  if (merged.size() > static_cast<std::size_t>(tailSize))
    merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(tailSize));
  if (merged.empty()) return std::nullopt;
  const std::string& h = merged.back();
  const auto token = [&](std::int64_t t) -> const std::string& { return tokens[static_cast<std::size_t>(t)]; };
  std::optional<std::int64_t> best;
  double bestScore = 0;
  for (std::int64_t t = first; t <= last; ++t) {
    const double alike = similarity(h, token(t));
    if (alike <= 0) continue;
    double score = alike * weight(token(t));
    std::int64_t k = t - 1;
    for (std::size_t back = merged.size() - 1; back-- > 0;) {
      if (k < 0) break;
      // Each earlier word looks at up to four tokens, going back from k, and takes the nearest
      // match. A hit moves k below it, which keeps the order; a miss leaves k alone, so a misheard
      // word costs only its own score.
      for (std::int64_t j = k; j >= std::max<std::int64_t>(k - 3, 0); --j)
        if (const double s = similarity(merged[back], token(j)); s > 0) {
          score += s * weight(token(j));
          k = j - 1;
          break;
        }
    }
    // Each token ahead costs 0.025, so of two equal matches the nearer wins.
    if (t > a) score -= 0.025 * static_cast<double>(t - a);
    if (!best || score > bestScore) {
      best = t;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  const std::int64_t d = *best - a;
  // One exact word of full weight three tokens ahead scores 0.925 and passes 0.9, while a lone
  // common word has 0.3 at most. Twelve ahead, two such words score 1.7 against 1.6; further on,
  // two fall short of 2.4.
  const double needed = d < 4 ? 0.9 : d <= 12 ? 1.6 : 2.4;
  if (bestScore < needed) return std::nullopt;
  // Filler words in the script are stepped over, as the reader may not say them.
  std::int64_t next = *best + 1;
  while (next < n && fillerWords().contains(token(next))) ++next;
  return std::max(a, next);
}

std::optional<std::int64_t> WordMatcher::lineStart(std::int64_t a, std::int64_t b) const {
  const auto n = static_cast<std::int64_t>(tokens.size());
  if (a <= 0 || a >= n) return std::nullopt;
  if (lineEnds.contains(a - 1)) return std::nullopt;
  // Looks at count tokens beginning with the cursor's own. With a line end at 4 and the cursor at
  // 3, a count of 2 gives 5 and a count of 1 gives none. If the last token ends a line, the result
  // equals the number of tokens.
  for (std::int64_t j = a; j < std::min(a + std::max<std::int64_t>(b, 0), n); ++j)
    if (lineEnds.contains(j)) return j + 1;
  return std::nullopt;
}

}  // namespace brevanto
