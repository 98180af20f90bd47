#pragma once
// Thread: any (the painter changes it on the main thread). The strokes of one painted
// mask with their undo history and the pixel size of the frame the mask belongs to:
// points are fractions of the frame (0 … 1 from the top left), a brush's radius a
// fraction of the frame's width. Rendered, white is where the flow changes the
// picture, black where it keeps it; eraser strokes paint black over earlier ones.

#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

namespace brevanto {

struct MaskCanvas {
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Stroke {
    std::vector<Point> points;
    double radius = 0;  // a fraction of the frame's width
    bool erase = false;
    bool operator==(const Stroke&) const = default;
  };
  // Sides over this are refused: no mask is rendered for them.
  static constexpr double kLargestSide = 16384;
  // Points closer than this to the stroke's previous point are not kept.
  static constexpr double kMinStep = 0.001;

  double width = 0, height = 0;  // the frame's pixel size
  std::vector<Stroke> strokes;
  std::vector<std::vector<Stroke>> undoStack;  // earlier states of `strokes`, newest last
  bool operator==(const MaskCanvas&) const = default;

  // A point moved onto the frame: each coordinate within 0 … 1 (NaN counts as 0).
  static Point clamped(Point p);
  // Starts a stroke at the point; the stroke list before it can be undone.
  void begin(Point at, double radius, bool erase);
  // Adds a point to the stroke under way, unless it is closer than kMinStep to the last.
  void extend(Point to);
  void undo();
  // Removes every stroke as one undoable step; an empty canvas stays as it is.
  void clear();
  // Whether some stroke paints (is no eraser).
  bool hasPaint() const;

  // The pixel size the mask is rendered at: each side rounded, at least 1; an empty
  // size for a side that is not a finite number or over kLargestSide.
  QSize pixelSize() const;
  // The mask as 8-bit grey at pixelSize(); a null image when there is no size.
  QImage render() const;
  // Writes the mask as a grey PNG into `folder`: the name (characters outside
  // A-Z a-z 0-9 _ . - made "-"), "-", 8 random upper-case hexadecimal digits and
  // ".png", never over an existing file. Throws Error when it can't be rendered or written.
  std::filesystem::path write(const std::string& name, const std::filesystem::path& folder) const;
};

// A mask file's picture for the form's slot: at most 392 pixels on its longer side,
// upright; a null image when it is no readable picture (or too large). Thread: any.
QImage maskThumbnail(const std::filesystem::path& file);

}  // namespace brevanto
