#pragma once
// Thread: any. The capture quality preset of a take and what hangs on it: the
// codec, the screen frame rate and size, the bit rates, the audio format and the
// estimated data rate of a take; and the person's choice of camera-file size.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/project/CaptureGeometry.h"

namespace brevanto {

enum class RecordingPreset { compact, high, master };

template <>
struct EnumTable<RecordingPreset> {
  static constexpr std::array<std::pair<RecordingPreset, std::string_view>, 3> entries{{
      {RecordingPreset::compact, "compact"},
      {RecordingPreset::high, "high"},
      {RecordingPreset::master, "master"},
  }};
};

// How large camera files may be, traded against their quality.
enum class CameraFiles { bestQuality, balanced, smallest };

template <>
struct EnumTable<CameraFiles> {
  static constexpr std::array<std::pair<CameraFiles, std::string_view>, 3> entries{{
      {CameraFiles::bestQuality, "bestQuality"},
      {CameraFiles::balanced, "balanced"},
      {CameraFiles::smallest, "smallest"},
  }};
};

enum class VideoCodec { hevc, h264, proRes422Proxy };

// Camera files are written at this rate whatever the preset.
inline constexpr int kCameraFramesPerSecond = 30;
// Compressed audio (AAC), per channel; lossless audio (ALAC) keeps 24 bits.
inline constexpr double kCompressedAudioBitRatePerChannel = 96'000;
inline constexpr int kLosslessAudioBitDepth = 24;

// Which sources a take records besides the screen.
struct RecordedSources {
  bool camera = false;
  bool microphone = false;
  bool systemAudio = false;
};

using PixelSize = CaptureGeometry::Size;

// The preset's name as the person reads it: "Compact", "High", "Master".
std::string_view displayName(RecordingPreset preset);

// The codec of the screen and camera files.
VideoCodec codec(RecordingPreset preset);
// The screen track's frame rate.
int framesPerSecond(RecordingPreset preset);
// Each camera's bit rate in bits per second. ProRes files take none: for `master`
// it serves the estimate only.
double cameraBitRate(RecordingPreset preset);
// AAC when true, else 24-bit Apple Lossless.
bool compressesAudio(RecordingPreset preset);

// The screen track's pixel size for a captured native size: `compact` fits it
// inside 1920 x 1080 keeping its aspect ratio (never enlarging); every preset then
// takes whole pixels and makes each side even by dropping a pixel.
PixelSize outputSize(RecordingPreset preset, PixelSize native);

// The screen track's bit rate for an output size, in bits per second.
double screenBitRate(RecordingPreset preset, PixelSize output);

// The encoder quality (0 to 1) for a camera file, or none when the file is written
// at cameraBitRate(): always none for `master` and for best quality.
std::optional<double> cameraQuality(RecordingPreset preset, bool isMainCamera, CameraFiles cameraFiles);

// The data rate of a whole take in bits per second: the screen at the output size
// of `screenSize`, one camera, and fixed figures for the microphone and the system
// audio.
double estimatedBitRate(RecordingPreset preset, RecordedSources sources, CameraFiles cameraFiles, PixelSize screenSize);

}  // namespace brevanto
