#include "generate/views/ClockText.h"

#include <cmath>

#include <fmt/format.h>

namespace brevanto {

namespace {
// Far beyond any job and still exact in a double and a long long.
constexpr double kLongestSeconds = 1e15;
}  // namespace

std::string clockText(double seconds) {
  double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0;
  if (whole <= 0) whole = 0;
  const auto total = static_cast<long long>(std::min(whole, kLongestSeconds));
  return fmt::format("{}:{:02}", total / 60, total % 60);
}

std::string dollarText(double dollars) { return fmt::format("${:.2f}", std::isfinite(dollars) ? dollars : 0.0); }

}  // namespace brevanto
