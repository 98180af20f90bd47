#pragma once
// Thread: any. The colour knowledge of the drone import: whether sampled frames look
// flat as log footage does, the person's remembered answer per drone model whether
// that model's flat look is log, the store of the maker's log-to-Rec. 709 tables
// (.cube, one per model, in the data folder's "DroneLUTs"), and the approximate
// D-Log M conversion used when no table is installed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

class Settings;

namespace DroneColor {

struct FrameStats {
  double low = 0;         // the grey level 0...1 below which 2 % of the pixels lie
  double high = 1;        // the grey level below which 98 % lie
  double saturation = 0;  // mean (largest − smallest of R, G, B) ÷ 255
  bool operator==(const FrameStats&) const = default;
  // From RGBA8 bytes (alpha ignored); an image without a whole pixel gives 0, 1, 0.
  static FrameStats measure(std::span<const std::uint8_t> rgba);
};

// The statistics of the frames at 0.1, 0.3, 0.5, 0.7 and 0.9 of `seconds`, upright
// and within 160 × 160 pixels; frames that cannot be read are left out. Never fails.
std::vector<FrameStats> sampleFrameStats(const std::filesystem::path& file, double seconds);

// Lifted blacks, a short tonal range and muted colour in at least 60 % of the frames.
bool looksFlat(const std::vector<FrameStats>& frames);

// Log-encoded red, green and blue (0...1) to display colour, approximately.
std::array<double, 3> approximateRec709(double red, double green, double blue);

// The person's answers whether a drone model's flat look is log, kept in the
// settings under "drone.flatIsLog." and the model key.
class FlatAnswers {
 public:
  explicit FlatAnswers(Settings& settings) : settings_(settings) {}
  static std::string key(const std::optional<std::string>& model);
  // None when never answered, or when what is stored is not a yes or no.
  std::optional<bool> flatIsLog(const std::optional<std::string>& model) const;
  void set(const std::optional<std::string>& model, bool isLog);

 private:
  Settings& settings_;
};

class LUTStore {
 public:
  explicit LUTStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The data folder's "DroneLUTs".
  static LUTStore shared();
  const std::filesystem::path& folder() const { return folder_; }

  // "DJI Mini 5 Pro" → "dji-mini-5-pro": lower case, split at everything that is not
  // a letter, mark or digit, joined with "-"; "any-drone" when nothing remains.
  static std::string modelKey(const std::optional<std::string>& model);
  // The model's own table, else the one for every drone ("any-drone.cube"), else none.
  std::optional<std::filesystem::path> luts(const std::optional<std::string>& model) const;
  // The keys of the stored tables, sorted; empty when the folder cannot be read.
  std::vector<std::string> storedModels() const;
  // Checks the .cube file and stores it as the model's table, replacing an older one
  // only once the new one is written whole. Throws CubeLUT::ParseError or FileError.
  std::filesystem::path add(const std::filesystem::path& cube, const std::optional<std::string>& model) const;
  // Throws FileError when the model has no stored table.
  void remove(const std::optional<std::string>& model) const;
  // The maker's page with the model's official table, or its downloads page.
  static std::string downloadPage(const std::optional<std::string>& model);

 private:
  std::filesystem::path folder_;
};

}  // namespace DroneColor

}  // namespace brevanto
