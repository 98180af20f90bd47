/*
 * Draws the small pictures of the Remix page and wires their buttons to callbacks handed in by the
 * owner. A panel starts its looping pair when shown and stops it when hidden; whenever the pair
 * reports a change, the panel hands the current players and poster to its two picture sides, which
 * repaint as frames arrive. Pictures are scaled in one of two ways: the comparison sides show the
 * whole image with black bars, while the tile and the thumbnail fill their box and crop. The
 * thumbnail gets its frame from an asynchronous task that may outlive it.
 */
#include "generatewindows/remixview/RemixTiles.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "generatewindows/views/WipeCompare.h"

namespace brevanto {

namespace fs = std::filesystem;

// ---- FramePicture ---------------------------------------------------------------------

FramePicture::FramePicture(QWidget* parent) : QWidget(parent) {}

// Takes the smaller of the two scale factors, so the whole image shows. For 1920 × 1080 in 427 ×
// 240 the factors are 0.2224 and 0.2222; the second wins, giving about 426.7 × 240 with 0.17 px
// free at each side. An empty image or area gives an empty rectangle, which also keeps the
// divisions away from zero.
QRectF FramePicture::fitted(QSizeF image, QRectF area) {
  if (image.isEmpty() || area.isEmpty()) return {};
  const double s = std::min(area.width() / image.width(), area.height() / image.height());
  const QSizeF size(image.width() * s, image.height() * s);
  return {area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height()};
}

void FramePicture::setStill(QImage still) {
  // The cache key tells whether two images share the same data, not whether their pixels are
  // equal. Handing in the same image again costs nothing, while an equal picture decoded
  // separately still repaints.
  if (still.cacheKey() == still_.cacheKey()) return;
  still_ = std::move(still);
  update();
}

void FramePicture::setPlayer(LoopPlayer* player) {
  if (player == player_) return;
  // The old connection goes first, so a late frame from the previous player can't land in frame_.
  // Clearing frame_ then lets the still show through until the new player delivers.
  disconnect(follow_);
  player_ = player;
  frame_ = QImage();
  if (player_)
    follow_ = connect(player_, &LoopPlayer::frame, this, [this](const QImage& image) {
      frame_ = image;
      update();
    });
  update();
}

void FramePicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The order matters: the still is the bottom layer and covers the gap before the first frame.
  // Each image is fitted by its own size, so a still of another shape can show beside the frame.
  for (const QImage* image : {&still_, &frame_})
    if (!image->isNull()) p.drawImage(fitted(image->size(), QRectF(rect())), *image);
}

// ---- ResultPanel ----------------------------------------------------------------------

ResultPanel::ResultPanel(RemixModel::Result result, QImage before, Actions actions,
                         std::unique_ptr<LoopingPair> players, QWidget* parent)
    : QWidget(parent), result_(std::move(result)), actions_(std::move(actions)), players_(std::move(players)) {
  setObjectName(QStringLiteral("remixResult"));
  // players() and play() dereference the pair without a check, so a null argument is replaced here
  // by a default pair.
  if (!players_) players_ = std::make_unique<LoopingPair>();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(24);
  beforeSide_ = new FramePicture;
  beforeSide_->setStill(std::move(before));
  afterSide_ = new FramePicture;
  wipe_ = new WipeCompare(beforeSide_, afterSide_);
  wipe_->setFixedSize(427, 240);  // 16:9, 240 high
  row->addWidget(wipe_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  using Kind = BVButtonStyle::Kind;
  add_ = new BVButton(QString::fromUtf8(kAddToTimeline), Kind::primary);
  add_->setObjectName(QStringLiteral("remixAddToTimeline"));
  save_ = new BVButton(QString::fromUtf8(kSave), Kind::secondary);
  save_->setObjectName(QStringLiteral("remixSave"));
  tryAgain_ = new BVButton(QString::fromUtf8(kTryAgain), Kind::secondary);
  tryAgain_->setObjectName(QStringLiteral("remixTryAgain"));
  tryAgain_->setToolTip(QString::fromUtf8(kTryAgainHelp));
  longer_ = new BVButton(QString::fromUtf8(kMakeLonger), Kind::secondary);
  longer_->setObjectName(QStringLiteral("remixMakeLonger"));
  longer_->setToolTip(QString::fromUtf8(kMakeLongerHelp));
  for (BVButton* b : {add_, save_, tryAgain_, longer_}) column->addWidget(b, 0, Qt::AlignLeft);
  connect(add_, &QAbstractButton::clicked, this, [this] {
    if (actions_.addToTimeline) actions_.addToTimeline();
  });
  connect(save_, &QAbstractButton::clicked, this, [this] {
    if (actions_.save) actions_.save();
  });
  connect(tryAgain_, &QAbstractButton::clicked, this, [this] {
    if (actions_.tryAgain) actions_.tryAgain();
  });
  connect(longer_, &QAbstractButton::clicked, this, [this] {
    if (actions_.makeLonger) actions_.makeLonger();
  });
  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("remixNote"));
  note_->setFont(DesignFont::caption());
  QPalette secondary = note_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  note_->setPalette(secondary);
  note_->hide();
  column->addWidget(note_);
  column->addStretch(1);
  row->addLayout(column);
  row->addStretch(1);
  add_->setVisible(bool(actions_.addToTimeline));
  // The sides get their players through this connection rather than directly from play().
  connect(players_.get(), &LoopingPair::changed, this, &ResultPanel::follow);
}

void ResultPanel::setActions(Actions actions) {
  actions_ = std::move(actions);
  add_->setVisible(bool(actions_.addToTimeline));
}

void ResultPanel::setNote(const QString& note) {
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

QStringList ResultPanel::buttonTitles() const {
  QStringList titles;
  // isHidden() reports a button that was hidden explicitly. isVisible() would be false for all of
  // them while the panel itself isn't on screen yet, and the list would come out empty.
  for (BVButton* b : {add_, save_, tryAgain_, longer_})
    if (!b->isHidden()) titles << b->text();
  return titles;
}

void ResultPanel::setResult(RemixModel::Result result, QImage before) {
  // Compared before the move below overwrites result_. A new before picture for the same output
  // therefore leaves playback alone, and a hidden panel waits for showEvent to start.
  const bool other = result.output != result_.output;
  result_ = std::move(result);
  beforeSide_->setStill(std::move(before));
  if (other && isVisible()) play();
}

// The poster goes to the after side as its still, so that side has a picture before its player's
// first frame. The before side keeps the still given by the constructor or setResult.
void ResultPanel::follow() {
  beforeSide_->setPlayer(players_->before());
  afterSide_->setPlayer(players_->after());
  afterSide_->setStill(players_->poster());
}

void ResultPanel::play() { players_->start(result_.reference, result_.output); }

void ResultPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  play();
}

void ResultPanel::hideEvent(QHideEvent* event) {
  players_->stop();
  QWidget::hideEvent(event);
}

// ---- CharacterTile --------------------------------------------------------------------

CharacterTile::CharacterTile(QImage image, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
  setAccessibleName(QString::fromUtf8(kAccessibleName));
  remove_ = new QToolButton(this);
  remove_->setAccessibleName(QString::fromUtf8(kRemoveName));
  remove_->setAutoRaise(true);
  remove_->setIcon(QIcon(Symbols::pixmap("xmark", 11, DesignColor::primary(palette()), devicePixelRatioF())));
  remove_->setFixedSize(23, 23);
  remove_->setStyleSheet(QStringLiteral("QToolButton { border-radius: 11px; background: rgba(255,255,255,190); }"));
  remove_->hide();
  connect(remove_, &QToolButton::clicked, this, [remove] {
    if (remove) remove();
  });
}

void CharacterTile::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  remove_->setVisible(hovering_);
  remove_->raise();
}

void CharacterTile::enterEvent(QEnterEvent*) { setHovering(true); }
void CharacterTile::leaveEvent(QEvent*) { setHovering(false); }

// Keeps the button 8 px from the top and right edges: in a tile 100 wide its x is 100 - 8 - 23 =
// 69.
void CharacterTile::resizeEvent(QResizeEvent*) { remove_->move(width() - 8 - remove_->width(), 8); }

void CharacterTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.fillRect(rect(), DesignColor::withOpacity(DesignColor::secondary(palette()), 0.10));
  // Leaves the tinted backdrop for a picture that isn't there, and keeps the divisions below from
  // dividing by zero.
  if (image_.isNull()) return;
  // Aspect fill, centred, clipped to the tile.
  const double s = std::max(width() / double(image_.width()), height() / double(image_.height()));
  // With a 400 × 400 picture in a tile 100 × 191 the larger factor is 0.4775, so it is drawn 191 ×
  // 191 from x = -45.5 and the clip cuts both sides.
  const QSizeF size(image_.width() * s, image_.height() * s);
  p.setClipRect(rect());
  p.drawImage(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
              image_);
}

// ---- HistoryThumb ---------------------------------------------------------------------

HistoryThumb::HistoryThumb(fs::path url, bool selected, FirstFrame firstFrame, QWidget* parent)
    : GeneratePressButton(QString(), parent), url_(std::move(url)), selected_(selected) {
  setFixedSize(72, 44);
  if (!firstFrame) return;
  // The coroutine takes what it needs as parameters, because those are kept in its own frame;
  // captures would die with the temporary lambda. The QPointer turns null if the thumbnail is
  // deleted while the frame is being grabbed, which is checked before anything is written.
  [](QPointer<HistoryThumb> self, QCoro::Task<QImage> grabbing) -> QCoro::Task<> {
    QImage image;
    try {
      image = co_await std::move(grabbing);
    } catch (const std::exception&) {
      // A failed grab counts as no picture: paintLabel then shows the backdrop alone.
      image = QImage();
    }
    if (!self) co_return;
    self->frame_ = std::move(image);
    self->update();
  }(QPointer<HistoryThumb>(this), firstFrame(url_));
}

void HistoryThumb::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void HistoryThumb::paintLabel(QPainter& p, const QRect& rect) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect), 8, 8);
  p.save();
  p.setClipPath(shape);
  p.fillRect(rect, DesignColor::withOpacity(DesignColor::secondary(palette()), 0.10));
  if (!frame_.isNull()) {
    const double s = std::max(rect.width() / double(frame_.width()), rect.height() / double(frame_.height()));
    const QSizeF size(frame_.width() * s, frame_.height() * s);
    p.drawImage(QRectF(rect.center().x() - size.width() / 2 + 0.5, rect.center().y() - size.height() / 2 + 0.5,
                       size.width(), size.height()),
                frame_);
  }
  p.restore();
  // Drawn after restore(), outside the rounded clip. The 1 px inset keeps the 2 px pen within the
  // rectangle, and the radius shrinks from 8 to 7 to stay parallel to the picture's edge.
  if (selected_) {
    p.setPen(QPen(DesignColor::accent(palette()), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 7, 7);
  }
}

}  // namespace brevanto
