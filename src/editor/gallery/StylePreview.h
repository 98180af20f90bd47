#pragma once
// Thread: main. The gallery's drawn pictures, made from values alone and never from
// media: what an edit style would make of the video (its background with the screen
// as a light card, the camera bubble, a two-word caption, a monochrome finish and
// film grain, or its tall design sketched), a canvas backdrop filling an area, and
// the small sketch of a layout design that a layout tile shows. A picture backdrop
// is read as a cached thumbnail on a worker; until it arrives (or when it cannot be
// read) the area is plain grey.

#include <filesystem>
#include <functional>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "model/looks/CanvasStyle.h"
#include "model/looks/EditStyle.h"
#include "model/looks/LayoutDesign.h"

class QPainter;

namespace brevanto {

// Pictures of backdrop files for the previews: looked up in the thumbnail cache,
// else read on a worker (640 pixels on the long side) and the asker repainted.
class BackdropThumbnails {
 public:
  static constexpr int kLargestSide = 640;
  static BackdropThumbnails& shared();
  // The picture when it is ready; a null image when the file cannot be read; nothing
  // while it is being read (then `repaint` is updated once it is).
  std::optional<QImage> image(const std::filesystem::path& file, QWidget* repaint);

 private:
  struct Entry {
    bool ready = false;
    QImage image;
    std::vector<QPointer<QWidget>> waiting;
  };
  std::map<std::filesystem::path, Entry> entries_;
};

namespace StylePicture {

// The person's gradient of the camera bubble and camera slots, made once.
const QLinearGradient& personGradient();

// Fills `area` with the backdrop: a gradient from its first colour at the top left
// to its second at the bottom right, a solid colour, a picture file's thumbnail
// (cover-fitted; grey when unreadable or not read yet), an art preview, or black.
void paintBackdrop(QPainter& painter, const QRectF& area, const CanvasStyle::Backdrop& backdrop,
                   QWidget* repaint = nullptr);

// The slot's rectangle in a frame W × H: its square centred when it is square.
QRectF slotRect(const LayoutDesign::Slot& slot, double width, double height);
// The arrangement drawn at this frame: the wide one when wider than tall and the
// design has one, else the tall one.
const LayoutDesign::Arrangement& arrangementFor(const LayoutDesign& design, double width, double height);
// The slots bottom first, each with whether it is the camera.
std::vector<std::pair<LayoutDesign::Slot, bool>> slotsBottomFirst(const LayoutDesign::Arrangement& arrangement);

// The style's preview over (0, 0, size), drawn at the device pixel ratio.
QImage stylePreview(const EditStyle& style, QSizeF size, bool tall, bool hasCamera, qreal devicePixelRatio = 1,
                    QWidget* repaint = nullptr);
// Random bright dots, about one for every 14 square points, each at 0.2 to 1
// opacity; drawn anew every time.
void paintGrain(QPainter& painter, QSizeF size);
// The design sketch of a layout tile: the stage as background, the slots as
// rounded shapes; `canvas` chooses the arrangement.
void paintDesignSketch(QPainter& painter, const QRectF& area, const LayoutDesign& design, QSizeF canvas);

}  // namespace StylePicture

}  // namespace brevanto
