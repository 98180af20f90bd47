/*
 * Builds the gallery pages for styles, layouts, graphic templates, maps and community blocks, each
 * of which turns a click into one tool call. The common path is to mark the choice busy, refresh,
 * await the tool through runForPage, then store its error or none and refresh again. The pages do
 * not edit the document themselves; where they depend on it, they follow the model's signals.
 * Refresh methods copy stored state onto existing widgets, while the rebuild methods replace
 * tiles, so a busy mark must live in the state and not only in a tile.
 */
#include "editor/gallery/GallerySections.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/MiniSpinner.h"
#include "design/ScrollAreas.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/gallery/GalleryTools.h"
#include "editor/gallery/MediaViews.h"
#include "editor/gallery/StylePreview.h"
#include "editor/gallery/TemplateThumbnails.h"
#include "foundation/Formatting.h"
#include "foundation/Json.h"
#include "layouts/LayoutStore.h"
#include "model/composition/MapStyles.h"
#include "model/looks/EditStyle.h"
#include "picture/qt/Thumbnails.h"

namespace brevanto {

namespace {

// The length is passed along, so the view need not end in a zero byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Runs the tool for a page and reports its end to the page, if it still exists;
// the change goes on when the page is gone.
template <class Page>
QCoro::Task<> runForPage(QPointer<Page> page, ToolRegistry* tools, const EditorModel& model, std::string name,
                         Json arguments, std::function<void(Page&, std::optional<std::string>)> ended) {
  // Callers drop the returned task: a QCoro task starts at once and runs on without being awaited.
  // The page, name and arguments are taken by value so that they live in the coroutine across the
  // wait.
  std::optional<std::string> error = co_await runGalleryTool(tools, model, std::move(name), std::move(arguments));
  // QPointer turns null when the widget is destroyed, which can happen during the wait if the
  // person switches pages.
  if (page) ended(*page, std::move(error));
}

// Runs a tool as the person and hands its whole result to the page, if it still exists.
template <class Page>
QCoro::Task<> callForPage(QPointer<Page> page, ToolRegistry* tools, std::string name, Json arguments,
                          std::function<void(Page&, const ToolResult&)> ended) {
  // tools is used directly here, so the caller must rule out null first, as findMoments does.
  const ToolResult result = co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
  if (page) ended(*page, result);
}

// Shows or hides the line in one step and empties the text when there is no error, so an old
// message cannot reappear.
void showError(ErrorLine* line, const std::optional<std::string>& error) {
  line->setVisible(error.has_value());
  line->setText(error ? QString::fromStdString(*error) : QString());
}

// One fixed arrangement offered ahead of the designs. The title and symbol point at string
// literals, which live as long as the program.
struct ClassicLayout {
  SegmentLayout layout;
  const char* title;
  const char* symbol;
};
// The order here is the order of the tiles; the key of each tile comes from toText of its layout,
// not from the title.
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
  // A detail text is passed from the start because refresh writes to detailLabel(), which is null
  // without one.
  header_ = new SectionHeader(QStringLiteral("Styles"), qtext(kDetail));
  column->addWidget(header_);
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  column->addWidget(errorLine_);
  auto* gridHolder = new QWidget;
  grid_ = new GalleryGridLayout(kWideGalleryColumns, 12, gridHolder);
  for (const EditStyle& style : EditStyle::builtIns()) {
    const std::string id = style.id;
    // Made with no picture at first, because the painting function needs the pointer to this very
    // tile.
    auto* cell = new GalleryTile(QString::fromStdString(style.name), QString::fromStdString(style.summary), 16.0 / 9,
                                 {}, [this, id] { apply(id); });
    // tall_ and camera_ are read at paint time, so refresh only has to change them and repaint.
    // The style is captured by reference and must stay in place as long as the tile does.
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
  // The document decides the shape and the chosen style, the manifest whether there is a camera,
  // so a change of either leads to the same refresh.
  connect(&model_, &EditorModel::documentChanged, this, &StylesSection::refresh);
  connect(&model_, &EditorModel::manifestChanged, this, &StylesSection::refresh);
  refresh();
}

// Gives the line under a style's name. With a camera it is the style's own summary; without one
// the styles in the table get a different wording and the others keep their summary.
std::string StylesSection::summary(const EditStyle& style, bool camera) {
  if (camera) return style.summary;
  static const std::map<std::string, std::string, std::less<>> withoutCamera{
      {"creator", "Big uppercase captions that pop, warm canvas"},
      {"studio", "Accent pill on the spoken word, ocean canvas"},
  };
  const auto it = withoutCamera.find(style.id);
  return it == withoutCamera.end() ? style.summary : it->second;
}

// Null when no tile has that id.
GalleryTile* StylesSection::tile(const std::string& styleID) const {
  const auto it = tiles_.find(styleID);
  return it == tiles_.end() ? nullptr : it->second;
}

// Brings the whole page in line with the document, the manifest and the running change. Runs at
// construction, on both model signals, and before and after a tool call.
void StylesSection::refresh() {
  // Turns the optional document into a pointer that is null when none is open; the helpers below
  // take that form.
  const EditDocument* document = model_.document() ? &*model_.document() : nullptr;
  tall_ = Gallery::tallOutput(document);
  camera_ = Gallery::hasCamera(model_.manifest() ? &*model_.manifest() : nullptr);
  // The heading's wording also depends on the camera, so it is set again each time.
  header_->detailLabel()->setText(qtext(camera_ ? kDetail : kDetailWithoutCamera));
  // A tall canvas makes tall pictures, so the grid changes to the narrow columns.
  grid_->setColumns(tall_ ? kNarrowGalleryColumns : kWideGalleryColumns);
  const double aspect = Gallery::tileAspect(document);
  for (const auto& [id, tile] : tiles_) {
    // A tile whose id is no longer found among the built-in styles keeps the text it has.
    if (const EditStyle* style = EditStyle::builtIn(id)) {
      const QString line = QString::fromStdString(summary(*style, camera_));
      tile->setSubtitle(line);
      tile->setToolTip(line);
    }
    tile->setAspect(aspect);
    // Without a document no tile is ringed.
    tile->setOn(document && document->style == id);
    tile->setBusy(state_.busy() == id);
    // The setters return early when their value is unchanged, yet the preview may still differ,
    // for example after a camera appears, so the repaint is asked for regardless.
    tile->update();
  }
  showError(errorLine_, state_.error());
}

void StylesSection::apply(const std::string& styleID) {
  // Marked before the call and shown by the refresh that follows, so the tile is veiled while the
  // tool runs. The ring does not move here: it follows the document's style.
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
  // The manifest and the saved designs decide which tiles there are, so they rebuild the page; a
  // document change affects only how the tiles look and needs no more than a refresh.
  connect(&model_, &EditorModel::manifestChanged, this, &LayoutsSection::rebuild);
  connect(&model_, &EditorModel::documentChanged, this, &LayoutsSection::refresh);
  // Without a store the page offers the classic layouts and the built-in designs only.
  if (layouts_) connect(layouts_, &LayoutStore::savedChanged, this, &LayoutsSection::rebuild);
  rebuild();
}

// Replaces everything below column_ with a new body. What must outlast this, the busy mark, the
// error and the choice of segment or whole video, is held outside the body and put back by
// refresh.
void LayoutsSection::rebuild() {
  camera_ = Gallery::hasCamera(model_.manifest() ? &*model_.manifest() : nullptr);
  // The pointers into the old body are cleared before it is deleted. On the path without a camera
  // they stay that way, and refresh and tile() then find nothing to touch.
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
  // Without a camera the page is only a heading with an explanation; grid_ stays null, which
  // refresh takes as its sign to do nothing.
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
  // The control is new after each rebuild, so it takes its position from wholeVideo_, with index 0
  // for this segment and 1 for the whole video.
  applyTo_->setCurrentIndex(wholeVideo_ ? 1 : 0);
  connect(applyTo_, &SegmentedControl::activated, this, [this](int index) { setWholeVideo(index == 1); });
  header->addWidget(applyTo_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  errorLine_ = new ErrorLine;
  column->addWidget(errorLine_);
  auto* gridHolder = new QWidget;
  grid_ = new GalleryGridLayout(kWideGalleryColumns, 12, gridHolder);
  for (const ClassicLayout& classic : kClassics) {
    // This name is the tile's key, its busy mark and the value passed to the tool, so these have
    // to stay the same text.
    const std::string name(toText(classic.layout));
    const std::string symbol = classic.symbol;
    auto* tile = new GalleryTile(
        QString::fromLatin1(classic.title), std::nullopt, 16.0 / 9,
        [this, symbol](QPainter& painter, const QRectF& area) {
          painter.fillRect(area, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
          // The secondary ink as it reads on the dark card, whatever the window's palette.
          const QColor ink = DesignColor::withOpacity(Qt::white, 0.55);
          const QPixmap glyph = Symbols::pixmap(symbol, 22, ink, devicePixelRatioF());
          // Half of the 22-point glyph, 11, is taken from the centre on both axes to place its top
          // left corner.
          painter.drawPixmap(QPointF(area.center().x() - 11, area.center().y() - 11), glyph);
        },
        [this, name] { apply(name, false); });
    tile->setObjectName(QString::fromStdString("layout:" + name));
    grid_->addWidget(tile);
    tiles_.emplace_back(name, tile);
  }
  // A local copy with the built-in designs first and the saved ones after them. The list ends with
  // this method, so each painting function captures its own design by value.
  std::vector<LayoutDesign> designs = LayoutDesign::builtins();
  if (layouts_) designs.insert(designs.end(), layouts_->saved().begin(), layouts_->saved().end());
  for (const LayoutDesign& design : designs) {
    auto* tile = new GalleryTile(
        QString::fromStdString(design.name), QString::fromStdString(design.summary), 16.0 / 9,
        [this, design](QPainter& painter, const QRectF& area) {
          // The canvas shape is read at paint time, so the sketch follows a changed document with
          // a repaint and no new tile.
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
  // Null while the page shows only the heading without a camera. When it is set, errorLine_ is set
  // too, as rebuild makes that one first.
  if (!grid_) return;
  const double aspect = Gallery::tileAspect(model_.document() ? &*model_.document() : nullptr);
  for (const auto& [key, tile] : tiles_) {
    tile->setAspect(aspect);
    // Compares with the stored key, so tiles made anew in the middle of a change get their veil
    // back.
    tile->setBusy(state_.busy() == key);
    tile->update();
  }
  showError(errorLine_, state_.error());
  if (applyTo_) applyTo_->setCurrentIndex(wholeVideo_ ? 1 : 0);
}

// Classic layouts and designs share one list of keys, searched from the front; on equal keys the
// first tile is returned. Gives null when none matches, as on the page without a camera.
GalleryTile* LayoutsSection::tile(const std::string& key) const {
  for (const auto& [each, tile] : tiles_)
    if (each == key) return tile;
  return nullptr;
}

// In the order of the grid: classic layouts, built-in designs, then saved ones.
std::vector<GalleryTile*> LayoutsSection::tiles() const {
  std::vector<GalleryTile*> out;
  for (const auto& [key, tile] : tiles_) out.push_back(tile);
  return out;
}

// Changes no document: the choice is only read when the next layout is applied.
void LayoutsSection::setWholeVideo(bool whole) {
  wholeVideo_ = whole;
  refresh();
}

void LayoutsSection::apply(const std::string& key, bool design) {
  // Built first, so the playhead time is that of the click and not of the moment the tool gets to
  // run.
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
  // The painting functions below keep references to elements of templates_, so that list must not
  // grow, shrink or be replaced after construction.
  setObjectName(QStringLiteral("graphicTemplatesSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SectionHeader(QStringLiteral("Graphics"), qtext(kDetail)));
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  column->addWidget(errorLine_);
  // One caption and one grid per category; the inner loop goes over all the templates and keeps
  // those of the category, so they stay in list order within it.
  for (const std::string& category : CompositionTemplate::categories(templates_)) {
    auto* caption = new QLabel(QString::fromStdString(category).toUpper());
    // Keeps the category as spelled in the data; only the visible caption is in capitals.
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
      // Set after construction because the function needs the tile's own pointer, which
      // paintPicture uses to queue work.
      cell->setPicture(
          [this, &t, cell](QPainter& painter, const QRectF& area) { paintPicture(t, cell, painter, area); });
      cell->setObjectName(QString::fromStdString("template:" + id));
      cell->setToolTip(QString::fromStdString(t.summary));
      grid->addWidget(cell);
      tiles_[id] = cell;
      // The opacity of this tile's picture. It starts at 1 when the thumbnail is already there, so
      // a page opened again does not fade it in, and otherwise at 0. Each tile needs its entry
      // before the first paint, since paintPicture reads it without a test.
      shown_[id] = std::make_unique<AnimatedValue>(thumbnails_.image(id) ? 1 : 0);
    }
    column->addWidget(gridHolder);
  }
  // The signal does not say which thumbnail changed, so each tile compares whether it has an image
  // with its current target. Only a tile where the two differ is moved: one whose image just
  // arrived goes from 0 to 1 and repaints itself along the way.
  connect(&thumbnails_, &TemplateThumbnails::changed, this, [this] {
    for (const auto& entry : tiles_) {
      const std::string& id = entry.first;
      GalleryTile* tile = entry.second;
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

// An id stays in asked_ after its first request, so without the clearing a picture that never came
// would not be asked for again while this page exists.
void GraphicTemplatesSection::showEvent(QShowEvent* event) {
  // Coming into view again asks once more for what is still missing, in the palette of now.
  asked_.clear();
  QWidget::showEvent(event);
}

// Paints the dark ground, then the thumbnail at its current opacity, and asks for the thumbnail if
// there is none. Asking from here means that tiles that are never painted cost no rendering.
void GraphicTemplatesSection::paintPicture(const CompositionTemplate& t, GalleryTile* tile, QPainter& painter,
                                           const QRectF& area) {
  QLinearGradient ground(area.topLeft(), area.bottomLeft());
  ground.setColorAt(0, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
  ground.setColorAt(1, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
  painter.fillRect(area, ground);
  const QImage* picture = thumbnails_.image(t.id);
  const double opacity = shown_[t.id]->value();
  if (picture && opacity > 0) {
    // Fitted whole inside the area, not cropped: a square image in an area of 200 by 112.5 becomes
    // 112.5 by 112.5 and leaves 43.75 of ground on either side.
    QSizeF fitted = QSizeF(picture->size()).scaled(area.size(), Qt::KeepAspectRatio);
    QRectF place(QPointF(), fitted);
    place.moveCenter(area.center());
    painter.save();
    // Multiplied with the painter's own opacity so that a fade already set on it is kept.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(place, *picture);
    painter.restore();
  }
  // A tile being painted is in view: its picture is asked for once, after this paint.
  if (!picture && asked_.insert(t.id).second) {
    QPointer<GraphicTemplatesSection> self(this);
    // Queued, so the request runs from the event loop and not inside painting. With the tile as
    // its context the call is dropped if the tile is destroyed first; the page is checked
    // separately through self.
    QMetaObject::invokeMethod(
        tile,
        [self, t] {
          if (!self) return;
          // The document's palette is read when the queued call runs; without a document the
          // request goes out with none.
          const EditDocument* document = self->model_.document() ? &*self->model_.document() : nullptr;
          self->thumbnails_.request(t, document ? document->palette : std::nullopt);
        },
        Qt::QueuedConnection);
  }
}

// Only the veil and the error change here. The tiles keep their 16:9 shape whatever the canvas is,
// unlike those for styles and layouts.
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
  // The template is placed at the playhead time of the click.
  runForPage<GraphicTemplatesSection>(this, registry_, model_, "add_composition",
                                      Json{{"template", id}, {"output_ms", model_.currentTimeMs()}},
                                      [](GraphicTemplatesSection& page, std::optional<std::string> error) {
                                        page.state_.end(std::move(error));
                                        page.refresh();
                                      });
}

// ---- maps ---------------------------------------------------------------------------------

namespace {

// Looks a colour up by its token in the look. A missing token or a text that cannot be read as a
// colour gives the fallback, and the alpha of a colour that is found is not used.
QColor tokenColour(const MapStyle& style, const std::string& token, const QColor& otherwise) {
  const auto it = style.tokens.find(token);
  if (it == style.tokens.end()) return otherwise;
  const auto rgba = colorComponents(it->second);
  return rgba ? QColor::fromRgbF(float(rgba->r), float(rgba->g), float(rgba->b)) : otherwise;
}

// A map look as a 24-point disc: its ground, its route colour inside, ringed when chosen.
class MapSwatch : public QAbstractButton {
 public:
  // chosen is asked at each paint, so a swatch keeps no state of its own and a new choice needs
  // only repaints. The style is held by reference and must outlive the swatch.
  MapSwatch(const MapStyle& style, std::function<bool()> chosen, QWidget* parent = nullptr)
      : QAbstractButton(parent), style_(style), chosen_(std::move(chosen)) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(style.name));
    setAccessibleName(QString::fromStdString(style.name));
    setObjectName(QString::fromStdString("mapStyle:" + style.id));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaled about the middle: the origin is moved to the centre, the scale applied, and the
    // origin moved back. Without the moves a pressed disc would shrink towards its top left
    // corner.
    const double pressed = isDown() ? 0.96 : 1;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(pressed, pressed);
    p.translate(-width() / 2.0, -height() / 2.0);
    const QRectF disc(0, 0, 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(tokenColour(style_, "bg", Qt::black));
    p.drawEllipse(disc);
    p.setBrush(tokenColour(style_, "route", Qt::white));
    // Inset by 6 on each side, which leaves an inner disc 12 wide in the outer 24.
    p.drawEllipse(disc.adjusted(6, 6, -6, -6));
    p.setBrush(Qt::NoBrush);
    if (chosen_()) {
      p.setPen(QPen(DesignColor::accent(palette()), 2));
      // Inset by half the pen's width, so the ring is not cut off at the widget's edge; the thin
      // line below does the same with 0.5.
      p.drawEllipse(disc.adjusted(1, 1, -1, -1));
    } else {
      QColor line = DesignColor::primary(palette());
      line.setAlphaF(0.15f);
      p.setPen(QPen(line, 1));
      p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }

 private:
  const MapStyle& style_;
  std::function<bool()> chosen_;
};

// One suggestion: a symbol, the places over the words said, and when it was said.
class SuggestionRow : public QAbstractButton {
 public:
  // Reads the suggestion as loose data: each field is tested for presence and type before it is
  // taken, because reading a JSON value as the wrong type throws. A missing kind, places or said
  // becomes empty text.
  SuggestionRow(const Json& suggestion, QWidget* parent = nullptr) : QAbstractButton(parent) {
    const std::string kind =
        suggestion.contains("kind") && suggestion["kind"].is_string() ? suggestion["kind"].get<std::string>() : "";
    std::vector<std::string> places;
    if (const auto it = suggestion.find("places"); it != suggestion.end() && it->is_array()) {
      // All or nothing: a single entry that is not a string leaves the list of places empty, so a
      // partial route is not shown as if it were whole.
      bool strings = true;
      for (const auto& p : *it) strings = strings && p.is_string();
      if (strings)
        for (const auto& p : *it) places.push_back(p.get<std::string>());
    }
    std::string joined;
    // A route reads as a journey, two places giving "Lisbon → Tokyo"; for other kinds the same
    // places give "Lisbon, Tokyo".
    for (const auto& p : places) joined += (joined.empty() ? "" : kind == "route" ? " \u2192 " : ", ") + p;
    const std::string said = suggestion.contains("said") && suggestion["said"].is_string()
                                 ? suggestion["said"].get<std::string>()
                                 : std::string();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    auto* symbol = new QLabel;
    // A kind that is neither route nor pins gets the plain map symbol.
    const std::string_view name = kind == "route"  ? "point.topleft.down.to.point.bottomright.curvepath"
                                  : kind == "pins" ? "mappin.and.ellipse"
                                                   : "map";
    symbol->setPixmap(Symbols::pixmap(name, 14, DesignColor::primary(palette()), devicePixelRatioF()));
    symbol->setFixedWidth(16);
    row->addWidget(symbol);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* placesLine = new QLabel(QString::fromStdString(joined));
    placesLine->setFont(DesignFont::system(12, QFont::Medium));
    auto* saidLine = new QLabel(QString::fromStdString("\u201c" + said + "\u201d"));
    saidLine->setFont(DesignFont::system(11, QFont::Normal));
    QPalette secondary = saidLine->palette();
    secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    saidLine->setPalette(secondary);
    for (QLabel* line : {placesLine, saidLine}) {
      // The words come from data, so signs such as "<" are shown as they stand and not read as
      // rich text.
      line->setTextFormat(Qt::PlainText);
      line->setMinimumWidth(0);
      // The line's own width is ignored by the layout, so a long sentence cannot force the side
      // panel wider.
      line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      text->addWidget(line);
    }
    row->addLayout(text, 1);
    // The time label is left out when the value is missing or not a whole number. A value of 83500
    // milliseconds is passed on as 83.5 seconds.
    if (const auto it = suggestion.find("source_ms"); it != suggestion.end() && it->is_number_integer()) {
      auto* when = new QLabel(QString::fromStdString(formatElapsed(it->get<double>() / 1000)));
      when->setFont(DesignFont::digits(11, QFont::Normal));
      when->setPalette(secondary);
      row->addWidget(when);
    }
    // The labels cover most of the button; letting the mouse through them makes a click on the
    // text count as a click on the row.
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At rest the row has no background at all. The labels are child widgets and paint themselves,
    // so returning here does not hide them.
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = DesignColor::primary(palette());
    fill.setAlphaF(isDown() ? 0.1f : 0.05f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  // The fill depends on underMouse(), so entering and leaving each ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  QSize sizeHint() const override { return layout()->sizeHint(); }
};

}  // namespace

// The first text is the value passed to the tool and stored in the settings, the second is shown
// in the menu, and the third is the example in the places field. The first entry also supplies the
// example when the stored kind is unknown.
const std::vector<MapsSection::Kind>& MapsSection::kinds() {
  static const std::vector<Kind> kinds{
      {"route", "Route", "Lisbon \u2192 New York \u2192 Tokyo"},
      {"pins", "Pins", "Seattle 1200, Austin 860, Miami 410"},
      {"choropleth", "Compare", "India 42, Brazil 18, Japan 12"},
      {"spotlight", "Spotlight", "Japan"},
      {"truesize", "True size", "Greenland \u2192 Brazil"},
  };
  return kinds;
}

MapsSection::MapsSection(EditorModel& model, ToolRegistry* tools, EditorWindowState& state, QWidget* parent)
    : QWidget(parent), model_(model), registry_(tools), state_(state) {
  setObjectName(QStringLiteral("mapsSection"));
  // The kind and look are kept in the window's settings, so they survive this page being destroyed
  // and made anew. Places and title are not stored and start empty.
  const QVariant kind = state_.setting(kKindKey), style = state_.setting(kStyleKey);
  kind_ = kind.isValid() ? kind.toString().toStdString() : "route";
  style_ = style.isValid() ? style.toString().toStdString() : "blueprint-dark";
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(8);
  column->addWidget(new SectionHeader(QStringLiteral("Maps"), qtext(kDetail)));

  kindMenu_ = new QComboBox;
  kindMenu_->setObjectName(QStringLiteral("mapKind"));
  kindMenu_->setAccessibleName(QStringLiteral("Kind"));
  // The value is attached as item data, which lets setKind and refresh work with it and not with
  // the label or the position.
  for (const Kind& k : kinds()) kindMenu_->addItem(qtext(k.label), qtext(k.value));
  kindMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // activated is sent only when the person chooses, not when refresh sets the index, so the two do
  // not call each other in a loop.
  connect(kindMenu_, &QComboBox::activated, this,
          [this](int index) { setKind(kindMenu_->itemData(index).toString().toStdString()); });
  column->addWidget(kindMenu_, 0, Qt::AlignLeft);

  places_ = new QLineEdit;
  places_->setObjectName(QStringLiteral("mapPlaces"));
  // Typing can turn Add Map on or off, so each change of the text runs refresh.
  connect(places_, &QLineEdit::textChanged, this, &MapsSection::refresh);
  // Return makes the map whatever the button says.
  connect(places_, &QLineEdit::returnPressed, this, &MapsSection::makeMap);
  column->addWidget(places_);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  title_ = new QLineEdit;
  title_->setObjectName(QStringLiteral("mapTitle"));
  title_->setPlaceholderText(QStringLiteral("Title (optional)"));
  titleRow->addWidget(title_, 1);
  traveller_ = new QComboBox;
  traveller_->setObjectName(QStringLiteral("mapTraveller"));
  traveller_->setAccessibleName(QStringLiteral("Traveller"));
  traveller_->setToolTip(QStringLiteral("A person, animal or vehicle that travels the route"));
  // The entry for no traveller carries an empty string as its data, and that is what makeMap
  // passes on when it is chosen.
  traveller_->addItem(QStringLiteral("Just the line"), QString());
  traveller_->insertSeparator(1);
  for (const TravelFigure& figure : TravelFigure::all())
    traveller_->addItem(QString::fromStdString(figure.name), QString::fromStdString(figure.id));
  traveller_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  titleRow->addWidget(traveller_);
  column->addLayout(titleRow);

  auto* strip = new ClearScrollArea(Qt::Horizontal);
  strip->setObjectName(QStringLiteral("mapStyles"));
  strip->setWidgetResizable(true);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* swatchRow = new QWidget;
  auto* swatches = new QHBoxLayout(swatchRow);
  swatches->setContentsMargins(2, 2, 2, 2);
  swatches->setSpacing(8);
  for (const MapStyle& look : MapStyle::all()) {
    const std::string id = look.id;
    // Asks the section for its current look at paint time, which is why setStyle only needs to
    // repaint the swatches.
    auto* swatch = new MapSwatch(look, [this, id] { return style_ == id; });
    connect(swatch, &QAbstractButton::clicked, this, [this, id] { setStyle(id); });
    swatches->addWidget(swatch);
    swatches_.push_back(swatch);
  }
  swatches->addStretch(1);
  strip->setWidget(swatchRow);
  // A swatch of 24 with the margins of 2 above and below.
  strip->setFixedHeight(28);
  column->addWidget(strip);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  add_ = new QPushButton(QStringLiteral("Add Map"));
  add_->setObjectName(QStringLiteral("addMap"));
  add_->setDefault(true);
  connect(add_, &QPushButton::clicked, this, &MapsSection::makeMap);
  actions->addWidget(add_);
  spinner_ = new MiniSpinner;
  actions->addWidget(spinner_);
  actions->addStretch(1);
  find_ = new QPushButton(QStringLiteral("Find Map Moments"));
  find_->setObjectName(QStringLiteral("findMapMoments"));
  find_->setToolTip(QStringLiteral("Places in what you said, as map suggestions"));
  connect(find_, &QPushButton::clicked, this, &MapsSection::findMoments);
  actions->addWidget(find_);
  for (QPushButton* button : {add_, find_}) button->setFont(DesignFont::caption());
  column->addLayout(actions);

  errorLine_ = new ErrorLine;
  column->addWidget(errorLine_);
  noPlaces_ = new QLabel(QStringLiteral("No places in the transcript."));
  noPlaces_->setFont(DesignFont::system(11, QFont::Normal));
  QPalette secondary = noPlaces_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  noPlaces_->setPalette(secondary);
  column->addWidget(noPlaces_);
  rowsColumn_ = new QVBoxLayout;
  // Stays empty until a search has brought suggestions; showSuggestions fills it.
  rowsColumn_->setSpacing(2);
  column->addLayout(rowsColumn_);
  // refresh touches nearly every control made above, so its first call must come after the last of
  // them. It also sets the first visibility of the spinner, the error line and the note about
  // places.
  refresh();
}

// Stored at once, so the choice is kept even if no map is made.
void MapsSection::setKind(const std::string& kind) {
  kind_ = kind;
  state_.setSetting(kKindKey, QString::fromStdString(kind));
  refresh();
}

void MapsSection::setStyle(const std::string& style) {
  style_ = style;
  state_.setSetting(kStyleKey, QString::fromStdString(style));
  // Nothing but the rings depends on the look, so no full refresh is needed.
  for (QAbstractButton* swatch : swatches_) swatch->update();
}

void MapsSection::refresh() {
  // A stored kind that is not in the list falls back to the first entry for the example text only;
  // kind_ itself stays as it was.
  const Kind* shown = &kinds().front();
  for (const Kind& k : kinds())
    if (k.value == kind_) shown = &k;
  // Gives -1 for an unknown kind, which leaves the menu with no entry chosen.
  const int index = kindMenu_->findData(QString::fromStdString(kind_));
  kindMenu_->setCurrentIndex(index);
  places_->setPlaceholderText(qtext(shown->placeholder));
  // A traveller moves along a route, so the menu is hidden for the other kinds; its selection is
  // kept meanwhile.
  traveller_->setVisible(kind_ == "route");
  // The text is put through the same kind of parsing into entries, so a field without a single
  // usable place keeps the button off even when it is not empty.
  add_->setEnabled(!busy_ && !Gallery::placeEntries(places_->text().toStdString()).empty());
  find_->setEnabled(!busy_);
  spinner_->setVisible(busy_);
  showError(errorLine_, error_);
  // looked_ becomes true only after a search that succeeded, so the note appears neither before
  // the first search nor because one failed.
  noPlaces_->setVisible(looked_ && suggestions_.empty());
}

// The common end of making a map, using a suggestion and searching. No error clears the message of
// an earlier attempt.
void MapsSection::finished(std::optional<std::string> error) {
  error_ = std::move(error);
  busy_ = false;
  refresh();
}

void MapsSection::makeMap() {
  // The fields are read before the page turns busy; what is typed during the call does not alter
  // the map being made.
  const Json arguments =
      Gallery::mapSceneArguments({kind_, style_, places_->text().toStdString(), title_->text().toStdString(),
                                  traveller_->currentData().toString().toStdString(), model_.currentTimeMs()});
  busy_ = true;
  refresh();
  runForPage<MapsSection>(this, registry_, model_, "make_map_scene", arguments,
                          [](MapsSection& page, std::optional<std::string> error) { page.finished(std::move(error)); });
}

void MapsSection::use(const Json& suggestion) {
  // Takes the places from the suggestion but the look from the swatches. A suggestion that cannot
  // be turned into arguments is dropped without marking the page busy.
  auto arguments = Gallery::suggestionArguments(suggestion, style_);
  if (!arguments) return;
  busy_ = true;
  refresh();
  runForPage<MapsSection>(this, registry_, model_, "make_map_scene", std::move(*arguments),
                          [](MapsSection& page, std::optional<std::string> error) { page.finished(std::move(error)); });
}

void MapsSection::findMoments() {
  busy_ = true;
  refresh();
  // callForPage needs a registry, so its absence is reported here; finished also takes back the
  // busy mark set just above.
  if (!registry_) return finished(std::string(Gallery::kNoRegistry));
  callForPage<MapsSection>(this, registry_, "suggest_map_beats", Json{{"project", model_.project().url.string()}},
                           [](MapsSection& page, const ToolResult& result) {
                             // A failed search shows the tool's text and leaves the earlier
                             // suggestions and looked_ as they were.
                             if (!result.ok) return page.finished(result.text);
                             page.error_.reset();
                             page.suggestions_.clear();
                             if (result.structured && result.structured->is_array()) {
                               // Taken only if each entry is an object, as the rows look up named
                               // fields. Any other result leaves the list empty, and the page then
                               // says that there are no places.
                               bool dictionaries = true;
                               for (const auto& one : *result.structured)
                                 dictionaries = dictionaries && one.is_object();
                               if (dictionaries)
                                 for (const auto& one : *result.structured) page.suggestions_.push_back(one);
                             }
                             // Set together with the new suggestions before finished, whose
                             // refresh decides from both whether the note about places is shown.
                             page.looked_ = true;
                             page.showSuggestions();
                             page.finished(std::nullopt);
                           });
}

// Replaces the rows with one for each current suggestion. It is called from the end of a search
// and not from a row's click, so the old rows can be deleted at once.
void MapsSection::showSuggestions() {
  for (QAbstractButton* row : rows_) delete row;
  rows_.clear();
  for (const Json& suggestion : suggestions_) {
    auto* row = new SuggestionRow(suggestion);
    // Numbered from 0, because the row is added to rows_ only afterwards.
    row->setObjectName(QStringLiteral("mapSuggestion:%1").arg(rows_.size()));
    // The click keeps its own copy of the suggestion, so it does not depend on suggestions_, which
    // the next search clears.
    connect(row, &QAbstractButton::clicked, this, [this, suggestion] { use(suggestion); });
    rowsColumn_->addWidget(row);
    rows_.push_back(row);
  }
}

// ---- community blocks ----------------------------------------------------------------------

CommunityBlocksSection::CommunityBlocksSection(
    EditorModel& model, ToolRegistry* tools, EditorWindowState& state, std::optional<CommunityCatalog> catalog,
    std::function<std::optional<std::filesystem::path>(const CommunityBlock&)> preview, QWidget* parent)
    : QWidget(parent),
      model_(model),
      registry_(tools),
      window_(state),
      catalog_(std::move(catalog)),
      preview_(std::move(preview)) {
  setObjectName(QStringLiteral("communityBlocksSection"));
  // window_ holds the lasting category choice, while state_ holds the running change and its
  // error.
  const QVariant stored = window_.setting(kCategoryKey);
  // A missing or empty setting means that all the blocks are shown.
  category_ = stored.isValid() && !stored.toString().isEmpty() ? stored.toString().toStdString() : "All";
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SectionHeader(QStringLiteral("Community"), qtext(kDetail)));
  auto* strip = new ClearScrollArea(Qt::Horizontal);
  strip->setFixedHeight(GalleryChip::kHeight);
  auto* chips = new QWidget;
  chipRow_ = new QHBoxLayout(chips);
  chipRow_->setContentsMargins(0, 0, 0, 0);
  chipRow_->setSpacing(4);
  // Without a catalog this is the only chip, and the grid stays empty.
  std::vector<std::string> titles{"All"};
  if (catalog_)
    for (auto& c : Gallery::blockCategories(catalog_->blocks)) titles.push_back(std::move(c));
  for (const std::string& title : titles) {
    auto* chip = new GalleryChip(QString::fromStdString(title), {}, false, [this, title] { setCategory(title); });
    // rebuild finds the chosen chip by this name, so the two must be put together in the same way.
    chip->setObjectName(QString::fromStdString("blockCategory:" + title));
    chipRow_->addWidget(chip);
    chips_.push_back(chip);
  }
  chipRow_->addStretch(1);
  strip->setWidget(chips);
  column->addWidget(strip);
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  column->addWidget(errorLine_);
  gridHolder_ = new QWidget;
  grid_ = new GalleryGridLayout(kWideGalleryColumns, 12, gridHolder_);
  column->addWidget(gridHolder_);
  // The order follows the project's shape: a change of the canvas reorders the grid.
  connect(&model_, &EditorModel::documentChanged, this, [this] { rebuild(); });
  rebuild();
}

std::string CommunityBlocksSection::category() const { return category_; }

void CommunityBlocksSection::setCategory(const std::string& category) {
  // Stored before rebuild, which reads the category back to mark the chip and pick the blocks.
  category_ = category;
  window_.setSetting(kCategoryKey, QString::fromStdString(category));
  rebuild();
}

GalleryTile* CommunityBlocksSection::tile(const std::string& id) const {
  // A vector is searched, not a map, because the order of its entries is compared with the wanted
  // order in rebuild.
  for (const auto& [key, cell] : tiles_)
    if (key == id) return cell;
  return nullptr;
}

// Works out which blocks belong on the page and in what order, and replaces the tiles only if that
// differs from what is there.
void CommunityBlocksSection::rebuild() {
  const std::string chosen = category();
  for (GalleryChip* chip : chips_) chip->setOn(chip->objectName() == QString::fromStdString("blockCategory:" + chosen));
  const EditDocument* document = model_.document() ? &*model_.document() : nullptr;
  std::vector<std::string> order;
  if (catalog_)
    for (const CommunityBlock* b : Gallery::shownBlocks(catalog_->blocks, chosen, Gallery::tallOutput(document)))
      order.push_back(b->id);
  std::vector<std::string> now;
  for (const auto& entry : tiles_) now.push_back(entry.first);
  // Most edits leave the order alone, and then the tiles stay and only their state is refreshed.
  // For example, the wanted order a, b against existing tiles b, a is a difference and remakes
  // both.
  if (order == now) return refresh();
  for (auto& entry : tiles_) {
    grid_->removeWidget(entry.second);
    // deleteLater waits for the event loop, so the old tile stays valid even if this rebuild was
    // reached from its own click. It leaves the grid at once, so the new tiles do not share the
    // space with it.
    entry.second->deleteLater();
  }
  tiles_.clear();
  for (const std::string& id : order) {
    // The lookup is used without a test: the ids in order were taken from this same catalog just
    // above, and without a catalog the loop does not run.
    const CommunityBlock& b = *catalog_->find(id);
    // The path is looked up once per tile and captured by value; the picture itself is read only
    // when the tile is painted.
    const std::optional<std::filesystem::path> picture = preview_ ? preview_(b) : std::nullopt;
    auto* cell = new GalleryTile(
        QString::fromStdString(b.title), QString::fromStdString(Gallery::blockSubtitle(b)), 16.0 / 9,
        [picture](QPainter& painter, const QRectF& area) {
          painter.fillRect(area, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
          // With no preview, or with one that cannot be read, the dark ground alone is the
          // picture.
          if (!picture) return;
          const QImage image = picture::thumbnailImage(*picture, 640);
          if (!image.isNull()) drawFilling(painter, image, area);
        },
        [this, id] { add(id); });
    cell->setObjectName(QString::fromStdString("block:" + id));
    cell->setToolTip(QString::fromStdString(b.summary));
    grid_->addWidget(cell);
    tiles_.emplace_back(id, cell);
  }
  // New tiles start out idle, so the veil of a change still running is put back from state_.
  refresh();
}

// Shows which block is being added and the last error; it does not change the set of tiles.
void CommunityBlocksSection::refresh() {
  for (const auto& [id, cell] : tiles_) {
    cell->setBusy(state_.busy() == id);
    cell->update();
  }
  showError(errorLine_, state_.error());
}

void CommunityBlocksSection::add(const std::string& id) {
  state_.begin(id);
  refresh();
  // The same tool the graphic templates use, but the item is named under "block" in place of
  // "template". The block goes in at the playhead time of the click.
  runForPage<CommunityBlocksSection>(this, registry_, model_, "add_composition",
                                     Json{{"block", id}, {"output_ms", model_.currentTimeMs()}},
                                     [](CommunityBlocksSection& page, std::optional<std::string> error) {
                                       page.state_.end(std::move(error));
                                       page.refresh();
                                     });
}

}  // namespace brevanto
