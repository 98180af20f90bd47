#pragma once
// Thread: main. A prepared recording recipe as a small timeline: a row per lane the
// plan uses (and one for the close-ups), each job a block at its place and length
// on the recording, each close-up a thin block, and the recording's length below.
// The recipe sheet shows it under "What goes where" before anything runs.

#include <vector>

#include <QColor>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include "generate/RecipeKitchen.h"

namespace brevanto {

class RecipeStrip : public QWidget {
 public:
  static constexpr double kRowPitch = 26;  // a row of 22 and the gap of 4 below it
  static constexpr double kRowHeight = 22;
  static constexpr double kAxisHeight = 18;  // below the rows
  static constexpr double kLabelWidth = 64;
  static constexpr double kLabelGap = 8;
  static constexpr double kShortestBlock = 10;
  static constexpr double kTitledBlock = 80;  // narrower blocks carry no title

  struct Block {
    QRectF rect;  // in the lanes area
    QColor color;
    QString title;  // empty when the block is too narrow, and for close-ups
  };
  // Where everything stands in a lanes area of a given width.
  struct Drawing {
    QStringList lanes;
    std::vector<QRectF> bars;
    std::vector<Block> jobs;
    std::vector<Block> shots;
    double axisY = 0;
    QString end;  // the recording's length, at the axis's right
  };

  explicit RecipeStrip(PreparedRecipe prepared, QWidget* parent = nullptr);

  // The row labels: Look, Inserted, Overlay, Sounds for the lanes the jobs use, in
  // that order, and Close-ups last when the plan has shots.
  static QStringList lanes(const PreparedRecipe& prepared);
  // The height a host gives the strip: at least one row, and the axis.
  static int heightFor(const PreparedRecipe& prepared);
  // A recording time across a lanes area `width` wide.
  static double xPosition(double ms, double totalMs, double width);
  static Drawing drawing(const PreparedRecipe& prepared, double width, const QPalette& palette);
  // What a screen reader says: each job's title and lane word.
  static QString spoken(const PreparedRecipe& prepared);
  static QColor speakerColor(int speaker);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PreparedRecipe prepared_;
};

}  // namespace brevanto
