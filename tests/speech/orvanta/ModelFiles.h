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

// ---- acoustic models (tests/fixtures/orvanta, made by make-models.py) ----------------

// The committed ONNX graph of that name ("linear", "spoken", ...).
std::filesystem::path fixtureGraph(const std::string& name);
// The weight of band b for class c in the linear models.
double linearWeight(int band, int cls);
inline constexpr int kLinearClasses = 12;

// Makes "<modelName>.mlpackage" in `folder` holding the fixture graph and a
// Manifest.json; returns the package's path.
std::filesystem::path writePackage(const std::filesystem::path& folder, const std::string& modelName,
                                   const std::string& graph);

// A complete model folder around a fixture graph: the usual front-end constants and,
// for "spoken", its vocabulary; otherwise one language ("hi") whose pieces cover every
// class of the linear models but the last, the blank.
void writeModelFolder(const std::filesystem::path& folder, const std::string& graph,
                      const std::string& modelName = "IndicConformerCTC-pal8");

}  // namespace brevanto::testing
