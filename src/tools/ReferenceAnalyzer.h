#pragma once
// Thread: any (blocking; the style tools run it off the main thread). Measures a
// video the person likes: its hard cuts from frame changes five times a second,
// faces (OpenCV's Haar cascades) and burned-in caption lines (Tesseract) once a
// second, and its speech from the on-device transcriber. Only the first 600 s are
// sampled; the speech is the whole file's.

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

inline constexpr double kSampleSeconds = 0.2;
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

// 576 luma values (BT.601) of the picture scaled to 32 x 18.
std::vector<double> frameSignature(const QImage& image);
bool isCut(const std::vector<double>& previous, const std::vector<double>& current);

// Throws ToolError "That file has no video." or the media error of opening it.
Stats analyze(const std::filesystem::path& file, const std::string& name, const Readers& readers);

}  // namespace ReferenceAnalyzer

}  // namespace brevanto
