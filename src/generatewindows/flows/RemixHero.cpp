/*
 * Draws the Remix banner and builds the token note, two views that report a click through a
 * function passed in and do nothing when it is empty. The banner is painted by hand at a fixed
 * height: sizeHint() adds up the same rows that paintEvent() steps through, so the two have to
 * change together. Pointer events move border_ between two opacities, and its progress repaints
 * the outline. The note is made of labels and a button, and paints only its tinted background
 * itself.
 */
#include "generatewindows/flows/RemixHero.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "generatewindows/views/GeneratePress.h"

namespace brevanto {

namespace {

QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

}  // namespace

// The estimate goes in as it stands, so it has to bring its own units: "2 min" reads "about 2 min
// once the GPU is up".
std::string RemixHero::passLine(const std::string& estimate) {
  return "A pass of 4.8 s \u00B7 about " + estimate + " once the GPU is up";
}

RemixHero::RemixHero(std::string estimate, std::function<void()> open, QWidget* parent)
    : QAbstractButton(parent), estimate_(std::move(estimate)), open_(std::move(open)) {
  setAccessibleName(kAccessibleName);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
  GeneratePress::follow(this, press_);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (open_) open_();
  });
}

QSize RemixHero::sizeHint() const { return {600, 24 + 34 + 4 + 18 + 4 + 16 + 24}; }

// hovering_ flips at once, and borderOpacity() with it, while the painted border gets there by
// animation. The 0.5 here and the 0.2 in leaveEvent() have to stay the numbers borderOpacity()
// returns.
void RemixHero::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  border_.moveTo(
      0.5, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::enterEvent(event);
}

void RemixHero::leaveEvent(QEvent* event) {
  hovering_ = false;
  border_.moveTo(
      0.2, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::leaveEvent(event);
}

bool RemixHero::hitButton(const QPoint& pos) const { return rounded(QRectF(rect()), 20).contains(pos); }

void RemixHero::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  GeneratePress::apply(painter, rect(), press_);
  // Half of the 1 px outline comes off each side, so the stroke drawn at the end is not clipped by
  // the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPalette& colours = palette();
  painter.fillPath(rounded(box, 20), DesignColor::isDark(colours) ? colours.color(QPalette::Window).lighter(125)
                                                                  : colours.color(QPalette::Window).darker(106));
  const QColor accent = DesignColor::accent(colours);
  const qreal ratio = devicePixelRatioF();
  const QRect inner = rect().adjusted(24, 24, -24, -24);
  QPixmap figure = Symbols::pixmap("person.crop.rectangle.badge.plus", 40, accent, ratio);
  if (figure.isNull()) figure = Symbols::pixmap("person.crop.rectangle", 40, accent, ratio);
  painter.drawPixmap(QRect(inner.left() + 16, inner.center().y() - 20, 40, 40), figure);
  // The figure's column is 72 wide, 16 + 40 + 16, with 24 after it, so the text starts at 120. In
  // a banner 600 wide the text gets 415 and ends 25 before the arrow.
  const int x = inner.left() + 72 + 24;
  const int width = inner.right() - 40 - x;
  int y = inner.top();
  painter.setPen(DesignColor::primary(colours));
  painter.setFont(DesignFont::title());
  painter.drawText(QRect(x, y, width, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Remix"));
  y += 34 + 4;
  painter.setPen(DesignColor::secondary(colours));
  painter.setFont(DesignFont::body());
  painter.drawText(QRect(x, y, width, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kLine));
  y += 18 + 4;
  painter.setPen(DesignColor::tertiary(colours));
  painter.setFont(DesignFont::digits(11, QFont::Normal));
  painter.drawText(QRect(x, y, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(passLine(estimate_)));
  painter.drawPixmap(QRect(inner.right() - 15, inner.center().y() - 8, 15, 15),
                     Symbols::pixmap("arrow.right", 15, DesignColor::secondary(colours), ratio));
  painter.setPen(QPen(DesignColor::withOpacity(accent, border_.value()), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rounded(box, 20));
}

// Only 1 takes the singular, in noun and verb alike; 0 gives "0 flows make video with its own
// sound".
std::string TokenNote::headline(long long count) {
  if (count == 1) return "1 flow makes video with its own sound";
  return std::to_string(count) + " flows make video with its own sound";
}

TokenNote::TokenNote(long long count, std::function<void()> addToken, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  auto* icon = new QLabel;
  icon->setFixedWidth(20);
  icon->setPixmap(Symbols::pixmap("speaker.wave.2.fill", 13, DesignColor::accent(palette()), devicePixelRatioF()));
  row->addWidget(icon);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  lines->addWidget(plainTextLabel(QString::fromStdString(headline(count)), DesignFont::system(13, QFont::Medium),
                                  DesignColor::primary(palette())));
  lines->addWidget(
      plainTextLabel(QString::fromUtf8(kDetail), DesignFont::caption(), DesignColor::secondary(palette())));
  row->addLayout(lines);
  row->addStretch(1);
  auto* button = new BVButton(QStringLiteral("Add token\u2026"), BVButtonStyle::Kind::secondary);
  // The function moves into the connection, which owns it from here on, so the parameter must not
  // be used below.
  connect(button, &QAbstractButton::clicked, this, [addToken = std::move(addToken)] {
    if (addToken) addToken();
  });
  row->addWidget(button);
}

void TokenNote::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A parent paints before its children, so the tint lies under the labels and the button.
  painter.fillPath(rounded(QRectF(rect()), 14), DesignColor::withOpacity(DesignColor::accent(palette()), 0.06));
}

}  // namespace brevanto
