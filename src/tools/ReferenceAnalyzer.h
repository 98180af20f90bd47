#pragma once
// Thread: any (blocking; the style tools run it off the main thread). Measures a
// video the person likes: its hard cuts from the change between every two frames
// that follow each other, faces (OpenCV's Haar cascades) and burned-in caption
// lines (Tesseract) once a second, and its speech from the on-device transcriber.
// Only the first 600 s are sampled; the speech is the whole file's.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "model/recipes/StyleTeacher.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

class FaceDetector;
class ScreenTextReader;

namespace ReferenceAnalyzer {

inline constexpr double kLongestSampledSeconds = 600;
inline constexpr int kSignatureWidth = 32;
inline constexpr int kSignatureHeight = 18;
inline constexpr std::string_view noVideo = "That file has no video.";

// What the measuring reads with; absent pieces measure nothing of theirs (no faces,
// no captions, no speech).
struct Readers {
  std::shared_ptr<FaceDetector> faces;
  std::shared_ptr<ScreenTextReader> text;
  std::function<std::vector<Word>(const std::filesystem::path&)> transcribe;
  // The program's own: the shared Haar detector, a Tesseract reader and the
  // system's recogniser, each left out when it cannot be loaded.
  static Readers standard();
};

// The picture scaled to 32 x 18, each pixel as its luma and two colour differences
// (BT.601 Y, Cb and Cr on the 0…255 scale), so that a change of hue at the same
// brightness (blue to green) changes it as much as one of brightness.
std::vector<double> frameSignature(const QImage& image);

// How one frame differs from the one before it.
struct FrameChange {
  double at = 0;            // the later frame's time, in seconds from the video's start
  double difference = 0;    // the pixels' mean distance in Y, Cb and Cr
  double changedShare = 0;  // the share of pixels that moved further than a faint change
};
FrameChange frameChange(const std::vector<double>& previous, const std::vector<double>& current, double at);

// The times of the hard cuts among the changes of a video's frames, in order: a
// change that is large, touches most of the picture and stands well above the
// changes around it (so that motion, pans and fades are no cuts). A cut closer
// than a few tenths of a second to the one before counts with it.
std::vector<double> hardCuts(const std::vector<FrameChange>& changes);

// Throws ToolError "That file has no video." or the media error of opening it.
Stats analyze(const std::filesystem::path& file, const std::string& name, const Readers& readers);

}  // namespace ReferenceAnalyzer

}  // namespace brevanto
