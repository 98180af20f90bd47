/*
 * Draws and runs three pickers: a grid of caption looks, a wrapping row of colour swatches and a
 * shelved, scrolling row of backdrops. They share one flow of control: a click puts the old mark
 * back and calls the pick callback, and the mark moves only when the owner passes the new state in
 * through showStyle(), showSelection() or showBackdrop(). Check marks are set under a signal
 * blocker, so showing a state does not look like a click. Caption samples are rendered while
 * painting and kept in a process-wide cache; backdrop pictures are decoded on the thread pool and
 * handed back to the main thread.
 */
#include "editor/inspector/LookPickers.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QAbstractButton>
#include <QColorDialog>
#include <QConicalGradient>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/Motion.h"
#include "design/PressScale.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "foundation/Json.h"
#include "looks/BackdropArt.h"
#include "looks/CanvasDrawing.h"
#include "looks/CaptionRenderer.h"
#include "model/captions/CaptionPage.h"
#include "model/looks/BackdropArtKinds.h"
#include "picture/qt/Thumbnails.h"

namespace brevanto {

namespace {

using Backdrop = CanvasStyle::Backdrop;

// Components are clamped to 0–1, so a stored red of 1.2 paints as 1.
QColor qcolor(const RGBA& c) {
  return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                          float(std::clamp(c.b, 0.0, 1.0)), float(std::clamp(c.a, 0.0, 1.0)));
}

// Nothing is clamped here, so the components must already lie within 0–1.
QColor rgb(const std::array<double, 3>& c) { return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2])); }

// The grey a swatch shows for a picture that cannot be shown.
const QColor kSystemGrey(142, 142, 147);

// The name under a tile or cell: semibold and primary when chosen.
void paintName(QPainter& painter, const QRectF& rect, const QString& name, bool chosen, const QPalette& palette) {
  // The same font measures and draws the name, so the shortened text fits the rect in the heavier
  // weight too.
  QFont font = DesignFont::system(11, chosen ? QFont::DemiBold : QFont::Normal);
  painter.setFont(font);
  painter.setPen(chosen ? DesignColor::primary(palette) : DesignColor::secondary(palette));
  const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, int(rect.width()));
  painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}

constexpr int kNameHeight = 14, kRowGap = 4;

}  // namespace

// ---- caption look gallery ---------------------------------------------------------------

namespace {

// Samples by look and tile style, for the life of the process; main thread only.
std::unordered_map<std::string, QImage>& previewCache() {
  static std::unordered_map<std::string, QImage> cache;
  return cache;
}

// The tile keeps a reference to its gallery and reads the style when it paints, so a changed style
// needs no more than update(). The gallery is the tile's parent and so outlives it.
class CaptionTile : public QAbstractButton {
 public:
  CaptionTile(const CaptionLook& look, const CaptionGallery& gallery)
      : id_(look.id), name_(QString::fromStdString(look.name)), gallery_(gallery) {
    setObjectName(QString::fromStdString(look.id));
    setToolTip(name_);
    setAccessibleName(name_);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumWidth(40);
    setFixedHeight(CaptionGallery::kPictureHeight + kRowGap + kNameHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tilePressStyle(this, scale_);
  }
  const std::string& id() const { return id_; }
  // Asks where the hover animation is heading, not how far it has come, so the answer changes as
  // soon as the pointer enters or leaves.
  bool hovered() const { return hover_.target() > 0.5; }

 protected:
  void enterEvent(QEnterEvent*) override { hover(true); }
  void leaveEvent(QEvent*) override { hover(false); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    scaleAboutCentre(painter, QRectF(rect()), scale_.value());
    // The half-pixel inset keeps a one-pixel outline, which is centred on its path, inside the
    // tile.
    const QRectF picture(0.5, 0.5, width() - 1.0, CaptionGallery::kPictureHeight - 1.0);
    QLinearGradient fill(picture.topLeft(), picture.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    fill.setColorAt(1, QColor::fromRgbF(0.11f, 0.11f, 0.11f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(picture, 8, 8);
    // Drawn only once the tile is painted, so tiles out of view cost nothing.
    if (const auto sample = CaptionGallery::preview(id_, gallery_.style())) {
      const QRectF room = picture.adjusted(8, 8, -8, -8);
      // The sample is fitted into the room without distortion, and scale() depends only on the
      // ratio. A 300 by 100 sample halves to 150 by 50 and in a room of 100 by 60 becomes 100 by
      // 33.3, centred by the next line.
      QSizeF size = QSizeF(sample->size()) / 2;
      size.scale(room.size(), Qt::KeepAspectRatio);
      const QRectF at(room.center() - QPointF(size.width() / 2, size.height() / 2), size);
      painter.drawImage(at, *sample);
    }
    painter.setBrush(Qt::NoBrush);
    if (isChecked()) {
      // The path moves in to 1 px from the edge, so the 2 px ring covers 0 to 2 and is not cut off
      // by the tile.
      painter.setPen(QPen(DesignColor::accent(palette()), 2));
      painter.drawRoundedRect(picture.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    } else {
      // The outline's opacity runs from 0.06 at rest to 0.18 when fully hovered.
      painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(0.06 + 0.12 * hover_.value())), 1));
      painter.drawRoundedRect(picture, 8, 8);
    }
    paintName(painter, QRectF(0, CaptionGallery::kPictureHeight + kRowGap, width(), kNameHeight), name_, isChecked(),
              palette());
  }

 private:
  // Moves the hover amount towards 1 or 0 and repaints on the way; the reduced-motion setting is
  // passed along with the move.
  void hover(bool on) {
    hover_.moveTo(
        on ? 1 : 0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  }
  std::string id_;
  QString name_;
  const CaptionGallery& gallery_;
  AnimatedValue scale_{1};
  AnimatedValue hover_{0};
};

}  // namespace

// Builds one tile for each built-in look, in the order of the list. The parameter named pick hides
// the method of that name and has already been moved from, so the click handler must say
// this->pick.
CaptionGallery::CaptionGallery(std::function<void(const std::string&)> pick, int columns, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 4, 0, 4);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  const auto& looks = CaptionLook::builtIn();
  // At least one column, since the count divides the index below: with 3 columns, tile 4 lands in
  // row 1, column 1.
  columns = std::max(columns, 1);
  for (std::size_t i = 0; i < looks.size(); ++i) {
    auto* tile = new CaptionTile(looks[i], *this);
    connect(tile, &QAbstractButton::clicked, this, [this, id = looks[i].id] { this->pick(id); });
    grid->addWidget(tile, int(i) / columns, int(i) % columns);
  }
  showStyle(style_);
}

// Returns the direct child buttons in the order they were made. showStyle() casts them to
// CaptionTile, so no other kind of button may become a direct child of the gallery.
std::vector<QAbstractButton*> CaptionGallery::tiles() const {
  std::vector<QAbstractButton*> out;
  for (auto* tile : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) out.push_back(tile);
  return out;
}

// The preset is resolved through the look table, so the mark follows the look that is actually
// used for that preset.
std::string CaptionGallery::chosen() const { return CaptionLook::preset(style_.preset).id; }

void CaptionGallery::showStyle(const CaptionStyle& style) {
  // Compared before style_ is overwritten; one line later the two would always be equal and no
  // sample would be redrawn.
  const bool redraw = !(style == style_);
  style_ = style;
  const std::string marked = chosen();
  // All tiles are redrawn on a change, not just the marked one, because each sample is drawn in
  // the current style.
  for (auto* tile : tiles()) {
    const QSignalBlocker quiet(tile);
    tile->setChecked(static_cast<CaptionTile*>(tile)->id() == marked);
    if (redraw) tile->update();
  }
}

// The click has already toggled the checkable tile when this runs. Restoring the mark before the
// callback means that an edit which is turned down leaves nothing to undo.
void CaptionGallery::pick(const std::string& id) {
  // The tile's own check waits for the edit to come back.
  showStyle(style_);
  if (pick_) pick_(id);
}

// Preset and position are overwritten, so styles that differ in nothing else give the same tile
// style, and with it the same cache key.
CaptionStyle CaptionGallery::tileStyle(const std::string& lookID, const CaptionStyle& style) {
  CaptionStyle tile = style;
  tile.preset = lookID;
  tile.position = CaptionStyle::Position::middle;
  return tile;
}

std::string CaptionGallery::previewKey(const std::string& lookID, const CaptionStyle& style) {
  // The whole style in its canonical form (sorted keys), so two styles never share a sample.
  return lookID + "-" + tileStyle(lookID, style).toJson().dump();
}

// Returns the cached sample or renders one from a fixed three-word page and trims it to the
// columns that hold text. This runs inside paintEvent, so the first paint of a look in a new style
// pays for the render. A failed render gives nullopt and is not remembered, so the next paint
// tries again.
std::optional<QImage> CaptionGallery::preview(const std::string& lookID, const CaptionStyle& style) {
  auto& cache = previewCache();
  const std::string key = previewKey(lookID, style);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;

  std::optional<QImage> made;
  CaptionPage page;
  page.startMs = 0;
  page.endMs = 1;
  page.words = {{"Edit", 0, 1}, {"by", 0, 1}, {"text", 0, 1}};
  if (auto rendered =
          CaptionRenderer::render(page, 1, tileStyle(lookID, style).look(), {}, kSampleWidth, kSampleHeight)) {
    const auto [first, last] = rendered->contentColumns;
    const QImage& image = rendered->image;
    // The column pair is inclusive and is checked against the image before cutting. With first 40
    // and last 139 the cut is 139 - 40 + 1 = 100 columns wide, at full height.
    if (!image.isNull() && first >= 0 && last >= first && last < image.width()) {
      QImage cut = image.copy(first, 0, last - first + 1, image.height());
      if (!cut.isNull()) made = std::move(cut);
    }
  }
  // The whole cache is dropped once it has gone past the bound, before the new sample is stored,
  // so it holds at most kCacheBound + 1 entries. Tiles in view then render theirs again when next
  // painted.
  if (cache.size() > kCacheBound) cache.clear();
  if (made)
    cache[key] = *made;
  else
    cache.erase(key);
  return made;
}

std::size_t CaptionGallery::previewCacheCount() { return previewCache().size(); }
void CaptionGallery::clearPreviewCache() { previewCache().clear(); }

// ---- caption colour swatches -------------------------------------------------------------

namespace {

constexpr const char* kOwnColourHelp = "The look's own colour";
constexpr const char* kAnyColour = "Any colour";

// The look's own colour (no colour) or one of the palette's.
class SwatchCell : public QAbstractButton {
 public:
  // No colour makes the cell that hands the choice back to the look. A coloured cell has no
  // written name, so its accessible name is the hex form, which leaves out the alpha.
  explicit SwatchCell(std::optional<RGBA> colour) : colour_(colour) {
    setFixedSize(SwatchRow::kCell, SwatchRow::kCell);
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    if (!colour_) {
      setToolTip(QString::fromLatin1(kOwnColourHelp));
      setAccessibleName(QString::fromLatin1(kOwnColourHelp));
    } else {
      setAccessibleName(qcolor(*colour_).name());
    }
    tilePressStyle(this, scale_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    scaleAboutCentre(painter, QRectF(rect()), scale_.value());
    const QRectF circle(2, 2, 18, 18);
    if (!colour_) {
      painter.setPen(QPen(DesignColor::secondary(palette()), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
      const int size = 10;
      // The symbol is made for the screen's pixel ratio and its full pixel rect is drawn into a 10
      // by 10 logical square, which keeps it sharp on dense screens.
      const QPixmap wand =
          Symbols::pixmap("wand.and.stars", size, DesignColor::secondary(palette()), devicePixelRatioF());
      painter.drawPixmap(QRectF(circle.center() - QPointF(size / 2.0, size / 2.0), QSizeF(size, size)), wand,
                         QRectF(wand.rect()));
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(qcolor(*colour_));
      painter.drawEllipse(circle);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15f), 1));
      painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (isChecked()) {
      painter.setPen(QPen(DesignColor::accent(palette()), 2));
      painter.setBrush(Qt::NoBrush);
      // The ring covers the outer 2 px of the cell, and the disc starts at 2, so they meet at the
      // left and top without overlapping.
      painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }

 private:
  std::optional<RGBA> colour_;
  AnimatedValue scale_{1};
};

// The round button that opens the colour dialog, showing the colour in use.
class ColourWell : public QAbstractButton {
 public:
  // The well reads the row's selection when it paints, so showSelection() only has to update it.
  // It is not checkable and so never carries the ring.
  explicit ColourWell(const SwatchRow& row) : row_(row) {
    setFixedSize(SwatchRow::kCell, SwatchRow::kCell);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromLatin1(kAnyColour));
    setAccessibleName(QString::fromLatin1(kAnyColour));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    QConicalGradient hues(outer.center(), 90);
    // Seven stops for six hues: the last one wraps to hue 0 through i % 6, so the ring closes
    // without a seam. Stop 3, for example, sits at 0.5 with hue 0.5.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsvF(float(i % 6) / 6, 0.8f, 1));
    painter.setPen(QPen(QBrush(hues), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(outer);
    const QRectF inner = outer.adjusted(3, 3, -3, -3);
    // White stands in while the look's own colour is in use.
    const QColor shown = row_.selection() ? qcolor(*row_.selection()) : QColor(Qt::white);
    if (shown.alphaF() < 1) {  // a see-through colour over a checker, as colour wells show it
      QPainterPath clip;
      clip.addEllipse(inner);
      painter.save();
      painter.setClipPath(clip);
      painter.fillRect(inner, QColor(204, 204, 204));
      // White squares go where x + y is odd, 8 of the 16, over the grey laid down just before.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          if ((x + y) % 2)
            painter.fillRect(QRectF(inner.left() + x * inner.width() / 4, inner.top() + y * inner.height() / 4,
                                    inner.width() / 4, inner.height() / 4),
                             QColor(255, 255, 255));
      painter.restore();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(shown);
    painter.drawEllipse(inner);
  }

 private:
  const SwatchRow& row_;
};

}  // namespace

// Creates the cells in an order the other methods count on: the look's own colour at 0, palette
// colour n at n + 1, and the colour well last. As in the gallery, the pick parameter hides the
// method, hence this->pick.
SwatchRow::SwatchRow(std::function<void(std::optional<RGBA>)> pick, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth() only when the policy says so; without this the wrapped lines
  // would not get their height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // There is no layout here, so the cell is given its parent by hand, which also makes the row its
  // owner; place() sets the position.
  const auto add = [this](QAbstractButton* cell) {
    cell->setParent(this);
    cells_.push_back(cell);
  };
  auto* own = new SwatchCell(std::nullopt);
  connect(own, &QAbstractButton::clicked, this, [this] { this->pick(std::nullopt); });
  add(own);
  // This is the static list of swatches, which hides QWidget::palette() inside this class.
  for (const RGBA& colour : palette()) {
    auto* cell = new SwatchCell(colour);
    connect(cell, &QAbstractButton::clicked, this, [this, colour] { this->pick(colour); });
    add(cell);
  }
  auto* well = new ColourWell(*this);
  connect(well, &QAbstractButton::clicked, this, [this] {
    const QColor start = selection_ ? qcolor(*selection_) : QColor(Qt::white);
    const QColor chosen = QColorDialog::getColor(start, this, QString::fromLatin1(kAnyColour));
    // A cancelled dialog returns an invalid colour, and then the selection stays as it was.
    if (chosen.isValid()) pickAnyColour(chosen);
  });
  add(well);
  // Needs all the cells in place, because it addresses the last one as the well.
  showSelection(std::nullopt);
  place();
}

// The position in this list decides which cell a colour belongs to. There are 17 colours, which
// with the own-colour cell and the well make 19 cells; kCells has to follow when a colour is added
// or removed.
const std::vector<RGBA>& SwatchRow::palette() {
  static const std::vector<RGBA> colours{
      {1, 1, 1, 1},          {0.96, 0.93, 0.85, 1}, {1, 0.88, 0.3, 1},  {1, 0.86, 0.1, 1},     {1, 0.62, 0.2, 1},
      {1, 0.42, 0.3, 1},     {0.93, 0.2, 0.3, 1},   {1, 0.4, 0.85, 1},  {0.78, 0.5, 1, 1},     {0.49, 0.36, 1, 1},
      {0.3, 0.5, 1, 1},      {0.3, 0.75, 1, 1},     {0.3, 0.9, 0.9, 1}, {0.35, 0.95, 0.55, 1}, {0.72, 0.95, 0.3, 1},
      {0.55, 0.57, 0.62, 1}, {0.08, 0.08, 0.1, 1},
  };
  return colours;
}

std::vector<QAbstractButton*> SwatchRow::cells() const { return cells_; }

// The loop stops before the well. It finds nothing when the selection is a colour outside the
// palette, since no cell is ringed then.
std::optional<int> SwatchRow::ringed() const {
  for (int i = 0; i + 1 < int(cells_.size()); ++i)
    if (cells_[std::size_t(i)]->isChecked()) return i;
  return std::nullopt;
}

// Rings the cell whose colour equals the selection exactly, or cell 0 when there is none. {1,
// 0.88, 0.3, 1} is colours[2] and so rings cell 3. A colour from the dialog that matches no swatch
// rings nothing and shows in the well alone.
void SwatchRow::showSelection(const std::optional<RGBA>& color) {
  selection_ = color;
  const auto& colours = palette();
  for (std::size_t i = 0; i + 1 < cells_.size(); ++i) {
    const bool chosen = i == 0 ? !color : color && *color == colours[i - 1];
    const QSignalBlocker quiet(cells_[i]);
    cells_[i]->setChecked(chosen);
  }
  cells_.back()->update();
}

void SwatchRow::pick(const std::optional<RGBA>& color) {
  showSelection(selection_);  // the ring waits for the edit to come back
  if (pick_) pick_(color);
}

// The dialog's colour may be held in another form such as HSV, so it is converted to RGB before
// its components are read. Alpha is kept.
void SwatchRow::pickAnyColour(const QColor& colour) {
  const QColor srgb = colour.toRgb();
  if (!colour.isValid() || !srgb.isValid()) return;
  pick(RGBA{srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()});
}

// n cells take n cells and n - 1 gaps, so one gap is added to the width before dividing. If a cell
// were 20 and a gap 5, a width of 70 would give 75 / 25 = 3. Widths too small for one cell still
// give 1, which keeps lines() from dividing by zero.
int SwatchRow::cellsPerLine(int width) { return std::max(1, (width + kGap) / (kCell + kGap)); }

// Rounds up: 19 cells at 10 to a line give (19 + 9) / 10 = 2 lines. It counts kCells and not the
// cells built, so the two must agree or the row reserves the wrong height.
int SwatchRow::lines(int width) {
  const int perLine = cellsPerLine(width);
  return (kCells + perLine - 1) / perLine;
}

int SwatchRow::heightForWidth(int width) const {
  const int count = lines(width);
  return count * kCell + (count - 1) * kGap;
}

// Prefers ten cells to a line; the minimum below allows four. Both take their height from the same
// wrapping rule.
QSize SwatchRow::sizeHint() const {
  const int width = 10 * kCell + 9 * kGap;
  return {width, heightForWidth(width)};
}

QSize SwatchRow::minimumSizeHint() const {
  const int width = 4 * kCell + 3 * kGap;
  return {width, heightForWidth(width)};
}

void SwatchRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Uses the same cellsPerLine() as heightForWidth(), so the lines placed match the height asked
// for. At ten to a line, cell 12 goes to column 2 of the second line.
void SwatchRow::place() {
  const int perLine = cellsPerLine(width());
  for (std::size_t i = 0; i < cells_.size(); ++i)
    cells_[i]->move(int(i) % perLine * (kCell + kGap), int(i) / perLine * (kCell + kGap));
}

// ---- backdrop carousel ------------------------------------------------------------------

namespace {

struct Plain {
  const char* name;
  Backdrop::Solid colour;
};
// In the order their names are looked up.
constexpr Plain kNamedSolids[] = {{"Black", {0, 0, 0}},
                                  {"White", {1, 1, 1}},
                                  {"Ink", {0.09, 0.09, 0.1}},
                                  {"Slate", {0.17, 0.24, 0.31}},
                                  {"Sand", {0.91, 0.86, 0.79}}};
// The Plain shelf before "None".
constexpr Backdrop::Solid kPlainShelf[] = {
    {0, 0, 0}, {0.09, 0.09, 0.1}, {0.17, 0.24, 0.31}, {0.91, 0.86, 0.79}, {1, 1, 1}};

constexpr int kCellHeight = BackdropCarousel::kSwatchHeight + kRowGap + kNameHeight;
// The paddings are used both as layout margins and in rowWidth() and centredOffset(), so a margin
// changed in one place alone would shift the scroll arithmetic.
constexpr int kRowPadX = 2, kRowPadY = 3;

// One swatch of the row with its name; a picture's swatch is decoded off the main
// thread the first time the cell is painted.
class BackdropCell : public QAbstractButton {
 public:
  BackdropCell(Backdrop backdrop, std::optional<std::filesystem::path> pictureFile)
      : backdrop_(std::move(backdrop)), file_(std::move(pictureFile)) {
    const QString name = QString::fromStdString(BackdropCarousel::name(backdrop_));
    setToolTip(name);
    setAccessibleName(name);
    // The name is stored as the button's text, which paintEvent() reads back to draw it under the
    // swatch.
    setText(name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(BackdropCarousel::kCellWidth, kCellHeight);
    tilePressStyle(this, scale_);
  }
  const Backdrop& backdrop() const { return backdrop_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (std::holds_alternative<Backdrop::Image>(backdrop_.value) && !requested_) load();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    scaleAboutCentre(painter, QRectF(rect()), scale_.value());
    const QRectF swatch(0, 0, width(), BackdropCarousel::kSwatchHeight);
    QPainterPath clip;
    clip.addRoundedRect(swatch, 8, 8);
    // The clip is undone before the outline and the name are drawn, as the name lies below the
    // swatch and would be cut away.
    painter.save();
    painter.setClipPath(clip);
    paintBackdropSwatch(painter, swatch, backdrop_, picture_);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    if (isChecked()) {
      painter.setPen(QPen(DesignColor::accent(palette()), 2));
      painter.drawRoundedRect(swatch.adjusted(1, 1, -1, -1), 7, 7);
    } else {
      painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
      painter.drawRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    }
    paintName(painter, QRectF(0, BackdropCarousel::kSwatchHeight + kRowGap, width(), kNameHeight), text(), isChecked(),
              palette());
  }

 private:
  // requested_ is set first, so a cell makes a single attempt even when it has no file or the
  // decoding fails. It then stays grey until fill() builds a new cell.
  void load() {
    requested_ = true;
    if (!file_) return;
    // The bounded reader refuses what is not a regular file or is too large, so a
    // pipe or a huge file never holds the window up.
    QPointer<BackdropCell> self(this);
    // The worker carries the QPointer along but does not look at it: the cell belongs to the main
    // thread and fill() may delete it while the picture is being decoded.
    QThreadPool::globalInstance()->start([self, file = *file_] {
      QImage image = picture::thumbnailImage(file, 2 * BackdropCarousel::kCellWidth);
      // Posted to the application object and not to the cell, which may be gone by now. The
      // pointer is tested in the queued call, on the thread where cells are deleted.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, image = std::move(image)] {
            if (!self) return;
            self->picture_ = image;
            self->update();
          },
          Qt::QueuedConnection);
    });
  }

  Backdrop backdrop_;
  std::optional<std::filesystem::path> file_;
  bool requested_ = false;
  QImage picture_;
  AnimatedValue scale_{1};
};

}  // namespace

// Paints by the kind of backdrop held, with the last branch for None. Pictures and art can spill
// over r, so the caller must set a clip first, as BackdropCell does. The picture argument matters
// for an image backdrop alone, and a null one gives the grey.
void paintBackdropSwatch(QPainter& painter, const QRectF& r, const Backdrop& backdrop, const QImage& picture) {
  if (const auto* g = std::get_if<Backdrop::Gradient>(&backdrop.value)) {
    const GradientColors colours = gradientColors(g->preset);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, rgb(colours.first));
    fill.setColorAt(1, rgb(colours.second));
    painter.fillRect(r, fill);
  } else if (const auto* s = std::get_if<Backdrop::Solid>(&backdrop.value)) {
    painter.fillRect(r, QColor::fromRgbF(float(std::clamp(s->red, 0.0, 1.0)), float(std::clamp(s->green, 0.0, 1.0)),
                                         float(std::clamp(s->blue, 0.0, 1.0))));
  } else if (const auto* a = std::get_if<Backdrop::Art>(&backdrop.value)) {
    const QImage art = backdropArtPreview(a->art);
    if (art.isNull()) {
      painter.fillRect(r, kSystemGrey);
    } else {
      // Scaled to fill, keeping its shape; the clip crops what overflows.
      QSizeF size = QSizeF(art.size());
      size.scale(r.size(), Qt::KeepAspectRatioByExpanding);
      painter.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size), art);
    }
  } else if (std::holds_alternative<Backdrop::Image>(backdrop.value)) {
    if (picture.isNull()) {
      painter.fillRect(r, kSystemGrey);
    } else {
      QSizeF size = QSizeF(picture.size());
      // Covers the whole swatch: a 200 by 100 picture in a 60 by 60 rect grows or shrinks to 120
      // by 60, and 30 on either side falls outside the clip.
      size.scale(r.size(), Qt::KeepAspectRatioByExpanding);
      painter.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size), picture);
    }
  } else {
    painter.fillRect(r, Qt::black);
    const int size = 18;
    // A light secondary tone: the swatch is black whatever the palette.
    const QPixmap dashed = Symbols::pixmap("rectangle.dashed", size, QColor(255, 255, 255, 150),
                                           painter.device() ? painter.device()->devicePixelRatioF() : 1);
    painter.drawPixmap(QRectF(r.center() - QPointF(size / 2.0, size / 2.0), QSizeF(size, size)), dashed,
                       QRectF(dashed.rect()));
  }
}

// Lists what a shelf offers, in display order. Gradients come straight from the enum table, so a
// preset added there turns up here without a change.
std::vector<CanvasStyle::Backdrop> BackdropCarousel::swatches(Shelf shelf) {
  std::vector<Backdrop> out;
  switch (shelf) {
    case Shelf::gradients:
      for (const auto& [preset, _] : EnumTable<GradientPreset>::entries)
        out.emplace_back().value = Backdrop::Gradient{preset};
      break;
    case Shelf::patterns:
      for (BackdropArt art : backdropArtPatterns()) out.emplace_back().value = Backdrop::Art{art};
      break;
    case Shelf::abstract:
      for (BackdropArt art : backdropArtAbstracts()) out.emplace_back().value = Backdrop::Art{art};
      break;
    case Shelf::plain:
      for (const Backdrop::Solid& solid : kPlainShelf) out.emplace_back().value = solid;
      out.emplace_back().value = Backdrop::None{};
      break;
  }
  return out;
}

// Looks for the first shelf that offers exactly this backdrop. A picture or a solid colour of
// one's own is on none of them and falls back to the gradients.
BackdropCarousel::Shelf BackdropCarousel::shelf(const CanvasStyle::Backdrop& containing) {
  for (Shelf s : {Shelf::gradients, Shelf::patterns, Shelf::abstract, Shelf::plain}) {
    const auto all = swatches(s);
    if (std::ranges::find(all, containing) != all.end()) return s;
  }
  return Shelf::gradients;
}

std::string BackdropCarousel::name(const CanvasStyle::Backdrop& backdrop) {
  if (const auto* g = std::get_if<Backdrop::Gradient>(&backdrop.value)) {
    std::string name(toText(g->preset));
    // The cast matters: std::toupper is undefined for a negative char.
    if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
  }
  if (const auto* s = std::get_if<Backdrop::Solid>(&backdrop.value)) {
    // A solid has a name only when it equals a listed colour exactly; any other is called
    // "Colour".
    for (const Plain& plain : kNamedSolids)
      if (plain.colour == *s) return plain.name;
    return "Colour";
  }
  if (std::holds_alternative<Backdrop::Image>(backdrop.value)) return "Picture";
  if (const auto* a = std::get_if<Backdrop::Art>(&backdrop.value)) return std::string(backdropArtTitle(a->art));
  return "None";
}

const char* BackdropCarousel::title(Shelf shelf) {
  switch (shelf) {
    case Shelf::gradients:
      return "Gradient";
    case Shelf::patterns:
      return "Patterns";
    case Shelf::abstract:
      return "Abstract";
    case Shelf::plain:
      return "Plain";
  }
  // Reached only by a value outside the four shelves.
  return "";
}

const char* BackdropCarousel::rawValue(Shelf shelf) {
  switch (shelf) {
    case Shelf::gradients:
      return "gradients";
    case Shelf::patterns:
      return "patterns";
    case Shelf::abstract:
      return "abstract";
    case Shelf::plain:
      return "plain";
  }
  return "";
}

// A chosen picture is on no shelf, so the Plain row puts it in front. That row then has 7 cells
// where it otherwise has 6, and the index of the others moves up by one.
std::vector<CanvasStyle::Backdrop> BackdropCarousel::cells(Shelf shelf, const CanvasStyle::Backdrop& selection) {
  std::vector<Backdrop> out;
  if (shelf == Shelf::plain && std::holds_alternative<Backdrop::Image>(selection.value)) out.push_back(selection);
  for (Backdrop& b : swatches(shelf)) out.push_back(std::move(b));
  return out;
}

// Must match what the strip's layout produces. If a cell were 50 wide and a gap 10, three cells
// would take 4 + 150 + 20 = 174. The check for 0 keeps count - 1 from wrapping round.
int BackdropCarousel::rowWidth(std::size_t count) {
  if (count == 0) return 2 * kRowPadX;
  return 2 * kRowPadX + int(count) * kCellWidth + int(count - 1) * kCellGap;
}

// The scroll offset that puts a cell in the middle of the view, held within the row's ends. With
// cells of 50, gaps of 10, ten cells and a view of 200, the row is 594 wide: cell 5 has its centre
// at 327 and gives 227, cell 0 would give -73 and stays at 0, and cell 9 would give 467 and stops
// at 394.
int BackdropCarousel::centredOffset(std::size_t index, std::size_t count, int viewWidth) {
  if (index >= count || viewWidth <= 0) return 0;
  const int centre = kRowPadX + int(index) * (kCellWidth + kCellGap) + kCellWidth / 2;
  const int furthest = std::max(0, rowWidth(count) - viewWidth);
  return std::clamp(centre - viewWidth / 2, 0, furthest);
}

BackdropCarousel::BackdropCarousel(std::function<void(const CanvasStyle::Backdrop&)> pick, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  QStringList titles;
  // The segment's index is cast straight to a Shelf and back, so the titles must follow the enum's
  // numeric order.
  for (Shelf s : {Shelf::gradients, Shelf::patterns, Shelf::abstract, Shelf::plain}) titles << title(s);
  shelves_ = new SegmentedControl(titles);
  shelves_->setAccessibleName(QStringLiteral("Background"));
  column->addWidget(shelves_, 0, Qt::AlignLeft);
  connect(shelves_, &SegmentedControl::activated, this, [this](int index) { openShelf(Shelf(index)); });

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("backdropRow"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The strip keeps the width that fill() gives it; a resizable one would be fitted to the view.
  scroll_->setWidgetResizable(false);
  scroll_->setFixedHeight(kCellHeight + 2 * kRowPadY);
  scroll_->viewport()->setAutoFillBackground(false);
  // Wheel and resize events arrive at the viewport and not at the scroll area itself, so
  // eventFilter() watches it there.
  scroll_->viewport()->installEventFilter(this);
  strip_ = new QWidget;
  strip_->setAutoFillBackground(false);
  stripRow_ = new QHBoxLayout(strip_);
  stripRow_->setContentsMargins(kRowPadX, kRowPadY, kRowPadX, kRowPadY);
  stripRow_->setSpacing(kCellGap);
  stripRow_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  scroll_->setWidget(strip_);
  column->addWidget(scroll_);
  fill();
}

// A shelf the person opened outranks the one that holds the selection.
BackdropCarousel::Shelf BackdropCarousel::shelf() const { return chosenShelf_.value_or(shelf(selection_)); }

// chosenShelf_ is set before fill(), which asks shelf() what to show.
void BackdropCarousel::openShelf(Shelf s) {
  chosenShelf_ = s;
  if (s != shown_) fill();
  shelves_->setCurrentIndex(int(s));
}

// Rebuilds the row only when the shelf or its cells differ, as when a picture joins the Plain row.
// Otherwise just the mark moves, and the cells keep the pictures they have decoded.
void BackdropCarousel::showBackdrop(const CanvasStyle::Backdrop& backdrop) {
  selection_ = backdrop;
  const Shelf effective = shelf();
  if (effective != shown_ || cells(effective, selection_) != cells_) {
    fill();
    return;
  }
  mark();
  // Until the person scrolls or picks, the row keeps the chosen cell in the middle.
  if (centrePending_) centre();
}

// Rebuilds the cells from the effective shelf and selection. The row is centred again on the first
// fill or a new shelf; a refill of the same shelf leaves the scroll position alone.
void BackdropCarousel::fill() {
  const Shelf effective = shelf();
  // Both flags are worked out before shown_ and filled_ are overwritten below, as they compare
  // with the previous row.
  const bool anew = effective != shown_ || !filled_;
  const bool changedShelf = filled_ && effective != shown_;
  shown_ = effective;
  filled_ = true;
  shelves_->setCurrentIndex(int(effective));
  // takeAt() hands over the layout item but leaves its widget with the strip, so both have to be
  // deleted.
  while (QLayoutItem* item = stripRow_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  cells_ = cells(effective, selection_);
  for (const Backdrop& backdrop : cells_) {
    std::optional<std::filesystem::path> file;
    if (const auto* image = std::get_if<Backdrop::Image>(&backdrop.value); image && pictureFile_)
      file = pictureFile_(image->path);
    auto* cell = new BackdropCell(backdrop, std::move(file));
    connect(cell, &QAbstractButton::clicked, this, [this, backdrop] { pick(backdrop); });
    stripRow_->addWidget(cell);
  }
  // The scroll area does not size the strip, so its width is set here from the number of cells.
  strip_->resize(rowWidth(cells_.size()), kCellHeight + 2 * kRowPadY);
  mark();
  if (!anew) return;
  centrePending_ = true;
  centre();
  if (!changedShelf) return;
  // Another shelf's row fades in.
  auto* fade = new QGraphicsOpacityEffect(strip_);
  fade->setOpacity(0);
  // The strip takes ownership of the effect. Setting a null effect when the fade ends deletes it,
  // and the strip is painted directly again.
  strip_->setGraphicsEffect(fade);
  Motion::run(
      fade, Motion::dismiss, [fade](double t) { fade->setOpacity(std::clamp(t, 0.0, 1.0)); },
      [this] { strip_->setGraphicsEffect(nullptr); });
}

void BackdropCarousel::centre() {
  const auto chosen = chosenCell();
  const int view = scroll_->viewport()->width();
  // setValue() clamps to the range the bar holds at that moment, so the range for the new row is
  // set first. With no chosen cell in the row it goes back to the start.
  scroll_->horizontalScrollBar()->setRange(0, std::max(0, rowWidth(cells_.size()) - view));
  scroll_->horizontalScrollBar()->setValue(chosen ? centredOffset(*chosen, cells_.size(), view) : 0);
}

// Several cells are never marked unless their backdrops are equal. The cast relies on the strip
// holding nothing but BackdropCell buttons.
void BackdropCarousel::mark() {
  for (auto* button : cellButtons()) {
    auto* cell = static_cast<BackdropCell*>(button);
    const QSignalBlocker quiet(cell);
    cell->setChecked(cell->backdrop() == selection_);
  }
}

// Gives nothing when the selection belongs to another shelf, and centre() then scrolls to the
// start.
std::optional<std::size_t> BackdropCarousel::chosenCell() const {
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i] == selection_) return i;
  return std::nullopt;
}

// Read in layout order, so an index here is also an index into cells_.
std::vector<QAbstractButton*> BackdropCarousel::cellButtons() const {
  std::vector<QAbstractButton*> out;
  for (int i = 0; i < stripRow_->count(); ++i)
    if (auto* button = qobject_cast<QAbstractButton*>(stripRow_->itemAt(i)->widget())) out.push_back(button);
  return out;
}

int BackdropCarousel::scrollOffset() const { return scroll_->horizontalScrollBar()->value(); }

void BackdropCarousel::pick(const CanvasStyle::Backdrop& backdrop) {
  // The mark waits for the edit to come back; the row stays where it is.
  centrePending_ = false;
  mark();
  if (pick_) pick_(backdrop);
}

// Watches the row's viewport. A resize is still passed on to the base class, while wheel events
// are consumed here in every branch, so the scroll area does not act on them a second time.
bool BackdropCarousel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport()) {
    // The constructor fills the row before it has its final width, so it is centred again as the
    // width arrives, until the person scrolls or picks.
    if (event->type() == QEvent::Resize && centrePending_) {
      centre();
    } else if (event->type() == QEvent::Wheel) {
      // The row has no scroll bar: a sideways wheel, or the wheel with Shift held,
      // moves it; a plain wheel scrolls the panel around it, as it would elsewhere.
      const auto* wheel = static_cast<QWheelEvent*>(event);
      // Touchpads report pixels, which are used as they come. A plain wheel reports angle units,
      // and a usual notch of 120 becomes 60 px.
      const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
      const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
      if (!sideways && !(wheel->modifiers() & Qt::ShiftModifier)) {
        // The search starts at the carousel's parent, so it finds the nearest enclosing scroll
        // area and not the row's own.
        for (QWidget* outer = parentWidget(); outer; outer = outer->parentWidget())
          if (auto* area = qobject_cast<QAbstractScrollArea*>(outer)) {
            QCoreApplication::sendEvent(area->verticalScrollBar(), event);
            return true;
          }
        // With no scroll area around it the event is left unaccepted, yet the row still does not
        // move.
        event->ignore();
        return true;
      }
      QScrollBar* bar = scroll_->horizontalScrollBar();
      // A positive delta moves towards the start of the row, hence the minus. With Shift held the
      // vertical amount is used, unless the movement is already mainly sideways.
      bar->setValue(bar->value() - (sideways ? delta.x() : delta.y()));
      centrePending_ = false;
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevanto
