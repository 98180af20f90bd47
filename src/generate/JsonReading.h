#pragma once
// Thread: any. Lenient reading of outside JSON answers (catalogues, registries, model
// hubs): each helper answers none when a member is missing or of another type, so a
// reader can skip what it can't use instead of failing.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace brevanto::json_reading {

inline const Json* member(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

inline std::optional<std::string> text(const Json& j, std::string_view key) {
  const Json* m = member(j, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// A number rounded to the nearest integer, halves away from zero; none when it isn't
// finite or doesn't fit.
inline std::optional<std::int64_t> roundedInteger(double value) {
  const double r = std::round(value);
  if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

// A number with its fraction cut off; none when it doesn't fit.
inline std::optional<std::int64_t> truncatedInteger(const Json& j) {
  if (j.is_number_integer()) {
    if (j.is_number_unsigned() &&
        j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return j.get<std::int64_t>();
  }
  if (!j.is_number()) return std::nullopt;
  const double t = std::trunc(j.get<double>());
  if (!std::isfinite(t) || t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// A whole number (an integer, or a real without fraction) that fits 64 bits.
inline std::optional<std::int64_t> wholeNumber(const Json& j) {
  if (j.is_number_integer()) return truncatedInteger(j);
  if (!j.is_number_float()) return std::nullopt;
  const double v = j.get<double>();
  if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
  return truncatedInteger(j);
}

inline std::optional<std::int64_t> integer(const Json& j, std::string_view key) {
  const Json* m = member(j, key);
  return m ? wholeNumber(*m) : std::nullopt;
}

// A list of texts only; none when the member is missing, not a list, or holds
// anything else.
inline std::optional<std::vector<std::string>> texts(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : j) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}
inline std::optional<std::vector<std::string>> texts(const Json& j, std::string_view key) {
  const Json* m = member(j, key);
  return m ? texts(*m) : std::nullopt;
}

// A list of objects only.
inline std::optional<std::vector<const Json*>> objects(const Json& j, std::string_view key) {
  const Json* m = member(j, key);
  if (!m || !m->is_array()) return std::nullopt;
  std::vector<const Json*> out;
  for (const Json& e : *m) {
    if (!e.is_object()) return std::nullopt;
    out.push_back(&e);
  }
  return out;
}

}  // namespace brevanto::json_reading
