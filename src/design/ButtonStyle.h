#pragma once
// Thread: main. What the program's buttons look like in each state: the rules the
// button views draw by, apart from any widget, so that tests can read them.

#include <string_view>

#include <QColor>
#include <QPalette>

namespace brevanto {

// The program's text button: a capsule filled with its kind's colour.
struct BVButtonStyle {
  enum class Kind { primary, secondary, record };

  struct State {
    bool enabled = true;
    bool hovering = false;
    bool pressed = false;
  };

  struct Appearance {
    QColor text;
    QColor fill;             // before fillOpacity
    double fillOpacity = 1;  // dims the fill while hovered
    double scale = 1;        // about the centre
    double opacity = 1;      // of the whole button
    bool operator==(const Appearance&) const = default;
  };

  static constexpr int kHorizontalPadding = 16;
  static constexpr int kVerticalPadding = 8;
  static constexpr int kMinimumHeight = 32;
  static constexpr double kPressedScale = 0.97;
  static constexpr double kHoverFillOpacity = 0.88;
  static constexpr double kDisabledOpacity = 0.45;

  Kind kind = Kind::primary;

  Appearance appearance(State state, const QPalette& palette) const;
};

// The round icon button that shows an on or off state.
struct BVIconToggleStyle {
  struct Appearance {
    std::string_view symbol;  // the filled variant when on
    QColor foreground;
    QColor fill;    // the circle behind
    QColor border;  // a 1-pixel line inside the circle
    double scale = 1;
    bool operator==(const Appearance&) const = default;
  };

  static constexpr int kSide = 32;
  static constexpr int kSymbolSize = 14;

  bool isOn = false;

  Appearance appearance(std::string_view symbol, bool pressed, const QPalette& palette) const;
};

}  // namespace brevanto
