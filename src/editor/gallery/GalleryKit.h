#pragma once
// Thread: main. What every gallery section is drawn with: the tile of one choice
// (its picture, ring, hover brightening and busy veil), the section's heading, the
// line that tells a failed change, the scrolling column a section sits in, and the
// adaptive grid whose columns share the width. None of them touches the project: a
// tile only reports its click.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QLayout>
#include <QWidget>

#include "design/GridLayout.h"
#include "design/Motion.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class MiniSpinner;

// The height of a tile's picture in a column that wide: width ÷ aspect.
double tilePictureHeight(double columnWidth, double aspect);

// One choice: the picture (painted by the section) in a rounded box of the tile's
// aspect, the title and an optional subtitle under it.
class GalleryTile : public QAbstractButton {
  Q_OBJECT
 public:
  using Picture = std::function<void(QPainter& painter, const QRectF& area)>;

  static constexpr double kCornerRadius = 8;
  static constexpr int kRowSpacing = 4;

  GalleryTile(QString title, std::optional<QString> subtitle, double aspect, Picture picture,
              std::function<void()> action, QWidget* parent = nullptr);

  void setOn(bool on);
  bool isOn() const { return isOn_; }
  // A change for this tile is running: veiled, not brightened, takes no clicks.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  bool isHovered() const { return hovered_; }
  void setAspect(double aspect);
  double aspect() const { return aspect_; }
  void setPicture(Picture picture);
  const QString& title() const { return title_; }
  const std::optional<QString>& subtitle() const { return subtitle_; }
  // A subtitle that changes in place (the tile keeps its height while it has one).
  void setSubtitle(QString subtitle);

  // The picture's rectangle in the tile.
  QRectF pictureRect() const;
  // How much the picture is brightened now (0.04 at full hover) and how dark the veil is.
  double brightening() const { return hover_.value() * 0.04; }
  double veilOpacity() const { return veil_.value() * 0.4; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHovered(bool hovered);
  int textHeight() const;

  QString title_;
  std::optional<QString> subtitle_;
  double aspect_;
  Picture picture_;
  std::function<void()> action_;
  bool isOn_ = false;
  bool busy_ = false;
  bool hovered_ = false;
  AnimatedValue hover_{0};
  AnimatedValue veil_{0};
  AnimatedValue scale_{1};
  MiniSpinner* spinner_ = nullptr;
};

// A section's title (12, semibold) over an optional detail line (11, secondary).
class SectionHeader : public QWidget {
  Q_OBJECT
 public:
  explicit SectionHeader(const QString& title, const std::optional<QString>& detail = std::nullopt,
                         QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QLabel* detailLabel() const { return detail_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
};

// A failed change's sentence after a warning triangle, in orange.
class ErrorLine : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorLine(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 private:
  QLabel* text_ = nullptr;
};

// The vertical scroll frame a section sits in: its children stacked 16 apart,
// padded 12 on every side.
class GalleryScroll : public QWidget {
  Q_OBJECT
 public:
  explicit GalleryScroll(QWidget* parent = nullptr);
  void addContent(QWidget* content);
  QScrollArea* scrollArea() const { return area_; }

 private:
  QScrollArea* area_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace brevanto
