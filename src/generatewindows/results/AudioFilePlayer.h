#pragma once
// Thread: main. A player for one audio file (play, pause, stop, seek also while
// stopped, its position, length and whether it plays), and the program's one audio
// focus: the card that last started playing, so that every other one pauses.

#include <filesystem>
#include <functional>
#include <memory>

#include <QObject>
#include <QUuid>

namespace brevanto {

class AudioFilePlayer {
 public:
  virtual ~AudioFilePlayer() = default;
  virtual const std::filesystem::path& file() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual double currentSeconds() const = 0;
  virtual void setCurrentSeconds(double seconds) = 0;
  virtual double durationSeconds() const = 0;
};

// Makes a player for a file; nothing when the file cannot be opened as audio.
using AudioFilePlayerFactory = std::function<std::unique_ptr<AudioFilePlayer>(const std::filesystem::path&)>;

// QMediaPlayer with an output on the default device; nothing for a file without sound.
std::unique_ptr<AudioFilePlayer> openAudioFilePlayer(const std::filesystem::path& file);

class AudioFocus : public QObject {
  Q_OBJECT
 public:
  static AudioFocus& shared();
  const QUuid& current() const { return current_; }
  void setCurrent(const QUuid& token);

 signals:
  void currentChanged(const QUuid& token);

 private:
  QUuid current_;
};

}  // namespace brevanto
