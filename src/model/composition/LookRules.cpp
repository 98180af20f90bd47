/*
 * Computes how opaque overlays stay through a transition, and turns palettes and brands into
 * composition variables. A brand's values are tested on their way out: CreatorBrand::variables()
 * asks isCssColour about the two colours and isFontName about the font, and leaves out what fails.
 * brandOfMemory only decodes a brand from a memory's JSON; those tests run later, when variables()
 * is called. The functions share constant tables and no changing state.
 */
#include "model/composition/LookRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

double overlayOpacity(Transition::Kind kind, double progress) {
  if (kind != Transition::Kind::dipBlack && kind != Transition::Kind::dipWhite) return 1;
  // q runs backwards, from 1 at the start of the transition to 0 at its end; progress outside 0 to
  // 1 counts as the nearer end.
  const double q = 1 - std::clamp(progress, 0.0, 1.0);
  const double a = std::clamp((q - 0.2) / 0.8, 0.0, 1.0);
  // b is above 0 only while progress is below 0.2, so its term carries the quick fade-out; the
  // term with a carries the slower return.
  const double b = std::clamp((q - 0.8) / 0.2, 0.0, 1.0);
  auto smooth = [](double u) { return u * u * (3 - 2 * u); };
  // Both ends give exactly 1, so overlays do not jump when the dip begins or finishes. At progress
  // 0.2 the result is about 0.03; at 0.5, a is 0.375, smooth(a) about 0.316 and the result about
  // 0.34.
  return std::min(1.0, (1 - smooth(a)) * (1 - q) + smooth(b) * q);
}

namespace {

void addVariables(CompositionVariables& out, const std::optional<std::string>& primary,
                  const std::optional<std::string>& accent, const std::optional<std::string>& font) {
  // An unset value adds no key at all, so an absent variable stays distinct from an empty one.
  if (primary) out["brand-primary"] = *primary;
  if (accent) out["brand-accent"] = *accent;
  if (font) out["brand-font"] = *font;
}

// Decoding and encoding both use this one table, which keeps the JSON keys the same in both
// directions; a new member needs a row here.
const auto kBrandFields = std::tuple{
    field("primary", &CreatorBrand::primary), field("accent", &CreatorBrand::accent),
    field("font", &CreatorBrand::font),       field("name", &CreatorBrand::name),
    field("handle", &CreatorBrand::handle),
};

// CSS colour names (and "transparent", "currentcolor"), in byte order for the search.
constexpr std::array<std::string_view, 150> kCssColourNames{
    "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black", "blanchedalmond", "blue",
    "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse", "chocolate", "coral", "cornflowerblue",
    "cornsilk", "crimson", "currentcolor", "cyan", "darkblue", "darkcyan", "darkgoldenrod", "darkgray", "darkgreen",
    "darkgrey", "darkkhaki", "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon",
    "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
    "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen", "fuchsia",
    "gainsboro", "ghostwhite", "gold", "goldenrod", "gray", "green", "greenyellow", "grey", "honeydew", "hotpink",
    "indianred", "indigo", "ivory", "khaki", "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue",
    "lightcoral", "lightcyan", "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink",
    "lightsalmon", "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue",
    "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine", "mediumblue",
    "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
    "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite", "navy", "oldlace",
    "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise",
    "palevioletred", "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "rebeccapurple",
    "red", "rosybrown", "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell", "sienna",
    "silver", "skyblue", "slateblue", "slategray", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal",
    "thistle", "tomato", "transparent", "turquoise", "violet", "wheat", "white", "whitesmoke", "yellow",
    "yellowgreen",
};

}  // namespace

bool gradeChangesColour(const Grade& grade) { return grade.needsCube(); }

CompositionVariables paletteVariables(const StylePalette& palette) { return palette.compositionVariables(); }

CreatorBrand CreatorBrand::fromJson(const Json& j) { return decodeFields<CreatorBrand>(j, kBrandFields); }
Json CreatorBrand::toJson() const { return encodeFields(*this, kBrandFields); }

// Filters a copy of the values: a rejected colour or font stays in its field and merely gets no
// key in the map. The name and handle are not turned into variables.
CompositionVariables CreatorBrand::variables() const {
  const auto colour = [](const std::optional<std::string>& v) {
    return v && isCssColour(*v) ? v : std::nullopt;
  };
  CompositionVariables out;
  addVariables(out, colour(primary), colour(accent), font && isFontName(*font) ? font : std::nullopt);
  return out;
}

bool isCssColour(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  // The cast is needed because isxdigit is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (text[0] == '#') {
    const std::string_view digits = text.substr(1);
    const std::size_t n = digits.size();
    return (n == 3 || n == 4 || n == 6 || n == 8) && std::ranges::all_of(digits, hex);
  }
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (const auto open = lower.find('('); open != std::string::npos) {
    static constexpr std::array<std::string_view, 10> functions{"rgb", "rgba", "hsl",   "hsla",  "hwb",
                                                                "lab", "lch",  "oklab", "oklch", "color"};
    const std::string_view name = std::string_view(lower).substr(0, open);
    // The name is everything before the first bracket, so "rgb (1,2,3)" with a space fails.
    // Requiring the closing bracket also guards the length below: "rgb(" would make it 4 - 3 - 2,
    // which wraps around.
    if (std::ranges::find(functions, name) == functions.end() || lower.back() != ')') return false;
    // For "rgb(1, 2, 3)", 12 characters with the bracket at 3, this takes 7 characters from
    // position 4: "1, 2, 3".
    const std::string_view inside = std::string_view(lower).substr(open + 1, lower.size() - open - 2);
    // Only the characters are checked, not the number or order of arguments. A further bracket,
    // quote, semicolon or backslash fails, so nested forms such as calc() are refused.
    return !inside.empty() && std::ranges::all_of(inside, [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'z') || c == ' ' || c == '.' ||
             c == ',' || c == '%' || c == '/' || c == '+' || c == '-';
    });
  }
  // The binary search needs the table sorted; a name inserted out of order could make it or others
  // impossible to find.
  return std::ranges::binary_search(kCssColourNames, std::string_view(lower));
}

bool isFontName(std::string_view text) {
  if (text.empty() || text.size() > 100 || text.front() == ' ' || text.back() == ' ') return false;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string back;
  u.toUTF8String(back);
  // The conversion replaces malformed bytes with U+FFFD, so text that was not valid UTF-8 comes
  // back different.
  if (back != text) return false;  // not UTF-8
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    // Steps by whole code points: a letter outside the basic plane takes two UTF-16 units, and
    // reading its halves separately would reject it.
    i += U16_LENGTH(c);
    const bool word = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    if (!word && c != ' ' && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::optional<CreatorBrand> brandOfMemory(const Json& memory) {
  try {
    const Json* preferences = findKey(memory, "preferences");
    if (preferences == nullptr) return std::nullopt;
    // A decoding error here ends in the same empty result as a missing brand; exceptions other
    // than JsonError pass to the caller.
    return readOptional<CreatorBrand>(*preferences, "brand");
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
