#pragma once
// Thread: any; each call opens its own decoders. What the recording recipes read
// from files: how much a camera recording's picture changes over time (32 × 32 grey
// samples), the size and green screen area of a generated scene picture, the length
// and sound of a generated clip, and where each speaker's face sits in the camera
// picture.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <QImage>

#include "model/recipes/RecipeMoments.h"
#include "model/recipes/RecipePlacer.h"

namespace brevanto {

class FaceDetector;

namespace RecipeMedia {

// The side of the grey samples the picture change is measured on.
inline constexpr int kSampleSide = 32;
// The growth the screen area of a scene is given past its green edge.
inline constexpr double kSceneGrow = 0.006;
// The longest side a scene picture is searched at.
inline constexpr int kSceneSearchSide = 1024;

// The most frames compared in one video: longer ones are sampled less often.
inline constexpr std::size_t kMostFrameSamples = 5400;

// How much the picture changes over a video `durationMs` long, sampled at
// min(perSecond, 5400 / seconds) a second: for every sampled frame after the
// first, its requested time (i / rate s, in ms of the file) and the mean byte
// difference of its 32 × 32 grey sample from the one before, 0 to 1. Empty for
// fewer than 2 requested frames or a length or rate that is not a number; never
// throws: frames that cannot be read are passed over, and a file that cannot be
// read at all gives what was read before it failed.
std::vector<RecipeMoments::Motion> frameChanges(const std::filesystem::path& file, double durationMs, double perSecond);

// The grey 32 × 32 sample of each frame taken, for the checks of the sampling.
std::vector<std::vector<std::uint8_t>> greySamples(const std::filesystem::path& file, double perSecond);

struct Scene {
  RecipePlacer::Size size;
  std::optional<std::vector<RecipePlacer::Point>> quad;
};
// Throws Error naming the file when it is not a picture that can be read.
Scene scene(const std::filesystem::path& picture);

// The scene's size and screen area, or nothing when the file is no picture that can
// be read or shows no green screen area. Never throws.
std::optional<Scene> sceneInfo(const std::filesystem::path& picture);

// A generated clip's or sound's length and whether it carries sound: no length for
// a still picture or a file that can't be read, no sound when no sound track can be
// found. Never throws.
struct MediaFacts {
  std::optional<double> mediaMs;
  bool hasSound = false;
  bool operator==(const MediaFacts&) const = default;
};
MediaFacts mediaInfo(const std::filesystem::path& file);

// The picture shown at atMs (at 0 for an earlier time) of the file's first video
// track, upright and scaled down to fit maxSide × maxSide. Throws MediaError naming
// the file when it can't be read or shows nothing there.
QImage frame(const std::filesystem::path& video, double atMs, int maxSide);

// Writes the picture as a PNG: to a temporary file beside `to`, then renamed over
// it, so a failed write leaves what was there. Throws MediaError "Couldn't write "
// and the file's name and ".".
void writePNG(const QImage& picture, const std::filesystem::path& to);

// Writes fromMs…toMs of the source's pictures as an H.264 QuickTime movie at the
// source's size and frame rate, to a temporary file beside `destination` that is
// renamed over it once whole. Throws MediaError "Can't export a clip of " and the
// source's file name and "." when the source has no pictures there, or with the
// reason when reading or writing fails; `destination` is then left as it was.
void exportClip(const std::filesystem::path& source, const std::filesystem::path& destination, double fromMs,
                double toMs);

// Whether the file is a still picture, by its name.
bool isPicture(const std::filesystem::path& file);

// A generated file as the placer takes it: the file's name as the edit names it,
// its length and sound for clips and sounds, its size and screen area for pictures.
// Throws Error naming the file when it cannot be read.
RecipePlacer::Result describe(const std::filesystem::path& file, std::string nameInEdit);

// Each speaker's face in the camera recording: the faces found at a few moments of
// each speaker's longest turns, paired with the speakers by how much the lower half
// of each face moves while that speaker talks. Positions are fractions of the
// picture with the origin at its top left. Speakers whose face is not found are
// absent.
std::map<int, RecipeMoments::Face> speakerFaces(const std::filesystem::path& camera,
                                                std::span<const RecipeMoments::Turn> turns, FaceDetector& detector);

}  // namespace RecipeMedia

}  // namespace brevanto
