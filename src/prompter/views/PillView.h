#pragma once
// Thread: main. The floating pill: a small dark bar near the camera at the top of
// the screen, above every window and on every desktop, showing one to three lines of
// the script around the word being read. PillController owns its panel, made by the
// windows' owner beside the prompter's other windows: it follows the model's switch
// from and to the full window (pillShown, pillHidden), and keeps where the panel
// shows and how big it is, where the person left it ("pillFrame"), and the wheel
// over it stepping the cursor line by line.
// PillView is what the panel shows: the reading area (lines, the countdown, the
// breathing hint while the recorder counts down, or a message), the hover controls,
// the listening bar, the resize handles, its keys, dragging, and the beat strip
// that drops down when the pointer rests on the idle pill.
//
// Without a compositing manager the panel can't be see-through: it is cut to the
// pill (and the strip while it shows) and nothing fades.

#include <cstdint>
#include <optional>
#include <string>

#include <string_view>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include "design/Motion.h"

class QKeyEvent;
class QScreen;

namespace brevanto {

class PrompterButton;
class PrompterModel;
class PillView;

class PillController : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kFrameKey = "pillFrame";
  // The panel is larger than the pill by this much (room for the strip and shadows).
  static constexpr int kPanelMarginWidth = 60, kPanelMarginHeight = 116;
  static constexpr double kSnapDistance = 70;
  static constexpr double kScrollStep = 26;

  // Follows the model's pill from now on; the model must outlive the controller.
  explicit PillController(PrompterModel& model);
  ~PillController() override;
  PillController(const PillController&) = delete;
  PillController& operator=(const PillController&) = delete;
  // Sizes the pill for a screen: 40 % of its width within 480 ... 1200, the text
  // size to match; nothing once the person sized the pill by hand.
  void fitToScreen(const QScreen* screen);
  // Where the pill was left: the current size at the saved top-centre point, when
  // that point still lies on a screen.
  std::optional<QRect> savedFrame() const;
  // Centred at the top of the screen, just below its panels.
  QRect homeFrame(const QScreen* screen) const;
  // The panel's size for the pill's size now.
  QSize panelSize() const;
  // Fits the panel to the pill's size, keeping its top edge and centre; saves it.
  void refit();
  // After a move: home again when released within 70 points of it; saves it.
  void snapHome();
  // Ends a snap home under way where it is (a new drag, a new snap).
  void stopSnap();
  // The wheel over the pill: `delta` points (lines for a wheel without precise
  // deltas), 26 points a line step; `ended` clears what was gathered.
  void scroll(double delta, bool lineBased, bool ended);
  double scrollAccumulated() const { return scrollAccumulated_; }
  int transition() const { return transition_; }

  QWidget* panel() const;
  PillView* view() const { return view_; }

 private:
  // The model switched to the pill (`entered`): the panel shows, made the first time,
  // and the full window steps aside; else it only comes forward.
  void show(bool entered);
  // The model switched back: the full window shows (a new one when it is gone).
  void hide();
  void saveFrame();

  PrompterModel& model_;
  QPointer<QWidget> panel_;
  QPointer<QObject> snap_;  // the snap home under way
  PillView* view_ = nullptr;
  double scrollAccumulated_ = 0;
  int transition_ = 0;
};

class PillView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kHoverDelay = 0.25;
  PillView(PillController& controller, PrompterModel& model, QWidget* parent = nullptr);
  PillController& controller() const { return controller_; }

  // The pill's rectangle in the view, hanging 30 below its top, centred.
  QRectF pillRect() const;
  // The beat strip's rectangle under the pill.
  QRectF stripRect() const;
  static double stripWidth(double pillWidth);
  bool hovering() const { return hovering_; }
  bool detailOpen() const { return detailOpen_; }
  bool detailAllowed() const;
  bool isListening() const;
  void hoverChanged(bool hovering);
  // The reading area's message, when it shows one instead of lines.
  std::optional<QString> message() const;
  // The play control's symbol, help and whether it wears the record style.
  struct PlayControl {
    std::string symbol;
    QString help;
    bool record = false;
  };
  PlayControl playControl() const;
  void togglePlay();
  void cycleLines();
  // The key handler: whether the key was the pill's.
  bool handleKey(const QKeyEvent& event);
  // The strip's two rows and its time.
  QString stripFirstRow() const;
  QString stripSecondRow() const;
  std::optional<QString> stripCue() const;
  QString stripTime() const;
  // The region the panel is cut to without a compositor.
  QRegion shape() const;

  // Moving and resizing, as the drags report them (screen coordinates).
  void dragMoved(QPointF mouse);
  void dragEnded();
  void resizeMoved(int sign, double mouseX);
  void resizeEnded();
  bool dragging() const { return dragStart_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void follow();
  void placeControls();
  void paintReading(QPainter& painter, const QRectF& pill);
  void paintStrip(QPainter& painter);
  int handleAt(QPointF point) const;  // -1 left, +1 right, 0 none

  PillController& controller_;
  PrompterModel& model_;
  bool hovering_ = false;
  bool detailOpen_ = false;
  unsigned hoverGeneration_ = 0;
  std::optional<QPointF> dragStart_;
  std::optional<QPointF> pressAt_;
  struct ResizeStart {
    double mouse = 0, width = 0;
  };
  std::optional<ResizeStart> resizeStart_;
  int resizeSign_ = 0;
  PrompterButton* linesButton_;
  PrompterButton* playButton_;
  PrompterButton* fullButton_;
  PrompterButton* previousButton_;
  PrompterButton* markButton_;
  PrompterButton* nextButton_;
  bool lastAllowed_ = false;
};

}  // namespace brevanto
