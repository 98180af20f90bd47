#pragma once
// Thread: main. The pickers the caption and output-frame rows hold: the gallery of
// caption looks drawn with the edit's own caption choices, the rows of caption
// colour swatches and the shelves of canvas backdrops. Each shows a current value
// and hands back what the person picks; none edits.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "model/looks/CanvasStyle.h"
#include "model/looks/CaptionStyle.h"

class QAbstractButton;
class QGridLayout;
class QHBoxLayout;
class QScrollArea;

namespace brevanto {

class SegmentedControl;

// ---- caption look gallery ---------------------------------------------------------------

// One tile per built-in caption look with a rendered sample of it, in `columns`
// columns; the tile of the look the style resolves to is marked.
class CaptionGallery : public QWidget {
  Q_OBJECT
 public:
  // The sample's canvas, in pixels, and how many samples the cache keeps at most
  // before it starts afresh.
  static constexpr int kSampleWidth = 560, kSampleHeight = 315;
  static constexpr std::size_t kCacheBound = 200;
  static constexpr int kPictureHeight = 52;

  CaptionGallery(std::function<void(const std::string& id)> pick, int columns = 2, QWidget* parent = nullptr);
  // Marks the style's look and draws the samples with its overrides.
  void showStyle(const CaptionStyle& style);
  const CaptionStyle& style() const { return style_; }
  // The id of the marked look.
  std::string chosen() const;
  // What a click on the tile of a look does.
  void pick(const std::string& id);
  std::vector<QAbstractButton*> tiles() const;

  // The look's sample with the style's overrides, cut to its inked columns; nothing
  // when it cannot be drawn. Cached for the process under the look and the style.
  static std::optional<QImage> preview(const std::string& lookID, const CaptionStyle& style);
  // The style a look's sample is drawn with, and the cache key of its sample.
  static CaptionStyle tileStyle(const std::string& lookID, const CaptionStyle& style);
  static std::string previewKey(const std::string& lookID, const CaptionStyle& style);
  static std::size_t previewCacheCount();
  static void clearPreviewCache();

 private:
  std::function<void(const std::string&)> pick_;
  CaptionStyle style_;
};

// ---- caption colour swatches -------------------------------------------------------------

// "The look's own colour", seventeen fixed colours and "Any colour", wrapping onto
// as many lines as the width needs; the chosen one is ringed.
class SwatchRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCell = 22, kGap = 4;
  // The wand, the palette and the colour button.
  static constexpr int kCells = 19;

  explicit SwatchRow(std::function<void(std::optional<RGBA>)> pick, QWidget* parent = nullptr);
  void showSelection(const std::optional<RGBA>& color);
  const std::optional<RGBA>& selection() const { return selection_; }
  // The fixed colours, in order.
  static const std::vector<RGBA>& palette();
  void pick(const std::optional<RGBA>& color);
  // A colour chosen in the colour dialog: picked as sRGB, or ignored when it has no
  // sRGB form.
  void pickAnyColour(const QColor& colour);
  // The cell of the look's own colour, the palette's cells and the colour button.
  std::vector<QAbstractButton*> cells() const;
  // The cell that carries the ring, if any (never the colour button).
  std::optional<int> ringed() const;

  // How many cells fit on a line of `width` points, and how many lines the row needs.
  static int cellsPerLine(int width);
  static int lines(int width);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  std::function<void(std::optional<RGBA>)> pick_;
  std::optional<RGBA> selection_;
  std::vector<QAbstractButton*> cells_;
};

// ---- backdrop carousel ------------------------------------------------------------------

// Shelves of backdrops (gradients, patterns, abstract art, plain colours) under a
// segmented control, one shelf at a time in a sideways scrolling row; the shelf
// opens where the current backdrop is until the person chooses one.
class BackdropCarousel : public QWidget {
  Q_OBJECT
 public:
  enum class Shelf { gradients, patterns, abstract, plain };
  static constexpr int kCellWidth = 84, kSwatchHeight = 52, kCellGap = 8;
  // Finds a picture backdrop's file from its stored path; nothing when it cannot.
  using PictureFile = std::function<std::optional<std::filesystem::path>(const std::string& path)>;

  explicit BackdropCarousel(std::function<void(const CanvasStyle::Backdrop&)> pick, QWidget* parent = nullptr);
  void setPictureFile(PictureFile find) { pictureFile_ = std::move(find); }
  void showBackdrop(const CanvasStyle::Backdrop& backdrop);
  const CanvasStyle::Backdrop& selection() const { return selection_; }
  // The shelf on show, and the one the person chose (none until they choose).
  Shelf shelf() const;
  std::optional<Shelf> chosenShelf() const { return chosenShelf_; }
  // What choosing a segment does.
  void openShelf(Shelf shelf);
  void pick(const CanvasStyle::Backdrop& backdrop);

  // The row's cells on show, in order (the picture cell first when there is one),
  // and which of them is chosen.
  const std::vector<CanvasStyle::Backdrop>& cells() const { return cells_; }
  std::optional<std::size_t> chosenCell() const;
  std::vector<QAbstractButton*> cellButtons() const;
  // How far the row is scrolled, in points.
  int scrollOffset() const;
  QScrollArea* row() const { return scroll_; }

  // The backdrops of a shelf, in order.
  static std::vector<CanvasStyle::Backdrop> swatches(Shelf shelf);
  // The first shelf holding the backdrop; gradients when none does.
  static Shelf shelf(const CanvasStyle::Backdrop& containing);
  static std::string name(const CanvasStyle::Backdrop& backdrop);
  static const char* title(Shelf shelf);
  static const char* rawValue(Shelf shelf);
  // The cells of the shelf for a selection: the picture cell comes first on Plain.
  static std::vector<CanvasStyle::Backdrop> cells(Shelf shelf, const CanvasStyle::Backdrop& selection);
  // The scroll offset that puts cell `index` of `count` in the middle of a view
  // `viewWidth` points wide, as far as the row's ends allow.
  static int centredOffset(std::size_t index, std::size_t count, int viewWidth);
  static int rowWidth(std::size_t count);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill();
  void mark();
  void centre();
  std::function<void(const CanvasStyle::Backdrop&)> pick_;
  PictureFile pictureFile_;
  CanvasStyle::Backdrop selection_;
  std::optional<Shelf> chosenShelf_;
  Shelf shown_ = Shelf::gradients;
  bool filled_ = false;
  bool centrePending_ = false;
  std::vector<CanvasStyle::Backdrop> cells_;
  SegmentedControl* shelves_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripRow_ = nullptr;
};

// Paints one backdrop into a rectangle, as the carousel's swatches do; a picture
// backdrop paints `picture` (grey while it is missing).
void paintBackdropSwatch(QPainter& painter, const QRectF& rect, const CanvasStyle::Backdrop& backdrop,
                         const QImage& picture = {});

}  // namespace brevanto
