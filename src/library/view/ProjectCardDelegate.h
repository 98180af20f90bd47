#pragma once
// Thread: main. A project painted as a card over a ProjectCards row: its still in a
// rounded 16:9 frame (cropped to fill it; the film symbol on a quiet fill until the
// still arrives, and for a project without one), the name under it and the detail
// line under that, each on one line and shortened with an ellipsis where it does
// not fit. A card under the pointer, the selected one and the one with the
// keyboard's focus are marked.

#include <QStyledItemDelegate>

namespace brevanto {

class ProjectCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kPadding = 8;        // around the card's content
  static constexpr int kCornerRadius = 10;  // of the card
  static constexpr int kStillRadius = 6;

  // `stillWidth`: the width of the card's still; the card is that and its padding wide.
  explicit ProjectCardDelegate(int stillWidth, QObject* parent = nullptr);

  int stillWidth() const { return stillWidth_; }
  void setStillWidth(int width) { stillWidth_ = width; }
  int stillHeight() const { return stillWidth_ * 9 / 16; }
  // Every card's size.
  QSize cardSize() const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int stillWidth_;
};

}  // namespace brevanto
