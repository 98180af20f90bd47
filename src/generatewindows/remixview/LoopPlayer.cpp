/*
 * Implements LoopPlayer on Qt Multimedia: a QMediaPlayer decodes the file into a video sink and an
 * audio output, and the sink's pictures and the player's end of media are passed on as the `frame`
 * and `ended` signals.
 */
#include "generatewindows/remixview/LoopPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace brevanto {

namespace {

class MediaLoopPlayer : public LoopPlayer {
 public:
  MediaLoopPlayer(const std::filesystem::path& file, bool muted) : file_(file) {
    audio_.setMuted(muted);
    player_.setAudioOutput(&audio_);
    player_.setVideoSink(&sink_);
    // Invalid frames are dropped, so listeners never receive an image converted from an empty one.
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
      if (f.isValid()) emit frame(f.toImage());
    });
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::EndOfMedia) emit ended();
    });
    // The source is set last, once the outputs and both connections are in place, so no early
    // picture or status is missed.
    player_.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  // `done` runs inside this call, right after the position is requested, and may be empty.
  void seekToStart(std::function<void()> done) override {
    player_.setPosition(0);
    if (done) done();
  }
  bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
  bool muted() const override { return audio_.isMuted(); }
  std::filesystem::path source() const override { return file_; }

 private:
  std::filesystem::path file_;
  QAudioOutput audio_;
  QVideoSink sink_;
  // Declared after the outputs it points to, so it is destroyed before them.
  QMediaPlayer player_;
};

}  // namespace

std::unique_ptr<LoopPlayer> makeMediaLoopPlayer(const std::filesystem::path& file, bool muted) {
  return std::make_unique<MediaLoopPlayer>(file, muted);
}

}  // namespace brevanto
