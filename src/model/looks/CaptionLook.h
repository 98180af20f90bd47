#pragma once
// Thread: any. A complete caption look (type, colours, effects, placement and the
// limits of a caption page), resolved from the small caption style an edit stores;
// the sixteen built-in looks and the twenty caption fonts they and the person can
// pick from. The tables are made once, on first use, safely from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

// A colour, each channel 0 to 1.
struct RGBA {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  bool operator==(const RGBA&) const = default;
  static RGBA fromJson(const Json& j);  // all four keys required
  Json toJson() const;
};

struct CaptionFont {
  std::string id;
  std::string name;  // shown to the person
  std::optional<std::string> postScriptName;

  bool operator==(const CaptionFont&) const = default;

  // The built-in caption fonts, in the order the font pickers list them.
  static const std::vector<CaptionFont>& builtIn();
};

struct CaptionLook {
  enum class Weight { regular, medium, semibold, bold, heavy, black };
  // `standard` is the system font's default design.
  enum class Design { standard, rounded, monospaced };
  enum class Animation { line, karaoke, activeWord, pill, reveal };
  enum class Entrance { none, fade, pop, bounce, slideUp, drop, stomp, wipe, blur };

  std::string id;                   // the preset id
  std::string name;                 // shown to the person
  Weight weight = Weight::regular;  // of the system font, when fontName is absent
  Design design = Design::standard;
  bool uppercase = false;
  bool lowercase = false;
  double size = 0;  // text size as a fraction of the output frame's shorter side
  RGBA textColor;
  RGBA dimColor;     // the words an animation has not reached yet
  RGBA accentColor;  // the active word, the pill, highlights
  Animation animation = Animation::line;
  Entrance entrance = Entrance::none;
  bool outline = false;
  std::optional<RGBA> glow;
  std::optional<RGBA> box;
  double verticalPosition = 0.84;       // fraction of the frame height from the top
  int maxWords = 8;                     // most words on one caption page
  int maxCharacters = 38;               // most characters on one page, words joined by single spaces
  std::optional<std::string> fontName;  // PostScript name; absent for the system font

  bool operator==(const CaptionLook&) const = default;

  static constexpr std::string_view classicID = "classic";

  // The built-in looks, in the order the gallery shows them.
  static const std::vector<CaptionLook>& builtIn();

  // The look of a preset id or alias ("clean" is Minimal, "box" Classic), compared
  // exactly; any other name gives Classic.
  static CaptionLook preset(std::string_view named);
};

template <>
struct EnumTable<CaptionLook::Entrance> {
  using E = CaptionLook::Entrance;
  static constexpr std::array<std::pair<E, std::string_view>, 9> entries{{
      {E::none, "none"},
      {E::fade, "fade"},
      {E::pop, "pop"},
      {E::bounce, "bounce"},
      {E::slideUp, "slide-up"},
      {E::drop, "drop"},
      {E::stomp, "stomp"},
      {E::wipe, "wipe"},
      {E::blur, "blur"},
  }};
};

}  // namespace brevanto
