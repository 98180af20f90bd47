/*
 * Formats dollar amounts: 1.5 becomes "$1.50" and −2 becomes "$-2.00".
 */
#include "generatewindows/views/ClockText.h"

#include <cmath>

#include <fmt/format.h>

namespace brevanto {

std::string dollarText(double dollars) { return fmt::format("${:.2f}", std::isfinite(dollars) ? dollars : 0.0); }

}  // namespace brevanto
