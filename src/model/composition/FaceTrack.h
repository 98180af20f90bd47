#pragma once
// Thread: any (plain values). Where the speaker's face is in one camera file over
// time, stored by the face measuring step as "faces/<camera file less its
// extension>.json" in the project. Readers smooth a track after reading it and ask
// it for the face at a time and for a crop that keeps the face in frame. save()
// blocks the calling thread on file work.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

struct FaceTrack {
  struct Point {
    double ms = 0;  // time in the camera file
    double x = 0;   // face centre, 0...1 from the left
    double y = 0;   // face centre, 0...1 from the top
    bool operator==(const Point&) const = default;
    static Point fromJson(const Json& j);
    Json toJson() const;
  };

  std::vector<Point> points;                 // ascending ms
  std::optional<std::vector<double>> empty;  // times measured without a face

  bool operator==(const FaceTrack&) const = default;
  static FaceTrack fromJson(const Json& j);
  Json toJson() const;

  static constexpr std::string_view folderName = "faces";

  // bundle/faces/<file name without extension>.json, from the last component of the
  // camera's name only, so that no name can lead out of the folder. Throws Error
  // for a name that leaves nothing to name a file by (empty, ".", "..").
  static std::filesystem::path fileURL(const std::string& cameraFile, const std::filesystem::path& bundleFolder);

  // Writes the track (compact JSON) to its file, making the folder when missing.
  // Throws Error (a bad camera name), FileError or EncodingError (a time or
  // position that is not a finite number); the previous file stays as it was.
  void save(const std::string& cameraFile, const std::filesystem::path& bundleFolder) const;

  // New samples replace the old ones at the same times; the points stay ascending.
  // Of samples given twice for one time the later counts; one that is not finite
  // numbers is no sample.
  void merge(const std::vector<Point>& newPoints);
  // Times measured without a face join `empty`, kept ascending and distinct.
  void addEmpty(const std::vector<double>& times);

  // Median of 5, a dead band of 0.06 and a mean of 7, in that order; tracks of fewer
  // than 3 points come back unchanged. The result has no `empty` list.
  FaceTrack smoothed() const;

  struct Position {
    double x = 0, y = 0;
    bool operator==(const Position&) const = default;
  };
  // The face at a time: interpolated between points at most 4 s apart, else the
  // nearer point within 2 s (a tie goes to the later one); before the first or after
  // the last point, that point within 2 s; nothing otherwise.
  std::optional<Position> position(double atMs) const;

  // A rectangle of the aspect inside a picture (pixels, top left origin) that keeps
  // the face centred across, or at 0.4 of the height down; the whole picture when a
  // size or the aspect is not positive.
  static CanvasStyle::Rect crop(double width, double height, double aspect, double faceX, double faceY);
};

}  // namespace brevanto
