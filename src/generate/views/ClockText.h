#pragma once
// Thread: any. The minutes-and-seconds text of a duration on the generate screens.

#include <string>

// clockText: "m:ss" of `seconds` cut toward zero, minutes without an upper limit and
// no hour field (3725 gives "62:05"); zero, negative and non-finite durations give
// "0:00". One function for the whole program, with the other formats of time.
#include "foundation/Formatting.h"

namespace brevanto {

// "$" and the dollars with two decimals, whatever the locale ("$0.42"); a non-finite
// amount gives "$0.00".
std::string dollarText(double dollars);

}  // namespace brevanto
