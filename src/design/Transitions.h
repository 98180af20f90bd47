#pragma once
// Thread: main. How views enter and leave: fades along a motion curve, and the step
// transition of the mascot's screens. Under Reduce Motion views only fade.

#include <functional>

#include "design/Motion.h"

class QWidget;

namespace brevanto {

// Fades `view` in (showing it) or out (then `done`, which usually hides or deletes
// it) along `curve`.
void fadeIn(QWidget* view, const MotionCurve& curve);
void fadeOut(QWidget* view, const MotionCurve& curve, std::function<void()> done);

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
