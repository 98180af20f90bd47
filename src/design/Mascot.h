#pragma once
// Thread: main. The mascot: six moods, each a picture kept with the design kit
// ("mascot-" and the mood's name), shown with a small entrance; and the step
// transition that slides views in and out beside it.

#include <array>
#include <optional>
#include <string_view>

#include <QWidget>

#include "design/Motion.h"
#include "design/Transitions.h"
#include "foundation/EnumTable.h"

namespace brevanto {

enum class Mascot { welcome, director, readingScript, listening, celebrating, errors };

template <>
struct EnumTable<Mascot> {
  static constexpr std::array<std::pair<Mascot, std::string_view>, 6> entries{{
      {Mascot::welcome, "welcome"},
      {Mascot::director, "director"},
      {Mascot::readingScript, "reading-script"},
      {Mascot::listening, "listening"},
      {Mascot::celebrating, "celebrating"},
      {Mascot::errors, "errors"},
  }};
};

// The picture's resource name: "mascot-" followed by the mood's name.
QString mascotAsset(Mascot mascot);

// The mascot in a square of `side` pixels, fitted by its aspect ratio and centred.
// It enters once each time it is shown: from 95 % scale and clear to full size and
// opaque (a springier entrance for celebrating); under Reduce Motion it is full
// size from the start and only fades in, over 0.2 s.
class MascotView : public QWidget {
  Q_OBJECT
 public:
  MascotView(Mascot mascot, int side, QWidget* parent = nullptr);

  Mascot mascot() const { return mascot_; }
  void setMascot(Mascot mascot);
  // How far the entrance is: 0 before, 1 once shown.
  double shown() const { return shown_.value(); }
  // The scale and opacity drawn now.
  double scale() const;
  double opacity() const { return shown_.value(); }

  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Mascot mascot_;
  int side_;
  AnimatedValue shown_{0};
};

// The celebrating mascot. Its movie ("mascot-celebrating.mov") plays when the
// program carries it and Reduce Motion is off; this program carries none, so the
// still picture shows.
class CelebratingMascot : public MascotView {
  Q_OBJECT
 public:
  explicit CelebratingMascot(int side, QWidget* parent = nullptr) : MascotView(Mascot::celebrating, side, parent) {}
  static bool hasMovie();
};

}  // namespace brevanto
