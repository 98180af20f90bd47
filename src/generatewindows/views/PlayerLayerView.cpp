/*
 * Fills itself with one video widget and points a player's output at it, letting go of the
 * previous player when another takes over.
 */
#include "generatewindows/views/PlayerLayerView.h"

#include <QMediaPlayer>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace brevanto {

PlayerLayerView::PlayerLayerView(QMediaPlayer* player, Qt::AspectRatioMode gravity, QWidget* parent)
    : QWidget(parent), video_(new QVideoWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(video_);
  video_->setAspectRatioMode(gravity);
  setPlayer(player);
}

void PlayerLayerView::setPlayer(QMediaPlayer* player) {
  // A player that has since been given to another view is left alone, as clearing its output would
  // blank that view.
  if (player_ && player_ != player && player_->videoOutput() == video_) player_->setVideoOutput(nullptr);
  player_ = player;
  if (player_) player_->setVideoOutput(video_);
}

Qt::AspectRatioMode PlayerLayerView::gravity() const { return video_->aspectRatioMode(); }

}  // namespace brevanto
