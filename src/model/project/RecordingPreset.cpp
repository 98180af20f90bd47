#include "model/project/RecordingPreset.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

struct PresetRow {
  RecordingPreset preset;
  VideoCodec codec;
  int framesPerSecond;
  bool fitsFullHd;            // the screen is scaled to fit 1920 x 1080
  double screenBitsPerPixel;  // per pixel and frame
  double cameraBitRate;
  bool compressesAudio;
  bool followsCameraFiles;    // the camera-file choice changes its quality and estimate
  double microphoneEstimate;  // bits per second, whatever the device
  double systemAudioEstimate;
};

constexpr std::array<PresetRow, 3> kPresets{{
    {RecordingPreset::compact, VideoCodec::hevc, 30, true, 0.1, 4'000'000, true, true, 96'000, 192'000},
    {RecordingPreset::high, VideoCodec::hevc, 60, false, 0.06, 8'000'000, false, true, 633'600, 1'267'200},
    {RecordingPreset::master, VideoCodec::proRes422Proxy, 60, false, 0.72, 45'000'000, false, false, 633'600,
     1'267'200},
}};
static_assert(kPresets.size() == EnumTable<RecordingPreset>::entries.size());

const PresetRow& row(RecordingPreset preset) {
  for (const auto& r : kPresets)
    if (r.preset == preset) return r;
  return kPresets[1];
}

constexpr double kFullHdWidth = 1920, kFullHdHeight = 1080;

// Whole pixels, each side even: an odd side loses a pixel, never gains one.
double evenPixels(double side) {
  const double whole = std::floor(std::max(side, 0.0));
  return std::fmod(whole, 2) == 0 ? whole : whole - 1;
}

// The camera's share of its bit rate under each choice, for the estimate.
double cameraFilesFactor(CameraFiles cameraFiles) {
  switch (cameraFiles) {
    case CameraFiles::bestQuality:
      return 1;
    case CameraFiles::balanced:
      return 0.6;
    case CameraFiles::smallest:
      return 0.3;
  }
  return 1;
}

}  // namespace

std::string_view displayName(RecordingPreset preset) {
  switch (preset) {
    case RecordingPreset::compact:
      return "Compact";
    case RecordingPreset::high:
      return "High";
    case RecordingPreset::master:
      return "Master";
  }
  return {};
}

VideoCodec codec(RecordingPreset preset) { return row(preset).codec; }
int framesPerSecond(RecordingPreset preset) { return row(preset).framesPerSecond; }
double cameraBitRate(RecordingPreset preset) { return row(preset).cameraBitRate; }
bool compressesAudio(RecordingPreset preset) { return row(preset).compressesAudio; }

PixelSize outputSize(RecordingPreset preset, PixelSize native) {
  double w = native.width, h = native.height;
  if (row(preset).fitsFullHd && (w > kFullHdWidth || h > kFullHdHeight)) {
    // Scale by the smaller of the two ratios. The limiting side is set exactly and
    // the other multiplied before dividing, so 1080 never comes out as 1079.999.
    if (kFullHdHeight * w <= kFullHdWidth * h) {
      w = w * kFullHdHeight / h;
      h = kFullHdHeight;
    } else {
      h = h * kFullHdWidth / w;
      w = kFullHdWidth;
    }
  }
  return {evenPixels(w), evenPixels(h)};
}

double screenBitRate(RecordingPreset preset, PixelSize output) {
  const auto& r = row(preset);
  return output.width * output.height * r.framesPerSecond * r.screenBitsPerPixel;
}

std::optional<double> cameraQuality(RecordingPreset preset, bool isMainCamera, CameraFiles cameraFiles) {
  if (!row(preset).followsCameraFiles) return std::nullopt;
  double quality;
  switch (cameraFiles) {
    case CameraFiles::bestQuality:
      return std::nullopt;
    case CameraFiles::balanced:
      quality = 0.8;
      break;
    case CameraFiles::smallest:
      quality = 0.7;
      break;
    default:
      return std::nullopt;
  }
  // Extra cameras give up a little more than the main one.
  return isMainCamera ? quality : quality - 0.05;
}

double estimatedBitRate(RecordingPreset preset, RecordedSources sources, CameraFiles cameraFiles,
                        PixelSize screenSize) {
  const auto& r = row(preset);
  double rate = screenBitRate(preset, outputSize(preset, screenSize));
  if (sources.camera) rate += r.cameraBitRate * (r.followsCameraFiles ? cameraFilesFactor(cameraFiles) : 1);
  if (sources.microphone) rate += r.microphoneEstimate;
  if (sources.systemAudio) rate += r.systemAudioEstimate;
  return rate;
}

}  // namespace brevanto
