#pragma once
// Thread: any. A transition into a segment: a short blend in place of a straight cut.

#include <array>
#include <string_view>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Transition {
  enum class Kind {
    dissolve,
    dipBlack,
    dipWhite,
    wipeLeft,
    wipeRight,
    wipeUp,
    wipeDown,
    pushLeft,
    pushRight,
    zoom,
    blur,
    pixelate,
    circle,
    dither,
    halftone,
    ink,
  };

  Kind kind = Kind::dissolve;
  double durationMs = 500;  // output time, centred on the cut

  bool operator==(const Transition&) const = default;

  static Transition fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The label shown in menus ("Dip to black").
  static std::string_view label(Kind kind);
};

template <>
struct EnumTable<Transition::Kind> {
  using K = Transition::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 16> entries{{
      {K::dissolve, "dissolve"},
      {K::dipBlack, "dip-black"},
      {K::dipWhite, "dip-white"},
      {K::wipeLeft, "wipe-left"},
      {K::wipeRight, "wipe-right"},
      {K::wipeUp, "wipe-up"},
      {K::wipeDown, "wipe-down"},
      {K::pushLeft, "push-left"},
      {K::pushRight, "push-right"},
      {K::zoom, "zoom"},
      {K::blur, "blur"},
      {K::pixelate, "pixelate"},
      {K::circle, "circle"},
      {K::dither, "dither"},
      {K::halftone, "halftone"},
      {K::ink, "ink"},
  }};
};

}  // namespace brevanto
