#pragma once
// Thread: any (blocking; callers run it on a worker). The picture at time zero of a
// video file's first video track, turned upright and no larger than 1280 × 1280.

#include <filesystem>

#include <QImage>

namespace brevanto {

inline constexpr int kFirstFrameLargestSide = 1280;

// Throws when the file has no pictures or the first cannot be decoded.
QImage grabFirstFrame(const std::filesystem::path& file);

}  // namespace brevanto
