#pragma once
// Thread: any. The three measurements the song mastering pass takes of a whole
// take: integrated loudness (K-weighted, 400 ms blocks, absolute and relative
// gates), true peak (four times oversampled with a windowed-sinc interpolator) and
// harshness (the share of the energy above a high corner). Pure functions over the
// planar float channels of one buffer; they keep no state but one read-only table.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::SongMaster {

// One channel's samples.
using Channel = std::span<const float>;

// The K-weighting for one sample rate: shelf b0 b1 b2 a1 a2, then high-pass b0 b1 b2 a1 a2.
using KFilter = std::array<double, 10>;
KFilter kWeighting(double sampleRate);

// The three interpolators (a quarter, half and three quarters of a sample after), 16 taps each.
const std::array<std::array<float, 16>, 3>& truePeakPhases();

// LUFS; negative infinity for less than 0.4 s, for silence and without channels.
double integratedLoudness(std::span<const Channel> channels, double sampleRate);
// The mean power of each 400 ms block stepped by one sub-block of `hop` samples.
std::vector<double> blockPowers(std::span<const double> subBlockSums, std::int64_t hop);
// One channel's linear true peak.
float truePeak(const float* samples, std::int64_t count);
// dBTP over every channel; about -240 for silence or no channels.
double truePeakDB(std::span<const Channel> channels);
// dB of the energy above min(0.45 fs, 8000 Hz) against all of it; negative infinity for silence.
double harshness(std::span<const Channel> channels, double sampleRate);

}  // namespace brevanto::SongMaster
