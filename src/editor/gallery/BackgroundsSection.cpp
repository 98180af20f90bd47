/*
 * Builds a grid of backdrop tiles, applies the clicked one through a tool call and fills a second
 * grid from a photo search. A click ends in setBackground, which marks the tile's key busy and
 * starts a coroutine; its callback stores the error, clears busy_ and calls refresh. The handlers
 * change a field first and refresh after, because refresh derives the marks, error line and
 * spinner from the document and those fields. Coroutines that touch the page hold it in a QPointer
 * and check it after waiting, since it may be gone. The constructor makes the fixed tiles once;
 * each successful search replaces the photo tiles.
 */
#include "editor/gallery/BackgroundsSection.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/gallery/GalleryTools.h"
#include "editor/gallery/MediaViews.h"
#include "editor/gallery/StylePreview.h"
#include "model/looks/BackdropArtKinds.h"
#include "model/looks/EditStyle.h"

namespace brevanto {

namespace {

// 16.0 keeps the division in floating point, about 1.78; 16 / 9 in integers would give 1.
constexpr double kTileAspect = 16.0 / 9;
constexpr int kRowSpacing = 12;
constexpr int kGroupSpace = 8;

// The length is passed along because a string_view need not end in a zero byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Raises the first byte only, so "camera" becomes "Camera"; an empty text stays empty. The cast
// matters because toupper is undefined for a negative char.
std::string capitalised(std::string_view raw) {
  std::string out(raw);
  if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

void paintSymbolOn(QPainter& painter, const QRectF& area, const QColor& fill, std::string_view symbol, int size,
                   QWidget* widget) {
  painter.fillRect(area, fill);
  // A light symbol: the fields are dark in either palette.
  const QPixmap pixmap = Symbols::pixmap(symbol, size, QColor(255, 255, 255, 150), widget->devicePixelRatioF());
  // The pixmap counts device pixels while the painter works in logical units. At ratio 2 a pixmap
  // 40 pixels wide is 20 units wide, so in an area centred at x = 80 it starts at 70.
  const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
  painter.drawPixmap(QPointF(area.center().x() - logical.width() / 2, area.center().y() - logical.height() / 2),
                     pixmap);
}

// Parameters other than the model are copied or moved into the coroutine, so they outlast the
// caller's locals; the model is a reference and must outlive the call. The page is passed to the
// callback rather than captured by it, so the callback runs only on a page that still exists.
QCoro::Task<> runForSection(QPointer<BackgroundsSection> page, ToolRegistry* tools, const EditorModel& model,
                            Json arguments,
                            std::function<void(BackgroundsSection&, std::optional<std::string>)> ended) {
  std::optional<std::string> error = co_await runGalleryTool(tools, model, "set_background", std::move(arguments));
  if (page) ended(*page, std::move(error));
}

}  // namespace

// Built on the first call and kept, so the returned reference stays valid. Each hex text serves as
// the tile's key, the tool's "color" argument and the value currentKey returns.
const std::vector<std::pair<std::string, std::string>>& BackgroundsSection::solidColours() {
  static const std::vector<std::pair<std::string, std::string>> colours{
      {"Black", "#000000"}, {"Ink", "#16161A"}, {"Slate", "#2C3E50"}, {"Sand", "#E9DCC9"},
      {"White", "#FFFFFF"}, {"Sky", "#5AC8FA"}, {"Coral", "#FF6F61"}, {"Forest", "#1E5945"},
  };
  return colours;
}

BackgroundsSection::Environment BackgroundsSection::standard() {
  Environment e;
  // Captures nothing, so the running coroutine needs nothing from the lambda object itself.
  e.searchPhotos = [](std::string query) -> QCoro::Task<std::vector<OpenMedia::Found>> {
    // The client reads its settings and key on every request, so they live as long as it runs.
    std::shared_ptr<Settings> settings = Settings::standard();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    OpenMedia::Client client(OpenMedia::Client::standard(*settings, SecretStore::shared(),
                                                         std::filesystem::path(cache.toStdString()) / "Brevanto"));
    using P = OpenMedia::Provider;
    auto asking = client.search(OpenMedia::Kind::image, std::move(query),
                                std::vector<P>{P::openverse, P::pexels, P::commons}, false, kPhotoLimit);
    // Awaiting here, instead of handing the task on, keeps client and settings in this coroutine's
    // frame until the search has ended.
    co_return co_await std::move(asking);
  };
  e.pickFile = [](QWidget* parent) -> std::optional<std::string> {
    const QString file =
        QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a Picture"), {},
                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff)"));
    // An empty path is how the dialog reports a cancel.
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  };
  return e;
}

BackgroundsSection::BackgroundsSection(EditorModel& model, ToolRegistry* tools, Environment environment,
                                       QWidget* parent)
    : QWidget(parent), model_(model), registry_(tools), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("backgroundsSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SectionHeader(QStringLiteral("Backgrounds"), QStringLiteral("Behind your screen recording.")));
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  column->addWidget(errorLine_);

  auto grid = [&](QVBoxLayout* into) {
    auto* holder = new QWidget;
    auto* layout = new GalleryGridLayout(kWideGalleryColumns, kRowSpacing, holder);
    into->addWidget(holder);
    return layout;
  };
  // The returned painter holds its own copy of the backdrop, because it runs long after the
  // constructor's loop variables are gone.
  auto swatch = [this](CanvasStyle::Backdrop backdrop) {
    return [this, backdrop](QPainter& painter, const QRectF& area) {
      StylePicture::paintBackdrop(painter, area, backdrop, this);
    };
  };
  using Backdrop = CanvasStyle::Backdrop;

  GalleryGridLayout* first = grid(column);
  for (const auto& [preset, name] : EnumTable<GradientPreset>::entries) {
    // The key has to be the text currentKey gives for the same preset, or the tile would never be
    // marked as current.
    const std::string key(name);
    addTile(first, key, qtext(capitalised(name)), std::nullopt, swatch(Backdrop{Backdrop::Gradient{preset}}),
            [this, key] {
              setBackground(Json{{"gradient", key}}, key);
            });
  }
  for (const auto& [title, hex] : solidColours()) {
    // Dereferenced unchecked, so an entry added to solidColours must be a text colorComponents can
    // read; currentKey relies on the same.
    const RGBA c = *colorComponents(hex);
    const std::string key = hex;
    addTile(first, key, qtext(title), std::nullopt, swatch(Backdrop{Backdrop::Solid{c.r, c.g, c.b}}), [this, key] {
      setBackground(Json{{"color", key}}, key);
    });
  }
  addTile(
      first, "file", QStringLiteral("Your picture…"), std::nullopt,
      [this](QPainter& painter, const QRectF& area) {
        paintSymbolOn(painter, area, QColor::fromRgbF(0.16, 0.16, 0.16), "photo.badge.plus", 20, this);
      },
      [this] { pickPicture(); });
  addTile(
      first, "none", QStringLiteral("None"), QStringLiteral("Screen fills the frame"),
      [this](QPainter& painter, const QRectF& area) {
        paintSymbolOn(painter, area, Qt::black, "rectangle.dashed", 20, this);
      },
      [this] {
        setBackground(Json{{"none", true}}, "none");
      });

  // Captures the constructor's locals by reference, so it may only be called in here; the click
  // handlers inside it copy their key instead.
  auto group = [&](const QString& title, const QString& detail, const std::vector<BackdropArt>& kinds) {
    column->addSpacing(kGroupSpace);
    column->addWidget(new SectionHeader(title, detail));
    GalleryGridLayout* layout = grid(column);
    for (BackdropArt kind : kinds) {
      const std::string key(toText(kind));
      addTile(layout, key, qtext(backdropArtTitle(kind)), std::nullopt, swatch(Backdrop{Backdrop::Art{kind}}),
              [this, key] {
                setBackground(Json{{"art", key}}, key);
              });
    }
  };
  group(QStringLiteral("Patterns"), QStringLiteral("Quiet textures that sit back behind the screen."),
        backdropArtPatterns());
  group(QStringLiteral("Abstract"), QStringLiteral("Soft colour fields and light."), backdropArtAbstracts());

  column->addSpacing(kGroupSpace);
  column->addWidget(new SectionHeader(QStringLiteral("Pictures"),
                                      QStringLiteral("Openly licensed photos; the credit goes into the description.")));
  auto* searchRow = new QWidget;
  auto* row = new QHBoxLayout(searchRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The field starts with the text query_ already holds, so nothing is lost by connecting
  // textChanged only afterwards.
  search_ = new QLineEdit(qtext(query_));
  search_->setObjectName(QStringLiteral("backgroundsSearch"));
  search_->setPlaceholderText(QStringLiteral("Search photos"));
  search_->setClearButtonEnabled(true);
  row->addWidget(search_, 1);
  spinner_ = new MiniSpinner(12);
  spinner_->hide();
  row->addWidget(spinner_);
  column->addWidget(searchRow);
  // Typing only updates query_; a search starts on Return and is given its own copy of the text,
  // so further typing does not alter it.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { query_ = text.toStdString(); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { searchPhotos(); });
  photoHolder_ = new QWidget;
  photoGrid_ = new GalleryGridLayout(kWideGalleryColumns, kRowSpacing, photoHolder_);
  column->addWidget(photoHolder_);

  connect(&model_, &EditorModel::documentChanged, this, &BackgroundsSection::refresh);
  // The first refresh sets the marks without waiting for a document change. It must come after the
  // error line and spinner are created, as it uses both.
  refresh();
}

// Keys must be unique among the fixed tiles: a repeated one would leave both tiles on the grid,
// but only the later one would be found, marked or shown as busy.
GalleryTile* BackgroundsSection::addTile(GalleryGridLayout* grid, const std::string& key, const QString& title,
                                         std::optional<QString> subtitle, GalleryTile::Picture picture,
                                         std::function<void()> action) {
  auto* cell = new GalleryTile(title, std::move(subtitle), kTileAspect, std::move(picture), std::move(action));
  cell->setObjectName(QString::fromStdString("background:" + key));
  grid->addWidget(cell);
  tiles_[key] = cell;
  return cell;
}

GalleryTile* BackgroundsSection::tile(const std::string& key) const {
  if (const auto it = tiles_.find(key); it != tiles_.end()) return it->second;
  if (const auto it = photoTiles_.find(key); it != photoTiles_.end()) return it->second;
  return nullptr;
}

// Derived from the document alone, so the mark follows undo and edits made elsewhere, not the last
// click. A backdrop of another kind falls through to no key and leaves the tiles unmarked.
std::optional<std::string> BackgroundsSection::currentKey() const {
  if (!model_.document()) return std::nullopt;
  using Backdrop = CanvasStyle::Backdrop;
  const Backdrop& backdrop = model_.document()->canvas.backdrop;
  if (const auto* g = std::get_if<Backdrop::Gradient>(&backdrop.value)) return std::string(toText(g->preset));
  if (const auto* a = std::get_if<Backdrop::Art>(&backdrop.value)) return std::string(toText(a->art));
  // Asked before the solids, so a backdrop that counts as none gives "none" without being compared
  // with the colour tiles.
  if (backdrop.isNone()) return "none";
  if (const auto* s = std::get_if<Backdrop::Solid>(&backdrop.value))
    for (const auto& [title, hex] : solidColours()) {
      const RGBA c = *colorComponents(hex);
      // Compared exactly: a solid that differs slightly from a listed colour marks no tile.
      if (c.r == s->red && c.g == s->green && c.b == s->blue) return hex;
    }
  return std::nullopt;
}

void BackgroundsSection::refresh() {
  const auto current = currentKey();
  for (const auto& [key, cell] : tiles_) {
    // An empty optional equals no key, so without a current backdrop or a running call the tiles
    // are simply switched off.
    cell->setOn(current == key);
    cell->setBusy(busy_ == key);
  }
  for (const auto& [key, cell] : photoTiles_) {
    // currentKey has no case that yields a photo's id, so a photo tile shows that it is being
    // applied but is not marked afterwards.
    cell->setOn(false);
    cell->setBusy(busy_ == key);
  }
  errorLine_->setVisible(error_.has_value());
  errorLine_->setText(error_ ? QString::fromStdString(*error_) : QString());
  spinner_->setVisible(searching_);
}

// Shows the tile as busy before the tool starts. The returned task is dropped on purpose: a QCoro
// task starts at once and runs to its end without its handle. Success arrives as an empty error,
// which also clears an earlier failure.
void BackgroundsSection::setBackground(Json arguments, std::string key) {
  busy_ = key;
  refresh();
  runForSection(this, registry_, model_, std::move(arguments),
                [](BackgroundsSection& page, std::optional<std::string> error) {
                  page.error_ = std::move(error);
                  page.busy_.reset();
                  page.refresh();
                });
}

void BackgroundsSection::pickPicture() {
  // An environment without a picker makes the tile do nothing, and a cancelled dialog leaves the
  // background and the last error as they were.
  if (!environment_.pickFile) return;
  const auto file = environment_.pickFile(this);
  if (file) setBackground(Json{{"file", *file}}, "file");
}

void BackgroundsSection::choosePhoto(const OpenMedia::Found& photo) {
  // The tool finds the photo by its id in the registry's cache.
  if (registry_) OpenMedia::rememberResults(registry_->openMediaCache, {photo});
  setBackground(Json{{"image_id", photo.id()}}, photo.id());
}

// Both outcomes are collected in locals, and no member is touched after the wait until self has
// been checked. An empty result clears the grid and shows kNoPhotos, while a failure shows its
// message and keeps the photos of the previous search.
QCoro::Task<> BackgroundsSection::searchPhotos() {
  if (!environment_.searchPhotos) co_return;
  QPointer<BackgroundsSection> self(this);
  searching_ = true;
  refresh();
  std::optional<std::vector<OpenMedia::Found>> found;
  std::optional<std::string> failure;
  try {
    auto asking = environment_.searchPhotos(query_);
    found = co_await std::move(asking);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  if (found) {
    // photos_ must be replaced before showPhotos, which builds the grid from it.
    photos_ = std::move(*found);
    error_ = photos_.empty() ? std::optional(std::string(kNoPhotos)) : std::nullopt;
    showPhotos();
  } else {
    error_ = failure;
  }
  searching_ = false;
  refresh();
}

void BackgroundsSection::showPhotos() {
  for (auto& [key, cell] : photoTiles_) delete cell;
  photoTiles_.clear();
  for (const OpenMedia::Found& photo : photos_) {
    const std::string key = photo.id();
    // Sources may repeat a photo: ids A, B, A give two tiles, the first A being kept, while
    // photos_ still holds three entries.
    if (photoTiles_.contains(key)) continue;
    const std::string thumb = photo.thumbURL.value_or("");
    auto* cell = new GalleryTile(
        QString::fromStdString(photo.title),
        QString::fromStdString(std::string(OpenMedia::title(photo.provider)) + " \u00B7 " + photo.licence.name),
        kTileAspect, {}, [this, photo] { choosePhoto(photo); });
    // A missing address and an empty one both end up as no address. The thumbnail needs the cell,
    // so the cell is made with an empty picture and gets its painter below.
    auto* picture = new RemoteThumb(thumb.empty() ? std::nullopt : std::optional(QString::fromStdString(thumb)), cell);
    connect(picture, &RemoteThumb::changed, cell, qOverload<>(&QWidget::update));
    cell->setPicture(
        [picture, cell](QPainter& painter, const QRectF& area) { picture->paint(painter, area, cell->palette()); });
    cell->setObjectName(QString::fromStdString("background:" + key));
    photoGrid_->addWidget(cell);
    photoTiles_[key] = cell;
  }
  photoGrid_->invalidate();
}

void BackgroundsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first search waits until the page is actually shown and is started from here once; after a
  // failure, showing the page again does not retry. It is skipped if photos were already found.
  if (loaded_) return;
  loaded_ = true;
  if (photos_.empty()) searchPhotos();
}

}  // namespace brevanto
