#pragma once
// Thread: main. Cards or tiles in columns that share the width: as many columns as
// fit at a least width, row by row, each row as tall as its tallest item. The
// editor's gallery and the start screen's card grids lay out with it.

#include <vector>

#include <QLayout>

namespace brevanto {

// The grids' columns: as many as fit at this least width, 8 points apart.
struct GalleryColumns {
  int minimumWidth = 128;
  int spacing = 8;
  bool operator==(const GalleryColumns&) const = default;
};
inline constexpr GalleryColumns kWideGalleryColumns{128, 8};
inline constexpr GalleryColumns kNarrowGalleryColumns{84, 8};

// The number of columns and their width in a row `width` wide.
int galleryColumnCount(const GalleryColumns& columns, int width);
double galleryColumnWidth(const GalleryColumns& columns, int width);
// Lays its items out in the columns' grid, row by row, each cell the column's width
// and its row as tall as its tallest item (items give their height for a width).
class GalleryGridLayout : public QLayout {
 public:
  explicit GalleryGridLayout(GalleryColumns columns, int rowSpacing, QWidget* parent = nullptr);
  ~GalleryGridLayout() override;

  void setColumns(GalleryColumns columns);
  const GalleryColumns& columns() const { return columns_; }

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  GalleryColumns columns_;
  int rowSpacing_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace brevanto
