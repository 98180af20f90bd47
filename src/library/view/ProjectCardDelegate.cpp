#include "library/view/ProjectCardDelegate.h"

#include <algorithm>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "library/view/ProjectCards.h"

namespace brevanto {

namespace {

constexpr int kTextGap = 6;  // between the still and the name
constexpr int kLineGap = 2;  // between the name and the detail
constexpr int kFocusWidth = 2;

QFont nameFont() { return DesignFont::system(13, QFont::DemiBold); }
QFont detailFont() { return DesignFont::caption(); }

}  // namespace

ProjectCardDelegate::ProjectCardDelegate(int stillWidth, QObject* parent)
    : QStyledItemDelegate(parent), stillWidth_(stillWidth) {}

QSize ProjectCardDelegate::cardSize() const {
  const int text = QFontMetrics(nameFont()).height() + kLineGap + QFontMetrics(detailFont()).height();
  return {stillWidth_ + 2 * kPadding, kPadding + stillHeight() + kTextGap + text + kPadding};
}

QSize ProjectCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return cardSize(); }

void ProjectCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QPalette& palette = option.palette;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QRect card(option.rect.topLeft(), cardSize());
  card.moveCenter(QPoint(option.rect.center().x(), card.center().y()));

  const bool selected = option.state & QStyle::State_Selected;
  const bool hovered = option.state & QStyle::State_MouseOver;
  if (selected || hovered) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? DesignColor::withOpacity(DesignColor::accent(palette), 0.22)
                               : DesignColor::withOpacity(DesignColor::primary(palette), 0.06));
    painter->drawRoundedRect(QRectF(card), kCornerRadius, kCornerRadius);
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(DesignColor::accent(palette), kFocusWidth));
    painter->setBrush(Qt::NoBrush);
    const double inset = kFocusWidth / 2.0;
    painter->drawRoundedRect(QRectF(card).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
  }

  const QRect still(card.left() + kPadding, card.top() + kPadding, stillWidth_, stillHeight());
  QPainterPath frame;
  frame.addRoundedRect(QRectF(still), kStillRadius, kStillRadius);
  const QImage image = index.data(ProjectCards::stillRole).value<QImage>();
  if (!image.isNull()) {
    // Cropped to fill the frame, about its centre.
    painter->save();
    painter->setClipPath(frame);
    QRectF target(QPointF(), QSizeF(image.size()).scaled(QSizeF(still.size()), Qt::KeepAspectRatioByExpanding));
    target.moveCenter(QRectF(still).center());
    painter->drawImage(target, image);
    painter->restore();
    painter->setPen(QPen(DesignColor::withOpacity(DesignColor::primary(palette), 0.1), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(frame);
  } else {
    painter->fillPath(frame, DesignColor::withOpacity(DesignColor::quaternary(palette), 0.6));
    const int side = std::clamp(still.height() / 3, 12, 32);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    const QPixmap film = Symbols::pixmap("film", side, DesignColor::tertiary(palette), ratio);
    painter->drawPixmap(QRect(still.center() - QPoint(side / 2, side / 2), QSize(side, side)), film);
  }

  const QFont name = nameFont();
  const QFont detail = detailFont();
  const QFontMetrics nameMetrics(name);
  const QFontMetrics detailMetrics(detail);
  const QRect nameRect(still.left(), still.bottom() + 1 + kTextGap, stillWidth_, nameMetrics.height());
  const QRect detailRect(still.left(), nameRect.bottom() + 1 + kLineGap, stillWidth_, detailMetrics.height());
  painter->setFont(name);
  painter->setPen(DesignColor::primary(palette));
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, stillWidth_));
  painter->setFont(detail);
  painter->setPen(DesignColor::secondary(palette));
  painter->drawText(
      detailRect, Qt::AlignLeft | Qt::AlignVCenter,
      detailMetrics.elidedText(index.data(ProjectCards::detailRole).toString(), Qt::ElideRight, stillWidth_));
  painter->restore();
}

}  // namespace brevanto
