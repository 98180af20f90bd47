#pragma once
// Thread: main. The storyboard's scene cards: a 16:9 frame of the scene that skims
// through the scene's sampled frames while the pointer rests on it, a badge with the
// scene's start and whether it is screen or camera footage, a check when it is
// picked, its title and an optional reason. A card is clicked (its owner says what
// a click does) and dragged: the drag carries the scene's identifier as plain text.
//
// Frames and timers come in through SceneFrames, so tests drive them by hand.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <QAbstractButton>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include "design/Motion.h"
#include "model/analysis/StoryBoard.h"

class QPainter;

namespace brevanto {

struct SceneFrames {
  // Runs `run` after `delay` unless `context` is gone by then.
  using Scheduler = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> run)>;
  // Produces the still of the scene's recording at a time (milliseconds) and calls
  // `done` with it, or with a null image when there is none; never after `context`
  // is gone.
  using Loader = std::function<void(const StoryBoard::Scene& scene, double atMs, QObject* context,
                                    std::function<void(QImage)> done)>;

  Scheduler after;
  Loader frame;

  // The still of a recording's track at a time: the file of a cached picture, or none.
  using Still = std::function<QCoro::Task<std::optional<std::filesystem::path>>(std::string project, std::string track,
                                                                                double atMs)>;

  // QTimer for the waits; no frames.
  static SceneFrames timersOnly();
  // QTimer for the waits, and frames from `still`, each read as a picture of at most
  // 480 pixels on its long side.
  static SceneFrames fromStills(Still still);
};

// The frames of one scene as a thumbnail shows them: the first sampled frame, or,
// while skimming, each in turn. It draws itself into whatever rectangle its owner
// gives; cards, the rough-cut strip, flights and drag previews each keep their own.
class FrameThumb : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kSkimDelay{150};
  static constexpr std::chrono::milliseconds kSkimStep{350};
  static constexpr int kLargestSide = 480;

  FrameThumb(StoryBoard::Scene scene, SceneFrames frames, QObject* parent = nullptr);

  const StoryBoard::Scene& scene() const { return scene_; }
  // A scene with another identifier starts over from its first frame.
  void setScene(StoryBoard::Scene scene);
  bool skimming() const { return skimming_; }
  // Starting waits 0.15 s, then steps through the frames one every 0.35 s (plus
  // loading), wrapping; stopping goes back to the first frame.
  void setSkimming(bool skimming);
  // Loads the first frame (the scene's start when it has no sampled frames) once;
  // owners call it when the thumbnail is first drawn.
  void start();

  const std::map<double, QImage>& images() const { return images_; }
  std::optional<double> current() const { return current_; }
  // The time whose picture shows: `current`, else the first sampled frame.
  std::optional<double> shownTime() const;

  void paint(QPainter& painter, const QRectF& rect, const QPalette& palette) const;
  // The loaded picture of the first frame, if any.
  const QImage* firstImage() const;
  // The picture scaled to fill the rectangle on the thumbnail's dark ground, or the
  // track's placeholder symbol without one.
  static void paintPicture(QPainter& painter, const QRectF& rect, const QImage* image, const StoryBoard::Scene& scene,
                           const QPalette& palette);
  // The placeholder's symbol for the scene's track.
  static std::string_view placeholderSymbol(const StoryBoard::Scene& scene);

 signals:
  void changed();

 private:
  void loadFrame(double atMs, std::function<void()> then);
  void skimStep(std::size_t index, int generation);

  StoryBoard::Scene scene_;
  SceneFrames frames_;
  bool skimming_ = false;
  bool started_ = false;
  int firstGeneration_ = 0;  // a new scene drops the old first-frame load
  int skimGeneration_ = 0;   // each start or stop of skimming ends the earlier loop
  std::map<double, QImage> images_;
  std::optional<double> current_;
};

class SceneCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kWidth = 176;
  static constexpr int kThumbHeight = 99;
  static constexpr double kDimmedOpacity = 0.55;
  static constexpr int kSaidInTooltip = 200;

  // `action` gets the card's frame in the coordinates of its window (the sheet).
  SceneCard(StoryBoard::Scene scene, std::optional<std::string> why, bool picked, bool dimmed, int order,
            SceneFrames frames, std::function<void(QRect)> action, QWidget* parent = nullptr);

  const StoryBoard::Scene& scene() const { return thumb_->scene(); }
  const std::optional<std::string>& why() const { return why_; }
  bool isPicked() const { return picked_; }
  bool isDimmed() const { return dimmed_; }
  bool isHovering() const { return hovering_; }
  bool isShown() const { return shown_; }
  // Whether the entrance has run to its end.
  bool hasEntered() const { return entrance_.value() >= 1 && !entrance_.isMoving(); }
  std::optional<QPointF> pointer() const { return pointer_; }
  FrameThumb& thumb() const { return *thumb_; }

  void setPicked(bool picked);
  void setDimmed(bool dimmed);
  void setWhy(std::optional<std::string> why);
  // The frame the card reports with a click, in its window's coordinates.
  QRect frameInWindow() const;
  // The tooltip: the title when nothing was said, else the first 200 characters of
  // what was said between curly quotes.
  static QString tooltip(const StoryBoard::Scene& scene);
  // The start badge's text: the whole seconds of the start as m:ss or h:mm:ss.
  static QString startText(const StoryBoard::Scene& scene);
  // The drag preview: the first frame, 140 by 79, corners of 8.
  QPixmap dragPreview() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setHovering(bool hovering);

  FrameThumb* thumb_;
  std::optional<std::string> why_;
  bool picked_;
  bool dimmed_;
  int order_;
  std::function<void(QRect)> action_;
  bool hovering_ = false;
  bool shown_ = false;
  std::optional<QPointF> pointer_;
  std::optional<QPoint> pressedAt_;
  AnimatedValue scale_{1};
  AnimatedValue hover_{0};     // border strength, dimming
  AnimatedValue badge_{0};     // the pick badge
  AnimatedValue entrance_{0};  // opacity and offset
  AnimatedValue dim_{0};
};

}  // namespace brevanto
