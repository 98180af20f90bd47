/*
 * Plays one audio file through Qt Multimedia and holds the one token that says which card has the
 * sound. openAudioFilePlayer first opens the file with AudioTrackReader, to turn away files
 * without an audio track and to learn a length, and then builds the player. That player loads its
 * source asynchronously, so a position or length asked for too early is answered from its own
 * fields. AudioFocus just stores a token and announces changes; pausing is left to its listeners.
 */
#include "generatewindows/results/AudioFilePlayer.h"

#include <cmath>
#include <optional>

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/audio/AudioTrackReader.h"

namespace brevanto {

namespace {

class MediaAudioFilePlayer : public AudioFilePlayer {
 public:
  MediaAudioFilePlayer(std::filesystem::path file, double declaredSeconds)
      : file_(std::move(file)), declaredSeconds_(declaredSeconds) {
    player_.setAudioOutput(&output_);
    player_.setSource(QUrl::fromLocalFile(QString::fromStdString(file_.string())));
    // A seek asked for before the file has loaded is made once it has.
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::LoadedMedia && pending_) {
        player_.setPosition(qint64(std::llround(*pending_ * 1000)));
        pending_.reset();
      }
    });
  }
  ~MediaAudioFilePlayer() override { player_.stop(); }

  const std::filesystem::path& file() const override { return file_; }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  void stop() override { player_.stop(); }
  bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
  // While a seek waits for loading its target counts as the position: after asking for 12.5 the
  // caller reads 12.5, not 0.
  double currentSeconds() const override { return pending_ ? *pending_ : double(player_.position()) / 1000; }
  void setCurrentSeconds(double seconds) override {
    if (player_.mediaStatus() == QMediaPlayer::LoadingMedia || player_.mediaStatus() == QMediaPlayer::NoMedia)
      pending_ = seconds;
    else
      player_.setPosition(qint64(std::llround(seconds * 1000)));
  }
  double durationSeconds() const override {
    const qint64 ms = player_.duration();
    // The player reports 0 while it doesn't know the length; until then the declared one stands
    // in, itself 0 when the file gave no usable length.
    return ms > 0 ? double(ms) / 1000 : declaredSeconds_;
  }

 private:
  std::filesystem::path file_;
  double declaredSeconds_;
  std::optional<double> pending_;
  // Declared before player_, so it is destroyed after it: the player holds a plain pointer to this
  // output.
  QAudioOutput output_;
  QMediaPlayer player_;
};

}  // namespace

std::unique_ptr<AudioFilePlayer> openAudioFilePlayer(const std::filesystem::path& file) {
  double seconds = 0;
  try {
    AudioTrackReader reader(file);
    if (reader.audioTrackCount() == 0) return nullptr;
    const std::optional<double> declared =
        reader.declaredSeconds() ? reader.declaredSeconds() : reader.durationSeconds();
    if (declared && std::isfinite(*declared) && *declared > 0) seconds = *declared;
  } catch (const std::exception&) {
    return nullptr;
  }
  return std::make_unique<MediaAudioFilePlayer>(file, seconds);
}

AudioFocus& AudioFocus::shared() {
  static AudioFocus* focus = new AudioFocus;  // lives as long as the program
  return *focus;
}

void AudioFocus::setCurrent(const QUuid& token) {
  // Setting the same token again emits nothing, so a card resuming with the focus disturbs no
  // listener.
  if (token == current_) return;
  current_ = token;
  emit currentChanged(current_);
}

}  // namespace brevanto
