#pragma once
// Thread: main. Shows a media player's picture (a flow card's hover clip, say). The
// player is shared, never owned: the view does not start, pause or release it. The
// gravity (how the picture fills the view) is fixed when the view is made.

#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>

class QVideoWidget;

namespace brevanto {

class PlayerLayerView : public QWidget {
  Q_OBJECT
 public:
  PlayerLayerView(QMediaPlayer* player, Qt::AspectRatioMode gravity, QWidget* parent = nullptr);

  // Hands the picture to `player` again (or to another player); null shows nothing.
  void setPlayer(QMediaPlayer* player);
  QMediaPlayer* player() const { return player_; }
  Qt::AspectRatioMode gravity() const;

 private:
  QPointer<QMediaPlayer> player_;
  QVideoWidget* video_;
};

}  // namespace brevanto
