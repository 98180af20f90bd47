/*
 * Draws the card of an audio result and ties its play button, waveform and time label to one
 * lazily made player. Clicks and drags go through togglePlay and scrubTo to the player; setPlaying
 * switches the two timers, and refresh copies the present state into the child widgets. The
 * waveform's summary is loaded separately when the card is shown, so playing doesn't wait for it.
 * Starting a card puts its token into the shared AudioFocus, whose signal makes the other playing
 * cards pause.
 */
#include "generatewindows/results/AudioResultView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "generatewindows/results/WaveformView.h"
#include "generatewindows/views/ClockText.h"

namespace brevanto {

namespace {

// One factory shared by all cards. Changing it affects the players made afterwards; a card keeps
// the one it already has.
AudioFilePlayerFactory& factory() {
  static AudioFilePlayerFactory make = openAudioFilePlayer;
  return make;
}

QString clock(double seconds) { return QString::fromStdString(clockText(seconds)); }

}  // namespace

// ---- the play button --------------------------------------------------------------------

AudioPlayButton::AudioPlayButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Play"));
  tilePressStyle(this, scale_);
}

void AudioPlayButton::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  update();
}

// Only the disc takes clicks, not the corners of its square: at (0, 0) the offset from the centre
// is (-20, -20), and 800 is more than the 400 allowed.
bool AudioPlayButton::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  return d.x() * d.x() + d.y() * d.y() <= kSide * kSide / 4.0;
}

void AudioPlayButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, QRectF(rect()), scale_.value());
  painter.setPen(Qt::NoPen);
  painter.setBrush(DesignColor::accent(palette()));
  painter.drawEllipse(QRectF(rect()));
  const QPixmap symbol = Symbols::pixmap(playing_ ? "pause.fill" : "play.fill", 15, Qt::white, devicePixelRatioF());
  painter.drawPixmap(QPointF((kSide - 15) / 2.0, (kSide - 15) / 2.0), symbol);
}

// ---- the card ---------------------------------------------------------------------------

void AudioResultView::setPlayerFactory(AudioFilePlayerFactory make) {
  // An empty function brings back the standard factory, so the stored one can be called without a
  // check.
  factory() = make ? std::move(make) : AudioFilePlayerFactory(openAudioFilePlayer);
}

// The width counts as at least 1, so a waveform not laid out yet doesn't divide by zero. With a
// width of 200, x = 50 gives 0.25 and x = -10 gives 0.
double AudioResultView::scrubFraction(double x, double width) { return std::clamp(x / std::max(width, 1.0), 0.0, 1.0); }

AudioResultView::AudioResultView(std::filesystem::path file, QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  play_ = new AudioPlayButton(this);
  play_->setObjectName(QStringLiteral("audioPlay"));
  row->addWidget(play_, 0, Qt::AlignVCenter);
  waveform_ = new WaveformView(2, this);
  waveform_->setObjectName(QStringLiteral("audioWaveform"));
  waveform_->setCursor(Qt::PointingHandCursor);
  row->addWidget(waveform_, 1);
  time_ = new QLabel(this);
  time_->setObjectName(QStringLiteral("audioTime"));
  time_->setFont(DesignFont::digits(13, QFont::Medium));
  time_->setFixedWidth(92);
  time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette secondary = time_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  time_->setPalette(secondary);
  row->addWidget(time_, 0, Qt::AlignVCenter);

  connect(play_, &QAbstractButton::clicked, this, &AudioResultView::togglePlay);
  connect(waveform_, &WaveformView::scrubbed, this,
          [this](double x, double width) { scrubTo(scrubFraction(x, width)); });
  connect(waveform_, &WaveformView::scrubEnded, this, &AudioResultView::endScrub);
  // The card that starts has set its own token, so it skips this; a card that isn't playing has
  // nothing to pause.
  connect(&AudioFocus::shared(), &AudioFocus::currentChanged, this, [this](const QUuid& current) {
    if (current != token_ && player_ && player_->isPlaying()) {
      player_->pause();
      setPlaying(false);
    }
  });
  poll_.setInterval(kPollMs);
  // A player that reaches the end stops by itself and tells the card nothing, so the button and
  // timers are put back from here.
  connect(&poll_, &QTimer::timeout, this, [this] {
    if (playing_ && (!player_ || !player_->isPlaying())) setPlaying(false);
  });
  frames_.setInterval(kFrameMs);
  connect(&frames_, &QTimer::timeout, this, &AudioResultView::refresh);
  refresh();
}

AudioResultView::~AudioResultView() {
  if (player_) player_->stop();
}

void AudioResultView::setFile(std::filesystem::path file) {
  if (file == file_) return;
  file_ = std::move(file);
  // The old player is bound to the old file. A new one isn't made here but by the next play or
  // scrub.
  if (player_ && player_->file() != file_) {
    player_->stop();
    player_.reset();
  }
  setPlaying(false);
  scrub_.reset();
  summary_.reset();
  refresh();
  if (isVisible()) load();
}

// The player's length comes first, since its seeks are reckoned with it; without a player the
// summary's is used, and 0 means not known yet.
double AudioResultView::duration() const {
  if (player_) return player_->durationSeconds();
  if (summary_) return summary_->seconds;
  if (const AudioPeaks::Summary* known = AudioPeaks::cached(file_)) return known->seconds;
  return 0;
}

double AudioResultView::progress() const {
  // During a drag the finger's place wins over the player's position, which may lag behind the
  // seek.
  if (scrub_) return *scrub_;
  const double length = duration();
  if (player_ && length > 0) return std::min(player_->currentSeconds() / length, 1.0);
  return 0;
}

QString AudioResultView::timeText() const {
  const double length = duration();
  return clock(length * progress()) + QStringLiteral(" / ") + clock(length);
}

AudioFilePlayer* AudioResultView::playerForFile() {
  // Made at the first play or scrub, so a card that is merely shown opens no player. When the
  // factory gives nothing, the next call tries again.
  if (player_ && player_->file() == file_) return player_.get();
  if (player_) player_->stop();
  player_ = factory()(file_);
  return player_.get();
}

void AudioResultView::togglePlay() {
  AudioFilePlayer* player = playerForFile();
  if (!player) return;
  if (player->isPlaying()) {
    player->pause();
    setPlaying(false);
    return;
  }
  // The focus is taken before playing: the signal runs the other cards' handlers at once, so they
  // are paused before this one sounds.
  AudioFocus::shared().setCurrent(token_);
  player->play();
  setPlaying(true);
}

void AudioResultView::scrubTo(double fraction) {
  scrub_ = std::clamp(fraction, 0.0, 1.0);
  // The player is sought on each move, also while stopped. Half way through a 90-second file this
  // asks for 45 seconds.
  if (AudioFilePlayer* player = playerForFile()) player->setCurrentSeconds(player->durationSeconds() * *scrub_);
  refresh();
}

void AudioResultView::endScrub() {
  scrub_.reset();
  refresh();
}

void AudioResultView::setPlaying(bool playing) {
  playing_ = playing;
  play_->setPlaying(playing);
  if (playing) {
    poll_.start();
    frames_.start();
  } else {
    poll_.stop();
    frames_.stop();
  }
  refresh();
}

void AudioResultView::refresh() {
  // A summary cached by another card of the same file is drawn even before this card has loaded
  // its own.
  const AudioPeaks::Summary* known = summary_ ? &*summary_ : AudioPeaks::cached(file_);
  waveform_->setPeaks(known ? known->peaks : std::vector<float>{});
  waveform_->setProgress(progress());
  time_->setText(timeText());
  setAccessibleName(QStringLiteral("Audio result, ") + clock(duration()));
}

void AudioResultView::load() {
  // Each load takes a new number; a read that ends after a newer load began finds another number
  // here and is dropped.
  const int mine = ++loads_;
  if (const AudioPeaks::Summary* known = AudioPeaks::cached(file_)) {
    summary_ = *known;
    refresh();
    emit summaryChanged();
    return;
  }
  // The lambda captures nothing and takes its values as parameters, because those are copied into
  // the coroutine's frame while captures would go with the lambda. The QPointer turns null if the
  // card is deleted during the read.
  [](QPointer<AudioResultView> self, int asked,
     QCoro::Task<std::optional<AudioPeaks::Summary>> reading) -> QCoro::Task<> {
    std::optional<AudioPeaks::Summary> made = co_await std::move(reading);
    if (!self || self->loads_ != asked) co_return;
    self->summary_ = std::move(made);
    self->refresh();
    emit self->summaryChanged();
  }(this, mine, AudioPeaks::summary(file_));
}

void AudioResultView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A read that failed leaves the summary empty, so showing the card again tries once more.
  if (!summary_) load();
}

void AudioResultView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Stopped rather than paused: a hidden card makes no sound and begins from the start when played
  // again.
  if (player_) player_->stop();
  setPlaying(false);
}

void AudioResultView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn half a pixel inside, so the one-pixel border lies wholly within the widget and isn't cut
  // at its edges.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(DesignColor::withOpacity(DesignColor::primary(palette()), 0.06), 1));
  painter.setBrush(palette().color(QPalette::AlternateBase));
  painter.drawRoundedRect(card, 14, 14);
}

}  // namespace brevanto
