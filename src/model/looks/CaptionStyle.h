#pragma once
// Thread: any. The captions of an edit as it stores them (under "captions" in
// edit.json): the name of a built-in look and the overrides the person or the
// assistant chose. Everything that draws, exports or describes captions resolves it
// into a complete CaptionLook through look().

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/CaptionLook.h"

namespace brevanto {

struct CaptionStyle {
  enum class Position { top, middle, bottom };

  std::string preset = std::string(CaptionLook::classicID);  // id or alias of a built-in look
  double size = 1.0;  // scales the look's text size, and inversely its characters per page
  std::optional<Position> position;
  std::optional<std::string> fontID;  // id of a built-in caption font
  std::optional<RGBA> textColor;      // also sets the dimmed colour
  std::optional<RGBA> accentColor;
  std::optional<bool> emphasis;                        // the renderer highlights key words in the accent colour
  std::optional<std::vector<std::string>> emphasized;  // words pinned for highlighting
  std::optional<CaptionLook::Entrance> entrance;
  std::optional<double> y;   // fraction of the frame height from the top; overrides position
  std::optional<int> words;  // wanted words per page

  bool operator==(const CaptionStyle&) const = default;

  // "preset" and "size" are required; an unknown position or entrance fails, naming
  // the key.
  static CaptionStyle fromJson(const Json& j);
  Json toJson() const;

  // The complete look: the preset's, with this style's overrides and every clamp.
  CaptionLook look() const;
};

template <>
struct EnumTable<CaptionStyle::Position> {
  using P = CaptionStyle::Position;
  static constexpr std::array<std::pair<P, std::string_view>, 3> entries{{
      {P::top, "top"},
      {P::middle, "middle"},
      {P::bottom, "bottom"},
  }};
};

}  // namespace brevanto
