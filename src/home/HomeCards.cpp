/*
 * Paints the start screen's cards by hand and reflows them in a grid. Each card keeps its own
 * animated values for hover and press, and the direction card one more for being picked; events
 * move these towards a target, and paintEvent reads their current state to blend colours, borders
 * and position. Size hints add up the same row heights that painting steps through, so the two
 * must be changed together. The grid deletes the cards it held when it is given new ones.
 */
#include "home/HomeCards.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/GridLayout.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "home/HomeBrief.h"

namespace brevanto {

namespace {

// The symbol is centred in its taller row: (22 - 16) / 2 puts it 3 below the row's top.
constexpr int kSymbolSize = 16;
constexpr int kSymbolRow = 22;
constexpr int kRowGap = 4;
constexpr int kChipPadding = 5;
constexpr int kChipGap = 4;
using CardParts::chipFont;
using CardParts::kChipHeight;
using CardParts::titleFont;
QFont promiseFont() { return CardParts::lineFont(); }

// The symbol of that name, or a kin the kit draws where it has no such symbol.
QPixmap symbolOrKin(std::string_view name, int size, const QColor& color, qreal ratio) {
  if (Symbols::exists(name)) return Symbols::pixmap(name, size, color, ratio);
  return Symbols::pixmap("wand.and.stars", size, color, ratio);
}

// The fill's opacity runs from 0.35 at rest to 0.6 at full hover.
void paintCardBack(QPainter& painter, const QRectF& box, const QPalette& palette, double hover) {
  QPainterPath shape;
  shape.addRoundedRect(box, DirectionCard::kRadius, DirectionCard::kRadius);
  painter.fillPath(shape, DesignColor::withOpacity(DesignColor::quaternary(palette), 0.35 + 0.25 * hover));
}

void strokeCard(QPainter& painter, const QRectF& box, const QColor& color, double width) {
  // A pen paints half its width on each side of the path, so the path moves in by that half and
  // the border stays within the box. The radius shrinks by the same amount to keep the outer
  // corner at kRadius: a width of 1.5 gives an inset of 0.75 and a radius of 13.25.
  const QRectF inside = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
  QPainterPath shape;
  shape.addRoundedRect(inside, DirectionCard::kRadius - width / 2, DirectionCard::kRadius - width / 2);
  painter.setPen(QPen(color, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

}  // namespace

QFont CardParts::titleFont() { return DesignFont::system(13, QFont::DemiBold); }
QFont CardParts::lineFont() { return DesignFont::system(11, QFont::Normal); }
QFont CardParts::chipFont() { return DesignFont::digits(10, QFont::Medium); }

void CardParts::paintChips(QPainter& painter, QPointF topLeft, const std::vector<std::string>& texts,
                           const QPalette& palette) {
  painter.setFont(chipFont());
  const QFontMetrics metrics(chipFont());
  double x = topLeft.x();
  // Chips run on in a single row with no wrapping or eliding. A label 24 wide makes a chip of 24 +
  // 2 * 5 = 34, and the next one starts 38 further right.
  for (const auto& text : texts) {
    const QString label = QString::fromStdString(text);
    const double width = metrics.horizontalAdvance(label) + 2 * kChipPadding;
    const QRectF chip(x, topLeft.y(), width, kChipHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(chip, kChipHeight / 2.0, kChipHeight / 2.0);
    painter.fillPath(capsule, DesignColor::withOpacity(DesignColor::primary(palette), 0.07));
    painter.setPen(DesignColor::secondary(palette));
    painter.drawText(chip, Qt::AlignCenter, label);
    x += width + kChipGap;
  }
}

// ---- DirectionCard ------------------------------------------------------------------

DirectionCard::DirectionCard(Direction direction, bool picked, QWidget* parent)
    : QAbstractButton(parent), direction_(std::move(direction)), picked_(picked), pick_(picked ? 1 : 0) {
  setObjectName(QStringLiteral("directionCard"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Reads the member, since the parameter has been moved from by now. The initialiser list also
  // starts pick_ at its end value, so a card built as picked shows its full border at once,
  // without a transition.
  setAccessibleName(QString::fromStdString(direction_.title));
  scaleWhilePressed(this, scale_, 0.94);
}

std::string_view DirectionCard::previewSymbol(std::string_view preview) {
  // The views point at string literals, so the result may be kept after the call.
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"launch", "sparkles"},
      {"tour", "map"},
      {"tutorial", "list.number"},
      {"teaser", "bolt"},
      {"changelog", "checklist"},
      {"story", "person.wave.2"},
      {"calm", "leaf"},
      {"explainer", "rectangle.portrait.bottomhalf.inset.filled"},
      {"promo", "megaphone"},
      {"scenes", "rectangle.on.rectangle.angled"},
      {"found", "binoculars"},
      {"showcase", "photo.on.rectangle.angled"},
      {"beforeafter", "arrow.left.and.right.square"},
  };
  for (const auto& [key, symbol] : table)
    if (key == preview) return symbol;
  return "scribble";
}

void DirectionCard::setPicked(bool picked) {
  // Without this check, setting the same state again would start a needless transition.
  if (picked == picked_) return;
  // The flag flips at once while pick_ moves over time: painting takes the symbol's colour from
  // the flag and the border's strength from pick_.
  picked_ = picked;
  pick_.moveTo(picked ? 1 : 0, Motion::hover, this, [this] { update(); });
}

std::vector<std::string> DirectionCard::chipTexts() const {
  std::vector<std::string> out{HomeLength::durationText(direction_.defaultDurationS)};
  out.insert(out.end(), direction_.aspect.begin(), direction_.aspect.end());
  return out;
}

QSize DirectionCard::sizeHint() const {
  // Room for two lines is kept however short the promise is, so direction cards share one height
  // and their chips line up across a row.
  const int promise = QFontMetrics(promiseFont()).lineSpacing() * 2;
  const int height = kInset + kSymbolRow + kRowGap + QFontMetrics(titleFont()).height() + kRowGap + promise + kRowGap +
                     2 + kChipHeight + kInset;
  // The extra pixel is the room the card rises into on hover.
  return {180, height + 1};
}

// Only the width may shrink. The height stays that of the size hint, as the rows painted don't
// depend on the width.
QSize DirectionCard::minimumSizeHint() const { return {120, sizeHint().height()}; }

void DirectionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Must come before any drawing, so that the whole card shrinks together while pressed.
  scaleAboutCentre(painter, rect(), scale_.value());
  const double lift = ReduceMotion::isOn() ? 0 : hover_.value();
  // The box is one pixel shorter than the widget and slides within it: at rest it leaves the pixel
  // free at the top, at full hover (lift 1) at the bottom. With reduced motion the lift stays 0
  // and only the fill responds to hover.
  const QRectF box = QRectF(rect()).adjusted(0, 1 - lift, 0, -lift);
  const QPalette& pal = palette();
  paintCardBack(painter, box, pal, hover_.value());
  const QColor accent = DesignColor::accent(pal);
  // The accent border and the plain one cross-fade. Halfway, at 0.5, the accent has opacity 0.35
  // and width 1.25 while the plain border is down to 0.03. Near either end the border that has
  // faded out is skipped.
  if (picked_ || pick_.value() > 0.01)
    strokeCard(painter, box, DesignColor::withOpacity(accent, 0.7 * pick_.value()), 1 + 0.5 * pick_.value());
  if (pick_.value() < 0.99)
    strokeCard(painter, box, DesignColor::withOpacity(DesignColor::primary(pal), 0.06 * (1 - pick_.value())), 1);

  const double left = box.left() + kInset;
  const double width = box.width() - 2 * kInset;
  // From here y walks down the rows in the steps that sizeHint() adds up; a changed gap or row has
  // to change in both places.
  double y = box.top() + kInset;
  const QColor symbolColour = picked_ ? accent : DesignColor::secondary(pal);
  painter.drawPixmap(QPointF(left, y + (kSymbolRow - kSymbolSize) / 2.0),
                     symbolOrKin(previewSymbol(direction_.preview), kSymbolSize, symbolColour, devicePixelRatioF()));
  y += kSymbolRow + kRowGap;
  painter.setFont(titleFont());
  painter.setPen(DesignColor::primary(pal));
  const QFontMetrics titleMetrics(titleFont());
  // The title keeps to one line and is cut with an ellipsis, whereas the promise below wraps.
  painter.drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(QString::fromStdString(direction_.title), Qt::ElideRight, int(width)));
  y += titleMetrics.height() + kRowGap;
  painter.setFont(promiseFont());
  painter.setPen(DesignColor::secondary(pal));
  const int promiseHeight = QFontMetrics(promiseFont()).lineSpacing() * 2;
  painter.drawText(QRectF(left, y, width, promiseHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromStdString(direction_.promise));
  y += promiseHeight + kRowGap + 2;
  CardParts::paintChips(painter, QPointF(left, y), chipTexts(), pal);
}

void DirectionCard::enterEvent(QEnterEvent* event) {
  hover_.moveTo(1, Motion::hover, this, [this] { update(); });
  QAbstractButton::enterEvent(event);
}

void DirectionCard::leaveEvent(QEvent* event) {
  hover_.moveTo(0, Motion::hover, this, [this] { update(); });
  QAbstractButton::leaveEvent(event);
}

// ---- SuggestionCard -----------------------------------------------------------------

SuggestionCard::SuggestionCard(HomeSuggestions::Suggestion suggestion, QWidget* parent)
    : QAbstractButton(parent), suggestion_(std::move(suggestion)) {
  setObjectName(QStringLiteral("suggestionCard"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The card paints only the title and detail, so the tooltip is where the full prompt can be
  // read.
  setToolTip(QString::fromStdString(suggestion_.prompt));
  setAccessibleName(QString::fromStdString(suggestion_.title));
  scaleWhilePressed(this, scale_, 0.94);
}

QSize SuggestionCard::sizeHint() const {
  const int text = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(promiseFont()).height();
  // The taller of the 20-high symbol square and the two text lines decides. With lines of 16 and
  // 14, the text takes 16 + 2 + 14 = 32, and the card 32 + 24 = 56.
  return {200, std::max(20, text) + 2 * DirectionCard::kInset};
}

QSize SuggestionCard::minimumSizeHint() const { return {120, sizeHint().height()}; }

void SuggestionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, rect(), scale_.value());
  // Unlike a direction card this one doesn't rise on hover, so it fills the whole widget and its
  // hint has no extra pixel.
  const QRectF box(rect());
  const QPalette& pal = palette();
  paintCardBack(painter, box, pal, hover_.value());
  strokeCard(painter, box, DesignColor::withOpacity(DesignColor::primary(pal), 0.06), 1);
  const double inset = DirectionCard::kInset;
  // The offset of 2 centres the 16-wide symbol in its 20-wide square.
  painter.drawPixmap(QPointF(inset + 2, inset + 2),
                     symbolOrKin(suggestion_.symbol, 16, DesignColor::secondary(pal), devicePixelRatioF()));
  // Text starts at 12 + 20 + 8 = 40, which leaves 200 - 40 - 12 = 148 for it on a card 200 wide.
  const double left = inset + 20 + 8;
  const double width = box.width() - left - inset;
  const QFontMetrics title(titleFont()), detail(promiseFont());
  painter.setFont(titleFont());
  painter.setPen(DesignColor::primary(pal));
  painter.drawText(QRectF(left, inset, width, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   title.elidedText(QString::fromStdString(suggestion_.title), Qt::ElideRight, int(width)));
  painter.setFont(promiseFont());
  painter.setPen(DesignColor::secondary(pal));
  painter.drawText(QRectF(left, inset + title.height() + 2, width, detail.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   detail.elidedText(QString::fromStdString(suggestion_.detail), Qt::ElideRight, int(width)));
}

void SuggestionCard::enterEvent(QEnterEvent* event) {
  hover_.moveTo(1, Motion::hover, this, [this] { update(); });
  QAbstractButton::enterEvent(event);
}

void SuggestionCard::leaveEvent(QEvent* event) {
  hover_.moveTo(0, Motion::hover, this, [this] { update(); });
  QAbstractButton::leaveEvent(event);
}

// ---- CardGrid ------------------------------------------------------------------------

CardGrid::CardGrid(int minimumColumn, QWidget* parent) : QWidget(parent) {
  grid_ = new GalleryGridLayout(GalleryColumns{minimumColumn, kSpacing}, kSpacing, this);
}

void CardGrid::setCards(std::vector<QWidget*> cards) {
  // Every earlier card is discarded, so the new list must not contain any of them. Hiding takes
  // the old card off the screen right away, while deleteLater() puts off its destruction until
  // control is back in the event loop, which lets a card's own click handler replace the cards.
  for (QWidget* old : cards_) {
    grid_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  cards_ = std::move(cards);
  for (QWidget* card : cards_) grid_->addWidget(card);
}

// Answers for any given width, using the column rule the layout itself holds, without resizing the
// widget.
int CardGrid::columns(int width) const { return galleryColumnCount(grid_->columns(), width); }

}  // namespace brevanto
