#pragma once
// Thread: main. A project painted as a card over a ProjectCards row: its still in a
// rounded frame (cropped to fill it; the film symbol on a quiet fill until the
// still arrives, and for a project without one), the length on a dark capsule in
// the still's lower corner, the name under it and a line of facts under that, each
// on one line and shortened with an ellipsis where it does not fit. The selected
// card is ringed in the accent colour; the one under the pointer is lightened; a
// project that is away is drawn faded. The Library window's cards are 1.6 wide to
// a height, with the name in the middle of what is cut; the start screen's smaller
// ones are 16:9, with the date in their second line.

#include <QStyledItemDelegate>

namespace brevanto {

class ProjectCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  enum class Look { library, recent };

  static constexpr int kPadding = 8;        // around the card's content
  static constexpr int kCornerRadius = 10;  // of the card and its still
  static constexpr int kStillRadius = 10;
  static constexpr int kRingWidth = 3;
  static constexpr double kAwayOpacity = 0.45;

  // `stillWidth`: the width of the card's still; the card is that and its padding wide.
  explicit ProjectCardDelegate(int stillWidth, QObject* parent = nullptr, Look look = Look::recent);

  Look look() const { return look_; }
  int stillWidth() const { return stillWidth_; }
  void setStillWidth(int width) { stillWidth_ = width; }
  int stillHeight() const;
  // Every card's size.
  QSize cardSize() const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int stillWidth_;
  Look look_;
};

}  // namespace brevanto
