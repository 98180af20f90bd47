#pragma once
// Thread: any (pure). The atmosphere of an edit: a tinted fog over the room behind
// the person, a light glowing up from behind them, and focus pulls that throw the
// background out of focus for stretches of recording time.

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/looks/PersonLook.h"

namespace brevanto {

class JsonWriter;

struct Atmosphere {
  double fog = 0;    // 0 to 1
  double light = 0;  // 0 to 1
  std::string color = "#FFFFFF";
  std::optional<std::vector<PersonLook::Window>> pulls{};

  bool operator==(const Atmosphere&) const = default;

  // "fog", "light" and "color" are required; "pulls" is written only when there.
  static Atmosphere fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The colour upper-cased (white when unreadable), empty pulls dropped and the rest
  // sorted by start, strengths clamped to 0...1; nothing when that draws nothing.
  std::optional<Atmosphere> sanitized() const;
  // How far the focus pulls throw the background out of focus at a recording time.
  double pullStrength(double atMs) const;
  // Whether anything is drawn at that time.
  bool shows(double atMs) const;
};

}  // namespace brevanto
