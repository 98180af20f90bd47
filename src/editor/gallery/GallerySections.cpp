#include "editor/gallery/GallerySections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/gallery/GalleryTools.h"
#include "editor/gallery/StylePreview.h"
#include "editor/gallery/TemplateThumbnails.h"
#include "foundation/Json.h"
#include "layouts/LayoutStore.h"
#include "model/looks/EditStyle.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Runs the tool for a page and reports its end to the page, if it still exists;
// the change goes on when the page is gone.
template <class Page>
QCoro::Task<> runForPage(QPointer<Page> page, ToolRegistry* tools, const EditorModel& model, std::string name,
                         Json arguments, std::function<void(Page&, std::optional<std::string>)> ended) {
  std::optional<std::string> error = co_await runGalleryTool(tools, model, std::move(name), std::move(arguments));
  if (page) ended(*page, std::move(error));
}

void showError(ErrorLine* line, const std::optional<std::string>& error) {
  line->setVisible(error.has_value());
  line->setText(error ? QString::fromStdString(*error) : QString());
}

struct ClassicLayout {
  SegmentLayout layout;
  const char* title;
  const char* symbol;
};
constexpr ClassicLayout kClassics[] = {
    {SegmentLayout::pip, "Bubble", "pip"},
    {SegmentLayout::split, "Side by side", "rectangle.split.2x1"},
    {SegmentLayout::camera, "Camera", "person.crop.rectangle"},
    {SegmentLayout::screen, "Screen only", "display"},
    {SegmentLayout::stack, "Stacked", "rectangle.split.1x2"},
    {SegmentLayout::facecam, "Facecam", "person.fill.viewfinder"},
};

}  // namespace

// ---- styles -------------------------------------------------------------------------------

StylesSection::StylesSection(EditorModel& model, ToolRegistry* tools, QWidget* parent)
    : QWidget(parent), model_(model), registry_(tools) {
  setObjectName(QStringLiteral("stylesSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SectionHeader(QStringLiteral("Styles"), qtext(kDetail)));
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  column->addWidget(errorLine_);
  auto* gridHolder = new QWidget;
  grid_ = new GalleryGridLayout(kWideGalleryColumns, 12, gridHolder);
  for (const EditStyle& style : EditStyle::builtIns()) {
    const std::string id = style.id;
    auto* cell = new GalleryTile(QString::fromStdString(style.name), QString::fromStdString(style.summary), 16.0 / 9,
                                 {}, [this, id] { apply(id); });
    cell->setPicture([this, &style, cell](QPainter& painter, const QRectF& area) {
      painter.drawImage(area.topLeft(),
                        StylePicture::stylePreview(style, area.size(), tall_, camera_, devicePixelRatioF(), cell));
    });
    cell->setObjectName(QString::fromStdString("style:" + id));
    cell->setToolTip(QString::fromStdString(style.summary));
    grid_->addWidget(cell);
    tiles_[id] = cell;
  }
  column->addWidget(gridHolder);
  connect(&model_, &EditorModel::documentChanged, this, &StylesSection::refresh);
  connect(&model_, &EditorModel::manifestChanged, this, &StylesSection::refresh);
  refresh();
}

GalleryTile* StylesSection::tile(const std::string& styleID) const {
  const auto it = tiles_.find(styleID);
  return it == tiles_.end() ? nullptr : it->second;
}

void StylesSection::refresh() {
  const EditDocument* document = model_.document() ? &*model_.document() : nullptr;
  tall_ = Gallery::tallOutput(document);
  camera_ = Gallery::hasCamera(model_.manifest() ? &*model_.manifest() : nullptr);
  grid_->setColumns(tall_ ? kNarrowGalleryColumns : kWideGalleryColumns);
  const double aspect = Gallery::tileAspect(document);
  for (const auto& [id, tile] : tiles_) {
    tile->setAspect(aspect);
    tile->setOn(document && document->style == id);
    tile->setBusy(state_.busy() == id);
    tile->update();
  }
  showError(errorLine_, state_.error());
}

void StylesSection::apply(const std::string& styleID) {
  state_.begin(styleID);
  refresh();
  runForPage<StylesSection>(this, registry_, model_, "apply_style", Json{{"style", styleID}},
                            [](StylesSection& page, std::optional<std::string> error) {
                              page.state_.end(std::move(error));
                              page.refresh();
                            });
}

// ---- layouts ------------------------------------------------------------------------------

LayoutsSection::LayoutsSection(EditorModel& model, ToolRegistry* tools, LayoutStore* layouts, QWidget* parent)
    : QWidget(parent), model_(model), registry_(tools), layouts_(layouts) {
  setObjectName(QStringLiteral("layoutsSection"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  connect(&model_, &EditorModel::manifestChanged, this, &LayoutsSection::rebuild);
  connect(&model_, &EditorModel::documentChanged, this, &LayoutsSection::refresh);
  if (layouts_) connect(layouts_, &LayoutStore::savedChanged, this, &LayoutsSection::rebuild);
  rebuild();
}

void LayoutsSection::rebuild() {
  camera_ = Gallery::hasCamera(model_.manifest() ? &*model_.manifest() : nullptr);
  tiles_.clear();
  errorLine_ = nullptr;
  applyTo_ = nullptr;
  grid_ = nullptr;
  delete body_;
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column_->addWidget(body_);
  if (!camera_) {
    column->addWidget(new SectionHeader(QStringLiteral("Layouts"), qtext(kNoCamera)));
    body_->show();
    return;
  }
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(new SectionHeader(QStringLiteral("Layouts")), 0, Qt::AlignVCenter);
  header->addStretch(1);
  applyTo_ = new SegmentedControl({QStringLiteral("This segment"), QStringLiteral("Whole video")});
  applyTo_->setObjectName(QStringLiteral("applyTo"));
  applyTo_->setAccessibleName(QStringLiteral("Apply to"));
  applyTo_->setFont(DesignFont::caption());
  applyTo_->setCurrentIndex(wholeVideo_ ? 1 : 0);
  connect(applyTo_, &SegmentedControl::activated, this, [this](int index) { setWholeVideo(index == 1); });
  header->addWidget(applyTo_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  errorLine_ = new ErrorLine;
  column->addWidget(errorLine_);
  auto* gridHolder = new QWidget;
  grid_ = new GalleryGridLayout(kWideGalleryColumns, 12, gridHolder);
  for (const ClassicLayout& classic : kClassics) {
    const std::string name(toText(classic.layout));
    const std::string symbol = classic.symbol;
    auto* tile = new GalleryTile(
        QString::fromLatin1(classic.title), std::nullopt, 16.0 / 9,
        [this, symbol](QPainter& painter, const QRectF& area) {
          painter.fillRect(area, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
          // The secondary ink as it reads on the dark card, whatever the window's palette.
          const QColor ink = DesignColor::withOpacity(Qt::white, 0.55);
          const QPixmap glyph = Symbols::pixmap(symbol, 22, ink, devicePixelRatioF());
          painter.drawPixmap(QPointF(area.center().x() - 11, area.center().y() - 11), glyph);
        },
        [this, name] { apply(name, false); });
    tile->setObjectName(QString::fromStdString("layout:" + name));
    grid_->addWidget(tile);
    tiles_.emplace_back(name, tile);
  }
  std::vector<LayoutDesign> designs = LayoutDesign::builtins();
  if (layouts_) designs.insert(designs.end(), layouts_->saved().begin(), layouts_->saved().end());
  for (const LayoutDesign& design : designs) {
    auto* tile = new GalleryTile(
        QString::fromStdString(design.name), QString::fromStdString(design.summary), 16.0 / 9,
        [this, design](QPainter& painter, const QRectF& area) {
          const double value = Gallery::aspectValue(model_.document() ? &*model_.document() : nullptr);
          StylePicture::paintDesignSketch(painter, area, design, QSizeF(value, 100));
        },
        [this, id = design.id] { apply(id, true); });
    tile->setObjectName(QString::fromStdString("design:" + design.id));
    tile->setToolTip(QString::fromStdString(design.summary));
    grid_->addWidget(tile);
    tiles_.emplace_back(design.id, tile);
  }
  column->addWidget(gridHolder);
  body_->show();  // made anew while the page may already be shown
  refresh();
}

void LayoutsSection::refresh() {
  if (!grid_) return;
  const double aspect = Gallery::tileAspect(model_.document() ? &*model_.document() : nullptr);
  for (const auto& [key, tile] : tiles_) {
    tile->setAspect(aspect);
    tile->setBusy(state_.busy() == key);
    tile->update();
  }
  showError(errorLine_, state_.error());
  if (applyTo_) applyTo_->setCurrentIndex(wholeVideo_ ? 1 : 0);
}

GalleryTile* LayoutsSection::tile(const std::string& key) const {
  for (const auto& [each, tile] : tiles_)
    if (each == key) return tile;
  return nullptr;
}

std::vector<GalleryTile*> LayoutsSection::tiles() const {
  std::vector<GalleryTile*> out;
  for (const auto& [key, tile] : tiles_) out.push_back(tile);
  return out;
}

void LayoutsSection::setWholeVideo(bool whole) {
  wholeVideo_ = whole;
  refresh();
}

void LayoutsSection::apply(const std::string& key, bool design) {
  Json arguments = Gallery::layoutArguments(key, design, wholeVideo_, model_.currentTimeMs());
  state_.begin(key);
  refresh();
  runForPage<LayoutsSection>(this, registry_, model_, "set_layout", std::move(arguments),
                             [](LayoutsSection& page, std::optional<std::string> error) {
                               page.state_.end(std::move(error));
                               page.refresh();
                             });
}

// ---- graphic templates --------------------------------------------------------------------

GraphicTemplatesSection::GraphicTemplatesSection(EditorModel& model, ToolRegistry* tools,
                                                 TemplateThumbnails& thumbnails,
                                                 std::vector<CompositionTemplate> templates, QWidget* parent)
    : QWidget(parent), model_(model), registry_(tools), thumbnails_(thumbnails), templates_(std::move(templates)) {
  setObjectName(QStringLiteral("graphicTemplatesSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SectionHeader(QStringLiteral("Graphics"), qtext(kDetail)));
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  column->addWidget(errorLine_);
  for (const std::string& category : CompositionTemplate::categories(templates_)) {
    auto* caption = new QLabel(QString::fromStdString(category).toUpper());
    caption->setObjectName(QString::fromStdString("category:" + category));
    caption->setFont(DesignFont::system(10, QFont::DemiBold));
    QPalette colours = caption->palette();
    colours.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    caption->setPalette(colours);
    caption->setContentsMargins(0, 4, 0, 0);
    column->addWidget(caption);
    captions_.push_back(caption);
    auto* gridHolder = new QWidget;
    auto* grid = new GalleryGridLayout(kWideGalleryColumns, 12, gridHolder);
    for (const CompositionTemplate& t : templates_) {
      if (t.category != category) continue;
      const std::string id = t.id;
      auto* cell = new GalleryTile(QString::fromStdString(t.name), QString::fromStdString(t.summary), 16.0 / 9, {},
                                   [this, id] { add(id); });
      cell->setPicture(
          [this, &t, cell](QPainter& painter, const QRectF& area) { paintPicture(t, cell, painter, area); });
      cell->setObjectName(QString::fromStdString("template:" + id));
      cell->setToolTip(QString::fromStdString(t.summary));
      grid->addWidget(cell);
      tiles_[id] = cell;
      shown_[id] = std::make_unique<AnimatedValue>(thumbnails_.image(id) ? 1 : 0);
    }
    column->addWidget(gridHolder);
  }
  connect(&thumbnails_, &TemplateThumbnails::changed, this, [this] {
    for (const auto& [id, tile] : tiles_) {
      const double target = thumbnails_.image(id) ? 1 : 0;
      if (shown_[id]->target() != target)
        shown_[id]->moveTo(
            target, Motion::snappy, tile, [tile] { tile->update(); }, ReduceMotion::isOn());
    }
  });
  refresh();
}

GalleryTile* GraphicTemplatesSection::tile(const std::string& id) const {
  const auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : it->second;
}

void GraphicTemplatesSection::showEvent(QShowEvent* event) {
  // Coming into view again asks once more for what is still missing, in the palette of now.
  asked_.clear();
  QWidget::showEvent(event);
}

void GraphicTemplatesSection::paintPicture(const CompositionTemplate& t, GalleryTile* tile, QPainter& painter,
                                           const QRectF& area) {
  QLinearGradient ground(area.topLeft(), area.bottomLeft());
  ground.setColorAt(0, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
  ground.setColorAt(1, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
  painter.fillRect(area, ground);
  const QImage* picture = thumbnails_.image(t.id);
  const double opacity = shown_[t.id]->value();
  if (picture && opacity > 0) {
    QSizeF fitted = QSizeF(picture->size()).scaled(area.size(), Qt::KeepAspectRatio);
    QRectF place(QPointF(), fitted);
    place.moveCenter(area.center());
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(place, *picture);
    painter.restore();
  }
  // A tile being painted is in view: its picture is asked for once, after this paint.
  if (!picture && asked_.insert(t.id).second) {
    QPointer<GraphicTemplatesSection> self(this);
    QMetaObject::invokeMethod(
        tile,
        [self, t] {
          if (!self) return;
          const EditDocument* document = self->model_.document() ? &*self->model_.document() : nullptr;
          self->thumbnails_.request(t, document ? document->palette : std::nullopt);
        },
        Qt::QueuedConnection);
  }
}

void GraphicTemplatesSection::refresh() {
  for (const auto& [id, tile] : tiles_) {
    tile->setBusy(state_.busy() == id);
    tile->update();
  }
  showError(errorLine_, state_.error());
}

void GraphicTemplatesSection::add(const std::string& id) {
  state_.begin(id);
  refresh();
  runForPage<GraphicTemplatesSection>(this, registry_, model_, "add_composition",
                                      Json{{"template", id}, {"output_ms", model_.currentTimeMs()}},
                                      [](GraphicTemplatesSection& page, std::optional<std::string> error) {
                                        page.state_.end(std::move(error));
                                        page.refresh();
                                      });
}

}  // namespace brevanto
