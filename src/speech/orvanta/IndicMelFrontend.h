#pragma once
// Thread: any. The recogniser's log-mel front end: its constants, read from the model
// folder, and the feature computation. A front end is immutable once made, and
// features() may run on several threads at once.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

struct fftwf_plan_s;

namespace brevanto {

// The front end's numbers, as the model folder carries them.
struct IndicPreprocessorConstants {
  static constexpr std::string_view jsonFileName = "preprocessor.json";
  static constexpr std::string_view binFileName = "preprocessor.bin";
  // preprocessor.json holds a few numbers; preprocessor.bin the window and the
  // filter bank, far less than this.
  static constexpr std::uintmax_t largestJsonBytes = 1'000'000;
  static constexpr std::uintmax_t largestBinBytes = 64'000'000;
  // The rest of the recogniser cuts audio at this hop and feeds this many bands to
  // the acoustic model, so model files with other values are refused when loaded.
  static constexpr int requiredHopLength = 160;
  static constexpr int requiredMels = 80;

  std::int64_t sampleRate = 0;  // carried, not used by the computation
  int nFFT = 0;                 // a power of two
  int hopLength = 0;
  int winLength = 0;  // at most nFFT
  int nMels = 0;
  float preemphasis = 0;
  float logZeroGuard = 0;
  float normalizeGuard = 0;
  std::vector<float> window;      // winLength values
  std::vector<float> filterbank;  // nMels × (nFFT/2 + 1) weights, band after band

  IndicPreprocessorConstants() = default;
  // Reads and checks preprocessor.json and preprocessor.bin in the model folder.
  // Throws FileError and DecodingError unchanged, OrvantaError::badModelFiles for
  // files the recogniser cannot use.
  explicit IndicPreprocessorConstants(const std::filesystem::path& directory);

  bool operator==(const IndicPreprocessorConstants&) const = default;
};

// Features band after band: the value of band m at frame t is values[m × frames + t].
struct MelFeatures {
  std::vector<float> values;
  int mels = 0;
  int frames = 0;

  bool operator==(const MelFeatures&) const = default;
};

class IndicMelFrontend final {
 public:
  // Checks the shapes and prepares the FFT once. Throws OrvantaError::badModelFiles.
  explicit IndicMelFrontend(IndicPreprocessorConstants constants);
  ~IndicMelFrontend();
  IndicMelFrontend(const IndicMelFrontend&) = delete;
  IndicMelFrontend& operator=(const IndicMelFrontend&) = delete;

  // Normalised log-mel features of 16 kHz mono samples; every length gives a result.
  MelFeatures features(std::span<const float> samples) const;
  // The same before the per-band normalisation: log(mel energy + logZeroGuard).
  MelFeatures logMel(std::span<const float> samples) const;

  const IndicPreprocessorConstants& constants() const { return constants_; }
  int log2n() const { return log2n_; }

 private:
  IndicPreprocessorConstants constants_;
  MelFeatures compute(std::span<const float> samples, bool normalise) const;

  int log2n_ = 0;
  fftwf_plan_s* fft_ = nullptr;
};

}  // namespace brevanto
