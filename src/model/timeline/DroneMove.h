#pragma once
// Thread: any. The camera move a drone clip shows, stored by its text value, and
// how well a detected move answers a move asked for by name.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

enum class DroneMove { riseReveal, pushReveal, orbit, topDown, tracking, dronie, pullOut, pushIn, still };

template <>
struct EnumTable<DroneMove> {
  using K = DroneMove;
  static constexpr std::array<std::pair<K, std::string_view>, 9> entries{{
      {K::riseReveal, "rise-reveal"},
      {K::pushReveal, "push-reveal"},
      {K::orbit, "orbit"},
      {K::topDown, "top-down"},
      {K::tracking, "tracking"},
      {K::dronie, "dronie"},
      {K::pullOut, "pull-out"},
      {K::pushIn, "push-in"},
      {K::still, "static"},
  }};
};

inline constexpr std::array<DroneMove, 9> kDroneMoves{DroneMove::riseReveal, DroneMove::pushReveal, DroneMove::orbit,
                                                      DroneMove::topDown,    DroneMove::tracking,   DroneMove::dronie,
                                                      DroneMove::pullOut,    DroneMove::pushIn,     DroneMove::still};

std::string_view droneMoveValue(DroneMove move);
std::optional<DroneMove> droneMoveNamed(std::string_view value);
// "reveal", "orbit", "top-down", "tracking", "pull", "push" or "static".
std::string_view droneMoveFamily(DroneMove move);

// How well the detected move answers a request by text value: 0.5 for no name or
// one that names no move, 1 for the same move, 0.6 within a family, 0.45 for a
// move related to the requested one, else 0.3 for a still clip and 0.1.
double droneMoveMatchScore(std::optional<std::string_view> requested, DroneMove detected);

}  // namespace brevanto
