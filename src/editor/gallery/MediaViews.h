#pragma once
// Thread: main. The small media views the gallery's pages share: the picture of a
// tile whose image lives at a web address, a clip that plays over a tile once the
// pointer has rested on it, the muted endless player behind it, and the one-line
// search row with its spinner.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QImage>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "design/Motion.h"

class QMediaPlayer;
class QPainter;
class QVideoSink;

namespace brevanto {

class MiniSpinner;

// Draws `image` filling `area` with its shape kept, centred, the overflow clipped.
void drawFilling(QPainter& painter, const QImage& image, const QRectF& area);

// The picture of a tile from a web address: a dark grey fill, the downloaded image
// over it (filling the area, its shape kept, the overflow clipped), fading in, or the
// "photo" symbol when there is no address, it is not http or https, or the download
// fails. A short MPEG-4 movie at the address shows its first picture. Paint it from the owner's paint event; `changed`
// asks for a repaint.
class RemoteThumb : public QObject {
  Q_OBJECT
 public:
  enum class State { none, loading, loaded, failed };

  // The largest picture accepted from an address.
  static constexpr qint64 kLargestBytes = 32'000'000;
  // The long side of a movie's first picture.
  static constexpr int kMovieStillSide = 480;

  // The most pictures fetched at once, over every thumb of the thread: the rest wait
  // their turn in the order they were made, so that a page of tiles leaves the
  // host's connections free for the page's own searches.
  static constexpr int kFetchesAtOnce = 4;

  // Asks for the picture of a usable address at once, fetched when its turn comes.
  // Taken down, it stops its fetch or leaves the queue.
  explicit RemoteThumb(std::optional<QString> url, QObject* parent = nullptr);
  ~RemoteThumb() override;

  // The pictures being fetched now.
  static int fetching();

  // A web address this view loads: http or https with a host.
  static bool loadable(const QUrl& url);

  State state() const { return state_; }
  const QImage& image() const { return image_; }
  const std::optional<QString>& url() const { return url_; }

  void paint(QPainter& painter, const QRectF& area, const QPalette& palette) const;

 signals:
  void changed();

 private:
  static void fetchWaiting();
  void fetch();
  void finish(const QByteArray& bytes, const QUrl& from);
  void show(const QImage& image);

  std::optional<QString> url_;
  State state_ = State::none;
  QImage image_;
  std::stop_source stop_;
  AnimatedValue opacity_{0};
};

// Plays a clip muted and endlessly, filling its area (its shape kept, the overflow
// clipped). The clip is the one it was made with: a new clip needs a new view.
// Taken down, it leaves nothing playing.
class LoopingVideo : public QWidget {
  Q_OBJECT
 public:
  explicit LoopingVideo(const QUrl& url, QWidget* parent = nullptr);
  ~LoopingVideo() override;

  const QUrl& url() const { return url_; }
  QMediaPlayer* player() const { return player_; }
  const QImage& frame() const { return frame_; }
  // How opaque it is drawn (its owner fades it).
  void setOpacity(double opacity);
  double opacity() const { return opacity_; }
  // What is drawn over the picture, within rounded corners of this radius (the tile's
  // badge and veil, which the video would otherwise hide).
  using Decoration = std::function<void(QPainter&, const QRectF&)>;
  void setDecoration(double cornerRadius, Decoration over);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QUrl url_;
  QMediaPlayer* player_ = nullptr;
  QVideoSink* sink_ = nullptr;
  QImage frame_;
  double opacity_ = 1;
  double cornerRadius_ = 0;
  Decoration over_;
};

// The wait before a hovered clip shows. Tests drive their own.
class HoverClock {
 public:
  virtual ~HoverClock() = default;
  // Calls `done` once after `ms`, unless cancel() or another start() comes first.
  virtual void start(int ms, std::function<void()> done) = 0;
  virtual void cancel() = 0;
};

// A clip preview laid over a tile: once the pointer has rested on it for 250 ms a
// LoopingVideo of the clip fades in; when the pointer leaves it fades out and is
// taken down. A quicker pass of the pointer never starts a player.
class HoverClip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 250;

  explicit HoverClip(QUrl url, QWidget* parent = nullptr, std::unique_ptr<HoverClock> clock = nullptr);
  ~HoverClip() override;

  bool hovered() const { return hovered_; }
  bool showing() const { return showing_; }
  // The mounted player's view; none while idle or once faded out.
  LoopingVideo* video() const { return video_; }
  // What the pointer's entering and leaving do.
  void setHovered(bool hovered);
  // The shape and decoration every player it mounts is drawn with.
  void setDecoration(double cornerRadius, LoopingVideo::Decoration over);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void show(bool on);

  QUrl url_;
  std::unique_ptr<HoverClock> clock_;
  bool hovered_ = false;
  bool showing_ = false;
  QPointer<LoopingVideo> video_;
  AnimatedValue opacity_{0};
  double cornerRadius_ = 0;
  LoopingVideo::Decoration over_;
};

// The search row: a field with its prompt and, while a search runs, a small spinner
// after it. Return runs `submitted`; typing only changes the text.
class SearchField : public QWidget {
  Q_OBJECT
 public:
  explicit SearchField(const QString& prompt, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  void setSearching(bool searching);
  bool searching() const { return searching_; }
  QLineEdit* field() const { return field_; }
  MiniSpinner* spinner() const { return spinner_; }

 signals:
  void textEdited(const QString& text);
  void submitted();

 private:
  QLineEdit* field_ = nullptr;
  MiniSpinner* spinner_ = nullptr;
  bool searching_ = false;
};

}  // namespace brevanto
