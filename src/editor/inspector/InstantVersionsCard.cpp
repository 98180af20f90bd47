/*
 * Keeps the card over the player in step with three things: the project's closed setting, whether
 * versions are being made, and the versions found on disk. load() reads the versions, rebuilds the
 * tiles and ends in refresh(), which alone decides between nothing, capsule and card. A click on a
 * tile goes to watch(), which remembers the edit from before the first pick and replaces the
 * document; picked_ and original_ then drive the footer through updateFooter(). place() sizes the
 * widget by hand, because it floats over its parent instead of sitting in a layout, and the event
 * filter repeats that when the parent resizes.
 */
#include "editor/inspector/InstantVersionsCard.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QUndoStack>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "design/Transitions.h"
#include "editor/EditorModel.h"
#include "model/planning/InstantVersions.h"

namespace brevanto {

namespace {

// A version belongs to the card when its name is this prefix plus a title. The code cuts the
// prefix off with substr(kPrefix.size()), which counts bytes, so the dot may take more than one.
constexpr std::string_view kPrefix = "Instant \u00b7 ";
constexpr std::string_view kClosedKey = "instantVersions.closed:";
// The position is the kind number: it sets the order of the tiles and is cast to
// InstantVersions::Kind, so the order must match that enum.
constexpr const char* kTitles[] = {"Clean", "Kinetic", "Story"};
constexpr int kWidest = 560;
constexpr int kMargin = 16;
constexpr int kFadeInMs = 280;
constexpr int kTilePadding = 8;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// A tile: the kind's title over two lines of description, filled with the accent
// colour while it is the one watched.
class Tile : public QPushButton {
 public:
  Tile(std::string title, std::string description, bool reduceMotion, QWidget* parent)
      : QPushButton(parent), title_(std::move(title)), description_(std::move(description)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Room for the title and always two lines of description, the whole description
    // within them.
    const int text = std::max(instantTileTextWidth(description_),
                              int(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(qtext(title_)))));
    // The height adds up what paintEvent() draws: padding, title, a gap of 2, two description
    // lines, padding, and 2 to spare. A change to the drawing there has to be repeated here, or
    // the second line is cut off.
    setMinimumSize(text + 2 * kTilePadding, int(std::ceil(2 * kTilePadding + QFontMetricsF(titleFont()).height() + 2 +
                                                          2 * QFontMetricsF(smallFont()).lineSpacing())) +
                                                2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button has no text of its own, since paintEvent() draws the title, so assistive tools
    // need the name set here.
    setAccessibleName(qtext(title_));
    // The accent fill comes and goes with the watched version, not at once.
    connect(this, &QAbstractButton::toggled, this, [this, reduceMotion](bool on) {
      // watched_ runs between 0 (faint) and 1 (accent), and each step of it repaints the tile.
      watched_.moveTo(
          on ? 1 : 0, Motion::hover, this, [this] { update(); }, reduceMotion);
    });
  }

 protected:
  // Draws the whole tile without calling the base class, so the style's own button look never
  // appears.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = rect();
    if (isDown()) box = box.adjusted(2, 2, -2, -2);  // pressed: a little smaller
    QColor faint(255, 255, 255);
    faint.setAlphaF(underMouse() ? 0.1 : 0.06);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.25);
    // Held to 0..1 so that the blend below stays between its two colours even if the animated
    // value goes past an end.
    const double t = std::clamp(watched_.value(), 0.0, 1.0);
    // Blends each channel, alpha included, from faint to accent: with no mouse over it and t at
    // 0.5, alpha is 0.06 + (0.25 - 0.06) * 0.5 = 0.155.
    const QColor fill = QColor::fromRgbF(
        faint.redF() + (accent.redF() - faint.redF()) * t, faint.greenF() + (accent.greenF() - faint.greenF()) * t,
        faint.blueF() + (accent.blueF() - faint.blueF()) * t, faint.alphaF() + (accent.alphaF() - faint.alphaF()) * t);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    const QFont titleFont = this->titleFont();
    p.setFont(titleFont);
    p.setPen(QColor(240, 240, 240));
    // Taken from rect(), not from the shrunken box, so the text stays still while the tile is
    // pressed.
    const QRectF inner = QRectF(rect()).adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding);
    const QFontMetricsF tm(titleFont);
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               qtext(title_));
    const QFont small = smallFont();
    p.setFont(small);
    p.setPen(QColor(170, 170, 175));
    const QFontMetricsF sm(small);
    const QRectF lines(inner.left(), inner.top() + tm.height() + 2, inner.width(), 2 * sm.lineSpacing());
    p.drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, qtext(description_));
  }

 private:
  QFont titleFont() const { return tileTitleFont(); }
  QFont smallFont() const { return tileDescriptionFont(); }

  std::string title_;
  std::string description_;
  AnimatedValue watched_;
};

}  // namespace

void paintCardPlate(QWidget* widget, double radius) {
  QPainter p(widget);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(255, 255, 255, 36));
  // Nearly opaque: bright footage showing through would tint every tile in its own
  // colour, and the watched tile's accent fill would no longer stand out.
  p.setBrush(QColor(28, 28, 32, 242));
  // The half-pixel inset puts the middle of the one-pixel outline on pixel centres; on the bare
  // edge half of it would be clipped.
  p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

namespace {

// The background of both the capsule and the card; a radius of half the height gives the capsule
// its round ends.
class Plate : public QWidget {
 public:
  Plate(bool capsule, QWidget* parent) : QWidget(parent), capsule_(capsule) {}

 protected:
  void paintEvent(QPaintEvent*) override { paintCardPlate(this, capsule_ ? height() / 2.0 : 14); }

 private:
  bool capsule_;
};

}  // namespace

// Highlight is left as it was, so the tiles' accent fill still follows the palette passed in.
QPalette darkCardPalette(QPalette palette) {
  palette.setColor(QPalette::WindowText, QColor(240, 240, 240));
  palette.setColor(QPalette::ButtonText, QColor(240, 240, 240));
  palette.setColor(QPalette::Button, QColor(60, 60, 66));
  palette.setColor(QPalette::Window, QColor(28, 28, 32));
  palette.setColor(QPalette::Text, QColor(240, 240, 240));
  return palette;
}

// Escaping "%" as well keeps the mapping one to one: "/a/b" gives "%2Fa%2Fb", while a folder
// really named "a%2Fb" gives "%2Fa%252Fb".
std::string instantVersionsClosedKey(const std::filesystem::path& bundle) {
  std::string escaped;
  for (const char c : bundle.string()) {
    if (c == '%')
      escaped += "%25";
    else if (c == '/')
      escaped += "%2F";
    else if (c == '\\')
      escaped += "%5C";
    else
      escaped += c;
  }
  return std::string(kClosedKey) + escaped;
}

// The 3 for an unknown title lies outside the kinds, which makes instantTileDescription() fall
// back to the version's summary.
int instantKindNumber(std::string_view title) {
  for (int i = 0; i < 3; ++i)
    if (title == kTitles[i]) return i;
  return 3;
}

std::string instantTileDescription(int kind, const EditVersion& version) {
  using K = InstantVersions::Kind;
  if (kind >= 0 && kind < 3) return std::string(InstantVersions::description(K{kind}));
  return version.summary();
}

// Searches by halving between 40 and 2000, relying on a wider box never needing more lines. The
// Tile constructor uses the result as its least text width.
int instantTileTextWidth(const std::string& description) {
  const QFontMetricsF metrics(tileDescriptionFont());
  const QString text = QString::fromStdString(description);
  // The extra half pixel absorbs rounding in the measured height, which could otherwise make two
  // lines count as too tall.
  const double twoLines = 2 * metrics.lineSpacing() + 0.5;
  const auto fits = [&](int width) {
    return metrics.boundingRect(QRectF(0, 0, width, 1000), Qt::AlignLeft | Qt::TextWordWrap, text).height() <= twoLines;
  };
  int narrow = 40, wide = 2000;  // the narrowest width that keeps it to two lines
  if (fits(narrow)) return narrow;
  // Throughout, narrow is a width that does not fit and wide is the best answer so far. The gap of
  // 1960 closes in about eleven steps, and 2000 is returned when nothing narrower fits.
  while (wide - narrow > 1) {
    const int middle = (narrow + wide) / 2;
    (fits(middle) ? wide : narrow) = middle;
  }
  return wide;
}

// Measuring and painting both take their fonts from these two functions; a tile that painted with
// another font would no longer match its measured size.
QFont tileTitleFont() { return DesignFont::system(13, QFont::Medium); }
QFont tileDescriptionFont() { return DesignFont::system(11, QFont::Normal); }

// Relies on the list being newest first: the first match for a title wins and the search stops. A
// kind with no version is skipped, so the result may hold fewer than three.
std::vector<EditVersion> newestInstantVersions(const std::vector<EditVersion>& versions) {
  std::vector<EditVersion> out;
  for (const char* title : kTitles) {
    const std::string name = std::string(kPrefix) + title;
    for (const auto& v : versions)
      if (v.name == name) {
        out.push_back(v);
        break;
      }
  }
  return out;
}

InstantVersionsCard::InstantVersionsCard(EditorModel& model, QUndoStack* undo, Environment environment, QWidget* parent)
    : QWidget(parent), model_(&model), undo_(undo), environment_(std::move(environment)) {
  // Leaves the area around the plates see-through; only the capsule and the card paint a
  // background.
  setAttribute(Qt::WA_TranslucentBackground);
  setPalette(darkCardPalette(palette()));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  capsule_ = new Plate(true, this);
  auto* capsuleRow = new QHBoxLayout(capsule_);
  capsuleRow->setContentsMargins(12, 8, 12, 8);
  capsuleRow->setSpacing(8);
  auto* spinner = new QProgressBar(capsule_);
  // An empty range turns the bar into a busy indicator with no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(36, 8);
  auto* making = new QLabel("Making three versions of this take\u2026", capsule_);
  QFont small = font();
  small.setPointSizeF(11);
  making->setFont(small);
  capsuleRow->addWidget(spinner);
  capsuleRow->addWidget(making);
  outer->addWidget(capsule_, 0, Qt::AlignLeft | Qt::AlignBottom);

  card_ = new Plate(false, this);
  card_->setMaximumWidth(kWidest);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel("Three versions of this take", card_);
  QFont titleFont = font();
  titleFont.setPointSizeF(13);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  close_ = new QPushButton(QString::fromUtf8("\u2715"), card_);
  close_->setFlat(true);
  close_->setAccessibleName("Close");
  close_->setToolTip("Hide these; they stay in the Versions menu");
  close_->setFixedSize(24, 24);
  close_->setCursor(Qt::PointingHandCursor);
  connect(close_, &QPushButton::clicked, this, [this] { hide(); });
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(close_);
  column->addLayout(header);
  tiles_ = new QHBoxLayout;
  tiles_->setSpacing(8);
  column->addLayout(tiles_);
  auto* footer = new QHBoxLayout;
  footer->setSpacing(8);
  line_ = new QLabel(card_);
  line_->setFont(small);
  line_->setWordWrap(true);
  QPalette secondary = line_->palette();
  secondary.setColor(QPalette::WindowText, QColor(170, 170, 175));
  line_->setPalette(secondary);
  back_ = new QPushButton("Back to my edit", card_);
  keep_ = new QPushButton(card_);
  keep_->setDefault(true);
  for (auto* b : {back_, keep_}) {
    b->setFont(small);
    b->setCursor(Qt::PointingHandCursor);
  }
  connect(back_, &QPushButton::clicked, this, [this] { backToMyEdit(); });
  // Keeping needs no edit, because watch() has already made the version the document; hiding the
  // card is all that remains.
  connect(keep_, &QPushButton::clicked, this, [this] { hide(); });
  // The line has a row of its own: beside the two buttons it would not fit.
  column->addWidget(line_);
  footer->addStretch(1);
  footer->addWidget(back_);
  footer->addWidget(keep_);
  column->addLayout(footer);
  outer->addWidget(card_, 0, Qt::AlignLeft | Qt::AlignBottom);

  // The parent's size changes reach this widget only through the filter, and place() depends on
  // that size.
  if (parent) parent->installEventFilter(this);
  // Comes last because it fills the tile row and sets the footer's label and buttons, which must
  // exist by then.
  load();
}

std::string InstantVersionsCard::path() const { return model_ ? model_->project().url.string() : std::string(); }

// Without a model or a settings reader the card counts as open.
bool InstantVersionsCard::closed() const {
  if (!model_ || !environment_.readSetting) return false;
  const QVariant v = environment_.readSetting(instantVersionsClosedKey(model_->project().url));
  // A settings store may hand a flag back as text, so the string "true" counts too; any other
  // value leaves the card open.
  return v.isValid() && (v.typeId() == QMetaType::Bool ? v.toBool() : v.toString() == "true");
}

// The tiles are rebuilt before refresh(), because placing the card measures its contents.
void InstantVersionsCard::load() {
  if (!model_) return;
  versions_ = newestInstantVersions(EditVersion::list(model_->project().url));
  rebuildTiles();
  refresh();
}

// Every card hears of every project's change, so those for other projects are dropped here.
// Reloading also picks up versions that have just been written.
void InstantVersionsCard::buildingChanged(const std::string& changed) {
  if (changed == path()) load();
}

void InstantVersionsCard::rebuildTiles() {
  // Deferred deletion, so that a rebuild reached from a tile's own click does not destroy the
  // button that is still emitting.
  for (auto* b : tileButtons_) b->deleteLater();
  tileButtons_.clear();
  for (const auto& v : versions_) {
    const std::string title = v.name.substr(kPrefix.size());
    auto* tile = new Tile(title, instantTileDescription(instantKindNumber(title), v), environment_.reduceMotion, card_);
    tile->setToolTip(qtext(v.summary()));
    tile->setChecked(picked_ == title);
    // Copied into the click handler, since load() replaces versions_ and a reference into it would
    // dangle.
    const EditVersion version = v;
    connect(tile, &QPushButton::clicked, this, [this, version, title] { watch(version, title); });
    tiles_->addWidget(tile);
    tileButtons_.push_back(tile);
  }
  updateFooter();
}

// Brings the text, the buttons and the tiles' checked state in line with picked_ and original_;
// call it after changing either.
void InstantVersionsCard::updateFooter() {
  line_->setText(picked_ ? qtext("Watching " + *picked_ + ". Try another, keep it, or go back.")
                         : QString("Click one to watch it as your edit. You can switch, or go back."));
  const bool watching = picked_ && original_;
  back_->setVisible(watching);
  keep_->setVisible(watching);
  if (picked_) keep_->setText(qtext("Keep " + *picked_));
  // A click toggles a checkable button by itself, so clicking the watched tile again would clear
  // it; this sets it back. Tile i must stand for versions_[i], which rebuildTiles() ensures.
  for (std::size_t i = 0; i < tileButtons_.size(); ++i)
    tileButtons_[i]->setChecked(picked_ && versions_[i].name.substr(kPrefix.size()) == *picked_);
  if (shows_ == Shows::card) place();  // the buttons' row comes and goes
}

// The order of the tests is the priority: a closed card stays hidden even during making, and the
// capsule hides older versions until making ends.
void InstantVersionsCard::refresh() {
  const Shows before = shows_;
  if (closed())
    shows_ = Shows::nothing;
  else if (environment_.building && environment_.building(path()))
    shows_ = Shows::capsule;
  else if (!versions_.empty())
    shows_ = Shows::card;
  else
    shows_ = Shows::nothing;
  capsule_->setVisible(shows_ == Shows::capsule);
  card_->setVisible(shows_ == Shows::card);
  setVisible(shows_ != Shows::nothing);
  if (shows_ != Shows::nothing) {
    place();
    raise();
    // Fades only when the state changes, so a reload that shows the same thing does not flicker.
    if (before != shows_) fadeIn();
  }
}

void InstantVersionsCard::fadeIn() {
  // The effect lives only while it fades in: drawn without it afterwards.
  auto* opacity = new QGraphicsOpacityEffect(this);
  opacity->setOpacity(0);
  // The widget takes ownership of the effect and deletes the one it had; setting null at the end
  // of the fade therefore frees this one.
  setGraphicsEffect(opacity);
  auto* fade = new QPropertyAnimation(opacity, "opacity", this);
  fade->setDuration(kFadeInMs);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void InstantVersionsCard::watch(const EditVersion& version, const std::string& title) {
  if (!model_) return;
  // Taken only at the first pick: going from Clean to Story still leaves the person's own edit to
  // return to. The outer optional says that a pick was made, the inner one whether there was a
  // document then.
  if (!original_) original_ = model_->document();
  model_->edit(qtext("Use " + title + " Version"), undo_, {DocumentChange::ReplaceEdit{version.document}});
  picked_ = title;
  updateFooter();
  if (environment_.recordSignal) environment_.recordSignal("instantPicked", title, model_->project().url);
  model_->seek(0);
  // The call toggles, so it would pause a player that is already running.
  if (!model_->isPlaying()) model_->togglePlayback();
}

// Returns by a new edit rather than by undoing, so steps made while watching stay in the history.
// Clearing original_ lets the next pick remember the edit as it is then.
void InstantVersionsCard::backToMyEdit() {
  if (!model_ || !original_) return;
  if (*original_) {
    model_->edit("Back to My Edit", undo_, {DocumentChange::ReplaceEdit{**original_}});
  }
  picked_.reset();
  original_.reset();
  updateFooter();
}

// Hides QWidget::hide(), which is not virtual: a call through a QWidget pointer makes the widget
// invisible but stores nothing. The flag is written before refresh(), which reads it back.
void InstantVersionsCard::hide() {
  if (model_ && environment_.writeSetting)
    environment_.writeSetting(instantVersionsClosedKey(model_->project().url), true);
  refresh();
}

// The card takes the parent's width less both margins, up to 560: a parent 500 wide gives 468, one
// 800 wide gives 560.
void InstantVersionsCard::place() {
  if (!parentWidget()) return;
  const int room = std::max(0, parentWidget()->width() - 2 * kMargin);
  int width = 0;
  if (shows_ == Shows::card) {
    width = std::min(kWidest, room);
    card_->setFixedWidth(width);
  } else {
    width = std::min(capsule_->sizeHint().width(), room);
  }
  // The contents or the fixed width may just have changed, so the layout is brought up to date
  // before its height is asked for. The wrapped footer line makes that height depend on the width.
  layout()->activate();
  const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
  setGeometry(kMargin, parentWidget()->height() - height - kMargin, width, height);
}

// Returns null for an index without a tile, as when a kind has no version.
QPushButton* InstantVersionsCard::tileButton(int index) const {
  return index >= 0 && std::size_t(index) < tileButtons_.size() ? tileButtons_[std::size_t(index)] : nullptr;
}

// Left empty on purpose: the two plates draw themselves.
void InstantVersionsCard::paintEvent(QPaintEvent*) {}

bool InstantVersionsCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && shows_ != Shows::nothing &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    // Follows the parent's new size and comes back above its siblings; the event itself still goes
    // on to the parent.
    place();
    raise();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevanto
