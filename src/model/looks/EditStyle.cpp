/*
 * Holds the fixed set of edit styles and moves styles and palettes to and from JSON. The styles
 * are written as rows of plain values, turned into EditStyle objects on the first call of
 * builtIns() and kept from then on; builtIn() searches that same list and points into it. One
 * field table per type serves both reading and writing, so the two directions share their key
 * names. colorComponents() is the reader for colour texts and also fills the caption accents of
 * the rows.
 */
#include "model/looks/EditStyle.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// Used by both fromJson and toJson, so renaming a key here changes what is written and also what
// is accepted from JSON written earlier.
const auto kPaletteFields = std::tuple{
    field("primary", &StylePalette::primary),
    field("accent", &StylePalette::accent),
    field("font", &StylePalette::font),
};

// A member of EditStyle left out of this table would be lost on a round trip through JSON, because
// both directions visit just the fields named here. Captions, palette, backdrop and grade are
// values with a JSON form of their own, nested under their key.
const auto kStyleFields = std::tuple{
    field("id", &EditStyle::id),
    field("name", &EditStyle::name),
    field("summary", &EditStyle::summary),
    field("captions", &EditStyle::captions),
    field("palette", &EditStyle::palette),
    field("backdrop", &EditStyle::backdrop),
    field("padding", &EditStyle::padding),
    field("cornerRadius", &EditStyle::cornerRadius),
    field("bubbleShape", &EditStyle::bubbleShape),
    field("bubbleCorner", &EditStyle::bubbleCorner),
    field("bubbleSize", &EditStyle::bubbleSize),
    field("design", &EditStyle::design),
    field("tallDesign", &EditStyle::tallDesign),
    field("grade", &EditStyle::grade),
    field("zoomMotionBlur", &EditStyle::zoomMotionBlur),
};

using Entrance = CaptionLook::Entrance;
using Shape = EditStyle::BubbleShape;
using Size = EditStyle::BubbleSize;
using Corner = BubbleCorner;

// For the rows below: a text that is not a colour gives a default RGBA without any error, so a
// mistyped accent shows only in the result.
RGBA hex(std::string_view text) { return colorComponents(text).value_or(RGBA{}); }

// Fills in what the rows vary and leaves the other members at CaptionStyle's defaults. The
// optional arguments go by position, so a row that sets just the accent passes nullopt for the
// font and the text colour first.
CaptionStyle captions(std::string preset, Entrance entrance, std::optional<std::string> fontID = std::nullopt,
                      std::optional<RGBA> textColor = std::nullopt, std::optional<RGBA> accent = std::nullopt) {
  CaptionStyle c;
  c.preset = std::move(preset);
  c.size = 1.0;
  c.entrance = entrance;
  c.fontID = std::move(fontID);
  c.textColor = textColor;
  c.accentColor = accent;
  return c;
}

CanvasStyle::Backdrop gradient(GradientPreset preset) { return {CanvasStyle::Backdrop::Gradient{preset}}; }
CanvasStyle::Backdrop solid(double r, double g, double b) { return {CanvasStyle::Backdrop::Solid{r, g, b}}; }

// Sets the look and its strength alone; grain, bloom and the like are added to the returned value
// by the caller.
Grade grade(Grade::Look look, double intensity) {
  Grade g;
  g.look = look;
  g.intensity = intensity;
  return g;
}

// The rows are brace lists without member names, so order is all that ties a value to its member.
// Neighbours of one type, such as padding and cornerRadius or design and tallDesign, can be
// swapped without a compile error.
struct Row {
  const char* id;
  const char* name;
  const char* summary;
  CaptionStyle captions;
  StylePalette palette;
  CanvasStyle::Backdrop backdrop;
  double padding;
  double cornerRadius;
  Shape shape;
  Corner corner;
  Size size;
  std::optional<std::string> design;
  std::optional<std::string> tallDesign;
  std::optional<Grade> grade;
  bool zoomMotionBlur;
};

// The order of the rows is the order in which builtIns() lists the styles. Ids must stay unique,
// since builtIn() stops at the first match and a second row with the same id could not be reached
// by it.
std::vector<EditStyle> makeBuiltIns() {
  using std::nullopt;
  // These grades need more than a look and an intensity, so they are completed before the table,
  // whose rows copy them.
  Grade neon = grade(Grade::Look::cool, 0.7);
  neon.bloom = 0.5;
  Grade film = grade(Grade::Look::film, 0.8);
  film.grain = 0.4;
  Grade retro = grade(Grade::Look::vintage, 0.9);
  retro.grain = 0.6;
  retro.aberration = 0.35;
  Grade noir = grade(Grade::Look::noir, 1.0);
  noir.grain = 0.45;
  const std::vector<Row> rows{
      {"clean",
       "Clean",
       "Quiet captions, graphite canvas, nothing in the way",
       captions("classic", Entrance::fade),
       {"#111827", "#0A84FF", nullopt},
       gradient(GradientPreset::graphite),
       0.06,
       0.02,
       Shape::squircle,
       Corner::bottomRight,
       Size::medium,
       nullopt,
       "card",
       nullopt,
       false},
      {"creator",
       "Creator",
       "Big uppercase captions that pop, warm canvas, round camera",
       captions("bold", Entrance::pop, nullopt, nullopt, hex("#FFD60A")),
       {"#1C1C1E", "#FFD60A", nullopt},
       gradient(GradientPreset::ember),
       0.06,
       0.02,
       Shape::circle,
       Corner::bottomRight,
       Size::large,
       nullopt,
       "float",
       nullopt,
       false},
      {"karaoke-pop",
       "Karaoke pop",
       "Words light up as you say them, bright mint, bouncy",
       captions("karaoke", Entrance::bounce, nullopt, nullopt, hex("#FF2D55")),
       {"#1C1C1E", "#FF2D55", nullopt},
       gradient(GradientPreset::mint),
       0.06,
       0.035,
       Shape::squircle,
       Corner::bottomRight,
       Size::medium,
       nullopt,
       "card",
       nullopt,
       false},
      {"neon",
       "Neon night",
       "Glowing captions on black, cool grade with bloom",
       captions("neon", Entrance::blur, nullopt, nullopt, hex("#00E5FF")),
       {"#05060A", "#00E5FF", nullopt},
       solid(0.03, 0.03, 0.05),
       0.06,
       0.02,
       Shape::squircle,
       Corner::bottomLeft,
       Size::medium,
       nullopt,
       "card",
       neon,
       true},
      {"studio",
       "Studio",
       "You in a corner card, accent pill on the spoken word, ocean canvas",
       captions("pill", Entrance::slideUp, nullopt, nullopt, hex("#0A84FF")),
       {"#0B2545", "#0A84FF", nullopt},
       gradient(GradientPreset::ocean),
       0.06,
       0.02,
       Shape::squircle,
       Corner::bottomRight,
       Size::medium,
       "corner-card",
       "corner-card",
       nullopt,
       false},
      {"film",
       "Film story",
       "Serif captions, film grade and grain, framed on a dark stage",
       captions("minimal", Entrance::fade, "georgia", RGBA{0.96, 0.93, 0.86, 1}),
       {"#1A1612", "#E8C07D", "Georgia"},
       solid(0.05, 0.05, 0.05),
       0.08,
       0.02,
       Shape::roundedRectangle,
       Corner::bottomRight,
       Size::medium,
       "framed",
       "framed",
       film,
       false},
      {"retro",
       "Retro tape",
       "Typewriter captions, vintage colour, grain and colour fringes",
       captions("reveal", Entrance::none, "typewriter", nullopt, hex("#FF9F0A")),
       {"#3A2A1E", "#FF9F0A", "American Typewriter"},
       solid(0.36, 0.27, 0.2),
       0.06,
       0.02,
       Shape::rectangle,
       Corner::topRight,
       Size::medium,
       nullopt,
       "card",
       retro,
       false},
      {"noir",
       "Noir",
       "Black and white with grain, white accents, spotlight framing",
       captions("minimal", Entrance::fade),
       {"#000000", "#FFFFFF", nullopt},
       solid(0, 0, 0),
       0.06,
       0.02,
       Shape::circle,
       Corner::bottomRight,
       Size::medium,
       nullopt,
       "spotlight",
       noir,
       false},
  };
  std::vector<EditStyle> out;
  // Each style is filled by position, in the order EditStyle declares its members. A member moved
  // or inserted there has to be matched here, and in Row if the rows are to set it.
  for (const Row& r : rows)
    out.push_back({r.id, r.name, r.summary, r.captions, r.palette, r.backdrop, r.padding, r.cornerRadius, r.shape,
                   r.corner, r.size, r.design, r.tallDesign, r.grade, r.zoomMotionBlur});
  return out;
}

}  // namespace

// Works on a view that is narrowed from both ends, so the caller's text is untouched.
std::optional<RGBA> colorComponents(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Number signs are dropped wherever they stand, not just in front. The length is tested
  // afterwards: "#0A84FF" leaves six digits and passes, while the short form "#FFF" leaves three
  // and gives nothing.
  std::string digits;
  for (char c : text)
    if (c != '#') digits.push_back(c);
  if (digits.size() != 6) return std::nullopt;
  // Hex digits only: a sign would read as a number but names no colour.
  if (!std::ranges::all_of(digits, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    return std::nullopt;
  unsigned value = 0;
  // The result needs no check: six characters already known to be hex digits always parse, and the
  // value fits in 24 bits.
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Red is the top byte, blue the lowest. "#0A84FF" gives the bytes 10, 132 and 255, so about
  // 0.039, 0.518 and 1.
  return RGBA{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

StylePalette StylePalette::fromJson(const Json& j) { return decodeFields<StylePalette>(j, kPaletteFields); }
Json StylePalette::toJson() const { return encodeFields(*this, kPaletteFields); }

std::map<std::string, std::string> StylePalette::compositionVariables() const {
  std::map<std::string, std::string> out{{"brand-primary", primary}, {"brand-accent", accent}};
  // Without a font the key is left out altogether, not sent as an empty text.
  if (font) out["brand-font"] = *font;
  return out;
}

EditStyle EditStyle::fromJson(const Json& j) { return decodeFields<EditStyle>(j, kStyleFields); }
Json EditStyle::toJson() const { return encodeFields(*this, kStyleFields); }

const std::vector<EditStyle>& EditStyle::builtIns() {
  // A local static is initialised once even when several threads arrive together. The list is
  // const and never rebuilt, so references to it and pointers to its entries stay good while the
  // program runs.
  static const std::vector<EditStyle> styles = makeBuiltIns();
  return styles;
}

// The pointer leads into the shared list and is not the caller's to free; it is null when no style
// has the id.
const EditStyle* EditStyle::builtIn(std::string_view id) {
  for (const EditStyle& s : builtIns())
    if (s.id == id) return &s;
  return nullptr;
}

// Gives nothing both when the style names no tall design and when the name is not among the
// designs passed in.
std::optional<LayoutDesign> EditStyle::tallLayoutDesign(const std::vector<LayoutDesign>& designs) const {
  if (!tallDesign) return std::nullopt;
  const auto found = std::ranges::find(designs, *tallDesign, &LayoutDesign::id);
  if (found == designs.end()) return std::nullopt;
  // A copy, so the change of stage below does not reach the caller's list.
  LayoutDesign prepared = *found;
  if (prepared.stage == LayoutDesign::Stage::dark) prepared.stage = LayoutDesign::Stage::backdrop;
  return prepared;
}

}  // namespace brevanto
