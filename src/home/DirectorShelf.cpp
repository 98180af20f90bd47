/*
 * Paints the director's format cards and the rows of recent shoots, and records which of them the
 * person opened. The shelf builds the cards once from the catalog, while showShoots() rebuilds the
 * rows from DirectorModel when the list changes and when the shelf is shown. A click on a card or
 * row goes to present(), which stores a Start with the kind and id and emits presentedChanged;
 * close() clears it. Both kinds of button paint themselves, reading eased hover and press values
 * that ask for a repaint as they move.
 */
#include "home/DirectorShelf.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "director/DirectorModel.h"
#include "home/HomeBrief.h"
#include "home/HomeCards.h"
#include "model/directions/ShotSpec.h"

namespace brevanto {

namespace {

constexpr int kInset = 12;
constexpr int kLineGap = 3;
constexpr int kCardWidth = 200;
using CardParts::kChipHeight;
using CardParts::lineFont;
using CardParts::titleFont;

// Tries the PNG first and then the JPEG. Without a folder, a name or a readable file the result is
// a null image, for which FormatCard paints a gradient.
QImage pictureOf(const std::filesystem::path& folder, const std::string& still) {
  if (folder.empty() || still.empty()) return {};
  for (const char* extension : {".png", ".jpg"}) {
    // QImage reports a missing or undecodable file as a null image and does not throw, so the loop
    // just goes on to the next extension.
    QImage image(QString::fromStdString((folder / (still + extension)).string()));
    if (!image.isNull()) return image;
  }
  return {};
}

QLabel* caption(const char* text, QFont::Weight weight, const QColor& colour) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setFont(DesignFont::system(11, weight));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

// ---- FormatCard ---------------------------------------------------------------------

FormatCard::FormatCard(Direction format, QImage picture, QWidget* parent)
    : QAbstractButton(parent), format_(std::move(format)), picture_(std::move(picture)) {
  setObjectName(QStringLiteral("formatCard"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt's layouts ask a widget for heightForWidth() when its size policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setToolTip(QString::fromStdString(format_.promise));
  setAccessibleName(QString::fromStdString(format_.title));
  scaleWhilePressed(this, scale_, 0.97);
}

std::string FormatCard::subtitle() const { return format_.director ? format_.director->tagline : format_.promise; }

std::vector<std::string> FormatCard::chipTexts() const {
  // The first listed aspect stands for the format, and a format that lists none is shown as 16:9.
  std::vector<std::string> out{HomeLength::durationText(format_.defaultDurationS),
                               format_.aspect.empty() ? std::string("16:9") : format_.aspect.front()};
  if (format_.director) {
    const std::int64_t cameras = format_.director->minCameras;
    // Counts of 0 and 1 both read "1 camera"; a count of 3 reads "3 cameras".
    out.push_back(cameras < 2 ? std::string("1 camera") : std::to_string(cameras) + " cameras");
  }
  return out;
}

// Adds up the same steps that paintEvent() takes below the picture: inset, title, gap, line, gap
// and 2 more, chips, inset. A change to one needs the same change in the other, or the chips run
// over the edge or the picture loses its shape.
int FormatCard::textHeight() {
  return kInset + QFontMetrics(titleFont()).height() + kLineGap + QFontMetrics(lineFont()).height() + kLineGap + 2 +
         kChipHeight + kInset;
}

// At a width of 200 the picture gets 112, as the division drops the half. The extra 1 is the pixel
// paintEvent() keeps free for the card to rise into on hover.
int FormatCard::heightForWidth(int width) const { return width * 9 / 16 + textHeight() + 1; }

QSize FormatCard::sizeHint() const { return {kCardWidth, heightForWidth(kCardWidth)}; }

QSize FormatCard::minimumSizeHint() const { return {kCardWidth, sizeHint().height()}; }

void FormatCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  scaleAboutCentre(painter, rect(), scale_.value());
  const double hover = hover_.value();
  const double lift = ReduceMotion::isOn() ? 0 : hover;
  // Slides the card up one pixel without changing its height: at rest it leaves the top pixel
  // free, under full hover the bottom one. With reduced motion it stays down, and hovering shows
  // in the colours alone.
  const QRectF box = QRectF(rect()).adjusted(0, 1 - lift, 0, -lift);
  const QPalette& pal = palette();
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(shape, DesignColor::withOpacity(DesignColor::quaternary(pal), 0.35 + 0.25 * hover));

  // The picture, 16:9 across the top, its top corners rounded with the card's.
  // The picture takes what the text leaves, 16:9 when the card has its own height.
  const QRectF pictureBox(box.left(), box.top(), box.width(), std::max(0.0, box.height() - textHeight()));
  // The clip below must not reach the text and chips; restore() lifts it after the picture.
  painter.save();
  QPainterPath top;
  // Reaches one radius below the picture so that the lower rounded corners fall outside it.
  // Intersected with the plain box, just the top corners stay round.
  top.addRoundedRect(pictureBox.adjusted(0, 0, 0, kRadius), kRadius, kRadius);
  QPainterPath clip;
  clip.addRect(pictureBox);
  painter.setClipPath(top.intersected(clip));
  if (!picture_.isNull()) {
    // Filled at 16:9: the picture is cut to the box's shape, never squeezed.
    const QSizeF cut = QSizeF(pictureBox.size()).scaled(picture_.size(), Qt::KeepAspectRatio);
    // Takes the middle of the picture. For a box of 200 by 112 and a picture of 1600 by 1200, the
    // cut is 1600 by 896 and starts 152 down.
    const QRectF from((picture_.width() - cut.width()) / 2, (picture_.height() - cut.height()) / 2, cut.width(),
                      cut.height());
    painter.drawImage(pictureBox, picture_, from);
  } else {
    // No picture: the accent in a soft fall with the format's film mark.
    QLinearGradient fall(pictureBox.topLeft(), pictureBox.bottomRight());
    const QColor accent = DesignColor::accent(pal);
    fall.setColorAt(0, DesignColor::withOpacity(accent, 0.55));
    fall.setColorAt(1, DesignColor::withOpacity(accent, 0.18));
    painter.fillRect(pictureBox, fall);
    const int mark = 28;
    painter.drawPixmap(QPointF(pictureBox.center().x() - mark / 2.0, pictureBox.center().y() - mark / 2.0),
                       Symbols::pixmap("film", mark, DesignColor::withOpacity(Qt::white, 0.85), devicePixelRatioF()));
  }
  // A faint white veil over the picture, drawn while the clip still holds so that it follows the
  // round corners.
  if (hover > 0) painter.fillRect(pictureBox, DesignColor::withOpacity(Qt::white, 0.04 * hover));
  painter.restore();

  const double left = box.left() + kInset;
  const double width = box.width() - 2 * kInset;
  // pictureBox is a QRectF, whose bottom is the exact lower edge, so the text starts one inset
  // below the picture.
  double y = pictureBox.bottom() + kInset;
  const QFontMetrics titleMetrics(titleFont());
  painter.setFont(titleFont());
  painter.setPen(DesignColor::primary(pal));
  painter.drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(QString::fromStdString(format_.title), Qt::ElideRight, int(width)));
  y += titleMetrics.height() + kLineGap;
  const QFontMetrics lineMetrics(lineFont());
  painter.setFont(lineFont());
  painter.setPen(DesignColor::secondary(pal));
  painter.drawText(QRectF(left, y, width, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(QString::fromStdString(subtitle()), Qt::ElideRight, int(width)));
  // The 2 is the same one that textHeight() counts before the chips.
  y += lineMetrics.height() + kLineGap + 2;
  CardParts::paintChips(painter, QPointF(left, y), chipTexts(), pal);

  // Pulled in by half the pen's width, so the 1 wide line lies wholly inside the card and is not
  // cut at the widget's edge. The radius shrinks by the same half to stay parallel to the fill.
  const QRectF inside = box.adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath border;
  border.addRoundedRect(inside, kRadius - 0.5, kRadius - 0.5);
  painter.setClipping(false);
  painter.setPen(QPen(DesignColor::withOpacity(DesignColor::primary(pal), 0.07), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(border);
}

void FormatCard::enterEvent(QEnterEvent* event) {
  // Each step of the movement asks for a repaint, and paintEvent() picks up the value then.
  // leaveEvent() sends the same value back, so a pointer that just passes over turns it round
  // midway.
  hover_.moveTo(1, Motion::hover, this, [this] { update(); });
  QAbstractButton::enterEvent(event);
}

void FormatCard::leaveEvent(QEvent* event) {
  hover_.moveTo(0, Motion::hover, this, [this] { update(); });
  QAbstractButton::leaveEvent(event);
}

// ---- ShootRow -----------------------------------------------------------------------

ShootRow::ShootRow(Shoot shoot, QWidget* parent) : QAbstractButton(parent), shoot_(std::move(shoot)) {
  setObjectName(QStringLiteral("shootRow"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QString::fromStdString(shoot_.title));
  scaleWhilePressed(this, scale_, 0.98);
  // The time since the change keeps counting while the row shows.
  auto* tick = new QTimer(this);
  // A minute is the smallest step sinceText() counts after "just now". The timer is a child of the
  // row and ends with it.
  tick->setInterval(60'000);
  connect(tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  tick->start();
}

std::string ShootRow::summary() const {
  return std::to_string(shoot_.shots.size()) + " shots · " + HomeLength::durationText(shoot_.seconds) + " · " +
         shoot_.aspect;
}

// Whole units, rounded down: 13 days read "1 week ago", 29 days "4 weeks ago", 364 days "12 months
// ago" and 400 days "1 year ago". A time in the future gives negative seconds, which also read
// "just now".
std::string ShootRow::sinceText(std::chrono::system_clock::duration since) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (seconds < 60) return "just now";
  const auto minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + " min ago";
  const auto hours = minutes / 60;
  if (hours < 24) return std::to_string(hours) + " h ago";
  const auto days = hours / 24;
  if (days < 7) return std::to_string(days) + (days == 1 ? " day ago" : " days ago");
  if (days < 30) return std::to_string(days / 7) + (days / 7 == 1 ? " week ago" : " weeks ago");
  if (days < 365) return std::to_string(days / 30) + (days / 30 == 1 ? " month ago" : " months ago");
  return std::to_string(days / 365) + (days / 365 == 1 ? " year ago" : " years ago");
}

QSize ShootRow::sizeHint() const { return {240, kHeight}; }

void ShootRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, rect(), scale_.value());
  const QPalette& pal = palette();
  const QRectF box = rect();
  QPainterPath shape;
  shape.addRoundedRect(box, 8, 8);
  painter.fillPath(shape, DesignColor::withOpacity(DesignColor::primary(pal), 0.03 + 0.03 * hover_.value()));

  double left = box.left() + 12;
  double right = box.right() - 12;
  const int symbol = 16;
  // The symbol of 16 is centred in a column 18 wide; with the 12 inset and a gap of 8, the title
  // starts at 38.
  painter.drawPixmap(QPointF(left + (18 - symbol) / 2.0, box.center().y() - symbol / 2.0),
                     Symbols::pixmap("film.stack", symbol, DesignColor::secondary(pal), devicePixelRatioF()));
  left += 18 + 8;

  // The row is filled from the right: first the age, then the summary, each moving the right limit
  // in by its width and a gap of 8. The title takes what remains, so it is the part that gets
  // shortened.
  const QString since = QString::fromStdString(sinceText(std::chrono::system_clock::now() - shoot_.updated));
  const QFontMetrics small(lineFont());
  painter.setFont(lineFont());
  painter.setPen(DesignColor::tertiary(pal));
  const int sinceWidth = small.horizontalAdvance(since);
  painter.drawText(QRectF(right - sinceWidth, box.top(), sinceWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                   since);
  right -= sinceWidth + 8;
  const QString line = QString::fromStdString(summary());
  const QFont digits = DesignFont::digits(11, QFont::Normal);
  const int lineWidth = QFontMetrics(digits).horizontalAdvance(line);
  painter.setFont(digits);
  painter.setPen(DesignColor::secondary(pal));
  painter.drawText(QRectF(right - lineWidth, box.top(), lineWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                   line);
  right -= lineWidth + 8;
  const QFontMetrics body(DesignFont::body());
  painter.setFont(DesignFont::body());
  painter.setPen(DesignColor::primary(pal));
  // On a very narrow row the right limit can pass the left one, so the width is held at 0 or more
  // for both the box and the shortening.
  painter.drawText(
      QRectF(left, box.top(), std::max(0.0, right - left), box.height()), Qt::AlignLeft | Qt::AlignVCenter,
      body.elidedText(QString::fromStdString(shoot_.title), Qt::ElideRight, int(std::max(0.0, right - left))));
}

void ShootRow::enterEvent(QEnterEvent* event) {
  hover_.moveTo(1, Motion::hover, this, [this] { update(); });
  QAbstractButton::enterEvent(event);
}

void ShootRow::leaveEvent(QEvent* event) {
  hover_.moveTo(0, Motion::hover, this, [this] { update(); });
  QAbstractButton::leaveEvent(event);
}

// ---- DirectorShelf ------------------------------------------------------------------

DirectorShelf::DirectorShelf(DirectorModel& director, std::filesystem::path pictures, QWidget* parent)
    : QWidget(parent), director_(director) {
  setObjectName(QStringLiteral("directorShelf"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(caption(kTitle, QFont::DemiBold, DesignColor::secondary(palette())), 0, Qt::AlignBaseline);
  header->addWidget(caption(kLine, QFont::Normal, DesignColor::tertiary(palette())), 0, Qt::AlignBaseline);
  header->addStretch(1);
  column->addLayout(header);

  auto* grid = new CardGrid(kCardWidth);
  grid->setObjectName(QStringLiteral("formatGrid"));
  std::vector<QWidget*> cards;
  for (Direction& format : DirectorInfo::catalog()) {
    // Copied out first, because the next line moves the format into its card.
    const std::string still = format.director ? format.director->still : std::string();
    auto* card = new FormatCard(std::move(format), pictureOf(pictures, still));
    // Keeps the card's pointer and reads the id at the click, since the format now belongs to the
    // card.
    connect(card, &QAbstractButton::clicked, this, [this, card] { present({Start::Kind::format, card->format().id}); });
    cards_.push_back(card);
    cards.push_back(card);
  }
  grid->setCards(std::move(cards));
  column->addWidget(grid);

  // The title and the rows sit in one widget, so that hiding it when there are no shoots takes the
  // heading away too.
  shoots_ = new QWidget;
  shoots_->setObjectName(QStringLiteral("directorShoots"));
  shootsColumn_ = new QVBoxLayout(shoots_);
  shootsColumn_->setContentsMargins(0, 8, 0, 0);
  shootsColumn_->setSpacing(4);
  shootsColumn_->addWidget(caption(kShootsTitle, QFont::DemiBold, DesignColor::secondary(palette())));
  column->addWidget(shoots_);
  column->addStretch(1);
  connect(&director_, &DirectorModel::shootsChanged, this, &DirectorShelf::showShoots);
  // The signal reports later changes; this call shows the shoots the model already holds.
  showShoots();
}

void DirectorShelf::reload() {
  // When the list does differ, shootsChanged has already rebuilt the rows by the time the next
  // line does so again; showShoots() can run any number of times.
  director_.reload();
  showShoots();  // the model announces only a list that differs
}

void DirectorShelf::present(Start start) {
  // Stored before the signal, so that a slot reading the shelf sees the new start. Presenting the
  // same one again emits again.
  presented_ = std::move(start);
  emit presentedChanged();
}

void DirectorShelf::close() {
  // Closing with nothing presented emits nothing, so a slot on presentedChanged may call close()
  // without looping.
  if (!presented_) return;
  presented_.reset();
  emit presentedChanged();
}

bool DirectorShelf::showsShoots() const { return !rows_.empty(); }

void DirectorShelf::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The shelf reads the shoots again each time it appears, so changes made while it was hidden
  // show up.
  reload();
}

void DirectorShelf::showShoots() {
  // deleteLater() and not delete, as this can run from within a row's own click, and destroying
  // the sender there would leave Qt working on a dead object. Clearing rows_ at once keeps the old
  // rows out of showsShoots().
  for (ShootRow* row : rows_) row->deleteLater();
  rows_.clear();
  const auto& shoots = director_.shoots();
  // Shows at most kShownShoots rows, in the model's order, and fewer when the list is shorter.
  for (std::size_t i = 0; i < std::min(kShownShoots, shoots.size()); ++i) {
    auto* row = new ShootRow(shoots[i]);
    connect(row, &QAbstractButton::clicked, this, [this, row] { present({Start::Kind::shoot, row->shoot().id}); });
    shootsColumn_->addWidget(row);
    rows_.push_back(row);
  }
  shoots_->setVisible(!rows_.empty());
}

}  // namespace brevanto
