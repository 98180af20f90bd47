/*
 * Suggests maps for a text from the places its words name. suggest trims each word to a token,
 * mentionsIn walks the tokens and asks mentionAt what starts at each, runsOf groups mentions that
 * stand close together, and beatFor turns each group into a choropleth, a route, pins or nothing.
 * Tokens and words have the same length and order, so one index serves both: names are matched on
 * tokens, while numbers and arrows are read from the untouched words.
 */
#include "maps/MapBeats.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/ProgramResources.h"

namespace brevanto::MapBeats {

namespace {

// Compared with the single word just before a name; a cue lets in ambiguous countries and states,
// and smaller cities.
const std::set<std::string> kCueWords{"in",      "to",       "from",  "at",      "via",    "through", "visit",
                                      "visited", "visiting", "near",  "across",  "around", "toward",  "towards",
                                      "into",    "leaving",  "left",  "reached", "reach",  "landed",  "flew",
                                      "drove",   "moved",    "based", "and",     "then",   "of"};
// A one-word name in this list needs a cue to count as a country or a state, and counts as a city
// only from 5,000,000 people.
const std::set<std::string> kAmbiguous{"mobile",  "nice",    "reading", "bath",  "split",        "victoria", "florence",
                                       "jackson", "lincoln", "chester", "hope",  "independence", "liberty",  "unity",
                                       "faith",   "grace",   "page",    "march", "may",          "june",     "august",
                                       "chad",    "jordan",  "georgia", "york",  "orange",       "gary",     "eugene",
                                       "marion",  "warren",  "troy",    "sale",  "best",         "deal",     "hull"};
const std::set<std::string> kTravelWords{"from",      "flew",     "fly",    "flying", "drove",   "drive", "driving",
                                         "travelled", "traveled", "travel", "trip",   "journey", "road",  "train",
                                         "then",      "moved",    "route",  "sailed", "walked",  "rode",  "headed"};
// Looked for inside the joined context, so "by state" also finds "by states".
const std::vector<std::string> kComparisons{"per country", "by country", "each country", "per state",
                                            "by state",    "each state", "per capita"};

enum class MentionKind { city, country, state };

struct Mention {
  // For a city the phrase as written, for a country or a state the name from its table.
  std::string name;
  MentionKind kind;
  int first = 0;
  int last = 0;
  Place place;  // for a city
};

// The word without punctuation or white space at either end.
std::string token(const std::string& word) { return std::string(trimPunctuation(trimWhitespace(word))); }

bool startsUpper(const std::string& text) {
  const icu::UnicodeString u = toUnicode(text);
  return !u.isEmpty() && u_isupper(u.char32At(0));
}

std::string upper(const std::string& text) {
  icu::UnicodeString u = toUnicode(text);
  // The root locale keeps the result independent of the machine's language, such as Turkish with
  // its dotted capital I.
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::size_t characters(const std::string& text) { return static_cast<std::size_t>(toUnicode(text).countChar32()); }

}  // namespace

const std::map<std::string, std::string>& countryTable() {
  // Built on the first call and kept. Keys are folded names, values the names in full, and a
  // failed read leaves whatever was gathered before it, possibly nothing.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> names;
    try {
      const std::filesystem::path folder = programResourcesFolder();
      if (!folder.empty()) {
        const nlohmann::json atlas =
            parseJson(readFile(folder / "atlas-world-countries-110m.topojson", ReadBounds(32'000'000)));
        for (const auto& geometry : atlas.at("objects").at("countries").at("geometries")) {
          const auto properties = geometry.find("properties");
          if (properties == geometry.end() || !properties->is_object()) continue;
          const auto name = properties->find("name");
          if (name == properties->end() || !name->is_string()) continue;
          names[foldedForLookup(name->get<std::string>())] = name->get<std::string>();
        }
      }
    } catch (const std::exception&) {
    }
    std::map<std::string, std::string> withAliases = names;
    const auto alias = [&](const char* from, const char* to) {
      // Aliases made here are added only when the atlas has their target; the two South Korea
      // entries below go in regardless.
      if (names.count(foldedForLookup(to))) withAliases[from] = to;
    };
    for (const char* a : {"usa", "united states", "america", "the us"}) alias(a, "United States of America");
    for (const char* a : {"uk", "britain", "great britain", "england"}) alias(a, "United Kingdom");
    withAliases["south korea"] = "South Korea";
    withAliases["korea"] = "South Korea";
    alias("uae", "United Arab Emirates");
    alias("holland", "Netherlands");
    alias("czech republic", "Czechia");
    return withAliases;
  }();
  return table;
}

// Reads the word at an index as a number, together with a scale word after it. "$1.2M," loses its
// comma and dollar sign, then its M, and gives 1,200,000; "3.5" before "million" gives 3,500,000.
// An index past the end, or a word that isn't wholly a number, gives nothing.
std::optional<double> numberAt(const std::vector<std::string>& words, std::size_t at) {
  if (at >= words.size()) return std::nullopt;
  std::string text = words[at];
  const std::string_view trimmed = ".,;:!?()\"'";
  while (!text.empty() && trimmed.find(text.front()) != std::string_view::npos) text.erase(0, 1);
  while (!text.empty() && trimmed.find(text.back()) != std::string_view::npos) text.pop_back();
  // Removed wherever they stand, so "1,250" reads as 1250 and "12%" as 12.
  for (const std::string_view gone : {"$", "\u20AC", "\u00A3", ",", "%"}) {
    std::size_t p;
    while ((p = text.find(gone)) != std::string::npos) text.erase(p, gone.size());
  }
  const auto readDecimal = [](const std::string& t) -> std::optional<double> {
    // An optional sign, digits with an optional point, an optional exponent.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Set by digits on either side of the point, so ".5" and "5." pass and a lone "." doesn't.
    bool digits = false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
    if (i < t.size() && t[i] == '.') {
      ++i;
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
    }
    if (!digits) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
      bool expDigits = false;
      while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j, expDigits = true;
      if (!expDigits) return std::nullopt;
      i = j;
    }
    // Anything left over refuses the word, which keeps "2nd" or "747s" from counting as numbers.
    if (i != t.size()) return std::nullopt;
    // Reached only by text of the checked form, so strtod never sees "inf", "nan" or hexadecimal.
    // A huge exponent such as 1e999 overflows to infinity and is refused next.
    const double v = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
  double multiplier = 1;
  if (!text.empty()) {
    const char last = text.back();
    const double scale = (last == 'k' || last == 'K')   ? 1e3
                         : (last == 'm' || last == 'M') ? 1e6
                         : (last == 'b' || last == 'B') ? 1e9
                                                        : 0;
    // The letter is a scale only when the rest is a number by itself; otherwise the word stays as
    // it is and fails below.
    if (scale != 0 && readDecimal(text.substr(0, text.size() - 1))) {
      text.pop_back();
      multiplier = scale;
    }
  }
  const std::optional<double> value = readDecimal(text);
  if (!value) return std::nullopt;
  double following = 1;
  if (at + 1 < words.size()) {
    const std::string next = lowercased(token(words[at + 1]));
    following = next == "thousand" ? 1e3 : next == "million" ? 1e6 : next == "billion" ? 1e9 : 1;
  }
  const double number = *value * multiplier * following;
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

Json Beat::toJson() const {
  Json valueMap = Json::object();
  for (const auto& [name, value] : values) valueMap[name] = value;
  return Json{{"kind", rawValue(kind)}, {"places", places},     {"values", valueMap}, {"region", rawValue(region)},
              {"firstWord", firstWord}, {"lastWord", lastWord}, {"reason", reason}};
}

std::vector<Beat> suggest(const std::vector<std::string>& words) { return suggest(words, Places::all()); }

namespace {

// What a mention is looked up among.
struct Gazetteers {
  const std::vector<Places::Row>& places;
  const std::map<std::string, std::string>& countries;
  std::map<std::string, std::string> states;  // by folded name
};

// The place the words from `n` name, of three words, two or one (the longest that
// names one): a large city by its own name, a country or a state (a name that is
// also a word only after a cue like "in"), or another city.
std::optional<Mention> mentionAt(const std::vector<std::string>& tokens, int n, const Gazetteers& names) {
  const int count = static_cast<int>(tokens.size());
  for (int length = 3; length >= 1; --length) {
    if (n + length > count) continue;
    const std::string& first = tokens[n];
    // Only the first word is tested. Besides a capital, a word that upper-casing leaves alone
    // passes when it has at most three characters, as a short word in a script without capitals
    // does.
    if (!(startsUpper(first) || (first == upper(first) && characters(first) <= 3 && !first.empty()))) continue;
    std::string phrase;
    for (int i = n; i < n + length; ++i) phrase += (i == n ? "" : " ") + tokens[i];
    const std::string key = foldedForLookup(phrase);
    if (key.empty()) continue;
    const std::string previous = n > 0 ? foldedForLookup(tokens[n - 1]) : std::string();
    const bool cued = kCueWords.count(previous) > 0;
    const bool ambiguous = kAmbiguous.count(key) > 0;
    const int last = n + length - 1;
    const std::vector<Place> found = Places::find(phrase, 1, names.places);
    // Tested before countries and states, so a city of this size wins over a region of the same
    // name, cue or not.
    if (!found.empty() && foldedForLookup(found[0].name) == key && found[0].population >= 5'000'000)
      return Mention{phrase, MentionKind::city, n, last, found[0]};
    // With Jordan in the table, "in Jordan" is taken as the country here, while "Jordan" without a
    // cue goes on to the tests below.
    if (const auto c = names.countries.find(key); c != names.countries.end() && (length > 1 || !ambiguous || cued))
      return Mention{c->second, MentionKind::country, n, last, {}};
    if (const auto s = names.states.find(key); s != names.states.end() && (length > 1 || !ambiguous || cued))
      return Mention{s->second, MentionKind::state, n, last, {}};
    if (found.empty()) continue;
    const bool sameName = foldedForLookup(found[0].name) == key;
    bool city = false;
    // The place was found under a different name from the one written; one word is too weak a
    // match for that, so two or more are required.
    if (!sameName) {
      city = length > 1;
    } else if (length > 1) {
      city = true;
    } else {
      city = !ambiguous && (found[0].population >= 1'000'000 || cued);
    }
    if (city) return Mention{phrase, MentionKind::city, n, last, found[0]};
  }
  return std::nullopt;
}

// The places the words name, in order, none overlapping another.
std::vector<Mention> mentionsIn(const std::vector<std::string>& tokens, const Gazetteers& names) {
  std::vector<Mention> mentions;
  const int count = static_cast<int>(tokens.size());
  for (int n = 0; n < count;) {
    if (std::optional<Mention> taken = mentionAt(tokens, n, names)) {
      // Going on after the last word taken keeps the second word of a two-word name from starting
      // a mention of its own.
      const int next = taken->last + 1;
      mentions.push_back(std::move(*taken));
      n = next;
    } else {
      ++n;
    }
  }
  return mentions;
}

// Mentions in runs, a run ending where the next mention is more than 25 words on.
std::vector<std::vector<Mention>> runsOf(std::vector<Mention> mentions) {
  std::vector<std::vector<Mention>> groups;
  for (Mention& m : mentions) {
    // The distance runs from the last word of one mention to the first of the next: after a
    // mention ending at word 10, one at 35 joins the run and one at 36 starts another.
    if (groups.empty() || m.first - groups.back().back().last > 25) groups.emplace_back();
    groups.back().push_back(std::move(m));
  }
  return groups;
}

// The map a run of mentions asks for: regions compared (a choropleth), a journey
// from city to city (a route) or cities to locate (pins); none for regions alone.
std::optional<Beat> beatFor(const std::vector<Mention>& group, const std::vector<std::string>& words,
                            const std::vector<std::string>& tokens) {
  const int count = static_cast<int>(tokens.size());
  // The run and the words around it, four before and six after, are searched for travel and
  // comparison words. The group must not be empty.
  const int from = std::max(0, group.front().first - 4);
  const int to = std::min(count - 1, group.back().last + 6);
  std::vector<std::string> context;
  for (int i = from; i <= to; ++i) context.push_back(foldedForLookup(tokens[i]));
  std::vector<std::string> names;
  for (const Mention& m : group)
    if (std::find(names.begin(), names.end(), m.name) == names.end()) names.push_back(m.name);
  std::map<std::string, double> values;
  for (const Mention& m : group) {
    // The first number within four words after the mention is its value; a name mentioned again
    // with another number keeps the later one.
    for (int i = m.last + 1; i <= m.last + 4 && i < count; ++i) {
      if (const auto v = numberAt(words, static_cast<std::size_t>(i))) {
        values[m.name] = *v;
        break;
      }
    }
  }
  std::vector<Place> cities;
  bool anyState = false, allRegional = true;
  int regional = 0;
  for (const Mention& m : group) {
    if (m.kind == MentionKind::city) {
      cities.push_back(m.place);
      allRegional = false;
    } else {
      ++regional;
      anyState = anyState || m.kind == MentionKind::state;
    }
  }
  // A country or a state in the run rules this out, even when each city is in the United States.
  const bool allUs = !cities.empty() && regional == 0 &&
                     std::all_of(cities.begin(), cities.end(), [](const Place& p) { return p.iso2 == "US"; });
  std::string joined;
  for (const std::string& c : context) joined += (joined.empty() ? "" : " ") + c;
  const bool comparison = std::any_of(kComparisons.begin(), kComparisons.end(),
                                      [&](const std::string& p) { return joined.find(p) != std::string::npos; });
  Beat beat;
  beat.firstWord = group.front().first;
  beat.lastWord = group.back().last;
  // The group's size counts mentions, but values are counted by name: two names need a number
  // each, unless a phrase such as "per capita" shows a comparison.
  if (allRegional && group.size() >= 2 && (values.size() >= 2 || comparison)) {
    beat.kind = MapScene::Kind::choropleth;
    beat.places = names;
    beat.values = values;
    beat.region = anyState ? MapScene::Region::us : MapScene::Region::world;
    beat.reason = std::to_string(group.size()) + " " + (anyState ? "states" : "countries") + " compared" +
                  (values.empty() ? "" : " with numbers");
    return beat;
  }
  std::vector<std::string> cityNames;
  for (const Place& p : cities)
    if (std::find(cityNames.begin(), cityNames.end(), p.name) == cityNames.end()) cityNames.push_back(p.name);
  // The arrow is looked for in the raw words, over the same range of indexes as the context.
  const bool travel =
      std::any_of(context.begin(), context.end(), [](const std::string& w) { return kTravelWords.count(w) > 0; }) ||
      std::any_of(words.begin() + from, words.begin() + to + 1,
                  [](const std::string& w) { return w.find("\u2192") != std::string::npos; });
  beat.region = allUs ? MapScene::Region::us : MapScene::Region::world;
  if (cities.size() >= 2 && travel) {
    beat.kind = MapScene::Kind::route;
    beat.places = cityNames;
    beat.reason = "travel from place to place";
  } else if (!cities.empty()) {
    beat.kind = MapScene::Kind::pins;
    beat.places = cityNames;
    // Values are keyed by the name as written and places by the gazetteer's own, so a number is
    // kept only where the two agree.
    for (const auto& [name, value] : values)
      if (std::find(cityNames.begin(), cityNames.end(), name) != cityNames.end()) beat.values[name] = value;
    beat.reason =
        std::string(cities.size() == 1 ? "a place to locate" : "places") + (values.empty() ? "" : " with numbers");
  } else {
    // Regions alone, with no sign that they are being compared, ask for no map.
    return std::nullopt;
  }
  return beat;
}

}  // namespace

std::vector<Beat> suggest(const std::vector<std::string>& words, const std::vector<Places::Row>& gazetteer) {
  std::vector<std::string> tokens;
  tokens.reserve(words.size());
  // A word that trims down to nothing still gets its empty token; dropping it would shift every
  // index after it.
  for (const std::string& w : words) tokens.push_back(token(w));
  Gazetteers names{gazetteer, countryTable(), {}};
  for (const std::string& name : Places::stateNames()) names.states[foldedForLookup(name)] = name;

  std::vector<Beat> beats;
  for (const std::vector<Mention>& group : runsOf(mentionsIn(tokens, names)))
    if (std::optional<Beat> beat = beatFor(group, words, tokens)) beats.push_back(std::move(*beat));
  return beats;
}

}  // namespace brevanto::MapBeats
