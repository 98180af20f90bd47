#pragma once
// Thread: any. The frame effect of an edit as the drawing reads it: which print or
// screen look, how much of it, its pattern size and whether the picture keeps its
// colours. The edit stores the effect as its JSON object; this reads that object.

#include <array>
#include <optional>
#include <string_view>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct FrameEffectLook {
  enum class Kind { dither, halftone, ascii, riso, glass, pixel };

  Kind kind = Kind::dither;
  double amount = 1;           // 0 to 1
  std::optional<double> size;  // 0 (small cells) to 1 (large); none: the kind's default
  bool color = false;          // keep the picture's colours (dither, halftone, ascii)

  bool operator==(const FrameEffectLook&) const = default;

  // Nothing unless "kind" names a kind, "amount" is a number and "color" a Boolean
  // ("size", when there, a number).
  static std::optional<FrameEffectLook> read(const Json& j);
  // The object as the edit stores it: "size" only when there is one.
  Json toJson() const;

  // The effect a change of kind leaves: that kind with the current effect's amount
  // and colours (1 and not kept without one) and the new kind's default
  // size, whatever the old size was.
  static FrameEffectLook ofKind(Kind kind, const std::optional<FrameEffectLook>& current);

  static double defaultSize(Kind kind);
  static std::string_view displayName(Kind kind);  // "Riso print"
};

template <>
struct EnumTable<FrameEffectLook::Kind> {
  using K = FrameEffectLook::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 6> entries{{
      {K::dither, "dither"},
      {K::halftone, "halftone"},
      {K::ascii, "ascii"},
      {K::riso, "riso"},
      {K::glass, "glass"},
      {K::pixel, "pixel"},
  }};
};

}  // namespace brevanto
