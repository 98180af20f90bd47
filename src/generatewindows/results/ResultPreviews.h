#pragma once
// Thread: main. A media file at a glance, whatever its kind: the 72 × 44 tile of a
// result in a flow's strip of results (its first frame, its picture or its reduced
// waveform, with an accent border when it is the one on show), and the preview of a
// file chosen for a flow's input (a video's first frame or a picture with the file's
// name on a capsule, or an audio file's name, length and waveform).

#include <filesystem>
#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "generatewindows/results/AudioPeaks.h"
#include "generatewindows/results/ResultKind.h"

class QLabel;

namespace brevanto {

class ResultImageView;
class WaveformView;

// Loads a video's first frame off the main thread; a null image when it fails.
QCoro::Task<QImage> loadFirstFrame(std::filesystem::path file);

class ResultThumb : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 72;
  static constexpr int kHeight = 44;
  static constexpr int kMostBars = 24;

  // More than 24 peaks are reduced: step = count ÷ 24 rounded down, each bar the
  // largest of `step` peaks, for every start not beyond count − step.
  static std::vector<float> reducedBars(const std::vector<float>& peaks);

  ResultThumb(std::filesystem::path file, bool selected, QWidget* parent = nullptr);

  const std::filesystem::path& file() const { return file_; }
  void setFile(std::filesystem::path file);
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  ResultKind kind() const { return kind_; }
  const QImage& frame() const { return frame_; }
  // The bars the tile draws now.
  std::vector<float> bars() const;
  // The border: its width and whether it is the accent.
  double borderWidth() const { return selected_ ? 2 : 1; }

  QSize sizeHint() const override { return {kWidth, kHeight}; }

 signals:
  void loaded();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();

  std::filesystem::path file_;
  bool selected_;
  ResultKind kind_;
  QImage frame_;
  std::optional<std::vector<float>> peaks_;
  ResultImageView* image_ = nullptr;
  WaveformView* waveform_ = nullptr;
  int loads_ = 0;
};

class FileInputPreview : public QWidget {
  Q_OBJECT
 public:
  explicit FileInputPreview(std::filesystem::path file, QWidget* parent = nullptr);

  const std::filesystem::path& file() const { return file_; }
  void setFile(std::filesystem::path file);
  ResultKind kind() const { return kind_; }
  const QImage& frame() const { return frame_; }
  // The name as the label shows it (cut in the middle to fit), and the length text
  // of an audio file (empty without a summary).
  QString nameText() const;
  QString lengthText() const;
  std::vector<float> peaks() const;

 signals:
  void loaded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void load();
  void refresh();

  std::filesystem::path file_;
  ResultKind kind_;
  QImage frame_;
  std::optional<AudioPeaks::Summary> summary_;
  ResultImageView* image_ = nullptr;
  WaveformView* waveform_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* length_ = nullptr;
  int loads_ = 0;
};

}  // namespace brevanto
