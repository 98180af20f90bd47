#pragma once
// Thread: main (drawing); the symbol look-ups are plain functions. The small
// drawing of a shot's framing: a person's silhouette cropped to the shot size
// inside a rounded frame, and the symbols for a shot's source, angle and movement.

#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include "model/directions/ShotSpec.h"

class QPainter;

namespace brevanto {

namespace ShotSizeGlyph {

// The symbol of a source: "macwindow" for "screen", "airplane" for "drone"…,
// "video" for a camera and any word it does not know.
std::string_view sourceSymbol(std::string_view source);
// The symbol of an angle; "arrow.right" for eye level, none and unknown angles.
std::string_view angleSymbol(const std::optional<std::string>& angle);
// The symbol of a movement; "pause" for static, none and unknown movements.
std::string_view movementSymbol(const std::optional<std::string>& movement);
// The size's name ("Close-up"), else the source's name ("Camera").
std::string label(std::optional<ShotSize> size, std::string_view source);

// The silhouette for a size in the frame rectangle: head, torso and lower body,
// scaled so that the frame shows what the size frames.
QPainterPath figurePath(ShotSize size, const QRectF& frame);
// The frame rectangle inside an area of that size (inset by 0.75).
QRectF frameRect(const QSizeF& area);
// Draws the glyph into (0, 0, width, height) of the painter: the frame filled and
// outlined, and for camera, b-roll and drone shots with a size the figure clipped to
// the frame (and the horizon of an extreme wide shot).
void draw(QPainter& painter, const QSizeF& area, std::optional<ShotSize> size, std::string_view source,
          const QColor& tint);

}  // namespace ShotSizeGlyph

// The glyph as a widget, drawn in the palette's text colour.
class ShotGlyphView : public QWidget {
  Q_OBJECT
 public:
  explicit ShotGlyphView(QSize size, QWidget* parent = nullptr);
  void show(std::optional<ShotSize> size, std::string source);
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize size_;
  std::optional<ShotSize> shotSize_;
  std::string source_ = "camera";
};

}  // namespace brevanto
