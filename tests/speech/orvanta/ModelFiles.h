#pragma once
// Tiny recogniser model folders made by the tests themselves.

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "speech/orvanta/CTCGreedyDecoder.h"
#include "speech/orvanta/EncoderWindows.h"
#include "speech/orvanta/IndicMelFrontend.h"

namespace brevanto {
// Readable values in failure messages.
void PrintTo(const CTCToken& t, std::ostream* out);
void PrintTo(const EncoderWindow& w, std::ostream* out);
}  // namespace brevanto

namespace brevanto::testing {

void writeText(const std::filesystem::path& file, const std::string& text);
void writeJson(const std::filesystem::path& file, const Json& j);

// Periodic Hann window of `length` values.
std::vector<float> hannWindow(int length);
// Triangular filters evenly spaced on the mel scale from 0 Hz to half the rate.
std::vector<float> melFilterbank(int nFFT, int nMels, int sampleRate);

// The recogniser's usual numbers: 512-point FFT, 400-sample window, hop 160, 80 bands.
IndicPreprocessorConstants standardConstants();
// Small numbers that exercise the odd corners (window off-centre, short inputs).
IndicPreprocessorConstants smallConstants(int nFFT, int winLength, int hopLength, int nMels);

// preprocessor.json's object for the constants (keys as the model files have them).
Json preprocessorHeader(const IndicPreprocessorConstants& c);
// The little-endian bytes of preprocessor.bin.
std::string preprocessorBytes(const IndicPreprocessorConstants& c);
void writePreprocessor(const std::filesystem::path& folder, const IndicPreprocessorConstants& c);

// A deterministic test signal: tones, noise, a silent stretch and a loud burst.
std::vector<float> testSignal(std::size_t samples, std::uint32_t seed);

}  // namespace brevanto::testing
