/*
 * Paints the player's current frame and tells the player what frame size to produce. A resize, or
 * a frameChanged with a new canvas shape, leads to askForSize(), which sends the size to the
 * player; frameChanged also schedules the repaint that picks up the frame. The player is held by a
 * QPointer, so each path checks that it still exists.
 */
#include "editor/PlayerSurface.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "editor/inspector/OverlayGeometry.h"
#include "log/Log.h"
#include "player/Player.h"

namespace brevanto {

PlayerSurface::PlayerSurface(Player& player, QWidget* parent) : QWidget(parent), player_(&player) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 90);
  connect(&player, &Player::frameChanged, this, [this] {
    if (player_ && player_->item()) {
      const auto& canvas = player_->item()->plan().canvasSize;
      if (QSizeF(canvas.width, canvas.height) != askedCanvas_) askForSize();
    }
    update();
  });
}

QColor PlayerSurface::backdrop() { return QColor::fromRgbF(0.07f, 0.07f, 0.07f, 1.0f); }

void PlayerSurface::askForSize() {
  if (!player_ || !player_->item()) return;
  const double ratio = devicePixelRatioF();
  // The picture's size in pixels on screen, held to the preview size.
  const QSizeF canvas(player_->item()->plan().canvasSize.width, player_->item()->plan().canvasSize.height);
  // Recorded before setFrameSize, so a frameChanged raised during that call finds the same canvas
  // and does not ask again.
  askedCanvas_ = canvas;
  const QRectF fitted = aspectFitRect(canvas, QSizeF(size()) * ratio);
  const QRectF held = aspectFitRect(canvas, QSizeF(std::min(fitted.width(), double(Player::kPreviewWidth)),
                                                   std::min(fitted.height(), double(Player::kPreviewHeight))));
  // Halving, rounding and doubling gives even sides of at least 2: a width of 801 becomes 802.
  const int w = std::max(2, int(std::lround(held.width() / 2)) * 2);
  const int h = std::max(2, int(std::lround(held.height() / 2)) * 2);
  player_->setFrameSize(w, h);
}

void PlayerSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  askForSize();
}

void PlayerSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The widget is marked as painting opaquely, so Qt does not clear it first and the bars beside
  // the picture must be filled here.
  painter.fillRect(rect(), backdrop());
  if (!player_) return;
  const auto frame = player_->frame();
  if (!frame || !frame->pixels()) return;
  // The QImage borrows the pixels without copying them, so frame has to stay in scope until
  // drawImage is done.
  const QImage image(frame->pixels(), frame->width, frame->height, qsizetype(frame->bytesPerRow),
                     QImage::Format_RGBA8888);
  const QRectF target = aspectFitRect(QSizeF(frame->width, frame->height), QSizeF(size()));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  if (!drewPicture_) {
    // Set before the signal, so a repaint caused by a slot cannot emit it twice.
    drewPicture_ = true;
    // How long a person waits for the picture, from the program's start (read by
    // the editor's opening benchmark).
    qCDebug(Log::editor, "First picture drawn %lld ms after start",
            static_cast<long long>(Log::millisecondsSinceStart()));
    emit firstPictureShown();
  }
}

void PlayerSurface::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked(event->position());
  QWidget::mousePressEvent(event);
}

void PlayerSurface::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked(event->position());
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace brevanto
