#pragma once
// Thread: main. The picture of the preview player: the newest frame, letterboxed on
// the player's grey with its aspect ratio kept. Frames are asked for at the
// surface's pixel size, held within the player's preview size.

#include <QPointer>
#include <QWidget>

namespace brevanto {

class Player;

class PlayerSurface : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerSurface(Player& player, QWidget* parent = nullptr);

  // The backdrop behind the picture: sRGB grey at 0.07.
  static QColor backdrop();

 signals:
  void clicked(QPointF point);
  void doubleClicked(QPointF point);
  // Once, when the first frame has been painted.
  void firstPictureShown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void askForSize();

  QPointer<Player> player_;
  // The frame size the player was last asked for was fitted to this canvas; a build
  // with another shape asks again.
  QSizeF askedCanvas_;
  bool drewPicture_ = false;
};

}  // namespace brevanto
