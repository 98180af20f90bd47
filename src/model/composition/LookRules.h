#pragma once
// Thread: any (pure). Rules of the edit's looks that the builder and compositor
// need before the looks' own renderers exist: how opaque overlays stay during a
// transition, whether a grade changes colour at all, and the composition variables
// an edit's palette and the person's brand imply.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonFwd.h"
#include "model/looks/LookRecords.h"
#include "model/looks/Transition.h"

namespace brevanto {

// The opacity of overlays and captions at a transition's progress p: 1 for every
// kind but the dips, which hide them around their darkest (or brightest) moment.
double overlayOpacity(Transition::Kind kind, double progress);

// Whether a grade changes colour and so needs a colour cube: not when it has no
// look (or no intensity), no exposure, contrast, saturation, temperature or tint,
// no look-up table (or an amount of 0 or less), no input table or curve and no
// shot match. Vignette, grain, bloom and aberration do not count.
bool gradeChangesColour(const Grade& grade);

using CompositionVariables = std::map<std::string, std::string>;

// "brand-primary", "brand-accent" and "brand-font" from the palette's fields.
CompositionVariables paletteVariables(const StylePalette& palette);

// Whether a text is a colour in one of CSS's forms: "#" and 3, 4, 6 or 8 hex digits,
// a colour function (rgb(), hsl(), oklch() ...) of numbers, units and separators
// only, or a CSS colour name. Nothing else may reach a style sheet as a colour.
bool isCssColour(std::string_view text);
// Whether a text can name a font in a style sheet: letters, marks, digits, spaces,
// "-", "_" and "." only, at most 100 bytes, no space at either end.
bool isFontName(std::string_view text);

// The person's brand, as their creator memory stores it under "preferences".
struct CreatorBrand {
  std::optional<std::string> primary, accent, font, name, handle;
  bool operator==(const CreatorBrand&) const = default;
  static CreatorBrand fromJson(const Json& j);
  Json toJson() const;
  // "brand-primary", "brand-accent" and "brand-font" for the fields that are set
  // and hold a CSS colour (the colours) or a font name (the font); a value of any
  // other form is left out, whoever wrote it into the file.
  CompositionVariables variables() const;
};
// The brand of a creator memory's JSON, or nothing when it has none or it does not decode.
std::optional<CreatorBrand> brandOfMemory(const Json& memory);

}  // namespace brevanto
