#pragma once
// Thread: main. The picker the strip's Transition button opens: a popup with every
// transition as a small preview of two tiles, A giving way to B, under the heading
// "Transition into this segment"; the cut's own transition has an accent border.
// Only the swatch under the pointer plays (a 16 ms timer runs only then); the others
// stand at their first frame. A click sets the cut's transition and the popup stays
// open; "Use … on every cut" sets the current one on every cut.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QTimer>

#include "model/looks/Transition.h"

namespace brevanto {

class BVButton;
class RevealMaskCache;

// The preview's drawing, apart from its widgets.
namespace TransitionSwatch {

inline constexpr double kLoopSeconds = 1.4;
inline constexpr int kWidth = 84, kHeight = 48;

// The loop's linear progress at a clock time in seconds: A held for the first fifth,
// the move over the next three fifths, B held for the last; 0 for a time that is no number.
double loopProgress(double seconds);
// Ease-in-out of a linear progress.
double eased(double u);

// Reveal masks (luminance as alpha) by kind, progress in tenths and size, shared by
// every swatch; empty when the transition renderer has none.
class Masks {
 public:
  static constexpr double kMostTenths = 10;
  const QImage& mask(Transition::Kind kind, double progress, QSize size);
  std::size_t size() const { return masks_.size(); }

 private:
  std::map<std::string, QImage> masks_;
};

// One frame of the kind (none: a plain cut) at linear progress p and eased e, at
// `size` device pixels.
QImage frame(std::optional<Transition::Kind> kind, double p, double e, QSize size, Masks& masks);
// The frame a swatch shows standing still: progress 0.
QImage still(std::optional<Transition::Kind> kind, QSize size, Masks& masks);

}  // namespace TransitionSwatch

// One cell of the gallery: the swatch over the name.
class TransitionCell : public QAbstractButton {
  Q_OBJECT
 public:
  TransitionCell(std::optional<Transition::Kind> kind, TransitionSwatch::Masks& masks, std::function<double()> clock,
                 QWidget* parent = nullptr);

  std::optional<Transition::Kind> kind() const { return kind_; }
  bool isCurrent() const { return current_; }
  void setCurrent(bool current);
  bool isPlaying() const { return playing_; }
  // Plays from the clock's time, or stands still at the first frame.
  void setPlaying(bool playing);
  // The swatch as it is drawn now, at device pixels.
  QImage swatch() const;

  QSize sizeHint() const override;

 signals:
  void hoverEntered();
  void hoverLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::optional<Transition::Kind> kind_;
  TransitionSwatch::Masks& masks_;
  std::function<double()> clock_;
  bool current_ = false;
  bool playing_ = false;
  mutable QImage still_;
};

class TransitionGallery : public QFrame {
  Q_OBJECT
 public:
  // The clock in seconds since a fixed date; tests give their own.
  using Clock = std::function<double()>;

  TransitionGallery(std::optional<Transition::Kind> current, std::function<void(std::optional<Transition::Kind>)> apply,
                    std::function<void(Transition::Kind)> applyAll, QWidget* parent = nullptr, Clock clock = {});

  // The transition of the cut after a click, as the strip reads it again.
  void setCurrent(std::optional<Transition::Kind> current);
  std::optional<Transition::Kind> current() const { return current_; }
  // The kind whose swatch the pointer rests on (none for the "Cut" cell or nothing).
  std::optional<Transition::Kind> hovered() const { return hovered_; }
  // Hover rules: entering a cell makes its kind the hovered one; leaving clears it only
  // when it is still that cell's kind.
  void hoverEnter(std::optional<Transition::Kind> kind);
  void hoverLeave(std::optional<Transition::Kind> kind);

  const std::vector<TransitionCell*>& cells() const { return cells_; }
  TransitionCell* cell(std::optional<Transition::Kind> kind) const;
  // The every-cut button, shown only with a current transition.
  BVButton* everyCutButton() const { return everyCut_; }
  const QTimer& frameTimer() const { return timer_; }
  double now() const { return clock_(); }
  TransitionSwatch::Masks& masks() { return masks_; }

 private:
  void follow();

  std::optional<Transition::Kind> current_;
  std::optional<Transition::Kind> hovered_;
  std::function<void(std::optional<Transition::Kind>)> apply_;
  std::function<void(Transition::Kind)> applyAll_;
  Clock clock_;
  TransitionSwatch::Masks masks_;
  std::vector<TransitionCell*> cells_;
  BVButton* everyCut_ = nullptr;
  QTimer timer_;
};

}  // namespace brevanto
