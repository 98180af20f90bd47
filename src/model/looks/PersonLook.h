#pragma once
// Thread: any (pure). The look of the person on camera: a sticker stroke around the
// cut-out speaker, a halo, a treatment of what lies behind, stretches of recording
// time in which the background is darkened, and whether the frame effect keeps off
// the person. Colours are kept as written and read only when drawing.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class JsonWriter;

struct PersonLook {
  enum class Background { none, mono, dim };

  struct Window {
    double fromMs = 0;  // recording time of the camera
    double toMs = 0;
    bool operator==(const Window&) const = default;
    static Window fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  static constexpr std::string_view kOutlineColor = "#FFFFFF";
  static constexpr std::string_view kGlowColor = "#7CF7FF";
  // How long a spotlight takes to fade in before its window and out after it.
  static constexpr double kSpotlightFadeMs = 250;

  double outline = 0;  // 0 to 1
  std::string outlineColor{kOutlineColor};
  double glow = 0;  // 0 to 1
  std::string glowColor{kGlowColor};
  Background background = Background::none;
  bool effectBehind = false;
  std::vector<Window> spotlight{};

  bool operator==(const PersonLook&) const = default;

  // Strict: all seven keys are required and the background must be one of its names.
  static PersonLook fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // Unreadable colours replaced by the defaults, empty windows dropped and the rest
  // sorted by start, strengths clamped to 0...1; nothing when that draws nothing.
  std::optional<PersonLook> sanitized() const;
  bool isNeutral() const;
  // How strongly the spotlight darkens at a recording time: 0 to 1.
  double spotlightStrength(double atMs) const;
};

template <>
struct EnumTable<PersonLook::Background> {
  using B = PersonLook::Background;
  static constexpr std::array<std::pair<B, std::string_view>, 3> entries{{
      {B::none, "none"},
      {B::mono, "mono"},
      {B::dim, "dim"},
  }};
};

// Six hexadecimal digits (number signs and spaces trimmed from both ends) as red,
// green and blue in 0...1; nothing for anything else, a sign included.
std::optional<std::array<double, 3>> hexRGB(std::string_view text);

}  // namespace brevanto
