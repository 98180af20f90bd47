/*
 * Picks one fitting item for a list of queries, tried in order. Each result page is sifted first
 * by title and size, which costs nothing, and an item that passes is downloaded and then put to
 * the optional checks that need the file. The first item to survive ends the search, so the order
 * of queries and of the service's results decides. The word-set helpers compare a caption's words
 * with those of the queries.
 */
#include "stock/KlipyPick.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace brevanto::Klipy {

namespace {

// Within the 8 to 50 the search address allows, so it is sent unchanged.
constexpr int kPageSize = 16;
constexpr std::int64_t kSmallestSide = 200;
constexpr std::size_t kShortestWord = 2;
constexpr std::size_t kShortestCaptionWord = 3;

// Entries must be lower case and made of letters and hyphens, because titles are cut into such
// words before the lookup.
const std::unordered_set<std::string>& blockedWords() {
  static const std::unordered_set<std::string> words{
      "spongebob", "squarepants", "garfield", "fozzie",  "muppet",     "muppets",    "kermit",   "simpsons", "homer",
      "bart",      "disney",      "pixar",    "marvel",  "avengers",   "batman",     "superman", "pokemon",  "pikachu",
      "mario",     "shrek",       "minions",  "friends", "office",     "trump",      "biden",    "obama",    "musk",
      "elon",      "kardashian",  "oprah",    "putin",   "zuckerberg", "naked",      "gun",      "nba",      "nfl",
      "wwe",       "fifa",        "netflix",  "hbo",     "spiderman",  "spider-man", "starwars", "yoda",     "vader",
      "harry",     "potter",      "anime",    "naruto",  "goku",       "trek",       "kirk",     "spock",    "picard",
      "simpson",   "looney",      "bugs",     "scooby",  "peanuts",    "snoopy",     "sesame",   "elmo"};
  return words;
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Finds two capitalised words in a row after the first word, whose capital says nothing. Titles
// capitalised nearly throughout are exempt, since capitals mark no names there. "dancing with Tom
// Hanks today" has 5 words and 2 capitals; 2 is below 5 - 2, so the rule applies and the pair
// matches. "Happy Birthday To You" has 4 capitals in 4 words and is let through.
bool nameLike(std::string_view title) {
  std::vector<bool> capitals;
  std::size_t at = 0;
  while (at < title.size()) {
    const auto space = title.find(' ', at);
    const std::string_view word =
        title.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    if (!word.empty()) capitals.push_back(std::isupper(static_cast<unsigned char>(word.front())) != 0);
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  const auto n = static_cast<std::ptrdiff_t>(capitals.size());
  const auto c = std::ranges::count(capitals, true);
  const bool applies = n >= 4 ? c < n - 2 : c < 2;
  if (!applies) return false;
  for (std::ptrdiff_t i = 1; i + 1 < n; ++i)
    if (capitals[static_cast<std::size_t>(i)] && capitals[static_cast<std::size_t>(i + 1)]) return true;
  return false;
}

}  // namespace

bool passesFilter(const Item& item) {
  const std::string& title = item.title;
  if (title.empty()) return false;
  // Turning away non-ASCII titles first lets the steps below work byte by byte.
  if (std::ranges::any_of(title, [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) return false;
  if (title.find("'s ") != std::string::npos || title.find("' ") != std::string::npos) return false;
  std::string word;
  const auto blocked = [&] { return !word.empty() && blockedWords().contains(word); };
  for (const char c : title) {
    // A hyphen belongs to the word, so "spider-man" is looked up whole.
    if (isLetter(c) || c == '-') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (blocked()) return false;
    word.clear();
  }
  // The loop checks a word when a separator follows it; a title's last word has none and is
  // checked here.
  if (blocked()) return false;
  if (nameLike(title)) return false;
  // The shorter side counts: 480 by 180 fails. A size the service didn't give is 0 and fails too.
  return std::min(item.width, item.height) >= kSmallestSide;
}

std::set<std::string> wordSet(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  const auto keep = [&] {
    if (word.size() >= kShortestWord) words.insert(word);
    word.clear();
  };
  for (const char c : text) {
    if (isLetter(c))
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else
      keep();
  }
  keep();
  return words;
}

// True when the caption shares no word with any query. A caption without a word of at least three
// letters is too little to judge and gives false, so "OK" passes; "monday mood" for the query
// "happy cat" gives true. Words must match whole: "cats" doesn't meet "cat".
bool unrelatedCaption(const std::vector<std::string>& captionTexts, const std::vector<std::string>& queries) {
  std::set<std::string> caption;
  for (const auto& text : captionTexts) caption.merge(wordSet(text));
  if (std::ranges::none_of(caption, [](const std::string& w) { return w.size() >= kShortestCaptionWord; }))
    return false;
  std::set<std::string> asked;
  for (const auto& query : queries) asked.merge(wordSet(query));
  return std::ranges::none_of(caption, [&](const std::string& w) { return asked.contains(w); });
}

// The client is held by reference and must outlive the task; the other arguments are copies that
// last across each wait. A failed request moves on to the next query and a failed download to the
// next item, so a missing key also ends as no match rather than an error.
QCoro::Task<std::optional<Match>> firstMatch(Client& client, std::vector<std::string> queries, Product product,
                                             std::set<std::string> excluding, FrameChecks checks) {
  for (const std::string& query : queries) {
    std::vector<Item> page;
    try {
      page = co_await client.request(query, product, kPageSize);
    } catch (const std::exception&) {
      continue;
    }
    for (const Item& item : page) {
      if (!passesFilter(item) || excluding.contains(item.id)) continue;
      std::filesystem::path file;
      try {
        file = co_await client.download(item);
      } catch (const std::exception&) {
        continue;
      }
      // An unset check is skipped. A file turned down here stays in the cache folder.
      if (checks.showsRealPerson && co_await checks.showsRealPerson(file)) continue;
      if (checks.hasUnrelatedCaption && co_await checks.hasUnrelatedCaption(file, queries)) continue;
      co_return Match{item, query, file};
    }
  }
  co_return std::nullopt;
}

}  // namespace brevanto::Klipy
