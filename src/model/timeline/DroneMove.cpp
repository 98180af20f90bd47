/*
 * Translates camera moves to and from their stored text and scores how well a detected move
 * answers a requested one. The score looks for the closest relation first: same move, same family,
 * then a hand-written list of acceptable substitutes.
 */
#include "model/timeline/DroneMove.h"

#include <algorithm>
#include <vector>

namespace brevanto {

std::string_view droneMoveValue(DroneMove move) {
  for (const auto& [m, value] : EnumTable<DroneMove>::entries)
    if (m == move) return value;
  // Reached only by a value missing from the table, which gives an empty text.
  return {};
}

std::optional<DroneMove> droneMoveNamed(std::string_view value) {
  for (const auto& [m, v] : EnumTable<DroneMove>::entries)
    if (v == value) return m;
  return std::nullopt;
}

std::string_view droneMoveFamily(DroneMove move) {
  switch (move) {
    case DroneMove::riseReveal:
    case DroneMove::pushReveal:
      return "reveal";
    case DroneMove::orbit:
      return "orbit";
    case DroneMove::topDown:
      return "top-down";
    case DroneMove::tracking:
      return "tracking";
    case DroneMove::dronie:
    case DroneMove::pullOut:
      return "pull";
    case DroneMove::pushIn:
      return "push";
    case DroneMove::still:
      return "static";
  }
  return {};
}

namespace {

// The moves a request for a move is also fairly answered by (requested → detected).
std::vector<DroneMove> related(DroneMove requested) {
  using M = DroneMove;
  // The relation runs one way: a requested dronie accepts a rise reveal, but a requested rise
  // reveal does not list the dronie.
  switch (requested) {
    case M::riseReveal:
      return {M::pushReveal, M::pushIn};
    case M::pushReveal:
      return {M::riseReveal, M::pushIn};
    case M::orbit:
      return {M::tracking};
    case M::topDown:
      return {M::still};
    case M::tracking:
      return {M::orbit};
    case M::dronie:
      return {M::pullOut, M::riseReveal};
    case M::pullOut:
      return {M::dronie};
    case M::pushIn:
      return {M::pushReveal, M::still};
    case M::still:
      return {M::pushIn, M::topDown};
  }
  return {};
}

}  // namespace

double droneMoveMatchScore(std::optional<std::string_view> requested, DroneMove detected) {
  if (!requested) return 0.5;
  const auto move = droneMoveNamed(*requested);
  if (!move) return 0.5;
  if (*move == detected) return 1;
  // Family comes before the related list, so a pull-out answering a dronie, which fits both,
  // scores 0.6 and not 0.45.
  if (droneMoveFamily(*move) == droneMoveFamily(detected)) return 0.6;
  if (const auto r = related(*move); std::ranges::find(r, detected) != r.end()) return 0.45;
  return detected == DroneMove::still ? 0.3 : 0.1;
}

}  // namespace brevanto
