#include "editor/inspector/LookPickers.h"

#include <cmath>

#include <QAbstractButton>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/SegmentedControl.h"
#include "looks/BackdropArt.h"
#include "looks/CanvasDrawing.h"
#include "model/looks/BackdropArtKinds.h"

namespace brevanto {

namespace {

QColor qcolor(const RGBA& c) {
  return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                          float(std::clamp(c.b, 0.0, 1.0)), float(std::clamp(c.a, 0.0, 1.0)));
}

QColor rgb(const std::array<double, 3>& c) { return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2])); }

// A clickable tile that paints itself and rings itself when chosen.
class Tile : public QAbstractButton {
 public:
  using Paint = std::function<void(QPainter&, const QRectF&)>;
  Tile(QSize size, Paint paint, QString tip) : paint_(std::move(paint)) {
    setFixedSize(size);
    setCheckable(true);
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    QPainterPath clip;
    clip.addRoundedRect(inner, 6, 6);
    painter.save();
    painter.setClipPath(clip);
    paint_(painter, inner);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    if (isChecked()) {
      painter.setPen(QPen(DesignColor::accent(palette()), 2));
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    } else {
      painter.setPen(QPen(DesignColor::quaternary(palette()), 1));
      painter.drawRoundedRect(inner, 6, 6);
    }
  }

 private:
  Paint paint_;
};

// The sign of "nothing": a diagonal stroke over an empty tile.
void paintNone(QPainter& painter, const QRectF& r, const QPalette& palette) {
  painter.fillRect(r, DesignColor::withOpacity(DesignColor::primary(palette), 0.06));
  painter.setPen(QPen(QColor(230, 70, 60), 1.6));
  painter.drawLine(r.bottomLeft() + QPointF(4, -4), r.topRight() + QPointF(-4, 4));
}

}  // namespace

// ---- caption gallery --------------------------------------------------------------------

CaptionGallery::CaptionGallery(std::function<void(const std::string&)> pick, int columns, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 4, 0, 4);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  const auto& looks = CaptionLook::builtIn();
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const CaptionLook look = looks[i];
    auto* tile = new Tile(
        QSize(10, 38),
        [look](QPainter& painter, const QRectF& r) {
          painter.fillRect(r, QColor(38, 40, 46));
          QFont font = DesignFont::body();
          font.setPixelSize(14);
          const QFont::Weight weights[] = {QFont::Normal, QFont::Medium,    QFont::DemiBold,
                                           QFont::Bold,   QFont::ExtraBold, QFont::Black};
          font.setWeight(weights[int(look.weight)]);
          if (look.design == CaptionLook::Design::monospaced) font.setFamily(QStringLiteral("monospace"));
          QString name = QString::fromStdString(look.name);
          if (look.uppercase) name = name.toUpper();
          if (look.lowercase) name = name.toLower();
          const QFontMetricsF metrics(font);
          const QRectF text = metrics.boundingRect(name).translated(r.center() - metrics.boundingRect(name).center());
          if (look.box) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(qcolor(*look.box));
            painter.drawRoundedRect(text.adjusted(-5, -2, 5, 2), 4, 4);
          }
          if (look.animation == CaptionLook::Animation::pill) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(qcolor(look.accentColor));
            painter.drawRoundedRect(text.adjusted(-6, -2, 6, 2), 9, 9);
          }
          painter.setFont(font);
          const bool accentText =
              look.animation == CaptionLook::Animation::activeWord || look.animation == CaptionLook::Animation::karaoke;
          painter.setPen(accentText ? qcolor(look.accentColor) : qcolor(look.textColor));
          painter.drawText(r, Qt::AlignCenter, name);
        },
        QString::fromStdString(look.name));
    tile->setMinimumWidth(10);
    tile->setMaximumWidth(QWIDGETSIZE_MAX);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setObjectName(QString::fromStdString(look.id));
    connect(tile, &QAbstractButton::clicked, this, [this, id = look.id] { this->pick(id); });
    grid->addWidget(tile, int(i) / columns, int(i) % columns);
  }
}

void CaptionGallery::showStyle(const CaptionStyle& style) {
  chosen_ = CaptionLook::preset(style.preset).id;
  for (auto* tile : findChildren<QAbstractButton*>()) tile->setChecked(tile->objectName().toStdString() == chosen_);
}

void CaptionGallery::pick(const std::string& id) {
  for (auto* tile : findChildren<QAbstractButton*>()) tile->setChecked(tile->objectName().toStdString() == chosen_);
  if (pick_) pick_(id);
}

// ---- swatch row -------------------------------------------------------------------------

namespace {
constexpr double kSwatch = 20, kSwatchGap = 6;
}

SwatchRow::SwatchRow(std::function<void(std::optional<RGBA>)> pick, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

const std::vector<RGBA>& SwatchRow::colors() {
  static const std::vector<RGBA> colours{
      {1, 1, 1, 1},         {0, 0, 0, 1},       {1, 0.84, 0.04, 1},    {1, 0.27, 0.23, 1},
      {0.2, 0.78, 0.35, 1}, {0.04, 0.52, 1, 1}, {0.69, 0.32, 0.87, 1},
  };
  return colours;
}

QSize SwatchRow::sizeHint() const {
  const int count = int(colors().size()) + 1;
  return {int(count * kSwatch + (count - 1) * kSwatchGap + 4), int(kSwatch + 4)};
}

QRectF SwatchRow::swatch(int index) const { return {2 + index * (kSwatch + kSwatchGap), 2, kSwatch, kSwatch}; }

void SwatchRow::showSelection(const std::optional<RGBA>& color) {
  if (color == selection_) return;
  selection_ = color;
  update();
}

void SwatchRow::pick(const std::optional<RGBA>& color) {
  if (pick_) pick_(color);
}

void SwatchRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& colours = colors();
  for (int i = 0; i <= int(colours.size()); ++i) {
    const QRectF r = swatch(i).adjusted(2, 2, -2, -2);
    const bool chosen = i == 0 ? !selection_ : selection_ == colours[std::size_t(i - 1)];
    if (i == 0) {
      QPainterPath circle;
      circle.addEllipse(r);
      painter.save();
      painter.setClipPath(circle);
      paintNone(painter, r, palette());
      painter.restore();
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(qcolor(colours[std::size_t(i - 1)]));
      painter.drawEllipse(r);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(chosen ? DesignColor::accent(palette()) : DesignColor::tertiary(palette()), chosen ? 2 : 1));
    painter.drawEllipse(chosen ? swatch(i).adjusted(0.5, 0.5, -0.5, -0.5) : r);
  }
}

void SwatchRow::mouseReleaseEvent(QMouseEvent* event) {
  const auto& colours = colors();
  for (int i = 0; i <= int(colours.size()); ++i)
    if (swatch(i).contains(event->position())) {
      pick(i == 0 ? std::nullopt : std::optional<RGBA>(colours[std::size_t(i - 1)]));
      return;
    }
}

// ---- backdrop carousel ------------------------------------------------------------------

namespace {

using Backdrop = CanvasStyle::Backdrop;

BackdropCarousel::Shelf shelfOf(const Backdrop& backdrop) {
  using S = BackdropCarousel::Shelf;
  if (std::holds_alternative<Backdrop::Gradient>(backdrop.value)) return S::gradients;
  if (const auto* art = std::get_if<Backdrop::Art>(&backdrop.value)) {
    const auto& patterns = backdropArtPatterns();
    return std::ranges::find(patterns, art->art) != patterns.end() ? S::patterns : S::abstract;
  }
  return S::plain;
}

struct Plain {
  const char* name;
  Backdrop::Solid colour;
};
constexpr Plain kPlain[] = {{"Black", {0, 0, 0}},
                            {"Charcoal", {0.16, 0.16, 0.18}},
                            {"White", {1, 1, 1}},
                            {"Cream", {0.96, 0.93, 0.86}},
                            {"Navy", {0.06, 0.1, 0.25}}};

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString backdropName(const Backdrop& backdrop) {
  if (const auto* g = std::get_if<Backdrop::Gradient>(&backdrop.value)) {
    QString name = text(toText(g->preset));
    name[0] = name[0].toUpper();
    return name;
  }
  if (const auto* a = std::get_if<Backdrop::Art>(&backdrop.value)) return text(backdropArtTitle(a->art));
  if (backdrop.isNone()) return QStringLiteral("None");
  if (const auto* s = std::get_if<Backdrop::Solid>(&backdrop.value))
    for (const Plain& plain : kPlain)
      if (plain.colour == *s) return QString::fromLatin1(plain.name);
  return QStringLiteral("Colour");
}

void paintBackdrop(QPainter& painter, const QRectF& r, const Backdrop& backdrop, const QPalette& palette) {
  if (const auto* g = std::get_if<Backdrop::Gradient>(&backdrop.value)) {
    const GradientColors colours = gradientColors(g->preset);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, rgb(colours.first));
    fill.setColorAt(1, rgb(colours.second));
    painter.fillRect(r, fill);
  } else if (const auto* a = std::get_if<Backdrop::Art>(&backdrop.value)) {
    painter.drawImage(r, backdropArtPreview(a->art));
  } else if (const auto* s = std::get_if<Backdrop::Solid>(&backdrop.value)) {
    painter.fillRect(r, QColor::fromRgbF(float(s->red), float(s->green), float(s->blue)));
  } else {
    paintNone(painter, r, palette);
  }
}

constexpr int kCarouselColumns = 4;

}  // namespace

BackdropCarousel::BackdropCarousel(std::function<void(const CanvasStyle::Backdrop&)> pick, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  shelves_ = new SegmentedControl(
      {QStringLiteral("Gradients"), QStringLiteral("Patterns"), QStringLiteral("Abstract"), QStringLiteral("Plain")});
  column->addWidget(shelves_, 0, Qt::AlignLeft);
  grid_ = new QGridLayout;
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(4);
  column->addLayout(grid_);
  connect(shelves_, &SegmentedControl::activated, this, [this](int index) {
    opened_ = true;
    openShelf(Shelf(index));
  });
  fill();
}

std::vector<CanvasStyle::Backdrop> BackdropCarousel::backdrops(Shelf shelf) {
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
      out.emplace_back().value = Backdrop::None{};
      for (const Plain& plain : kPlain) out.emplace_back().value = plain.colour;
      break;
  }
  return out;
}

void BackdropCarousel::openShelf(Shelf shelf) {
  if (shelf == shelf_ && grid_->count() > 0) return;
  shelf_ = shelf;
  fill();
}

void BackdropCarousel::fill() {
  shelves_->setCurrentIndex(int(shelf_));
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto all = backdrops(shelf_);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Backdrop backdrop = all[i];
    auto* tile = new Tile(
        QSize(10, 44),
        [backdrop, this](QPainter& painter, const QRectF& r) { paintBackdrop(painter, r, backdrop, palette()); },
        backdropName(backdrop));
    tile->setMaximumWidth(QWIDGETSIZE_MAX);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setChecked(backdrop == current_);
    connect(tile, &QAbstractButton::clicked, this, [this, backdrop] { pick(backdrop); });
    grid_->addWidget(tile, int(i) / kCarouselColumns, int(i) % kCarouselColumns);
  }
}

void BackdropCarousel::showBackdrop(const CanvasStyle::Backdrop& backdrop) {
  const bool changed = !(backdrop == current_);
  current_ = backdrop;
  // The shelf follows the backdrop until the person opens one.
  if (!opened_ && shelfOf(backdrop) != shelf_) {
    shelf_ = shelfOf(backdrop);
    fill();
    return;
  }
  if (changed) mark();
}

void BackdropCarousel::mark() {
  const auto all = backdrops(shelf_);
  for (int i = 0; i < grid_->count() && i < int(all.size()); ++i)
    if (auto* tile = qobject_cast<QAbstractButton*>(grid_->itemAt(i)->widget())) {
      const QSignalBlocker quiet(tile);
      tile->setChecked(all[std::size_t(i)] == current_);
    }
}

void BackdropCarousel::pick(const CanvasStyle::Backdrop& backdrop) {
  // The tile's own check mark waits for the edit.
  mark();
  if (pick_) pick_(backdrop);
}

}  // namespace brevanto
