#pragma once
// Thread: main. The card of an audio result: a round play button, the file's waveform
// filling as it plays (a press or drag on it seeks, also before playing), and the
// elapsed and total time. Only one card plays at a time in the whole program:
// starting one pauses the others through AudioFocus. The card redraws every frame
// only while playing and checks every 0.2 s whether the player has stopped.

#include <filesystem>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include "design/Motion.h"
#include "generatewindows/results/AudioFilePlayer.h"
#include "generatewindows/results/AudioPeaks.h"

class QLabel;

namespace brevanto {

class WaveformView;

// The accent-filled round button with a play or pause symbol.
class AudioPlayButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 40;
  explicit AudioPlayButton(QWidget* parent = nullptr);
  void setPlaying(bool playing);
  bool showsPause() const { return playing_; }
  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  bool playing_ = false;
  AnimatedValue scale_{1};
};

class AudioResultView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 64;
  static constexpr int kPollMs = 200;
  static constexpr int kFrameMs = 16;

  // Every card makes its player with this; tests put in a fake. The standard one is
  // openAudioFilePlayer.
  static void setPlayerFactory(AudioFilePlayerFactory factory);
  // The fraction of a waveform `width` wide under x, clamped to 0…1.
  static double scrubFraction(double x, double width);

  explicit AudioResultView(std::filesystem::path file, QWidget* parent = nullptr);
  ~AudioResultView() override;

  const std::filesystem::path& file() const { return file_; }
  void setFile(std::filesystem::path file);

  bool playing() const { return playing_; }
  std::optional<double> scrub() const { return scrub_; }
  double duration() const;
  double progress() const;
  QString timeText() const;
  const QUuid& token() const { return token_; }
  AudioFilePlayer* player() const { return player_.get(); }
  AudioPlayButton* playButton() const { return play_; }
  WaveformView* waveform() const { return waveform_; }
  // Whether the card redraws every frame now.
  bool redrawing() const { return frames_.isActive(); }

  // The play button's action.
  void togglePlay();
  // A press or drag at `fraction` of the waveform, and its end.
  void scrubTo(double fraction);
  void endScrub();

 signals:
  void summaryChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  AudioFilePlayer* playerForFile();
  void setPlaying(bool playing);
  void refresh();
  void load();

  std::filesystem::path file_;
  std::optional<AudioPeaks::Summary> summary_;
  std::unique_ptr<AudioFilePlayer> player_;
  bool playing_ = false;
  std::optional<double> scrub_;
  QUuid token_ = QUuid::createUuid();
  int loads_ = 0;  // which load is the newest
  AudioPlayButton* play_ = nullptr;
  WaveformView* waveform_ = nullptr;
  QLabel* time_ = nullptr;
  QTimer poll_;
  QTimer frames_;
};

}  // namespace brevanto
