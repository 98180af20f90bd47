#pragma once
// Thread: any (plain values). One problem the review of an edit found: a stable
// code, how much it matters, the moment it is about, a sentence for the person,
// and the operation that repairs it when the program knows one.

#include <optional>
#include <string>

#include "foundation/JsonFwd.h"
#include "model/edit/EditOp.h"

namespace brevanto {

struct TimelineFinding {
  enum class Severity { warning, info };

  std::string code;
  Severity severity = Severity::info;
  std::optional<double> atMs;  // edit time
  std::string message;
  std::optional<EditOp> fix;
  std::optional<double> probability;  // judged findings only, two decimals

  bool operator==(const TimelineFinding&) const = default;

  // "code", "severity", "message", and "atMs", "fix", "probability" when present.
  Json toJson() const;
  // Throws DecodingError.
  static TimelineFinding fromJson(const Json& j);
};

// Seconds with one decimal and " s" ("%.1f s" of ms ÷ 1000).
std::string secondsText(double ms);
// x with its fraction dropped, in plain decimal; values that are not finite or lie
// beyond the 64-bit range print as the nearest whole number that can.
std::string wholeText(double x);
// Rounded half away from zero, as whole-number text.
std::string roundedText(double x);

}  // namespace brevanto
