/*
 * Converts a finding to and from JSON and formats the numbers that finding texts quote. Both
 * whole-number formatters go through wholeNumber, which keeps the conversion from double within
 * the 64-bit range.
 */
#include "assistant/review/TimelineFinding.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "foundation/Json.h"

namespace brevanto {

Json TimelineFinding::toJson() const {
  Json out = Json::object();
  out["code"] = code;
  out["severity"] = severity == Severity::warning ? "warning" : "info";
  out["message"] = message;
  // An unset optional leaves its key out instead of writing null, because fromJson tests with
  // contains and would fail on a null number.
  if (atMs) out["atMs"] = *atMs;
  if (fix) out["fix"] = fix->toJson();
  if (probability) out["probability"] = *probability;
  return out;
}

TimelineFinding TimelineFinding::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("object");
  TimelineFinding f;
  try {
    f.code = j.at("code").get<std::string>();
    const auto severity = j.at("severity").get<std::string>();
    if (severity != "warning" && severity != "info") throw DecodingError::unknownValue(severity);
    f.severity = severity == "warning" ? Severity::warning : Severity::info;
    f.message = j.at("message").get<std::string>();
    if (j.contains("atMs")) f.atMs = j.at("atMs").get<double>();
    if (j.contains("probability")) f.probability = j.at("probability").get<double>();
  } catch (const Json::exception& e) {
    throw DecodingError::described(e.what());
  }
  // Read outside the try block, so an error from EditOp::fromJson reaches the caller as it was
  // thrown.
  if (j.contains("fix")) f.fix = EditOp::fromJson(j.at("fix"));
  return f;
}

std::string secondsText(double ms) { return fmt::format("{:.1f} s", ms / 1000.0); }

namespace {

// Casting NaN or an out-of-range double to an integer is undefined behaviour, so those cases
// return before the cast: NaN gives 0, 1e300 gives the largest value.
std::int64_t wholeNumber(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double limit = 9223372036854775808.0;
  if (x >= limit) return std::numeric_limits<std::int64_t>::max();
  if (x <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);  // truncates toward zero
}

}  // namespace

std::string wholeText(double x) { return std::to_string(wholeNumber(x)); }

std::string roundedText(double x) { return std::to_string(wholeNumber(std::round(x))); }

}  // namespace brevanto
