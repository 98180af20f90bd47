/*
 * Shows a choice input's options as a grid of picture tiles and reports the one clicked. Each
 * option's picture reference is first sorted into a web address, a bundled resource or nothing,
 * and the tile is built from that. A bundled picture loads with the tile, a web picture waits for
 * the tile's first show event and arrives through a coroutine, and a tile without a picture paints
 * a symbol. The height reported to the layout and the geometry given to the tiles come from the
 * same size functions, so the two agree.
 */
#include "generatewindows/gallery/GalleryChoice.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "generate/CommunityFetcher.h"

namespace brevanto {

namespace GalleryPictures {

namespace {

// With no slash or colon allowed and "." and ".." refused, an accepted name stays a single entry
// of the resource folder it is appended to.
bool plainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

}  // namespace

std::optional<Source> source(const std::optional<std::string>& reference) {
  if (!reference || reference->empty()) return std::nullopt;
  const QUrl url(QString::fromStdString(*reference), QUrl::StrictMode);
  if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
      reference->compare(0, 8, "https://") == 0)
    return Source{Source::Kind::remote, url, {}};
  if (reference->find('/') != std::string::npos || reference->find(':') != std::string::npos) return std::nullopt;
  if (!plainName(*reference)) return std::nullopt;
  return Source{Source::Kind::bundled, {}, *reference};
}

// Tries the name as written, then with each extension in turn, so "sketch" finds sketch.jpg before
// sketch.png. The first path that exists is used, and if it does not decode the result is a null
// image rather than a further try.
QImage bundled(const std::string& name) {
  if (!plainName(name)) return {};
  for (const char* extension : {"", ".jpg", ".png", ".webp"}) {
    const QString path = QStringLiteral(":/generate/gallery/") + QString::fromStdString(name) + extension;
    if (QFile::exists(path)) return QImage(path);
  }
  return {};
}

std::string symbolFor(const std::string& option, const std::string& flowSymbol) {
  std::string lower = option;
  // The character is taken as unsigned because std::tolower is undefined for negative values,
  // which bytes of non-ASCII text can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "none" || lower == "off" || lower == "original" || lower == "no effect") return "circle.slash";
  return flowSymbol;
}

}  // namespace GalleryPictures

namespace {

constexpr int kNameGap = 6;
constexpr int kNameHeight = 15;
constexpr int kInset = 3;

// The picture is 4:3 inside the inset, rounded down. A tile 140 wide gives 134 × 3 ÷ 4 = 100.5, so
// 100, and a whole tile of 100 + 6 + 6 + 15 = 127.
int pictureHeight(int tileWidth) { return int((tileWidth - 2 * kInset) * 3 / 4.0); }
int tileHeight(int tileWidth) { return pictureHeight(tileWidth) + 2 * kInset + kNameGap + kNameHeight; }

// Shares the width left after the gaps, then holds it to the tile limits. At 620 there are four
// columns and (620 − 36) ÷ 4 = 146, cut to 140; at 400 there are three and (400 − 24) ÷ 3 = 125. A
// width below 120 still gets a tile of 120.
int tileWidthFor(int width) {
  const int used = std::min(width, GalleryChoice::kMaxWidth);
  const int columns = GalleryChoice::columns(used);
  const int each = (used - GalleryChoice::kSpacing * (columns - 1)) / columns;
  return std::clamp(each, GalleryChoice::kMinTile, GalleryChoice::kMaxTile);
}

}  // namespace

// ---- the tile --------------------------------------------------------------------------

GalleryCard::GalleryCard(std::string title, std::optional<GalleryPictures::Source> source, std::string symbol,
                         bool selected, const GalleryChoice::Environment& environment, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title)), symbol_(std::move(symbol)), selected_(selected) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QString::fromStdString(title_));
  setCheckable(false);
  tilePressStyle(this, scale_);
  selection_.moveTo(
      selected ? 1 : 0, Motion::hover, this, [] {}, true);
  if (source && source->kind == GalleryPictures::Source::Kind::bundled) {
    QImage picture = GalleryPictures::bundled(source->name);
    if (!picture.isNull()) {
      image_ = std::move(picture);
      state_ = Picture::picture;
    }
  } else if (source && source->kind == GalleryPictures::Source::Kind::remote) {
    const std::string host = source->url.host().toLower().toStdString();
    // The host was lowercased above, so allowed hosts must be listed in lower case to match.
    // Without a fetch function, or with a host outside the list, the address is not stored and the
    // tile keeps its symbol.
    if (environment.fetch && (!environment.allowedHosts || environment.allowedHosts->count(host))) {
      remote_ = source->url;
      fetcher_ = environment.fetch;
    }
  }
}

void GalleryCard::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // Fetched once, when the tile is first seen: a gallery never shown asks no host.
  if (!remote_.isEmpty() && fetcher_) fetch();
}

void GalleryCard::fetch() {
  // Emptying remote_ as it is read keeps later show events from fetching again, also after a
  // failure.
  const QUrl url = std::exchange(remote_, QUrl());
  state_ = Picture::loading;
  update();
  // The lambda captures nothing and takes what it needs as parameters, because parameters are kept
  // in the coroutine's frame while the lambda object itself is gone once the call returns.
  [](QPointer<GalleryCard> self, QCoro::Task<QByteArray> fetching) -> QCoro::Task<> {
    QByteArray bytes;
    try {
      bytes = co_await std::move(fetching);
    } catch (const std::exception&) {
    }
    // The tile may have been destroyed while the bytes were on their way, so it is checked before
    // anything touches it.
    if (!self) co_return;
    QImage image;
    // A thrown error, an empty answer and one over the limit all leave the image null, which
    // show() turns into the symbol.
    if (!bytes.isEmpty() && bytes.size() <= GalleryPictures::kLargestPicture) {
      QBuffer buffer(&bytes);
      QImageReader reader(&buffer);
      // Applies the orientation stored in the picture's metadata, so that a photo taken sideways
      // stands upright.
      reader.setAutoTransform(true);
      image = reader.read();
    }
    self->show(std::move(image));
  }(this, fetcher_(url));
}

// Ends the loading state either way. This overload hides QWidget::show() for calls made through
// GalleryCard.
void GalleryCard::show(QImage image) {
  if (image.isNull()) {
    state_ = Picture::symbol;
  } else {
    image_ = std::move(image);
    state_ = Picture::picture;
    // The fade is put back to 0 first, since it starts at 1 and moving from 1 to 1 would show
    // nothing.
    fade_.moveTo(
        0, Motion::hover, this, [] {}, true);
    fade_.moveTo(1, Motion::hover, this, [this] { update(); });
  }
  update();
  emit pictureChanged();
}

void GalleryCard::setSelected(bool selected) {
  // The grid calls this on each of its tiles for every selection, so the early return leaves tiles
  // whose state stays the same without a repaint or a new animation.
  if (selected == selected_) return;
  selected_ = selected;
  selection_.moveTo(
      selected ? 1 : 0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  update();
}

void GalleryCard::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  hover_.moveTo(
      1, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::enterEvent(event);
}

void GalleryCard::leaveEvent(QEvent* event) {
  hovering_ = false;
  hover_.moveTo(
      0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  QAbstractButton::leaveEvent(event);
}

void GalleryCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  scaleAboutCentre(painter, QRectF(rect()), scale_.value());
  const QPalette& colors = palette();
  const QColor accent = DesignColor::accent(colors);
  const QColor primary = DesignColor::primary(colors);
  const QRectF frame(0, 0, width(), pictureHeight(width()) + 2 * kInset);
  const QRectF area = frame.adjusted(kInset, kInset, -kInset, -kInset);
  QPainterPath clip;
  clip.addRoundedRect(area, 10, 10);
  painter.save();
  painter.setClipPath(clip);
  if (state_ == Picture::loading) {
    painter.fillRect(area, DesignColor::withOpacity(primary, 0.06));
  } else if (state_ == Picture::picture) {
    painter.fillRect(area, DesignColor::withOpacity(primary, 0.06));
    // The picture covers the area and the clip cuts what sticks out. A 400 × 200 picture on an
    // area of 134 × 100 is scaled to 200 × 100 and loses 33 on the left and on the right.
    const QSizeF scaled = QSizeF(image_.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    painter.setOpacity(fade_.value());
    painter.drawImage(target, image_);
    painter.setOpacity(1);
  } else {
    QLinearGradient soft(area.topLeft(), area.bottomRight());
    soft.setColorAt(0, DesignColor::withOpacity(accent, 0.14));
    soft.setColorAt(1, DesignColor::withOpacity(accent, 0.06));
    painter.fillRect(area, soft);
    const QPixmap symbol = Symbols::pixmap(symbol_, 22, DesignColor::withOpacity(accent, 0.8), devicePixelRatioF());
    if (!symbol.isNull()) painter.drawPixmap(QPointF(area.center().x() - 11, area.center().y() - 11), symbol);
  }
  painter.restore();
  // The border: accent while selected, faint otherwise, a little stronger on hover.
  const double chosen = selection_.value();
  const double faint = 0.08 + 0.10 * hover_.value();
  // The colour switches halfway through the animation while the width grows steadily from 1 to 2.
  // The rectangle below is pulled in by half the width so that the stroke stays inside the frame.
  QColor border = chosen > 0.5 ? accent : DesignColor::withOpacity(primary, faint);
  const double borderWidth = 1 + chosen;
  painter.setPen(QPen(border, borderWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2), 13, 13);
  // The name.
  QFont font = DesignFont::system(11, selected_ ? QFont::DemiBold : QFont::Normal);
  painter.setFont(font);
  painter.setPen(selected_ ? primary : DesignColor::secondary(colors));
  const QRectF name(0, frame.bottom() + kNameGap, width(), kNameHeight);
  painter.drawText(name, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(font).elidedText(QString::fromStdString(title_), Qt::ElideRight, width()));
}

// ---- the grid --------------------------------------------------------------------------

std::function<QCoro::Task<QByteArray>(QUrl)> GalleryChoice::liveFetch(LiveFetcher::Environment network) {
  return [network](QUrl url) -> QCoro::Task<QByteArray> {
    // The captured network is read before the first co_await, while the closure still exists. The
    // shared pointer lives in the coroutine's frame and keeps the fetcher alive until the answer
    // is in.
    auto fetcher = std::make_shared<LiveFetcher>(network);
    std::set<std::string> hosts{url.host().toLower().toStdString()};
    QCoro::Task<FetchResponse> sending =
        fetcher->send(url, "GET", {}, std::move(hosts), GalleryPictures::kLargestPicture, std::chrono::seconds(20));
    FetchResponse answer = co_await std::move(sending);
    // Any status but 200 gives empty bytes, which the tile treats as a failed picture.
    if (answer.status != 200) co_return QByteArray();
    co_return answer.data;
  };
}

GalleryChoice::GalleryChoice(std::vector<std::string> options, std::map<std::string, std::string> images,
                             std::string symbol, std::string selection, Environment environment, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
  setAccessibleName(QStringLiteral("Examples"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  for (const std::string& option : options) {
    std::optional<std::string> reference;
    if (const auto found = images.find(option); found != images.end()) reference = found->second;
    auto* card = new GalleryCard(option, GalleryPictures::source(reference), GalleryPictures::symbolFor(option, symbol),
                                 option == selection_, environment, this);
    card->setObjectName(QStringLiteral("galleryTile"));
    // The tiles are marked before the signal is sent, so a listener reading selection() gets the
    // new option. The option is copied because the loop's reference ends with the constructor.
    connect(card, &QAbstractButton::clicked, this, [this, option] {
      setSelection(option);
      emit selected(QString::fromStdString(option));
    });
    tiles_.push_back(card);
  }
  layTiles(kMaxWidth);
}

// One gap is added to the width because n tiles need only n − 1 gaps. 384 gives 396 ÷ 132 = 3
// columns, and 383 gives 2.
int GalleryChoice::columns(int width) {
  return std::max(1, (std::min(width, kMaxWidth) + kSpacing) / (kMinTile + kSpacing));
}

// Sends no signal, so an owner can push its own value in without hearing it back. An option that
// matches no title leaves every tile unselected.
void GalleryChoice::setSelection(const std::string& option) {
  selection_ = option;
  for (QAbstractButton* tile : tiles_) {
    auto* card = static_cast<GalleryCard*>(tile);
    card->setSelected(card->title() == selection_);
  }
}

int GalleryChoice::heightForWidth(int width) const {
  if (tiles_.empty()) return 0;
  const int perRow = columns(width);
  // Rounds up, so a part-filled row counts: five tiles at four per row make two rows, and at a
  // width of 620 the height is 2 × 127 + 12 = 266.
  const int rows = (int(tiles_.size()) + perRow - 1) / perRow;
  return rows * tileHeight(tileWidthFor(width)) + (rows - 1) * kSpacing;
}

QSize GalleryChoice::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

void GalleryChoice::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layTiles(width());
}

void GalleryChoice::layTiles(int width) {
  const int perRow = columns(width);
  const int tile = tileWidthFor(width);
  const int height = tileHeight(tile);
  // Fills row by row. With tiles of 140 × 127 in four columns, index 5 falls in row 1, column 1,
  // at x = 152 and y = 139.
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int row = int(i) / perRow;
    const int column = int(i) % perRow;
    tiles_[i]->setGeometry(column * (tile + kSpacing), row * (height + kSpacing), tile, height);
  }
}

}  // namespace brevanto
