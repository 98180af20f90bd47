#pragma once
// Thread: main. The full prompter window's content: the script column moved so that
// the model's position sits on a fixed reading line, the text faded away from that
// line, the reading guide, the beat progress with the beat's title and the pace
// readout at the top, the control bar at the bottom (it fades out 2.2 s after the
// pointer last moved while the prompter plays), the 3-2-1 countdown over it all, and
// the empty state without a script. It owns the window's keys and tells the model
// when the window opens and closes. It never scrolls by itself: the model's clock,
// its keys and the wheel move the position.

#include <functional>
#include <optional>

#include <QGradientStops>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "design/Motion.h"
#include "prompter/views/ScriptContent.h"

class QKeyEvent;
class QLabel;
class QMenu;
class QToolButton;

namespace brevanto {

class PrompterButton;
class PrompterModel;
class SegmentedControl;

// The microphone's state in the control bar in voice mode.
class VoiceIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit VoiceIndicator(PrompterModel& model, QWidget* parent = nullptr);
  // The last four words heard, or "Listening…".
  static QString wordsHeard(const std::string& lastHeard);
  // The text shown beside the symbol or level bar.
  QString text() const;
  // The level bar's height for a level (0 ... 1).
  static double levelHeight(float level) { return 6 + 14 * level; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PrompterModel& model_;
};

// The control bar: play, the recording badge, the mode switch, the speed stepper or
// the voice indicator, mark, pill and the options menu.
class PrompterHUD : public QWidget {
  Q_OBJECT
 public:
  explicit PrompterHUD(PrompterModel& model, QWidget* parent = nullptr);
  // Follows the model (the symbols, which items show, the speed).
  void refresh();
  PrompterButton* playButton() const { return play_; }
  QWidget* recordingBadge() const { return badge_; }
  SegmentedControl* modeSwitch() const { return modeSwitch_; }
  QWidget* speedStepper() const { return stepper_; }
  QLabel* speedLabel() const { return speedLabel_; }
  VoiceIndicator* voiceIndicator() const { return voice_; }
  QMenu* options() const { return options_; }
  PrompterButton* markButton() const { return mark_; }
  PrompterButton* pillButton() const { return pill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void makeBadge();
  void makeStepper();
  void makeOptions();

  PrompterModel& model_;
  PrompterButton* play_;
  QWidget* badge_;
  SegmentedControl* modeSwitch_;
  QWidget* stepper_;
  QLabel* speedLabel_;
  VoiceIndicator* voice_;
  PrompterButton* mark_;
  PrompterButton* pill_;
  QToolButton* optionsButton_;
  QMenu* options_;
};

// What the window shows without a script.
class EmptyPrompter : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "No script loaded";
  static constexpr const char* kHint =
      "Open or write one from the Script menu in the recorder,\nor paste one with "
      "Ctrl+Shift+V.";
  explicit EmptyPrompter(QWidget* parent = nullptr);
};

class PrompterView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kHudHideSeconds = 2.2;
  explicit PrompterView(PrompterModel& model, QWidget* parent = nullptr);
  ~PrompterView() override;

  // The key handler: whether the key was the window's.
  bool handleKey(const QKeyEvent& event);
  bool hudVisible() const { return hudVisible_; }
  PrompterHUD* hud() const { return hud_; }
  EmptyPrompter* emptyState() const { return empty_; }
  const ScriptContent& column() const { return column_; }
  // The reading line's distance from the top.
  double readingLine() const;
  // The fade mask's stops for a view of height h, reading line r and text size f.
  static QGradientStops fadeStops(double h, double r, double f);
  // The column's rectangle in the view (before it is moved by the position).
  QRectF columnRect() const;
  // The pace readout's text ("1:05 / ~3:20").
  QString paceText() const;
  // Shows the control bar and, while playing, hides it 2.2 s later.
  void showHUD();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void placeChildren();
  void paintColumn(QPainter& painter);
  void paintProgress(QPainter& painter, bool dimmed);
  QRectF paceRect() const;

  PrompterModel& model_;
  ScriptContent column_;
  PrompterHUD* hud_;
  EmptyPrompter* empty_;
  bool hudVisible_ = true;
  unsigned hideGeneration_ = 0;
  AnimatedValue hudShown_{1};
  std::optional<bool> wasPlaying_;
  QImage layer_;
  QPointer<QWidget> attached_;
};

// The window's scroll wheel and the pill's: one application event filter takes the
// wheel over the prompter window (nudging the position) and over the pill (stepping
// lines), and passes every other wheel event on.
namespace PrompterScrollMonitor {
// Registers the prompter window (none: only the model, for the pill).
void install(QWidget* window, PrompterModel& model);
// The wheel's vertical distance in points: precise deltas as they are, a line-based
// wheel's 12 points a line.
double delta(const QPoint& pixelDelta, const QPoint& angleDelta);
}  // namespace PrompterScrollMonitor

}  // namespace brevanto
