/*
 * Supplies the media gallery's picture and clip views: remote thumbnails, silent looping previews
 * that fade in on hover, and a search row with a spinner. Thumbnails share one queue and one count
 * of running fetches, so a thumb waits its turn, downloads, decodes and then signals a change, and
 * each finished fetch starts the next. Hovering starts a delay, and only when it runs out is a
 * player created; leaving fades the player out and deletes it. Stills and video frames are both
 * drawn through the same crop-to-fill helper.
 */
#include "editor/gallery/MediaViews.h"

#include <QAudioOutput>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryFile>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>

#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "picture/qt/PictureFiles.h"
#include "platform/net/Web.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

// The part of `image` that fills `area` with its shape kept, centred.
QRectF fillSource(const QSizeF& image, const QRectF& area) {
  if (image.isEmpty() || area.isEmpty()) return {};
  // The larger ratio makes the picture cover the area on both axes, and the overflow is cropped
  // evenly. A 400x200 image in a 100x100 area gives max(0.25, 0.5) = 0.5, so a 200x200 piece
  // starting at x = 100, y = 0 is drawn.
  const double scale = std::max(area.width() / image.width(), area.height() / image.height());
  const QSizeF shown(area.width() / scale, area.height() / scale);
  return {(image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(), shown.height()};
}

// The default hover delay, a single-shot timer holding at most one callback.
class TimerClock : public HoverClock {
 public:
  TimerClock() { timer_.setSingleShot(true); }
  void start(int ms, std::function<void()> done) override {
    // Drops the callback of an earlier start; otherwise both would run on the next timeout.
    timer_.disconnect();
    QObject::connect(&timer_, &QTimer::timeout, std::move(done));
    timer_.start(ms);
  }
  void cancel() override {
    timer_.stop();
    timer_.disconnect();
  }

 private:
  QTimer timer_;
};

// An MPEG-4 or QuickTime file: its first box names the file type.
bool isMovie(const QByteArray& bytes) { return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp"; }

// The movie's first picture, at most `side` pixels on its long side; null when it
// cannot be read. The file is the caller's and stays while this runs.
QImage firstPicture(const std::filesystem::path& movie, int side) {
  // A movie that cannot be opened or decoded ends as a null image, which show() turns into the
  // failed state, so no exception leaves the worker through here.
  try {
    FrameGrabber::Options options;
    options.largestSide = side;
    options.toleranceSeconds = 1;
    FrameGrabber grabber(movie, options);
    const auto frame = grabber.frame(0);
    if (!frame) return {};
    // The QImage only wraps the frame's pixels, which go away with the frame on return, so copy()
    // gives the result its own memory.
    return QImage(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                  QImage::Format_RGBA8888)
        .copy();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void drawFilling(QPainter& painter, const QImage& image, const QRectF& area) {
  painter.save();
  // Intersecting keeps a clip the caller has already set, such as the rounded corners in
  // LoopingVideo::paintEvent.
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(area, image, fillSource(image.size(), area));
  painter.restore();
}

// ---- RemoteThumb ---------------------------------------------------------------------

namespace {

// The thumbs waiting for their turn to fetch, in the order they were made, and how
// many fetch now. Thumbs live on the main thread only.
struct ThumbTurns {
  std::deque<QPointer<RemoteThumb>> waiting;
  int fetching = 0;
};

ThumbTurns& thumbTurns() {
  static ThumbTurns turns;
  return turns;
}

}  // namespace

RemoteThumb::RemoteThumb(std::optional<QString> url, QObject* parent) : QObject(parent), url_(std::move(url)) {
  // A missing or unusable address fails here without joining the queue and without a changed()
  // signal, so the owner has to read the state after construction.
  if (!url_ || !loadable(QUrl(*url_, QUrl::StrictMode))) {
    state_ = State::failed;
    return;
  }
  state_ = State::loading;
  // The queue holds guarded pointers, so a thumb destroyed while waiting reads as null when its
  // turn comes. The call below may start this thumb's fetch before the constructor returns.
  thumbTurns().waiting.emplace_back(this);
  fetchWaiting();
}

RemoteThumb::~RemoteThumb() {
  // A fetch under way ends at once and gives its turn to the next; a thumb still
  // waiting is passed over.
  stop_.request_stop();
}

int RemoteThumb::fetching() { return thumbTurns().fetching; }

bool RemoteThumb::loadable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void RemoteThumb::fetchWaiting() {
  ThumbTurns& turns = thumbTurns();
  // The loop ends because fetch() raises the count before it returns. A destroyed thumb is popped
  // without using up a turn.
  while (turns.fetching < kFetchesAtOnce && !turns.waiting.empty()) {
    const QPointer<RemoteThumb> next = turns.waiting.front();
    turns.waiting.pop_front();
    if (next) next->fetch();
  }
}

void RemoteThumb::fetch() {
  WebRequest request;
  request.url = QUrl(*url_, QUrl::StrictMode);
  // A picture may come from any web address; a redirect may not lead from https to http.
  request.reach = WebRequest::Reach::anyWebAddress;
  request.redirects = WebRequest::Redirects::followSafe;
  request.idleTimeout = std::chrono::milliseconds(30'000);
  request.largestAnswer = kLargestBytes;
  request.stop = stop_.get_token();
  // Counted before the request is sent, so that the decrement after the answer always has its
  // match, even if the answer comes at once.
  ++thumbTurns().fetching;
  // The lambda captures nothing: it is a temporary that is gone once the coroutine first suspends,
  // while parameters live in the coroutine's own frame. The guarded pointer lets the thumb be
  // destroyed during the wait.
  [](QPointer<RemoteThumb> thumb, WebRequest sent) -> QCoro::Task<> {
    auto asking = sendWebRequest(std::move(sent));
    const WebAnswer answer = co_await std::move(asking);
    // The turn is given back whether or not the thumb still exists, and fetchWaiting() below then
    // passes it on.
    --thumbTurns().fetching;
    // Anything but a 2xx answer is handed on as empty bytes, which finish() takes through to the
    // failed state.
    const bool passed =
        answer.failure == WebFailure::none && answer.status && *answer.status >= 200 && *answer.status <= 299;
    if (thumb) thumb->finish(passed ? answer.body : QByteArray(), answer.url);
    fetchWaiting();
  }(QPointer<RemoteThumb>(this), std::move(request));
}

void RemoteThumb::finish(const QByteArray& bytes, const QUrl& from) {
  std::optional<picture::Raster> raster;
  if (!bytes.isEmpty() && bytes.size() <= kLargestBytes)
    raster = picture::decodePicture(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                    from.fileName().section(u'.', -1).toStdString());
  if (raster) image_ = picture::toQImage(*raster);
  // Some services give a short movie where a picture is missing: its first picture
  // stands for it, cut on a worker from a private copy of the download.
  if (image_.isNull() && bytes.size() <= kLargestBytes && isMovie(bytes)) {
    QTemporaryFile copy;
    // The file has to outlive this object, which is destroyed when finish() returns while the
    // worker may still be reading. From here on it must be removed by hand, on the failed write
    // below or by the worker.
    copy.setAutoRemove(false);
    if (copy.open()) {
      const std::filesystem::path movie = copy.fileName().toStdString();
      const bool written = copy.write(bytes) == bytes.size() && copy.flush();
      copy.close();
      if (!written) {
        std::error_code ignored;
        std::filesystem::remove(movie, ignored);
        show({});
        return;
      }
      // The watcher is a child of the thumb, so if the thumb goes first, the result is not
      // delivered. The worker captures only the path and still removes the file. The state stays
      // loading until then.
      auto* watcher = new QFutureWatcher<QImage>(this);
      // Connected before setFuture() so that a quick finish is not missed.
      connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        watcher->deleteLater();
        show(watcher->result());
      });
      watcher->setFuture(QtConcurrent::run([movie] {
        QImage picture = firstPicture(movie, kMovieStillSide);
        std::error_code ignored;
        std::filesystem::remove(movie, ignored);
        return picture;
      }));
      return;
    }
  }
  show(image_);
}

void RemoteThumb::show(const QImage& image) {
  image_ = image;
  if (image_.isNull()) {
    state_ = State::failed;
    emit changed();
    return;
  }
  state_ = State::loaded;
  // Each step of the fade signals a change so that the owner repaints with the new opacity; the
  // signal below announces the loaded state itself.
  opacity_.moveTo(1, Motion::snappy, this, [this] { emit changed(); });
  emit changed();
}

// While loading, only the dark ground is drawn.
void RemoteThumb::paint(QPainter& painter, const QRectF& area, const QPalette& palette) const {
  painter.save();
  painter.setClipRect(area, Qt::IntersectClip);
  painter.fillRect(area, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
  if (state_ == State::loaded) {
    // Multiplied with the painter's opacity so that a fade set by the caller still applies.
    painter.setOpacity(painter.opacity() * opacity_.value());
    drawFilling(painter, image_, area);
  } else if (state_ == State::failed) {
    // A quarter of the shorter side, but at least 12: an area of 120x80 gives 20, one of 40x40
    // gives 12 instead of 10.
    const int side = std::max(12, int(std::min(area.width(), area.height()) * 0.25));
    const QPixmap symbol =
        Symbols::pixmap("photo", side, DesignColor::tertiary(palette), painter.device()->devicePixelRatioF());
    // The pixmap is measured in device pixels; at a ratio of 2, 40 pixels take up 20 units.
    const QSizeF shown = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QRectF(area.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), symbol,
                       QRectF(symbol.rect()));
  }
  painter.restore();
}

// ---- LoopingVideo --------------------------------------------------------------------

LoopingVideo::LoopingVideo(const QUrl& url, QWidget* parent) : QWidget(parent), url_(url) {
  // Lets hover and clicks pass to the widget underneath, so the video appearing under the pointer
  // does not disturb them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // No sound output at all: the preview is always silent.
  player_ = new QMediaPlayer(this);
  player_->setAudioOutput(nullptr);
  player_->setLoops(QMediaPlayer::Infinite);
  sink_ = new QVideoSink(this);
  player_->setVideoSink(sink_);
  connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    // An invalid frame is skipped and the last good picture stays.
    if (!frame.isValid()) return;
    frame_ = frame.toImage();
    update();
  });
  player_->setSource(url_);
  player_->play();
}

LoopingVideo::~LoopingVideo() {
  // Playback ends here while frame_ is still alive: members are destroyed before the QObject base
  // drops the frame connection and deletes the player and sink.
  player_->setLoops(1);
  player_->stop();
  player_->setVideoSink(nullptr);
  player_->setSource(QUrl());
}

void LoopingVideo::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void LoopingVideo::setDecoration(double cornerRadius, Decoration over) {
  cornerRadius_ = cornerRadius;
  over_ = std::move(over);
  update();
}

void LoopingVideo::paintEvent(QPaintEvent*) {
  // Until the first frame arrives nothing is painted, so whatever lies below stays visible.
  if (frame_.isNull() || opacity_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  const QRectF area(rect());
  if (cornerRadius_ > 0) {
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius_, cornerRadius_);
    painter.setClipPath(shape);
  }
  drawFilling(painter, frame_, area);
  // Drawn after the frame and inside the same rounded clip and opacity.
  if (over_) over_(painter, area);
}

// ---- HoverClip -----------------------------------------------------------------------

HoverClip::HoverClip(QUrl url, QWidget* parent, std::unique_ptr<HoverClock> clock)
    : QWidget(parent), url_(std::move(url)), clock_(clock ? std::move(clock) : std::make_unique<TimerClock>()) {
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The pending callback holds a plain pointer to this widget, so it must not fire any more.
HoverClip::~HoverClip() { clock_->cancel(); }

void HoverClip::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setHovered(true);
}

void HoverClip::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovered(false);
}

void HoverClip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The video sits in no layout, so its size is kept in step by hand.
  if (video_) video_->setGeometry(rect());
}

void HoverClip::setDecoration(double cornerRadius, LoopingVideo::Decoration over) {
  cornerRadius_ = cornerRadius;
  over_ = std::move(over);
  if (video_) video_->setDecoration(cornerRadius_, over_);
}

void HoverClip::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  // Leaving before the delay is over cancels the start, and show(false) then returns at once
  // because nothing is showing. A quick pass of the pointer thus creates no player.
  clock_->cancel();
  if (hovered)
    clock_->start(kDelayMs, [this] {
      if (hovered_) show(true);
    });
  else
    show(false);
}

void HoverClip::show(bool on) {
  if (on == showing_) return;
  showing_ = on;
  if (on) {
    // A new player each time: a clip once faded out is not resumed.
    if (video_) video_->deleteLater();
    video_ = new LoopingVideo(url_, this);
    video_->setDecoration(cornerRadius_, over_);
    video_->setGeometry(rect());
    // Starts invisible; the steps of the fade below raise it.
    video_->setOpacity(0);
    video_->show();
    opacity_.moveTo(1, Motion::snappy, this, [this] {
      if (video_) video_->setOpacity(opacity_.value());
    });
    return;
  }
  opacity_.moveTo(0, Motion::dismiss, this, [this] {
    if (!video_) return;
    video_->setOpacity(opacity_.value());
    // The showing_ test keeps a video that is wanted again from being deleted by a late step of
    // the fade-out.
    if (opacity_.value() <= 0 && !showing_) {
      video_->deleteLater();
      video_ = nullptr;
    }
  });
}

// ---- SearchField ---------------------------------------------------------------------

SearchField::SearchField(const QString& prompt, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  field_ = new QLineEdit;
  field_->setPlaceholderText(prompt);
  row->addWidget(field_, 1, Qt::AlignVCenter);
  spinner_ = new MiniSpinner(12);
  spinner_->setVisible(false);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  // textEdited fires for the person's typing only, so setText() does not set off this signal.
  connect(field_, &QLineEdit::textEdited, this, &SearchField::textEdited);
  connect(field_, &QLineEdit::returnPressed, this, &SearchField::submitted);
}

QString SearchField::text() const { return field_->text(); }
void SearchField::setText(const QString& text) { field_->setText(text); }

void SearchField::setSearching(bool searching) {
  searching_ = searching;
  spinner_->setVisible(searching);
}

}  // namespace brevanto
