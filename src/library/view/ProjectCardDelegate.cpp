/*
 * Measures and paints one project card per row. cardSize() and paint() use the same fonts, gaps
 * and padding, so a change to the layout in one has to be made in the other. Everything shown is
 * read through the roles of ProjectCards, so the index has to come from a model that answers them.
 * The look picks the still's shape, the name's font, the source of the second line and which marks
 * are drawn. paint() works from back to front: card background, still, marks on the still, then
 * the two lines of text.
 */
#include "library/view/ProjectCardDelegate.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "library/view/ProjectCards.h"

namespace brevanto {

namespace {

constexpr int kTextGap = 8;  // between the still and the name
constexpr int kLineGap = 2;  // between the name and the facts
constexpr int kBadgeInset = 8;
constexpr int kBadgePaddingX = 6;
constexpr int kBadgePaddingY = 2;

// cardSize() measures with this font and paint() draws with it, so the room kept for the name fits
// its line.
QFont nameFont(ProjectCardDelegate::Look look) {
  return DesignFont::system(look == ProjectCardDelegate::Look::library ? 15 : 13, QFont::DemiBold);
}
QFont factsFont(ProjectCardDelegate::Look) { return DesignFont::caption(); }

}  // namespace

ProjectCardDelegate::ProjectCardDelegate(int stillWidth, QObject* parent, Look look)
    : QStyledItemDelegate(parent), stillWidth_(stillWidth), look_(look) {}

int ProjectCardDelegate::stillHeight() const {
  // The library shape rounds to the nearest pixel, so a width of 160 gives 100. The 16:9 one
  // truncates: 112 gives 63, and 113 also gives 63 (1017 / 16).
  return look_ == Look::library ? static_cast<int>(std::lround(stillWidth_ / 1.6)) : stillWidth_ * 9 / 16;
}

QSize ProjectCardDelegate::cardSize() const {
  const int text = QFontMetrics(nameFont(look_)).height() + kLineGap + QFontMetrics(factsFont(look_)).height();
  // With a still 112 wide in the recent look this is 128 wide and 8 + 63 + 8 + 8 = 87 high, plus
  // the text. The gap between the two lines is already counted in the text.
  return {stillWidth_ + 2 * kPadding, kPadding + stillHeight() + kTextGap + text + kPadding};
}

// The size does not depend on the row, so a view may treat its items as uniform.
QSize ProjectCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return cardSize(); }

void ProjectCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QPalette& palette = option.palette;
  const bool library = look_ == Look::library;
  // The role is read just for the library look; a recent card is drawn at full strength whether or
  // not its drive is there.
  const bool available = !library || index.data(ProjectCards::availableRole).toBool();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // The opacity holds until the last restore(), so the still, the capsule and the text all fade
  // together.
  if (!available) painter->setOpacity(kAwayOpacity);
  QRect card(option.rect.topLeft(), cardSize());
  // The cell may be wider than the card. The card is centred across it but stays at its top, since
  // its own vertical centre is passed back in.
  card.moveCenter(QPoint(option.rect.center().x(), card.center().y()));

  const bool selected = option.state & QStyle::State_Selected;
  const bool hovered = (option.state & QStyle::State_MouseOver) && available;
  // The recent look shows selection and hover as a fill behind the whole card, and selection wins
  // when both apply. The library look rings the still further down instead.
  if (!library && (selected || hovered)) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? DesignColor::withOpacity(DesignColor::accent(palette), 0.22)
                               : DesignColor::withOpacity(DesignColor::primary(palette), 0.06));
    painter->drawRoundedRect(QRectF(card), kCornerRadius, kCornerRadius);
  }

  const QRect still(card.left() + kPadding, card.top() + kPadding, stillWidth_, stillHeight());
  QPainterPath frame;
  frame.addRoundedRect(QRectF(still), kStillRadius, kStillRadius);
  const QImage image = index.data(ProjectCards::stillRole).value<QImage>();
  // Painted before the image, so it backs both the film symbol and any transparent parts of a
  // still.
  painter->fillPath(frame, DesignColor::withOpacity(DesignColor::primary(palette), 0.06));
  if (!image.isNull()) {
    // Cropped to fill the frame, about its centre.
    painter->save();
    // The clip lasts until the inner restore(); without that pair the text below the still would
    // be clipped away.
    painter->setClipPath(frame);
    // Scaled until both sides cover the frame: 1920 x 1080 in a frame of 160 x 100 becomes about
    // 177.8 x 100, and centring it cuts some 8.9 off each side.
    QRectF target(QPointF(), QSizeF(image.size()).scaled(QSizeF(still.size()), Qt::KeepAspectRatioByExpanding));
    target.moveCenter(QRectF(still).center());
    painter->drawImage(target, image);
    painter->restore();
  } else {
    // A third of the still's height within limits: 63 gives 21, while 100 gives 33 and is held to
    // 32.
    const int side = std::clamp(still.height() / 3, 12, 32);
    // The symbol is requested for the device's pixel ratio and drawn into a rectangle in logical
    // pixels, which keeps it sharp on dense screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    const QPixmap film = Symbols::pixmap("film", side, DesignColor::tertiary(palette), ratio);
    painter->drawPixmap(QRect(still.center() - QPoint(side / 2, side / 2), QSize(side, side)), film);
  }
  if (hovered) painter->fillPath(frame, QColor(255, 255, 255, 8));  // a touch brighter

  if (library) {
    const QString length = index.data(ProjectCards::durationRole).toString();
    const QFont badgeFont = DesignFont::digits(11, QFont::DemiBold);
    const QFontMetrics badgeMetrics(badgeFont);
    QRect badge(0, 0, badgeMetrics.horizontalAdvance(length) + 2 * kBadgePaddingX,
                badgeMetrics.height() + 2 * kBadgePaddingY);
    // The capsule is sized round its text first and then moved, so a longer time grows to the left
    // and the corner stays put.
    badge.moveBottomRight(still.bottomRight() - QPoint(kBadgeInset, kBadgeInset));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 153));
    painter->drawRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
    painter->setFont(badgeFont);
    painter->setPen(Qt::white);
    painter->drawText(badge, Qt::AlignCenter, length);
    if (selected) {
      // A pen is drawn centred on its path. Moving the path in by half of the 3 pixel ring, 1.5,
      // keeps the ring inside the still, and the radius of 8.5 makes its outer edge follow the
      // still's corner of 10.
      const double inset = kRingWidth / 2.0;
      painter->setPen(QPen(DesignColor::accent(palette), kRingWidth));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(still).adjusted(inset, inset, -inset, -inset), kStillRadius - inset,
                               kStillRadius - inset);
    }
  } else if (!image.isNull()) {
    // A faint outline for a real still; the film symbol's fill goes without one.
    painter->setPen(QPen(DesignColor::withOpacity(DesignColor::primary(palette), 0.1), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(frame);
  }
  if (!library && (option.state & QStyle::State_HasFocus)) {
    painter->setPen(QPen(DesignColor::accent(palette), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
  }

  const QFont name = nameFont(look_);
  const QFont facts = factsFont(look_);
  const QFontMetrics nameMetrics(name);
  const QFontMetrics factsMetrics(facts);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A still at 8 that is 63
  // high ends at 70, so the name starts at 79, as cardSize() counts it.
  const QRect nameRect(still.left(), still.bottom() + 1 + kTextGap, stillWidth_, nameMetrics.height());
  const QRect factsRect(still.left(), nameRect.bottom() + 1 + kLineGap, stillWidth_, factsMetrics.height());
  painter->setFont(name);
  painter->setPen(DesignColor::primary(palette));
  // Cutting the middle keeps the end of a long name readable, which tells apart names that differ
  // in their last characters.
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                           library ? Qt::ElideMiddle : Qt::ElideRight, stillWidth_));
  painter->setFont(facts);
  painter->setPen(DesignColor::secondary(palette));
  const int factsRole = library ? ProjectCards::subtitleRole : ProjectCards::detailRole;
  painter->drawText(factsRect, Qt::AlignLeft | Qt::AlignVCenter,
                    factsMetrics.elidedText(index.data(factsRole).toString(), Qt::ElideRight, stillWidth_));
  painter->restore();
}

}  // namespace brevanto
