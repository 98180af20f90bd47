#pragma once
// Thread: main. The small pickers the caption and output-frame rows hold: a grid of
// the caption looks, a row of colour swatches and the shelves of canvas backdrops.
// Each shows a current value and hands back what the person picks; none edits.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "model/looks/CanvasStyle.h"
#include "model/looks/CaptionStyle.h"

class QGridLayout;

namespace brevanto {

class SegmentedControl;

// The caption looks in the gallery's order, as tiles in `columns` columns.
class CaptionGallery : public QWidget {
  Q_OBJECT
 public:
  CaptionGallery(std::function<void(const std::string& id)> pick, int columns = 2, QWidget* parent = nullptr);
  // Marks the style's look.
  void showStyle(const CaptionStyle& style);
  const std::string& chosen() const { return chosen_; }
  // What a click on the tile of a look does.
  void pick(const std::string& id);

 private:
  std::function<void(const std::string&)> pick_;
  std::string chosen_;
};

// "The look's own" (nothing) followed by fixed colours; the chosen one is ringed.
class SwatchRow : public QWidget {
  Q_OBJECT
 public:
  explicit SwatchRow(std::function<void(std::optional<RGBA>)> pick, QWidget* parent = nullptr);
  void showSelection(const std::optional<RGBA>& color);
  const std::optional<RGBA>& selection() const { return selection_; }
  // The colours offered after "the look's own".
  static const std::vector<RGBA>& colors();
  void pick(const std::optional<RGBA>& color);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF swatch(int index) const;  // 0 is "the look's own"
  std::function<void(std::optional<RGBA>)> pick_;
  std::optional<RGBA> selection_;
};

// Shelves of backdrops (gradients, patterns, abstract, plain), one shown at a time;
// the shelf opens where the current backdrop is.
class BackdropCarousel : public QWidget {
  Q_OBJECT
 public:
  enum class Shelf { gradients, patterns, abstract, plain };

  explicit BackdropCarousel(std::function<void(const CanvasStyle::Backdrop&)> pick, QWidget* parent = nullptr);
  void showBackdrop(const CanvasStyle::Backdrop& backdrop);
  Shelf shelf() const { return shelf_; }
  void openShelf(Shelf shelf);
  // The backdrops of a shelf, in order.
  static std::vector<CanvasStyle::Backdrop> backdrops(Shelf shelf);
  void pick(const CanvasStyle::Backdrop& backdrop);

 private:
  void fill();
  void mark();  // rings the current backdrop's tile
  std::function<void(const CanvasStyle::Backdrop&)> pick_;
  CanvasStyle::Backdrop current_;
  Shelf shelf_ = Shelf::gradients;
  bool opened_ = false;  // the person chose a shelf
  SegmentedControl* shelves_ = nullptr;
  QGridLayout* grid_ = nullptr;
};

}  // namespace brevanto
