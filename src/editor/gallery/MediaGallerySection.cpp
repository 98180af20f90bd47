/*
 * Builds the media page and turns clicks on its results into previews and edits. Choices go to
 * search_, whose changed signal comes back to follow(); that refreshes the header and rebuilds the
 * tiles or rows only when the shown list differs. The ids in playing_, busy_ and added_ hold the
 * state of single results, and mark() draws them, so code that changes one must let mark() run
 * afterwards. Previews and adds that wait are coroutines, which check that the page still exists
 * before touching it again. The first show starts the first search.
 */
#include "editor/gallery/MediaGallerySection.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "design/FixedDigitsLabel.h"
#include "design/GalleryChip.h"
#include "design/ScrollAreas.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "editor/Divider.h"
#include "editor/EditorModel.h"
#include "editor/gallery/FootageStills.h"
#include "editor/gallery/GalleryKit.h"
#include "editor/gallery/GalleryTools.h"
#include "editor/gallery/MediaViews.h"
#include "foundation/Formatting.h"
#include "picture/qt/Thumbnails.h"
#include "stock/Lumasto.h"
#include "stock/LumastoCatalog.h"

namespace brevanto {

namespace fs = std::filesystem;
using MediaGallery::Kind;

namespace {

constexpr double kTileAspect = 16.0 / 9;
constexpr int kRowSpacing = 12;
constexpr int kStillSide = 480;

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A missing, infinite or not-a-number length counts as unknown, and no length is shown for it.
bool finite(const std::optional<double>& ms) { return ms && std::isfinite(*ms); }

// Fractions of a millisecond are dropped before the change to seconds: 61500.7 ms is passed on as
// 61.5.
QString lengthText(double ms) { return QString::fromStdString(formatElapsed(std::floor(ms) / 1000)); }

// The symbol a category tile shows; the kind's own where the kit has no such symbol.
std::string_view categorySymbol(const std::string& symbol, Kind kind) {
  // The returned view points into the caller's string here, so it must not outlive it; rebuild()
  // copies it into a string of its own.
  if (Symbols::exists(symbol)) return symbol;
  switch (kind) {
    case Kind::videos:
      return "film";
    case Kind::sounds:
    case Kind::music:
      return "waveform";
    default:
      return "photo";
  }
}

// Keeps a view over a tile's picture as the tile changes size.
class OverPicture : public QObject {
 public:
  // Owned by the view it places, so it goes when the view goes and its event filter with it. The
  // view is placed once right away, because the tile may already have its size and send no resize.
  OverPicture(GalleryTile* tile, QWidget* view) : QObject(view), tile_(tile), view_(view) {
    tile->installEventFilter(this);
    place();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The tile's size is already the new one when its resize event arrives, so the picture area
    // read here is current. Returning false lets the tile handle the event as well.
    if (watched == tile_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return false;
  }

 private:
  void place() { view_->setGeometry(tile_->pictureRect().toAlignedRect()); }
  GalleryTile* tile_;
  QWidget* view_;
};

// Draws a pill in the lower right corner, 4 from both edges. Text 24 wide and 11 high gives a
// badge of 32 by 13, which in an area of 160 by 90 starts at 124, 73. The painter's state is
// restored, since the tile's and the clip's drawing go on with the same painter.
void paintBadge(QPainter& painter, const QRectF& area, const QString& text, const QFont& base) {
  QFont font = base;
  font.setPixelSize(9);
  font.setWeight(QFont::DemiBold);
  const QFontMetricsF metrics(font);
  const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
  const QRectF badge(area.right() - 4 - size.width(), area.bottom() - 4 - size.height(), size.width(), size.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 153));
  painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(badge, Qt::AlignCenter, text);
  painter.restore();
}

}  // namespace

MediaGallerySearch::Environment MediaGallerySection::standard() {
  // The clients read their settings and keys on every request, so they keep them for their life.
  struct Clients {
    // Must stay the first member: the clients below are initialized from it in order of
    // declaration, and they are destroyed before it.
    std::shared_ptr<Settings> settings = Settings::standard();
    fs::path cache =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto";
    OpenMedia::Client open{OpenMedia::Client::standard(*settings, SecretStore::shared(), cache)};
    LumastoLibrary library{LumastoLibrary::standard(*settings, SecretStore::shared(), cache)};
    Klipy::Client klipy{Klipy::Client::standard(*settings, SecretStore::shared(), cache)};
    ArchiveLibrary::Client archive{ArchiveLibrary::Client::standard(*settings)};
    MovingImageArchive::Client films{MovingImageArchive::Client::standard(*settings)};
  };
  auto clients = std::make_shared<Clients>();
  // The clients live as long as the searches that ask them (aliasing the one holder).
  auto e = MediaGallerySearch::asking(std::shared_ptr<OpenMedia::Client>(clients, &clients->open),
                                      std::shared_ptr<LumastoLibrary>(clients, &clients->library));
  // Answers from the bundled catalogue, so it needs no client and no waiting. An empty term is
  // passed as none instead of as a text to match.
  e.memeTemplates = [](std::string term, int limit) {
    const LumastoCatalog& catalogue = LumastoCatalog::bundled();
    return catalogue.search(LibraryItem::Kind::image, term.empty() ? std::nullopt : std::optional(term), std::nullopt,
                            std::size_t(limit), &catalogue.memes);
  };
  e.klipyKey = [] { return SecretStore::shared().string(secret_keys::klipyApiKey); };
  e.klipy = [clients](Klipy::Product p, std::string term, int perPage) -> QCoro::Task<std::vector<Klipy::Item>> {
    auto keep = clients;
    auto asking = keep->klipy.request(std::move(term), p, perPage);
    co_return co_await std::move(asking);
  };
  e.klipyDownload = [clients](Klipy::Item item) -> QCoro::Task<fs::path> {
    auto keep = clients;
    auto fetching = keep->klipy.download(std::move(item));
    co_return co_await std::move(fetching);
  };
  e.records = [clients](std::string term, int limit) -> QCoro::Task<std::vector<ArchiveLibrary::Found>> {
    auto keep = clients;
    // Read for each search, so a program left running over New Year uses the new year.
    const int year = QDate::currentDate().year();
    auto asking = keep->archive.search(ArchiveLibrary::Kind::music, std::move(term), false, limit, year);
    co_return co_await std::move(asking);
  };
  e.recordFile = [clients](std::string identifier) -> QCoro::Task<QUrl> {
    auto keep = clients;
    auto finding = keep->archive.resolveFile(std::move(identifier), ArchiveLibrary::Kind::music);
    // A found record carries no playable address of its own here; it is resolved when its preview
    // is asked for, and only the address of the answer is passed on.
    co_return (co_await std::move(finding)).url;
  };
  e.films = [clients]() -> QCoro::Task<std::vector<MovingImageArchive::Film>> {
    auto keep = clients;
    auto loading = keep->films.loadFilms();
    co_return co_await std::move(loading);
  };
  e.shots = [clients](std::string slug) -> QCoro::Task<std::vector<MovingImageArchive::Clip>> {
    auto keep = clients;
    auto asking = keep->films.clips(std::move(slug));
    co_return co_await std::move(asking);
  };
  // This one doesn't wait, so the captured holder is enough and no copy in a coroutine frame is
  // needed.
  e.klipyShare = [clients](const Klipy::Item& item, const std::string& query) {
    clients->klipy.reportShare(item, query);
  };
  return e;
}

namespace {

// What the environment leaves out: footage found through the tool registry's
// search_footage, its stills cut here, and the open project as the one to search.
void fillSearchGaps(MediaGallerySearch::Environment& environment, ToolRegistry* tools, const EditorModel& model) {
  if (!environment.footage && tools)
    environment.footage = [tools](std::string term) -> QCoro::Task<Json> {
      Json arguments{{"query", term}, {"limit", 18}, {"recordings", 5}};
      auto asking = tools->call(std::string("search_footage"), std::move(arguments), ToolCallContext::person());
      const ToolResult result = co_await std::move(asking);
      // A failed tool becomes an exception so that its text reaches the error line through
      // search(). A success without structured data becomes an empty object, which is read as no
      // moments found.
      if (!result.ok) throw Error(result.text);
      co_return result.structured.value_or(Json::object());
    };
  if (!environment.still)
    environment.still = [](std::string project, std::string track,
                           double atMs) -> QCoro::Task<std::optional<std::string>> {
      auto cutting = footageThumbnail(std::move(project), std::move(track), atMs);
      const auto file = co_await std::move(cutting);
      co_return file ? std::optional(file->string()) : std::nullopt;
    };
  // Taken once, when the page is built; the searches keep using this project.
  if (environment.openProject.empty()) environment.openProject = model.project().url.string();
}

}  // namespace

MediaGallerySection::MediaGallerySection(EditorModel& model, ToolRegistry* tools,
                                         MediaGallerySearch::Environment environment,
                                         std::unique_ptr<PreviewPlayer> player, QWidget* parent)
    : QWidget(parent),
      model_(model),
      registry_(tools),

      player_(player ? std::move(player) : makeMediaPreviewPlayer()) {
  setObjectName(QStringLiteral("mediaGallery"));
  // The gaps are filled before the environment is moved into the search, which offers it read-only
  // afterwards. The search in turn must exist before the header is built, because the header asks
  // it for the current kind.
  fillSearchGaps(environment, tools, model);
  search_ = std::make_unique<MediaGallerySearch>(std::move(environment));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(divider());
  column->addWidget(buildContent(), 1);

  // Connected after all widgets exist, because follow() uses the kinds, field, back button, error
  // line and both result holders. The chips come before the first follow(), which sets their
  // state.
  connect(search_.get(), &MediaGallerySearch::changed, this, &MediaGallerySection::follow);
  rebuildChips();
  follow();
}

// The kinds, the search field, the chips, the way back and the error line.
QWidget* MediaGallerySection::buildHeader() {
  auto* header = new QWidget;
  auto* head = new QVBoxLayout(header);
  head->setContentsMargins(12, 12, 12, 12);
  head->setSpacing(8);
  head->addWidget(buildKindStrip());
  field_ = new SearchField(QString::fromStdString(MediaGallery::prompt(search_->kind())));
  field_->setObjectName(QStringLiteral("mediaSearch"));
  head->addWidget(field_);
  // Typing only stores the query; no source is asked until the text is submitted. The stored text
  // still matters at once, as it decides whether category tiles may show at the next change.
  connect(field_, &SearchField::textEdited, this,
          [this](const QString& text) { search_->setQuery(text.toStdString()); });
  connect(field_, &SearchField::submitted, this, [this] {
    // Taken from the field again, so the search uses exactly the text on show.
    search_->setQuery(field_->text().toStdString());
    search_->search();
  });
  auto* strip = new ClearScrollArea(Qt::Horizontal);
  strip->setWidgetResizable(true);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* chips = new QWidget;
  chipRow_ = new QHBoxLayout(chips);
  chipRow_->setContentsMargins(0, 0, 0, 0);
  chipRow_->setSpacing(4);
  strip->setWidget(chips);
  strip->setFixedHeight(GalleryChip::kHeight + 2);
  head->addWidget(strip);
  head->addWidget(buildBackButton(), 0, Qt::AlignLeft);
  errorLine_ = new ErrorLine;
  errorLine_->hide();
  head->addWidget(errorLine_);
  return header;
}

// The kinds' switch, which picks the kind searched and clears the field.
QWidget* MediaGallerySection::buildKindStrip() {
  QStringList titles;
  for (Kind kind : MediaGallery::kKinds) titles << QString::fromStdString(MediaGallery::title(kind));
  kinds_ = new SegmentedControl(titles);
  kinds_->setObjectName(QStringLiteral("mediaKinds"));
  kinds_->setAccessibleName(QStringLiteral("Kind"));
  // Six kinds are wider than a narrow sidebar: like the chips, they scroll sideways.
  auto* kindStrip = new ClearScrollArea(Qt::Horizontal);
  kindStrip->setWidgetResizable(true);
  kindStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  kindStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* kindRow = new QWidget;
  auto* kindLine = new QHBoxLayout(kindRow);
  kindLine->setContentsMargins(0, 0, 0, 0);
  kindLine->addWidget(kinds_);
  kindLine->addStretch(1);
  kindStrip->setWidget(kindRow);
  kindStrip->setFixedHeight(kinds_->sizeHint().height());
  kindStrip_ = kindStrip;
  connect(kinds_, &SegmentedControl::activated, this, [this](int index) {
    // The index is used directly in the list of kinds, which the segments were made from in the
    // same order; anything outside it is ignored.
    if (index < 0 || index >= int(MediaGallery::kKinds.size())) return;
    field_->setText({});
    // Starts the search and may run follow() before returning, still with the old chips. The chips
    // are rebuilt after it because they read the new kind's sources and the source now reset to
    // "all".
    search_->setKind(MediaGallery::kKinds[std::size_t(index)]);
    rebuildChips();
  });
  return kindStrip;
}

// Back out of a film or a category, hidden at the top.
QToolButton* MediaGallerySection::buildBackButton() {
  auto* back = new QToolButton;
  back->setObjectName(QStringLiteral("mediaBack"));
  back->setAutoRaise(true);
  back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QFont small = back->font();
  small.setPixelSize(11);
  back->setFont(small);
  back->setIcon(QIcon(Symbols::pixmap("chevron.left", 11, palette().color(QPalette::ButtonText), devicePixelRatioF())));
  back->hide();
  // Goes back one level at a time. A film can be opened inside a category, so the film is left
  // first: the first click brings back the category's films, the second its tiles.
  connect(back, &QToolButton::clicked, this, [this] {
    if (search_->film())
      search_->leaveFilm();
    else
      search_->leaveCategory();
  });
  back_ = back;
  return back;
}

// The results: the tiles' grid, the rows, and the footnote under them.
QWidget* MediaGallerySection::buildContent() {
  // Holds a grid and a list of rows side by side in one column; rebuild() fills one of them and
  // hides the other.
  auto* area = new ClearScrollArea(Qt::Vertical);
  area->setObjectName(QStringLiteral("mediaContent"));
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(12, 12, 12, 12);
  inner->setSpacing(12);
  gridHolder_ = new QWidget;
  grid_ = new GalleryGridLayout(kWideGalleryColumns, kRowSpacing, gridHolder_);
  inner->addWidget(gridHolder_);
  rowHolder_ = new QWidget;
  rows_ = new QVBoxLayout(rowHolder_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(2);
  inner->addWidget(rowHolder_);
  auto* footnote = new QLabel(qtext(kFootnote));
  footnote->setObjectName(QStringLiteral("mediaFootnote"));
  footnote->setWordWrap(true);
  QFont note = footnote->font();
  note.setPixelSize(11);
  footnote->setFont(note);
  footnote->setForegroundRole(QPalette::PlaceholderText);
  inner->addWidget(footnote);
  inner->addStretch(1);
  area->setWidget(content);
  return area;
}

MediaGallerySection::~MediaGallerySection() = default;

// This and the lookups below give null for an id that isn't on show. The pointers last only until
// the chips or results are next rebuilt, so callers shouldn't keep them.
GalleryChip* MediaGallerySection::sourceChip(const std::string& provider) const {
  const auto it = chips_.find(provider);
  return it == chips_.end() ? nullptr : it->second;
}

GalleryTile* MediaGallerySection::categoryTile(const std::string& id) const {
  const auto it = categoryTiles_.find(id);
  return it == categoryTiles_.end() ? nullptr : it->second;
}

GalleryTile* MediaGallerySection::resultTile(const std::string& id) const {
  const auto it = resultTiles_.find(id);
  return it == resultTiles_.end() ? nullptr : it->second;
}

QAbstractButton* MediaGallerySection::playButton(const std::string& id) const {
  const auto it = playButtons_.find(id);
  return it == playButtons_.end() ? nullptr : it->second;
}

QAbstractButton* MediaGallerySection::addButton(const std::string& id) const {
  const auto it = addButtons_.find(id);
  return it == addButtons_.end() ? nullptr : it->second;
}

void MediaGallerySection::rebuildChips() {
  // Deleting a chip also takes it out of the layout, so the loop after this finds just the
  // leftover stretch. Direct deletion works because a chip's own click leads to follow() and never
  // back here.
  for (auto& [id, chip] : chips_) delete chip;
  chips_.clear();
  while (QLayoutItem* item = chipRow_->takeAt(0)) delete item;
  auto addChip = [this](const std::string& id, const std::string& title) {
    auto* chip = new GalleryChip(QString::fromStdString(title), {}, search_->provider() == id, [this, id] {
      // Choosing the source already chosen would close the open category or film and search again,
      // so it does nothing.
      if (search_->provider() == id) return;
      search_->setProvider(id);
    });
    chip->setObjectName(QString::fromStdString("mediaSource:" + id));
    chipRow_->addWidget(chip);
    chip->show();
    chips_[id] = chip;
  };
  addChip("all", "All");
  for (const auto& [id, title] : MediaGallery::providers(search_->kind())) addChip(id, title);
  chipRow_->addStretch(1);
  field_->field()->setPlaceholderText(QString::fromStdString(MediaGallery::prompt(search_->kind())));
}

// Brings the whole page in line with the search. It runs on every change, including interim
// results and error texts, so it must stay cheap when the list is the same.
void MediaGallerySection::follow() {
  const Kind kind = search_->kind();
  kinds_->setCurrentIndex(
      int(std::find(MediaGallery::kKinds.begin(), MediaGallery::kKinds.end(), kind) - MediaGallery::kKinds.begin()));
  // The chosen kind stays in view in a narrow sidebar.
  const QRect chosen = kinds_->segmentRect(kinds_->currentIndex());
  // The horizontal margin is half the segment and 4 more, so the whole segment shows and not just
  // its middle: one 80 wide centred at 200 brings 156 to 244 into view.
  kindStrip_->ensureVisible(chosen.center().x(), chosen.center().y(), chosen.width() / 2 + 4, 0);
  for (auto& [id, chip] : chips_) chip->setOn(search_->provider() == id);
  field_->setSearching(search_->searching());
  const auto& category = search_->category();
  const auto& film = search_->film();
  back_->setVisible(category.has_value() || film.has_value());
  // The film is looked at before the category, in the same order as the back button's click, so
  // the text names the level that will be left.
  if (film) {
    back_->setText(QString::fromStdString(film->title + " \u00B7 pick a shot"));
    back_->setToolTip(QString());
  } else if (category) {
    back_->setText(QString::fromStdString("Categories \u00B7 " + category->title));
    std::string lower = MediaGallery::title(kind);
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // have outside ASCII.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    back_->setToolTip(QString::fromStdString("Back to the " + lower + " categories"));
  }
  const auto& error = search_->error();
  errorLine_->setVisible(error.has_value());
  errorLine_->setText(error ? QString::fromStdString(*error) : QString());
  // Describes what is on show. Kind K, source all and results a and b, b with a preview, give
  // "K|all||a|b+". The error and the searching state are left out on purpose of this comparison:
  // they change without the tiles having to be deleted and their pictures loaded again.
  std::string key = std::string(MediaGallery::rawText(kind)) + "|" + search_->provider() +
                    (search_->showsCategories() ? "|categories" : "|");
  for (const auto& r : search_->results()) key += "|" + r.id + (r.preview ? "+" : "");
  if (key != shownKey_) {
    shownKey_ = key;
    rebuild();
  }
  // Needed even after a rebuild, since fresh tiles and buttons carry no marks yet.
  mark();
}

void MediaGallerySection::rebuild() {
  // The tiles are deleted through their maps, and the maps are emptied at once so that no lookup
  // or mark() meets a dead pointer. The play and add buttons belong to their rows and go with them
  // below.
  for (auto& [id, tile] : categoryTiles_) delete tile;
  for (auto& [id, tile] : resultTiles_) delete tile;
  categoryTiles_.clear();
  resultTiles_.clear();
  playButtons_.clear();
  addButtons_.clear();
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const Kind kind = search_->kind();
  const bool categories = search_->showsCategories();
  // Category tiles use the grid for every kind. A kind that isn't visual therefore changes from
  // grid to rows once it shows results.
  const bool tiles = categories || MediaGallery::isVisual(kind);
  gridHolder_->setVisible(tiles);
  rowHolder_->setVisible(!tiles);
  if (categories) {
    for (const auto& category : search_->categories()) {
      // Copied because the paint function keeps it for as long as the tile lives.
      const std::string symbol(categorySymbol(category.symbol, kind));
      auto* tile = new GalleryTile(
          QString::fromStdString(category.title), std::nullopt, kTileAspect,
          [this, symbol](QPainter& painter, const QRectF& area) {
            painter.fillRect(area, QColor::fromRgbF(0.16, 0.16, 0.16));
            const QPixmap pixmap =
                Symbols::pixmap(symbol, 22, palette().color(QPalette::PlaceholderText), devicePixelRatioF());
            // The pixmap's size counts device pixels. Dividing by its ratio gives the size to
            // centre with: 44 pixels at a ratio of 2 take up 22.
            const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
            painter.drawPixmap(
                QPointF(area.center().x() - logical.width() / 2, area.center().y() - logical.height() / 2), pixmap);
          },
          [this, category] { search_->chooseCategory(category); });
      tile->setObjectName(QString::fromStdString("mediaCategory:" + category.id));
      grid_->addWidget(tile);
      tile->show();
      categoryTiles_[category.id] = tile;
    }
  } else if (tiles) {
    for (const GalleryMedia& result : search_->results()) {
      // One tile per id, the first one winning. A second tile would replace the first in the map,
      // and the next rebuild would no longer find the first to delete it.
      if (resultTiles_.contains(result.id)) continue;
      auto* tile = new GalleryTile(QString::fromStdString(result.title), QString::fromStdString(result.detail),
                                   kTileAspect, {}, [this, result] { add(result); });
      // A still of the person's own footage is a local file; other pictures are on the web.
      const QUrl address(result.thumb ? QString::fromStdString(*result.thumb) : QString());
      QImage still;
      // Read once here and not in the paint function, which runs far more often. If it can't be
      // read the image stays null and the remote picture's drawing takes over, without an address.
      if (address.isLocalFile()) still = picture::thumbnailImage(address.toLocalFile().toStdString(), kStillSide);
      // A child of the tile, so the paint function below can hold plain pointers to both. Its
      // change signal repaints the tile when the picture's state changes.
      auto* remote = new RemoteThumb(
          result.thumb && !address.isLocalFile() ? std::optional(address.toString()) : std::nullopt, tile);
      connect(remote, &RemoteThumb::changed, tile, qOverload<>(&QWidget::update));
      const std::optional<QString> badge =
          finite(result.durationMs) ? std::optional(lengthText(*result.durationMs)) : std::nullopt;
      tile->setPicture([remote, still, tile, badge](QPainter& painter, const QRectF& area) {
        if (still.isNull())
          remote->paint(painter, area, tile->palette());
        else
          drawFilling(painter, still, area);
        if (badge) paintBadge(painter, area, *badge, tile->font());
      });
      // Only a shot plays on hover, muted, over its picture; its still shows until the first frame.
      if (const auto* shot = std::get_if<MovingImageArchive::Clip>(&result.source)) {
        const QUrl video(QString::fromStdString(shot->videoUrl));
        // A shot whose video address can't be loaded gets no clip and keeps its still picture.
        if (RemoteThumb::loadable(video)) {
          auto* hover = new HoverClip(video, tile);
          hover->setObjectName(QStringLiteral("mediaHoverClip"));
          // The length badge, the busy veil and the added ring stay over the playing video.
          hover->setDecoration(GalleryTile::kCornerRadius, [tile, badge](QPainter& painter, const QRectF& area) {
            if (badge) paintBadge(painter, area, *badge, tile->font());
            if (const double veil = tile->veilOpacity(); veil > 0)
              painter.fillRect(area, QColor::fromRgbF(0, 0, 0, float(veil)));
            if (tile->isOn()) {
              // The pen is 2 wide and centred on its path, so the path is inset by 1 to keep the
              // ring inside the picture, and the radius shrinks by the same 1 to follow the
              // corner.
              const double r = GalleryTile::kCornerRadius - 1;
              painter.setPen(QPen(DesignColor::accent(tile->palette()), 2));
              painter.setBrush(Qt::NoBrush);
              painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), r, r);
            }
          });
          // Not stored, because the clip becomes its owner.
          new OverPicture(tile, hover);
        }
      }
      tile->setObjectName(QString::fromStdString("mediaResult:" + result.id));
      grid_->addWidget(tile);
      tile->show();
      resultTiles_[result.id] = tile;
    }
  } else {
    for (const GalleryMedia& result : search_->results()) {
      QWidget* row = makeRow(result);
      rows_->addWidget(row);
      row->show();
    }
  }
  // The tiles were exchanged, so sizes worked out for the old ones must not be used again.
  grid_->invalidate();
  gridHolder_->updateGeometry();
  rowHolder_->updateGeometry();
}

// Builds one row for a result that is listened to. The play button gets no icon or tooltip here;
// mark() sets both, and follow() calls it after every rebuild.
QWidget* MediaGallerySection::makeRow(const GalleryMedia& result) {
  auto* row = new QWidget;
  row->setObjectName(QString::fromStdString("mediaRow:" + result.id));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(8);
  auto* play = new QToolButton;
  play->setAutoRaise(true);
  play->setIconSize(QSize(20, 20));
  // An archive record can be played without a known preview, because its file is looked up on the
  // first click. Others need a valid address already.
  play->setEnabled((result.preview && QUrl(QString::fromStdString(*result.preview)).isValid()) ||
                   std::holds_alternative<ArchiveLibrary::Found>(result.source));
  // The result is captured by value, since the search's list can be replaced while the row is
  // still there.
  connect(play, &QToolButton::clicked, this, [this, result] { togglePreview(result); });
  line->addWidget(play);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* title = new QLabel(QString::fromStdString(result.title));
  QFont titleFont = title->font();
  titleFont.setPixelSize(13);
  title->setFont(titleFont);
  auto* detail = new QLabel(QString::fromStdString(result.detail));
  QFont detailFont = detail->font();
  detailFont.setPixelSize(11);
  detail->setFont(detailFont);
  detail->setForegroundRole(QPalette::PlaceholderText);
  for (QLabel* label : {title, detail}) {
    // Titles come from outside sources, so any markup in them is shown as plain characters. The
    // ignored width below keeps a long title from making the row wider than the sidebar.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(label);
  }
  line->addLayout(texts, 1);
  if (finite(result.durationMs)) {
    auto* length = new FixedDigitsLabel(lengthText(*result.durationMs));
    length->setFont(detailFont);
    length->setColor(palette().color(QPalette::PlaceholderText));
    line->addWidget(length);
  }
  auto* addButton = new QPushButton(QStringLiteral("Add"));
  QFont buttonFont = addButton->font();
  buttonFont.setPixelSize(11);
  addButton->setFont(buttonFont);
  connect(addButton, &QPushButton::clicked, this, [this, result] { add(result); });
  line->addWidget(addButton);
  playButtons_[result.id] = play;
  addButtons_[result.id] = addButton;
  return row;
}

// The only place that draws playing, busy and added onto the results. It sets every tile and
// button anew, so an id that was cleared loses its mark without being tracked.
void MediaGallerySection::mark() {
  for (auto& [id, tile] : resultTiles_) {
    tile->setOn(added_ == id);
    // A KLIPY add holds its id through the "Added" seconds; the ring alone shows then.
    tile->setBusy(busy_ == id && added_ != id);
  }
  const QColor ink = palette().color(QPalette::ButtonText);
  for (auto& [id, button] : playButtons_) {
    const bool on = playing_ == id;
    button->setIcon(QIcon(Symbols::pixmap(on ? "stop.circle.fill" : "play.circle", 20, ink, devicePixelRatioF())));
    button->setToolTip(on ? QStringLiteral("Stop") : QStringLiteral("Play"));
  }
  for (auto& [id, button] : addButtons_) {
    button->setText(busy_ == id    ? QStringLiteral("Adding…")
                    : added_ == id ? QStringLiteral("Added")
                                   : QStringLiteral("Add"));
    // One add at a time: while any result is busy, the Add buttons of all rows are off.
    button->setEnabled(!busy_);
  }
}

void MediaGallerySection::togglePreview(const GalleryMedia& result) {
  // A click on the result that is marked as playing stops it, whether it is sounding or its file
  // is still being looked up.
  if (playing_ == result.id) {
    player_->pause();
    playing_.reset();
    mark();
    return;
  }
  // A record's file found since the row was made is in the results.
  const auto& results = search_->results();
  const auto found = std::ranges::find(results, result.id, &GalleryMedia::id);
  const GalleryMedia& current = found != results.end() ? *found : result;
  if (current.preview) {
    // Strict parsing makes a malformed address invalid instead of repaired, and play() then leaves
    // the player alone.
    play(QUrl(QString::fromStdString(*current.preview), QUrl::StrictMode), current.id);
    return;
  }
  if (const auto* record = std::get_if<ArchiveLibrary::Found>(&current.source)) {
    // Marked before the file is known, so the button shows Stop at once and a second click can
    // call the preview off through the branch at the top.
    playing_ = current.id;
    mark();
    previewRecord(current.id, record->identifier);
  }
}

void MediaGallerySection::play(const QUrl& url, const std::string& id) {
  if (!url.isValid() || !RemoteThumb::loadable(url)) return;
  player_->play(url);
  playing_ = id;
  mark();
}

// The texts are passed by value because the row that was clicked may be gone before the file is
// found.
QCoro::Task<> MediaGallerySection::previewRecord(std::string id, std::string identifier) {
  QPointer<MediaGallerySection> self(this);
  // Copied, so the function stays alive during the wait even if the page and its search are
  // destroyed.
  const auto finding = search_->environment().recordFile;
  std::optional<QUrl> url;
  std::optional<std::string> failure;
  try {
    // A missing lookup takes the same path as a failed one, so the person gets a sentence and the
    // mark is cleared.
    if (!finding) throw ArchiveLibrary::ArchiveError::noFile(identifier);
    auto asking = finding(identifier);
    url = co_await std::move(asking);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  if (!url) {
    // Another result may have been started during the wait; its mark is left alone.
    if (playing_ == id) playing_.reset();
    search_->setError(failure);
    mark();
    co_return;
  }
  // Stored even if the preview was stopped meanwhile, so the next click needs no lookup. It is
  // fully encoded because togglePreview() parses it strictly, and a raw space, for one, would make
  // it invalid.
  search_->setPreview(id, url->toString(QUrl::FullyEncoded).toStdString());
  // A second click while the file was being found stopped the preview.
  if (playing_ == id) play(*url, id);
}

// Decides by the result's source what a click means. Footage with a time in the edit moves the
// playhead there and adds nothing, a film opens its shots, a KLIPY item is downloaded first, and
// the rest go to an editing tool.
void MediaGallerySection::add(const GalleryMedia& result) {
  if (const auto* footage = std::get_if<GalleryMedia::Footage>(&result.source); footage && footage->editMs) {
    model_.seek(*footage->editMs);
    return;
  }
  // A film opens to its shots; a preview playing goes on.
  if (const auto* film = std::get_if<MovingImageArchive::Film>(&result.source)) {
    search_->openFilm(*film);
    return;
  }
  player_->pause();
  playing_.reset();
  // Read at the click, before any download, so the item lands where the playhead was then and not
  // where it has moved to since.
  const double t = model_.currentTimeMs();
  if (const auto* item = std::get_if<Klipy::Item>(&result.source)) {
    addKlipy(result, *item, t);
    return;
  }
  auto call = MediaGallery::addCall(result, search_->kind(), t);
  if (!call) {
    // No tool call fits this result, but the preview was just stopped, so its mark has to be
    // redrawn.
    mark();
    return;
  }
  // The tool finds the result by its id in the registry's caches.
  if (registry_) {
    if (const auto* item = std::get_if<LibraryItem>(&result.source)) registry_->libraryCache[item->id] = *item;
    if (const auto* hit = std::get_if<OpenMedia::Found>(&result.source))
      OpenMedia::rememberResults(registry_->openMediaCache, {*hit});
    if (const auto* record = std::get_if<ArchiveLibrary::Found>(&result.source))
      registry_->archiveCache["ia:" + record->identifier] = *record;
    if (const auto* shot = std::get_if<MovingImageArchive::Clip>(&result.source)) {
      // Keeps the cache bounded. It is emptied before the new shot is stored, never after, so the
      // tool that runs next finds the shot: with 501 kept, the add leaves just this one.
      if (registry_->shotCache.size() > 500) registry_->shotCache.clear();
      registry_->shotCache["mia:" + shot->id] = *shot;
    }
  }
  runTool(result, std::move(*call));
}

// Takes its own copies, because a rebuild during the wait may delete the tile or row that held the
// result.
QCoro::Task<> MediaGallerySection::runTool(GalleryMedia result, MediaGallery::AddCall call) {
  QPointer<MediaGallerySection> self(this);
  busy_ = result.id;
  mark();
  std::optional<std::string> error =
      co_await runGalleryTool(registry_, model_, std::move(call.tool), std::move(call.arguments));
  if (!self) co_return;
  // Cleared before finishAdd(), so that its mark() shows "Added" and not "Adding…", which has
  // precedence on the buttons.
  busy_.reset();
  finishAdd(result.id, error, false);
}

// Downloads the item, reports its use, then has the tool place the file. It waits twice, and after
// both waits the page is checked before any member is read.
QCoro::Task<> MediaGallerySection::addKlipy(GalleryMedia result, Klipy::Item item, double atMs) {
  QPointer<MediaGallerySection> self(this);
  busy_ = result.id;
  mark();
  // A reference is enough: the search owns the environment for as long as the page lives, and it
  // is read after the wait only once the page is known to exist.
  const auto& environment = search_->environment();
  std::optional<std::filesystem::path> file;
  std::optional<std::string> failure;
  try {
    if (!environment.klipyDownload) throw Klipy::KlipyError::http(0);
    auto fetching = environment.klipyDownload(item);
    file = co_await std::move(fetching);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  if (!file) {
    // Nothing was placed, so the result is released at once and the add ends without a report or a
    // tool call.
    busy_.reset();
    search_->setError(failure);
    mark();
    co_return;
  }
  const std::string& query = search_->query();
  // Reported once the file is here and before the tool runs. With an empty query the kind's
  // default term stands in for the search text, even if a category was open.
  if (environment.klipyShare)
    environment.klipyShare(item, query.empty() ? std::string(MediaGallery::defaultTerm(search_->kind())) : query);
  auto call = MediaGallery::klipyCall(item, file->string(), atMs);
  std::optional<std::string> error =
      co_await runGalleryTool(registry_, model_, std::move(call.tool), std::move(call.arguments));
  if (!self) co_return;
  if (error) busy_.reset();
  // After a success the add holds its id until its "Added" clears (the tile shows the ring alone).
  finishAdd(result.id, error, true);
}

// Ends both ways of adding. Without an error it also clears an earlier error line and shows
// "Added" for a while.
void MediaGallerySection::finishAdd(const std::string& id, const std::optional<std::string>& error,
                                    bool busyWhileAdded) {
  // This emits changed, and follow() then marks with the old ids; the mark() at the end is what
  // shows the new state.
  search_->setError(error);
  if (!error) {
    added_ = id;
    // The page is the timer's context, so nothing fires once it is destroyed.
    QTimer::singleShot(kAddedMs, this, [this, id, busyWhileAdded] {
      // A later add may have taken the mark over: if A and then B were added, A's timer finds B
      // here and leaves it for B's own timer.
      if (added_ == id) added_.reset();
      if (busyWhileAdded) busy_.reset();
      mark();
    });
  }
  mark();
}

void MediaGallerySection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show counts, so coming back to the page keeps its results. Until then no source
  // is asked on the page's own account, and a search that already has results isn't repeated.
  if (loaded_) return;
  loaded_ = true;
  if (search_->results().empty()) search_->search();
}

// Sound must not go on from a page out of sight. Since playing_ is kept, the next click on that
// row clears its mark, and one more starts it again.
void MediaGallerySection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  player_->pause();  // the row keeps its mark
}

}  // namespace brevanto
