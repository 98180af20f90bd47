#pragma once
// Thread: main. How views enter and leave: fades along a motion curve, and the step
// transition of the mascot's screens. Under Reduce Motion views only fade.

#include <functional>

#include <QGraphicsEffect>
#include <QWidget>

#include "design/Motion.h"

namespace brevanto {

// Fades `view` in (showing it) or out (then `done`, which usually hides or deletes
// it) along `curve`.
void fadeIn(QWidget* view, const MotionCurve& curve);
void fadeOut(QWidget* view, const MotionCurve& curve, std::function<void()> done);

// How a panel rises into place: drawn at `fromScale` of its size anchored at its
// bottom edge (or about its centre), `fromOffset` pixels lower and transparent at
// progress 0, as it lies at progress 1.
class RiseEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  enum class Anchor { bottom, centre };
  RiseEffect(double fromScale, int fromOffset, QObject* parent = nullptr, Anchor anchor = Anchor::bottom);
  double progress() const { return progress_; }
  void setProgress(double progress);

 protected:
  QRectF boundingRectFor(const QRectF& rect) const override;
  void draw(QPainter* painter) override;

 private:
  double fromScale_;
  int fromOffset_;
  Anchor anchor_;
  double progress_ = 0;
};

// Shows `view` rising into place along `curve` (RiseEffect); with Reduce Motion it
// only fades in.
void riseIn(QWidget* view, const MotionCurve& curve, double fromScale, int fromOffset,
            RiseEffect::Anchor anchor = RiseEffect::Anchor::bottom);

// A frame that opens downward around one view, for a view that arrives in a
// column: the view lies at its own height at the top and the frame shows as much
// of it as has opened, fading in, so what lies below makes way while the view's
// content keeps its size. Under Reduce Motion it opens at once. The running motion
// is a child of the frame named kOpenMotionName.
inline constexpr const char* kOpenMotionName = "bv.open";

class OpeningFrame : public QWidget {
  Q_OBJECT
 public:
  // Takes `content` as its child; the frame starts open.
  explicit OpeningFrame(QWidget* content, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }
  // Shuts the frame and opens it along `curve`.
  void open(const MotionCurve& curve);
  double openness() const { return openness_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int naturalHeight(int width) const;
  void setOpenness(double openness);
  void placeContent();

  QWidget* content_;
  double openness_ = 1;
};

// The step transition beside the mascot: a view enters from 24 pixels to the right
// while fading in (Motion::appear) and leaves 12 pixels to the left while fading out
// (Motion::dismiss).
namespace StepTransition {

inline constexpr int kInsertionOffset = 24;
inline constexpr int kRemovalOffset = -12;

void insert(QWidget* view);
void remove(QWidget* view, std::function<void()> done);

}  // namespace StepTransition

}  // namespace brevanto
