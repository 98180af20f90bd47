#pragma once
// Thread: main. One side of the Remix result's looping pair: a video that plays,
// pauses, goes back to its start, tells when it reached its end and hands each
// picture it shows to the page. The real one is a QMediaPlayer drawing into a video
// sink; tests use their own.

#include <filesystem>
#include <functional>
#include <memory>

#include <QImage>
#include <QObject>

namespace brevanto {

class LoopPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Back to the first frame; `done` runs once the seek has been made.
  virtual void seekToStart(std::function<void()> done) = 0;
  virtual bool playing() const = 0;
  virtual bool muted() const = 0;
  virtual std::filesystem::path source() const = 0;

 signals:
  void ended();
  void frame(const QImage& image);
};

// Makes a player of the file, muted or with sound.
using LoopPlayerMaker = std::function<std::unique_ptr<LoopPlayer>(const std::filesystem::path& file, bool muted)>;

// The real player: QMediaPlayer with its sound output and a video sink.
std::unique_ptr<LoopPlayer> makeMediaLoopPlayer(const std::filesystem::path& file, bool muted);

}  // namespace brevanto
