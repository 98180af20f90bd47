/*
 * Provides the map looks and the traveller figures, each list built on first use and kept
 * unchanged for the rest of the run. The looks are written out in the code, while the figures are
 * read from a resource file by readLibrary, which sorts them by id. A search folds the query, cuts
 * it into words with wordsOf, rates each figure with score and orders the hits.
 * TravelFigure::named tries an exact id first and turns to that search only when none fits.
 */
#include "model/composition/MapStyles.h"

#include <algorithm>

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/ProgramResources.h"

namespace brevanto {

namespace {

// A light or dark look of one family; "rampLow" repeats the land.
MapStyle family(std::string id, std::string name, bool dark, std::string bg, std::string water, std::string waterway,
                std::string land, std::string border, std::string label, std::string halo, std::string pin,
                std::string route) {
  // The land colour is copied both times, because moving it into "land" would leave "rampLow" with
  // a moved-from string.
  std::map<std::string, std::string> tokens{{"bg", std::move(bg)},
                                            {"water", std::move(water)},
                                            {"waterway", std::move(waterway)},
                                            {"land", land},
                                            {"border", std::move(border)},
                                            {"label", std::move(label)},
                                            {"halo", std::move(halo)},
                                            {"pin", std::move(pin)},
                                            {"route", std::move(route)},
                                            {"rampLow", land}};
  return MapStyle{std::move(id), std::move(name), dark, std::move(tokens), std::nullopt};
}

}  // namespace

const std::vector<MapStyle>& MapStyle::all() {
  // A local static is initialised once even when several threads arrive together. The list is
  // never changed afterwards, so the pointers that named() returns stay valid and callers must not
  // free them.
  static const std::vector<MapStyle> styles = [] {
    std::vector<MapStyle> list{
        family("lumasto-light", "Lumasto light", false, "#F4F1EC", "#BFD5E6", "#A9C6DC", "#E8E2DA", "#DDD5CA",
               "#3F3A36", "rgba(244,241,236,0.9)", "#9A5B2E", "#E11D48"),
        family("lumasto-dark", "Lumasto dark", true, "#0E0E12", "#0B1A2A", "#0F2236", "#1B1B21", "#2A2A31", "#D4D4D8",
               "rgba(14,14,18,0.85)", "#D9A066", "#FB7185"),
        family("blueprint-light", "Blueprint light", false, "#EAF1F8", "#9FC3E3", "#8DB6DB", "#DCE6F0", "#C9D7E6",
               "#1E3A5F", "rgba(234,241,248,0.9)", "#2563EB", "#E11D48"),
        family("blueprint-dark", "Blueprint dark", true, "#0A1628", "#06101E", "#0A1A30", "#13253F", "#1F3554",
               "#B5CCE6", "rgba(10,22,40,0.85)", "#5EC8F0", "#FB7185"),
        family("sakura-light", "Sakura light", false, "#FBF3F4", "#CFE0EC", "#BBD3E5", "#F1E4E7", "#E6D3D8", "#5B3A44",
               "rgba(251,243,244,0.9)", "#C2416B", "#DB2777"),
        family("sakura-dark", "Sakura dark", true, "#1A1014", "#120F1F", "#19152A", "#26181E", "#33222A", "#E2C6CF",
               "rgba(26,16,20,0.85)", "#F49AB8", "#F472B6"),
        family("matcha-light", "Matcha light", false, "#F2F1E6", "#BCD6D0", "#A7CAC2", "#E4E2D0", "#D6D3BC", "#3D4A2E",
               "rgba(242,241,230,0.9)", "#5E7A2B", "#E11D48"),
        family("matcha-dark", "Matcha dark", true, "#0F130C", "#0C1A1A", "#102222", "#1B2216", "#262F1F", "#C9D6B4",
               "rgba(15,19,12,0.85)", "#B5CF6B", "#FB7185"),
    };
    // Paper and night lights bypass family() because they carry a texture and have no "rampLow".
    // The values follow the member order of MapStyle, so reordering the struct's members would
    // break these entries.
    list.push_back(MapStyle{"paper",
                            "Paper",
                            false,
                            {{"bg", "#EFE6D2"},
                             {"water", "#A9C3C8"},
                             {"waterway", "#97B3B8"},
                             {"land", "#D9C9A3"},
                             {"border", "#B39E74"},
                             {"label", "#2B2A28"},
                             {"halo", "rgba(239,230,210,0.92)"},
                             {"pin", "#2B2A28"},
                             {"route", "#C8412B"}},
                            "paper"});
    // Water and background share one colour here, and "lights" is a token that the other looks do
    // not have.
    list.push_back(MapStyle{"night-lights",
                            "Night lights",
                            true,
                            {{"bg", "#05080F"},
                             {"water", "#05080F"},
                             {"waterway", "#0C1422"},
                             {"land", "#0E1420"},
                             {"border", "#1F2A3A"},
                             {"label", "#E8EEF8"},
                             {"halo", "rgba(5,8,15,0.85)"},
                             {"pin", "#FFC56B"},
                             {"route", "#4FD1FF"},
                             {"lights", "#FFC56B"}},
                            "lights"});
    return list;
  }();
  return styles;
}

const MapStyle* MapStyle::named(const std::string& id) {
  for (const MapStyle& style : all())
    if (style.id == id) return &style;
  return nullptr;
}

// ---- figures ----------------------------------------------------------------------------

std::string TravelFigure::credit() const {
  return "\u201C" + name + "\u201D icon by " + author + ", " + std::string(kFigureIconSite) + ", CC BY 3.0";
}

std::vector<TravelFigure> TravelFigure::readLibrary(std::string_view fileText) {
  std::vector<TravelFigure> figures;
  // One try block spans all rows, so the result is either the complete library or an empty list,
  // never the rows read before an error.
  try {
    const nlohmann::json file = parseJson(fileText);
    const nlohmann::json& rows = file.at("figures");
    // An array would pass through items() too, with its indexes as keys, and those would become
    // figure ids; hence the test for an object.
    if (!rows.is_object()) return {};
    for (const auto& [id, row] : rows.items()) {
      TravelFigure figure;
      // The id is the row's key in the object, not a field inside the row.
      figure.id = id;
      figure.name = row.at("name").get<std::string>();
      figure.aliases = row.at("aliases").get<std::vector<std::string>>();
      figure.view = row.at("view").get<std::string>();
      // Facing and angle may be missing or null and then stay unset. A value of the wrong type
      // still throws and empties the whole result, as does a missing key read with at().
      if (const auto it = row.find("facing"); it != row.end() && !it->is_null()) figure.facing = it->get<std::string>();
      if (const auto it = row.find("angle"); it != row.end() && !it->is_null()) figure.angle = it->get<double>();
      figure.gait = row.at("gait").get<std::string>();
      figure.author = row.at("author").get<std::string>();
      figure.d = row.at("d").get<std::string>();
      figures.push_back(std::move(figure));
    }
  } catch (const std::exception&) {
    return {};
  }
  // Search relies on this order: its stable sort leaves figures of equal score as they stand in
  // the library.
  std::sort(figures.begin(), figures.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return figures;
}

const std::vector<TravelFigure>& TravelFigure::all() {
  static const std::vector<TravelFigure> figures = [] {
    const std::filesystem::path folder = programResourcesFolder();
    if (folder.empty()) return std::vector<TravelFigure>{};
    try {
      return readLibrary(readFile(folder / "figures.figurelist", ReadBounds(16'000'000)));
    } catch (const std::exception&) {
      // Covers a file that cannot be read, since readLibrary handles its own errors. Returning an
      // empty list rather than throwing completes the static's initialisation, so the file is not
      // tried again during this run.
      return std::vector<TravelFigure>{};
    }
  }();
  return figures;
}

namespace {

// The letter and number runs of a folded text.
std::vector<std::string> wordsOf(const std::string& folded) {
  std::vector<std::string> words;
  const icu::UnicodeString text = toUnicode(folded);
  icu::UnicodeString word;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    // u_isdigit covers decimal digits only; the two extra categories add characters such as Roman
    // numerals and superscripts. Everything else ends a word: "hot-air balloon" gives "hot", "air"
    // and "balloon".
    if (u_isalpha(c) || u_isdigit(c) || u_charType(c) == U_LETTER_NUMBER || u_charType(c) == U_OTHER_NUMBER) {
      word.append(c);
    } else if (!word.isEmpty()) {
      words.push_back(toUtf8(word));
      word.remove();
    }
    i += U16_LENGTH(c);
  }
  // The last word has no separator after it to trigger the push in the loop.
  if (!word.isEmpty()) words.push_back(toUtf8(word));
  return words;
}

// Gives 10 when the whole query equals one of the folded names, plus 4 for each word that equals a
// name by itself or 2 for each that is only part of one. For the words "sail" and "boat", a figure
// with the names "boat" and "sail boat" gets 10 + 2 + 4 = 16, one named just "boat" gets 4. Zero
// means no match.
int score(const TravelFigure& figure, const std::vector<std::string>& words) {
  std::vector<std::string> names{foldedForLookup(figure.id), foldedForLookup(figure.name)};
  for (const std::string& alias : figure.aliases) names.push_back(foldedForLookup(alias));
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  int total = std::find(names.begin(), names.end(), joined) != names.end() ? 10 : 0;
  for (const std::string& word : words) {
    // Dropping one final "s" lets "boats" find "boat". The word itself is tried as well, so names
    // that end in "s" still match.
    const std::string stem = !word.empty() && word.back() == 's' ? word.substr(0, word.size() - 1) : word;
    const bool whole =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n == word || n == stem; });
    if (whole) {
      total += 4;
      continue;
    }
    bool piece = false;
    for (const std::string& n : names) {
      std::size_t start = 0;
      while (!piece && start <= n.size()) {
        // Without a further space, find gives npos and min turns it into the name's length, so the
        // next start lies past the end and the loop stops. "sail boat" yields the parts 0 to 4 and
        // 5 to 9, then start is 10. Empty parts from doubled spaces are skipped.
        const std::size_t end = std::min(n.find(' ', start), n.size());
        const std::string part = n.substr(start, end - start);
        piece = !part.empty() && (part == word || part == stem);
        start = end + 1;
      }
      // A word found in one name is not counted again for the others, so many aliases do not raise
      // a score.
      if (piece) break;
    }
    if (piece) total += 2;
  }
  return total;
}

}  // namespace

std::vector<TravelFigure> TravelFigure::search(std::string_view query, const std::vector<TravelFigure>& library) {
  const std::vector<std::string> words = wordsOf(foldedForLookup(query));
  if (words.empty()) return {};
  // The pointers refer into the library, which must stay unchanged until the hits are copied out
  // below.
  std::vector<std::pair<int, const TravelFigure*>> scored;
  for (const TravelFigure& figure : library)
    if (const int s = score(figure, words); s > 0) scored.emplace_back(s, &figure);
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<TravelFigure> found;
  for (const auto& [s, figure] : scored) found.push_back(*figure);
  return found;
}

std::vector<TravelFigure> TravelFigure::search(std::string_view query) { return search(query, all()); }

// An id is compared exactly as given, without folding, and wins even where another figure would
// score higher. Text that differs in any character goes to the search.
std::optional<TravelFigure> TravelFigure::named(std::string_view text) {
  for (const TravelFigure& figure : all())
    if (figure.id == text) return figure;
  std::vector<TravelFigure> found = search(text);
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace brevanto
