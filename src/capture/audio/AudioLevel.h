#pragma once
// Thread: any. How loud a buffer of audio is: its root mean square, and the 0-to-1
// meter level made from it (0 for -60 dBFS or quieter, 1 for 0 dBFS).

#include <cstddef>
#include <optional>
#include <span>

namespace brevanto {

// The root mean square of the bytes read as 32-bit float samples, all channels
// together (size / 4 samples); nothing for fewer than 4 bytes. Unaligned data is
// read through a copy.
std::optional<float> rmsLevel(std::span<const std::byte> data);

// (20 log10(max(rms, 0.000001)) + 60) / 60, clamped to 0...1; dBFS is level x 60 - 60.
float meterLevel(float rms);

}  // namespace brevanto
