#pragma once
// Thread: any. The displayed shape of pictures and videos, read from their file
// headers only: nothing is decoded.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace brevanto {

// Width / height of a picture file's first image, in pixels as stored; nothing when
// the file cannot be read as a picture or reports no usable size.
std::optional<double> imageAspect(const std::filesystem::path& file);

// Width / height of a video file's first video track as displayed: its pixel size
// with the pixel shape applied, turned by the track's display rotation (a clip
// recorded sideways counts as portrait); nothing without a readable video track.
std::optional<double> videoAspect(const std::filesystem::path& file);

// A picture file's first image's pixel width and height as its header states them
// (zero included); nothing when the file cannot be read as a picture.
std::optional<std::pair<double, double>> imagePixelSize(const std::filesystem::path& file);

// What a sound or video file's header tells: its length, and the displayed size of
// its first video track (pixel shape and display rotation applied); each absent
// when it can't be read.
struct MediaFacts {
  std::optional<double> durationMs;
  std::optional<std::pair<double, double>> displaySize;
  std::optional<double> framesPerSecond;   // of the first video track
  std::optional<std::string> make, model;  // the container's maker tags
};
MediaFacts mediaFacts(const std::filesystem::path& file);

}  // namespace brevanto
