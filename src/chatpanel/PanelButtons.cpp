/*
 * Paints three small controls by hand instead of through the widget style. The two buttons share a
 * pattern: the constructor ties a scale value to the pressed state, and the paint handler applies
 * it before drawing anything, so the whole face shrinks together. The chip settles its preview and
 * label once, in its constructor, and fixes its width from them. Its size hint, the place of its
 * remove button and its painting add up the same spacing constants, so these three have to change
 * together.
 */
#include "chatpanel/PanelButtons.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "assistant/chat/ChatAttachment.h"
#include "chatpanel/ComposerChip.h"
#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "picture/qt/Thumbnails.h"

namespace brevanto {

// ---- suggestion tile -----------------------------------------------------------------

SuggestionButton::SuggestionButton(const QString& text, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Tells layouts that the height depends on the width, so the tile can grow taller when a narrow
  // panel wraps its text.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  scaleWhilePressed(this, scale_, 0.97);
}

QSize SuggestionButton::sizeHint() const {
  // Measures the text as a single line; wrapping is taken into account only in heightForWidth.
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

int SuggestionButton::heightForWidth(int width) const {
  // The height of 10000 is just a generous bound for the wrapped text. The width stays at 1 or
  // more, because a tile narrower than its 24 pixels of padding would give a negative one.
  const QRect bounds = QFontMetrics(font()).boundingRect(
      QRect(0, 0, std::max(1, width - 2 * kHorizontalPadding), 10000), Qt::TextWordWrap, text());
  return bounds.height() + 2 * kVerticalPadding;
}

void SuggestionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, rect(), scale_.value());
  QPainterPath tile;
  tile.addRoundedRect(QRectF(rect()), 8, 8);
  QColor fill = DesignColor::withOpacity(DesignColor::quaternary(palette()), isDown() ? 0.9 : 0.5);
  // The quaternary level alone is too faint a tile on the panel's background.
  fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2.2f));
  painter.fillPath(tile, fill);
  if (hasFocus()) {
    painter.setPen(QPen(DesignColor::withOpacity(DesignColor::accent(palette()), 0.8), 1.5));
    painter.drawPath(tile);
  }
  // The focus outline leaves its own pen behind, so the text colour has to be set after it.
  painter.setPen(DesignColor::primary(palette()));
  painter.setFont(font());
  painter.drawText(rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
}

// ---- send button ---------------------------------------------------------------------

SendButton::SendButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  scaleWhilePressed(this, scale_, 0.94);
  // Starts from another face so that the next call takes effect: setFace ignores an unchanged
  // face, and the field's default is already the disabled one.
  face_ = ComposerActions::SendButton::send;
  setFace(ComposerActions::SendButton::sendDisabled);
}

// Changes the icon, tooltip, accessible name and enabled state together. An unchanged face returns
// at once, so callers may repeat the call freely.
void SendButton::setFace(ComposerActions::SendButton face) {
  if (face == face_) return;
  face_ = face;
  using Face = ComposerActions::SendButton;
  setEnabled(face != Face::sendDisabled);
  setToolTip(QString::fromUtf8(face == Face::stop ? kStopTip : face == Face::steer ? kSteerTip : kSendTip));
  setAccessibleName(QString::fromUtf8(face == Face::stop ? "Stop" : face == Face::steer ? "Steer" : "Send"));
  update();
}

void SendButton::paintEvent(QPaintEvent*) {
  using Face = ComposerActions::SendButton;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, rect(), scale_.value());
  const QPalette& colours = palette();
  QColor fill, ink;
  const char* symbol = "arrow.up";
  int size = 13;
  switch (face_) {
    case Face::stop:
      fill = DesignColor::primary(colours);
      ink = colours.color(QPalette::Window);
      symbol = "stop.fill";
      size = 10;
      break;
    case Face::steer:
      fill = DesignColor::accent(colours);
      ink = Qt::white;
      symbol = "arrow.turn.down.right";
      break;
    case Face::send:
      fill = DesignColor::accent(colours);
      ink = Qt::white;
      break;
    case Face::sendDisabled:
      fill = DesignColor::withOpacity(DesignColor::primary(colours), 0.12);
      ink = DesignColor::secondary(colours);
      break;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // The inset of half a pixel keeps the antialiased edge inside the widget.
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DesignColor::withOpacity(DesignColor::accent(colours), 0.6), 2));
    // A pen 2 wide is centred on its outline, so an inset of 1 keeps the whole ring visible.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  // The art is stroked thin; a heavier weight is drawn by one more pass a hair off.
  const QPixmap art = Symbols::pixmap(symbol, size, ink, devicePixelRatioF());
  // Centred by logical size: in a side of 26, a symbol of 13 starts at 6.5 and the stop symbol of
  // 10 at 8.
  const QPointF at((width() - size) / 2.0, (height() - size) / 2.0);
  painter.drawPixmap(at, art);
  if (face_ != Face::stop) painter.drawPixmap(at + QPointF(0.4, 0), art);
}

// ---- attachment chip -----------------------------------------------------------------

namespace {

constexpr int kChipLeft = 8;
constexpr int kChipRight = 4;
constexpr int kChipGap = 4;
constexpr int kRemoveSide = 14;

std::string kindSymbol(const std::filesystem::path& file) {
  const auto kind = ChatAttachment::kindOf(file);
  if (kind == ChatAttachment::Kind::audio) return "waveform";
  if (kind == ChatAttachment::Kind::video) return "film";
  return "photo";
}

}  // namespace

// file_ is declared before symbol_, so it is already set when kindSymbol reads it. The parameter
// has been moved from by then and must not be used in the body.
AttachmentChip::AttachmentChip(std::filesystem::path file, const QString& label, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), symbol_(kindSymbol(file_)) {
  setFont(DesignFont::caption());
  setFixedHeight(kHeight);
  setToolTip(QString::fromStdString(file_.string()));
  shownLabel_ = label.isEmpty() ? QString::fromStdString(file_.filename().string()) : label;
  // Only images are asked for a preview. If the thumbnail comes back null, the chip falls back to
  // the symbol, both in its width and in its painting.
  if (ChatAttachment::kindOf(file_) == ChatAttachment::Kind::image)
    thumbnail_ = picture::thumbnailImage(file_, kThumbnailPixels);
  remove_ = new PressButton("xmark", 8, kRemoveSide, this);
  remove_->setToolTip(QStringLiteral("Remove"));
  remove_->setAccessibleName(QStringLiteral("Remove"));
  remove_->setFocusPolicy(Qt::StrongFocus);
  // The chip only reports the request; taking it out of the strip is left to whoever listens.
  connect(remove_, &QAbstractButton::clicked, this, [this] { emit removeRequested(file_); });
  // Has to come last: the width depends on the font, the label and the presence of a thumbnail,
  // all settled above.
  setFixedWidth(sizeHint().width());
}

QSize AttachmentChip::sizeHint() const {
  const QFontMetrics metrics(font());
  const int preview = showsThumbnail() ? kPreviewSize.width() : 12;
  const int label = std::min(kLabelWidth, metrics.horizontalAdvance(shownLabel_));
  // For an image with a long label this is 8 + 26 + 4 + 140 + 4 + 14 + 4 = 200.
  return {kChipLeft + preview + kChipGap + label + kChipGap + kRemoveSide + kChipRight, kHeight};
}

void AttachmentChip::resizeEvent(QResizeEvent*) {
  remove_->move(width() - kChipRight - kRemoveSide, (height() - kRemoveSide) / 2);
}

void AttachmentChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  painter.fillPath(capsule, DesignColor::withOpacity(DesignColor::primary(palette()), 0.07));
  int x = kChipLeft;
  if (showsThumbnail()) {
    const QRectF frame(x, (height() - kPreviewSize.height()) / 2.0, kPreviewSize.width(), kPreviewSize.height());
    // Cropped to the frame: the picture fills it, its centre kept.
    const QSizeF filled = QSizeF(thumbnail_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    QPainterPath clip;
    clip.addRoundedRect(frame, 3, 3);
    // The clip has to end before the label is drawn, or the text would be cut to the preview's
    // frame.
    painter.save();
    painter.setClipPath(clip);
    // A square thumbnail is scaled to 26 by 26 here, so 4 pixels above and 4 below the frame are
    // clipped away.
    painter.drawImage(QRectF(frame.center().x() - filled.width() / 2, frame.center().y() - filled.height() / 2,
                             filled.width(), filled.height()),
                      thumbnail_);
    painter.restore();
    x += kPreviewSize.width();
  } else {
    painter.drawPixmap(QPointF(x, (height() - 12) / 2.0),
                       Symbols::pixmap(symbol_, 12, DesignColor::secondary(palette()), devicePixelRatioF()));
    x += 12;
  }
  x += kChipGap;
  const QFontMetrics metrics(font());
  // At the width from sizeHint this equals the label's measured width, up to 140. A longer label
  // loses its middle, which keeps the end of a file name readable.
  const int room = width() - x - kChipGap - kRemoveSide - kChipRight;
  painter.setPen(DesignColor::primary(palette()));
  painter.setFont(font());
  painter.drawText(QRect(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(shownLabel_, Qt::ElideMiddle, room));
}

}  // namespace brevanto
