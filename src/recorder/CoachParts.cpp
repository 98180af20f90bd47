/*
 * Draws and measures the widgets that present a camera setup: a selectable recipe row, a camera's
 * preview tile and a diagram of where the devices stand. Each widget keeps its own copy of its
 * data and paints from it, and a change through a setter asks for a repaint, and for a new layout
 * where the size may differ. Geometry and wording sit in small functions apart from the painting,
 * and the row's measuring and drawing share fonts and widths, so the space reserved fits the text
 * drawn.
 */
#include "recorder/CoachParts.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Used both to measure and to draw the summary; with two different fonts the row's height would no
// longer fit its text.
QFont summaryFont() { return DesignFont::system(11, QFont::Normal); }

}  // namespace

QColor coachYellow() { return QColor(255, 204, 0); }

// ---- recipe row ----

std::string_view RecipeRow::symbolName(std::string_view id) {
  // Identifiers are matched exactly; one that isn't listed gets the plain video symbol.
  if (id == "monitor-tripod") return "web.camera";
  if (id == "talking-head") return "person.crop.square";
  if (id == "wide-tight") return "rectangle.split.2x1";
  if (id == "hands") return "hand.raised";
  if (id == "screen-demo") return "rectangle.on.rectangle";
  if (id == "vertical") return "iphone";
  return "video";
}

RecipeRow::RecipeRow(SetupRecipe recipe, bool isSelected, std::function<void()> select, QWidget* parent)
    : QAbstractButton(parent), recipe_(std::move(recipe)), selected_(isSelected), select_(std::move(select)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Checked stands for selected to assistive technology; a click only asks to select.
  setCheckable(true);
  setChecked(selected_);
  // The parameter has been moved from by now, so the member is read. The button's text is also
  // what heightForWidth measures and paintEvent draws.
  setText(qtext(recipe_.title));
  setAccessibleName(qtext(recipe_.title));
  setAccessibleDescription(qtext(recipe_.summary));
  tilePressStyle(this, press_);
  // The row is the connection's context, so the connection ends with it. The callback may be
  // empty, in which case a click does nothing more.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (select_) select_();
  });
}

void RecipeRow::setSelected(bool selected) {
  // Returning early saves a layout pass when the state is already right.
  if (selected == selected_) return;
  selected_ = selected;
  setChecked(selected);
  // A selected row also shows its summary and has a bolder title that may wrap sooner, so its
  // height changes and the layout has to ask again.
  updateGeometry();
  update();
}

QFont RecipeRow::titleFont() const { return DesignFont::system(12, selected_ ? QFont::DemiBold : QFont::Normal); }

int RecipeRow::textWidth(int width) const {
  // What remains beside the two side paddings, the symbol and its gap. The floor of 40 keeps a
  // very narrow row from wrapping its text to a zero or negative width.
  return std::max(40, width - 2 * kHorizontalPadding - kSymbolSize - kSpacing);
}

int RecipeRow::heightForWidth(int width) const {
  const int w = textWidth(width);
  // The height of 10,000 is just room enough for any wrapping; the returned rectangle has the
  // height really used. text() has to be called before the local variable of that name hides it.
  const QRect title = QFontMetrics(titleFont()).boundingRect(QRect(0, 0, w, 10'000), Qt::TextWordWrap, text());
  int text = title.height();
  // The 2 is the gap between title and summary, and has to match the one in paintEvent.
  if (selected_)
    text += 2 + QFontMetrics(summaryFont())
                    .boundingRect(QRect(0, 0, w, 10'000), Qt::TextWordWrap, qtext(recipe_.summary))
                    .height();
  // A title shorter than the symbol still leaves the symbol its full height.
  return 2 * kVerticalPadding + std::max(kSymbolSize, text);
}

// The height belongs to the width named beside it; at another width, heightForWidth gives the
// right one.
QSize RecipeRow::sizeHint() const { return {272, heightForWidth(272)}; }
QSize RecipeRow::minimumSizeHint() const { return {120, heightForWidth(120)}; }

void RecipeRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Applied before anything is drawn, so background, symbol and text shrink together while the row
  // is pressed.
  scaleAboutCentre(painter, rect(), press_.value());
  const QPalette& p = palette();
  const QColor accent = DesignColor::accent(p);
  // A selected row keeps its accent tint whatever the pointer does; for the others the tint
  // follows the hover animation, up to 5 % at a value of 1.
  QColor fill = selected_ ? DesignColor::withOpacity(accent, 0.14)
                          : DesignColor::withOpacity(DesignColor::primary(p), 0.05 * hover_.value());
  QPainterPath background;
  background.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(background, fill);

  const int x = kHorizontalPadding;
  painter.drawPixmap(QPointF(x, kVerticalPadding),
                     Symbols::pixmap(symbolName(recipe_.id), kSymbolSize,
                                     selected_ ? accent : DesignColor::secondary(p), devicePixelRatioF()));
  const int tx = x + kSymbolSize + kSpacing;
  const int w = textWidth(width());
  painter.setFont(titleFont());
  painter.setPen(DesignColor::primary(p));
  QRect title;
  // Wrapping decides the title's height, so drawText reports the rectangle it filled, and the
  // summary is placed below that.
  painter.drawText(QRect(tx, kVerticalPadding, w, 10'000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text(),
                   &title);
  if (selected_) {
    painter.setFont(summaryFont());
    painter.setPen(DesignColor::secondary(p));
    // QRect::bottom() is the last row inside, one less than top plus height, hence the 1; the 2 is
    // the gap. A title from 8 with a height of 15 has its bottom at 22, so the summary starts at
    // 25.
    painter.drawText(QRect(tx, title.bottom() + 1 + 2, w, 10'000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     qtext(recipe_.summary));
  }
}

void RecipeRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  // paintEvent reads the animated value, so each step asks for a repaint.
  hover_.moveTo(
      1, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::enterEvent(event);
}

void RecipeRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  hover_.moveTo(
      0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::leaveEvent(event);
}

// ---- camera tile ----

double CameraTile::aspect(const std::optional<CameraReading>& reading) {
  if (!reading) return 16.0 / 9.0;
  // A height of 0 or 1 counts as 1, which keeps the division defined. Without a reading the tile
  // takes the shape of a 16:9 picture.
  const double height = reading->height < 2 ? 1.0 : static_cast<double>(reading->height);
  return static_cast<double>(reading->width) / height;
}

QRectF CameraTile::faceBox(const CameraReading::Face& face, QSizeF picture) {
  // The face's rectangle is in shares of the picture: an x of 0.25 in a picture 160 wide lands at
  // 40.
  return {face.rect.x() * picture.width(), face.rect.y() * picture.height(), face.rect.width() * picture.width(),
          face.rect.height() * picture.height()};
}

QString CameraTile::frameRateText(double framesPerSecond) {
  // Rounded to the nearest whole number, so 29.97 reads "30 fps".
  return QString::number(std::lround(framesPerSecond)) + QStringLiteral(" fps");
}

CameraTile::CameraTile(std::optional<CameraReading> reading, std::optional<QImage> thumbnail, QString name,
                       QWidget* parent)
    : QWidget(parent), reading_(std::move(reading)), thumbnail_(std::move(thumbnail)), name_(std::move(name)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  describe();
}

void CameraTile::set(std::optional<CameraReading> reading, std::optional<QImage> thumbnail, QString name) {
  // Compared before the new reading is stored, since afterwards both sides would be the same.
  // Going from 1280 × 720 to 1920 × 1080 keeps the shape and needs a repaint but no new layout.
  const bool resized = aspect(reading) != aspect(reading_);
  reading_ = std::move(reading);
  thumbnail_ = std::move(thumbnail);
  name_ = std::move(name);
  // Runs once the new name and reading are in place, as it builds the label from the members.
  describe();
  if (resized) updateGeometry();
  update();
}

// Puts into words what the tile shows in pictures, such as "Desk, 30 fps, face found"; without a
// reading it is the name alone.
void CameraTile::describe() {
  QString label = name_;
  if (reading_) {
    label += QStringLiteral(", ") + frameRateText(reading_->framesPerSecond);
    label += reading_->face ? QStringLiteral(", face found") : QStringLiteral(", no face found");
  }
  setAccessibleName(label);
}

QSize CameraTile::sizeHint() const {
  const QSizeF picture = pictureSize();
  // Rounded up, so a fractional width doesn't lose its last column of pixels.
  return {static_cast<int>(std::ceil(picture.width())), static_cast<int>(kPictureHeight) + kNameGap + kNameHeight};
}

void CameraTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF size = pictureSize();
  const QRectF picture(QPointF(0, 0), size);
  QPainterPath clip;
  clip.addRoundedRect(picture, kCornerRadius, kCornerRadius);
  // The rounded clip holds for the picture alone. The restore further down lifts it; otherwise the
  // name and the rate, which lie below the picture, would be cut away.
  painter.save();
  painter.setClipPath(clip);
  // Stands in for a missing thumbnail and fills the bars beside one of another shape.
  painter.fillRect(picture, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
  if (thumbnail_ && !thumbnail_->isNull()) {
    // Fitted whole and centred, not cropped: a 4:3 thumbnail in a 160 × 90 picture becomes 120 ×
    // 90 and starts at 20.
    QSizeF fitted = QSizeF(thumbnail_->size()).scaled(size, Qt::KeepAspectRatio);
    const QRectF target(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, *thumbnail_);
  }
  const double w = size.width(), h = size.height();
  // A grid of thirds, drawn over the thumbnail and under the face's box.
  painter.setPen(QPen(DesignColor::withOpacity(Qt::white, 0.25), 0.5));
  painter.drawLine(QPointF(0, h / 3), QPointF(w, h / 3));
  painter.drawLine(QPointF(0, 2 * h / 3), QPointF(w, 2 * h / 3));
  painter.drawLine(QPointF(w / 3, 0), QPointF(w / 3, h));
  painter.drawLine(QPointF(2 * w / 3, 0), QPointF(2 * w / 3, h));
  if (reading_ && reading_->face) {
    painter.setPen(QPen(DesignColor::accent(palette()), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(faceBox(*reading_->face, size), 3, 3);
  }
  painter.restore();

  const QRectF row(0, h + kNameGap, w, kNameHeight);
  QString rate;
  int rateWidth = 0;
  const QFont digits = DesignFont::digits(11, QFont::Normal);
  if (reading_) {
    rate = frameRateText(reading_->framesPerSecond);
    rateWidth = QFontMetrics(digits).horizontalAdvance(rate);
  }
  const QFont nameFont = DesignFont::system(11, QFont::Medium);
  painter.setFont(nameFont);
  painter.setPen(DesignColor::primary(palette()));
  // The rate is never shortened; the name gets what is left after it and a gap of 4. At a width of
  // 160 with a rate of 36 that is 120. The floor of 0 covers a rate wider than the tile.
  const double nameWidth = std::max(0.0, w - rateWidth - (reading_ ? 4 : 0));
  painter.drawText(QRectF(row.x(), row.y(), nameWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(name_, Qt::ElideRight, static_cast<int>(nameWidth)));
  if (reading_) {
    painter.setFont(digits);
    painter.setPen(DesignColor::secondary(palette()));
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, rate);
  }
}

// ---- placement diagram ----

PlacementDiagram::Frame PlacementDiagram::frame(QSizeF size) {
  // The person stands 34 above the lower edge, and the scale makes a distance of 1.2 straight
  // ahead end 26 below the top. At a height of 180 the person is at 146 and the scale is 100, so
  // that point lies at 146 - 120 = 26.
  Frame f;
  f.cx = size.width() / 2;
  f.py = size.height() - 34;
  f.scale = (size.height() - 60) / 1.2;
  f.monitorY = f.py - kMonitorDistance * f.scale;
  return f;
}

QPointF PlacementDiagram::point(const SetupRecipe::Place& place, const Frame& f) {
  // The angle is in degrees from the line between person and monitor, positive to the right. At a
  // scale of 100, an angle of 30 and a distance of 1 lie 50 to the right and about 87 up. Up is
  // subtracted because y grows downwards.
  const double r = place.angle * std::numbers::pi / 180;
  return {f.cx + std::sin(r) * place.distance * f.scale, f.py - std::cos(r) * place.distance * f.scale};
}

QColor PlacementDiagram::colour(const SetupRecipe::Place& place, const QPalette& palette) {
  // Roles are compared by their exact text, and every role but these two takes the accent colour.
  if (place.role == "Light") return coachYellow();
  if (place.role == "Mic") return DesignColor::secondary(palette);
  return DesignColor::accent(palette);
}

double PlacementDiagram::markerRadius(const SetupRecipe::Place& place) {
  // Half the marker's size as corner radius turns the square into a circle, so lights differ from
  // the other devices by shape as well as by colour.
  return place.role == "Light" ? kMarkerSize / 2 : 3;
}

QString PlacementDiagram::accessibleLabel(const SetupRecipe& recipe) {
  // The same words as the tooltip, joined into sentences for reading aloud instead of set on
  // separate lines.
  QStringList parts;
  for (const auto& place : recipe.places) parts << qtext(place.device) + QStringLiteral(": ") + qtext(place.note);
  return parts.join(QStringLiteral(". "));
}

QString PlacementDiagram::helpText(const SetupRecipe& recipe) {
  QStringList parts;
  for (const auto& place : recipe.places) parts << qtext(place.device) + QStringLiteral(": ") + qtext(place.note);
  return parts.join(QStringLiteral("\n"));
}

PlacementDiagram::PlacementDiagram(SetupRecipe recipe, QWidget* parent) : QWidget(parent), recipe_(std::move(recipe)) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Built from the member, as the parameter has already been moved from.
  setAccessibleName(accessibleLabel(recipe_));
  setToolTip(helpText(recipe_));
}

void PlacementDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& p = palette();
  const Frame f = frame(size());
  // Measures with the painter's current font, so the font has to be set before each call. The 2
  // extra on either side keep rounding from clipping the text.
  const auto centredText = [&](QPointF at, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QRectF(at.x() - width / 2 - 2, at.y() - metrics.height() / 2, width + 4, metrics.height()),
                     Qt::AlignCenter, text);
  };

  QPainterPath monitor;
  monitor.addRoundedRect(QRectF(f.cx - kMonitorWidth / 2, f.monitorY - 4, kMonitorWidth, kMonitorHeight), 3, 3);
  painter.fillPath(monitor, DesignColor::withOpacity(DesignColor::secondary(p), 0.5));
  painter.setFont(DesignFont::system(9, QFont::Normal));
  painter.setPen(DesignColor::secondary(p));
  centredText(QPointF(f.cx, f.monitorY - 4 - 8), QStringLiteral("Monitor"));

  // The pen still holds the colour of the label above and would draw an outline around the
  // person's circle.
  painter.setPen(Qt::NoPen);
  painter.setBrush(DesignColor::withOpacity(DesignColor::primary(p), 0.8));
  painter.drawEllipse(QPointF(f.cx, f.py), kPersonDiameter / 2, kPersonDiameter / 2);
  painter.setFont(DesignFont::system(9, QFont::DemiBold));
  painter.setPen(DesignColor::primary(p));
  // 20 below the person's centre, which leaves 14 between the label's middle and the lower edge.
  centredText(QPointF(f.cx, f.py + 20), QStringLiteral("You"));

  for (const auto& place : recipe_.places) {
    const QColor k = colour(place, p);
    const QPointF at = point(place, f);
    painter.setPen(QPen(DesignColor::withOpacity(k, 0.35), 1));
    // Drawn before the marker, which then covers the line's outer end.
    painter.drawLine(at, QPointF(f.cx, f.py));
    QPainterPath marker;
    const double radius = markerRadius(place);
    marker.addRoundedRect(QRectF(at.x() - kMarkerSize / 2, at.y() - kMarkerSize / 2, kMarkerSize, kMarkerSize), radius,
                          radius);
    painter.fillPath(marker, k);
    painter.setFont(DesignFont::system(9, QFont::DemiBold));
    painter.setPen(DesignColor::primary(p));
    // Centred 14 above the marker's middle, clear of its upper edge, in the font and pen set just
    // before.
    centredText(QPointF(at.x(), at.y() - 14), qtext(place.device));
  }
}

}  // namespace brevanto
