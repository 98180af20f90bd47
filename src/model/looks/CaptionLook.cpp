/*
 * Holds the tables of built-in caption looks and fonts, and turns a preset name into a complete
 * look. Each look is written as a compact row; on first use the rows are expanded into CaptionLook
 * values and kept for later calls. A lookup first swaps an alias for its preset id, then searches
 * the expanded list and returns a copy, which CaptionStyle::look() goes on to adjust. The order of
 * the rows matters, since the first one is also the answer for an unknown name.
 */
#include "model/looks/CaptionLook.h"

#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// Reading and writing share this one list, so the keys of the two directions cannot drift apart.
const auto kRGBAFields = std::tuple{
    field("r", &RGBA::r),
    field("g", &RGBA::g),
    field("b", &RGBA::b),
    field("a", &RGBA::a),
};

// One three-way choice per row, so that a row cannot ask for upper and lower case at once, which
// the two separate flags of CaptionLook would allow.
enum class Case { unchanged, upper, lower };

// One built-in look as the gallery lists it: type and layout, then colours and effects.
struct LookRow {
  // Rows are filled by position, so the order of these fields must match the order of the values
  // in lookRows(). Swapping two neighbours of the same type, such as textColor and dimColor, would
  // still compile and silently change the looks. The id is what an edit stores as its preset, so
  // changing one sends existing edits to the fallback look.
  std::string_view id;
  // May differ from the id: "pill" is shown as "Spotlight" and "reveal" as "Typewriter".
  std::string_view name;
  CaptionLook::Weight weight;
  CaptionLook::Design design;
  Case textCase;
  // A fraction of the frame's shorter side: 0.045 on a 1920 by 1080 frame gives 48.6 pixels.
  double size;
  CaptionLook::Animation animation;
  CaptionLook::Entrance entrance;
  double verticalPosition;
  int maxWords;
  // The limit at the look's own text size. CaptionStyle::look() divides it by the edit's size
  // factor, so 38 becomes 19 when the text is doubled.
  int maxCharacters;
  // Without a name the look keeps the system font, and weight and design decide its appearance.
  std::optional<std::string_view> fontName;
  RGBA textColor;
  // In the table this repeats the text colour with a lower alpha, from 0.35 to 0.55. An edit that
  // overrides the text colour replaces it with the new colour at a fixed alpha of 0.45, so the
  // row's own alpha is then lost.
  RGBA dimColor;
  RGBA accentColor;
  // Each row of the table uses exactly one of outline, glow and box to set the text off from the
  // picture.
  bool outline;
  std::optional<RGBA> glow;
  std::optional<RGBA> box;

  // Copies the row's text into strings of its own, so the look does not depend on the row, which
  // is gone once the table has been built.
  CaptionLook look() const {
    CaptionLook l;
    l.id = std::string(id);
    l.name = std::string(name);
    l.weight = weight;
    l.design = design;
    // Case::unchanged leaves both flags false.
    l.uppercase = textCase == Case::upper;
    l.lowercase = textCase == Case::lower;
    l.size = size;
    l.textColor = textColor;
    l.dimColor = dimColor;
    l.accentColor = accentColor;
    l.animation = animation;
    l.entrance = entrance;
    l.outline = outline;
    l.glow = glow;
    l.box = box;
    l.verticalPosition = verticalPosition;
    l.maxWords = maxWords;
    l.maxCharacters = maxCharacters;
    if (fontName) l.fontName = std::string(*fontName);
    return l;
  }
};

// The gallery shows the looks in this order. Classic must stay first, because preset() returns the
// first look for a name it does not know.
std::vector<LookRow> lookRows() {
  using W = CaptionLook::Weight;
  using D = CaptionLook::Design;
  using A = CaptionLook::Animation;
  using E = CaptionLook::Entrance;
  return {
      {"classic", "Classic", W::semibold, D::standard, Case::unchanged, 0.045, A::line, E::fade, 0.84, 8, 38,
       std::nullopt, RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.84, 0.04, 1}, false, std::nullopt,
       RGBA{0, 0, 0, 0.62}},
      {"minimal", "Minimal", W::regular, D::standard, Case::lower, 0.04, A::line, E::fade, 0.86, 8, 40, std::nullopt,
       RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.84, 0.04, 1}, false, RGBA{0, 0, 0, 0.6}, std::nullopt},
      {"film", "Film", W::regular, D::standard, Case::unchanged, 0.046, A::line, E::fade, 0.86, 8, 40,
       "DMSerifDisplay-Regular", RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.84, 0.04, 1}, false,
       RGBA{0, 0, 0, 0.6}, std::nullopt},
      {"lowkey", "Lowkey", W::bold, D::standard, Case::lower, 0.05, A::line, E::fade, 0.78, 5, 28, "Poppins-ExtraBold",
       RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.84, 0.04, 1}, false, RGBA{0, 0, 0, 0.55}, std::nullopt},
      {"karaoke", "Karaoke", W::heavy, D::rounded, Case::unchanged, 0.058, A::karaoke, E::none, 0.8, 5, 26,
       std::nullopt, RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.84, 0.04, 1}, false, RGBA{0, 0, 0, 0.55},
       std::nullopt},
      {"sync", "Sync", W::black, D::standard, Case::unchanged, 0.066, A::karaoke, E::none, 0.72, 3, 18,
       "Poppins-ExtraBold", RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.35}, RGBA{1, 0.84, 0.04, 1}, false, RGBA{0, 0, 0, 0.5},
       std::nullopt},
      {"pill", "Spotlight", W::bold, D::standard, Case::unchanged, 0.062, A::pill, E::pop, 0.74, 4, 22, std::nullopt,
       RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{0.49, 0.36, 1, 1}, false, RGBA{0, 0, 0, 0.4}, std::nullopt},
      {"glow", "Glow", W::heavy, D::standard, Case::unchanged, 0.06, A::karaoke, E::blur, 0.74, 4, 20,
       "ArchivoBlack-Regular", RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.55}, RGBA{1, 1, 1, 1}, false, RGBA{1, 1, 1, 0.45},
       std::nullopt},
      {"bold", "Bold", W::black, D::standard, Case::upper, 0.075, A::activeWord, E::pop, 0.72, 3, 18, std::nullopt,
       RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.88, 0.3, 1}, true, std::nullopt, std::nullopt},
      {"punch", "Punch", W::black, D::standard, Case::upper, 0.074, A::activeWord, E::pop, 0.7, 3, 16,
       "Montserrat-Black", RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{0.36, 0.95, 0.42, 1}, true, std::nullopt,
       std::nullopt},
      {"comic", "Comic", W::black, D::standard, Case::upper, 0.09, A::activeWord, E::bounce, 0.68, 2, 14,
       "Bangers-Regular", RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.86, 0.1, 1}, true, std::nullopt,
       std::nullopt},
      {"headline", "Headline", W::black, D::standard, Case::upper, 0.07, A::line, E::wipe, 0.74, 4, 22,
       "BebasNeue-Regular", RGBA{0.06, 0.06, 0.08, 1}, RGBA{0.06, 0.06, 0.08, 0.5}, RGBA{1, 0.84, 0.04, 1}, false,
       std::nullopt, RGBA{1, 0.86, 0.1, 1}},
      {"bubble", "Bubble", W::black, D::standard, Case::unchanged, 0.07, A::activeWord, E::pop, 0.7, 3, 16, "LilitaOne",
       RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.42, 0.75, 1}, true, std::nullopt, std::nullopt},
      {"marker", "Marker", W::bold, D::standard, Case::unchanged, 0.064, A::activeWord, E::pop, 0.74, 4, 20,
       "PermanentMarker-Regular", RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.55, 0.2, 1}, false,
       RGBA{0, 0, 0, 0.5}, std::nullopt},
      {"neon", "Neon", W::heavy, D::rounded, Case::upper, 0.08, A::activeWord, E::pop, 0.5, 3, 16, std::nullopt,
       RGBA{0.55, 0.95, 1, 1}, RGBA{0.55, 0.95, 1, 0.5}, RGBA{1, 0.4, 0.85, 1}, false, RGBA{0.2, 0.8, 1, 1},
       std::nullopt},
      {"reveal", "Typewriter", W::medium, D::monospaced, Case::unchanged, 0.042, A::reveal, E::none, 0.84, 6, 30,
       std::nullopt, RGBA{1, 1, 1, 1}, RGBA{1, 1, 1, 0.45}, RGBA{1, 0.84, 0.04, 1}, false, std::nullopt,
       RGBA{0, 0, 0, 0.75}},

  };
}

// Names that stand for a preset id.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> presetAliases{{
    {"clean", "minimal"},
    {"box", "classic"},
}};

}  // namespace

RGBA RGBA::fromJson(const Json& j) { return decodeFields<RGBA>(j, kRGBAFields); }
Json RGBA::toJson() const { return encodeFields(*this, kRGBAFields); }

// CaptionStyle::look() finds a stored fontID here by its id and takes over the PostScript name. An
// edit whose id is no longer listed keeps the font of its preset, so ids should stay stable while
// display names may change.
const std::vector<CaptionFont>& CaptionFont::builtIn() {
  static const std::vector<CaptionFont> fonts{
      {"montserrat", "Montserrat", "Montserrat-Black"},
      {"poppins", "Poppins", "Poppins-ExtraBold"},
      {"anton", "Anton", "Anton-Regular"},
      {"bebas", "Bebas Neue", "BebasNeue-Regular"},
      {"archivo", "Archivo Black", "ArchivoBlack-Regular"},
      {"bangers", "Bangers", "Bangers-Regular"},
      {"lilita", "Lilita", "LilitaOne"},
      {"permanent-marker", "Permanent Marker", "PermanentMarker-Regular"},
      {"dm-serif", "DM Serif", "DMSerifDisplay-Regular"},
      {"avenir", "Avenir", "AvenirNext-Heavy"},
      {"futura", "Futura", "Futura-CondensedExtraBold"},
      {"gill", "Gill Sans", "GillSans-UltraBold"},
      {"georgia", "Georgia", "Georgia-Bold"},
      {"didot", "Didot", "Didot-Bold"},
      {"typewriter", "Typewriter", "AmericanTypewriter-Bold"},
      {"marker", "Marker", "MarkerFelt-Wide"},
      {"chalk", "Chalk", "ChalkboardSE-Bold"},
      {"noteworthy", "Note", "Noteworthy-Bold"},
      {"copperplate", "Copper", "Copperplate-Bold"},
      {"menlo", "Menlo", "Menlo-Bold"},
  };
  return fonts;
}

const std::vector<CaptionLook>& CaptionLook::builtIn() {
  // The lambda runs once, when the static is initialised, and the language makes other threads
  // wait until it has finished. Later calls return the same list, so references into it stay valid
  // while the program runs.
  static const std::vector<CaptionLook> looks = [] {
    std::vector<CaptionLook> out;
    for (const auto& row : lookRows()) out.push_back(row.look());
    return out;
  }();
  return looks;
}

CaptionLook CaptionLook::preset(std::string_view named) {
  // The targets are real ids and not aliases themselves, so the loop makes at most one swap: "box"
  // becomes "classic" and matches nothing further.
  for (const auto& [alias, target] : presetAliases)
    if (named == alias) named = target;
  // The comparison is case-sensitive and uses the id, not the display name: "pill" finds
  // Spotlight, but "Spotlight" falls through to Classic.
  const auto& looks = builtIn();
  for (const auto& look : looks)
    if (look.id == named) return look;
  return looks.front();  // Classic
}

}  // namespace brevanto
