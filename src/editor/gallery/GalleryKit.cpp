/*
 * Draws one gallery choice as a tile and supplies the plain widgets set around it: a heading, an
 * error line and a scrolling column. A tile's setters store a value and then ask for a repaint, or
 * for a new layout when the height may change; paintEvent draws from those stored values and from
 * the hover, veil and press animations. Measuring and painting both go through tilePictureHeight
 * and the same two fonts, which keeps the height given to the layout in step with what is drawn.
 * The tile decides nothing about a click beyond calling its action.
 */
#include "editor/gallery/GalleryKit.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/MiniSpinner.h"
#include "design/PressScale.h"
#include "design/ScrollAreas.h"
#include "design/Symbols.h"

namespace brevanto {

// ---- columns and the grid --------------------------------------------------------------

double tilePictureHeight(double columnWidth, double aspect) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values;
  // infinity needs the second test. All of these give a square picture instead of a zero, negative
  // or endless height.
  if (!(aspect > 0) || !std::isfinite(aspect)) return columnWidth;
  // A column 320 wide with an aspect of 16:9 gives a picture 180 high.
  return columnWidth / aspect;
}

// ---- the tile --------------------------------------------------------------------------

namespace {

// Used for measuring in textHeight and for drawing in paintEvent; a size changed in only one of
// them would clip the text or leave a gap.
QFont tileTitleFont() { return DesignFont::system(11, QFont::Medium); }
QFont tileSubtitleFont() { return DesignFont::system(10, QFont::Normal); }

}  // namespace

GalleryTile::GalleryTile(QString title, std::optional<QString> subtitle, double aspect, Picture picture,
                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      aspect_(aspect),
      picture_(std::move(picture)),
      action_(std::move(action)) {
  // Makes Qt repaint the widget when the pointer enters or leaves.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth, and the picture would lose its aspect
  // when the column width changes.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  tilePressStyle(this, scale_);
  spinner_ = new MiniSpinner(14, this);
  spinner_->hide();
  connect(this, &QAbstractButton::clicked, this, [this] {
    // An empty std::function throws when called, so a tile made without an action has to be tested
    // for here.
    if (action_ && !busy_) action_();
  });
}

void GalleryTile::setOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  update();
}

void GalleryTile::setBusy(bool busy) {
  // A repeated value returns early, so refreshes that set the same state many times do not start
  // the veil animation again.
  if (busy == busy_) return;
  busy_ = busy;
  // Disabling the button is what stops clicks while the change runs; the test of busy_ in the
  // click handler is a second guard.
  setEnabled(!busy);
  spinner_->setVisible(busy);
  veil_.moveTo(busy ? 1 : 0, Motion::dismiss, this, [this] { update(); });
  update();
}

void GalleryTile::setAspect(double aspect) {
  if (aspect == aspect_) return;
  aspect_ = aspect;
  // The height follows from the aspect, so the layout must ask again; a repaint alone would keep
  // the old cell height.
  updateGeometry();
  update();
}

void GalleryTile::setSubtitle(QString subtitle) {
  // An absent subtitle equals no string, so the first call goes through even with an empty text.
  if (subtitle_ == subtitle) return;
  const bool had = subtitle_.has_value();
  subtitle_ = std::move(subtitle);
  // Only the step from no subtitle to one adds a row of text and so changes the height; later
  // texts are elided to one line and need just a repaint.
  if (!had) updateGeometry();
  update();
}

void GalleryTile::setPicture(Picture picture) {
  picture_ = std::move(picture);
  update();
}

int GalleryTile::textHeight() const {
  int height = QFontMetrics(tileTitleFont()).height();
  if (subtitle_) height += kRowSpacing + QFontMetrics(tileSubtitleFont()).height();
  return height;
}

int GalleryTile::heightForWidth(int width) const {
  // Rounded up so that the text rows still fit below a fractional picture height: 200 wide at 16:9
  // is 112.5, which becomes 113, plus the gap of 4 and the text.
  return int(std::ceil(tilePictureHeight(width, aspect_))) + kRowSpacing + textHeight();
}

QSize GalleryTile::sizeHint() const {
  const int width = kWideGalleryColumns.minimumWidth;
  return {width, heightForWidth(width)};
}

QSize GalleryTile::minimumSizeHint() const { return {40, heightForWidth(40)}; }

QRectF GalleryTile::pictureRect() const { return {0, 0, double(width()), tilePictureHeight(width(), aspect_)}; }

void GalleryTile::resizeEvent(QResizeEvent* event) {
  const QRectF picture = pictureRect();
  // The spinner is a child widget with a position of its own, so it is centred on the picture, not
  // on the whole tile, whenever the size changes.
  spinner_->move(int(picture.center().x() - spinner_->width() / 2.0),
                 int(picture.center().y() - spinner_->height() / 2.0));
  QAbstractButton::resizeEvent(event);
}

void GalleryTile::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  hover_.moveTo(hovered ? 1 : 0, Motion::hover, this, [this] { update(); });
}

void GalleryTile::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QAbstractButton::enterEvent(event);
}

void GalleryTile::leaveEvent(QEvent* event) {
  setHovered(false);
  QAbstractButton::leaveEvent(event);
}

void GalleryTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Applies to everything painted below, text included, so the tile shrinks as one piece when
  // pressed.
  scaleAboutCentre(painter, rect(), scale_.value());
  const QRectF area = pictureRect();
  QPainterPath box;
  box.addRoundedRect(area, kCornerRadius, kCornerRadius);
  // The clip to the rounded box holds for the picture, lift and veil only. The matching restore
  // frees the ring and the text from it, and also undoes painter settings that the picture
  // callback left changed.
  painter.save();
  painter.setClipPath(box);
  if (picture_) picture_(painter, area);
  // Hover lifts the picture a little; a busy tile is not lifted.
  if (const double lift = busy_ ? 0 : brightening(); lift > 0) {
    // Plus adds the grey to each colour channel: a full hover adds 0.04, about 10 of 255, so black
    // areas brighten too.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillRect(area, QColor::fromRgbF(float(lift), float(lift), float(lift)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (const double veil = veilOpacity(); veil > 0) painter.fillRect(area, QColor::fromRgbF(0, 0, 0, float(veil)));
  painter.restore();

  if (isOn_) {
    painter.setPen(QPen(DesignColor::accent(palette()), 2));
    // A pen 2 wide straddles its path, so the path is moved in by 1 and its radius cut from 8 to
    // 7; the ring then stays inside the picture's edge.
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
  } else {
    // The outline goes from 0.10 opacity at rest to 0.28 at full hover.
    const double opacity = 0.10 + 0.18 * hover_.value();
    painter.setPen(QPen(DesignColor::withOpacity(DesignColor::primary(palette()), opacity), 1));
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
  }

  double y = area.bottom() + kRowSpacing;
  painter.setPen(DesignColor::primary(palette()));
  painter.setFont(tileTitleFont());
  const QFontMetrics titleMetrics(tileTitleFont());
  painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(title_, Qt::ElideRight, width()));
  if (subtitle_) {
    y += titleMetrics.height() + kRowSpacing;
    const QFontMetrics metrics(tileSubtitleFont());
    painter.setPen(DesignColor::secondary(palette()));
    painter.setFont(tileSubtitleFont());
    painter.drawText(QRectF(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(*subtitle_, Qt::ElideRight, width()));
  }
}

// ---- header, error line, scroll --------------------------------------------------------

SectionHeader::SectionHeader(const QString& title, const std::optional<QString>& detail, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  title_ = new QLabel(title);
  title_->setObjectName(QStringLiteral("sectionTitle"));
  title_->setFont(DesignFont::system(12, QFont::DemiBold));
  column->addWidget(title_);
  // Without a detail no label is made and detailLabel() stays null, so a caller that means to
  // change the text later must pass one here.
  if (detail) {
    detail_ = new QLabel(*detail);
    detail_->setObjectName(QStringLiteral("sectionDetail"));
    detail_->setFont(DesignFont::system(11, QFont::Normal));
    detail_->setWordWrap(true);
    QPalette p = detail_->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    detail_->setPalette(p);
    column->addWidget(detail_);
  }
}

namespace {

QColor orange() { return QColor::fromRgbF(1.0f, 0.58f, 0.0f); }

}  // namespace

ErrorLine::ErrorLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("errorLine"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  auto* symbol = new QLabel;
  symbol->setPixmap(Symbols::pixmap("exclamationmark.triangle", 12, orange(), devicePixelRatioF()));
  // Aligned to the top so that the triangle stays beside the first line when the message wraps.
  row->addWidget(symbol, 0, Qt::AlignTop);
  text_ = new QLabel;
  text_->setFont(DesignFont::system(11, QFont::Normal));
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette p = text_->palette();
  p.setColor(QPalette::WindowText, orange());
  text_->setPalette(p);
  row->addWidget(text_, 1);
}

void ErrorLine::setText(const QString& text) { text_->setText(text); }
QString ErrorLine::text() const { return text_->text(); }

GalleryScroll::GalleryScroll(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  area_ = new ClearScrollArea(Qt::Vertical);
  // Lets the body take the width of the viewport, which the grids inside need in order to share
  // out their columns.
  area_->setWidgetResizable(true);
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* body = new QWidget;
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(16);
  // The stretch takes up spare height below the content, so a short section stays at the top.
  column_->addStretch(1);
  area_->setWidget(body);
  outer->addWidget(area_);
}

// Inserted before the closing stretch, which must remain last: the first content goes to index 0,
// the second to index 1. The layout gives the widget a parent, so the column owns it from here on.
void GalleryScroll::addContent(QWidget* content) { column_->insertWidget(column_->count() - 1, content); }

}  // namespace brevanto
