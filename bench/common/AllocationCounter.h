#pragma once
// Counts heap allocations made by the whole benchmark program, so that a benchmark
// can report how many allocations one iteration makes and the peak heap in use.

#include <cstddef>

namespace brevanto::bench {

long allocationCount();
// Bytes currently allocated through operator new, and the peak since the last reset.
std::size_t bytesInUse();
std::size_t peakBytes();
void resetPeak();

}  // namespace brevanto::bench
