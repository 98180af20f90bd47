#pragma once
// Thread: any. The clock and dollar texts of the generate screens: clockText is the
// program's one (foundation/Formatting), the dollars are written here.

#include <string>

#include "foundation/Formatting.h"

namespace brevanto {

// "$" and the dollars with two decimals, whatever the locale ("$0.42"); a non-finite
// amount gives "$0.00".
std::string dollarText(double dollars);

}  // namespace brevanto
