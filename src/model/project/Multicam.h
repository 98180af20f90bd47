#pragma once
// Thread: any (plain values). The camera angles of a multi-camera edit, stored in the
// edit under "multicam": from which source time which angle shows (optionally with
// a second angle in the frame), per-angle colour gains and per-angle sync offsets.
// Without the record the take is edited as one camera and "camera.mov" shows
// throughout.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Multicam {
  // How a camera and its partner share the frame.
  enum class Pair { sideBySide, inset };

  // A cut: from sourceMs on, `camera` shows (with `partner` in the same frame).
  struct Switch {
    double sourceMs = 0;
    std::string camera;
    std::optional<std::string> partner;
    std::optional<Pair> pair;  // only together with a partner

    bool operator==(const Switch&) const = default;
    static Switch fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  // Channel gains that bring an angle's colour to the main camera's (1 = unchanged).
  struct ColorFix {
    double red = 1;
    double green = 1;
    double blue = 1;

    bool operator==(const ColorFix&) const = default;
    static ColorFix fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  std::vector<Switch> switches;            // ascending sourceMs
  std::map<std::string, ColorFix> color;   // by angle file name
  // Sync shift of an angle file in ms. A new record holds an empty map; a stored
  // record without the key reads as absent, and absent and empty stay distinct.
  std::optional<std::map<std::string, double>> offsets = std::map<std::string, double>{};

  bool operator==(const Multicam&) const = default;
  static Multicam fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

template <>
struct EnumTable<Multicam::Pair> {
  static constexpr std::array<std::pair<Multicam::Pair, std::string_view>, 2> entries{{
      {Multicam::Pair::sideBySide, "sideBySide"},
      {Multicam::Pair::inset, "inset"},
  }};
};

}  // namespace brevanto
