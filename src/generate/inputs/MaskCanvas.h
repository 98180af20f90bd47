#pragma once
// Thread: any. The strokes of one painted mask: where the person brushed (white)
// and erased, in picture coordinates, and the PNG the flow takes from them.

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto {

struct MaskCanvas {
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Stroke {
    std::vector<Point> points;
    double radius = 0;  // in picture pixels
    bool erase = false;
    bool operator==(const Stroke&) const = default;
  };
  double width = 0, height = 0;
  std::vector<Stroke> strokes;
  std::vector<Stroke> undoStack;
  bool operator==(const MaskCanvas&) const = default;

  // Writes the mask (black, the strokes white, erasing strokes black again) as a PNG
  // of the canvas size into `folder` under the name (made safe) and a random suffix;
  // the file. Throws Error when the size is not a picture's or the file can't be written.
  std::filesystem::path savePNG(const std::string& name, const std::filesystem::path& folder) const;
};

}  // namespace brevanto
