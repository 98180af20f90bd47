#include "model/looks/CaptionStyle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kCaptionStyleFields = std::tuple{
    field("preset", &CaptionStyle::preset),       field("size", &CaptionStyle::size),
    field("position", &CaptionStyle::position),   field("fontID", &CaptionStyle::fontID),
    field("textColor", &CaptionStyle::textColor), field("accentColor", &CaptionStyle::accentColor),
    field("emphasis", &CaptionStyle::emphasis),   field("emphasized", &CaptionStyle::emphasized),
    field("entrance", &CaptionStyle::entrance),   field("y", &CaptionStyle::y),
    field("words", &CaptionStyle::words),
};

constexpr double kTopPosition = 0.16;
constexpr double kMiddlePosition = 0.5;
constexpr double kBottomPosition = 0.84;
constexpr double kHighestY = 0.08;
constexpr double kLowestY = 0.92;
constexpr int kFewestCharacters = 8;  // however large the text
constexpr int kMostWantedWords = 6;
constexpr int kCharactersPerWantedWord = 9;
constexpr int kCharactersForOneWord = 12;
constexpr double kDimAlpha = 0.45;  // of the dimmed colour that follows a text colour

// A base's character limit scaled inversely by the text size, rounded half away
// from zero; a tiny size cannot push it past what an int holds.
int charactersForSize(int base, double size) {
  const double scaled = std::round(base / size);
  if (!(scaled < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return std::max(kFewestCharacters, static_cast<int>(scaled));
}

}  // namespace

CaptionStyle CaptionStyle::fromJson(const Json& j) { return decodeFields<CaptionStyle>(j, kCaptionStyleFields); }
Json CaptionStyle::toJson() const { return encodeFields(*this, kCaptionStyleFields); }

CaptionLook CaptionStyle::look() const {
  CaptionLook look = CaptionLook::preset(preset);

  if (fontID) {
    const auto& fonts = CaptionFont::builtIn();
    const auto font = std::find_if(fonts.begin(), fonts.end(), [&](const CaptionFont& f) { return f.id == *fontID; });
    if (font != fonts.end()) look.fontName = font->postScriptName;
  }

  // A size of zero or below would divide by nothing or turn the text over: it
  // counts as the preset's own size.
  const double scale = size > 0 && std::isfinite(size) ? size : 1.0;
  look.maxCharacters = charactersForSize(look.maxCharacters, scale);

  if (textColor) {
    look.textColor = *textColor;
    look.dimColor = RGBA{textColor->r, textColor->g, textColor->b, kDimAlpha};
  }
  if (accentColor) look.accentColor = *accentColor;

  if (position) {
    switch (*position) {
      case Position::top:
        look.verticalPosition = kTopPosition;
        break;
      case Position::middle:
        look.verticalPosition = kMiddlePosition;
        break;
      case Position::bottom:
        look.verticalPosition = kBottomPosition;
        break;
    }
  }
  if (y) look.verticalPosition = std::clamp(*y, kHighestY, kLowestY);

  if (words) {
    look.maxWords = *words < 2 ? 1 : std::min(*words, kMostWantedWords);
    const int cap = *words >= 2 ? look.maxWords * kCharactersPerWantedWord : kCharactersForOneWord;
    look.maxCharacters = std::min(look.maxCharacters, cap);
  }

  if (entrance) look.entrance = *entrance;
  look.size *= scale;
  return look;
}

}  // namespace brevanto
